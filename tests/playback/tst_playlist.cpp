// Playlist links fetched from a real HTTP server on 127.0.0.1 (tests/support/listserver.py,
// serving tests/fixtures/playlists under chosen content types): what is a playlist, which
// streams it lists, and what becomes of broken, huge, lying and silent answers.

#include "playback/playlist.h"
#include "playback/playlistfetcher.h"
#include "playlisttext.h"
#include "serverprocess.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

// PlaylistFormat is a column type in the data tables below, and addColumn and QFETCH find a cell's
// type through Qt's meta-type system.
Q_DECLARE_METATYPE(PlaylistFormat)

namespace {

// The macro is a string literal set by the build, so the two literals join at compile time. The
// server serves this directory and parsesFilesAsTheyStand reads the same files straight from disk,
// so changing a fixture touches both kinds of test.
const QString Fixtures = QStringLiteral(LUMRA_FIXTURES_DIR "/playlists");

// A default result looks much like a valid empty one, so arrived tells "nothing came" from "an
// answer without entries". Check it before reading result.
struct Fetched {
    bool arrived = false;
    PlaylistFetcher::Result result;
};

// Turns the asynchronous fetcher into a blocking call: it connects first, starts the fetch, then
// spins the event loop until finished arrives or timeoutMs runs out. It returns in both cases.
Fetched fetch(PlaylistFetcher& fetcher, const QString& link, int timeoutMs = 15000) {
    Fetched out;
    const QMetaObject::Connection c = QObject::connect(&fetcher, &PlaylistFetcher::finished,
                                                       [&](const PlaylistFetcher::Result& result) {
                                                           out.arrived = true;
                                                           out.result = result;
                                                       });
    fetcher.start(link);
    // A timeout only warns here, because QVERIFY returns without a value and cannot be used in a
    // function that returns one. The caller's check of arrived is what fails the test.
    if (!QTest::qWaitFor([&] { return out.arrived; }, timeoutMs))
        qWarning("no answer within %d ms", timeoutMs);
    // The lambda writes into the local out through a reference and the fetcher belongs to the
    // caller, so a signal emitted after the return would otherwise write to a dead object.
    QObject::disconnect(c);
    return out;
}

} // namespace

// One server process serves the whole run, while the tests that use the network each build their
// own fetcher, so no fetch state passes from one test to the next. Functions ending in _data fill
// the table for the test of the same name, which then runs once per row.
class TestPlaylist : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void detectsAndLists_data();
    void detectsAndLists();
    void brokenAnswers_data();
    void brokenAnswers();
    void keepsTheEventLoopRunning();
    void startAgainDropsTheFirst();
    void parsesFilesAsTheyStand_data();
    void parsesFilesAsTheyStand();
    void resolvesEntriesAsABrowserWould_data();
    void resolvesEntriesAsABrowserWould();
    void readsM3uInLatin1WhenNotUtf8();
    void readsTheFirstEntriesOnly_data();
    void readsTheFirstEntriesOnly();

private:
    // Needs the server started by initTestCase. The path may carry a query, which is how a row
    // picks the content type or other behaviour of the answer.
    QString url(const QString& path) const { return m_server.url(path); }

    ServerProcess m_server;
};

void TestPlaylist::initTestCase() {
    QVERIFY2(m_server.start(Fixtures), qPrintable(m_server.error()));
}

void TestPlaylist::cleanupTestCase() {
    m_server.stop();
}

