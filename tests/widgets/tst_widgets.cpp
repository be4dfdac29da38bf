// The window's building blocks on their own: how an effect label sizes itself to its text and
// keeps (and clips to) a width given from outside, and which addresses the URL opener hands to
// the desktop.

#include "recorders.h"

#include "widgets/effectlabel.h"
#include "widgets/skin.h"
#include "widgets/urlopener.h"

#include <QAccessible>
#include <QDesktopServices>
#include <QtTest>

class TestWidgets : public QObject {
    Q_OBJECT

private slots:
    void effectLabelSizing_data();
    void effectLabelSizing();
    void novostiKeepsAWidthGivenFromOutside();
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
