// The ticker on the real window: the news label's width at start, what one tick changes, that
// ticks go on while a startup box is open and while a long list fills, that the ticker rests
// while the window is minimised and goes on from the same place, and stops with the window.

#include "radiowindow.h"

#include "widgets/effectlabel.h"
#include "window/globals.h"
#include "window/ticker.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTextDocument>
#include <QtTest>

namespace {

QByteArray listWithNews(const QByteArray& news, const QByteArray& version = "v1.1",
                        int stations = 1) {
    QByteArray text = "[INFO]\r\nVerzija=" + version + "\r\nInfo=" + news + "\r\n[BiH]\r\n";
    for (int i = 0; i < stations; ++i)
        text += "Radio " + QByteArray::number(i) + "=http://127.0.0.1/s" + QByteArray::number(i) +
                ".mp3\r\n";
    return text;
}

// Every widget's place, to see what a tick touched.
QMap<QString, QRect> places(const TRadio& radio) {
    QMap<QString, QRect> map;
    for (QWidget* w : radio.findChildren<QWidget*>())
        if (!w->objectName().isEmpty())
            map.insert(w->objectName(), w->geometry());
    return map;
}

} // namespace

class TickerWindowTest : public QObject {
    Q_OBJECT

private slots:
    void newsWidthIsTheSelfSizedWidth_data();
    void newsWidthIsTheSelfSizedWidth();
    void aTickChangesOnlyTheNewsWidth();
    void ticksGoOnWhileAStartupBoxIsOpen();
    void ticksGoOnWhileAListFills();
    void restsWhileMinimisedAndGoesOnWhereItWas_data();
    void restsWhileMinimisedAndGoesOnWhereItWas();
    void noTickAfterClose();
    void minimisingAClosedWindowStartsNoTick();
};

void TickerWindowTest::newsWidthIsTheSelfSizedWidth_data() {
    QTest::addColumn<QByteArray>("news");
    QTest::newRow("text") << QByteArray("Dobro do\x9Al\x69 na Lumra Radio!");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("markup, wider than the window")
        << QByteArray("<b>Vijesti</b> & ") + QByteArray(200, 'x') + " kraj";
}

void TickerWindowTest::newsWidthIsTheSelfSizedWidth() {
    QFETCH(QByteArray, news);
    RadioFixture fixture;
    fixture.list.write(listWithNews(news));
    // What an earlier window left: FormCreate starts the ticker's count afresh. The ticker may
    // tick while the start waits for its list, a tick per 100 ms at most.
    HoldCount = 1000;
    QElapsedTimer clock;
    clock.start();
    TRadio& radio = fixture.start();
    const qint64 startMs = clock.elapsed();
    QCOMPARE(newsLabel(radio)->text(), NewsText);
    QCOMPARE(NewsWidth, newsLabel(radio)->sizeForText(NewsText).width());
    // The whole line as its tooltip, as text (its end never shows in a line wider than the
    // window), and as plain text to a screen reader.
    QTextDocument tip;
    tip.setHtml(newsLabel(radio)->toolTip());
    QCOMPARE(tip.toPlainText(), NewsText);
    QAccessibleInterface* said = QAccessible::queryAccessibleInterface(newsLabel(radio));
    QVERIFY(said);
    QCOMPARE(said->text(QAccessible::Description), NewsText);
    QVERIFY2(HoldCount >= 0 && HoldCount <= startMs / 100 + 1,
             qPrintable(QStringLiteral("%1 after %2 ms").arg(HoldCount).arg(startMs)));
    QVERIFY(ticker(radio)->isActive());
    QCOMPARE(ticker(radio)->interval(), 100);
    if (news.isEmpty() && QFontInfo(newsLabel(radio)->font()).family() == u"Tahoma")
        QCOMPARE(NewsWidth, 11);
}

void TickerWindowTest::aTickChangesOnlyTheNewsWidth() {
    RadioFixture fixture;
    fixture.list.write(listWithNews("Vijesti dana"));
    TRadio& radio = fixture.start();
    ticker(radio)->stop(); // ticks by hand from here
    newsLabel(radio)->resize(0, newsLabel(radio)->height());
    const QMap<QString, QRect> before = places(radio);
    const QString text = newsLabel(radio)->text();
    radio.ScrollerTimer();
    QMap<QString, QRect> after = places(radio);
    QCOMPARE(after.value("Novosti"),
             QRect(before.value("Novosti").topLeft(), QSize(6, before.value("Novosti").height())));
    after.insert("Novosti", before.value("Novosti"));
    QCOMPARE(after, before);
    QCOMPARE(newsLabel(radio)->text(), text);
    QCOMPARE(NewsWidth, newsLabel(radio)->sizeForText(text).width()); // unchanged
}

