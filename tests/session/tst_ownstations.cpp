// The listener's own stations without a window: the rules of a name and an address, one station
// per address, kept in the state file and shown first in every later list whatever it holds,
// searched and found again as favourites; written as a playlist file that totem-plparser and
// GStreamer read as one, and read back (also other players' files) as own stations.

// Before Qt: its headers use the word "signals".
#include <totem-pl-parser.h>

#include "directory/inifile.h"
#include "directory/stationdirectory.h"
#include "session/listenerstate.h"
#include "session/ownstations.h"
#include "session/stationmemory.h"
#include "session/stationplaylist.h"
#include "session/stationsearch.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

namespace {

using Field = OwnStationProblem::Field;

StationDirectory directoryOf(const QByteArray& text) {
    return StationDirectory::fromFile(IniFile::fromBytes(text));
}

QStringList captionsOf(const QList<Station>& rows) {
    QStringList out;
    for (const Station& row : rows)
        out << row.caption;
    return out;
}

// What totem-plparser, the desktop's playlist reader, finds in a file: address and title.
QList<QPair<QString, QString>> totemRead(const QString& path) {
    QList<QPair<QString, QString>> found;
    TotemPlParser* parser = totem_pl_parser_new();
    auto onEntry = +[](TotemPlParser*, const gchar* uri, GHashTable* metadata, gpointer data) {
        const auto* title =
            static_cast<const gchar*>(g_hash_table_lookup(metadata, TOTEM_PL_PARSER_FIELD_TITLE));
        static_cast<QList<QPair<QString, QString>>*>(data)->append(
            {QString::fromUtf8(uri), title ? QString::fromUtf8(title) : QString()});
    };
    g_signal_connect(parser, "entry-parsed", G_CALLBACK(onEntry), &found);
    gchar* uri = g_filename_to_uri(QFile::encodeName(path).constData(), nullptr, nullptr);
    const TotemPlParserResult result = totem_pl_parser_parse(parser, uri, FALSE);
    g_free(uri);
    g_object_unref(parser);
    if (result != TOTEM_PL_PARSER_RESULT_SUCCESS)
        found.append({QStringLiteral("<result %1>").arg(int(result)), QString()});
    return found;
}

} // namespace

class TestOwnStations : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void nameAndAddressRules_data();
    void nameAndAddressRules();
    void oneStationPerAddress();
    void keptAndShownFirstInAnyList();
    void exportedFileIsReadByOtherPlayers_data();
    void exportedFileIsReadByOtherPlayers();
    void importSkipsWhatIsThere();
    void importRefusesWhatIsNoPlaylist_data();
    void importRefusesWhatIsNoPlaylist();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestOwnStations::initTestCase() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    qputenv("XDG_STATE_HOME", m_dir->path().toLocal8Bit());
}

void TestOwnStations::nameAndAddressRules_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("link");
    QTest::addColumn<int>("field"); // -1: no problem
    QTest::addColumn<QString>("text");
    const QString longest = QStringLiteral("http://h/") + QString(2048 - 9, u'a');
    QTest::newRow("stream") << "Moj radio"
                            << "http://127.0.0.1:8000/a.mp3" << -1 << QString();
    QTest::newRow("playlist link, blanks around") << "  X "
                                                  << " https://h/x.pls " << -1 << QString();
    QTest::newRow("mms") << "X"
                         << "mms://h/s" << -1 << QString();
    QTest::newRow("2048 characters") << "X" << longest << -1 << QString();
    QTest::newRow("2049 characters")
        << "X" << longest + u'a' << int(Field::Link) << "Adresa je duza od 2048 znakova.";
    QTest::newRow("empty name") << "  "
                                << "http://h/a" << int(Field::Caption) << "Upisite naziv stanice.";
    QTest::newRow("name as a heading")
        << QStringLiteral("¤ X") << "http://h/a" << int(Field::Caption)
        << QStringLiteral("Naziv ne moze pocinjati znakom ¤.");
    QTest::newRow("no address") << "X"
                                << "" << int(Field::Link) << "Upisite adresu stanice.";
    const QString notAllowed =
        QStringLiteral("Adresa nije adresa stanice (http, https, mms, rtsp...).");
    QTest::newRow("local file") << "X"
                                << "file:///etc/passwd" << int(Field::Link) << notAllowed;
    QTest::newRow("a path") << "X"
                            << "/etc/passwd" << int(Field::Link) << notAllowed;
    QTest::newRow("javascript") << "X"
                                << "javascript:alert(1)" << int(Field::Link) << notAllowed;
    QTest::newRow("fd") << "X"
                        << "fd://0" << int(Field::Link) << notAllowed;
    QTest::newRow("no host") << "X"
                             << "http:///a.mp3" << int(Field::Link) << notAllowed;
}

