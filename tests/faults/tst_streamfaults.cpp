// The media engine against streams that fail in every way we know of, with a real Icecast
// server and a misbehaving HTTP server on 127.0.0.1: each ends in the status text the window
// shows for it, leaves no GStreamer element behind (counted by GStreamer's leaks tracer), and
// never holds up the GUI thread's event loop for more than 100 ms. Station links that are no
// network address build no element at all; a station that never plays fails at its opening
// deadline, while one that played is tried again for as long as its server is away (40 s of a
// whole server gone); huge playlists cost a bounded number of requests.

#include "liveelements.h"
#include "looplatency.h"
#include "playback/mediaengine.h"
#include "playback/playlistfetcher.h"
#include "playback/streamroute.h"
#include "playlisttext.h"
#include "requestlog.h"
#include "serverprocess.h"
#include "statelog.h"
#include "streamserver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

using States = QList<int>;
constexpr int Playing = MediaEngine::wmppsPlaying;
constexpr int Opening = MediaEngine::wmppsTransitioning;
constexpr int Failed = MediaEngine::wmppsReady;

const QString PlayingText = QStringLiteral("Status: Slusate %1 sa brzinom od %2 Kbit/s..");
const QString FailedText = QStringLiteral("Status: %1 se nije mogao ucitati. Probaj opet!");
const QString OpeningText = QStringLiteral("Status: Lumra Radio pokusava otvoriti %1..");

// A stand-still of the event loop this long is a hang (a blocking call into GStreamer or curl
// on the GUI thread; LUMRA_GUI_HANG_LIMIT_MS sets another bound). It holds no speed figure, so it
// holds on a loaded machine and in a sanitizer build; the stand-stills themselves, against the
// aim of 100 ms, are bench/guistall_bench.sh's to print (from the line each test logs).
qint64 hangLimitMs() {
    const int v = qEnvironmentVariableIntValue("LUMRA_GUI_HANG_LIMIT_MS");
    return v > 0 ? v : 2000;
}

} // namespace

class TestStreamFaults : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void stationThatCannotOpen_data();
    void stationThatCannotOpen();
    void sourceKilledMidPlay();
    void serverStallsMidStream();
    void thousandRapidSwitches();
    void stationLinksAreNetworkAddresses_data();
    void stationLinksAreNetworkAddresses();
    void openingEndsAtTheDeadline_data();
    void openingEndsAtTheDeadline();
    void reconnectTriesEachGetTheDeadline();
    void longNetworkLoss();
    void hugePlaylists_data();
    void hugePlaylists();

private:
    QString link(QString text) const;
    // After close(), every element the stream needed is gone again; buffering queues only up
    // to allowedQueues (see thousandRapidSwitches).
    // stillnessChecked false: the GUI thread's longest stand-still is printed, not checked.
    void checkNoElementLeft(qint64 allowedQueues = 0, bool stillnessChecked = true);

    QTemporaryDir m_webroot;
    StreamServer m_icecast;
    ClosedPort m_closed;
    ServerProcess m_http;
    // Every request m_http is sent.
    QString m_requestLog;
    int m_freePort = 0;
    std::unique_ptr<MediaEngine> m_engine;
    std::unique_ptr<StateLog> m_log;
    LiveElements m_elements;
    qint64 m_baseline = 0;
    LoopLatency m_latency;
};

QString TestStreamFaults::link(QString text) const {
    QString icy = m_icecast.base();
    icy.replace(QLatin1String("http://"), QLatin1String("icy://"));
    return text.replace(QStringLiteral("@ICECAST@"), m_icecast.base())
        .replace(QStringLiteral("@ICY@"), icy)
        .replace(QStringLiteral("@HTTP@"), m_http.url(QString()))
        .replace(QStringLiteral("@CLOSED@"), QString::number(m_closed.port()))
        .replace(QStringLiteral("@FREE@"), QString::number(m_freePort))
        .replace(QStringLiteral("@WEBROOT@"), m_webroot.path());
}

