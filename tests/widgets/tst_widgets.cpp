// The window's building blocks on their own: how an effect label sizes itself to its text and
// keeps (and clips to) a width given from outside, that it reads its texts as plain text and
// paints only what it shows, how a message box shows a text of any length, and which addresses
// the URL opener hands to the desktop.

#include "recorders.h"

#include "widgets/effectlabel.h"
#include "widgets/skin.h"
#include "widgets/textbox.h"
#include "widgets/tooltiptext.h"
#include "widgets/urlopener.h"

#include <QAccessible>
#include <QClipboard>
#include <QDesktopServices>
#include <QMenu>
#include <QPaintEngine>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolTip>
#include <QtTest>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// A paint device that keeps only how many characters were drawn as text on it: what a paint
// cost in text layout, whatever the drawing itself is.
class TextCountingEngine : public QPaintEngine {
public:
    qsizetype characters = 0;
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    // Qt's defaults of these two call each other.
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF&, const QTextItem& item) override {
        characters += item.text().size();
    }
    Type type() const override { return User; }
};

class TextCountingDevice : public QPaintDevice {
public:
    explicit TextCountingDevice(QSize size)
        : m_size(size) {}
    QPaintEngine* paintEngine() const override { return &m_engine; }
    qsizetype characters() const { return m_engine.characters; }

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
        default:
            return 0;
        }
    }

private:
    QSize m_size;
    mutable TextCountingEngine m_engine;
};

// A FIFO that a rich-text reading of "<img src=...>" would open, and block on. A watcher
// notes whether anyone opened it for reading, and lets such a reader go on at once.
class FifoWatch {
public:
    FifoWatch() {
        m_path = m_dir.filePath(QStringLiteral("fifo"));
        m_made = ::mkfifo(QFile::encodeName(m_path).constData(), 0600) == 0;
        m_thread = std::thread([this] {
            const QByteArray path = QFile::encodeName(m_path);
            while (!m_stop) {
                const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    m_opened = true;
                    ::close(fd);
                }
                ::usleep(2000);
            }
        });
    }
    ~FifoWatch() {
        m_stop = true;
        m_thread.join();
    }
    bool made() const { return m_made; }
    QString path() const { return m_path; }
    bool opened() const { return m_opened; }

private:
    QTemporaryDir m_dir;
    QString m_path;
    bool m_made = false;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_opened{false};
    std::thread m_thread;
};

// Words and blanks, without a line break.
QString words(qsizetype characters) {
    QString text;
    text.reserve(characters + 32);
    for (int i = 0; text.size() < characters; ++i)
        text += QStringLiteral("Vijesti dana %1: sport i kultura. ").arg(i);
    text.truncate(characters);
    return text;
}

} // namespace

class TestWidgets : public QObject {
    Q_OBJECT

private slots:
    void effectLabelSizing_data();
    void effectLabelSizing();
    void novostiKeepsAWidthGivenFromOutside();
    void effectLabelReadsPlainTextOnly_data();
    void effectLabelReadsPlainTextOnly();
    void effectLabelPaintsOnlyWhatItShows();
    void outsideTextShownAsWritten_data();
    void outsideTextShownAsWritten();
    void effectLabelKeptShadowFollowsTheLabel_data();
    void effectLabelKeptShadowFollowsTheLabel();
    void textBoxScreenful_data();
    void textBoxScreenful();
    void textBoxShowsAScreenfulAndCopiesAll_data();
    void textBoxShowsAScreenfulAndCopiesAll();
    void openerHandsOnlyWebAddressesToTheDesktop();
};

void TestWidgets::effectLabelSizing_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("authorFont");
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("status") << QStringLiteral("Status: Lista uspjesno ucitana..") << false;
    QTest::newRow("diacritics") << QStringLiteral("Vijesti: \u010D\u0107\u0161\u017E\u0111")
                                << false;
    QTest::newRow("author") << QStringLiteral("Made by Vindaro  ") << true;
}

