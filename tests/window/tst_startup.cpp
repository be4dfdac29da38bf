// The startup sequence as the list file steers it: the outdated-version box and the notice in
// that order and before the window shows, the window size from Visina and Sirina (at least the
// stored size, at most the screen's available area with the frame), a bad size
// in the standard error box with the window opening all the same, and one real message box.

#include "radiowindow.h"
#include "serverprocess.h"

#include "base/radioerror.h"

#include "widgets/effectlabel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QWindow>
#include <QtTest>

namespace {

const QString Outdated = QStringLiteral(
    "Koristite stariju verziju Lumra Radija. Molimo vas da skinite novu verziju sa sajta..");

QByteArray infoList(const QByteArray& version, const QByteArray& notice, const QByteArray& height,
                    const QByteArray& width) {
    return "[INFO]\r\nVerzija=" + version + "\r\nInfo=Vijesti\r\nPoruka=" + notice +
           "\r\nVisina=" + height + "\r\nSirina=" + width +
           "\r\n[BiH]\r\nRadio 1=http://127.0.0.1/r1.mp3\r\n";
}

// The start's progress window, when it is on screen.
QWidget* visibleProgress() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("ListProgress") && w->isVisible())
            return w;
    return nullptr;
}

// What the progress window showed while the start waited for its list.
struct ProgressSeen {
    qint64 firstShownMs = -1;
    QStringList texts;
    QStringList bytes;
};

// Looks at the progress window every 20 ms while a TRadio is being made; cancel: clicks
// "Odustani" as soon as it shows.
class ProgressWatch : public QObject {
public:
    explicit ProgressWatch(bool cancel)
        : m_cancel(cancel) {
        m_clock.start();
        connect(&m_poll, &QTimer::timeout, this, [this] { look(); });
        m_poll.start(20);
    }
    ProgressSeen seen;
    QString cancelText;

private:
    void look() {
        QWidget* progress = visibleProgress();
        if (!progress)
            return;
        if (seen.firstShownMs < 0)
            seen.firstShownMs = m_clock.elapsed();
        const auto* text = progress->findChild<QLabel*>(QStringLiteral("ListProgressText"));
        const auto* bytes = progress->findChild<QLabel*>(QStringLiteral("ListProgressBytes"));
        if (text && !seen.texts.contains(text->text()))
            seen.texts << text->text();
        if (bytes && !seen.bytes.contains(bytes->text()))
            seen.bytes << bytes->text();
        auto* button = progress->findChild<QPushButton*>(QStringLiteral("ListProgressCancel"));
        if (button)
            cancelText = button->text();
        if (m_cancel && button)
            button->click();
    }
    bool m_cancel;
    QTimer m_poll;
    QElapsedTimer m_clock;
};

} // namespace

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    void boxes_data();
    void boxes();
    void windowSize_data();
    void windowSize();
    void fittedClientSize_data();
    void fittedClientSize();
    void badSizeShowsTheErrorAndTheWindowOpens();
    void realBoxIsShownAndClosed();
    void slowListShowsProgressAndOdustaniGoesOnWithTheSavedCopy();
    void slowListShowsItsBytesThenTheList();
    void quickListShowsNoProgress();
    void noServerAndNoTempDirectoryIsNoEnd();
    void windowThatCannotBeBuiltLeavesNoPointer();

private:
    bool startServer() {
        // Slow answers come in 2 KiB pieces every 0.2 s.
        return m_server.port() != 0 ||
               m_server.start(m_served.path(), {"--slow-chunk", "2048", "--slow-delay", "0.2"});
    }
    ServerProcess m_server;
    QTemporaryDir m_served;
};

void StartupTest::boxes_data() {
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<QByteArray>("notice");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("current, no notice") << QByteArray("v1.1") << QByteArray() << QStringList{};
    QTest::newRow("outdated") << QByteArray("v1.2") << QByteArray() << QStringList{Outdated};
    QTest::newRow("case differs") << QByteArray("V1.1") << QByteArray() << QStringList{Outdated};
    QTest::newRow("empty version differs")
        << QByteArray() << QByteArray("Pozdrav") << QStringList{Outdated, "Pozdrav"};
    QTest::newRow("outdated and notice, in that order")
        << QByteArray("v2.0") << QByteArray("Nova lista je tu!")
        << QStringList{Outdated, "Nova lista je tu!"};
    QTest::newRow("notice only") << QByteArray("v1.1") << QByteArray("Pozdrav")
                                 << QStringList{"Pozdrav"};
}