void TestPlaylist::detectsAndLists_data() {
    // A leading "@" here is part of the path sent to the server; only in the entries column is it
    // replaced by the served directory's address. PORT is replaced in both columns.
    QTest::addColumn<QString>("path");
    QTest::addColumn<PlaylistFormat>("format");
    // "@" stands for the address of the served directory.
    QTest::addColumn<QStringList>("entries");

    const QString pls = QStringLiteral("audio/x-scpls");
    QTest::newRow("pls: lower-case keys, CRLF, relative entry")
        << "lower-keys-crlf.pls?type=" + pls << PlaylistFormat::Pls
        << QStringList{"http://stream.example/one", "@two.mp3"};
    QTest::newRow("pls: no NumberOfEntries, numbers out of order")
        << "no-count.pls?type=" + pls << PlaylistFormat::Pls
        << QStringList{"http://stream.example/first", "http://stream.example/second",
                       "http://127.0.0.1:PORT/root-relative/third"};
    QTest::newRow("pls: byte-order mark, blanks around =")
        << "blank-equals.pls?type=" + pls << PlaylistFormat::Pls
        << QStringList{"http://stream.example/spaced"};
    QTest::newRow("pls: found by its bytes under text/html")
        << "lower-keys-crlf.pls?type=text/html" << PlaylistFormat::Pls
        << QStringList{"http://stream.example/one", "@two.mp3"};
    // Neither the content type nor the .mp3 suffix hints at a playlist, so the body itself has to
    // decide.
    QTest::newRow("pls: served as audio/mpeg at a .mp3 address")
        << "listen.mp3?type=audio/mpeg" << PlaylistFormat::Pls
        << QStringList{"http://stream.example/first", "http://stream.example/second",
                       "http://127.0.0.1:PORT/root-relative/third"};
    // The expected addresses lie at the root and in sub/, so the base has to be the address
    // reached after the redirect, sub/moved.pls, and not the @redirect/x that was asked for.
    QTest::newRow("pls: relative entries follow a redirect")
        << "@redirect/x?to=http://127.0.0.1:PORT/sub/moved.pls" << PlaylistFormat::Pls
        << QStringList{"@up.mp3", "@sub/same-dir.mp3"};
    // A playlist without streams is no error: the format is still reported, error stays empty and
    // the list is empty. Whoever uses the result has to handle that case.
    QTest::newRow("pls: lists no stream")
        << "empty.pls?type=" + pls << PlaylistFormat::Pls << QStringList{};

    QTest::newRow("m3u: EXTINF, CRLF, relative and root-relative entries")
        << "plain.m3u?type=audio/x-mpegurl" << PlaylistFormat::M3u
        << QStringList{"http://stream.example/live", "http://127.0.0.1:PORT/root-relative/path.mp3",
                       "@rel%20x.mp3", "@sub/a%20b.mp3"};
    QTest::newRow("m3u: byte-order mark, bare addresses, text/plain")
        << "bom-bare.m3u?type=text/plain" << PlaylistFormat::M3u
        << QStringList{"http://stream.example/bare", "https://stream.example/bare-tls"};
    QTest::newRow("m3u: bare addresses without a content type")
        << "bom-bare.m3u?type=" << PlaylistFormat::M3u
        << QStringList{"http://stream.example/bare", "https://stream.example/bare-tls"};
    // An HLS playlist names pieces of one stream rather than stations, so the format is reported
    // and the entry list stays empty on purpose.
    QTest::newRow("m3u8: live streaming goes to GStreamer")
        << "hls.m3u8?type=application/vnd.apple.mpegurl" << PlaylistFormat::Hls << QStringList{};
    QTest::newRow("m3u8: live streaming under a vague type")
        << "hls.m3u8?type=application/octet-stream" << PlaylistFormat::Hls << QStringList{};

    QTest::newRow("asx: mixed-case tags, bare &, relative href")
        << "station.asx?type=video/x-ms-asf" << PlaylistFormat::Asx
        << QStringList{"@live/stream?x=1&y=2", "http://stream.example/asx?a=1&b=2",
                       "mms://stream.example/old"};
    // totem-plparser's ASX reader spun for minutes on a comment that does not end.
    QTest::newRow("asx: comments left out, an unended one ends the document")
        << "comments.asx?type=video/x-ms-asf" << PlaylistFormat::Asx
        << QStringList{"http://stream.example/first", "http://stream.example/second"};
    // The plus sign is written %2B because a bare + in a query is commonly decoded as a blank,
    // which would spoil the content type.
    QTest::newRow("xspf: file: location left out, relative location")
        << "station.xspf?type=application/xspf%2Bxml" << PlaylistFormat::Xspf
        << QStringList{"@relative/a.ogg", "http://stream.example/b.mp3"};
    QTest::newRow("xspf: found by its bytes under text/xml")
        << "station.xspf?type=text/xml" << PlaylistFormat::Xspf
        << QStringList{"@relative/a.ogg", "http://stream.example/b.mp3"};

    // Format None comes with an empty error as well, so "not a playlist" and "could not be
    // fetched" stay distinct outcomes.
    QTest::newRow("a stream at a .pls address is no playlist")
        << "@random/station.pls?bytes=65536" << PlaylistFormat::None << QStringList{};
}

