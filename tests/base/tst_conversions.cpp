// Text to integer in the list file's notation, HTML colour texts, and captions folded for
// type-ahead.

#include "base/hextocolor.h"
#include "base/radioerror.h"
#include "base/songtitle.h"
#include "base/textfold.h"
#include "base/texttoint.h"

#include <QTest>

#include <climits>

// Feeds tables of texts to StrToInt, HexToColor, startsWithFolded and boundedSongTitle and
// compares each result with the value beside it. A _data method fills the table, then Qt Test runs
// the method of the same name without the suffix once per row, where QFETCH reads the columns by
// name and type. The two Rejects tests expect a RadioError instead and check its exact message. No
// state passes between rows, so their order does not matter.
class TestConversions : public QObject {
    Q_OBJECT

private slots:
    void strToInt_data();
    void strToInt();
    void strToIntRejects_data();
    void strToIntRejects();
    void hexToColor_data();
    void hexToColor();
    void hexToColorRejects_data();
    void hexToColorRejects();
    void typeAheadFolding_data();
    void typeAheadFolding();
    void songTitleBound_data();
    void songTitleBound();
};

// A sign comes first, then an optional hex prefix ($, x, X, 0x or 0X), then the digits: "$258" is
// 2*256 + 5*16 + 8 = 600, and "-$10" is minus 16.
void TestConversions::strToInt_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("decimal") << "600" << 600;
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("leading zeros") << "007" << 7;
    QTest::newRow("dollar hex") << "$258" << 600;
    QTest::newRow("x hex") << "x1F" << 31;
    QTest::newRow("X hex, small digits") << "X1f" << 31;
    QTest::newRow("0x hex") << "0x10" << 16;
    QTest::newRow("0X hex") << "0X10" << 16;
    QTest::newRow("leading blank and minus") << " -5" << -5;
    QTest::newRow("plus") << "+7" << 7;
    QTest::newRow("negative hex") << "-$10" << -16;
    QTest::newRow("largest") << "2147483647" << INT_MAX;
    QTest::newRow("smallest") << "-2147483648" << INT_MIN;
    QTest::newRow("largest hex") << "$7FFFFFFF" << INT_MAX;
    // The digits alone, 0x80000000 = 2147483648, are one more than INT_MAX, so the sign has to
    // count in the range check; the same digits without a minus are among the rejected texts.
    QTest::newRow("smallest hex") << "-0x80000000" << INT_MIN;
}

void TestConversions::strToInt() {
    QFETCH(QString, text);
    QFETCH(int, value);
    QCOMPARE(StrToInt(text), value);
}

void TestConversions::strToIntRejects_data() {
    QTest::addColumn<QString>("text");
    // The first four lie outside int: "$80000000" must not wrap round to INT_MIN. The rest break
    // the notation, such as a prefix or sign with no digits, a second sign, or a blank behind the
    // sign or the number. The text doubles as the row's name, which the empty one cannot supply.
    for (const char* text :
         {"2147483648", "-2147483649", "$80000000", "99999999999999999999", "", " ", "12a", "0x",
          "$", "x", "-", "1 ", "1.5", "- 5", "+-1", "$-1", "0x-5", "$ 5", "5$"})
        QTest::newRow(text[0] ? text : "(empty)") << QString::fromLatin1(text);
}

void TestConversions::strToIntRejects() {
    QFETCH(QString, text);
    try {
        const int value = StrToInt(text);
        QFAIL(qPrintable(QStringLiteral("accepted as %1").arg(value)));
    } catch (const RadioError& e) {
        // The text is quoted as it was given, so the row "1 " expects its blank inside the quotes.
        QCOMPARE(e.message(), QStringLiteral("'%1' is not a valid integer value").arg(text));
    }
}

// Red goes to the low byte, green to the middle and blue above them, the reverse of the text's
// order: "#ff9900" gives 0xFF + 0x99 * 256 + 0 = 0x0099FF. "#123456" has three different pairs, so
// that any mix-up shows.
void TestConversions::hexToColor_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint32>("color");
    QTest::newRow("orange with #") << "#ff9900" << quint32(0x0099FF);
    QTest::newRow("orange without #") << "ff9900" << quint32(0x0099FF);
    QTest::newRow("red is the low byte") << "#ff0000" << quint32(0x0000FF);
    QTest::newRow("blue is the high byte") << "#0000FF" << quint32(0xFF0000);
    QTest::newRow("three pairs") << "#123456" << quint32(0x563412);
    QTest::newRow("black") << "#000000" << quint32(0);
    QTest::newRow("what follows the third pair") << "#ff9900ab" << quint32(0x0099FF);
}

void TestConversions::hexToColor() {
    QFETCH(QString, text);
    QFETCH(quint32, color);
    QCOMPARE(HexToColor(text), color);
}

