// What the session remembers and finds, without a window: favourites and recent stations in the
// state file (read back, bounded, a broken line left out, a broken or huge file no failure),
// found again in a later list by link or by caption or kept as gone; the search over every
// section and the songs on air with case and diacritics folded and headings kept above their
// matches; Next and
// Previous over the rows of a view.

#include "base/textfold.h"
#include "directory/inifile.h"
#include "directory/stationdirectory.h"
#include "session/listenerstate.h"
#include "session/stationmemory.h"
#include "session/stationsearch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// A list in UTF-8 (with its signature) from key=value lines under section heads.
StationDirectory directoryOf(const QString& text) {
    return StationDirectory::fromFile(
        IniFile::fromBytes(QByteArray("\xEF\xBB\xBF") + text.toUtf8()));
}

// The kind is left as a new Station has it, which the tests rely on: such a row is accepted as a
// favourite, and a heading needs its kind set by hand.
Station station(const QString& caption, const QString& link) {
    Station row;
    row.caption = caption;
    row.link = link;
    return row;
}

// Each row becomes caption, tab, link, and a third field "gone" only when the row is marked so.
// One comparison of string lists then checks order, text and mark together, and a failure prints
// readable rows.
QStringList shown(const QList<RememberedRow>& rows) {
    QStringList out;
    for (const RememberedRow& row : rows)
        out << row.station.caption + u'\t' + row.station.link +
                   (row.gone ? QStringLiteral("\tgone") : QString());
    return out;
}

// Several tests lean on the exact words here. "Delta" stands in a caption of [BiH], in a comment
// of [CG] and in [Arhiva], a section that is not shown; a heading is a key that begins with its
// marker and has an empty value. A new row or word can change what the searches below expect.
const QString List = QStringLiteral("[LINKS]\n"
                                    "Pocetna=https://www.lumra-radio.example/\n"
                                    "[BiH]\n"
                                    "\u00a4 Gradovi=\n"
                                    "Radio Ćuprija=http://127.0.0.1/c.mp3|Narodna muzika\n"
                                    "Radio Delta=http://127.0.0.1/d.mp3|MP3 128\n"
                                    "\u00a4 Sport=\n"
                                    "Đurđevak FM=http://127.0.0.1/dj.mp3\n"
                                    "[CG]\n"
                                    "Radio Budva=http://127.0.0.1/b.mp3|Delta zvuk\n"
                                    "[Arhiva]\n"
                                    "Radio Delta Arhiva=http://127.0.0.1/arhiva.mp3\n");

} // namespace

// The tests share nothing but the state folder, and that is new for each run; each one builds its
// own state, memory or search, so they can run in any order or alone.
class TestStationMemory : public QObject {
    Q_OBJECT

private slots:
    void init();

    void stateFileReadBack();
    // Qt Test pairs a slot with the one of the same name plus "_data" and runs it once per row, so
    // the two have to be renamed together.
    void stateFileLines_data();
    void stateFileLines();
    void brokenOrHugeFileMeansNoFavourites_data();
    void brokenOrHugeFileMeansNoFavourites();
    void volumeKeepsTheStations();
    void boundsHold();

    void foundAgainInANewList();
    void foundByLinkAndNameFirst_data();
    void foundByLinkAndNameFirst();
    void favouritesAndRecent();

    void search_data();
    void search();
    void searchFollowsNewSongs();
    void searchFoldsAnyTextByTheOneRule_data();
    void searchFoldsAnyTextByTheOneRule();

    void stepping_data();
    void stepping();

private:
    // Held by pointer so that init() can put a new folder in its place; the old one is removed
    // from the disk when its object goes.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Qt Test calls this before each test function and before each data row. A state file written by
// one row is therefore never read by the next, which the rows expecting default values need.
void TestStationMemory::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The path of the state file follows this variable, so it is set before a test loads or saves
    // anything; otherwise the tests would work on the state of the user who runs them.
    qputenv("XDG_STATE_HOME", m_dir->path().toLocal8Bit());
}