void TestOwnStations::nameAndAddressRules() {
    QFETCH(QString, caption);
    QFETCH(QString, link);
    QFETCH(int, field);
    QFETCH(QString, text);
    OwnStations own;
    const std::optional<OwnStationProblem> problem = own.add(caption, link);
    if (field < 0) {
        QVERIFY2(!problem, problem ? qPrintable(problem->text) : "");
        QCOMPARE(own.stations(), (QList<RememberedStation>{{caption.trimmed(), link.trimmed()}}));
        return;
    }
    QVERIFY(problem);
    QCOMPARE(int(problem->field), field);
    QCOMPARE(problem->text, text);
    QVERIFY(own.isEmpty());
}

void TestOwnStations::oneStationPerAddress() {
    OwnStations own;
    QVERIFY(!own.add("A", "http://h/a"));
    QVERIFY(!own.add("B", "http://h/b"));
    const auto twice = own.add("A again", "http://h/a");
    QVERIFY(twice);
    QCOMPARE(twice->text, QStringLiteral("Stanica s tom adresom je vec medju vasim stanicama."));
    // Changing one to the address of the other is refused; to its own or a new one is not.
    QVERIFY(own.replace("http://h/b", "B", "http://h/a"));
    QVERIFY(!own.replace("http://h/b", "Bee", "http://h/b"));
    QVERIFY(!own.replace("http://h/a", "A", "http://h/c"));
    QCOMPARE(own.stations(),
             (QList<RememberedStation>{{"A", "http://h/c"}, {"Bee", "http://h/b"}}));
    QVERIFY(own.remove("http://h/c"));
    QVERIFY(!own.remove("http://h/c"));
    QCOMPARE(own.stations(), (QList<RememberedStation>{{"Bee", "http://h/b"}}));
    for (int i = 1; i < ListenerState::MostOwnStations; ++i)
        QVERIFY(!own.add(QString::number(i), QStringLiteral("http://h/%1").arg(i)));
    QVERIFY(own.add("one too many", "http://h/full"));
    QCOMPARE(own.stations().size(), ListenerState::MostOwnStations);
}

void TestOwnStations::keptAndShownFirstInAnyList() {
    ListenerState state;
    OwnStations own;
    QVERIFY(!own.add(QStringLiteral("Moj Ćiro & <b>drug</b>"), "http://h/own.mp3"));
    QVERIFY(!own.add("Delta kopija", "http://h/delta.mp3"));
    state.ownStations = own.stations();
    state.favourites = {{"Delta kopija", "http://h/delta.mp3"}};
    QVERIFY(state.save());
    // A line twice, and a line of an address there already, count once.
    QFile file(ListenerState::stateFilePath());
    QVERIFY(file.open(QIODevice::Append));
    file.write("[OwnStations]\nStation=http://h/own.mp3 Drugo%20ime\n");
    file.close();

    const ListenerState loaded = ListenerState::load();
    QCOMPARE(loaded.ownStations, own.stations());
    const OwnStations kept(loaded.ownStations);
    // Whatever the list holds (here the same address as a list station), the own ones come
    // first, under their heading; without own stations the list is as it was.
    StationDirectory directory =
        directoryOf("[INFO]\nVerzija=v1.1\n[BiH]\nRadio Delta=http://h/delta.mp3|Delta\n");
    QCOMPARE(directory.shownSections(), stationSections());
    directory.setOwnStations(kept.rows());
    QCOMPARE(directory.shownSections().first(), StationDirectory::OwnSection);
    QCOMPARE(captionsOf(directory.stations(StationDirectory::OwnSection)),
             (QStringList{QStringLiteral("¤ Moje stanice"),
                          QStringLiteral("Moj Ćiro & <b>drug</b>"), "Delta kopija"}));
    // Searched like any station, under their heading.
    StationSearch search(directory);
    QCOMPARE(
        captionsOf(search.find("ciro")),
        (QStringList{QStringLiteral("¤ Moje stanice"), QStringLiteral("Moj Ćiro & <b>drug</b>")}));
    QCOMPARE(captionsOf(search.find("delta")),
             (QStringList{QStringLiteral("¤ Moje stanice"), "Delta kopija", "Radio Delta"}));
    // A favourite kept of an own station is found again, not gone.
    StationMemory memory(loaded.favourites, {});
    memory.resolve(directory);
    QCOMPARE(memory.favourites().size(), 1);
    QVERIFY(!memory.favourites().first().gone);
    QCOMPARE(memory.favourites().first().station.section, StationDirectory::OwnSection);
}

void TestOwnStations::exportedFileIsReadByOtherPlayers_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("gstType"); // what GStreamer's type finder makes of the file
    // GStreamer 1.22 takes an M3U for a list of addresses and an XSPF for XML; it finds no type
    // in a PLS (it reads none).
    QTest::newRow("m3u") << "stanice.m3u" << QByteArray("text/uri-list");
    QTest::newRow("pls") << "stanice.pls" << QByteArray();
    QTest::newRow("xspf") << "stanice.xspf" << QByteArray("application/xml");
}