void TestWidgets::effectLabelSizing() {
    QFETCH(QString, text);
    QFETCH(bool, authorFont);
    SkinManager skin;
    QWidget parent;
    parent.resize(600, 40);
    EffectLabel label(&parent);
    label.setFont(authorFont ? SkinManager::authorFont() : SkinManager::windowFont());
    label.move(10, 5);
    label.setText(text);

    const QFontMetrics metrics(label.font());
    const QString measured = text.isEmpty() ? QStringLiteral(" ") : text;
    QCOMPARE(label.size(), QSize(metrics.horizontalAdvance(measured) + 8,
                                 EffectLabel::lineHeight(label.font()) + 8));
    QCOMPARE(label.pos(), QPoint(10, 5));
    if (text.isEmpty() && QFontInfo(label.font()).family() == u"Tahoma")
        QCOMPARE(label.size(), QSize(11, 21)); // one blank in Tahoma 11 px
    // Screen readers read the current text.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&label);
    QVERIFY(a);
    QCOMPARE(a->text(QAccessible::Name), text);

    // Docked at the right: the right edge and the height stay, the width follows the text.
    EffectLabel docked(&parent);
    docked.setFont(label.font());
    docked.setDockedRight(true);
    docked.setGeometry(400, 3, 114, 19);
    docked.setText(text);
    QCOMPARE(docked.geometry().right(), 400 + 114 - 1);
    QCOMPARE(docked.height(), 19);
    QCOMPARE(docked.width(), metrics.horizontalAdvance(measured) + 8);
}

void TestWidgets::novostiKeepsAWidthGivenFromOutside() {
    SkinManager skin;
    QWidget parent;
    parent.resize(600, 40);
    parent.setStyleSheet(QStringLiteral("background: #2F2F2F"));
    EffectLabel label(&parent);
    label.setFont(SkinManager::windowFont());
    label.setTextColor(QColor(0xFF, 0x99, 0x00));
    label.setText(QStringLiteral("WWWWWWWWWW"));
    const QSize full = label.size();
    label.resize(20, full.height());
    QCOMPARE(label.width(), 20); // kept: the text did not change
    QCOMPARE(label.text(), QStringLiteral("WWWWWWWWWW"));
    // It clips: nothing of the text is drawn right of the given width.
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    const QImage shot = parent.grab().toImage();
    int orangeLeft = 0, orangeRight = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 600; ++x)
            if (qRed(shot.pixel(x, y)) > 0xC0 && qBlue(shot.pixel(x, y)) < 0x40)
                (x < label.x() + 20 ? orangeLeft : orangeRight)++;
    QVERIFY(orangeLeft > 0);
    QCOMPARE(orangeRight, 0);
    // A new text sizes it again.
    label.setText(QStringLiteral("W"));
    QCOMPARE(label.size(), label.sizeForText(QStringLiteral("W")));
}

void TestWidgets::effectLabelReadsPlainTextOnly_data() {
    QTest::addColumn<QString>("markup"); // @FIFO@ stands for the FIFO's path
    QTest::newRow("image of a FIFO") << QStringLiteral("Vijesti <img src=\"@FIFO@\"> dana");
    QTest::newRow("image as a file URL")
        << QStringLiteral("<img src=\"file://@FIFO@\" width=10 height=10>");
    QTest::newRow("bold and a link")
        << QStringLiteral("<b>Vijesti</b> <a href=\"file://@FIFO@\">dana</a> &amp;");
    QTest::newRow("html document") << QStringLiteral(
        "<html><body style=\"background:url(@FIFO@)\"><img src=@FIFO@></body></html>");
}

