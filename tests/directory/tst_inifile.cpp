// The list file reader: the Windows profile rules as measured (shared cases), our mends, the
// encodings, and the warnings lumra-radio-list prints.

#include "directory/inifile.h"
#include "directory/listencoding.h"
#include "profilecases.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <iconv.h>

namespace {

// Builds input bytes, hands them to IniFile or to the decoders beneath it, and compares what comes
// back with stored or inline expectations. The profile rule cases are found on disk at run time,
// while the encoding and lookup tables are spelled out in the _data slots. Comparison happens in
// escaped bytes for the rule cases and in decoded text elsewhere. The slots share no state beyond
// the fixture path, so they can run alone or in any order.
const QString kRulesDir = QStringLiteral(LUMRA_FIXTURES_DIR "/profile-rules");

// For failure messages: the same notation as the case files.
QString escape(const QByteArray& bytes) {
    // The backslash is escaped as well, so a literal \x in the data cannot be mistaken for an
    // escape. Byte 0xe8 becomes \xe8 and a tab becomes \x09.
    QString out;
    for (const char ch : bytes) {
        // Where char is signed, 0xe8 would be negative, so the conversion must come before the
        // range test and the hex formatting.
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x20 || b >= 0x7F || b == '\\')
            out += QStringLiteral("\\x%1").arg(b, 2, 16, QLatin1Char('0'));
        else
            out += QLatin1Char(ch);
    }
    return out;
}

// The encoding the case's text is written back in: the file's own for 8-bit files. The UTF-16
// case only has ASCII names to compare.
ListEncoding compareEncoding(ListEncoding fileEncoding) {
    // Both UTF-16 kinds fall through to Utf8, so the 8-bit section names of an expectation file
    // can still be decoded and compared.
    return fileEncoding == ListEncoding::Windows1250 ? ListEncoding::Windows1250
                                                     : ListEncoding::Utf8;
}

// Must pair with the encoding chosen by compareEncoding: a query decoded one way and lines encoded
// another would never match.
QString decodeAs(const QByteArray& bytes, ListEncoding encoding) {
    return encoding == ListEncoding::Windows1250 ? decodeWindows1250(bytes)
                                                 : QString::fromUtf8(bytes);
}

} // namespace

// Lets a ListEncoding travel through a QVariant, which the encoding column of the detection table
// needs.
Q_DECLARE_METATYPE(ListEncoding)

class TestIniFile : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs the private slots as tests, and a slot ending in _data fills the table for the
    // slot of the same name, so the two must be renamed together.
    void profileRules_data();
    void profileRules();
    void encodingDetection_data();
    void encodingDetection();
    void windows1250AgreesWithIconv();
    void windows1250IsBijective();
    void nothingIsCut();
    void readString_data();
    void readString();
    void warnings();
    void missingOrUnreadableFile();
};

// A new case needs no code: dropping an .ini file and its .expected file into the cases directory
// adds a row named after it.
void TestIniFile::profileRules_data() {
    QTest::addColumn<QString>("iniPath");
    QTest::addColumn<QString>("expectedPath");
    const QDir cases(kRulesDir + QStringLiteral("/cases"));
    const QStringList inis = cases.entryList({QStringLiteral("*.ini")}, QDir::Files, QDir::Name);
    // A wrong fixture path would otherwise yield no rows and leave the rules untested without a
    // word.
    QVERIFY2(!inis.isEmpty(), qPrintable("no cases in " + cases.path()));
    for (const QString& ini : inis) {
        // Takes off the four characters of ".ini", so "x.ini" looks for "x.expected".
        const QString name = ini.chopped(4);
        // Where our reader mends a lossy rule, our own expectation replaces the measured one.
        QString expected =
            kRulesDir + QStringLiteral("/ours/") + name + QStringLiteral(".expected");
        // The fallback to the measured result applies when the ours directory holds no file of
        // that name.
        if (!QFile::exists(expected))
            expected = cases.filePath(name + QStringLiteral(".expected"));
        QTest::newRow(qPrintable(name)) << cases.filePath(ini) << expected;
    }
}

