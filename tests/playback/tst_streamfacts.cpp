// The one reading of what a stream tells of itself, shared by the engine, the recorder and the
// list check: the bit rate the player picks, the icy-br header's digits, the song title trimmed.

#include "playback/streamfacts.h"

#include <gst/gst.h>

#include <QTest>

#include <climits>

// Table-driven checks of three free functions that need no stream, server or window. Qt Test calls
// each _data method first, then runs the method of the same name once per row. The title check
// builds its tag lists in memory, which is why GStreamer is initialised before the first test.
class TestStreamFacts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { gst_init(nullptr, nullptr); }

    void bitRateThePlayerPicks_data() {
        QTest::addColumn<uint>("nominal");
        QTest::addColumn<uint>("current");
        QTest::addColumn<uint>("icyKbits");
        QTest::addColumn<int>("chosen");
        // Zero stands for "not told". The first two columns are in bit/s, the third in kbit/s, so
        // 64 there comes out as 64000.
        QTest::newRow("nominal first") << 128000u << 96000u << 64u << 128000;
        QTest::newRow("else the measured one") << 0u << 96000u << 64u << 96000;
        QTest::newRow("else icy-br") << 0u << 0u << 64u << 64000;
        QTest::newRow("none tells") << 0u << 0u << 0u << 0;
        // 9999999 * 1000 is 9999999000, past even 32 unsigned bits: a plain uint product would
        // wrap instead of stopping at 2147483647.
        QTest::newRow("a huge icy-br stops at INT_MAX") << 0u << 0u << 9999999u << INT_MAX;
    }

    void bitRateThePlayerPicks() {
        QFETCH(uint, nominal);
        QFETCH(uint, current);
        QFETCH(uint, icyKbits);
        QFETCH(int, chosen);
        QCOMPARE(chosenBitRate(nominal, current, icyKbits), chosen);
    }

    void icyBrDigits_data() {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<uint>("kbits");
        QTest::newRow("plain") << QByteArray("128") << 128u;
        QTest::newRow("a list: the first") << QByteArray("128,128") << 128u;
        QTest::newRow("a blank before") << QByteArray(" 64") << 64u;
        QTest::newRow("a tab before") << QByteArray("\t96") << 96u;
        QTest::newRow("no digits") << QByteArray("fast") << 0u;
        QTest::newRow("empty") << QByteArray() << 0u;
        // Eleven nines do not fit in 32 bits; seven digits do.
        QTest::newRow("endless digits end at seven") << QByteArray("99999999999") << 9999999u;
    }

    void icyBrDigits() {
        QFETCH(QByteArray, header);
        QFETCH(uint, kbits);
        QCOMPARE(icyKbitsOf(header.constData()), kbits);
    }

    void songTitleTrimmed() {
        QVERIFY(!songTitleOf(nullptr));
        GstTagList* none = gst_tag_list_new_empty();
        QVERIFY(!songTitleOf(none));
        gst_tag_list_unref(none);
        GstTagList* tags = gst_tag_list_new(GST_TAG_TITLE, "  Đorđe - Pjesma \n", nullptr);
        const std::optional<QString> title = songTitleOf(tags);
        // Released before the checks, since a failing QVERIFY returns at once; the title must
        // therefore own its text.
        gst_tag_list_unref(tags);
        QVERIFY(title);
        QCOMPARE(*title, QStringLiteral("Đorđe - Pjesma"));
    }
};

QTEST_GUILESS_MAIN(TestStreamFacts)
#include "tst_streamfacts.moc"