// The message names one pair behind a $, worded as StrToInt words its own errors, not the whole
// colour. "#ff 900" splits into "ff", " 9" and "00" and fails on the second; "#ff99" leaves
// nothing for the third, so the $ stands alone.
void TestConversions::hexToColorRejects_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("bad last pair") << "#ff99zz"
                                   << "'$zz' is not a valid integer value";
    QTest::newRow("bad first pair") << "gg9900"
                                    << "'$gg' is not a valid integer value";
    QTest::newRow("blank in a pair") << "#ff 900"
                                     << "'$ 9' is not a valid integer value";
    QTest::newRow("too short") << "#ff99"
                               << "'$' is not a valid integer value";
    QTest::newRow("empty") << ""
                           << "'$' is not a valid integer value";
}

void TestConversions::hexToColorRejects() {
    QFETCH(QString, text);
    QFETCH(QString, message);
    try {
        const quint32 color = HexToColor(text);
        QFAIL(qPrintable(QStringLiteral("accepted as %1").arg(color, 6, 16)));
    } catch (const RadioError& e) {
        QCOMPARE(e.message(), message);
    }
}

void TestConversions::typeAheadFolding_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("found");
    QTest::newRow("ć as c") << QStringLiteral("Ćuprija FM") << "cup" << true;
    QTest::newRow("č as c, upper case typed") << QStringLiteral("Čačak") << "CACA" << true;
    QTest::newRow("š and ž") << QStringLiteral("Šabac Žurka") << "sabac z" << true;
    // Unicode has no decomposition of đ into d and a mark, so dropping marks does not fold it. It
    // also has two accepted spellings: both "durd" and "djurdj" must find this caption.
    QTest::newRow("đ as d") << QStringLiteral("Đurđevak") << "durd" << true;
    QTest::newRow("đ as dj") << QStringLiteral("Đurđevak") << "djurdj" << true;
    QTest::newRow("Đ upper typed as the letter itself")
        << QStringLiteral("đakovo") << QStringLiteral("Đak") << true;
    QTest::newRow("typed with diacritics") << "Cuprija" << QStringLiteral("Ću") << true;
    // The caron is a character of its own after the C here; a fold that knew just the composed Č
    // would miss this caption.
    QTest::newRow("decomposed caption") << QStringLiteral("C\u030cakovec") << "cak" << true;
    QTest::newRow("start only, not inside") << QStringLiteral("Radio Ćuprija") << "cup" << false;
    QTest::newRow("other letter") << QStringLiteral("Ćuprija") << "kup" << false;
    // Any caption starts with an empty text, yet nothing typed must find nothing.
    QTest::newRow("nothing typed") << "Radio"
                                   << "" << false;
}

void TestConversions::typeAheadFolding() {
    QFETCH(QString, caption);
    QFETCH(QString, typed);
    QFETCH(bool, found);
    QCOMPARE(startsWithFolded(caption, typed), found);
}

QTEST_GUILESS_MAIN(TestConversions)
// A stream's title is cut where it comes in, to SongTitleLongest characters, never between the
// halves of a character beyond the basic plane; the same from a tag's UTF-8 bytes.
void TestConversions::songTitleBound_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("bounded");
    const QString a1024(SongTitleLongest, u'a');
    const QString clef = QString::fromUcs4(U"\U0001D11E"); // two UTF-16 units
    QTest::newRow("short, trimmed") << QStringLiteral("  Artist - Song \t") << "Artist - Song";
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("exactly the bound") << a1024 << a1024;
    QTest::newRow("one more") << a1024 + u'b' << a1024;
    // The clef takes two units, so SongTitleLongest - 1 + 2 runs one past the bound. A plain cut
    // would keep its first half alone; the whole clef goes, and the result is one unit short.
    QTest::newRow("a pair across the bound")
        << QString(SongTitleLongest - 1, u'a') + clef + u'z' << QString(SongTitleLongest - 1, u'a');
    // SongTitleLongest - 2 + 2 fills the bound exactly: the clef stays whole and the z goes.
    QTest::newRow("a pair just inside") << QString(SongTitleLongest - 2, u'a') + clef + u'z'
                                        << QString(SongTitleLongest - 2, u'a') + clef;
    // The bound counts UTF-16 units, not bytes: Đ is two bytes in UTF-8 but one unit, which leaves
    // room for SongTitleLongest - 1 of the x.
    QTest::newRow("1.1 MB of an Ogg comment")
        << QStringLiteral("Đ") + QString(1100 * 1024, u'x')
        << QStringLiteral("Đ") + QString(SongTitleLongest - 1, u'x');
    QTest::newRow("markup stays text") << QStringLiteral("<img src=\"/dev/zero\"> A & B")
                                       << QStringLiteral("<img src=\"/dev/zero\"> A & B");
}

void TestConversions::songTitleBound() {
    QFETCH(QString, title);
    QFETCH(QString, bounded);
    QCOMPARE(boundedSongTitle(title), bounded);
    QCOMPARE(boundedSongTitle(title.toUtf8().constData()), bounded);
    QVERIFY(!boundedSongTitle(title).isEmpty() || bounded.isEmpty());
    QVERIFY(boundedSongTitle(title).size() <= SongTitleLongest);
}

#include "tst_conversions.moc"
