// The status line's text for each state the player reports.

#include "playback/statusline.h"

#include <QTest>

// Checks statusTextFor by comparing its whole result with a fixed string. One table runs through
// textFor, which keeps the station name and the previous text the same for each row and varies the
// state and the bit rate, so a row expects either a new text or that previous one. The last test
// passes names that a text built by substitution would spoil.
class TestStatusLine : public QObject {
    Q_OBJECT

private slots:
    void textFor_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("bitRate");
        QTest::addColumn<QString>("expected");
        // Must stay equal to the literal textFor passes as the previous text, or the rows that
        // keep the text fail.
        const QString before = QStringLiteral("Status: Lista uspjesno ucitana..");
        QTest::newRow("1 stopped: empty") << 1 << 0 << QString();
        QTest::newRow("3 playing at 128000")
            << 3 << 128000 << "Status: Slusate Radio 1 sa brzinom od 128 Kbit/s..";
        QTest::newRow("3 at 64000")
            << 3 << 64000 << "Status: Slusate Radio 1 sa brzinom od 64 Kbit/s..";
        QTest::newRow("3 at 31999 truncates")
            << 3 << 31999 << "Status: Slusate Radio 1 sa brzinom od 31 Kbit/s..";
        QTest::newRow("3 at 999: 0")
            << 3 << 999 << "Status: Slusate Radio 1 sa brzinom od 0 Kbit/s..";
        QTest::newRow("3 negative truncates toward zero")
            << 3 << -1999 << "Status: Slusate Radio 1 sa brzinom od -1 Kbit/s..";
        QTest::newRow("3 negative below 1000: 0")
            << 3 << -999 << "Status: Slusate Radio 1 sa brzinom od 0 Kbit/s..";
        QTest::newRow("3 at INT_MAX")
            << 3 << 2147483647 << "Status: Slusate Radio 1 sa brzinom od 2147483 Kbit/s..";
        QTest::newRow("9 opening") << 9 << 0 << "Status: Lumra Radio pokusava otvoriti Radio 1..";
        QTest::newRow("10 failed")
            << 10 << 0 << "Status: Radio 1 se nije mogao ucitati. Probaj opet!";
        // States without a text of their own give back the previous text, even with a bit rate of
        // 128000.
        for (int other : {0, 2, 4, 5, 6, 7, 8, 11, -1})
            QTest::addRow("%d keeps the text", other) << other << 128000 << before;
    }

    void textFor() {
        QFETCH(int, state);
        QFETCH(int, bitRate);
        QFETCH(QString, expected);
        QCOMPARE(statusTextFor(state, QStringLiteral("Radio 1"), bitRate,
                               QStringLiteral("Status: Lista uspjesno ucitana..")),
                 expected);
    }

    void stationNameStandsAsItIs() {
        // A caption with blanks, markers or percent signs is not a format string.
        const QString caption = QStringLiteral("  %1 Radio \u00a4 100% ");
        // The name's own blanks survive: three follow "otvoriti" (one of the sentence, two of the
        // name).
        QCOMPARE(statusTextFor(9, caption, 0, QString()),
                 QStringLiteral("Status: Lumra Radio pokusava otvoriti   %1 Radio \u00a4 100% .."));
        // An empty name leaves both blanks around it.
        QCOMPARE(statusTextFor(10, QString(), 0, QString()),
                 QStringLiteral("Status:  se nije mogao ucitati. Probaj opet!"));
    }
};

QTEST_GUILESS_MAIN(TestStatusLine)
#include "tst_statusline.moc"
