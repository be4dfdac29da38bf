// The player under a flood of media-control calls from another process of the listener's: the
// real program on an X server of its own (Xvfb), its media controls on a private session bus,
// and tests/support/busflood sending RATE calls a second for SECONDS seconds, first only
// Set Volume, then mixed (Set Volume, Get PlaybackStatus, Get Metadata, Play, Stop). Printed for
// each: the longest the GUI thread took to answer during the flood (a D-Bus probe every 100 ms),
// the time from the flood's end to the window's answer, the resident memory before, at its peak
// and 3 s after, and the level the window, its media controls and its state file end with.
//   ./build/bench/busflood_bench [PROGRAM]
// PROGRAM defaults to the program of this build (give an older build's to compare);
// LUMRA_BENCH_RATE (default 10000) and LUMRA_BENCH_SECONDS (default 10) change the flood.

#include "childprocess.h"
#include "guiprobe.h"
#include "serverprocess.h"
#include "sessionbus.h"
#include "virtualdisplay.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>

namespace {

const QString Service = QStringLiteral("org.mpris.MediaPlayer2.lumraradio");
const QString Path = QStringLiteral("/org/mpris/MediaPlayer2");
const QString Properties = QStringLiteral("org.freedesktop.DBus.Properties");
constexpr double LastLevel = 0.37;

double mib(qint64 kib) {
    return kib / 1024.0;
}

QByteArray stateFileVolume(const QString& stateHome) {
    QFile file(stateHome + QStringLiteral("/lumra-radio/lumra-radio.state"));
    if (!file.open(QIODevice::ReadOnly))
        return "<none>";
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith("Volume="))
            return line.mid(7);
    return "<no level>";
}

struct Run {
    QString program;
    QString busAddress;
    QString display;
    QString listBase;
    QString flooder;
    int rate;
    double seconds;
};

