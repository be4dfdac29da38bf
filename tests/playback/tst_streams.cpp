// Streams that keep playing, against a real Icecast server (scripts/streamserver.py) and a
// loopback HTTP server for playlists (tests/support/listserver.py): playlist links play their
// first stream that opens, a stream that drops is reopened while its source comes back (for as
// long as it takes, the pauses growing to half a minute, the next try at once when the network
// is back), and a station that never played fails at once; relative playlist entries are asked
// of the playlist's own server, and a station tries at most ten streams. Streams and playlist
// fetches go through the proxy that the environment names for their address (a logging proxy
// on loopback, tests/support/loggingproxy.py), or straight to the server when no_proxy says so.
// Audio goes to "fakesink sync=true".

#include "loggingproxy.h"
#include "playback/mediaengine.h"
#include "playback/streamprobe.h"
#include "playback/streamroute.h"
#include "playlisttext.h"
#include "requestlog.h"
#include "serverprocess.h"
#include "statelog.h"
#include "streamserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using State = QList<int>;
constexpr int Stopped = MediaEngine::wmppsStopped;
constexpr int Playing = MediaEngine::wmppsPlaying;
constexpr int Opening = MediaEngine::wmppsTransitioning;
constexpr int Failed = MediaEngine::wmppsReady;

// Short pauses keep the tests quick; the order of events is the same as with 1, 2, 4, 8, 8 s.
const QList<int> QuickDelays{300, 600, 1200, 2400, 2400};

class TestStreams : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void playsPlaylistLinks_data();
    void playsPlaylistLinks();
    void failsWhenNoEntryOpens_data();
    void failsWhenNoEntryOpens();
    void reconnectsWhileTheSourceComesBack();
    void keepsTryingAfterTheListedPauses();
    void pausesBetweenTries_data();
    void pausesBetweenTries();
    void networkBackTriesAtOnce();
    void probeTellsAStreamFromTheRest_data();
    void probeTellsAStreamFromTheRest();
    void neverPlayedFailsAtOnce();
    void stopOrAnotherStationEndsTheTries_data();
    void stopOrAnotherStationEndsTheTries();
    void namesTheSongOnAir();
    void decodesTheSongTitle_data();
    void decodesTheSongTitle();
    void requestsRelativeEntriesOfThePlaylistsServer_data();
    void requestsRelativeEntriesOfThePlaylistsServer();
    void followsTheProxyRule_data();
    void followsTheProxyRule();

private:
    QString web(const QString& path) const { return m_web.url(path); }
    void writePlaylist(const QString& name, const QByteArray& text);
    // Plays mount until state 3, then takes its source away.
    bool playThenDrop(const QString& mount);

    StreamServer m_icecast;
    QTemporaryDir m_webroot;
    ServerProcess m_web;
    // Every request m_web is sent.
    QString m_requestLog;
    int m_closedPort = 0;
    std::unique_ptr<ClosedPort> m_closed;
    std::unique_ptr<MediaEngine> m_engine;
    std::unique_ptr<StateLog> m_log;
    LoggingProxy m_proxy;
};