void TestWidgets::effectLabelReadsPlainTextOnly() {
    QFETCH(QString, markup);
    FifoWatch fifo;
    QVERIFY(fifo.made());
    const QString text = QString(markup).replace(QStringLiteral("@FIFO@"), fifo.path());
    SkinManager skin;
    QWidget parent;
    parent.resize(900, 40);
    EffectLabel label(&parent);
    label.setFont(SkinManager::windowFont());
    label.move(3, 1);
    label.setText(text);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    // Drawn, hovered and read out as the characters it holds.
    label.grab();
    for (int x = 1; x < label.width(); x += 7)
        QTest::mouseMove(&label, QPoint(x, label.height() / 2));
    QTest::qWait(50); // real time: the hover's events and any tooltip are handled
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&label);
    QVERIFY(a);
    QCOMPARE(a->text(QAccessible::Name), text);
    QCOMPARE(label.size(), QSize(QFontMetrics(label.font()).horizontalAdvance(text) + 8,
                                 EffectLabel::lineHeight(label.font()) + 8));
    QVERIFY2(!fifo.opened(), "the label opened a path its text names");
}

// The one rule for a text from outside in a tooltip (history lines, station rows, the status
// line, the recording mark) and in a menu entry (the tray's stations): shown as the characters it
// holds, never read as markup (a FIFO it names is not opened) nor "&" as a shortcut mark.
void TestWidgets::outsideTextShownAsWritten_data() {
    QTest::addColumn<QString>("markup"); // @FIFO@ stands for the FIFO's path
    QTest::newRow("image of a FIFO first") << QStringLiteral("<img src=\"@FIFO@\"> Artist - Song");
    QTest::newRow("ampersands") << QStringLiteral("Rock & Roll && &amp; &lt;b&gt;");
    QTest::newRow("html document")
        << QStringLiteral("<html><body background=\"@FIFO@\">Radio</body></html>");
    QTest::newRow("a long line with a link")
        << QString(300, u'x') + QStringLiteral(" <a href=\"file://@FIFO@\">y</a>");
    QTest::newRow("plain") << QStringLiteral("Radio Čačak");
}

void TestWidgets::outsideTextShownAsWritten() {
    QFETCH(QString, markup);
    FifoWatch fifo;
    QVERIFY(fifo.made());
    const QString text = QString(markup).replace(QStringLiteral("@FIFO@"), fifo.path());
    const QString tip = toolTipText({text});
    QTextDocument document;
    document.setHtml(tip);
    QCOMPARE(document.toPlainText(), text);
    // Shown as a tooltip is, and laid out.
    QWidget widget;
    widget.resize(400, 100);
    widget.setToolTip(tip);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    QToolTip::showText(widget.mapToGlobal(QPoint(10, 10)), tip, &widget);
    QTest::qWait(50); // negative check: the shown tooltip opens no path
    QToolTip::hideText();
    QVERIFY2(!fifo.opened(), "the tooltip opened a path its text names");

    QMenu menu;
    QAction* entry = menu.addAction(menuEntryText(text));
    QCOMPARE(entry->iconText(), text);
    menu.grab();
}

void TestWidgets::effectLabelPaintsOnlyWhatItShows() {
    SkinManager skin;
    QWidget parent;
    parent.resize(600, 40);
    parent.setStyleSheet(QStringLiteral("background: #2F2F2F"));
    EffectLabel label(&parent);
    label.setFont(SkinManager::windowFont());
    label.setTextColor(QColor(0xFF, 0x99, 0x00));
    // Its width is the whole text's, as the ticker needs it; for a text longer than
    // LongText characters the width of the rest is told from the average of the first ones.
    for (qsizetype length : {EffectLabel::LongText - 100, qsizetype(1) << 20}) {
        const QString text = words(length);
        label.setText(text);
        const qreal whole = QFontMetricsF(label.font()).horizontalAdvance(text);
        const qreal allowed = length <= EffectLabel::LongText ? 2 : whole / 50;
        QVERIFY2(qAbs(label.width() - 8 - whole) <= allowed,
                 qPrintable(QStringLiteral("%1 against %2").arg(label.width()).arg(whole)));
    }

    // A tick reveals 6 pixels: the paint lays out no more than the text around them.
    for (int x : {0, 3000, 500000}) {
        TextCountingDevice device(label.size());
        label.render(&device, QPoint(), QRegion(x, 0, 6, label.height()));
        QVERIFY2(device.characters() > 0 && device.characters() < 2000,
                 qPrintable(
                     QStringLiteral("at %1: %2 characters drawn").arg(x).arg(device.characters())));
    }

    // Strip by strip, as the ticker reveals it, the text and its shadow come out exactly as in
    // one paint: the blur at each strip's edges sees the text beyond them. Near the start, and
    // where a long text's first LongText characters end, each label laying out the rest as
    // far as its own paints reach.
    const QString text = words(EffectLabel::LongText + 4000);
    for (const bool farOut : {false, true}) {
        EffectLabel once(&parent), strips(&parent);
        for (EffectLabel* l : {&once, &strips}) {
            l->setFont(SkinManager::windowFont());
            l->setTextColor(QColor(0xFF, 0x99, 0x00));
            l->setText(text);
        }
        const int width = 1200;
        const int from =
            farOut ? int(qint64(once.width()) * EffectLabel::LongText / text.size()) - width / 2
                   : 0;
        QImage whole(width, once.height(), QImage::Format_ARGB32_Premultiplied);
        whole.fill(Qt::transparent);
        once.render(&whole, QPoint(), QRegion(from, 0, width, once.height()),
                    QWidget::RenderFlags());
        QImage byStrips(whole.size(), QImage::Format_ARGB32_Premultiplied);
        byStrips.fill(Qt::transparent);
        for (int x = 0; x < width; x += 6)
            strips.render(&byStrips, QPoint(x, 0), QRegion(from + x, 0, 6, once.height()),
                          QWidget::RenderFlags());
        QCOMPARE(byStrips, whole);
    }
}

