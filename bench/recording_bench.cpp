// The recorder's cost to the sound, against a real Icecast server on 127.0.0.1
// (scripts/streamserver.py) and a private PulseAudio with a null sink (started here):
//  1. listening: a playbin set up as the engine's plays a steady sine tone through pulsesink
//     while parec records the null sink's monitor; meanwhile the recorder starts, the song
//     title changes (a file ends and the next begins) and the recorder stops. Silent gaps of
//     3 ms or more in what was heard (runs below 5 % of the tone's peak) are counted: any gap
//     is a click the listener hears.
//  2. CPU time and memory of the process over a stretch of playing alone, then of playing and
//     recording, on the same mount.
// A control pauses the player for 100 ms: the counter must find that gap. For the
// 128 kbit/s MP3 and Ogg Vorbis mounts (the Ogg encoder needs some 25 kbit/s for a sine).
// LUMRA_BENCH_SECONDS sets the stretch (20).
//   ./build/bench/recording_bench

#include "recordingplayer.h"
#include "streamserver.h"

#include "playback/mediaengine.h"
#include "playback/streamrecorder.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

void wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        wait(20);
    }
    return true;
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// kB of a /proc/self/status line ("VmRSS", "VmHWM").
long statusKb(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key) + 1).trimmed().split(' ').value(0).toLong();
    return -1;
}

struct Gaps {
    int count = 0;
    double longestMs = 0;
    double seconds = 0;
};

// Runs of at least 3 ms where both channels stay below 5 % of the peak, in s16le stereo at
// 44.1 kHz; the first and last 200 ms (parec starting and ending) left out.
Gaps countGaps(const QByteArray& pcm) {
    constexpr int Rate = 44100;
    const auto* samples = reinterpret_cast<const qint16*>(pcm.constData());
    const qsizetype frames = pcm.size() / 4;
    const qsizetype first = Rate / 5;
    const qsizetype last = frames - Rate / 5;
    Gaps gaps;
    if (last <= first)
        return gaps;
    int peak = 0;
    for (qsizetype i = first * 2; i < last * 2; ++i)
        peak = qMax(peak, qAbs(int(samples[i])));
    const int quiet = peak / 20;
    const qsizetype shortest = Rate * 3 / 1000;
    qsizetype run = 0;
    for (qsizetype i = first; i <= last; ++i) {
        const bool silent =
            i < last && qAbs(int(samples[2 * i])) < quiet && qAbs(int(samples[2 * i + 1])) < quiet;
        if (silent) {
            ++run;
            continue;
        }
        if (run >= shortest) {
            ++gaps.count;
            gaps.longestMs = qMax(gaps.longestMs, run * 1000.0 / Rate);
        }
        run = 0;
    }
    gaps.seconds = double(last - first) / Rate;
    return gaps;
}