void TestStreams::writePlaylist(const QString& name, const QByteArray& text) {
    QFile file(m_webroot.filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QByteArray body = text;
    body.replace("ICECAST/", m_icecast.base().toUtf8());
    body.replace("CLOSED", QByteArray::number(m_closedPort));
    body.replace("WEB/", web(QString()).toUtf8());
    file.write(body);
}

void TestStreams::initTestCase() {
    QVERIFY(m_webroot.isValid());
    QVERIFY2(m_icecast.start({QStringLiteral("a.mp3:mp3:64"), QStringLiteral("b.ogg:vorbis:64"),
                              QStringLiteral("r.mp3:mp3:64"), QStringLiteral("g.mp3:mp3:64"),
                              QStringLiteral("s.mp3:mp3:64"), QStringLiteral("t.mp3:mp3:64")}),
             qPrintable(m_icecast.error()));
    m_closed = std::make_unique<ClosedPort>();
    m_closedPort = m_closed->port();

    // A few seconds of MP3 for the ICY stream of listserver.py, which repeats it.
    QProcess encoder;
    encoder.start(QStringLiteral("gst-launch-1.0"),
                  {"-q", "audiotestsrc", "num-buffers=200", "!",
                   "audio/x-raw,rate=44100,channels=2", "!", "audioconvert", "!", "lamemp3enc",
                   "target=bitrate", "bitrate=64", "cbr=true", "!", "filesink",
                   "location=" + m_webroot.filePath(QStringLiteral("tone.mp3"))});
    QVERIFY(encoder.waitForFinished(30000));
    QCOMPARE(encoder.exitCode(), 0);

    QVERIFY(QDir(m_webroot.path()).mkpath(QStringLiteral("lists/dir")));
    m_requestLog = m_webroot.filePath(QStringLiteral("requests.log"));
    QVERIFY2(m_web.start(m_webroot.path(), {QStringLiteral("--log"), m_requestLog}),
             qPrintable(m_web.error()));
    QVERIFY2(m_proxy.start(), qPrintable(m_proxy.error()));

    // A refused stream and a missing mount before the one that plays.
    writePlaylist(QStringLiteral("fallback.pls"), "[playlist]\r\nnumberofentries=3\r\n"
                                                  "file1=http://127.0.0.1:CLOSED/gone.mp3\r\n"
                                                  "file2=ICECAST/missing.mp3\r\n"
                                                  "file3=ICECAST/a.mp3\r\n");
    // A playlist under a stream's name, served as audio/mpeg.
    writePlaylist(QStringLiteral("listen.mp3"), "[playlist]\nFile1=ICECAST/b.ogg\n");
    writePlaylist(QStringLiteral("dead.m3u"),
                  "#EXTM3U\nhttp://127.0.0.1:CLOSED/one\nICECAST/missing.mp3\n");
    writePlaylist(QStringLiteral("proxied.pls"), "[playlist]\nFile1=ICECAST/a.mp3\n");
    writePlaylist(QStringLiteral("empty.pls"), "[playlist]\nNumberOfEntries=0\n");
    // Playlists that list playlists: Icecast's own .m3u, and one that lists only itself.
    writePlaylist(QStringLiteral("nested.pls"), "[playlist]\nFile1=ICECAST/b.ogg.m3u\n");
    writePlaylist(QStringLiteral("loop.pls"), "[playlist]\nFile1=WEB/loop.pls\n");
    // Refused streams before the one that plays: nine of them, and ten.
    for (const int dead : {9, 10}) {
        QStringList entries;
        for (int i = 1; i <= dead; ++i)
            entries << QStringLiteral("http://127.0.0.1:CLOSED/dead%1.mp3").arg(i);
        entries << QStringLiteral("ICECAST/a.mp3");
        writePlaylist(QStringLiteral("dead%1.m3u").arg(dead),
                      playlistText(PlaylistFormat::M3u, entries));
    }
}

void TestStreams::cleanupTestCase() {
    m_proxy.stop();
    m_log.reset();
    m_engine.reset();
    m_web.stop();
    m_icecast.stop();
}

void TestStreams::init() {
    m_engine = std::make_unique<MediaEngine>();
    m_engine->network()->setBufferingTime(1000);
    m_engine->setReconnectDelays(QuickDelays);
    m_log = std::make_unique<StateLog>(m_engine.get());
}

void TestStreams::cleanup() {
    m_log.reset();
    m_engine.reset();
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy"})
        qunsetenv(name);
}

void TestStreams::playsPlaylistLinks_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<int>("kbit");
    QTest::newRow("Icecast's .m3u of an MP3 mount") << "ICECAST/a.mp3.m3u" << 64;
    QTest::newRow("Icecast's .xspf of an Ogg mount") << "ICECAST/b.ogg.xspf" << 64;
    QTest::newRow("refused and missing entries first") << "WEB/fallback.pls" << 64;
    QTest::newRow("a playlist under a stream's name") << "WEB/listen.mp3?type=audio/mpeg" << 64;
    QTest::newRow("a playlist that lists a playlist") << "WEB/nested.pls" << 64;
    QTest::newRow("the tenth stream plays") << "WEB/dead9.m3u" << 64;
}

void TestStreams::playsPlaylistLinks() {
    QFETCH(QString, link);
    QFETCH(int, kbit);
    link.replace(QLatin1String("ICECAST/"), m_icecast.base());
    link.replace(QLatin1String("WEB/"), web(QString()));
    m_log->open(QStringLiteral("Radio 1"), link);
    QVERIFY(m_log->waitFor(Playing, 20000));
    QTest::qWait(200); // negative check: nothing after Playing
    // The listener sees the station open and play; entries that failed on the way show nothing.
    QCOMPARE(m_log->states, (State{Opening, Playing}));
    QCOMPARE(m_log->bitRates.last(), kbit * 1000);
    QCOMPARE(m_log->texts.last(),
             QStringLiteral("Status: Slusate Radio 1 sa brzinom od %1 Kbit/s..").arg(kbit));
    QCOMPARE(m_engine->URL(), link);
}