void TestIniFile::profileRules() {
    QFETCH(QString, iniPath);
    QFETCH(QString, expectedPath);

    const IniFile file = IniFile::fromBytes(readFixture(iniPath));
    const ListEncoding encoding = compareEncoding(file.encoding());

    // A final newline makes split() return an empty last element, which the loop removes; empty
    // lines in the middle stay and count.
    QList<QByteArray> expected = readFixture(expectedPath).split('\n');
    while (!expected.isEmpty() && expected.last().isEmpty())
        expected.removeLast();
    // Guards takeFirst(), which must not be called on an empty list, and catches a file without
    // its query line.
    QVERIFY(!expected.isEmpty() && expected.first().startsWith("sections:"));
    // Takes the query line out of the list, so what remains in expected is purely the output to
    // compare.
    const QList<QByteArray> queries = caseSections(expected.takeFirst());

    QStringList actualLines;
    for (const QByteArray& query : queries) {
        // The head goes in even when the section yields nothing, so an empty result still shows
        // which query it belongs to.
        actualLines.append(escape("[" + query + "]"));
        for (const QString& line : file.readSectionValues(decodeAs(query, encoding)))
            actualLines.append(escape(encodeListText(line, encoding)));
    }
    QStringList expectedLines;
    // Undoing the case notation and applying escape() again gives both lists the same spelling
    // before they are compared.
    for (const QByteArray& line : expected)
        expectedLines.append(escape(unescapeCaseText(line)));
    QCOMPARE(actualLines, expectedLines);
}

void TestIniFile::encodingDetection_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<ListEncoding>("encoding");
    QTest::addColumn<QString>("text");

    const auto W = ListEncoding::Windows1250;
    const auto U = ListEncoding::Utf8;
    // Empty and pure ASCII input reads the same in both 8-bit encodings; the expected answer for
    // such a tie is Windows-1250.
    QTest::newRow("empty") << QByteArray() << W << QString();
    QTest::newRow("ascii only") << QByteArray("a=1\n") << W << QStringLiteral("a=1\n");
    // 0xe8 would open a three-byte UTF-8 sequence, but 0xe6 is no continuation byte, so the bytes
    // fail as UTF-8 at once.
    QTest::newRow("windows-1250 letters")
        << QByteArray("\xe8\xe6\x9a\x9e\xf0 \xa4\x95") << W << QStringLiteral(u"čćšžđ ¤•");
    QTest::newRow("utf-8 without mark")
        << QByteArray("\xc4\x8d=\xe2\x80\xa2") << U << QStringLiteral(u"č=•");
    QTest::newRow("utf-8 four bytes, no mark")
        << QByteArray("\xf0\x9f\x98\x80") << U << QStringLiteral(u"😀");
    QTest::newRow("utf-8 mark dropped")
        << QByteArray("\xef\xbb\xbf\xc4\x8d") << U << QStringLiteral(u"č");
    QTest::newRow("utf-8 mark, only the first one dropped")
        << QByteArray("\xef\xbb\xbf\xef\xbb\xbf[s]") << U << QStringLiteral(u"\uFEFF[s]");
    // The mark settles the encoding, so malformed bytes behind it do not bring back Windows-1250.
    QTest::newRow("utf-8 mark, raw ANSI bytes become U+FFFD each")
        << QByteArray("\xef\xbb\xbfk=\xa4\x95 x") << U << QStringLiteral(u"k=\uFFFD\uFFFD x");
    // The literal is split because "\xbfa" would be read as one hex escape. The length 6 is three
    // mark bytes plus a, NUL and b; without it the array would end at the NUL.
    QTest::newRow("utf-8 mark, NUL kept") << QByteArray("\xef\xbb\xbf"
                                                        "a\0b",
                                                        6)
                                          << U << QString(QStringLiteral("a") + QChar(0) + u'b');
    // Not well-formed UTF-8 anywhere, so Windows-1250 although most of it would pass.
    QTest::newRow("overlong form")
        << QByteArray("\xc4\x8d \xc0\x80") << W << QStringLiteral(u"ÄŤ Ŕ€");
    // The three bytes would decode to U+D800, which UTF-8 does not allow.
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << W << QStringLiteral(u"í\u00A0€");
    // These bytes work out to 0x110000, one past the last code point. Read as Windows-1250, the
    // undefined byte 0x90 keeps its own number.
    QTest::newRow("above U+10FFFF")
        << QByteArray("\xf4\x90\x80\x80") << W << QStringLiteral(u"ô\u0090€€");
    QTest::newRow("sequence cut off at the end")
        << QByteArray("\xc4\x8d\xc4") << W << QStringLiteral(u"ÄŤÄ");
    // Eight bytes are the two-byte mark and three code units; č is U+010D, stored low byte first
    // as 0d 01.
    QTest::newRow("utf-16le") << QByteArray("\xff\xfe[\0\x0d\x01]\0", 8) << ListEncoding::Utf16LE
                              << QStringLiteral(u"[č]");
    QTest::newRow("utf-16be") << QByteArray("\xfe\xff\0[\x01\x0d\0]", 8) << ListEncoding::Utf16BE
                              << QStringLiteral(u"[č]");
    // After the mark and the unit for a, a single byte is left over; it turns into one U+FFFD
    // instead of vanishing.
    QTest::newRow("utf-16le, odd last byte is not lost")
        << QByteArray("\xff\xfe"
                      "a\0b",
                      5)
        << ListEncoding::Utf16LE << QStringLiteral(u"a\uFFFD");
}