void TestOwnStations::exportedFileIsReadByOtherPlayers() {
    QFETCH(QString, name);
    QFETCH(QByteArray, gstType);
    const QList<RememberedStation> stations = {
        {QStringLiteral("Radio Čačak & <Drina>"), "http://127.0.0.1:8000/a.mp3?x=1&y=2"},
        {"Two\nlines", "https://h/b.pls"},
        {"Plain", "mms://h/c"}};
    const QString path = m_dir->filePath(name);
    QVERIFY(!exportStations(path, stations));
    QCOMPARE(QFileInfo(path).permissions() & QFileDevice::ReadOther, QFileDevice::ReadOther);

    // totem-plparser (the desktop's players' reader) finds every address with its name.
    const QList<QPair<QString, QString>> totem = totemRead(path);
    QCOMPARE(totem.size(), stations.size());
    for (qsizetype i = 0; i < stations.size(); ++i) {
        QCOMPARE(QUrl(totem[i].first), QUrl(stations[i].link));
        QCOMPARE(totem[i].second, QString(stations[i].caption).replace(u'\n', u' '));
    }
    // GStreamer's type finder takes the file for what it is.
    if (!gstType.isEmpty()) {
        QProcess typefind;
        typefind.start(QStringLiteral("gst-typefind-1.0"), {path});
        QVERIFY(typefind.waitForFinished(20000));
        const QByteArray found = typefind.readAllStandardOutput();
        QVERIFY2(found.contains(" - " + gstType), found.constData());
    }

    // Read back as the program reads playlists: the same stations.
    const ImportedPlaylist back = readStationPlaylist(path);
    QVERIFY2(back.reason.isEmpty(), qPrintable(back.reason));
    OwnStations own;
    QCOMPARE(own.addEntries(back.entries), 3);
    QCOMPARE(own.stations().size(), 3);
    for (qsizetype i = 0; i < stations.size(); ++i) {
        QCOMPARE(QUrl(own.stations()[i].link), QUrl(stations[i].link));
        QCOMPARE(own.stations()[i].caption, QString(stations[i].caption).replace(u'\n', u' '));
    }
}

void TestOwnStations::importSkipsWhatIsThere() {
    const QString path = m_dir->filePath(QStringLiteral("theirs.m3u"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Another player's file: an entry there already, one without a name, a local file, a
    // heading's mark as a name, one twice.
    file.write("#EXTM3U\n#EXTINF:-1,Ima je\nhttp://h/there\n#EXTINF:5,Nova\nhttp://h/new\n"
               "http://h:8000/noname.mp3\n#EXTINF:-1,Lokalna\nfile:///etc/passwd\n"
               "#EXTINF:-1,\xC2\xA4 Naslov\nhttp://h/mark\nhttp://h/new\n");
    file.close();
    OwnStations own;
    QVERIFY(!own.add("Ima je", "http://h/there"));
    const ImportedPlaylist read = readStationPlaylist(path);
    QCOMPARE(own.addEntries(read.entries), 3);
    QCOMPARE(own.stations(),
             (QList<RememberedStation>{{"Ima je", "http://h/there"},
                                       {"Nova", "http://h/new"},
                                       {"h:8000/noname.mp3", "http://h:8000/noname.mp3"},
                                       {"h/mark", "http://h/mark"}}));
    // A playlist of thousands of entries gives at most the readers' bound.
    QByteArray many = "[playlist]\n";
    for (int i = 1; i <= 5000; ++i)
        many += "File" + QByteArray::number(i) + "=http://h/" + QByteArray::number(i) + "\n";
    const QString big = m_dir->filePath(QStringLiteral("many.pls"));
    QFile manyFile(big);
    QVERIFY(manyFile.open(QIODevice::WriteOnly));
    manyFile.write(many);
    manyFile.close();
    QCOMPARE(readStationPlaylist(big).entries.size(), MaxPlaylistEntries);
}

void TestOwnStations::importRefusesWhatIsNoPlaylist_data() {
    QTest::addColumn<QByteArray>("content"); // empty: a FIFO
    QTest::addColumn<QString>("reason");
    QTest::newRow("text") << QByteArray("just words\n") << "Datoteka f nema adresu stanice.";
    QTest::newRow("only local files")
        << QByteArray("#EXTM3U\n/home/a.mp3\n") << "Datoteka f nema adresu stanice.";
    QTest::newRow("over 1 MiB") << QByteArray(1024 * 1024 + 1, '#')
                                << "Datoteka f nije lista stanica.";
    QTest::newRow("FIFO") << QByteArray() << "Datoteka f nije lista stanica.";
}

void TestOwnStations::importRefusesWhatIsNoPlaylist() {
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f"));
    if (content.isEmpty()) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    const ImportedPlaylist read = readStationPlaylist(path);
    QVERIFY(read.entries.isEmpty());
    QCOMPARE(read.reason, reason);
}

QTEST_GUILESS_MAIN(TestOwnStations)
#include "tst_ownstations.moc"