void TestStreams::failsWhenNoEntryOpens_data() {
    QTest::addColumn<QString>("link");
    QTest::newRow("every entry refused or missing") << "WEB/dead.m3u";
    QTest::newRow("a playlist without entries") << "WEB/empty.pls";
    QTest::newRow("a playlist that lists only itself") << "WEB/loop.pls";
    QTest::newRow("a playlist link that is not found") << "WEB/nowhere.pls";
    QTest::newRow("a web page under a stream's name") << "WEB/@200/page.mp3";
    QTest::newRow("ten refused streams: the eleventh is not tried") << "WEB/dead10.m3u";
}

void TestStreams::failsWhenNoEntryOpens() {
    QFETCH(QString, link);
    link.replace(QLatin1String("WEB/"), web(QString()));
    m_log->open(QStringLiteral("Radio 2"), link);
    QVERIFY(m_log->waitFor(Failed, 30000));
    QTest::qWait(300); // negative check: nothing after the failure
    QCOMPARE(m_log->states, (State{Opening, Failed}));
    QCOMPARE(m_log->texts.last(),
             QStringLiteral("Status: Radio 2 se nije mogao ucitati. Probaj opet!"));
}

bool TestStreams::playThenDrop(const QString& mount) {
    m_log->open(QStringLiteral("Radio R"), m_icecast.url(mount));
    if (!m_log->waitFor(Playing))
        return false;
    return m_icecast.kill(mount);
}

void TestStreams::reconnectsWhileTheSourceComesBack() {
    QVERIFY(playThenDrop(QStringLiteral("r.mp3")));
    // The buffer drains (about 3 s), then the tries begin; two of them find no source.
    QVERIFY(QTest::qWaitFor([&] { return m_log->states.count(Opening) >= 3; }, 20000));
    QVERIFY2(m_icecast.restart(QStringLiteral("r.mp3")), qPrintable(m_icecast.error()));
    QVERIFY(m_log->waitFor(Playing, 20000, 2));
    QTest::qWait(200); // negative check: nothing after Playing

    const State states = m_log->states;
    QVERIFY2(!states.contains(Failed), qPrintable(QDebug::toString(states)));
    QCOMPARE(states.mid(0, 3), (State{Opening, Playing, Opening}));
    QCOMPARE(states.last(), Playing);
    // Every try shows the opening text, and playing again shows the rate again.
    QCOMPARE(m_log->texts.at(2), QStringLiteral("Status: Lumra Radio pokusava otvoriti Radio R.."));
    QCOMPARE(m_log->texts.last(),
             QStringLiteral("Status: Slusate Radio R sa brzinom od 64 Kbit/s.."));
}

void TestStreams::keepsTryingAfterTheListedPauses() {
    // Three listed pauses, then 600 and 1200 ms: the tries go on past the list, the station
    // shows as opening all along and never as failed, and it plays when its source is back.
    m_engine->setReconnectDelays({100, 200, 300});
    QVERIFY(playThenDrop(QStringLiteral("g.mp3")));
    // The opening state at the drop, then one for each try: five tries.
    QVERIFY(QTest::qWaitFor([&] { return m_log->states.count(Opening) >= 7; }, 30000));
    QVERIFY(m_engine->isReconnecting());
    QVERIFY2(!m_log->states.contains(Failed), qPrintable(QDebug::toString(m_log->states)));
    QCOMPARE(m_log->texts.last(),
             QStringLiteral("Status: Lumra Radio pokusava otvoriti Radio R.."));
    QVERIFY2(m_icecast.restart(QStringLiteral("g.mp3")), qPrintable(m_icecast.error()));
    QVERIFY(m_log->waitFor(Playing, 20000, 2));
    QVERIFY(!m_engine->isReconnecting());
    QVERIFY(!m_log->states.contains(Failed));
}

void TestStreams::pausesBetweenTries_data() {
    QTest::addColumn<QList<int>>("delays");
    QTest::addColumn<QList<int>>("pauses");
    QTest::newRow("the window's") << StreamRoute::defaultReconnectDelays()
                                  << QList<int>{1000, 2000, 4000, 8000, 8000, 16000, 30000, 30000};
    QTest::newRow("short ones double")
        << QList<int>{100, 200} << QList<int>{100, 200, 400, 800, 1600, 3200, 6400};
    QTest::newRow("one long pause") << QList<int>{45000} << QList<int>{45000, 30000, 30000};
    QTest::newRow("zero") << QList<int>{0} << QList<int>{0, 2, 4, 8};
}

