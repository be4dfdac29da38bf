// What holding the song on air costs while playing: two players set up as the engine's, each
// with a recorder attached and nothing recorded, play the same mount of a real Icecast on
// 127.0.0.1 side by side in one run, in processes of their own, as an ordinary user (nobody
// when run as root): one holds the song (the default bounds), one holds nothing (the floor).
// Printed per mount (MP3 at 128 and 320 kbit/s, one title the whole stretch, so the song held
// only grows): each process's footprint (PSS and RSS at the end of the stretch, peak RSS), the
// difference and the ratio, the CPU time over the stretch, and the bytes held on file.
// LUMRA_BENCH_SECONDS sets the stretch (60).
//   ./build/bench/heldsong_bench

#include "recordingplayer.h"
#include "streamserver.h"

#include "playback/mediaengine.h"
#include "playback/streamrecorder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {

void wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A field of /proc/self/<file> in kB ("VmRSS", "Pss").
long procKb(const char* file, const char* field) {
    QFile status(QStringLiteral("/proc/self/") + QLatin1String(file));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// One player: plays url for seconds, holding the song or not, then prints its figures as JSON.
int child(const QString& url, bool hold, int seconds) {
    MediaEngine engine; // starts GStreamer as the program does
    RecordingPlayer player;
    StreamRecorder recorder;
    if (!hold)
        recorder.setHoldLimits(0, 0);
    recorder.attach(player.playbin());
    player.play(url);
    QElapsedTimer clock;
    clock.start();
    while (player.handoffs() == 0 && clock.elapsed() < 15000)
        wait(50);
    if (player.handoffs() == 0)
        return 2;
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    wait(seconds * 1000);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const auto cpu = [](const rusage& r) {
        return r.ru_utime.tv_sec + r.ru_stime.tv_sec +
               (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
    };
    const QJsonObject figures{{"cpu", cpu(after) - cpu(before)},
                              {"pss", double(procKb("smaps_rollup", "Pss"))},
                              {"rss", double(procKb("status", "VmRSS"))},
                              {"hwm", double(procKb("status", "VmHWM"))},
                              {"held", double(recorder.heldBytes())}};
    printf("%s\n", QJsonDocument(figures).toJson(QJsonDocument::Compact).constData());
    fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args[1] == QLatin1String("--child"))
        return child(args[2], args[3] == QLatin1String("hold"), args[4].toInt());

    const int seconds = qMax(5, qEnvironmentVariableIntValue("LUMRA_BENCH_SECONDS") > 0
                                    ? qEnvironmentVariableIntValue("LUMRA_BENCH_SECONDS")
                                    : 60);
    MediaEngine engine;
    StreamServer icecast;
    if (!icecast.start(
            {QStringLiteral("a.mp3:mp3:128:UTF-8"), QStringLiteral("d.mp3:mp3:320:UTF-8")})) {
        fprintf(stderr, "stream server: %s\n", qPrintable(icecast.error()));
        return 1;
    }
    // The children's cache folder: their own, writable by the ordinary user.
    QTemporaryDir cache;
    QFile::setPermissions(cache.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther);
    const bool root = ::geteuid() == 0;
    printf("held song footprint, %d s of playing, %s\n", seconds,
           root ? "players run as nobody" : "players run as this user");
    for (const QString& mount : {QStringLiteral("a.mp3"), QStringLiteral("d.mp3")}) {
        icecast.setTitle(mount, QStringLiteral("Dino Merlin - Jorgovani"));
        wait(1000);
        QList<QProcess*> players;
        for (const char* mode : {"none", "hold"}) {
            auto* process = new QProcess(&app);
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("XDG_CACHE_HOME"), cache.path());
            env.insert(QStringLiteral("HOME"), cache.path());
            process->setProcessEnvironment(env);
            process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            QStringList command{QCoreApplication::applicationFilePath(), QStringLiteral("--child"),
                                icecast.url(mount), QLatin1String(mode), QString::number(seconds)};
            if (root)
                command = QStringList{QStringLiteral("runuser"), QStringLiteral("-u"),
                                      QStringLiteral("nobody"), QStringLiteral("--")} +
                          command;
            process->start(command.first(), command.mid(1));
            players << process;
        }
        QList<QJsonObject> figures;
        for (QProcess* process : players) {
            process->waitForFinished((seconds + 60) * 1000);
            figures << QJsonDocument::fromJson(process->readAllStandardOutput()).object();
        }
        const QJsonObject& none = figures[0];
        const QJsonObject& hold = figures[1];
        if (none.isEmpty() || hold.isEmpty()) {
            fprintf(stderr, "%s: a player did not report\n", qPrintable(mount));
            return 1;
        }
        const auto mib = [](const QJsonObject& o, const char* key) {
            return o.value(QLatin1String(key)).toDouble() / 1024.0;
        };
        printf("%s: PSS without the held song %.1f MiB, with it %.1f MiB (%+.1f MiB, ratio %.2f); "
               "RSS %.1f / %.1f MiB; peak RSS %.1f / %.1f MiB; CPU %.2f / %.2f s; held on file "
               "%.2f MiB\n",
               qPrintable(mount), mib(none, "pss"), mib(hold, "pss"),
               mib(hold, "pss") - mib(none, "pss"), mib(hold, "pss") / mib(none, "pss"),
               mib(none, "rss"), mib(hold, "rss"), mib(none, "hwm"), mib(hold, "hwm"),
               none.value(QLatin1String("cpu")).toDouble(),
               hold.value(QLatin1String("cpu")).toDouble(),
               hold.value(QLatin1String("held")).toDouble() / (1024.0 * 1024.0));
        fflush(stdout);
    }
    icecast.stop();
    return 0;
}