void TestPlaylist::detectsAndLists() {
    QFETCH(QString, path);
    QFETCH(PlaylistFormat, format);
    QFETCH(QStringList, entries);
    path.replace(QLatin1String("PORT"), QString::number(m_server.port()));
    for (QString& entry : entries) {
        entry.replace(QLatin1String("PORT"), QString::number(m_server.port()));
        // Only a leading "@" is a placeholder: "@two.mp3" becomes url("two.mp3").
        if (entry.startsWith(u'@'))
            entry = url(entry.mid(1));
    }

    PlaylistFetcher fetcher;
    const Fetched got = fetch(fetcher, url(path));
    QVERIFY(got.arrived);
    // Checked first, so that a failed fetch shows its error text instead of a puzzling format
    // mismatch.
    QCOMPARE(got.result.error, QString());
    // Compared as int so that a mismatch prints both values.
    QCOMPARE(int(got.result.format), int(format));
    QCOMPARE(got.result.entries, entries);
}

void TestPlaylist::brokenAnswers_data() {
    QTest::addColumn<QString>("path");
    // An empty part matches any text, since contains("") is true. Those rows ask only for some
    // error, which the test demands separately.
    QTest::addColumn<QString>("errorPart");
    QTest::newRow("not found") << "missing.pls"
                               << "404";
    QTest::newRow("error page at a playlist address") << "@500/station.m3u"
                                                      << "500";
    QTest::newRow("silent server") << "@silent/station.pls"
                                   << "";
    QTest::newRow("cut off mid-body") << "@reset-body/lower-keys-crlf.pls"
                                      << "";
    // 2000000 bytes is well above 1 MiB, which is 1048576.
    QTest::newRow("larger than 1 MiB") << "@huge/plain.m3u?bytes=2000000"
                                       << "1 MiB";
    // Not a path but a marker: the test swaps it for an address whose port is found at run time.
    QTest::newRow("closed port") << "CLOSED"
                                 << "";
}

void TestPlaylist::brokenAnswers() {
    QFETCH(QString, path);
    QFETCH(QString, errorPart);
    QString link = url(path);
    if (path == QLatin1String("CLOSED")) {
        QProcess probe;
        // The script prints a port number and exits, so by the time the fetch starts the script
        // itself is not listening there. The output is trimmed because toInt has to see the number
        // alone.
        probe.start(QStringLiteral("python3"),
                    {QStringLiteral(LUMRA_TEST_SUPPORT_DIR "/listserver.py"),
                     QStringLiteral("--free-port")});
        QVERIFY(probe.waitForFinished(10000));
        link = QStringLiteral("http://127.0.0.1:%1/station.pls")
                   .arg(probe.readAllStandardOutput().trimmed().toInt());
    }
    PlaylistFetcher fetcher;
    // Both limits are cut to 1 so that the silent row ends with the fetcher's own error. If
    // fetch() gave up first, after 15000 ms, the check of arrived would fail.
    fetcher.setTimeouts(1, 1);
    const Fetched got = fetch(fetcher, link);
    QVERIFY(got.arrived);
    // When the error is wrongly empty, the failure message shows the entries that came back
    // instead.
    QVERIFY2(!got.result.error.isEmpty(), qPrintable(got.result.entries.join(u' ')));
    QVERIFY2(got.result.error.contains(errorPart), qPrintable(got.result.error));
    QVERIFY(got.result.entries.isEmpty());
    // A failed fetch must also end the running state, not just emit finished.
    QVERIFY(!fetcher.isRunning());
}

void TestPlaylist::keepsTheEventLoopRunning() {
    // The window keeps ticking while a playlist trickles in, and the answer never comes from
    // inside start().
    PlaylistFetcher fetcher;
    bool arrived = false;
    connect(&fetcher, &PlaylistFetcher::finished, this, [&] { arrived = true; });
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
    ticker.start(10);
    fetcher.start(url(QStringLiteral("@slow/lower-keys-crlf.pls?chunk=16&delay=0.1")));
    // Had start() emitted finished itself, the flag would already be set here, before the event
    // loop has had a turn.
    QVERIFY(!arrived);
    QVERIFY(QTest::qWaitFor([&] { return arrived; }, 10000));
    // At 10 ms a tick, 20 ticks need about 200 ms of running event loop. Qt does not make up for
    // missed timeouts, so a fetch that blocked the loop would leave the count low.
    QVERIFY2(ticks >= 20, qPrintable(QString::number(ticks)));
}

