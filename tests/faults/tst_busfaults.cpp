// The real program, on an X server of the test's own, under a flood of calls on its media
// controls from another process of the listener's (tests/support/busflood on a private session
// bus): 10,000 calls a second for 3 s, Set Volume alone and mixed with Gets, Play and Stop. On X
// every level the window took moved the stream's volume, asked the X server where the pointer
// was and showed the level's tooltip: the GUI thread fell behind its queue of calls, which grew
// by tens of megabytes and took it many seconds after the flood to work off. The window must
// answer soon after the flood, give its memory back, and end with the flood's last level, also
// in its state file.

#include "childprocess.h"
#include "guiprobe.h"
#include "serverprocess.h"
#include "sessionbus.h"
#include "virtualdisplay.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

const QString Service = QStringLiteral("org.mpris.MediaPlayer2.lumraradio");
const QString Path = QStringLiteral("/org/mpris/MediaPlayer2");
const QString Properties = QStringLiteral("org.freedesktop.DBus.Properties");
const QByteArray WindowShown = "lumra.app: window shown";

// The window answers this soon after a flood, and stands still no longer during one (before:
// 8.7 s during a flood of 10 s and 20 s after it). A sanitizer build is several times slower at
// each call.
// What the window may keep of a flood (before: over 100 MiB for 10 s). Under AddressSanitizer
// freed memory waits in its quarantine (256 MiB) before it is used again, so there the bound only
// tells a runaway from none.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 HangBoundMs = 10000;
constexpr qint64 KeptKiB = 320 * 1024;
#else
constexpr qint64 HangBoundMs = 2000;
constexpr qint64 KeptKiB = 10 * 1024;
#endif

QByteArray stateFileVolume(const QString& stateHome) {
    QFile file(stateHome + QStringLiteral("/lumra-radio/lumra-radio.state"));
    if (!file.open(QIODevice::ReadOnly))
        return "<none>";
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith("Volume="))
            return line.mid(7).trimmed();
    return "<no level>";
}

} // namespace

class TestBusFaults : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void floodLeavesTheWindowAnswering_data();
    void floodLeavesTheWindowAnswering();
    void terminalQuietUnlessAsked_data();
    void terminalQuietUnlessAsked();

private:
    SessionBus m_bus;
    VirtualDisplay m_display;
    QTemporaryDir m_served;
    ServerProcess m_server;
};

void TestBusFaults::initTestCase() {
    QVERIFY(QFile::exists(QStringLiteral(LUMRA_PROGRAM)));
    QVERIFY(m_served.isValid());
    QFile list(m_served.filePath(QStringLiteral("lista.txt")));
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write("[INFO]\nVerzija=v1.1\n[BiH]\nRadio 1=http://127.0.0.1:9/a.mp3\n");
    list.close();
    QVERIFY2(m_server.start(m_served.path()), qPrintable(m_server.error()));
    QVERIFY2(m_bus.start(), qPrintable(m_bus.error()));
    QVERIFY2(m_display.start(), qPrintable(m_display.error()));
}

void TestBusFaults::terminalQuietUnlessAsked_data() {
    QTest::addColumn<QString>("debug");
    QTest::newRow("by default") << QString();
    QTest::newRow("LUMRA_DEBUG=1") << QStringLiteral("1");
}

// A start that works leaves the terminal quiet: the libraries' reports (no OpenGL context, no
// graphics backend, the web engine's start-up dump) show only with the debug switch.
void TestBusFaults::terminalQuietUnlessAsked() {
    QFETCH(QString, debug);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("temp"))));
    QHash<QString, QString> env = {
        {QStringLiteral("TEMP"), home.filePath(QStringLiteral("temp"))},
        {QStringLiteral("LUMRA_LIST_SERVER"), m_server.url()},
        {QStringLiteral("LUMRA_HOME_PAGE"), m_server.url()},
        {QStringLiteral("LUMRA_DEBUG"), debug},
        {QStringLiteral("QT_LOGGING_RULES"), QString()},
        {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")},
        {QStringLiteral("DISPLAY"), m_display.display()},
        {QStringLiteral("no_proxy"), QStringLiteral("127.0.0.1,localhost")},
    };
    env.insert(ownHomeEnvironment(home));
    ChildProcess app;
    QVERIFY(app.start(QStringLiteral(LUMRA_PROGRAM), {}, env));
    QDBusConnection bus = QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("quiet"));
    const auto disconnect =
        qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("quiet")); });
    QVERIFY(QTest::qWaitFor([&] { return bus.interface()->isServiceRegistered(Service); }, 60000));
    // The page loads and the engine has said what it says at its start.
    if (debug.isEmpty())
        QTest::qWait(4000); // negative check: a quiet start prints nothing
    else
        QVERIFY2(app.waitForOutput(WindowShown, 60000), app.output().right(2000).constData());
    QTest::qWait(debug.isEmpty() ? 0 : 4000); // real time: the start's lines come
    const QByteArray output = app.output();
    app.signal(SIGTERM);
    QVERIFY(app.waitForFinished(20000));
    if (debug.isEmpty()) {
        QVERIFY2(output.trimmed().isEmpty(), output.constData());
    } else {
        QVERIFY2(output.contains("qt.webenginecontext"), output.constData());
        QVERIFY(output.contains("lumra.directory:"));
    }
}

