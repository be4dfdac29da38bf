// What a hostile playlist costs the GUI thread once its body is in: parsePlaylist() on the
// largest body the fetcher takes (1 MiB) in each format, filled with relative entries, with
// the median and the worst of ROUNDS runs. Every run stands for one stretch the window cannot
// draw, so each figure should stay well below 100 ms.
//
//   playlist_bench [ROUNDS]

#include "playback/playlist.h"
#include "playback/playlistfetcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

namespace {

// A playlist of format just below PlaylistFetcher::MaxBytes: "r1", "r2", ... as entries.
QByteArray largestPlaylist(PlaylistFormat format, int* entries) {
    QByteArray head, tail;
    const char* before = "";
    const char* after = "\n";
    switch (format) {
    case PlaylistFormat::M3u:
        head = "#EXTM3U\n";
        break;
    case PlaylistFormat::Pls:
        head = "[playlist]\n";
        break;
    case PlaylistFormat::Asx:
        head = "<asx version=\"3.0\">\n";
        tail = "</asx>\n";
        before = "<entry><ref href=\"";
        after = "\"/></entry>\n";
        break;
    case PlaylistFormat::Xspf:
        head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\"><trackList>\n";
        tail = "</trackList></playlist>\n";
        before = "<track><location>";
        after = "</location></track>\n";
        break;
    default:
        break;
    }
    QByteArray body = head;
    int n = 0;
    while (true) {
        const QByteArray number = QByteArray::number(n + 1);
        QByteArray line = format == PlaylistFormat::Pls ? "File" + number + "=r" + number + '\n'
                                                        : before + QByteArray("r") + number + after;
        if (body.size() + line.size() + tail.size() > PlaylistFetcher::MaxBytes)
            break;
        body += line;
        ++n;
    }
    *entries = n;
    return body + tail;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? qMax(1, atoi(argv[1])) : 11;
    const QUrl base(QStringLiteral("http://radio.example/lists/station.m3u"));
    std::printf("%-5s %8s %9s %10s %9s %8s\n", "form", "bytes", "entries", "median ms", "worst ms",
                "listed");
    for (const auto& [name, format] :
         {std::pair{"m3u", PlaylistFormat::M3u}, std::pair{"pls", PlaylistFormat::Pls},
          std::pair{"asx", PlaylistFormat::Asx}, std::pair{"xspf", PlaylistFormat::Xspf}}) {
        int entries = 0;
        const QByteArray body = largestPlaylist(format, &entries);
        QList<double> times;
        qsizetype listed = 0;
        for (int i = 0; i < rounds; ++i) {
            QElapsedTimer clock;
            clock.start();
            listed = parsePlaylist(format, body, base).size();
            times << clock.nsecsElapsed() / 1e6;
        }
        std::sort(times.begin(), times.end());
        std::printf("%-5s %8lld %9d %10.1f %9.1f %8lld\n", name, qint64(body.size()), entries,
                    times.at(times.size() / 2), times.last(), qint64(listed));
    }
    return 0;
}
