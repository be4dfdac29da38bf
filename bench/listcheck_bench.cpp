// The list check at scale, against a real Icecast server on 127.0.0.1 (scripts/streamserver.py):
// lumra-radio-list --check with the default jobs on a list of 200 station links, 150 live
// (four mounts: MP3 128 and 64 kbit/s, Ogg Vorbis, AAC) and 50 dead (missing mounts, a closed
// port, an HTML page), against the time to first audio of one live link checked alone.
// Prints the wall time and the peak memory (maximum resident set) of the tool for each round,
// their medians, and the aim: wall time under 3 x (200 / jobs) x the time to first audio of
// one live link, peak memory under 300 MB. Asserts nothing.
//
//   listcheck_bench [ROUNDS]     (default 3)

#include "streamserver.h"
#include "tools/listcheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

const QString kTool = QStringLiteral(LUMRA_BINARY_DIR "/src/tools/lumra-radio-list");

struct Round {
    bool ran = false;
    double wallSeconds = 0;
    double peakMegabytes = 0;
    QByteArray out;
};

// Runs the tool on list with --check --tsv; its standard output goes to a file, its peak
// memory comes from wait4() on exactly that process.
Round check(const QString& list, const QString& outPath) {
    Round round;
    const QByteArray tool = QFile::encodeName(kTool);
    const QByteArray listArg = QFile::encodeName(list);
    const QByteArray outName = QFile::encodeName(outPath);
    char check[] = "--check";
    char tsv[] = "--tsv";
    char* argv[] = {const_cast<char*>(tool.constData()), check, tsv,
                    const_cast<char*>(listArg.constData()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outName.constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, tool.constData(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return round;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status))
        return round;
    round.wallSeconds = double(clock.nsecsElapsed()) / 1e9;
    round.peakMegabytes = double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
    QFile out(outPath);
    if (out.open(QIODevice::ReadOnly))
        round.out = out.readAll();
    round.ran = true;
    return round;
}

double median(QList<double> values) {
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Counts of each verdict, and the first-audio times of the ok rows, in a --tsv report.
struct Tally {
    int ok = 0, dead = 0, timeout = 0, refused = 0;
    QList<double> firstAudioMs;
};
Tally tally(const QByteArray& tsv) {
    Tally t;
    const QList<QByteArray> lines = tsv.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> f = lines.at(i).split('\t');
        if (f.size() < 10)
            continue;
        const QByteArray& verdict = f.at(3);
        if (verdict == "ok") {
            ++t.ok;
            t.firstAudioMs.append(f.at(9).toDouble());
        } else if (verdict == "dead") {
            ++t.dead;
        } else if (verdict == "timeout") {
            ++t.timeout;
        } else if (verdict == "refused") {
            ++t.refused;
        }
    }
    return t;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? qMax(1, atoi(argv[1])) : 3;
    QTemporaryDir dir;
    QFile::setPermissions(dir.path(),
                          QFile::permissions(dir.path()) | QFile::ReadOther | QFile::ExeOther);
    const QString web = dir.filePath(QStringLiteral("web"));
    QDir().mkpath(web);
    writeFile(web + "/page.html", "<!DOCTYPE html><html><body>Radio</body></html>\n");

    StreamServer server;
    const QStringList mounts{"a.mp3:mp3:128", "b.mp3:mp3:64", "c.ogg:vorbis:96", "d.aac:aac:64"};
    if (!server.start(mounts, web)) {
        std::fprintf(stderr, "listcheck_bench: %s\n", qPrintable(server.error()));
        return 1;
    }
    ClosedPort closed;
    const QStringList names{"a.mp3", "b.mp3", "c.ogg", "d.aac"};

    // One live link alone: its time to first audio, median over the rounds (and 2 more).
    const QString one = dir.filePath(QStringLiteral("one.txt"));
    writeFile(one, "[BiH]\nJedna=" + server.url(QStringLiteral("a.mp3")).toUtf8() + "\n");
    QList<double> single;
    for (int i = 0; i < rounds + 2; ++i) {
        const Round r = check(one, dir.filePath(QStringLiteral("one.tsv")));
        const Tally t = tally(r.out);
        if (r.ran && t.ok == 1)
            single.append(t.firstAudioMs.first());
    }
    if (single.isEmpty()) {
        std::fprintf(stderr, "listcheck_bench: the single live link did not play\n");
        return 1;
    }
    const double firstAudioMs = median(single);

    // 200 rows: 150 live (distinct addresses on four mounts), 50 dead.
    QByteArray body = "[OSTALI]\n";
    int live = 0, dead = 0;
    for (int i = 0; i < 200; ++i) {
        QString link;
        if (i % 4 != 3) {
            link = server.url(names.at(i % 4)) + QStringLiteral("?n%1").arg(i);
            ++live;
        } else {
            switch ((i / 4) % 3) {
            case 0:
                link = server.url(QStringLiteral("nema-%1.mp3").arg(i));
                break;
            case 1:
                link = QStringLiteral("http://127.0.0.1:%1/r%2.mp3").arg(closed.port()).arg(i);
                break;
            default:
                link = server.url(QStringLiteral("page.html?n%1").arg(i));
                break;
            }
            ++dead;
        }
        body += "Stanica " + QByteArray::number(i) + "=" + link.toUtf8() + "\n";
    }
    const QString list = dir.filePath(QStringLiteral("list.txt"));
    writeFile(list, body);

    const int jobs = ListChecker::DefaultJobs;
    const double aimSeconds = 3.0 * (200.0 / jobs) * firstAudioMs / 1000.0;
    std::printf("list check, 200 station links (%d live, %d dead), %d jobs, Icecast on "
                "127.0.0.1\n",
                live, dead, jobs);
    std::printf("  one live link alone: first audio after %.0f ms (median of %lld)\n", firstAudioMs,
                qlonglong(single.size()));
    QList<double> walls, peaks;
    for (int i = 0; i < rounds; ++i) {
        const Round r = check(list, dir.filePath(QStringLiteral("list.tsv")));
        if (!r.ran) {
            std::fprintf(stderr, "listcheck_bench: lumra-radio-list did not run\n");
            return 1;
        }
        const Tally t = tally(r.out);
        walls.append(r.wallSeconds);
        peaks.append(r.peakMegabytes);
        // A live link that did not play says why, so a figure is never read from a broken run.
        for (const QByteArray& line : r.out.split('\n')) {
            const QList<QByteArray> f = line.split('\t');
            if (f.size() >= 12 && f.at(3) != "ok" && f.at(3) != "VERDICT" &&
                !f.at(10).contains("nema-") && !f.at(10).contains("page.html") &&
                !f.at(10).contains(":" + QByteArray::number(closed.port()) + "/"))
                std::printf("  live link not ok: %s\n", line.constData());
        }
        std::printf("  round %d: %.2f s wall, %.1f MB peak RSS; %d ok, %d dead, %d timeout, "
                    "%d refused; first audio median %.0f ms\n",
                    i + 1, r.wallSeconds, r.peakMegabytes, t.ok, t.dead, t.timeout, t.refused,
                    median(t.firstAudioMs));
    }
    const double wall = median(walls);
    const double peak = median(peaks);
    std::printf("median wall time %.2f s; aim under 3 x (200 / %d) x %.0f ms = %.2f s: %.2f of "
                "it\n",
                wall, jobs, firstAudioMs, aimSeconds, wall / aimSeconds);
    std::printf("median peak memory %.1f MB; aim under 300 MB: %.2f of it\n", peak, peak / 300.0);
    return 0;
}
