// The ticker's rule, tick by tick: reveal 6 pixels a tick, hold 51 ticks, hide, again.

#include "window/ticker.h"

#include <QList>
#include <QtTest>

namespace {

// The widths after each of ticks ticks, from width and holdCount.
QList<int> run(int width, int newsWidth, int holdCount, int ticks) {
    QList<int> widths;
    for (int i = 0; i < ticks; ++i) {
        const TickerStep step = nextTickerStep(width, newsWidth, holdCount);
        width = step.width;
        holdCount = step.holdCount;
        widths << width;
    }
    return widths;
}

QList<int> repeated(int value, int times) {
    return QList<int>(times, value);
}

QList<int> growth(int to, int step = 6) {
    QList<int> widths;
    for (int w = step; w < to + step; w += step)
        widths << w;
    return widths;
}

} // namespace

class TickerTest : public QObject {
    Q_OBJECT

private slots:
    void cycle_data();
    void cycle();
    void holdCountsToFifty();
};

void TickerTest::cycle_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("newsWidth");
    QTest::addColumn<QList<int>>("expected");

    // 100 pixels from 0: 6, 12, ..., 96, 102 (5 over), 50 ticks at 102, then 0, and again.
    QTest::newRow("100 px from 0")
        << 0 << 100 << (growth(102) + repeated(102, 50) + QList<int>{0} + growth(102).mid(0, 3));
    // An empty news text is one blank + 8 = 11 pixels wide: 6, 12, hold at 12.
    QTest::newRow("empty text") << 0 << 11
                                << (QList<int>{6, 12} + repeated(12, 50) + QList<int>{0, 6});
    // At start the label has its full width: the first cycle begins with the hold.
    QTest::newRow("starts at full width")
        << 100 << 100 << (repeated(100, 50) + QList<int>{0} + growth(102).mid(0, 2));
    // An exact multiple of 6 ends the growth without overshoot.
    QTest::newRow("multiple of 6")
        << 0 << 12 << (QList<int>{6, 12} + repeated(12, 50) + QList<int>{0});
    // A width above the news width counts as full.
    QTest::newRow("wider than the text") << 300 << 100 << (repeated(300, 50) + QList<int>{0, 6});
}

void TickerTest::cycle() {
    QFETCH(int, width);
    QFETCH(int, newsWidth);
    QFETCH(QList<int>, expected);
    QCOMPARE(run(width, newsWidth, 0, int(expected.size())), expected);
}

void TickerTest::holdCountsToFifty() {
    // The hold is carried by HoldCount across ticks, and reset with the width.
    TickerStep step{100, 0};
    for (int i = 1; i <= 50; ++i) {
        step = nextTickerStep(step.width, 100, step.holdCount);
        QCOMPARE(step.holdCount, i);
        QCOMPARE(step.width, 100);
    }
    step = nextTickerStep(step.width, 100, step.holdCount);
    QCOMPARE(step.width, 0);
    QCOMPARE(step.holdCount, 0);
    // Growing leaves HoldCount alone.
    QCOMPARE(nextTickerStep(0, 100, 7).holdCount, 7);
}

QTEST_GUILESS_MAIN(TickerTest)
#include "tst_ticker.moc"
