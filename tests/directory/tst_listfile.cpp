// The entry rules of the list file: ExtractField, the rows of a section, the INFO settings.

#include "directory/inifile.h"
#include "directory/listfile.h"
#include "directory/listreport.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Checks the layer that turns raw key=value lines into typed rows and settings. Field splitting
// and report escaping are called directly on strings, section rows come from a Windows-1250
// fixture file, and INFO settings from bytes built in memory. Section rows are flattened to text
// by describe() for the actual side and by row() for the expected side, so those two must produce
// the same format.
const QString kFixtures = QStringLiteral(LUMRA_FIXTURES_DIR "/listfile");

// One row as text, so that a whole section compares in one go and a difference shows its row.
QString describe(const ListEntry& e) {
    // Indexed by the numeric value of the entry's kind with no range check, so the order must
    // follow that enum and a new kind needs a string here.
    static const char* const kinds[] = {"station", "heading", "link"};
    // Passing the four strings in one arg() call replaces all places in a single pass, so a %1
    // inside a caption or link stays as it is.
    return QStringLiteral("%1 icon=%2 [%3] -> [%4]")
        .arg(QString::fromLatin1(kinds[int(e.kind())]), QString::number(e.icon), e.caption, e.link);
}

// Takes the kind as a word rather than an enum value, so the expected text does not depend on the
// enum's order.
QString row(const char* kind, int icon, const QString& caption, const QString& link) {
    return QStringLiteral("%1 icon=%2 [%3] -> [%4]")
        .arg(QString::fromLatin1(kind), QString::number(icon), caption, link);
}

} // namespace

// Holds no members: a test slot gets its input from its table row, and sectionEntries() opens the
// fixture anew for each row.
class TestListFile : public QObject {
    Q_OBJECT

private slots:
    void extractField_data();
    void extractField();
    void sectionEntries_data();
    void sectionEntries();
    void infoSettings_data();
    void infoSettings();
    void reportEscapes_data();
    void reportEscapes();
};

void TestListFile::extractField_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("n");
    // The column type is QChar, so the rows must pass QChar(u'=') and not a bare character; Qt
    // Test rejects a row value of another type.
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QString>("field");

    // The prefix has 17 characters, and 283 more make 300.
    const QString link300 = QStringLiteral("http://s.example/") + QString(283, u'x');
    const QString caption1000 = QString(1000, u'c');
    QTest::newRow("caption") << "Radio 1=http://s.example/1" << 0 << QChar(u'=') << "Radio 1";
    QTest::newRow("value") << "Radio 1=http://s.example/1" << 1 << QChar(u'=')
                           << "http://s.example/1";
    // Fields count from 0 and the value is not "everything after the first separator": field 1 of
    // a=b=c is b, and c is field 2.
    QTest::newRow("value ends at the next separator") << "a=b=c" << 1 << QChar(u'=') << "b";
    QTest::newRow("last field") << "a=b=c" << 2 << QChar(u'=') << "c";
    // Asking past the end gives an empty string, the same answer as for a field that is there but
    // empty.
    QTest::newRow("beyond the last field") << "a=b=c" << 3 << QChar(u'=') << "";
    QTest::newRow("no separator, field 0 is all") << "just text" << 0 << QChar(u'=') << "just text";
    QTest::newRow("no separator, field 1 is empty") << "just text" << 1 << QChar(u'=') << "";
    QTest::newRow("empty text") << "" << 0 << QChar(u'=') << "";
    QTest::newRow("empty first field") << "=x" << 0 << QChar(u'=') << "";
    QTest::newRow("empty last field") << "a=" << 1 << QChar(u'=') << "";
    // A negative index is answered with an empty string too, so callers get no error to tell the
    // cases apart.
    QTest::newRow("negative n") << "a=b" << -1 << QChar(u'=') << "";
    QTest::newRow("link before the bar")
        << "http://s.example/a|comment|more" << 0 << QChar(u'|') << "http://s.example/a";
    // No 255-character window: long fields come whole, and so do the fields behind them.
    QTest::newRow("300-character link") << "k=" + link300 << 1 << QChar(u'=') << link300;
    // Together with the next row this covers both sides of the 255-character boundary.
    QTest::newRow("254-character value")
        << "k=" + QString(254, u'v') << 1 << QChar(u'=') << QString(254, u'v');
    QTest::newRow("255-character value")
        << "k=" + QString(255, u'v') << 1 << QChar(u'=') << QString(255, u'v');
    // Shows that the search for the next separator also continues past a long field, not just that
    // the field is returned whole.
    QTest::newRow("field behind a 300-character one")
        << "k=" + link300 + "=tail" << 2 << QChar(u'=') << "tail";
    QTest::newRow("1000-character caption")
        << caption1000 + "=v" << 0 << QChar(u'=') << caption1000;
}