void TestStreams::pausesBetweenTries() {
    QFETCH(QList<int>, delays);
    QFETCH(QList<int>, pauses);
    StreamRoute route({[](const QString&) {}, [] {}, [] {}});
    route.setReconnectDelays(delays);
    QList<int> schedule;
    for (int i = 0; i < pauses.size(); ++i)
        schedule << route.pauseBefore(i);
    QCOMPARE(schedule, pauses);
    // However long the loss, never more than the README's 30 seconds.
    QCOMPARE(route.pauseBefore(1000000), 30000);
}

void TestStreams::networkBackTriesAtOnce() {
    // A route whose stream played and dropped, waiting an hour for its next try: the desktop's
    // word that the network is back opens it at once; said again during the try, nothing more.
    QStringList opened;
    StreamRoute route({[&](const QString& address) { opened << address; }, [] {}, [] {}});
    route.setReconnectDelays({3600000});
    route.networkBack(); // nothing to reopen yet
    route.begin(QStringLiteral("http://127.0.0.1:1/live"));
    QCOMPARE(opened.size(), 1);
    route.networkBack(); // opening, never played: nothing to bring forward
    QCOMPARE(opened.size(), 1);
    route.played();
    QVERIFY(route.recover(true, true));
    QVERIFY(route.isWaiting());
    route.networkBack();
    QCOMPARE(opened, (QStringList{QStringLiteral("http://127.0.0.1:1/live"),
                                  QStringLiteral("http://127.0.0.1:1/live")}));
    QVERIFY(!route.isWaiting());
    QVERIFY(route.isReconnecting());
    route.networkBack();
    QCOMPARE(opened.size(), 2);
    // Stop ends the tries; the network coming back later opens nothing.
    QVERIFY(route.recover(false, true));
    route.cancel();
    route.networkBack();
    QCOMPARE(opened.size(), 2);
    QVERIFY(!route.isReconnecting());
}

void TestStreams::probeTellsAStreamFromTheRest_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("stream");
    QTest::newRow("a mount on the air") << "ICECAST/a.mp3" << true;
    QTest::newRow("a stream behind a redirect") << "WEB/@redirect/x?to=ICECAST/a.mp3" << true;
    QTest::newRow("a refused port") << "http://127.0.0.1:CLOSED/a.mp3" << false;
    QTest::newRow("a mount that is gone (404)") << "ICECAST/missing.mp3" << false;
    QTest::newRow("503") << "WEB/@503/a.mp3" << false;
    QTest::newRow("a web page in the stream's place") << "WEB/@200/a.mp3" << false;
    QTest::newRow("a server that never answers") << "WEB/@silent/a.mp3" << false;
    QTest::newRow("headers, then nothing") << "WEB/@stall-headers/tone.mp3" << false;
    QTest::newRow("not a web address") << "rtsp://127.0.0.1/a" << false;
}

void TestStreams::probeTellsAStreamFromTheRest() {
    QFETCH(QString, address);
    QFETCH(bool, stream);
    address.replace(QLatin1String("ICECAST/"), m_icecast.base());
    address.replace(QLatin1String("WEB/"), web(QString()));
    address.replace(QLatin1String("CLOSED"), QString::number(m_closedPort));
    StreamProbe probe;
    QSignalSpy answered(&probe, &StreamProbe::answered);
    QElapsedTimer clock;
    clock.start();
    probe.start(address);
    QCOMPARE(answered.size(), 0); // never from inside start()
    // Within its own deadline, whatever the server does (bounded here in seconds).
    QVERIFY(answered.wait(StreamProbe::DeadlineMs + 3000));
    QCOMPARE(answered.at(0).at(0).toBool(), stream);
    QVERIFY(!probe.isRunning());
    QTest::qWait(100); // negative check: no second answer
    QCOMPARE(answered.size(), 1);
}

void TestStreams::neverPlayedFailsAtOnce() {
    QSignalSpy spy(m_engine.get(), &MediaEngine::StatusChange);
    m_log->open(QStringLiteral("Radio 3"),
                QStringLiteral("http://127.0.0.1:%1/x.mp3").arg(m_closedPort));
    QVERIFY(m_log->waitFor(Failed, 10000));
    // No reconnect tries for a station that never played.
    QTest::qWait(QuickDelays.first() * 3); // negative check: no try
    QCOMPARE(m_log->states, (State{Opening, Failed}));
}