void StartupTest::boxes() {
    QFETCH(QByteArray, version);
    QFETCH(QByteArray, notice);
    QFETCH(QStringList, expected);
    RadioFixture fixture;
    fixture.list.write(infoList(version, notice, "", ""));
    QString statusAtFirstBox;
    fixture.boxes.whileOpen = [&] {
        if (statusAtFirstBox.isEmpty())
            statusAtFirstBox = statusLabel(*Radio)->text();
    };
    fixture.start();
    QCOMPARE(fixture.boxes.messages(), expected);
    QVERIFY(fixture.boxes.errors().isEmpty());
    for (const RecordedBox& box : fixture.boxes.boxes)
        QVERIFY(!box.windowVisible); // before the window shows
    if (!expected.isEmpty())         // the list was filled before the boxes came
        QCOMPARE(statusAtFirstBox, QStringLiteral("Status: Lista uspjesno ucitana.."));
}

void StartupTest::windowSize_data() {
    QTest::addColumn<QByteArray>("height");
    QTest::addColumn<QByteArray>("width");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("stored") << QByteArray() << QByteArray() << QSize(671, 492);
    QTest::newRow("decimal") << QByteArray("600") << QByteArray("780") << QSize(780, 600);
    QTest::newRow("hex height") << QByteArray("$258") << QByteArray("780") << QSize(780, 600);
    QTest::newRow("0x and blanks")
        << QByteArray("0x258") << QByteArray("  +780") << QSize(780, 600);
    QTest::newRow("height only") << QByteArray("550") << QByteArray() << QSize(671, 550);
    // Below the stored size: the stored size, each dimension on its own.
    QTest::newRow("zero") << QByteArray("0") << QByteArray("0") << QSize(671, 492);
    QTest::newRow("minus one") << QByteArray("-1") << QByteArray("-1") << QSize(671, 492);
    QTest::newRow("height below") << QByteArray("400") << QByteArray("700") << QSize(700, 492);
    // Larger than the screen's available area with the frame: brought onto it (-1: the
    // screen's dimension less the frame's).
    QTest::newRow("width of the screen, frame beyond it")
        << QByteArray("600") << QByteArray("800") << QSize(-1, 600);
    QTest::newRow("1000x900") << QByteArray("900") << QByteArray("1000") << QSize(-1, -1);
    QTest::newRow("16384") << QByteArray("16384") << QByteArray("16384") << QSize(-1, -1);
    QTest::newRow("$4000") << QByteArray("$4000") << QByteArray("$4000") << QSize(-1, -1);
    QTest::newRow("8192 wide only") << QByteArray() << QByteArray("8192") << QSize(-1, 492);
    QTest::newRow("largest integer")
        << QByteArray("2147483647") << QByteArray("$7FFFFFFF") << QSize(-1, -1);
}

void StartupTest::windowSize() {
    QFETCH(QByteArray, height);
    QFETCH(QByteArray, width);
    QFETCH(QSize, expected);
    RadioFixture fixture;
    fixture.list.write(infoList("v1.1", "", height, width));
    TRadio& radio = fixture.start();
    QVERIFY(fixture.boxes.boxes.isEmpty());
    const bool fitsTheScreen = expected.width() > 0 && expected.height() > 0;
    if (fitsTheScreen) {
        QCOMPARE(radio.size(), expected);
        // Still not resizable, and the bottom bar sits at the new bottom.
        QCOMPARE(radio.minimumSize(), expected);
        QCOMPARE(radio.maximumSize(), expected);
        QCOMPARE(band(radio, "Dno")->geometry(),
                 QRect(0, expected.height() - 23, expected.width(), 23));
    }
    // Shown, the whole window with its frame lies on the screen, centred.
    radio.show();
    QVERIFY(QTest::qWaitForWindowExposed(&radio));
    const QRect available = radio.screen()->availableGeometry();
    const QMargins frame = radio.windowHandle()->frameMargins();
    const QSize room(available.width() - frame.left() - frame.right(),
                     available.height() - frame.top() - frame.bottom());
    const QSize wanted(expected.width() > 0 ? expected.width() : room.width(),
                       expected.height() > 0 ? expected.height() : room.height());
    QTRY_COMPARE(radio.size(), wanted);
    QCOMPARE(radio.minimumSize(), wanted);
    QCOMPARE(radio.maximumSize(), wanted);
    QCOMPARE(band(radio, "Dno")->geometry(), QRect(0, wanted.height() - 23, wanted.width(), 23));
    QTRY_VERIFY2(available.contains(radio.frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(radio.frameGeometry().x())
                                .arg(radio.frameGeometry().y())
                                .arg(radio.frameGeometry().width())
                                .arg(radio.frameGeometry().height())));
    QVERIFY((radio.frameGeometry().center() - available.center()).manhattanLength() <= 2);
}

