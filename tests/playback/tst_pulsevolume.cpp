// The listener's volume through a sink with its own stream volume: GStreamer's pulsesink on a
// private PulseAudio with a null sink (started here, no stream-restore module: every new audio
// stream starts at full volume, the read-back that once made a Stop then Play loud). The
// stream's level on the sound server is what the desktop's mixer shows; it must be the
// listener's, at every start, and a change on the mixer must come back to the program. The
// stream names the program to the mixer.

#include "statelog.h"
#include "streamserver.h"

#include "playback/mediaengine.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestPulseVolume : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyStartPlaysAtTheListenersLevel_data();
    void everyStartPlaysAtTheListenersLevel();
    void streamNamesTheProgram();
    void mixerChangeComesBack();

private:
    QString pactl(const QStringList& arguments);
    // The sink input of the program: its block of "pactl list sink-inputs"; empty when none.
    QString sinkInput();
    // Its volume in percent as the mixer shows it; -1 when there is none.
    int mixerPercent();
    void playAndWait();

    QTemporaryDir m_runtime;
    QProcess m_pulse;
    QString m_server;
    StreamServer m_icecast;
    std::unique_ptr<MediaEngine> m_engine;
    std::unique_ptr<StateLog> m_log;
};

QString TestPulseVolume::pactl(const QStringList& arguments) {
    QProcess p;
    p.start(QStringLiteral("pactl"), QStringList{QStringLiteral("-s"), m_server} + arguments);
    if (!p.waitForFinished(10000))
        return QStringLiteral("<pactl did not end>");
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

QString TestPulseVolume::sinkInput() {
    const QString all = pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")});
    for (const QString& block : all.split(QStringLiteral("Sink Input #")))
        if (block.contains(QStringLiteral("Lumra Radio")))
            return block;
    return {};
}

int TestPulseVolume::mixerPercent() {
    static const QRegularExpression volume(QStringLiteral("Volume: [^\\n]*?(\\d+)%"));
    const QRegularExpressionMatch m = volume.match(sinkInput());
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

void TestPulseVolume::initTestCase() {
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty(),
             "pulseaudio is missing: scripts/install-deps.sh installs it");
    QVERIFY(m_runtime.isValid());
    const QString socket = m_runtime.filePath(QStringLiteral("native"));
    m_server = QStringLiteral("unix:") + socket;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), m_runtime.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    env.insert(QStringLiteral("HOME"), m_runtime.path());
    m_pulse.setProcessEnvironment(env);
    m_pulse.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_pulse.start(QStringLiteral("pulseaudio"),
                  {"-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                   "--use-pid-file=no",
                   "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket,
                   "--load=module-null-sink sink_name=null rate=44100 channels=2"});
    QVERIFY(m_pulse.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(pactl({QStringLiteral("info")}).contains(QStringLiteral("null")),
                             15000);
    qputenv("PULSE_SERVER", m_server.toUtf8());
    qputenv("LUMRA_AUDIO_SINK", "pulsesink");

    QVERIFY2(m_icecast.start({QStringLiteral("a.mp3:mp3:64")}), qPrintable(m_icecast.error()));
    m_engine = std::make_unique<MediaEngine>();
    m_log = std::make_unique<StateLog>(m_engine.get());
}

void TestPulseVolume::cleanupTestCase() {
    m_log.reset();
    m_engine.reset();
    m_icecast.stop();
    m_pulse.terminate();
    if (!m_pulse.waitForFinished(5000))
        m_pulse.kill();
}

void TestPulseVolume::playAndWait() {
    const qsizetype from = m_log->states.size();
    m_log->open(QStringLiteral("Radio 1"), m_icecast.url(QStringLiteral("a.mp3")));
    QVERIFY(m_log->waitFor(MediaEngine::wmppsPlaying, 15000, from));
}

void TestPulseVolume::everyStartPlaysAtTheListenersLevel_data() {
    QTest::addColumn<int>("percent");
    QTest::addColumn<bool>("stopFirst"); // Stop, then Play (a new audio stream)
    QTest::newRow("first start, 50") << 50 << false;
    QTest::newRow("Stop, then Play at 50") << 50 << true;
    QTest::newRow("70, Stop, then Play") << 70 << true;
    QTest::newRow("another station without Stop, 30") << 30 << false;
}

void TestPulseVolume::everyStartPlaysAtTheListenersLevel() {
    QFETCH(int, percent);
    QFETCH(bool, stopFirst);
    if (stopFirst) {
        m_engine->controls()->stop();
        QTRY_COMPARE(mixerPercent(), -1);
    }
    // Set only when it changes: a Stop and Play at the same level sets nothing, as in the
    // window.
    if (qRound(m_engine->volume() * 100) != percent)
        m_engine->setVolume(percent / 100.0);
    playAndWait();
    // Past the time a new stream's read-back comes in, and still the listener's level.
    QTRY_COMPARE_WITH_TIMEOUT(mixerPercent(), percent, 5000);
    QTest::qWait(2500); // negative check: the read-back does not change it
    QCOMPARE(mixerPercent(), percent);
    QCOMPARE(m_engine->volume(), percent / 100.0);
}

void TestPulseVolume::streamNamesTheProgram() {
    if (m_engine->playState() != MediaEngine::wmppsPlaying)
        playAndWait();
    const QString input = sinkInput();
    for (const char* property : {"application.name = \"Lumra Radio\"", "media.role = \"music\"",
                                 "application.icon_name = \"org.lumraradio.LumraRadio\""})
        QVERIFY2(input.contains(QLatin1String(property)), qPrintable(input));
}

void TestPulseVolume::mixerChangeComesBack() {
    m_engine->setVolume(0.5);
    playAndWait();
    QTRY_COMPARE_WITH_TIMEOUT(mixerPercent(), 50, 5000);
    QTest::qWait(2000); // the stream has settled: a change now is the listener's
    QSignalSpy changed(m_engine.get(), &MediaEngine::volumeChanged);
    const QString index = sinkInput().section(u'\n', 0, 0).trimmed();
    QVERIFY2(!index.isEmpty(), qPrintable(sinkInput()));
    QCOMPARE(pactl({QStringLiteral("set-sink-input-volume"), index, QStringLiteral("40%")}),
             QString());
    QTRY_VERIFY_WITH_TIMEOUT(!changed.isEmpty(), 5000);
    QVERIFY(qAbs(m_engine->volume() - 0.4) < 0.01);
    QCOMPARE(mixerPercent(), 40);
    // And it holds over the next start.
    m_engine->controls()->stop();
    playAndWait();
    QTest::qWait(2500); // negative check: the read-back does not change it
    QCOMPARE(mixerPercent(), 40);
}

QTEST_GUILESS_MAIN(TestPulseVolume)
#include "tst_pulsevolume.moc"