void measure(const Run& run, const QString& mode) {
    QTemporaryDir home;
    const QHash<QString, QString> env = {
        {QStringLiteral("TEMP"), home.filePath(QStringLiteral("temp"))},
        {QStringLiteral("LUMRA_LIST_SERVER"), run.listBase},
        {QStringLiteral("LUMRA_HOME_PAGE"), run.listBase},
        {QStringLiteral("LUMRA_MESSAGE_BOX_ECHO"), QStringLiteral("1")},
        {QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("lumra.app.debug=true")},
        {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")},
        {QStringLiteral("DISPLAY"), run.display},
        {QStringLiteral("LUMRA_AUDIO_SINK"), QStringLiteral("fakesink sync=true")},
        {QStringLiteral("HOME"), home.path()},
        {QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config"))},
        {QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache"))},
        {QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state"))},
        {QStringLiteral("http_proxy"), QString()},
        {QStringLiteral("https_proxy"), QString()},
        {QStringLiteral("no_proxy"), QStringLiteral("127.0.0.1,localhost")},
    };
    QDir().mkpath(home.filePath(QStringLiteral("temp")));
    ChildProcess app;
    if (!app.start(run.program, {}, env) || !app.waitForOutput("window shown", 60000)) {
        std::printf("%-7s the program did not show its window\n", qPrintable(mode));
        return;
    }
    QDBusConnection bus =
        QDBusConnection::connectToBus(run.busAddress, QStringLiteral("bench-") + mode);
    if (!QTest::qWaitFor([&] { return bus.interface()->isServiceRegistered(Service); }, 10000))
        std::printf("%-7s the media controls are not on the bus\n", qPrintable(mode));
    // The web panel and the first paints settle.
    QTest::qWait(3000);
    GuiProbe probe(run.busAddress, app.pid(), 8LL * 1024 * 1024);
    QTest::qWait(500);
    const qint64 before = residentKiB(app.pid());

    QProcess flooder;
    flooder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args = {run.busAddress, mode, QString::number(run.rate),
                        QString::number(run.seconds), QString::number(LastLevel)};
    if (mode == QLatin1String("mixed"))
        args << QStringLiteral("Stop");
    const qint64 floodStart = GuiProbe::nowMs();
    flooder.start(run.flooder, args);
    flooder.waitForFinished(int(run.seconds * 1000) + 120000);
    const qint64 floodEnd = GuiProbe::nowMs();
    const QByteArray sent = flooder.readAllStandardOutput().trimmed();

    // The window's answer to a question asked once the flood is over.
    QDBusMessage ping =
        QDBusMessage::createMethodCall(Service, Path, Properties, QStringLiteral("Get"));
    ping << QStringLiteral("org.mpris.MediaPlayer2") << QStringLiteral("Identity");
    const QDBusMessage answer = bus.call(ping, QDBus::Block, 600000);
    const qint64 answeredAt = GuiProbe::nowMs();
    const qint64 stall = probe.longestStallMs(floodStart, floodEnd);
    QTest::qWait(3000);
    const qint64 after = residentKiB(app.pid());
    const qint64 peak = qMax(probe.sampledPeakKiB(), residentKiB(app.pid(), "VmHWM:"));
    probe.stop();

    QDBusMessage get =
        QDBusMessage::createMethodCall(Service, Path, Properties, QStringLiteral("Get"));
    get << QStringLiteral("org.mpris.MediaPlayer2.Player") << QStringLiteral("Volume");
    const QDBusMessage volume = bus.call(get, QDBus::Block, 60000);
    const double level =
        volume.arguments().isEmpty()
            ? -1
            : volume.arguments().first().value<QDBusVariant>().variant().toDouble();

    std::printf("%-7s %s in %.1f s; longest answer during the flood %lld ms; answer %lld ms "
                "after its end%s\n",
                qPrintable(mode), sent.isEmpty() ? "no report" : sent.constData(),
                (floodEnd - floodStart) / 1000.0, static_cast<long long>(stall),
                static_cast<long long>(answeredAt - floodEnd),
                answer.type() == QDBusMessage::ReplyMessage ? "" : " (no answer)");
    std::printf("%-7s resident memory %.1f MiB before, %.1f MiB peak, %.1f MiB 3 s after "
                "(%+.1f MiB); Volume %.2f (sent last %.2f), state file Volume=%s\n",
                "", mib(before), mib(peak), mib(after), mib(after - before), level, LastLevel,
                stateFileVolume(home.filePath(QStringLiteral("state"))).constData());
    std::fflush(stdout);
    QDBusConnection::disconnectFromBus(bus.name());
    app.signal(SIGTERM);
    if (!app.waitForFinished(30000)) {
        app.signal(SIGKILL);
        app.waitForFinished(5000);
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    Run run;
    run.program =
        application.arguments().value(1, QStringLiteral(LUMRA_BINARY_DIR "/src/app/lumra-radio"));
    run.flooder = QStringLiteral(LUMRA_BINARY_DIR "/tests/support/busflood");
    run.rate = qEnvironmentVariableIsSet("LUMRA_BENCH_RATE")
                   ? qEnvironmentVariableIntValue("LUMRA_BENCH_RATE")
                   : 10000;
    run.seconds = qEnvironmentVariableIsSet("LUMRA_BENCH_SECONDS")
                      ? qEnvironmentVariable("LUMRA_BENCH_SECONDS").toDouble()
                      : 10.0;

    SessionBus bus;
    VirtualDisplay display;
    QTemporaryDir served;
    ServerProcess server;
    QFile list(served.filePath(QStringLiteral("lista.txt")));
    if (!list.open(QIODevice::WriteOnly) ||
        list.write("[INFO]\nVerzija=v1.1\n[BiH]\nRadio 1=http://127.0.0.1:9/a.mp3\n") < 0) {
        std::fprintf(stderr, "cannot write the list\n");
        return 1;
    }
    list.close();
    if (!bus.start() || !display.start() || !server.start(served.path())) {
        std::fprintf(stderr, "cannot start the bus, Xvfb or the list server: %s %s %s\n",
                     qPrintable(bus.error()), qPrintable(display.error()),
                     qPrintable(server.error()));
        return 1;
    }
    run.busAddress = bus.address();
    run.display = display.display();
    run.listBase = server.url();
    std::printf("%s\n%d calls a second for %.1f s\n", qPrintable(run.program), run.rate,
                run.seconds);
    measure(run, QStringLiteral("volume"));
    measure(run, QStringLiteral("mixed"));
    return 0;
}