// The rule alone, with frames and screens the offscreen platform does not have.
void StartupTest::fittedClientSize_data() {
    QTest::addColumn<QSize>("pushed");
    QTest::addColumn<QSize>("room"); // the available area less the frame
    QTest::addColumn<QSize>("expected");
    const QSize floor(671, 492);
    QTest::newRow("fits: unchanged") << QSize(800, 600) << QSize(1024, 740) << QSize(800, 600);
    QTest::newRow("exactly fits") << QSize(1024, 740) << QSize(1024, 740) << QSize(1024, 740);
    QTest::newRow("1000x700 on 800x600 less a 4+24 px frame")
        << QSize(1000, 700) << QSize(800 - 8, 600 - 28) << QSize(792, 572);
    QTest::newRow("scale factor 2: 1920x1080 is 960x540")
        << QSize(1000, 700) << QSize(960, 540 - 30) << QSize(960, 510);
    QTest::newRow("only the width is too large")
        << QSize(2000, 500) << QSize(1280, 1000) << QSize(1280, 500);
    QTest::newRow("below the floor") << QSize(0, -1) << QSize(1280, 1000) << floor;
    QTest::newRow("one dimension below") << QSize(900, 100) << QSize(1280, 1000) << QSize(900, 492);
    QTest::newRow("screen smaller than the floor: the screen wins")
        << QSize(0, 0) << QSize(632, 452) << QSize(632, 452);
    QTest::newRow("no screen: the window system's bound")
        << QSize(100000, 20000) << QSize() << QSize(16384, 16384);
}

void StartupTest::fittedClientSize() {
    QFETCH(QSize, pushed);
    QFETCH(QSize, room);
    QFETCH(QSize, expected);
    QCOMPARE(::fittedClientSize(pushed, QSize(671, 492), room), expected);
}

void StartupTest::badSizeShowsTheErrorAndTheWindowOpens() {
    RadioFixture fixture;
    fixture.list.write(infoList("v1.2", "Pozdrav", "abc", "800"));
    TRadio& radio = fixture.start();
    QCOMPARE(fixture.boxes.messages(), (QStringList{Outdated, "Pozdrav"}));
    QCOMPARE(fixture.boxes.errors(), QStringList{"'abc' is not a valid integer value."});
    // The rest of the sequence is skipped: Sirina is not applied.
    QCOMPARE(radio.size(), QSize(671, 492));
    radio.show();
    QVERIFY(QTest::qWaitForWindowExposed(&radio));
    QCOMPARE(stationList(radio)->rowCount(), 1);
}

void StartupTest::realBoxIsShownAndClosed() {
    RadioFixture fixture;
    // The notice is the list server's text: markup in it is shown as written.
    fixture.list.write(infoList("v1.1", "Dobro <b>dosli</b>!", "", ""));
    setMessagePresenter(nullptr); // the program's own boxes, not the recorded ones
    struct Seen {
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::Critical;
        int buttons = 0;
        QString button;
        Qt::TextFormat format = Qt::AutoText;
    } seen;
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, this, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible())
                continue;
            seen = {box->windowTitle(),
                    box->text(),
                    box->icon(),
                    int(box->buttons().size()),
                    box->buttons().value(0) ? box->buttons().value(0)->text() : QString(),
                    box->textFormat()};
            box->button(QMessageBox::Ok)->click();
        }
    });
    poll.start();
    fixture.start();
    poll.stop();
    QCOMPARE(seen.text, QStringLiteral("Dobro <b>dosli</b>!"));
    QCOMPARE(seen.format, Qt::PlainText);
    QCOMPARE(seen.title, QStringLiteral("Lumra Radio"));
    QCOMPARE(seen.icon, QMessageBox::NoIcon);
    QCOMPARE(seen.buttons, 1);
    QCOMPARE(seen.button.remove(u'&'), QStringLiteral("OK"));
}