void TestStationMemory::stateFileReadBack() {
    ListenerState state;
    // The values set here differ from the defaults (the volume's is 50), so a setting lost on the
    // way to the file or back shows up as its default.
    state.volume = 35;
    state.resumeAtStart = true;
    state.notifications = true;
    state.keepShortRecordings = true;
    // Blanks, "%", "=", line ends, a tab and letters beyond ASCII survive the file.
    state.favourites = {
        {QStringLiteral("Radio Čačak 100% = hit"), QStringLiteral("http://host/a b.mp3?x=1%20")},
        {QStringLiteral("Dva\nreda\tTab"), QStringLiteral("http://host/ђ")}};
    // A station without a caption is still a station: the link alone identifies it and has to come
    // back with the empty caption.
    state.recent = {{QString(), QStringLiteral("http://host/no-caption")}};
    QVERIFY(state.save());
    const ListenerState back = ListenerState::load();
    QCOMPARE(back.volume, 35);
    QCOMPARE(back.resumeAtStart, true);
    QCOMPARE(back.notifications, true);
    // This one and preventSleep were not set above: they check that untouched choices come back
    // with their defaults, one false and one true.
    QCOMPARE(back.keepPlayingInTray, false);
    QCOMPARE(back.keepShortRecordings, true);
    QCOMPARE(back.preventSleep, true);
    QCOMPARE(back.favourites, state.favourites);
    QCOMPARE(back.recent, state.recent);
    QCOMPARE(ListenerState::loadVolume(), 35);
    // One line a station, one a choice, the file plain text.
    const QByteArray bytes = state.serialized();
    // The caption "Dva\nreda" holds a line end of its own. Written raw it would raise this count
    // and split the station over two lines, so the number also shows that it is escaped.
    QCOMPARE(bytes.count('\n'), 12);
    // A plain blank divides link from caption, so blanks inside either are written as %20. The
    // percent sign is escaped too: the link's own "%20" becomes "%2520", and decoding once gives
    // "%20" again instead of a blank.
    QVERIFY2(bytes.contains("[Favourites]\nStation=http://host/a%20b.mp3?x=1%2520 Radio%20"),
             bytes.constData());
}

void TestStationMemory::stateFileLines_data() {
    QTest::addColumn<QByteArray>("line"); // under [Favourites]
    QTest::addColumn<QStringList>("favourites");
    // The first plain blank ends the link; "%20" in the rest is decoded to the caption's blank.
    QTest::newRow("link and caption")
        << QByteArray("Station=http://h/a Radio%201") << QStringList{"Radio 1\thttp://h/a"};
    // The test adds "\n" after the line, so the "\r" here makes a CRLF ending; it must not end up
    // in the caption.
    QTest::newRow("CRLF, blanks, key case")
        << QByteArray("  STATION = http://h/a Radio\r") << QStringList{"Radio\thttp://h/a"};
    QTest::newRow("no blank: an empty caption")
        << QByteArray("Station=http://h/a") << QStringList{"\thttp://h/a"};
    QTest::newRow("empty link") << QByteArray("Station=") << QStringList{};
    // "G" is no hexadecimal digit. The station is dropped whole, since a link kept with a
    // half-decoded escape would point somewhere else.
    QTest::newRow("broken escape") << QByteArray("Station=http://h/%G1 Radio") << QStringList{};
    QTest::newRow("escape cut off") << QByteArray("Station=http://h/a Radio%2") << QStringList{};
    // The escape is well formed, but its byte C8 begins a two-byte UTF-8 sequence and nothing
    // follows it, so the decoded caption is not valid text.
    QTest::newRow("not UTF-8") << QByteArray("Station=http://h/a Radio%C8") << QStringList{};
    // The literal is split because a hexadecimal escape takes every hex digit after it: "\x01dio"
    // in one piece would be read as the escape \x01d followed by "io".
    QTest::newRow("raw control byte") << QByteArray("Station=http://h/a Ra\x01"
                                                    "dio")
                                      << QStringList{};
    // Link and caption are both the same, so the second line adds nothing and the list keeps one
    // entry.
    QTest::newRow("the same station twice")
        << QByteArray("Station=http://h/a R\nStation=http://h/a R") << QStringList{"R\thttp://h/a"};
    QTest::newRow("another key") << QByteArray("Link=http://h/a R") << QStringList{};
}

