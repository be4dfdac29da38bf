// The list server's station states, both sides, against real servers on 127.0.0.1.
//
// The maintainer's side: lumra-radio-list --status --jobs 8 on 200 station links on a real
// Icecast (scripts/streamserver.py; 150 live on four mounts whose songs are set, 50 dead:
// missing mounts and a closed port), against --check --jobs 8 on the same list: wall time and
// peak memory (maximum resident set, from wait4) of the tool, median of the rounds. --status
// listens up to 4 s more per live station for its song, so its floor is about
// (150 / 8) x 4 s above --check's.
//
// The listener's side: what the program pays for a fetch of stanje.json every five minutes,
// with StationStateFeed against tests/support/listserver.py --mode state serving the document
// --status wrote: CPU seconds of this process and bytes on the wire per fetch, for a full
// answer (200) and for an unchanged document (304), each the mean of FETCHES fetches.
//
//   status_bench [ROUNDS] [FETCHES]      defaults 3 and 200
// Asserts nothing.

#include "benchsupport.h"
#include "directory/stationstatefeed.h"
#include "serverprocess.h"
#include "streamserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>

#include <sys/resource.h>

namespace {

const QByteArray kTool = LUMRA_BINARY_DIR "/src/tools/lumra-radio-list";

// The tool on arguments, its standard output to outPath.
MeasuredRun runTool(const QList<QByteArray>& arguments, const QString& outPath) {
    return runMeasured(QList<QByteArray>{kTool} + arguments, outPath);
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

struct FetchCost {
    int fetches = 0;
    double cpuPerFetch = 0;
    double requestBytes = 0;
    double receivedBytes = 0;
    double wallMs = 0;
};

// One fetch of url by feed; false when it did not give wanted.
bool fetchOnce(StationStateFeed& feed, StationStateFeed::Result wanted) {
    QSignalSpy fetched(&feed, &StationStateFeed::fetched);
    feed.fetchNow();
    if (!fetched.wait(20000) || feed.lastResult() != wanted) {
        std::printf("  a fetch gave %s\n", qPrintable(feed.lastError()));
        return false;
    }
    return true;
}

// fetches fetches of url: each by a new feed (a first fetch: the whole document), or all by one
// feed that holds the document already (each a 304).
FetchCost fetchCost(const QString& url, int fetches, bool unchanged) {
    const StationStateFeed::Result wanted =
        unchanged ? StationStateFeed::Result::NotModified : StationStateFeed::Result::Updated;
    std::unique_ptr<StationStateFeed> feed;
    if (unchanged) {
        feed = std::make_unique<StationStateFeed>(url, DownloadOptions{});
        if (!fetchOnce(*feed, StationStateFeed::Result::Updated))
            return {};
    }
    FetchCost cost;
    const double cpuBefore = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < fetches; ++i) {
        if (!unchanged)
            feed = std::make_unique<StationStateFeed>(url, DownloadOptions{});
        if (!fetchOnce(*feed, wanted))
            break;
        ++cost.fetches;
        cost.requestBytes += double(feed->lastRequestBytes());
        cost.receivedBytes += double(feed->lastReceivedBytes());
    }
    if (cost.fetches > 0) {
        cost.cpuPerFetch = (cpuSeconds() - cpuBefore) / cost.fetches;
        cost.requestBytes /= cost.fetches;
        cost.receivedBytes /= cost.fetches;
        cost.wallMs = double(clock.elapsed()) / cost.fetches;
    }
    return cost;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const int fetches = argc > 2 ? std::max(1, atoi(argv[2])) : 200;
    QTemporaryDir dir;
    QFile::setPermissions(dir.path(),
                          QFile::permissions(dir.path()) | QFile::ReadOther | QFile::ExeOther);
    StreamServer icecast;
    const QStringList mounts{QStringLiteral("a.mp3:mp3:128:windows-1250"),
                             QStringLiteral("b.mp3:mp3:64:UTF-8"),
                             QStringLiteral("c.ogg:vorbis:64"), QStringLiteral("d.mp3:mp3:64")};
    if (!icecast.start(mounts)) {
        std::printf("Icecast did not start: %s\n", qPrintable(icecast.error()));
        return 1;
    }
    icecast.setTitle(QStringLiteral("a.mp3"), QStringLiteral("Zdravko Čolić - Šljivo"));
    icecast.setTitle(QStringLiteral("b.mp3"), QStringLiteral("Đorđe Balašević - Računajte na nas"));
    ClosedPort closed;
    QByteArray list = "[BiH]\n";
    for (int i = 0; i < 150; ++i)
        list += "Live " + QByteArray::number(i) + '=' +
                icecast.url(mounts.at(i % 4).section(u':', 0, 0)).toUtf8() + "?n#" +
                QByteArray::number(i) + '\n';
    for (int i = 0; i < 50; ++i)
        list += "Dead " + QByteArray::number(i) + '=' +
                (i % 2 ? icecast.url(QStringLiteral("nema%1.mp3").arg(i)).toUtf8()
                       : "http://127.0.0.1:" + QByteArray::number(closed.port()) + "/x" +
                             QByteArray::number(i)) +
                '\n';
    const QString listPath = dir.filePath(QStringLiteral("lista.txt"));
    const QString statePath = dir.filePath(QStringLiteral("stanje.json"));
    writeFile(listPath, list);

    std::printf("lumra-radio-list on 200 station links (150 live, 50 dead), --jobs 8, %d rounds\n",
                rounds);
    for (const bool status : {false, true}) {
        QList<double> walls, peaks;
        for (int r = 0; r < rounds; ++r) {
            const QList<QByteArray> args =
                status ? QList<QByteArray>{"--status",
                                           "--jobs",
                                           "8",
                                           "--out",
                                           QFile::encodeName(statePath),
                                           QFile::encodeName(listPath)}
                       : QList<QByteArray>{"--check", "--tsv", "--jobs", "8",
                                           QFile::encodeName(listPath)};
            const MeasuredRun round = runTool(args, dir.filePath(QStringLiteral("out.txt")));
            if (!round.ran) {
                std::printf("  the tool did not run\n");
                return 1;
            }
            std::printf("  %-8s round %d: exit %d, %.1f s wall, %.1f MB peak RSS\n",
                        status ? "--status" : "--check", r + 1, round.exitCode, round.wallSeconds,
                        round.peakMegabytes);
            walls.append(round.wallSeconds);
            peaks.append(round.peakMegabytes);
        }
        std::printf("  %-8s median: %.1f s wall, %.1f MB peak RSS\n",
                    status ? "--status" : "--check", median(walls), median(peaks));
    }
    QFile document(statePath);
    document.open(QIODevice::ReadOnly);
    const QByteArray bytes = document.readAll();
    const std::optional<StationStates> states = StationStates::fromJson(bytes);
    int songs = 0, dead = 0;
    if (states)
        for (const StationState& state : states->entries()) {
            songs += state.song.isEmpty() ? 0 : 1;
            dead += state.plays() ? 0 : 1;
        }
    std::printf("  the document: %lld bytes, %lld stations, %d with a song, %d not playing\n",
                qlonglong(bytes.size()), qlonglong(states ? states->size() : 0), songs, dead);

    // The listener's fetch, of the document just written, its time kept current.
    const QString served = dir.filePath(QStringLiteral("web"));
    QDir().mkpath(served);
    QByteArray fresh = bytes;
    if (states)
        fresh.replace(states->checked().toString(Qt::ISODate).toUtf8(), "@NOW@");
    writeFile(served + QStringLiteral("/stanje.json"), fresh);
    ServerProcess server;
    if (!server.start(served, {QStringLiteral("--mode"), QStringLiteral("state")})) {
        std::printf("list server did not start: %s\n", qPrintable(server.error()));
        return 1;
    }
    const QString url = server.url(QStringLiteral("stanje.json"));
    std::printf("\nStationStateFeed, %d fetches each, of that document from listserver.py\n",
                fetches);
    for (const bool unchanged : {false, true}) {
        const FetchCost cost = fetchCost(url, fetches, unchanged);
        std::printf("  %-14s %d fetches: %.5f CPU-s per fetch, %.0f bytes sent and %.0f received "
                    "per fetch, %.1f ms each\n",
                    unchanged ? "304 unchanged" : "200 full", cost.fetches, cost.cpuPerFetch,
                    cost.requestBytes, cost.receivedBytes, cost.wallMs);
    }
    std::printf("  every 5 minutes: %.0f fetches a day\n", 24.0 * 60 / 5);
    return 0;
}