namespace {
QImage rendered(EffectLabel& label, const QRegion& area) {
    QImage image(label.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    label.render(&image, QPoint(), area, QWidget::RenderFlags());
    return image;
}
} // namespace

void TestWidgets::effectLabelKeptShadowFollowsTheLabel_data() {
    // A short text's shadow is made once and kept: what changes it must make it anew.
    QTest::addColumn<QString>("change");
    QTest::newRow("text") << QStringLiteral("text");
    QTest::newRow("shadow colour") << QStringLiteral("shadow colour");
    QTest::newRow("font") << QStringLiteral("font");
    QTest::newRow("nothing, painted in strips") << QString();
}

void TestWidgets::effectLabelKeptShadowFollowsTheLabel() {
    QFETCH(QString, change);
    QWidget parent;
    const auto apply = [&change](EffectLabel& label, bool changed) {
        QFont font = SkinManager::windowFont();
        if (changed && change == u"font")
            font.setPixelSize(font.pixelSize() + 5);
        label.setFont(font);
        label.setTextColor(QColor(0xFF, 0x99, 0x00));
        label.setShadowColor(changed && change == u"shadow colour" ? QColor(Qt::blue)
                                                                   : QColor(Qt::black));
        label.setText(changed && change == u"text" ? QStringLiteral("Vijesti dana: mjerenje")
                                                   : QStringLiteral("Lumra Radio, vijesti"));
    };
    EffectLabel kept(&parent), fresh(&parent);
    apply(kept, false);
    QVERIFY(kept.width() <= EffectLabel::CachedShadowWidth);
    rendered(kept, QRegion(kept.rect())); // its shadow is made here
    apply(kept, true);
    apply(fresh, true);
    QCOMPARE(kept.size(), fresh.size());
    const QImage whole = rendered(fresh, QRegion(fresh.rect()));
    if (change.isEmpty()) {
        // As the ticker paints it: 6 pixels a tick, each tick's strip from the kept shadow.
        QImage byStrips(kept.size(), QImage::Format_ARGB32_Premultiplied);
        byStrips.fill(Qt::transparent);
        for (int x = 0; x < kept.width(); x += 6)
            kept.render(&byStrips, QPoint(x, 0), QRegion(x, 0, 6, kept.height()),
                        QWidget::RenderFlags());
        QCOMPARE(byStrips, whole);
    } else {
        QCOMPARE(rendered(kept, QRegion(kept.rect())), whole);
    }
}

void TestWidgets::textBoxScreenful_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("rowLength");
    QTest::addColumn<QString>("shown");
    const QString cut(QChar(0x2026));
    QTest::newRow("fits") << QStringLiteral("ab\ncd") << 2 << 4 << QStringLiteral("ab\ncd");
    QTest::newRow("line break at the end")
        << QStringLiteral("ab\n") << 1 << 4 << QStringLiteral("ab\n");
    QTest::newRow("lines left out")
        << QStringLiteral("a\nb\nc") << 2 << 4 << QStringLiteral("a\nb") + cut;
    QTest::newRow("line cut") << QStringLiteral("abcdefghij") << 2 << 4
                              << QStringLiteral("abcdefg") + cut;
    QTest::newRow("a long line counts as rows")
        << QStringLiteral("abcdefgh\nX") << 2 << 4 << QStringLiteral("abcdefgh") + cut;
    QTest::newRow("CRLF") << QStringLiteral("ab\r\ncd\r\nef") << 2 << 4
                          << QStringLiteral("ab\ncd") + cut;
    QTest::newRow("empty") << QString() << 3 << 4 << QString();
}

