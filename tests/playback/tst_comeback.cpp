// A station that dropped comes back within seconds of its server's return, however long the
// next full try would still be away: against a real Icecast server (scripts/streamserver.py)
// whose port refuses connections, whose mount answers 404 (also the stream a playlist link
// led to), or behind a loopback relay that
// holds every connection (tests/support/faultrelay.py, packets lost). The pause before the
// next try is a minute here, so only the cheap looks between tries can bring it back in time;
// a connection that brings nothing for seconds counts as dropped well before the http
// source's own 30 s timeout, and a brief stall does not. Audio goes to "fakesink sync=true".

#include "playback/mediaengine.h"
#include "scriptprocess.h"
#include "statelog.h"
#include "streamserver.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

using State = QList<int>;
constexpr int Playing = MediaEngine::wmppsPlaying;
constexpr int Opening = MediaEngine::wmppsTransitioning;
constexpr int Failed = MediaEngine::wmppsReady;

// Longer than any bound below: a station back within them was brought back by a look.
const QList<int> MinuteDelays{60000};

class TestComeback : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void backSoonAfterTheServer_data();
    void backSoonAfterTheServer();
    void briefStallIsNoDrop();

private:
    bool relay(const char* command);

    StreamServer m_icecast;
    QProcess m_relay;
    int m_relayPort = 0;
    std::unique_ptr<MediaEngine> m_engine;
    std::unique_ptr<StateLog> m_log;
};

void TestComeback::initTestCase() {
    QVERIFY2(m_icecast.start({QStringLiteral("a.mp3:mp3:64"), QStringLiteral("m.mp3:mp3:64"),
                              QStringLiteral("h.mp3:mp3:64"), QStringLiteral("s.mp3:mp3:64"),
                              QStringLiteral("p.mp3:mp3:64")}),
             qPrintable(m_icecast.error()));
    QString error;
    m_relayPort =
        startPortScript(m_relay, QStringLiteral(LUMRA_TEST_SUPPORT_DIR "/faultrelay.py"),
                        {QString::number(m_icecast.port())}, QStringLiteral("the relay"), error);
    QVERIFY2(m_relayPort > 0, qPrintable(error));
}

void TestComeback::cleanupTestCase() {
    m_log.reset();
    m_engine.reset();
    stopScript(m_relay);
    m_icecast.stop();
}

void TestComeback::init() {
    m_engine = std::make_unique<MediaEngine>();
    m_engine->network()->setBufferingTime(1000);
    m_engine->setReconnectDelays(MinuteDelays);
    m_log = std::make_unique<StateLog>(m_engine.get());
}

void TestComeback::cleanup() {
    m_log.reset();
    m_engine.reset();
    relay("pass");
}

bool TestComeback::relay(const char* command) {
    m_relay.write(QByteArray(command) + '\n');
    if (!QTest::qWaitFor([&] { return m_relay.canReadLine(); }, 5000))
        return false;
    return m_relay.readLine().trimmed() == "ok";
}

void TestComeback::backSoonAfterTheServer_data() {
    QTest::addColumn<QString>("loss");
    QTest::addColumn<QString>("mount");
    QTest::addColumn<bool>("playlist"); // the station's link is Icecast's .m3u of the mount
    QTest::newRow("the port refuses connections") << "server"
                                                  << "a.mp3" << false;
    QTest::newRow("the mount answers 404") << "mount"
                                           << "m.mp3" << false;
    QTest::newRow("a playlist's stream answers 404") << "mount"
                                                     << "p.mp3" << true;
    QTest::newRow("the connection is held, nothing comes") << "hole"
                                                           << "h.mp3" << false;
}

void TestComeback::backSoonAfterTheServer() {
    QFETCH(QString, loss);
    QFETCH(QString, mount);
    QFETCH(bool, playlist);
    const bool hole = loss == QLatin1String("hole");
    const QString address =
        hole ? QStringLiteral("http://127.0.0.1:%1/%2").arg(m_relayPort).arg(mount)
             : m_icecast.url(playlist ? mount + QStringLiteral(".m3u") : mount);
    m_log->open(QStringLiteral("Radio T"), address);
    QVERIFY(m_log->waitFor(Playing, 20000));
    QTest::qWait(1000); // real time: it plays a second before the loss

    QElapsedTimer lost;
    lost.start();
    if (loss == QLatin1String("server"))
        QVERIFY2(m_icecast.takeDown(), qPrintable(m_icecast.error()));
    else if (loss == QLatin1String("mount"))
        QVERIFY2(m_icecast.kill(mount), qPrintable(m_icecast.error()));
    else
        QVERIFY(relay("hole"));
    // Dropped once the buffer ran dry and nothing came for a few seconds (before, a held
    // connection played on silently until the http source gave up after 30 s).
    QVERIFY2(
        m_log->waitFor(Opening, 15000, 2),
        qPrintable(
            QStringLiteral("still %1 after %2 ms").arg(m_log->texts.last()).arg(lost.elapsed())));
    QCOMPARE(m_log->texts.at(2), QStringLiteral("Status: Lumra Radio pokusava otvoriti Radio T.."));
    // A few looks find nothing; the next full try is a minute away.
    QTest::qWait(4000); // negative check
    QCOMPARE(m_log->states.mid(2), State{Opening});
    QVERIFY(m_engine->isReconnecting());

    if (loss == QLatin1String("server"))
        QVERIFY2(m_icecast.bringUp(), qPrintable(m_icecast.error()));
    else if (loss == QLatin1String("mount"))
        QVERIFY2(m_icecast.restart(mount), qPrintable(m_icecast.error()));
    else
        QVERIFY(relay("pass"));
    QVERIFY2(m_log->waitFor(Playing, 12000, 3), qPrintable(m_log->texts.last()));
    QTest::qWait(200); // negative check: nothing after Playing
    const State states = m_log->states;
    QVERIFY2(!states.contains(Failed), qPrintable(QDebug::toString(states)));
    QCOMPARE(states.mid(0, 3), (State{Opening, Playing, Opening}));
    QCOMPARE(states.last(), Playing);
    QCOMPARE(m_log->texts.last(),
             QStringLiteral("Status: Slusate Radio T sa brzinom od 64 Kbit/s.."));
    QVERIFY(!m_engine->isReconnecting());
}

void TestComeback::briefStallIsNoDrop() {
    // The source stops sending for two seconds: the buffer runs dry and refills, the station
    // plays on without a try.
    m_log->open(QStringLiteral("Radio S"), m_icecast.url(QStringLiteral("s.mp3")));
    QVERIFY(m_log->waitFor(Playing, 20000));
    QTest::qWait(1000); // real time: it plays a second before the stall
    QVERIFY2(m_icecast.stall(QStringLiteral("s.mp3"), 2), qPrintable(m_icecast.error()));
    QTest::qWait(7000); // negative check: the stall (2 s) and the refill pass
    QCOMPARE(m_log->states, (State{Opening, Playing}));
    QVERIFY(!m_engine->isReconnecting());
}

QTEST_GUILESS_MAIN(TestComeback)
#include "tst_comeback.moc"