struct Written {
    int files = 0;
    qint64 bytes = 0;
};
Written writtenUnder(const QString& root) {
    Written out;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++out.files;
        out.bytes += it.fileInfo().size();
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int seconds = qEnvironmentVariableIsSet("LUMRA_BENCH_SECONDS")
                            ? qEnvironmentVariableIntValue("LUMRA_BENCH_SECONDS")
                            : 20;
    if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty()) {
        fprintf(stderr, "pulseaudio and parec are needed (scripts/install-deps.sh)\n");
        return 1;
    }

    // A private sound server with a null sink.
    QTemporaryDir runtime;
    const QString socket = runtime.filePath(QStringLiteral("native"));
    const QString server = QStringLiteral("unix:") + socket;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), runtime.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("HOME"), runtime.path());
    QProcess pulse;
    pulse.setProcessEnvironment(env);
    pulse.start(QStringLiteral("pulseaudio"),
                {"-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                 "--use-pid-file=no",
                 "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket,
                 "--load=module-null-sink sink_name=null rate=44100 channels=2"});
    if (!pulse.waitForStarted(10000) || !waitFor([&] { return QFile::exists(socket); }, 15000)) {
        fprintf(stderr, "pulseaudio did not start\n");
        return 1;
    }
    qputenv("PULSE_SERVER", server.toUtf8());

    StreamServer icecast;
    // A small burst: a title change is heard within some two seconds.
    icecast.setBurstSize(32000);
    if (!icecast.start({QStringLiteral("tone.mp3:mp3:128:UTF-8"),
                        QStringLiteral("tone.ogg:vorbis:128:UTF-8")})) {
        fprintf(stderr, "stream server: %s\n", qPrintable(icecast.error()));
        return 1;
    }
    // Starts GStreamer as the program does (its http source on libsoup 2.4).
    MediaEngine engine;

    int failures = 0;
    for (const QString& mount : {QStringLiteral("tone.mp3"), QStringLiteral("tone.ogg")}) {
        QTemporaryDir music;
        icecast.setTitle(mount, QStringLiteral("First Song"));
        wait(4000); // past the burst: the first title is heard from the start
        auto player = std::make_unique<RecordingPlayer>("pulsesink");
        auto recorder = std::make_unique<StreamRecorder>();
        recorder->setFolder(music.path());
        recorder->setKeepShortRecordings(true);
        recorder->attach(player->playbin());
        int started = 0;
        QString failure;
        QObject::connect(recorder.get(), &StreamRecorder::fileStarted, [&] { ++started; });
        QObject::connect(recorder.get(), &StreamRecorder::failed,
                         [&](const QString& message) { failure = message; });
        player->play(icecast.url(mount));
        if (!waitFor([&] { return player->state() == GST_STATE_PLAYING; }, 15000)) {
            fprintf(stderr, "%s does not play\n", qPrintable(mount));
            return 1;
        }
        wait(3000);

        // 1. Listening while the recorder starts, a file changes and the recorder stops.
        QProcess parec;
        parec.start(QStringLiteral("parec"),
                    {QStringLiteral("-s"), server, QStringLiteral("-d"),
                     QStringLiteral("null.monitor"), QStringLiteral("--format=s16le"),
                     QStringLiteral("--rate=44100"), QStringLiteral("--channels=2"),
                     QStringLiteral("--latency-msec=20")});
        parec.waitForStarted(5000);
        QByteArray heard;
        QObject::connect(&parec, &QProcess::readyReadStandardOutput,
                         [&] { heard += parec.readAllStandardOutput(); });
        wait(2000);
        recorder->start(QStringLiteral("Tone"));
        waitFor([&] { return started >= 1; }, 10000);
        wait(3000);
        icecast.setTitle(mount, QStringLiteral("Second Song"));
        const bool changed = waitFor([&] { return started >= 2; }, 20000);
        wait(2000);
        recorder->stop();
        wait(2000);
        parec.terminate();
        parec.waitForFinished(5000);
        heard += parec.readAllStandardOutput();
        const Gaps gaps = countGaps(heard);
        printf("%s: gaps of 3 ms or more heard while the recorder started, %s and stopped: "
               "%d (longest %.1f ms) in %.1f s of sound\n",
               qPrintable(mount), changed ? "a file changed" : "NO FILE CHANGED", gaps.count,
               gaps.longestMs, gaps.seconds);
        if (gaps.count > 0 || !changed || gaps.seconds < 5)
            ++failures;

        // The counter's control: a 100 ms pause of the player must be heard as a gap.
        QProcess control;
        control.start(parec.program(), parec.arguments());
        control.waitForStarted(5000);
        wait(1000);
        gst_element_set_state(player->playbin(), GST_STATE_PAUSED);
        wait(100);
        gst_element_set_state(player->playbin(), GST_STATE_PLAYING);
        wait(1500);
        control.terminate();
        control.waitForFinished(5000);
        const Gaps paused = countGaps(control.readAllStandardOutput());
        printf("%s: control, the player paused for 100 ms: %d gaps (longest %.1f ms)\n",
               qPrintable(mount), paused.count, paused.longestMs);
        if (paused.count == 0)
            ++failures;

        // 2. CPU and memory: playing alone, then playing and recording.
        wait(1000);
        double cpu = cpuSeconds();
        wait(seconds * 1000);
        const double alone = cpuSeconds() - cpu;
        const long aloneRss = statusKb("VmRSS");
        recorder->start(QStringLiteral("Tone"));
        cpu = cpuSeconds();
        wait(seconds * 1000);
        const double recording = cpuSeconds() - cpu;
        const long recordingRss = statusKb("VmRSS");
        recorder->stop();
        wait(500);
        const Written written = writtenUnder(music.path());
        printf("%s: CPU over %d s playing alone %.2f s (%.1f %%), RSS %.1f MiB; playing and "
               "recording %.2f s (%.1f %%), RSS %.1f MiB; %d files, %.0f KiB written%s\n",
               qPrintable(mount), seconds, alone, 100 * alone / seconds, aloneRss / 1024.0,
               recording, 100 * recording / seconds, recordingRss / 1024.0, written.files,
               written.bytes / 1024.0,
               failure.isEmpty() ? "" : qPrintable(QStringLiteral(" (failed: ") + failure + ')'));
        fflush(stdout);
        recorder.reset();
        player.reset();
    }
    printf("peak RSS %.1f MiB\n", statusKb("VmHWM") / 1024.0);
    icecast.stop();
    pulse.terminate();
    if (!pulse.waitForFinished(5000))
        pulse.kill();
    return failures == 0 ? 0 : 2;
}