// The line under test stands between a good volume and a good station. A parser that gave up at a
// bad line would lose "Zadnja", and one that threw the whole file away would lose the volume of 70
// as well.
void TestStationMemory::stateFileLines() {
    QFETCH(QByteArray, line);
    QFETCH(QStringList, favourites);
    const ListenerState state = ListenerState::parse("[General]\nVolume=70\n[Favourites]\n" + line +
                                                     "\nStation=http://h/z Zadnja\n");
    QStringList got;
    for (const RememberedStation& s : state.favourites)
        got << s.caption + u'\t' + s.link;
    // A line that cannot be read costs only itself.
    QCOMPARE(got, favourites + QStringList{"Zadnja\thttp://h/z"});
    QCOMPARE(state.volume, 70);
}

void TestStationMemory::brokenOrHugeFileMeansNoFavourites_data() {
    QTest::addColumn<QByteArray>("contents"); // "<dir>": a directory at the name
    // The length is given because the data holds zero bytes: built from the plain literal, the
    // array would end at the first of them and be empty.
    QTest::newRow("binary garbage") << QByteArray("\x00\xff\xfe[Fav\x00\nStat=\x01", 14);
    // The section head and the station take 34 bytes, so with the filler the file is 34 bytes over
    // the limit. The station at its front is well formed and still not kept: a file that is too
    // large is refused whole, not read up to the limit.
    QTest::newRow("larger than a state file") << QByteArray(
        "[Favourites]\nStation=http://h/a A\n" + QByteArray(ListenerState::LargestStateFile, ';'));
    QTest::newRow("a directory at the name") << QByteArray("<dir>");
    // A Station line counts by the section it stands in. Under [General] or an unknown section it
    // is neither a favourite nor a recent station.
    QTest::newRow("stations outside their sections")
        << QByteArray("[General]\nStation=http://h/a A\n[Other]\nStation=http://h/b B\n");
}

void TestStationMemory::brokenOrHugeFileMeansNoFavourites() {
    QFETCH(QByteArray, contents);
    const QString path = ListenerState::stateFilePath();
    if (contents == "<dir>") {
        // With a directory at that name the file exists but cannot be read as one; loading has to
        // end in the defaults here too.
        QVERIFY(QDir().mkpath(path));
    } else {
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        // The file object lives only in this block. Leaving the block closes it and flushes its
        // buffer, so the bytes are on the disk before load() reads them.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(contents), contents.size());
    }
    const ListenerState state = ListenerState::load();
    QVERIFY(state.favourites.isEmpty());
    QVERIFY(state.recent.isEmpty());
    QCOMPARE(state.volume, 50); // the README's "means 50"
    QCOMPARE(state.resumeAtStart, false);
}

void TestStationMemory::volumeKeepsTheStations() {
    ListenerState state;
    state.favourites = {{QStringLiteral("A"), QStringLiteral("http://h/a")}};
    state.resumeAtStart = true;
    QVERIFY(state.save());
    // This call is given only the number, not the state object, so it has to carry over the
    // stations and choices already in the file. Writing a fresh state with the new volume would
    // wipe the favourites.
    QVERIFY(ListenerState::saveVolume(20));
    const ListenerState back = ListenerState::load();
    QCOMPARE(back.volume, 20);
    QCOMPARE(back.favourites, state.favourites);
    QCOMPARE(back.resumeAtStart, true);
}