void TestStreams::stopOrAnotherStationEndsTheTries_data() {
    QTest::addColumn<QString>("mount");
    QTest::addColumn<bool>("stop");
    QTest::newRow("Stop") << "s.mp3" << true;
    QTest::newRow("another station") << "t.mp3" << false;
}

void TestStreams::stopOrAnotherStationEndsTheTries() {
    QFETCH(QString, mount);
    QFETCH(bool, stop);
    m_engine->setReconnectDelays({500, 500, 500, 500, 500});
    QVERIFY(playThenDrop(mount));
    QVERIFY(m_log->waitFor(Opening, 20000, 2)); // the first try
    if (stop) {
        m_engine->controls()->stop();
    } else {
        m_log->open(QStringLiteral("Radio A"), m_icecast.url(QStringLiteral("a.mp3")));
        QVERIFY(m_log->waitFor(Playing, 15000, 3));
    }
    const qsizetype settled = m_log->states.size();
    QTest::qWait(2000); // negative check: several pauses of the schedule
    QCOMPARE(m_log->states.size(), settled);
    QCOMPARE(m_log->states.last(), stop ? Stopped : Playing);
    QVERIFY2(m_icecast.restart(mount), qPrintable(m_icecast.error()));
}

void TestStreams::namesTheSongOnAir() {
    // Icecast passes the source's stream title on as the ICY StreamTitle.
    QSignalSpy titles(m_engine.get(), &MediaEngine::streamTitleChanged);
    m_log->open(QStringLiteral("Radio 1"), m_icecast.url(QStringLiteral("a.mp3")));
    QVERIFY(m_log->waitFor(Playing));
    QVERIFY(titles.wait(8000) || !titles.isEmpty());
    QVERIFY(!titles.last().at(0).toString().isEmpty());
}

void TestStreams::decodesTheSongTitle_data() {
    QTest::addColumn<QString>("titleBytes");
    QTest::addColumn<QString>("title");
    QTest::newRow("Windows-1250, as the stations' old software sends it")
        << "Zdravko%20%C8oli%E6%20-%20%8Aljivo" << QStringLiteral("Zdravko Čolić - Šljivo");
    QTest::newRow("valid UTF-8 stays UTF-8")
        << "%C4%90or%C4%91e%20Bala%C5%A1evi%C4%87" << QStringLiteral("Đorđe Balašević");
}

void TestStreams::decodesTheSongTitle() {
    QFETCH(QString, titleBytes);
    QFETCH(QString, title);
    // Set before GStreamer started, since the test did not set it itself.
    QCOMPARE(qgetenv("GST_ICY_TAG_ENCODING"), QByteArray("Windows-1250"));
    QSignalSpy titles(m_engine.get(), &MediaEngine::streamTitleChanged);
    m_log->open(QStringLiteral("Radio ICY"), web("@icy/tone.mp3?title=" + titleBytes));
    QVERIFY(m_log->waitFor(Playing));
    QVERIFY(QTest::qWaitFor([&] { return !titles.isEmpty(); }, 8000));
    QCOMPARE(titles.last().at(0).toString(), title);
}

void TestStreams::requestsRelativeEntriesOfThePlaylistsServer_data() {
    QTest::addColumn<PlaylistFormat>("format");
    QTest::addColumn<QString>("entry");
    // The path the entry is asked for; the playlist is /lists/dir/rel.EXT.
    QTest::addColumn<QString>("path");
    const QList<QPair<const char*, const char*>> cases{
        {"../x", "/lists/x"}, {"x", "/lists/dir/x"}, {"/x", "/x"}, {"?q", "/lists/dir/rel.EXT?q"}};
    for (const PlaylistFormat format :
         {PlaylistFormat::Pls, PlaylistFormat::M3u, PlaylistFormat::Asx, PlaylistFormat::Xspf}) {
        const QString suffix = playlistSuffix(format);
        for (const auto& [entry, path] : cases)
            QTest::addRow("%s: %s", qPrintable(suffix), entry)
                << format << QString::fromUtf8(entry)
                << QString::fromUtf8(path).replace(QLatin1String("EXT"), suffix);
    }
}