// The second start() comes while the first answer is still trickling in. Exactly one finished may
// follow, and it has to carry the second list.
void TestPlaylist::startAgainDropsTheFirst() {
    PlaylistFetcher fetcher;
    QSignalSpy spy(&fetcher, &PlaylistFetcher::finished);
    fetcher.start(url(QStringLiteral("@slow/no-count.pls?chunk=8&delay=0.2")));
    QTest::qWait(100); // real time: the first fetch is under way
    fetcher.start(url(QStringLiteral("lower-keys-crlf.pls")));
    QVERIFY(spy.wait(10000));
    QTest::qWait(300); // negative check: the first fetch answers nothing
    QCOMPARE(spy.count(), 1);
    // The first index picks the emission, the second its argument.
    const auto result = spy.at(0).at(0).value<PlaylistFetcher::Result>();
    QCOMPARE(result.entries.value(0), QStringLiteral("http://stream.example/one"));
}

void TestPlaylist::parsesFilesAsTheyStand_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<PlaylistFormat>("format");
    QTest::addColumn<int>("count");
    // With an empty content type, only the bytes and the address are left to detect the format by.
    QTest::newRow("pls") << "blank-equals.pls" << QByteArray() << PlaylistFormat::Pls << 1;
    QTest::newRow("m3u") << "plain.m3u" << QByteArray() << PlaylistFormat::M3u << 4;
    QTest::newRow("hls") << "hls.m3u8" << QByteArray("audio/x-mpegurl") << PlaylistFormat::Hls << 0;
    QTest::newRow("asx") << "station.asx" << QByteArray("video/x-ms-asf") << PlaylistFormat::Asx
                         << 3;
    // The file: location is dropped, which leaves two.
    QTest::newRow("xspf") << "station.xspf" << QByteArray() << PlaylistFormat::Xspf << 2;
}

void TestPlaylist::parsesFilesAsTheyStand() {
    // The plain functions, without the net: what the fetcher runs once the body is in.
    QFETCH(QString, file);
    QFETCH(QByteArray, contentType);
    QFETCH(PlaylistFormat, format);
    QFETCH(int, count);
    QFile in(Fixtures + u'/' + file);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QByteArray body = in.readAll();
    // The base is a made-up web address although the body comes from disk, so relative entries
    // must turn into http addresses. The loop at the end checks that no file: address gets
    // through.
    const QUrl base(QStringLiteral("http://radio.example/lists/") + file);
    QCOMPARE(int(detectPlaylist(contentType, body, base)), int(format));
    const QStringList entries = parsePlaylist(format, body, base);
    QCOMPARE(entries.size(), count);
    for (const QString& entry : entries)
        QVERIFY2(!entry.startsWith(QLatin1String("file:")), qPrintable(entry));
}

namespace {

// Formats that list entries; Hls and None are absent because they yield none. The names double as
// file suffixes and have to agree with playlistSuffix(), or the "?q" case would expect a different
// address from the one parsed.
const QList<QPair<const char*, PlaylistFormat>> EntryFormats{{"pls", PlaylistFormat::Pls},
                                                             {"m3u", PlaylistFormat::M3u},
                                                             {"asx", PlaylistFormat::Asx},
                                                             {"xspf", PlaylistFormat::Xspf}};

} // namespace

