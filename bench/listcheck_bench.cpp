// The list check at scale, against a real Icecast server on 127.0.0.1 (scripts/streamserver.py):
// lumra-radio-list --check with the default jobs on a list of 200 station links, 150 live
// (four mounts: MP3 128 and 64 kbit/s, Ogg Vorbis, AAC) and 50 dead (missing mounts, a closed
// port, an HTML page), against the time to first audio of one live link checked alone.
// Prints the wall time and the peak memory (maximum resident set) of the tool for each round,
// their medians, and the aim: wall time under 3 x (200 / jobs) x the time to first audio of
// one live link, peak memory under 300 MB.
//
// Then what the check costs on long lists, under a desktop session's usual limit of 1024
// descriptors (RLIMIT_NOFILE, soft and hard, set for the tool only by prlimit): 5,000 links at a
// server that accepts and never answers (tests/support/listserver.py --mode silent) at --jobs 64
// --timeout 2, and 500 live stations at the default jobs. For each: how it ended, the rows
// reported, wall time, peak memory, and the tool's descriptors and threads (/proc/PID/fd,
// /proc/PID/task) in the last reading before it exited and at most, read every 100 ms. The aim:
// every row reported, descriptors and threads bounded by the jobs, not by the list's length.
// Asserts nothing.
//
//   listcheck_bench [ROUNDS] [--tool PATH] [--cost-only] [--file-limit N]
//     ROUNDS         rounds of the 200-link list (default 3)
//     --tool PATH    another build of lumra-radio-list, e.g. an older one to compare
//     --cost-only    only the long lists
//     --file-limit N the descriptor limit of the long lists (default 1024; 0: the bench's own)

#include "benchsupport.h"
#include "serverprocess.h"
#include "streamserver.h"
#include "tools/listcheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

#include <sys/resource.h>