void TestBusFaults::floodLeavesTheWindowAnswering_data() {
    QTest::addColumn<QString>("mode");
    QTest::newRow("Set Volume") << "volume";
    QTest::newRow("mixed, ending with Stop") << "mixed";
}

void TestBusFaults::floodLeavesTheWindowAnswering() {
    QFETCH(QString, mode);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("temp"))));
    QHash<QString, QString> env = {
        {QStringLiteral("TEMP"), home.filePath(QStringLiteral("temp"))},
        {QStringLiteral("LUMRA_LIST_SERVER"), m_server.url()},
        {QStringLiteral("LUMRA_HOME_PAGE"), m_server.url()},
        {QStringLiteral("LUMRA_MESSAGE_BOX_ECHO"), QStringLiteral("1")},
        {QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("lumra.app.debug=true")},
        {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")},
        {QStringLiteral("DISPLAY"), m_display.display()},
    };
    env.insert(ownHomeEnvironment(home));
    env.insert(noProxyEnvironment());
    ChildProcess app;
    QVERIFY(app.start(QStringLiteral(LUMRA_PROGRAM), {}, env));
    QVERIFY2(app.waitForOutput(WindowShown, 60000),
             qPrintable(QString::fromUtf8(app.output().right(2000))));
    QDBusConnection bus = QDBusConnection::connectToBus(m_bus.address(), mode);
    const auto disconnect = qScopeGuard([&] { QDBusConnection::disconnectFromBus(mode); });
    QVERIFY(QTest::qWaitFor([&] { return bus.interface()->isServiceRegistered(Service); }, 10000));
    // The page and the first paints settle.
    QTest::qWait(2000); // real time
    // A runaway ends the test, not the machine.
    GuiProbe probe(m_bus.address(), app.pid(), 2LL * 1024 * 1024);
    QTest::qWait(500); // real time: the probe's first rounds, before the flood
    const qint64 before = residentKiB(app.pid());

    QProcess flood;
    flood.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args = {m_bus.address(), mode, QStringLiteral("10000"), QStringLiteral("3"),
                        QStringLiteral("0.37")};
    if (mode == QLatin1String("mixed"))
        args << QStringLiteral("Stop");
    const qint64 floodStart = GuiProbe::nowMs();
    flood.start(QStringLiteral(LUMRA_BINARY_DIR "/tests/support/busflood"), args);
    QVERIFY(flood.waitForFinished(60000));
    QCOMPARE(flood.exitCode(), 0);
    const qint64 floodEnd = GuiProbe::nowMs();

    QDBusMessage ping =
        QDBusMessage::createMethodCall(Service, Path, Properties, QStringLiteral("Get"));
    ping << QStringLiteral("org.mpris.MediaPlayer2") << QStringLiteral("Identity");
    const QDBusMessage answer = bus.call(ping, QDBus::Block, 120000);
    const qint64 answerMs = GuiProbe::nowMs() - floodEnd;
    QCOMPARE(answer.type(), QDBusMessage::ReplyMessage);
    const qint64 stallMs = probe.longestStallMs(floodStart, floodEnd);
    QTest::qWait(2000); // real time: what the flood left settles
    const qint64 after = residentKiB(app.pid());
    probe.stop();
    qInfo("answered %lld ms after the flood, at most %lld ms during it; resident %lld KiB "
          "before, %lld KiB after",
          answerMs, stallMs, before, after);
    QVERIFY2(!probe.killedForMemory(), "over the memory limit");
    QVERIFY2(answerMs <= HangBoundMs,
             qPrintable(QStringLiteral("answered %1 ms after the flood").arg(answerMs)));
    QVERIFY2(stallMs <= HangBoundMs,
             qPrintable(QStringLiteral("stood still for %1 ms in the flood").arg(stallMs)));
    QVERIFY2(before > 0 && after - before <= KeptKiB,
             qPrintable(QStringLiteral("kept %1 KiB of the flood").arg(after - before)));

    // The flood's last level, on the media controls and in the state file.
    QDBusMessage get =
        QDBusMessage::createMethodCall(Service, Path, Properties, QStringLiteral("Get"));
    get << QStringLiteral("org.mpris.MediaPlayer2.Player") << QStringLiteral("Volume");
    const QDBusMessage volume = bus.call(get, QDBus::Block, 10000);
    QVERIFY(!volume.arguments().isEmpty());
    QCOMPARE(volume.arguments().first().value<QDBusVariant>().variant().toDouble(), 0.37);
    QTRY_COMPARE_WITH_TIMEOUT(stateFileVolume(home.filePath(QStringLiteral("state"))),
                              QByteArray("37"), 5000);

    QVERIFY2(app.isRunning(), qPrintable(app.endDescription() + u'\n' + app.output().right(2000)));
    app.signal(SIGTERM);
    if (!app.waitForFinished(15000)) {
        app.signal(SIGKILL);
        QFAIL("the program did not end on SIGTERM");
    }
    QVERIFY2(!outputShowsCrash(app.output()), app.output().right(4000).constData());
}

QTEST_GUILESS_MAIN(TestBusFaults)
#include "tst_busfaults.moc"