void TestIniFile::encodingDetection() {
    QFETCH(QByteArray, bytes);
    QFETCH(ListEncoding, encoding);
    QFETCH(QString, text);
    const DecodedList decoded = decodeListFile(bytes);
    QCOMPARE(decoded.encoding, encoding);
    QCOMPARE(decoded.text, text);
}

// The system's converter as the second opinion on the table, byte by byte; the five bytes it
// rejects are the ones Windows-1250 leaves undefined.
void TestIniFile::windows1250AgreesWithIconv() {
    // The target comes first in iconv_open. Naming the byte order keeps a byte order mark out of
    // the output, which has room for one code unit.
    iconv_t cd = iconv_open("UTF-16LE", "CP1250");
    QVERIFY(cd != iconv_t(-1));
    QList<int> undefined;
    for (int b = 0; b < 256; ++b) {
        char in = char(b);
        char16_t out = 0;
        char* inPtr = &in;
        char* outPtr = reinterpret_cast<char*>(&out);
        size_t inLeft = 1, outLeft = 2;
        const QString ours = decodeWindows1250(QByteArray(1, in));
        // Checked before ours[0] is read below.
        QCOMPARE(ours.size(), 1);
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == size_t(-1)) {
            undefined.append(b);
            // A byte without a meaning in the table passes through under its own number, which
            // keeps the decoding reversible.
            QCOMPARE(ours[0].unicode(), char16_t(b));
        } else {
            QVERIFY2(ours[0].unicode() == out, qPrintable(QStringLiteral("byte %1").arg(b, 2, 16)));
        }
        // Null buffers reset the converter to its initial state, so a rejected byte cannot affect
        // the next one.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    QCOMPARE(undefined, (QList<int>{0x81, 0x83, 0x88, 0x90, 0x98}));
}

void TestIniFile::windows1250IsBijective() {
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString text = decodeWindows1250(all);
    // 256 distinct characters mean that no two bytes decode alike, the condition for encoding back
    // without loss.
    QCOMPARE(QSet<QChar>(text.begin(), text.end()).size(), 256);
    QCOMPARE(encodeWindows1250(text), all);
    // One question mark stands for each UTF-16 unit that has no byte: 中 gives one, the emoji's
    // surrogate pair gives two.
    QCOMPARE(encodeWindows1250(QStringLiteral(u"č中😀")), QByteArray("\xe8???"));
}

// Neither a value nor a section's key names are cut to the profile functions' buffer sizes.
void TestIniFile::nothingIsCut() {
    const QByteArray longValue(5000, 'v');
    QByteArray bytes = "[s]\nlong=" + longValue + "\n";
    QStringList expected{QStringLiteral("long=") + QString::fromLatin1(longValue)};
    for (int i = 0; i < 2000; ++i) { // about 40,000 bytes of key names
        // Padding to five digits keeps the keys unique and 20 characters long, as in
        // station-number-00007.
        const QString key = QStringLiteral("station-number-%1").arg(i, 5, 10, QLatin1Char('0'));
        bytes += key.toLatin1() + "=http://s.example/" + QByteArray::number(i) + "\n";
        expected.append(key + QStringLiteral("=http://s.example/") + QString::number(i));
    }
    const IniFile file = IniFile::fromBytes(bytes);
    // Compares order and content too, so a lost, shortened or moved line fails as well as a
    // missing tail.
    QCOMPARE(file.readSectionValues(QStringLiteral("s")), expected);
    QCOMPARE(file.readString(QStringLiteral("s"), QStringLiteral("long")).size(), 5000);
}