namespace {

QString g_tool = QStringLiteral(LUMRA_BINARY_DIR "/src/tools/lumra-radio-list");

// Runs the tool on list with --check --tsv and extra, its descriptors and threads watched (see
// runMeasured). fileLimit > 0: its RLIMIT_NOFILE,
// soft and hard (prlimit sets it and becomes the tool), so the tool cannot raise it.
MeasuredRun check(const QString& list, const QString& outPath, const QStringList& extra = {},
                  rlim_t fileLimit = 0) {
    const QByteArray tool = QFile::encodeName(g_tool);
    QList<QByteArray> args;
    if (fileLimit > 0)
        args << "prlimit"
             << "--nofile=" + QByteArray::number(qulonglong(fileLimit)) + ":" +
                    QByteArray::number(qulonglong(fileLimit));
    args << tool << "--check"
         << "--tsv";
    for (const QString& arg : extra)
        args.append(arg.toUtf8());
    args.append(QFile::encodeName(list));
    return runMeasured(args, outPath, true);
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

// One long list under the descriptor limit: how it ended and what it held.
void printCost(const char* what, int rows, const QStringList& extra, rlim_t fileLimit,
               const QString& list, const QString& outPath) {
    const MeasuredRun r = check(list, outPath, extra, fileLimit);
    if (!r.ran) {
        std::printf("  %s: lumra-radio-list did not run\n", what);
        return;
    }
    const Tally t = tally(r.out);
    const QByteArray ended = r.signal ? "killed by signal " + QByteArray::number(r.signal)
                                      : "exit " + QByteArray::number(r.exitCode);
    std::printf("  %s (%s, %s): %s; %d of %d rows reported (%d ok, %d dead, %d timeout, "
                "%d refused)\n",
                what, qPrintable(extra.join(u' ')),
                fileLimit > 0 ? qPrintable(QStringLiteral("RLIMIT_NOFILE %1").arg(fileLimit))
                              : "the bench's own descriptor limit",
                ended.constData(), t.ok + t.dead + t.timeout + t.refused, rows, t.ok, t.dead,
                t.timeout, t.refused);
    std::printf("    %.1f s wall, %.1f MB peak RSS; at the end %d descriptors and %d threads "
                "(at most %d and %d)\n",
                r.wallSeconds, r.peakMegabytes, r.lastDescriptors, r.lastThreads, r.mostDescriptors,
                r.mostThreads);
}

// The 200-link list, rounds times, against one live link alone.
bool speedRounds(StreamServer& server, const ClosedPort& closed, const QStringList& names,
                 const QTemporaryDir& dir, int rounds) {
    // One live link alone: its time to first audio, median over the rounds (and 2 more).
    const QString one = dir.filePath(QStringLiteral("one.txt"));
    writeFile(one, "[BiH]\nJedna=" + server.url(QStringLiteral("a.mp3")).toUtf8() + "\n");
    QList<double> single;
    for (int i = 0; i < rounds + 2; ++i) {
        const MeasuredRun r = check(one, dir.filePath(QStringLiteral("one.tsv")));
        const Tally t = tally(r.out);
        if (r.ran && t.ok == 1)
            single.append(t.firstAudioMs.first());
    }
    if (single.isEmpty()) {
        std::fprintf(stderr, "listcheck_bench: the single live link did not play\n");
        return false;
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
        const MeasuredRun r = check(list, dir.filePath(QStringLiteral("list.tsv")));
        if (!r.ran) {
            std::fprintf(stderr, "listcheck_bench: lumra-radio-list did not run\n");
            return false;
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
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int rounds = 3;
    bool costOnly = false;
    rlim_t fileLimit = 1024;
    const QStringList args = QCoreApplication::arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args.at(i) == u"--tool" && i + 1 < args.size())
            g_tool = args.at(++i);
        else if (args.at(i) == u"--cost-only")
            costOnly = true;
        else if (args.at(i) == u"--file-limit" && i + 1 < args.size())
            fileLimit = rlim_t(qMax(0, args.at(++i).toInt()));
        else
            rounds = qMax(1, args.at(i).toInt());
    }
    std::printf("tool: %s\n", qPrintable(g_tool));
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

    if (!costOnly && !speedRounds(server, closed, names, dir, rounds))
        return 1;

    // The long lists.
    ServerProcess silent;
    if (!silent.start(web, {QStringLiteral("--mode"), QStringLiteral("silent")})) {
        std::fprintf(stderr, "listcheck_bench: %s\n", qPrintable(silent.error()));
        return 1;
    }
    std::printf("long lists, each row its own address\n");
    constexpr int silentRows = 5000;
    QByteArray silentBody = "[OSTALI]\n";
    for (int i = 0; i < silentRows; ++i)
        silentBody += "Tiha " + QByteArray::number(i) + "=" +
                      silent.url(QStringLiteral("s%1.mp3").arg(i)).toUtf8() + "\n";
    const QString silentList = dir.filePath(QStringLiteral("silent.txt"));
    writeFile(silentList, silentBody);
    printCost("5000 links at a server that never answers", silentRows,
              {QStringLiteral("--jobs"), QStringLiteral("64"), QStringLiteral("--timeout"),
               QStringLiteral("2")},
              fileLimit, silentList, dir.filePath(QStringLiteral("silent.tsv")));

    constexpr int liveRows = 500;
    QByteArray liveBody = "[OSTALI]\n";
    for (int i = 0; i < liveRows; ++i)
        liveBody += "Stanica " + QByteArray::number(i) + "=" +
                    server.url(names.at(i % 4)).toUtf8() + "?n" + QByteArray::number(i) + "\n";
    const QString liveList = dir.filePath(QStringLiteral("live.txt"));
    writeFile(liveList, liveBody);
    printCost("500 live stations", liveRows,
              {QStringLiteral("--jobs"), QString::number(ListChecker::DefaultJobs)}, fileLimit,
              liveList, dir.filePath(QStringLiteral("live.tsv")));
    return 0;
}