// Fills the state past its limits with the longest allowed captions and long links. What is
// written has to stay below the size that load() accepts, or the program would write a file that
// it then refuses, and the favourites would be gone at the next start.
void TestStationMemory::boundsHold() {
    ListenerState state;
    const QString longest(ListenerState::LongestField, QChar(0x0111)); // đ: 2 bytes each
    // Five more than are kept. The number in each link makes the entries differ, so none drops out
    // as a repeat and the bound alone decides the count.
    for (int i = 0; i < ListenerState::MostFavourites + 5; ++i)
        state.favourites.append(
            {longest, QStringLiteral("http://h/%1/").arg(i) + QString(2000, u'x')});
    for (int i = 0; i < 15; ++i)
        state.recent.append({QStringLiteral("R%1").arg(i), QStringLiteral("http://h/r%1").arg(i)});
    // One character over the limit, and placed first. The entry is left out, not shortened, so the
    // list read back begins with R0 and holds R0 to R9 of the 15.
    state.recent.prepend(
        {QString(ListenerState::LongestField + 1, u'x'), QStringLiteral("http://h/too-long")});
    // The most the program writes is read back whole.
    QVERIFY(state.serialized().size() < ListenerState::LargestStateFile);
    QVERIFY(state.save());
    const ListenerState back = ListenerState::load();
    QCOMPARE(back.favourites.size(), ListenerState::MostFavourites);
    QCOMPARE(back.favourites.first().caption, longest);
    QCOMPARE(back.recent.size(), 10); // the README's "the last 10 stations played"
    QCOMPARE(back.recent.first().caption, QStringLiteral("R0"));
}

// The five favourites cover one case each, and the result keeps their order, not that of the list.
// The match by caption is the fallback for a link that the list no longer has.
void TestStationMemory::foundAgainInANewList() {
    // Remembered from an earlier list.
    StationMemory memory(
        {{QStringLiteral("Radio Delta"), QStringLiteral("http://127.0.0.1/d.mp3")},
         {QStringLiteral("Delta Stari Naziv"), QStringLiteral("http://127.0.0.1/c.mp3")},
         {QStringLiteral("Radio Budva"), QStringLiteral("http://127.0.0.1/stara-adresa.mp3")},
         {QStringLiteral("Nestala"), QStringLiteral("http://127.0.0.1/nestala.mp3")},
         {QStringLiteral("Radio Delta Arhiva"), QStringLiteral("http://127.0.0.1/arhiva.mp3")}},
        {});
    memory.resolve(directoryOf(List));
    QCOMPARE(shown(memory.favourites()),
             (QStringList{
                 // the same caption and link
                 "Radio Delta\thttp://127.0.0.1/d.mp3",
                 // renamed: found by its link, the list's caption from now on
                 QStringLiteral("Radio Ćuprija\thttp://127.0.0.1/c.mp3"),
                 // moved to another address: found by its caption
                 "Radio Budva\thttp://127.0.0.1/b.mp3",
                 // left the list: kept, gone
                 "Nestala\thttp://127.0.0.1/nestala.mp3\tgone",
                 // in a section the program does not show: gone as well
                 "Radio Delta Arhiva\thttp://127.0.0.1/arhiva.mp3\tgone",
             }));
    // The favourite was remembered under its old caption, yet the row as the list names it now
    // counts as that favourite, so a renamed station does not lose its mark.
    QVERIFY(memory.isFavourite(
        station(QStringLiteral("Radio Ćuprija"), QStringLiteral("http://127.0.0.1/c.mp3"))));
    // The remembered form takes over the new caption too, not just the row that is shown.
    QCOMPARE(memory.rememberedFavourites().at(1).caption, QStringLiteral("Radio Ćuprija"));
    // A list without any of them: all gone, none dropped.
    memory.resolve(StationDirectory());
    // The second resolve works on what the first one left. An empty list, as after a failed
    // download, only marks the rows as gone; with a later list they can be found again.
    QCOMPARE(memory.favourites().size(), 5);
    for (const RememberedRow& row : memory.favourites())
        QVERIFY(row.gone);
}

