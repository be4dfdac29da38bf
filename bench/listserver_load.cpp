// Many starts of the program against one list server, with the program's own list download:
// each start is a ListDownload into a directory of its own, run in parallel batches on one
// event loop, as thousands of listeners starting at once would reach the server.
//
//   listserver_load URL STARTS BATCH MODE
//
// MODE "first": every start is a first start (no saved copy). MODE "again": every start has
// the saved copy and validators of one earlier download, so an unchanged list is a 304.
// Prints one line: starts, failures, results by kind, wall seconds, requests per second and
// the 50th and 99th percentile of one start's time in milliseconds.

#include "directory/download.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

struct Lane {
    QString path;
    std::unique_ptr<ListDownload> download;
    QElapsedTimer clock;
};

bool copyFile(const QString& from, const QString& to) {
    QFile::remove(to);
    return QFile::copy(from, to);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5 ||
        (args[4] != QLatin1String("first") && args[4] != QLatin1String("again"))) {
        std::fprintf(stderr, "usage: listserver_load URL STARTS BATCH first|again\n");
        return 2;
    }
    const QString url = args[1];
    const int starts = args[2].toInt();
    const int batch = qMax(1, args[3].toInt());
    const bool again = args[4] == QLatin1String("again");

    QTemporaryDir work;
    const QString seedPath = work.filePath(QStringLiteral("seed/lista.dat"));
    QDir().mkpath(work.filePath(QStringLiteral("seed")));
    if (again) {
        // One earlier start: its copy and validators stand beside every later one.
        QString why;
        if (DownloadFile(url, seedPath, DownloadOptions{}, &why) != DownloadResult::Replaced) {
            std::fprintf(stderr, "listserver_load: the first download failed: %s\n",
                         qPrintable(why));
            return 1;
        }
    }

    std::vector<Lane> lanes(static_cast<size_t>(batch));
    for (int i = 0; i < batch; ++i) {
        const QString dir = work.filePath(QStringLiteral("start%1").arg(i));
        QDir().mkpath(dir);
        lanes[size_t(i)].path = dir + QStringLiteral("/lista.dat");
    }

    std::vector<double> times;
    times.reserve(size_t(starts));
    int replaced = 0, notModified = 0, failed = 0;
    QElapsedTimer wall;
    wall.start();
    for (int done = 0; done < starts;) {
        const int now = qMin(batch, starts - done);
        int running = now;
        QEventLoop loop;
        for (int i = 0; i < now; ++i) {
            Lane& lane = lanes[size_t(i)];
            if (again) {
                copyFile(seedPath, lane.path);
                copyFile(validatorsPath(seedPath), validatorsPath(lane.path));
            } else {
                QFile::remove(lane.path);
                QFile::remove(validatorsPath(lane.path));
            }
            lane.download = std::make_unique<ListDownload>(url, lane.path, DownloadOptions{});
            QObject::connect(
                lane.download.get(), &ListDownload::finished, &loop, [&, i](DownloadResult result) {
                    times.push_back(double(lanes[size_t(i)].clock.nsecsElapsed()) / 1e6);
                    if (result == DownloadResult::Replaced)
                        ++replaced;
                    else if (result == DownloadResult::NotModified)
                        ++notModified;
                    else
                        ++failed;
                    if (--running == 0)
                        loop.quit();
                });
            lane.clock.start();
            lane.download->start();
        }
        loop.exec();
        for (int i = 0; i < now; ++i)
            lanes[size_t(i)].download.reset();
        done += now;
    }
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    std::sort(times.begin(), times.end());
    const auto percentile = [&](double p) {
        return times.empty() ? 0.0
                             : times[std::min(times.size() - 1, size_t(p * double(times.size())))];
    };
    std::printf("starts=%d replaced=%d not_modified=%d failed=%d wall_s=%.2f rps=%.0f p50_ms=%.1f "
                "p99_ms=%.1f\n",
                starts, replaced, notModified, failed, seconds, double(starts) / seconds,
                percentile(0.50), percentile(0.99));
    return failed == 0 ? 0 : 1;
}
