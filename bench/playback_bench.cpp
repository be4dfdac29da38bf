// Playback figures against a real Icecast server on 127.0.0.1 (scripts/streamserver.py):
//  1. time from setting URL to state 3 (playing) on the 64 kbit/s MP3 mount, median of 10;
//  2. CPU seconds over a stretch of playing the 128 kbit/s MP3 mount: gst-launch-1.0 playbin
//     (the floor), the same with the engine's volume, audio-only flag and buffer, the media
//     engine alone, and the whole window with its web-engine processes and ticker.
// Audio goes to LUMRA_AUDIO_SINK (default here "fakesink sync=true"). LUMRA_BENCH_SECONDS
// shortens or lengthens the stretch (default 30).
//   ./build/bench/playback_bench

#include "app/radioapp.h"
#include "streamserver.h"

#include "playback/mediaengine.h"
#include "web/webengineenvironment.h"
#include "widgets/effectlabel.h"
#include "widgets/stationlist.h"
#include "window/guard.h"
#include "window/radio.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

void wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Waits until the engine reports state, at most timeoutMs; returns the milliseconds waited or -1.
qint64 waitForState(MediaEngine* engine, int state, int timeoutMs, const QElapsedTimer& clock) {
    QEventLoop loop;
    qint64 at = -1;
    const auto c = QObject::connect(engine, &MediaEngine::StatusChange, &loop, [&] {
        if (engine->playState() == state) {
            at = clock.elapsed();
            loop.quit();
        }
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (engine->playState() != state)
        loop.exec();
    else
        at = clock.elapsed();
    QObject::disconnect(c);
    return at;
}

// User + system CPU seconds of root and all its descendants, leaving out the subtree of skip.
double cpuSeconds(qint64 root, qint64 skip) {
    struct Entry {
        qint64 parent;
        double seconds;
    };
    QHash<qint64, Entry> all;
    const double ticks = double(sysconf(_SC_CLK_TCK));
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = name.toLongLong(&ok);
        if (!ok)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (f.size() < 13)
            continue;
        // After the name: state, ppid, ..., utime (11th), stime (12th), counting from 0.
        all.insert(pid,
                   {f.at(1).toLongLong(), (f.at(11).toDouble() + f.at(12).toDouble()) / ticks});
    }
    double sum = 0;
    QList<qint64> todo{root};
    while (!todo.isEmpty()) {
        const qint64 pid = todo.takeLast();
        if (pid == skip)
            continue;
        sum += all.value(pid).seconds;
        for (auto it = all.cbegin(); it != all.cend(); ++it)
            if (it->parent == pid)
                todo << it.key();
    }
    return sum;
}

double median(QList<qint64> values) {
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? double(values[n / 2]) : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("LUMRA_AUDIO_SINK"))
        qputenv("LUMRA_AUDIO_SINK", "fakesink sync=true");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("LUMRA_MESSAGE_BOX_ECHO", "1");
    prepareWebEngineEnvironment();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumra Radio"));
    const int seconds = qEnvironmentVariableIsSet("LUMRA_BENCH_SECONDS")
                            ? qEnvironmentVariableIntValue("LUMRA_BENCH_SECONDS")
                            : 30;

    StreamServer server;
    if (!server.start({QStringLiteral("a.mp3:mp3:64"), QStringLiteral("c.mp3:mp3:128")})) {
        std::fprintf(stderr, "stream server: %s\n", qPrintable(server.error()));
        return 1;
    }
    const qint64 self = QCoreApplication::applicationPid();
    const qint64 serverPid = server.processId();

    // 1. Opening time.
    {
        MediaEngine engine;
        engine.network()->setBufferingTime(1000);
        QList<qint64> times;
        for (int i = 0; i < 10; ++i) {
            QElapsedTimer clock;
            clock.start();
            engine.setURL(server.url(QStringLiteral("a.mp3")));
            const qint64 ms = waitForState(&engine, MediaEngine::wmppsPlaying, 15000, clock);
            times << (ms < 0 ? 15000 : ms);
            engine.controls()->stop();
            wait(200);
        }
        QStringList each;
        for (qint64 t : times)
            each << QString::number(t);
        std::printf("setURL to playing, 64 kbit/s MP3, buffering time 1000 ms: median %.0f ms "
                    "(min %lld, max %lld; each: %s)\n",
                    median(times), *std::min_element(times.begin(), times.end()),
                    *std::max_element(times.begin(), times.end()), qPrintable(each.join(' ')));
        std::fflush(stdout);
    }

    const QString mount = server.url(QStringLiteral("c.mp3"));
    std::printf("CPU seconds over %d s of playing the 128 kbit/s MP3 mount:\n", seconds);

    // 2a. The floor: GStreamer's own player; then with the engine's volume (0.5 on the cubic
    // scale, 0.125 linear), which makes the volume element work on every sample.
    auto gstLaunch = [&](const QStringList& extra) {
        QProcess gst;
        gst.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        gst.setStandardOutputFile(QProcess::nullDevice());
        gst.start(QStringLiteral("gst-launch-1.0"),
                  QStringList{QStringLiteral("playbin"), QStringLiteral("uri=") + mount,
                              QStringLiteral("audio-sink=fakesink sync=true")} +
                      extra);
        gst.waitForStarted();
        wait(2000); // past opening and buffering
        const double before = cpuSeconds(gst.processId(), -1);
        wait(seconds * 1000);
        const double used = cpuSeconds(gst.processId(), -1) - before;
        gst.terminate();
        gst.waitForFinished(5000);
        return used;
    };
    const double floor = gstLaunch({});
    std::printf("  gst-launch-1.0 playbin:           %.3f\n", floor);
    std::fflush(stdout);
    const double sameWork =
        gstLaunch({QStringLiteral("flags=audio"), QStringLiteral("volume=0.125"),
                   QStringLiteral("buffer-duration=1000000000")});
    std::printf("  the same, engine's settings:      %.3f (%.2fx)\n", sameWork, sameWork / floor);
    std::fflush(stdout);

    // 2b. The media engine in this process, no window.
    {
        MediaEngine engine;
        engine.network()->setBufferingTime(1000);
        QElapsedTimer clock;
        clock.start();
        engine.setURL(mount);
        waitForState(&engine, MediaEngine::wmppsPlaying, 15000, clock);
        wait(2000 - int(qMin<qint64>(clock.elapsed(), 2000)));
        const double before = cpuSeconds(self, serverPid);
        wait(seconds * 1000);
        const double used = cpuSeconds(self, serverPid) - before;
        engine.close();
        std::printf("  media engine alone:               %.3f (%.2fx)\n", used, used / floor);
        std::fflush(stdout);
    }

    // 2c. The whole window (all its processes, the web engine's included), playing the row.
    {
        QTemporaryDir temp;
        qputenv("TEMP", temp.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", temp.filePath(QStringLiteral("config")).toLocal8Bit());
        qputenv("LUMRA_LIST_SERVER", "http://127.0.0.1:1/");
        QFile list(temp.filePath(QStringLiteral("lista.dat")));
        list.open(QIODevice::WriteOnly);
        list.write("[INFO]\r\nVerzija=v1.1\r\nInfo=Vijesti\r\n[BiH]\r\nRadio 2=" +
                   mount.toLatin1() + "\r\n");
        list.close();
        RadioApp program;
        TRadio& window = program.window();
        window.show();
        wait(3000); // the page and the list settle
        window.findChild<StationList*>(QStringLiteral("Lista"))->selectRow(0);
        QElapsedTimer clock;
        clock.start();
        window.findChild<QPushButton*>(QStringLiteral("PlayBTN"))->click();
        waitForState(&program.engine(), MediaEngine::wmppsPlaying, 15000, clock);
        wait(2000);
        const double before = cpuSeconds(self, serverPid);
        wait(seconds * 1000);
        const double used = cpuSeconds(self, serverPid) - before;
        std::printf("  whole window, all its processes:  %.3f (%.2fx)  status \"%s\"\n", used,
                    used / floor,
                    qPrintable(window.findChild<EffectLabel*>(QStringLiteral("Status"))->text()));
        window.close();
    }
    return 0;
}