// Two rows on one stream ("Radio Alfa" first, then "Radio Zagreb"): a favourite matching a row
// by link and name is that row; then the link alone (renamed), then the name alone (moved).
void TestStationMemory::foundByLinkAndNameFirst_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("found");
    // The two rows share one link, and "Radio Alfa" comes first. A search by link alone would turn
    // this favourite into Radio Alfa, so the pair of link and name has to be tried before it.
    QTest::newRow("link and name") << "Radio Zagreb"
                                   << "http://127.0.0.1/zajednicki.mp3"
                                   << "Radio Zagreb\thttp://127.0.0.1/zajednicki.mp3";
    QTest::newRow("the other row of the link") << "Radio Alfa"
                                               << "http://127.0.0.1/zajednicki.mp3"
                                               << "Radio Alfa\thttp://127.0.0.1/zajednicki.mp3";
    // No row has this caption, so the link decides, and the row's present name replaces the old
    // one.
    QTest::newRow("link alone: renamed") << "Zagreb Stari Naziv"
                                         << "http://127.0.0.1/zagreb2.mp3"
                                         << "Radio Zagreb 2\thttp://127.0.0.1/zagreb2.mp3";
    // The reverse case: no row has this link, so the caption decides and the station gets the
    // address from the list.
    QTest::newRow("name alone: moved") << "Radio Zagreb 2"
                                       << "http://127.0.0.1/stara.mp3"
                                       << "Radio Zagreb 2\thttp://127.0.0.1/zagreb2.mp3";
}

void TestStationMemory::foundByLinkAndNameFirst() {
    QFETCH(QString, caption);
    QFETCH(QString, link);
    QFETCH(QString, found);
    // The same station goes in as a favourite and as a recent one, to show that both lists are
    // resolved by the same rule.
    StationMemory memory({{caption, link}}, {{caption, link}});
    memory.resolve(directoryOf(QStringLiteral("[BiH]\n"
                                              "Radio Alfa=http://127.0.0.1/zajednicki.mp3\n"
                                              "Radio Zagreb=http://127.0.0.1/zajednicki.mp3\n"
                                              "Radio Zagreb 2=http://127.0.0.1/zagreb2.mp3\n")));
    QCOMPARE(shown(memory.favourites()), QStringList{found});
    QCOMPARE(shown(memory.recent()), QStringList{found});
}

void TestStationMemory::favouritesAndRecent() {
    // One station played in an earlier start has left the list since.
    StationMemory memory({}, {{QStringLiteral("Nestala"), QStringLiteral("http://h/nestala")}});
    memory.resolve(directoryOf(List));
    QVERIFY(memory.last()->gone);
    // Played again from its remembered row: still gone from the list.
    memory.notePlayed(station(QStringLiteral("Nestala"), QStringLiteral("http://h/nestala")));
    // Playing it again moves the entry instead of adding a second one, and its mark stays: having
    // been played does not put a station back into the list.
    QCOMPARE(memory.recent().size(), 1);
    QVERIFY(memory.last()->gone);
    const Station delta =
        station(QStringLiteral("Radio Delta"), QStringLiteral("http://127.0.0.1/d.mp3"));
    Station heading = station(QStringLiteral("\u00a4 Sport"), QString());
    // Headings share the row type with stations and have nothing to play, so setFavourite()
    // refuses them by their kind.
    heading.kind = EntryKind::Heading;
    QVERIFY(memory.setFavourite(delta, true));
    // The result tells whether anything changed: adding a station that is already a favourite
    // gives false.
    QVERIFY(!memory.setFavourite(delta, true));
    QVERIFY(!memory.setFavourite(heading, true));
    QVERIFY(memory.isFavourite(delta));
    QVERIFY(memory.setFavourite(delta, false));
    QVERIFY(!memory.isFavourite(delta));
    // Recent: newest first, each once, at most ten.
    for (int i = 0; i < 12; ++i)
        memory.notePlayed(
            station(QStringLiteral("S%1").arg(i), QStringLiteral("http://h/%1").arg(i)));
    // After the loop the ten kept are S11 down to S2. Delta goes in front and pushes S2 out; S11,
    // played again, then moves from second place to first. The list is now S11, Delta, S10 down to
    // S3: still ten, with S11 in it once.
    memory.notePlayed(delta);
    memory.notePlayed(station(QStringLiteral("S11"), QStringLiteral("http://h/11")));
    const QList<RememberedRow> recent = memory.recent();
    QCOMPARE(recent.size(), 10);
    QCOMPARE(recent.at(0).station.caption, QStringLiteral("S11"));
    QCOMPARE(recent.at(1).station.caption, QStringLiteral("Radio Delta"));
    // This row was played after the list was resolved, and its link is in that list, so it is not
    // marked as gone.
    QVERIFY(!recent.at(1).gone);
    QCOMPARE(recent.at(2).station.caption, QStringLiteral("S10"));
    QCOMPARE(memory.last()->station.caption, QStringLiteral("S11"));
}