void TestWidgets::textBoxScreenful() {
    QFETCH(QString, text);
    QFETCH(int, rows);
    QFETCH(int, rowLength);
    QFETCH(QString, shown);
    QCOMPARE(TextBox::screenful(text, rows, rowLength), shown);
}

void TestWidgets::textBoxShowsAScreenfulAndCopiesAll_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("cut");
    QTest::newRow("a notice") << QStringLiteral("Dobro do\u0161li! <b>Nije</b> markup.") << false;
    QTest::newRow("10 MB on one line") << words(10 << 20) << true;
    QTest::newRow("a word of a megabyte") << QString(1 << 20, u'W') << true;
    QTest::newRow("100,000 short lines")
        << QStringLiteral("Vijesti dana\n").repeated(100000) << true;
}

void TestWidgets::textBoxShowsAScreenfulAndCopiesAll() {
    QFETCH(QString, text);
    QFETCH(bool, cut);
    SkinManager skin;
    TextBox box(QMessageBox::NoIcon, QStringLiteral("Lumra Radio"), text);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    const QSize screen = box.screen()->availableGeometry().size();
    QVERIFY2(box.height() <= screen.height() && box.width() <= screen.width(),
             qPrintable(QStringLiteral("%1x%2 on %3x%4")
                            .arg(box.width())
                            .arg(box.height())
                            .arg(screen.width())
                            .arg(screen.height())));
    QCOMPARE(box.textFormat(), Qt::PlainText);
    QCOMPARE(box.fullText(), text);
    if (cut) {
        QVERIFY(box.text().endsWith(QChar(0x2026)));
        QVERIFY(text.startsWith(box.text().chopped(1)));
    } else {
        QCOMPARE(box.text(), text);
    }
    // Ctrl+C copies the whole text, not the part shown.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(&box, Qt::Key_C, Qt::ControlModifier);
    const QString copied = QGuiApplication::clipboard()->text();
    QVERIFY2(copied.contains(u'\n' + text + u'\n'), qPrintable(copied.left(300)));
    QVERIFY(copied.contains(QStringLiteral("Lumra Radio")));
}

void TestWidgets::openerHandsOnlyWebAddressesToTheDesktop() {
    UrlRecorder recorder;
    for (const char* scheme : {"http", "https", "file", "javascript", "ftp"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &recorder, "open");

    QVERIFY(!openWebAddress(QStringLiteral("file:///etc/passwd")));
    QVERIFY(!openWebAddress(QStringLiteral("/usr/bin/xterm")));
    QVERIFY(!openWebAddress(QStringLiteral("javascript:alert(1)")));
    QVERIFY(recorder.opened.isEmpty());
    QVERIFY(openWebAddress(QStringLiteral("https://www.lumra-radio.example/a?b=c")));
    QCOMPARE(recorder.opened,
             QList<QUrl>{QUrl(QStringLiteral("https://www.lumra-radio.example/a?b=c"))});

    for (const char* scheme : {"http", "https", "file", "javascript", "ftp"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

QTEST_MAIN(TestWidgets)
#include "tst_widgets.moc"