void StartupTest::slowListShowsProgressAndOdustaniGoesOnWithTheSavedCopy() {
    QVERIFY2(startServer(), qPrintable(m_server.error()));
    RadioFixture fixture;
    const QByteArray saved = infoList("v1.1", "Pozdrav", "", "");
    fixture.list.write(saved);
    // The server takes the request and never answers.
    qputenv("LUMRA_LIST_SERVER", m_server.url(QStringLiteral("@silent/")).toLatin1());
    bool progressAtBox = false;
    fixture.boxes.whileOpen = [&] { progressAtBox = progressAtBox || visibleProgress(); };
    ProgressWatch watch(/*cancel=*/true);
    QElapsedTimer clock;
    clock.start();
    TRadio& radio = fixture.start();
    const qint64 ms = clock.elapsed();

    QVERIFY2(watch.seen.firstShownMs >= 450, qPrintable(QString::number(watch.seen.firstShownMs)));
    QCOMPARE(watch.seen.texts, QStringList{QStringLiteral("Ucitavam listu stanica..")});
    QCOMPARE(watch.cancelText, QStringLiteral("Odustani"));
    // Odustani ends the wait at once, long before 15 s without a byte would.
    QVERIFY2(ms < 5000, qPrintable(QStringLiteral("the start waited %1 ms").arg(ms)));
    QCOMPARE(visibleProgress(), nullptr);
    QCOMPARE(fixture.boxes.messages(), QStringList{QStringLiteral("Pozdrav")});
    QVERIFY2(!progressAtBox, "the progress window closes before the start's boxes");
    QCOMPARE(statusLabel(radio)->text(), QStringLiteral("Status: Lista uspjesno ucitana.."));
    QCOMPARE(stationList(radio)->rowCount(), 1);
    QFile copy(fixture.list.path());
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), saved);
}

void StartupTest::slowListShowsItsBytesThenTheList() {
    QVERIFY2(startServer(), qPrintable(m_server.error()));
    QByteArray fresh = infoList("v1.1", "", "", "");
    for (int i = 0; fresh.size() < 16 * 1024; ++i)
        fresh += "Radio " + QByteArray::number(i) + "=http://127.0.0.1/" + QByteArray::number(i) +
                 ".mp3\r\n";
    QVERIFY(QDir(m_served.path()).mkpath(QStringLiteral("slow")));
    QFile served(m_served.filePath(QStringLiteral("slow/lista.txt")));
    QVERIFY(served.open(QIODevice::WriteOnly));
    QCOMPARE(served.write(fresh), fresh.size());
    served.close();
    RadioFixture fixture;
    fixture.list.write(infoList("v1.1", "", "", ""));
    // About 1.6 s in all: 2 KiB every 0.2 s.
    qputenv("LUMRA_LIST_SERVER", m_server.url(QStringLiteral("@slow/slow/")).toLatin1());
    ProgressWatch watch(/*cancel=*/false);
    TRadio& radio = fixture.start();

    QVERIFY(watch.seen.firstShownMs >= 0);
    QVERIFY2(watch.seen.bytes.size() >= 2, qPrintable(watch.seen.bytes.join(u'|')));
    // The server announced its length: the total stands beside what came.
    QVERIFY2(watch.seen.bytes.last().contains(u'/'), qPrintable(watch.seen.bytes.last()));
    QCOMPARE(visibleProgress(), nullptr);
    QCOMPARE(statusLabel(radio)->text(), QStringLiteral("Status: Lista uspjesno ucitana.."));
    QVERIFY(stationList(radio)->rowCount() > 100);
}

void StartupTest::quickListShowsNoProgress() {
    QVERIFY2(startServer(), qPrintable(m_server.error()));
    QFile served(m_served.filePath(QStringLiteral("lista.txt")));
    QVERIFY(served.open(QIODevice::WriteOnly));
    served.write(infoList("v1.1", "", "", ""));
    served.close();
    RadioFixture fixture;
    qputenv("LUMRA_LIST_SERVER", m_server.url().toLatin1());
    ProgressWatch watch(/*cancel=*/false);
    TRadio& radio = fixture.start();
    QCOMPARE(watch.seen.firstShownMs, -1);
    QCOMPARE(stationList(radio)->rowCount(), 1);
}

void StartupTest::noServerAndNoTempDirectoryIsNoEnd() {
    // Nothing came, so nothing had to be saved: a directory that cannot take the list is no
    // reason to end; the start goes on without a list (the presenter fails on a fatal box).
    RadioFixture fixture;
    QTemporaryDir other;
    qputenv("TEMP", other.filePath(QStringLiteral("missing")).toLocal8Bit());
    TRadio& radio = fixture.start();
    QCOMPARE(statusLabel(radio)->text(),
             QStringLiteral("Status: Lista nije ucitana, server nije dostupan.."));
    QVERIFY(fixture.boxes.boxes.isEmpty());
}

void StartupTest::windowThatCannotBeBuiltLeavesNoPointer() {
    RadioFixture fixture;
    fixture.list.write(infoList("v1.1", "", "", ""));
    // The media engine is made while the window is built, and it raises for a sink that is none.
    qputenv("LUMRA_AUDIO_SINK", "no-such-element-anywhere");
    auto unset = qScopeGuard([] { qunsetenv("LUMRA_AUDIO_SINK"); });
    bool threw = false;
    try {
        fixture.start();
    } catch (const RadioError&) {
        threw = true;
    }
    QVERIFY(threw);
    QCOMPARE(Radio, nullptr);
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumra Radio"));
    StartupTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