void TestStationMemory::search_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("found");
    // A found station brings the heading above it along, so the expected lists begin with one.
    // Radio Budva has no heading in its section and stands alone.
    const QString gradovi = QStringLiteral("\u00a4 Gradovi");
    const QString sport = QStringLiteral("\u00a4 Sport");
    QTest::newRow("delta: within the caption, in list order over sections, and in a comment")
        << "delta" << QStringList{gradovi, "Radio Delta", "Radio Budva"};
    QTest::newRow("cup finds Ćuprija")
        << "cup" << QStringList{gradovi, QStringLiteral("Radio Ćuprija")};
    QTest::newRow("upper case, diacritics typed")
        << QStringLiteral("ĆUP") << QStringList{gradovi, QStringLiteral("Radio Ćuprija")};
    // The letter đ has two accepted spellings, so a row is matched in both folded forms:
    // "djurdjevak" holds "djur", "durdevak" holds "durd".
    QTest::newRow("đ typed as dj") << "djur" << QStringList{sport, QStringLiteral("Đurđevak FM")};
    QTest::newRow("đ typed as d") << "durd" << QStringList{sport, QStringLiteral("Đurđevak FM")};
    QTest::newRow("a comment") << "narodna"
                               << QStringList{gradovi, QStringLiteral("Radio Ćuprija")};
    QTest::newRow("a heading by its name, nothing below it") << "sport" << QStringList{sport};
    // The list file says only "Pocetna"; the bullet is put before the caption of a web link when
    // the list is read. It is shown in the result but left out of the text searched, as the next
    // row checks.
    QTest::newRow("a web link, without its marker")
        << "poc" << QStringList{QStringLiteral("\u2022 Pocetna")};
    QTest::newRow("the marker is no text") << QStringLiteral("\u2022") << QStringList{};
    // Radio Delta has the comment "MP3 128". Joined by a blank, caption and comment would contain
    // "delta mp3", so the fields have to stay apart in the searched text.
    QTest::newRow("not across caption and comment") << "delta mp3" << QStringList{};
    // Blanks around the typed text do not count, and what is left is empty. An empty text is
    // contained in every row, so this case has to be answered with no rows on its own.
    QTest::newRow("blank") << "   " << QStringList{};
    QTest::newRow("nothing matches") << "xyz" << QStringList{};
    QTest::newRow("a section the program does not show") << "arhiva" << QStringList{};
    QTest::newRow("the song on air, diacritics folded")
        << "beslic" << QStringList{gradovi, QStringLiteral("Radio Ćuprija")};
    QTest::newRow("a song with đ, typed as dj")
        << "djordje" << QStringList{sport, QStringLiteral("Đurđevak FM")};
    QTest::newRow("not across comment and song") << "muzika halid" << QStringList{};
    // The song belongs to a link that no row of the list has, so there is no station to show for
    // it.
    QTest::newRow("a song of a link in no row") << "nigdje" << QStringList{};
}

void TestStationMemory::search() {
    QFETCH(QString, typed);
    QFETCH(QStringList, found);
    StationSearch search(directoryOf(List));
    // Songs are tied to rows by link. The first two belong to Radio Ćuprija and Đurđevak FM, the
    // third to no row.
    search.setSongs(
        {{QStringLiteral("http://127.0.0.1/c.mp3"), QStringLiteral("Halid Bešlić - Miljacka")},
         {QStringLiteral("http://127.0.0.1/dj.mp3"), QStringLiteral("Đorđe Balašević - Ravnica")},
         {QStringLiteral("http://127.0.0.1/nowhere.mp3"), QStringLiteral("Nigdje")}});
    QStringList captions;
    for (const Station& row : search.find(typed))
        captions << row.caption;
    QCOMPARE(captions, found);
}