void TestPlaylist::resolvesEntriesAsABrowserWould_data() {
    QTest::addColumn<PlaylistFormat>("format");
    QTest::addColumn<QString>("entry");
    // Against http://radio.example/lists/dir/p.EXT; empty: the entry is left out.
    QTest::addColumn<QString>("address");
    // Entries are UTF-8 bytes: C5 A1 is one character and comes out percent-encoded as %C5%A1,
    // while an existing %20 must not be encoded a second time. The refused schemes at the end have
    // an empty address.
    const QList<QPair<const char*, const char*>> cases{
        {"../x", "http://radio.example/lists/x"},
        {"x", "http://radio.example/lists/dir/x"},
        {"/x", "http://radio.example/x"},
        {"?q", "http://radio.example/lists/dir/p.EXT?q"},
        {"sub/../y.mp3?a=1&b=2", "http://radio.example/lists/dir/y.mp3?a=1&b=2"},
        {"x%20y.mp3", "http://radio.example/lists/dir/x%20y.mp3"},
        {"\xC5\xA1ljivo.mp3", "http://radio.example/lists/dir/%C5%A1ljivo.mp3"},
        {"//mirror.example/z", "http://mirror.example/z"},
        {"icy://stream.example/live", "icy://stream.example/live"},
        {"rtsp://stream.example/live", "rtsp://stream.example/live"},
        {"file:///etc/passwd", ""},
        {"javascript:alert(1)", ""},
        {"udp://127.0.0.1:5004", ""},
        {"fd://0", ""},
    };
    // Crosses 4 formats with 14 cases into 56 rows, each named after both.
    for (const auto& [name, format] : EntryFormats)
        for (const auto& [entry, address] : cases)
            QTest::addRow("%s: %s", name, entry)
                << format << QString::fromUtf8(entry)
                << QString::fromUtf8(address).replace(QLatin1String("EXT"), QLatin1String(name));
}

void TestPlaylist::resolvesEntriesAsABrowserWould() {
    // Every format resolves a relative entry against the playlist's address the way a browser
    // resolves a link, and a request never names a local path.
    QFETCH(PlaylistFormat, format);
    QFETCH(QString, entry);
    QFETCH(QString, address);
    const QUrl base(QStringLiteral("http://radio.example/lists/dir/p.") + playlistSuffix(format));
    // The second entry is a plain good address in each row. It shows that a refused first entry is
    // skipped without ending the list or spoiling what follows.
    const QByteArray body =
        playlistText(format, {entry, QStringLiteral("http://stream.example/2")});
    QCOMPARE(int(detectPlaylist(QByteArray(), body, base)), int(format));
    const QStringList expected = address.isEmpty()
                                     ? QStringList{"http://stream.example/2"}
                                     : QStringList{address, "http://stream.example/2"};
    QCOMPARE(parsePlaylist(format, body, base), expected);
}

void TestPlaylist::readsM3uInLatin1WhenNotUtf8() {
    // An old M3U written in Latin-1: the character, not a replacement character, is asked for.
    const QUrl base(QStringLiteral("http://radio.example/lists/p.m3u"));
    // E9 opens a multi-byte sequence in UTF-8, but the g after it cannot continue one, so the text
    // is not UTF-8. Read as Latin-1 it is U+00E9, whose UTF-8 bytes C3 A9 give %C3%A9 in the
    // address. The g is no hex digit either, so it also ends the escape in the literal.
    QCOMPARE(parsePlaylist(PlaylistFormat::M3u, "#EXTM3U\nr\xE9gion.mp3\n", base),
             QStringList{"http://radio.example/lists/r%C3%A9gion.mp3"});
}

void TestPlaylist::readsTheFirstEntriesOnly_data() {
    QTest::addColumn<PlaylistFormat>("format");
    for (const auto& [name, format] : EntryFormats)
        QTest::newRow(name) << format;
}

void TestPlaylist::readsTheFirstEntriesOnly() {
    // Of 150 entries the first MaxPlaylistEntries count, also when some of them are of no use.
    QFETCH(PlaylistFormat, format);
    QStringList entries;
    // Each tenth entry is a file: address that gets left out, so useful and useless entries are
    // mixed evenly.
    for (int i = 1; i <= 150; ++i)
        entries << (i % 10 == 0 ? QStringLiteral("file:///dev/zero")
                                : QStringLiteral("http://stream.example/%1").arg(i));
    const QStringList found =
        parsePlaylist(format, playlistText(format, entries), QUrl("http://radio.example/p"));
    // The limit counts entries read, not entries kept. With a limit of 100, ten of those read
    // would be useless, leaving 90, and the last kept would be number 99. If useless ones did not
    // count, the list would be longer. The arithmetic holds only while the limit is a multiple of
    // 10 and at most 150.
    QCOMPARE(found.size(), MaxPlaylistEntries - MaxPlaylistEntries / 10);
    QCOMPARE(found.first(), QStringLiteral("http://stream.example/1"));
    QCOMPARE(found.last(), QStringLiteral("http://stream.example/%1").arg(MaxPlaylistEntries - 1));
}

// Runs the tests under a QCoreApplication, which gives the event loop the fetcher needs without a
// display.
QTEST_GUILESS_MAIN(TestPlaylist)
#include "tst_playlist.moc"