void TestListFile::extractField() {
    QFETCH(QString, text);
    QFETCH(int, n);
    QFETCH(QChar, separator);
    QFETCH(QString, field);
    QCOMPARE(ExtractField(text, n, separator), field);
}

void TestListFile::sectionEntries_data() {
    QTest::addColumn<QString>("section");
    QTest::addColumn<QStringList>("rows");

    // 20 characters of prefix and 280 more, again 300, this time through the whole path from file
    // to entry.
    const QString link300 = QStringLiteral("http://long.example/") + QString(280, u'a');
    // The expected captions carry the "• " prefix along with kind link and icon 2. A link with
    // ?a=1&b=2 must have its equals signs written as # in the file, since a plain = would end the
    // field.
    QTest::newRow("LINKS: prefix, '#' read as '=', bar comment dropped")
        << "LINKS"
        << QStringList{
               row("link", 2, u"• Home"_s, "http://www.lumra-radio.example/"),
               row("link", 2, u"• Forum"_s, "http://forum.lumra-radio.example/?a=1&b=2"),
           };
    // A heading may have an empty link and still makes a row, with icon 1.
    QTest::newRow("Lumra: heading without link, empty comment")
        << "Lumra"
        << QStringList{
               row("heading", 1, u"¤ Lumra radio"_s, ""),
               row("station", 0, u"Lumra čista"_s, "http://127.0.0.1:8000/cista"),
           };
    // Both Radio Dupli lines appear, in file order, unlike a lookup by key, where the first one
    // wins. A heading can also keep a link of its own. The Jednako link stops where an unescaped =
    // follows.
    QTest::newRow("BiH: every line its own row, the empty key drops only itself")
        << "BiH"
        << QStringList{
               row("heading", 1, u"¤ Bosna i Hercegovina"_s, "http://heading.example/kept"),
               row("station", 0, u"Radio Čaršija"_s, "http://stream.example/carsija"),
               row("station", 0, u"Radio Ćevap"_s, "http://stream.example/?id=7"),
               row("station", 0, u"Radio Šeher"_s, "http://stream.example/seher"),
               row("station", 0, u"Radio Žepče"_s, "http://stream.example/zepce"),
               row("station", 0, u"Radio Đurđevak"_s, "http://stream.example/durdevak"),
               row("station", 0, u"Radio Dupli"_s, "http://stream.example/first"),
               row("station", 0, u"Radio Dupli"_s, "http://stream.example/second"),
               row("link", 2, u"• Web stranica"_s, "http://www.bih.example/"),
               row("station", 0, u"Dug link"_s, link300),
               // "=" is the field separator; inside a link it must be written "#".
               row("station", 0, u"Jednako"_s, "http://stream.example/a"),
           };
    // An empty section and an absent one look the same to the caller: no rows and no error.
    QTest::newRow("empty section") << "CG" << QStringList{};
    QTest::newRow("section not in the file") << "MK" << QStringList{};
    QTest::newRow("SRB: blanks and one pair of quotes go")
        << "SRB" << QStringList{row("station", 0, "Radio S", "http://stream.example/s")};
    QTest::newRow("OSTALI: link ends at the first bar")
        << "OSTALI" << QStringList{row("station", 0, "Radio Ostali", "http://stream.example/o")};
    // Found with ASCII case ignored, but the prefix belongs to the name "LINKS" exactly.
    QTest::newRow("links asked in small letters")
        << "links"
        << QStringList{
               row("station", 0, "Home", "http://www.lumra-radio.example/"),
               row("station", 0, "Forum", "http://forum.lumra-radio.example/?a=1&b=2"),
           };
}