// The songs change while the listener types: what the last letters found is not the base of the
// next search once they have.
void TestStationMemory::searchFollowsNewSongs() {
    StationSearch search(directoryOf(List));
    // Headings are filtered out here, so the expected lists name just the stations whose song or
    // text matched.
    const auto found = [&search](const QString& typed) {
        QStringList captions;
        for (const Station& row : search.find(typed))
            if (row.kind == EntryKind::Station)
                captions << row.caption;
        return captions;
    };
    QCOMPARE(found(QStringLiteral("mil")), QStringList());
    search.setSongs({{QStringLiteral("http://127.0.0.1/d.mp3"), QStringLiteral("Miljacka")}});
    // "milj" extends "mil", which found nothing. A search that only narrowed the last result would
    // look through no rows and miss the new song.
    QCOMPARE(found(QStringLiteral("milj")), QStringList{QStringLiteral("Radio Delta")});
    // The new songs replace the old ones instead of joining them: Radio Delta no longer has this
    // title. Narrowing the last result, which was Radio Delta alone, would miss Radio Budva.
    search.setSongs({{QStringLiteral("http://127.0.0.1/b.mp3"), QStringLiteral("Miljacka")}});
    QCOMPARE(found(QStringLiteral("milja")), QStringList{QStringLiteral("Radio Budva")});
    search.setSongs({});
    QCOMPARE(found(QStringLiteral("miljac")), QStringList());
    // The caption and comment are searched as before.
    QCOMPARE(found(QStringLiteral("budva")), QStringList{QStringLiteral("Radio Budva")});
}

// The search keeps its rows folded in a form of its own (Latin folded a character at a time,
// other text through the whole fold, UTF-16 units as bytes): whatever a caption, a comment or a
// typed text holds, a row matches exactly when the type-ahead's fold of its text holds the fold
// of what is typed (đ as d or as dj).
void TestStationMemory::searchFoldsAnyTextByTheOneRule_data() {
    QTest::addColumn<QString>("typed");
    QTest::newRow("Cyrillic with a combining mark") << QStringLiteral("радио");
    QTest::newRow("a mark after Latin letters") << QStringLiteral("café");
    QTest::newRow("a mark typed alone after a letter") << QStringLiteral("e\u0301 z");
    // A character outside the BMP takes two UTF-16 units, here D83C and DFB5. The next row types
    // the first unit alone, which is no character by itself.
    QTest::newRow("a letter outside the BMP") << QStringLiteral("\U0001F3B5");
    QTest::newRow("half of a surrogate pair") << QString(QChar(0xD83C));
    QTest::newRow("a Latin digraph letter") << QStringLiteral("ǅ");
    QTest::newRow("ł has no marks") << QStringLiteral("lodz");
    QTest::newRow("ł typed") << QStringLiteral("łodz");
    QTest::newRow("đ as dj next to Cyrillic") << QStringLiteral("djordje");
    QTest::newRow("sharp s") << QStringLiteral("straße");
    // Greek has two small sigmas, and λόγος in the fourth row ends in the one used at the end of a
    // word. The capital typed here has a single form, so the outcome depends on how the fold
    // treats the two.
    QTest::newRow("Greek final sigma") << QStringLiteral("ΓΟΣ");
    QTest::newRow("a comment past a line") << QStringLiteral("zvuk");
    QTest::newRow("CJK") << QStringLiteral("音楽");
}