void TickerWindowTest::ticksGoOnWhileAStartupBoxIsOpen() {
    RadioFixture fixture;
    fixture.list.write(listWithNews("Vijesti", "v0.9"));
    int holdAtOpen = -1, holdAtClose = -1;
    fixture.boxes.whileOpen = [&] { holdAtOpen = HoldCount; };
    fixture.boxes.openMilliseconds = 10000;
    fixture.boxes.closeWhen = [&] { return holdAtOpen >= 0 && HoldCount >= holdAtOpen + 2; };
    fixture.start();
    holdAtClose = HoldCount;
    QCOMPARE(fixture.boxes.messages().size(), 1);
    // The label starts at full width, so the ticks while the box was open counted the hold.
    QVERIFY2(holdAtClose >= holdAtOpen + 2,
             qPrintable(QStringLiteral("%1 -> %2").arg(holdAtOpen).arg(holdAtClose)));
}

void TickerWindowTest::ticksGoOnWhileAListFills() {
    RadioFixture fixture;
    constexpr int stations = 150000;
    fixture.list.write(listWithNews("Vijesti", "v1.1", stations));
    TRadio& radio = fixture.start();
    const EventsAfterEveryRow slowFill;
    QList<int> rowsAtTicks;
    connect(ticker(radio), &QTimer::timeout, this,
            [&] { rowsAtTicks << stationList(radio)->rowCount(); });
    QTest::mouseClick(categoryButton(radio, "BiH"), Qt::LeftButton);
    const int all = stationList(radio)->rowCount();
    QCOMPARE(all, stations);
    bool tickedDuringFill = false;
    for (int rows : rowsAtTicks)
        tickedDuringFill |= rows > 0 && rows < all;
    // Events after every row make the fill take well over a second: ticks must have come in
    // the middle of it.
    QVERIFY2(tickedDuringFill, qPrintable(QStringLiteral("%1 ticks").arg(rowsAtTicks.size())));
}

void TickerWindowTest::restsWhileMinimisedAndGoesOnWhereItWas_data() {
    // Where the ticker is when the window is minimised: the first tick after it is shown again
    // must go on from there, growing or holding.
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("hold");
    QTest::newRow("growing") << 12 << 0;
    QTest::newRow("holding") << -1 << 20; // -1: the full width
    QTest::newRow("last hold tick") << -1 << TickerHoldLimit;
}

void TickerWindowTest::restsWhileMinimisedAndGoesOnWhereItWas() {
    QFETCH(int, width);
    QFETCH(int, hold);
    SavedList list;
    list.write(listWithNews("Vijesti dana: mjerenje"));
    RecordingPresenter boxes;
    RadioApp program;
    TRadio& radio = program.window();
    radio.show();
    QVERIFY(QTest::qWaitForWindowExposed(&radio));
    QTRY_VERIFY(HoldCount > 0); // it runs

    radio.showMinimized();
    QVERIFY(!ticker(radio)->isActive());
    // Put the ticker where the row says while it rests.
    newsLabel(radio)->resize(width < 0 ? NewsWidth : width, newsLabel(radio)->height());
    HoldCount = hold;
    int ticks = 0;
    QList<QPair<int, int>> afterTicks; // (width, HoldCount) after each tick
    connect(ticker(radio), &QTimer::timeout, this, [&] {
        ++ticks;
        afterTicks << qMakePair(newsLabel(radio)->width(), HoldCount);
    });
    QTest::qWait(350); // negative check: over three ticks' time (100 ms), no tick
    QCOMPARE(ticks, 0);

    const int restedWidth = newsLabel(radio)->width();
    radio.showNormal();
    QVERIFY(QTest::qWaitForWindowExposed(&radio));
    QTRY_VERIFY(ticker(radio)->isActive());
    QCOMPARE(ticker(radio)->interval(), 100);
    QTRY_VERIFY(ticks >= 1);
    // The timer's own slot runs before this test's: the first tick seen went on from the rest.
    const TickerStep first = nextTickerStep(restedWidth, NewsWidth, hold);
    QCOMPARE(afterTicks.first(), qMakePair(first.width, first.holdCount));
}

void TickerWindowTest::minimisingAClosedWindowStartsNoTick() {
    SavedList list;
    list.write(listWithNews("Vijesti"));
    RecordingPresenter boxes;
    RadioApp program;
    TRadio& radio = program.window();
    radio.show();
    QVERIFY(QTest::qWaitForWindowExposed(&radio));
    radio.showMinimized();
    radio.close();
    radio.showNormal();
    QTest::qWait(250); // negative check: the ticker does not start again
    QVERIFY(!ticker(radio)->isActive());
}

void TickerWindowTest::noTickAfterClose() {
    RadioFixture fixture;
    fixture.list.write(listWithNews("Vijesti"));
    TRadio& radio = fixture.start();
    radio.show();
    QVERIFY(QTest::qWaitForWindowExposed(&radio));
    QTRY_VERIFY(HoldCount > 0); // it runs
    radio.close();
    QVERIFY(!ticker(radio)->isActive());
    int ticks = 0;
    connect(ticker(radio), &QTimer::timeout, this, [&] { ++ticks; });
    const int hold = HoldCount;
    QTest::qWait(350); // negative check: over three ticks' time (100 ms), no tick
    QCOMPARE(ticks, 0);
    QCOMPARE(HoldCount, hold);
}

QTEST_MAIN(TickerWindowTest)
#include "tst_tickerwindow.moc"