void TestListFile::sectionEntries() {
    QFETCH(QString, section);
    QFETCH(QStringList, rows);
    const IniFile file = IniFile::open(kFixtures + QStringLiteral("/stations-cp1250.lst"));
    // Checked before the rows, because a fixture saved in another encoding would change what the
    // accented captions test.
    QCOMPARE(file.encoding(), ListEncoding::Windows1250);
    QStringList actual;
    // Keeps the order of the entries, so the comparison also catches rows that change places.
    for (const ListEntry& entry : readSectionEntries(file, section))
        actual.append(describe(entry));
    QCOMPARE(actual, rows);
}

void TestListFile::infoSettings_data() {
    QTest::addColumn<QByteArray>("bytes");
    // The values must stay in this order, as infoSettings() lines them up with the members by
    // position.
    QTest::addColumn<QStringList>("settings"); // Verzija, Info, Poruka, Visina, Sirina

    // Verzija under another section must not be picked up, and missing settings read as empty
    // strings.
    QTest::newRow("no INFO section")
        << QByteArray("[BiH]\nVerzija=v9\n") << QStringList{"", "", "", "", ""};
    // The bytes e8 9a stand for čš and make the input Windows-1250. Height stays the text "$258";
    // it is not turned into a number here.
    QTest::newRow("all five") << QByteArray("[INFO]\nVerzija=v1.1\nInfo=Novosti \xe8\x9a\n"
                                            "Poruka=Pozdrav!\nVisina=$258\nSirina=800\n")
                              << QStringList{"v1.1", u"Novosti čš"_s, "Pozdrav!", "$258", "800"};
    // The first verzija line wins, and its value loses the outer blanks and then the quotes,
    // giving v1.0. An empty sirina and an absent key both end as "".
    QTest::newRow("case, blanks, quotes, first of duplicates, missing keys")
        << QByteArray("[info]\n  verzija = \"v1.0\" \nVerzija=v1.1\nsirina=\n")
        << QStringList{"v1.0", "", "", "", ""};
}

void TestListFile::infoSettings() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, settings);
    const InfoSettings info = readInfoSettings(IniFile::fromBytes(bytes));
    // The list needs its own parentheses, since the preprocessor would split the macro's arguments
    // at the commas inside the braces.
    QCOMPARE((QStringList{info.version, info.news, info.notice, info.height, info.width}),
             settings);
}

// lumra-radio-list's fields: what could break a TSV line or hide in a terminal becomes \xNN.
void TestListFile::reportEscapes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("escaped");
    // The escaping works on characters, not bytes, so letters and symbols beyond ASCII stay
    // readable.
    QTest::newRow("plain") << u"Radio Čaršija • ¤"_s << u"Radio Čaršija • ¤"_s;
    QTest::newRow("NUL, TAB, LF, CR, U+001F")
        << QString(QChar(0)) + u"\t\n\r\u001F"_s << "\\x00\\x09\\x0a\\x0d\\x1f";
    // Space and tilde are the first and last printable ASCII characters, so this pins both edges
    // of the range left alone.
    QTest::newRow("space and tilde stay") << " ~"
                                          << " ~";
    // Covers 0x7f up to 0x9f; the next character, U+00A0, is the row below and stays.
    QTest::newRow("DEL and the C1 range")
        << u"\u007F\u0080\u0085\u009F"_s << "\\x7f\\x80\\x85\\x9f";
    QTest::newRow("NBSP stays") << u"\u00A0"_s << u"\u00A0"_s;
    // A backslash in the text becomes \x5c, so a name that already contains \x09 as typed
    // characters cannot pass for an escaped tab.
    QTest::newRow("backslash") << "a\\b"
                               << "a\\x5cb";
}

void TestListFile::reportEscapes() {
    QFETCH(QString, text);
    QFETCH(QString, escaped);
    QCOMPARE(escapeReportText(text), escaped);
}

// Defines main(), so this file builds into a test program of its own, separate from the reader's
// tests.
QTEST_GUILESS_MAIN(TestListFile)
#include "tst_listfile.moc"