void TestStationMemory::searchFoldsAnyTextByTheOneRule() {
    QFETCH(QString, typed);
    const QStringList rows{QStringLiteral("Ра́дио Београд=http://127.0.0.1/1|Café e\u0301 zvuk"),
                           QStringLiteral("Radio \U0001F3B5 Zvuk=http://127.0.0.1/2|ǅ Ǆ"),
                           QStringLiteral("Łódź FM=http://127.0.0.1/3|Straße"),
                           QStringLiteral("Đorđe Радио=http://127.0.0.1/4|λόγος"),
                           QStringLiteral("Radio \xD83C=http://127.0.0.1/5|音楽"),
                           QStringLiteral("Radio Ӂ Ǉ Ĳ=http://127.0.0.1/6|ĲSSEL")};
    // All rows are stations in one section without headings, so find() has no heading to add and
    // its captions can be compared directly with those collected below.
    const StationDirectory directory =
        directoryOf(QStringLiteral("[BiH]\n") + rows.join(u'\n') + u'\n');
    StationSearch search(directory);
    const QString wanted = foldedForSearch(typed.trimmed());
    QStringList expected;
    for (const Station& row : directory.stations(QStringLiteral("BiH"))) {
        // The line end keeps caption and comment apart: no typed text here contains one, so a
        // match cannot run from one into the other.
        const QString text = row.caption + u'\n' + row.comment;
        if (foldedForSearch(text).contains(wanted) || foldedForSearch(text, true).contains(wanted))
            expected << row.caption;
    }
    QStringList captions;
    for (const Station& row : search.find(typed))
        captions << row.caption;
    QCOMPARE(captions, expected);
}

// Row numbers count from 0. The start may be -1 for no row chosen, and a result of -1 means that
// there is no station to go to.
void TestStationMemory::stepping_data() {
    QTest::addColumn<QString>("rows"); // s station, h heading, l web link
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("to");
    QTest::newRow("next") << "lhsss" << 2 << 1 << 3;
    QTest::newRow("previous") << "lhsss" << 3 << -1 << 2;
    QTest::newRow("next wraps over links and headings") << "lhsshs" << 5 << 1 << 2;
    QTest::newRow("previous wraps") << "lhsshs" << 2 << -1 << 5;
    QTest::newRow("skips a heading between") << "shs" << 0 << 1 << 2;
    // Without a chosen row a step forward starts before the first row and a step back starts after
    // the last, so the links and headings at either end are passed over.
    QTest::newRow("none chosen: the first") << "lhss" << -1 << 1 << 2;
    QTest::newRow("none chosen: the last") << "lhssl" << -1 << -1 << 3;
    QTest::newRow("from a heading") << "shs" << 1 << 1 << 2;
    // The walk goes once round and comes back to the same row, so the only station is its own next
    // one.
    QTest::newRow("the only station") << "hsl" << 1 << 1 << 1;
    QTest::newRow("no station") << "hll" << 0 << 1 << -1;
    QTest::newRow("no rows") << "" << -1 << 1 << -1;
    // The desktop's calls of one frame come summed: every one of them is a station on.
    QTest::newRow("three on, over a heading") << "shsss" << 0 << 3 << 4;
    // Laps are counted in stations, not rows. The stations are rows 0, 2 and 3; 40 steps are 13
    // laps of three and one more, which leads from row 0 to row 2.
    QTest::newRow("forty on, round a short view") << "shss" << 0 << 40 << 2;
    // Five back among three stations is one lap and two more: from 0 to 2, then to 1.
    QTest::newRow("five back, round") << "sss" << 0 << -5 << 1;
    // Two stations and an even number of steps end where they began.
    QTest::newRow("a flood of steps, whole laps") << "shs" << 0 << 1000000 << 0;
    QTest::newRow("many steps, no station") << "hl" << 0 << 7 << -1;
}

void TestStationMemory::stepping() {
    QFETCH(QString, rows);
    QFETCH(int, from);
    QFETCH(int, step);
    QFETCH(int, to);
    // steppedStation() learns about the rows only from their number and this callback, so a string
    // of letters can take the place of a real view.
    const auto kindAt = [&rows](int row) {
        return rows.at(row) == u's'   ? EntryKind::Station
               : rows.at(row) == u'h' ? EntryKind::Heading
                                      : EntryKind::Link;
    };
    QCOMPARE(steppedStation(int(rows.size()), from, step, kindAt), to);
}

// Runs the tests with an application object that needs no display.
QTEST_GUILESS_MAIN(TestStationMemory)
#include "tst_stationmemory.moc"