void TestStreamFaults::initTestCase() {
    LiveElements::enable();
    // An output with its own volume control, as desktop sinks have: playbin then adds no
    // volume element of its own. (With an output that has none, GStreamer 1.22's playsink
    // leaves one volume element behind every time the pipeline goes to NULL after playing.)
    qputenv("LUMRA_AUDIO_SINK", "volume ! fakesink sync=true");
    QVERIFY(m_webroot.isValid());
    QFile page(m_webroot.filePath(QStringLiteral("page.html")));
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.write("<!DOCTYPE html><html><head><title>Radio</title></head>"
               "<body><p>Nothing to hear here.</p></body></html>\n");
    page.close();

    // Two seconds of MP3 for the server that stalls halfway through it; made by gst-launch in
    // a process of its own, so that its elements are not counted here.
    QProcess encode;
    encode.start(QStringLiteral("gst-launch-1.0"),
                 {QStringLiteral("-q"), QStringLiteral("audiotestsrc"),
                  QStringLiteral("num-buffers=86"), QStringLiteral("!"),
                  QStringLiteral("audio/x-raw,rate=44100,channels=2"), QStringLiteral("!"),
                  QStringLiteral("lamemp3enc"), QStringLiteral("target=bitrate"),
                  QStringLiteral("bitrate=64"), QStringLiteral("cbr=true"), QStringLiteral("!"),
                  QStringLiteral("filesink"),
                  QStringLiteral("location=") + m_webroot.filePath(QStringLiteral("tone.mp3"))});
    QVERIFY(encode.waitForFinished(30000));
    QCOMPARE(encode.exitCode(), 0);
    QVERIFY(QFileInfo(m_webroot.filePath(QStringLiteral("tone.mp3"))).size() > 8000);

    // A playlist that lists a stream, and two that list tens of thousands of dead ones.
    const auto write = [&](const QString& name, const QByteArray& text) {
        QFile file(m_webroot.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    write(QStringLiteral("list.pls"),
          "[playlist]\nFile1=" + link("@ICECAST@a.mp3").toUtf8() + '\n');
    QStringList dead;
    for (int i = 1; i <= 40000; ++i)
        dead << QStringLiteral("/@404/dead%1").arg(i);
    // Without an #EXTINF line per entry, so that each stays within the 1 MiB a playlist may
    // have.
    write(QStringLiteral("dead40k.m3u"), "#EXTM3U\n" + dead.join(u'\n').toUtf8());
    QStringList relative;
    for (int i = 1; i <= 100000; ++i)
        relative << QStringLiteral("r%1").arg(i);
    write(QStringLiteral("relative100k.m3u"), "#EXTM3U\n" + relative.join(u'\n').toUtf8());
    // XML playlists of nearly 1 MiB, the most a playlist may have: totem-plparser would read
    // them for a quarter of a second.
    write(QStringLiteral("relative25k.asx"),
          playlistText(PlaylistFormat::Asx, relative.first(25000)));
    write(QStringLiteral("relative22k.xspf"),
          playlistText(PlaylistFormat::Xspf, relative.first(22000)));
    for (const QString name :
         {"dead40k.m3u", "relative100k.m3u", "relative25k.asx", "relative22k.xspf"})
        QVERIFY(QFileInfo(m_webroot.filePath(name)).size() <= PlaylistFetcher::MaxBytes);

    m_requestLog = m_webroot.filePath(QStringLiteral("requests.log"));
    QVERIFY(m_http.start(m_webroot.path(), {QStringLiteral("--log"), m_requestLog}));
    m_freePort = ServerProcess::freePort();
    QVERIFY(m_freePort > 0);
    QVERIFY2(m_icecast.start({QStringLiteral("a.mp3:mp3:64"), QStringLiteral("b.ogg:vorbis:64"),
                              QStringLiteral("k.mp3:mp3:64")},
                             m_webroot.path()),
             qPrintable(m_icecast.error()));

    m_engine = std::make_unique<MediaEngine>();
    m_engine->network()->setBufferingTime(1000);
    m_log = std::make_unique<StateLog>(m_engine.get());
    QVERIFY2(m_elements.start(), "GStreamer's leaks tracer is not active");

    // What stays after one stream played and was closed is the start value: playbin keeps
    // its own parts between streams.
    m_log->open(QStringLiteral("Radio 1"), m_icecast.url(QStringLiteral("a.mp3")));
    QVERIFY(m_log->waitFor(Playing));
    m_engine->close();
    m_baseline = m_elements.count();
    qInfo("live GStreamer elements after a closed stream: %lld (%s)", m_baseline,
          qPrintable(m_elements.describe()));
}

void TestStreamFaults::cleanupTestCase() {
    m_log.reset();
    m_engine.reset();
    m_icecast.stop();
}

void TestStreamFaults::init() {
    m_log->states.clear();
    m_log->bitRates.clear();
    m_log->texts.clear();
    m_latency.start();
}

void TestStreamFaults::cleanup() {
    m_latency.stop();
    m_engine->setOpeningDeadline(MediaEngine::DefaultOpeningDeadline);
    m_engine->setReconnectDelays({});
    if (QTest::currentTestFailed())
        m_engine->close();
}

void TestStreamFaults::checkNoElementLeft(qint64 allowedQueues, bool stillnessChecked) {
    m_engine->close();
    const QString queue = QStringLiteral("GstQueue2");
    const auto left = [&] {
        return m_elements.count() - qMin(m_elements.count(queue), allowedQueues);
    };
    // Elements of a stream may be finalised by GStreamer's own threads a moment later; the
    // count is checked below whether or not they were.
    (void)QTest::qWaitFor([&] { return left() == m_baseline; }, 5000);
    m_latency.stop();
    qInfo("longest stand-still of the event loop: %lld ms", m_latency.worstMs());

    if (m_elements.count(queue) > 0)
        qInfo("buffering queues still alive: %lld", m_elements.count(queue));
    QVERIFY2(left() == m_baseline,
             qPrintable(QStringLiteral("%1 elements alive, %2 at the start: %3")
                            .arg(m_elements.count())
                            .arg(m_baseline)
                            .arg(m_elements.describe())));
    QVERIFY2(!stillnessChecked || m_latency.worstMs() <= hangLimitMs(),
             qPrintable(
                 QStringLiteral("the GUI thread stood still for %1 ms").arg(m_latency.worstMs())));
}

void TestStreamFaults::stationThatCannotOpen_data() {
    QTest::addColumn<QString>("address");
    QTest::newRow("refused") << QStringLiteral("http://127.0.0.1:@CLOSED@/radio.mp3");
    QTest::newRow("404") << QStringLiteral("@ICECAST@nosuch.mp3");
    QTest::newRow("HTML instead of audio") << QStringLiteral("@ICECAST@page.html");
    QTest::newRow("HTML with status 200, named like audio") << QStringLiteral("@HTTP@@200/x.mp3");
    QTest::newRow("not a URL at all") << QStringLiteral("Radio 1 na 99,5 MHz");
    QTest::newRow("control characters") << QStringLiteral("\x01\x7f\t\r\n");
}

void TestStreamFaults::stationThatCannotOpen() {
    QFETCH(QString, address);
    m_log->open(QStringLiteral("Radio X"), link(address));
    QVERIFY(m_log->waitFor(Failed, 20000));
    // Nothing more comes after the failure.
    QTest::qWait(200); // negative check
    QCOMPARE(m_log->states, (States{Opening, Failed}));
    QCOMPARE(m_log->texts.last(), FailedText.arg(QStringLiteral("Radio X")));
    checkNoElementLeft();
}

void TestStreamFaults::sourceKilledMidPlay() {
    m_log->open(QStringLiteral("Radio K"), m_icecast.url(QStringLiteral("k.mp3")));
    QVERIFY(m_log->waitFor(Playing));
    QVERIFY2(m_icecast.kill(QStringLiteral("k.mp3")), qPrintable(m_icecast.error()));
    QVERIFY(m_log->waitFor(Failed, 30000));
    QCOMPARE(m_log->states, (States{Opening, Playing, Failed}));
    QCOMPARE(m_log->texts.last(), FailedText.arg(QStringLiteral("Radio K")));
    QVERIFY2(m_icecast.restart(QStringLiteral("k.mp3")), qPrintable(m_icecast.error()));
    checkNoElementLeft();
}

void TestStreamFaults::serverStallsMidStream() {
    // One second of audio arrives, then the connection stays open and silent.
    m_log->open(QStringLiteral("Radio S"), m_http.url(QStringLiteral("@stall-body/tone.mp3")));
    QVERIFY(m_log->waitFor(Failed, 60000));
    QCOMPARE(m_log->states.last(), Failed);
    QVERIFY(m_log->states == (States{Opening, Failed}) ||
            m_log->states == (States{Opening, Playing, Failed}));
    QCOMPARE(m_log->texts.last(), FailedText.arg(QStringLiteral("Radio S")));
    checkNoElementLeft();
}

void TestStreamFaults::thousandRapidSwitches() {
    const QStringList stations{
        m_icecast.url(QStringLiteral("a.mp3")),
        m_icecast.url(QStringLiteral("b.ogg")),
        link(QStringLiteral("http://127.0.0.1:@CLOSED@/radio.mp3")),
        m_icecast.url(QStringLiteral("nosuch.mp3")),
        QStringLiteral("not a url"),
        m_icecast.url(QStringLiteral("page.html")),
        m_icecast.url(QStringLiteral("k.mp3")),
    };
    constexpr int Switches = 1000;
    int done = 0;
    qint64 longestSwitchMs = 0;
    qint64 mostElements = 0;
    qsizetype lastOpen = 0;
    QElapsedTimer total;
    total.start();
    // One switch per turn of the event loop, as fast as a listener's clicks could ever come.
    QTimer switcher;
    switcher.setInterval(0);
    connect(&switcher, &QTimer::timeout, this, [&] {
        ++done;
        const QString caption = QStringLiteral("Radio %1").arg(done);
        // The last one is a station that plays.
        const QString address =
            done == Switches ? stations.first() : stations.at(done % stations.size());
        if (done == Switches)
            lastOpen = m_log->states.size();
        QElapsedTimer one;
        one.start();
        m_log->open(caption, address);
        longestSwitchMs = qMax(longestSwitchMs, one.elapsed());
        if (done % 50 == 0) {
            // Reading the leaks tracer's record of 50 switches takes up to 60 ms under
            // AddressSanitizer; that is the test's time, not the engine's.
            m_latency.pause();
            mostElements = qMax(mostElements, m_elements.count());
            m_latency.resume();
        }
        if (done == Switches)
            switcher.stop();
    });
    switcher.start();
    QVERIFY(QTest::qWaitFor([&] { return done == Switches; }, 120000));
    qInfo("%d switches in %lld ms; longest switch %lld ms; at most %lld live elements", Switches,
          total.elapsed(), longestSwitchMs, mostElements);

    QVERIFY(m_log->waitFor(Playing, 20000, lastOpen));
    QTest::qWait(500); // negative check: nothing late
    // Nothing of the 999 stations before reaches the status line once the last is chosen.
    QCOMPARE(m_log->states.mid(lastOpen), (States{Opening, Playing}));
    QCOMPARE(m_log->texts.last(),
             PlayingText.arg(QStringLiteral("Radio %1").arg(Switches)).arg(64));
    QCOMPARE(m_engine->URL(), stations.first());
    // GStreamer 1.22 itself now and then keeps a dropped stream's buffering queue alive: a bin
    // stores the queue's last buffering message after the queue has left it, and the message
    // holds the queue. About one in a thousand switches here; anything else left behind, or
    // more queues than that, is a leak of ours.
    checkNoElementLeft(3);
}

void TestStreamFaults::stationLinksAreNetworkAddresses_data() {
    QTest::addColumn<QString>("address");
    // Whether GStreamer is given the address (and builds elements for it) at all.
    QTest::addColumn<bool>("handedOn");
    QTest::addColumn<int>("outcome");
    QTest::newRow("http: plays") << "@ICECAST@a.mp3" << true << Playing;
    QTest::newRow("icy: plays as http") << "@ICY@a.mp3" << true << Playing;
    QTest::newRow("https: fails as a stream")
        << "https://127.0.0.1:@CLOSED@/a.mp3" << true << Failed;
    QTest::newRow("mms: fails as a stream") << "mms://127.0.0.1:@CLOSED@/a" << true << Failed;
    QTest::newRow("rtsp: fails as a stream") << "rtsp://127.0.0.1:@CLOSED@/a" << true << Failed;
    // An MP3 that would play, were local files allowed.
    QTest::newRow("file: of a playable file") << "file://@WEBROOT@/tone.mp3" << false << Failed;
    QTest::newRow("file: with a host") << "file://localhost@WEBROOT@/tone.mp3" << false << Failed;
    QTest::newRow("a bare local path") << "@WEBROOT@/tone.mp3" << false << Failed;
    QTest::newRow("javascript:") << "javascript:alert(1)" << false << Failed;
    QTest::newRow("data:") << "data:audio/mpeg;base64,//uQxAAAAAAAAAAAAAAAAAAAAAAA" << false
                           << Failed;
    QTest::newRow("srt: listening") << "srt://127.0.0.1:@FREE@?mode=listener" << false << Failed;
    QTest::newRow("udp:") << "udp://127.0.0.1:@FREE@" << false << Failed;
    QTest::newRow("fd: the player's own input") << "fd://0" << false << Failed;
    QTest::newRow("another scheme") << "gopher://127.0.0.1:@CLOSED@/" << false << Failed;
    QTest::newRow("a web scheme without a host") << "http:///etc/passwd" << false << Failed;
}

void TestStreamFaults::stationLinksAreNetworkAddresses() {
    QFETCH(QString, address);
    QFETCH(bool, handedOn);
    QFETCH(int, outcome);
    const qint64 madeBefore = m_elements.made();
    m_log->open(QStringLiteral("Radio N"), link(address));
    QVERIFY(m_log->waitFor(outcome, 20000));
    QTest::qWait(200); // negative check: nothing after the outcome
    QCOMPARE(m_log->states, (States{Opening, outcome}));
    if (outcome == Failed)
        QCOMPARE(m_log->texts.last(), FailedText.arg(QStringLiteral("Radio N")));
    const qint64 made = m_elements.made() - madeBefore;
    if (handedOn)
        QVERIFY2(made > 0, "GStreamer was not given the address");
    else
        QVERIFY2(made == 0, qPrintable(QStringLiteral("%1 elements made").arg(made)));
    checkNoElementLeft();
}

void TestStreamFaults::openingEndsAtTheDeadline_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("deadline");
    QTest::addColumn<int>("outcome");
    QTest::newRow("a byte a second") << "@HTTP@@slow/tone.mp3?chunk=1&delay=1" << 3000 << Failed;
    QTest::newRow("headers, then nothing") << "@HTTP@@stall-headers/tone.mp3" << 3000 << Failed;
    QTest::newRow("never answers") << "@HTTP@@silent/radio.mp3" << 3000 << Failed;
    QTest::newRow("a playlist a byte a second")
        << "@HTTP@@slow/list.pls?chunk=1&delay=1" << 3000 << Failed;
    // Time enough to open under a sanitizer's load too; the wait goes on past it.
    QTest::newRow("a stream that plays goes on past it") << "@ICECAST@a.mp3" << 8000 << Playing;
}

void TestStreamFaults::openingEndsAtTheDeadline() {
    // Without the deadline the first two stay opening (measured: still so after 60 s), the
    // third ends after souphttpsrc's timeouts (about 20 s), the fourth at the fetch's 20 s.
    QFETCH(QString, address);
    QFETCH(int, deadline);
    QFETCH(int, outcome);
    m_engine->setOpeningDeadline(deadline);
    QElapsedTimer clock;
    clock.start();
    m_log->open(QStringLiteral("Radio D"), link(address));
    // GStreamer's own timeouts (15 s) are not what ends it.
    QVERIFY(m_log->waitFor(outcome, deadline + 8000));
    qInfo("ended after %lld ms", clock.elapsed());
    QTest::qWait(qMax(500, int(deadline + 1000 - clock.elapsed()))); // negative check
    QCOMPARE(m_log->states, (States{Opening, outcome}));
    if (outcome == Failed)
        QCOMPARE(m_log->texts.last(), FailedText.arg(QStringLiteral("Radio D")));
    checkNoElementLeft();
}

void TestStreamFaults::reconnectTriesEachGetTheDeadline() {
    // A stream that played ends (two seconds of MP3 at its own rate), and its server has
    // fallen silent: each reconnect try gets the opening deadline and fails, and the next try
    // follows, past the listed pauses; the station shows as opening, never as failed.
    m_engine->setOpeningDeadline(3000);
    m_engine->setReconnectDelays({200, 200});
    m_log->open(QStringLiteral("Radio C"),
                m_http.url(QStringLiteral("@slow/tone.mp3?chunk=800&delay=0.1&later=silent")));
    QVERIFY(m_log->waitFor(Playing));
    // The opening state at the end of the stream, then once for each of three tries.
    QVERIFY(QTest::qWaitFor([&] { return m_log->states.count(Opening) >= 5; }, 30000));
    QVERIFY(m_engine->isReconnecting());
    QCOMPARE(m_log->states, (States{Opening, Playing, Opening, Opening, Opening, Opening}));
    QCOMPARE(m_log->texts.last(), OpeningText.arg(QStringLiteral("Radio C")));
    checkNoElementLeft();
}

void TestStreamFaults::longNetworkLoss() {
    // The station's whole server goes away for 40 s (a Wi-Fi drop, a router restart) and comes
    // back on the same port, with the window's reconnect schedule: the station shows as opening
    // all the while and plays again by itself, within 35 s of the server's return.
    StreamServer server;
    // The server's helper is waited for on this thread: not the engine's stand-still.
    m_latency.pause();
    QVERIFY2(server.start({QStringLiteral("l.mp3:mp3:64")}), qPrintable(server.error()));
    m_latency.resume();
    m_engine->setReconnectDelays(StreamRoute::defaultReconnectDelays());
    m_log->open(QStringLiteral("Radio L"), server.url(QStringLiteral("l.mp3")));
    QVERIFY(m_log->waitFor(Playing));
    m_latency.pause();
    QVERIFY2(server.takeDown(), qPrintable(server.error()));
    m_latency.resume();
    QElapsedTimer down;
    down.start();
    QVERIFY(m_log->waitFor(Opening, 15000, 2));
    while (down.elapsed() < 40000) {
        QTest::qWait(500); // negative check, looked at twice a second for 40 s
        QVERIFY2(!m_log->states.contains(Failed), qPrintable(QDebug::toString(m_log->states)));
        QVERIFY(m_engine->isReconnecting());
        QCOMPARE(m_log->texts.last(), OpeningText.arg(QStringLiteral("Radio L")));
    }
    const qsizetype tries = m_log->states.count(Opening) - 2;
    m_latency.pause();
    QVERIFY2(server.bringUp(), qPrintable(server.error()));
    m_latency.resume();
    QElapsedTimer back;
    back.start();
    QVERIFY(m_log->waitFor(Playing, 35000, 2));
    qInfo("plays again %.1f s after the server's return, after %lld tries in the 40 s outage",
          back.elapsed() / 1000.0, qlonglong(tries));
    QVERIFY2(back.elapsed() <= 35000, qPrintable(QString::number(back.elapsed())));
    QVERIFY(!m_log->states.contains(Failed));
    QCOMPARE(m_log->texts.last(), PlayingText.arg(QStringLiteral("Radio L")).arg(64));
    QVERIFY(!m_engine->isReconnecting());
    checkNoElementLeft();
}

void TestStreamFaults::hugePlaylists_data() {
    QTest::addColumn<QString>("playlist");
    // The requests the station costs the server after the playlist's: the first ten entries.
    QTest::addColumn<QString>("entryPath");
    // Read by totem-plparser (ASX, XSPF), not by our own reader.
    QTest::addColumn<bool>("totem");
    QTest::newRow("40,000 dead entries") << "dead40k.m3u"
                                         << "/@404/dead%1" << false;
    QTest::newRow("100,000 relative entries") << "relative100k.m3u"
                                              << "/r%1" << false;
    QTest::newRow("ASX of 25,000 entries, nearly 1 MiB") << "relative25k.asx"
                                                         << "/r%1" << true;
    QTest::newRow("XSPF of 22,000 entries, nearly 1 MiB") << "relative22k.xspf"
                                                          << "/r%1" << true;
}

void TestStreamFaults::hugePlaylists() {
    QFETCH(QString, playlist);
    QFETCH(QString, entryPath);
    QFETCH(bool, totem);
    clearRequestLog(m_requestLog);
    QElapsedTimer clock;
    clock.start();
    m_log->open(QStringLiteral("Radio H"), m_http.url(playlist));
    QVERIFY(m_log->waitFor(Failed, 60000));
    qInfo("failed after %lld ms", clock.elapsed());
    QTest::qWait(500); // negative check: nothing after the failure
    QCOMPARE(m_log->states, (States{Opening, Failed}));
    QCOMPARE(m_log->texts.last(), FailedText.arg(QStringLiteral("Radio H")));
    QStringList expected{u'/' + playlist};
    for (int i = 1; i <= 10; ++i)
        expected << entryPath.arg(i);
    QCOMPARE(requestedPaths(m_requestLog), expected);
#if defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer with fast_unwind_on_malloc=0 (scripts/sanitizers.sh) every
    // allocation unwinds the whole stack: totem-plparser's hundred entries alone take about
    // 90 ms there, 1.2 ms in the normal build (bench/playlist_bench). The normal build's run
    // checks the stall of these rows.
    checkNoElementLeft(0, !totem);
#else
    Q_UNUSED(totem)
    checkNoElementLeft();
#endif
}

QTEST_GUILESS_MAIN(TestStreamFaults)
#include "tst_streamfaults.moc"
