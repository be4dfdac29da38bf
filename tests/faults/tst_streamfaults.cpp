// The media engine against streams that fail in every way we know of, with a real Icecast
// server and a misbehaving HTTP server on 127.0.0.1: each ends in the status text the window
// shows for it, leaves no GStreamer element behind (counted by GStreamer's leaks tracer), and
// never holds up the GUI thread's event loop for more than 100 ms.

#include "liveelements.h"
#include "looplatency.h"
#include "playback/mediaengine.h"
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

// The longest the event loop may stand still; a sanitizer build may allow itself more.
qint64 hangLimitMs() {
    const int v = qEnvironmentVariableIntValue("LUMRA_GUI_HANG_LIMIT_MS");
    return v > 0 ? v : 100;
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

private:
    QString link(QString text) const;
    // After close(), every element the stream needed is gone again; buffering queues only up
    // to allowedQueues (see thousandRapidSwitches).
    void checkNoElementLeft(qint64 allowedQueues = 0);

    QTemporaryDir m_webroot;
    StreamServer m_icecast;
    ClosedPort m_closed;
    ServerProcess m_http;
    std::unique_ptr<MediaEngine> m_engine;
    std::unique_ptr<StateLog> m_log;
    LiveElements m_elements;
    qint64 m_baseline = 0;
    LoopLatency m_latency;
};

QString TestStreamFaults::link(QString text) const {
    return text.replace(QStringLiteral("@ICECAST@"), m_icecast.base())
        .replace(QStringLiteral("@HTTP@"), m_http.url(QString()))
        .replace(QStringLiteral("@CLOSED@"), QString::number(m_closed.port()));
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

    QVERIFY(m_http.start(m_webroot.path()));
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
    if (QTest::currentTestFailed())
        m_engine->close();
}

void TestStreamFaults::checkNoElementLeft(qint64 allowedQueues) {
    m_engine->close();
    const QString queue = QStringLiteral("GstQueue2");
    const auto left = [&] {
        return m_elements.count() - qMin(m_elements.count(queue), allowedQueues);
    };
    // Elements of a stream may be finalised by GStreamer's own threads a moment later.
    QTest::qWaitFor([&] { return left() == m_baseline; }, 5000);
    m_latency.stop();
    qInfo("longest stand-still of the event loop: %lld ms", m_latency.worstMs());

    if (m_elements.count(queue) > 0)
        qInfo("buffering queues still alive: %lld", m_elements.count(queue));
    QVERIFY2(left() == m_baseline,
             qPrintable(QStringLiteral("%1 elements alive, %2 at the start: %3")
                            .arg(m_elements.count())
                            .arg(m_baseline)
                            .arg(m_elements.describe())));
    QVERIFY2(m_latency.worstMs() <= hangLimitMs(),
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
    QTest::qWait(200);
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
    QTest::qWait(500);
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

QTEST_GUILESS_MAIN(TestStreamFaults)
#include "tst_streamfaults.moc"