void TestStreams::requestsRelativeEntriesOfThePlaylistsServer() {
    // The station link redirects to the playlist: its entries are relative to where it was
    // found, and the only requests are the link, the playlist and the entry (no local path).
    QFETCH(PlaylistFormat, format);
    QFETCH(QString, entry);
    QFETCH(QString, path);
    const QString playlist = QStringLiteral("/lists/dir/rel.") + playlistSuffix(format);
    writePlaylist(playlist.mid(1), playlistText(format, {entry}));
    const QString link = web(QStringLiteral("@redirect/moved.%1?to=").arg(playlistSuffix(format))) +
                         web(playlist.mid(1));
    clearRequestLog(m_requestLog);
    m_log->open(QStringLiteral("Radio R"), link);
    QVERIFY(m_log->waitFor(Failed, 20000));
    QTest::qWait(200); // negative check: no fourth request
    const QStringList requested = requestedPaths(m_requestLog);
    QCOMPARE(requested.size(), 3);
    QVERIFY2(requested.at(0).startsWith(QLatin1String("/@redirect/")), qPrintable(requested.at(0)));
    QCOMPARE(requested.mid(1), (QStringList{playlist, path}));
}

void TestStreams::followsTheProxyRule_data() {
    // Variables set for the row; PROXY is the logging proxy, CLOSED a port that refuses.
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("link");
    // The requests the proxy is sent (ICECAST/, WEB/ filled in); empty: straight to the servers.
    QTest::addColumn<QStringList>("proxied");
    QTest::addColumn<int>("outcome");
    const QString stream = QStringLiteral("ICECAST/a.mp3");
    const QString playlist = QStringLiteral("WEB/proxied.pls");
    QTest::newRow("http_proxy") << QStringList{"http_proxy=PROXY"} << stream
                                << QStringList{"GET " + stream} << Playing;
    QTest::newRow("no_proxy names the stream's host")
        << QStringList{"http_proxy=PROXY", "no_proxy=127.0.0.1"} << stream << QStringList{}
        << Playing;
    QTest::newRow("no_proxy names its network")
        << QStringList{"http_proxy=PROXY", "no_proxy=lista.example.org,127.0.0.0/8"} << stream
        << QStringList{} << Playing;
    // localhost is another name, not this address (curl's rule).
    QTest::newRow("no_proxy localhost") << QStringList{"http_proxy=PROXY", "no_proxy=localhost"}
                                        << stream << QStringList{"GET " + stream} << Playing;
    QTest::newRow("https_proxy is not for http")
        << QStringList{"https_proxy=PROXY"} << stream << QStringList{} << Playing;
    QTest::newRow("all_proxy") << QStringList{"all_proxy=PROXY"} << stream
                               << QStringList{"GET " + stream} << Playing;
    // The playlist fetcher (curl) and the stream (GStreamer) decide alike.
    QTest::newRow("playlist through the proxy")
        << QStringList{"http_proxy=PROXY"} << playlist
        << QStringList{"GET " + playlist, "GET " + stream} << Playing;
    QTest::newRow("playlist, no_proxy") << QStringList{"http_proxy=PROXY", "no_proxy=127.0.0.1"}
                                        << playlist << QStringList{} << Playing;
    // A proxy the stream cannot go through: it does not go round it either.
    QTest::newRow("socks proxy") << QStringList{"all_proxy=socks5://127.0.0.1:CLOSED"} << stream
                                 << QStringList{} << Failed;
}

void TestStreams::followsTheProxyRule() {
    QFETCH(QStringList, environment);
    QFETCH(QString, link);
    QFETCH(QStringList, proxied);
    QFETCH(int, outcome);
    const auto filled = [&](QString text) {
        return text.replace(QLatin1String("ICECAST/"), m_icecast.base())
            .replace(QLatin1String("WEB/"), web(QString()))
            .replace(QLatin1String("PROXY"), m_proxy.address())
            .replace(QLatin1String("CLOSED"), QString::number(m_closedPort));
    };
    for (const QString& setting : environment) {
        const qsizetype equals = setting.indexOf(u'=');
        qputenv(setting.left(equals).toLatin1().constData(),
                filled(setting.mid(equals + 1)).toUtf8());
    }
    for (QString& request : proxied)
        request = filled(request);
    m_proxy.clear();
    clearRequestLog(m_requestLog);

    m_log->open(QStringLiteral("Radio P"), filled(link));
    QVERIFY(m_log->waitFor(outcome, 20000));
    QTest::qWait(300); // negative check: nothing after the outcome
    QCOMPARE(m_log->states, (State{Opening, outcome}));
    QCOMPARE(m_proxy.requests(), proxied);
}

QTEST_GUILESS_MAIN(TestStreams)
#include "tst_streams.moc"