// The rows refer to the small file built in readString(), so the two must be changed together.
void TestIniFile::readString_data() {
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    QTest::newRow("plain") << "INFO"
                           << "Verzija"
                           << "v1.1";
    QTest::newRow("ASCII case ignored") << "info"
                                        << "VERZIJA"
                                        << "v1.1";
    QTest::newRow("blanks around the names ignored") << " INFO\t"
                                                     << " Verzija "
                                                     << "v1.1";
    // Poruka and POruka are the same key once case is ignored, and the earlier line wins.
    QTest::newRow("first of duplicate keys") << "INFO"
                                             << "Poruka"
                                             << "prva";
    QTest::newRow("missing key gives the default") << "INFO"
                                                   << "Sirina"
                                                   << "default";
    QTest::newRow("missing section gives the default") << "Nema"
                                                       << "Verzija"
                                                       << "default";
    // Visina stands under [info], which repeats [INFO] by the case rule, so its lines cannot be
    // reached.
    QTest::newRow("repeated head does not count") << "INFO"
                                                  << "Visina"
                                                  << "default";
    QTest::newRow("non-ASCII letters are not folded") << QStringLiteral(u"Č") << "k"
                                                      << "default";
    QTest::newRow("non-ASCII section as written") << QStringLiteral(u"č") << "k"
                                                  << "1";
}

void TestIniFile::readString() {
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    // The leading mark makes this UTF-8, so c4 8d is the section name č. The blanks around "v1.1"
    // must be gone from the result.
    const IniFile file = IniFile::fromBytes("\xef\xbb\xbf[INFO]\nVerzija = v1.1 \nPoruka=prva\n"
                                            "POruka=druga\n[info]\nVisina=600\n"
                                            "[\xc4\x8d]\nk=1\n");
    QCOMPARE(file.readString(section, key, QStringLiteral("default")), value);
}

void TestIniFile::warnings() {
    // CRLF counts as one line, a lone CR as one.
    const IniFile file = IniFile::fromBytes("top\n[s]\r\n; comment\r\n\r\nfoo\r\n=x\r\nk=1\r\n"
                                            "[S]\rhidden=1\rbar\r[t]\n[u\n \t=\n");
    // firstLine and hidden carry values for a repeated section and stay 0 for the other kinds.
    struct Expected {
        IniWarning::Kind kind;
        int line;
        QString section, text;
        int firstLine;
        qsizetype hidden;
    };
    const QList<Expected> expected{
        {IniWarning::LineWithoutEquals, 1, "", "top", 0, 0},
        {IniWarning::LineWithoutEquals, 5, "s", "foo", 0, 0},
        {IniWarning::EmptyKey, 6, "s", "=x", 0, 0},
        {IniWarning::RepeatedSection, 8, "S", "[S]", 2, 1},
        {IniWarning::LineWithoutEquals, 10, "S", "bar", 0, 0},
        {IniWarning::LineWithoutEquals, 12, "t", "[u", 0, 0},
        {IniWarning::EmptyKey, 13, "t", " \t=", 0, 0},
    };
    // Equal sizes must be established first, as the loop indexes both lists with the same i.
    QCOMPARE(file.warnings().size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const IniWarning& w = file.warnings()[i];
        const Expected& e = expected[i];
        QCOMPARE(w.kind, e.kind);
        QCOMPARE(w.line, e.line);
        QCOMPARE(w.section, e.section);
        QCOMPARE(w.text, e.text);
        QCOMPARE(w.firstLine, e.firstLine);
        QCOMPARE(w.hiddenLines, e.hidden);
    }
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QCOMPARE(file.sectionNames(), (QStringList{"", "s", "t"}));
    QCOMPARE(file.readSectionValues(QStringLiteral("s")), QStringList{"k=1"});
}

void TestIniFile::missingOrUnreadableFile() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The second path is the directory itself: it exists but cannot be read as a file.
    for (const QString& path : {dir.filePath(QStringLiteral("missing.dat")), dir.path()}) {
        QString error;
        // tryOpen() reports the failure, while open() below turns the same failure into a file
        // without entries.
        QVERIFY(!IniFile::tryOpen(path, &error));
        QVERIFY(!error.isEmpty());
        const IniFile file = IniFile::open(path);
        // Even then the nameless section for lines before the first head is present, so the list
        // has one empty name.
        QCOMPARE(file.sectionNames(), QStringList{QString()});
        QVERIFY(file.readSectionValues(QStringLiteral("BiH")).isEmpty());
        QCOMPARE(file.readString(QStringLiteral("INFO"), QStringLiteral("Verzija"), "d"), "d");
        QVERIFY(file.warnings().isEmpty());
    }
}

// Uses a core application without a GUI, so the tests need no display.
QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
