// What hostile input from outside costs the program, each figure beside its floor in one run:
//
// - the history at start: SongHistory reading a 4 MiB songs.tsv of short lines (another program
//   made it so) against one of the 200 lines the program writes;
// - the GUI thread with a 1.1 MB song title (an Ogg comment) hovered: the status line's tooltip
//   laid out with the title as it reaches the window, against a title of 40 characters;
// - the recorder's memory on an Ogg chain whose first logical stream never completes its
//   headers (a skeleton first), 8 MB of it handed over as the streaming thread does while
//   nothing records, against the same pages without the skeleton.
//
// Built from the same source on an older tree (without the song-title bound), it measures that
// tree the same way: the figures before and after, side by side.
//
//   outsidetext_bench [ROUNDS]      default 5
// Asserts nothing. Run under Xvfb or QT_QPA_PLATFORM=offscreen.

#include "benchsupport.h"
#include "oggpages.h"
#include "playback/gststartup.h"
#include "playback/recordingwriter.h"
#include "session/songhistory.h"
#include "widgets/tooltiptext.h"

#if __has_include("base/songtitle.h")
#include "base/songtitle.h"
#define LUMRA_TITLE_BOUND 1
#endif

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QThread>
#include <QToolTip>
#include <QtEndian>

#include <cstdio>
#include <malloc.h>

namespace {

double historyStartMs(const QString& path, int rounds) {
    QList<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer clock;
        clock.start();
        SongHistory history(path);
        times << clock.nsecsElapsed() / 1e6;
    }
    return median(times);
}

QString historyFile(const QString& dir, const char* name, qint64 bytes) {
    const QString path = dir + u'/' + QLatin1String(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QByteArray out;
    for (int line = 0; out.size() < bytes; ++line)
        out += QStringLiteral("2026-12-22T10:00:00\tRadio\tSong %1\n").arg(line).toUtf8();
    file.write(out);
    return path;
}

// The title as the window gets it from the engine.
QString titleAsShown(const QString& title) {
#ifdef LUMRA_TITLE_BOUND
    return boundedSongTitle(title);
#else
    return title.trimmed();
#endif
}

double tooltipMs(QWidget* over, const QString& title, int rounds) {
    QList<double> times;
    for (int i = 0; i < rounds; ++i) {
        const QString tip =
            toolTipText({QStringLiteral("Status: Slusate Radio 1.."), titleAsShown(title)});
        QElapsedTimer clock;
        clock.start();
        QToolTip::showText(over->mapToGlobal(QPoint(5, 5)), tip, over);
        QApplication::processEvents();
        times << clock.nsecsElapsed() / 1e6;
        QToolTip::hideText();
        QApplication::processEvents();
    }
    return median(times);
}

// A Vorbis-like chain (identification, comment, setup), optionally after a skeleton's BOS page.
QByteArray chain(bool skeleton, qsizetype bytes) {
    QByteArray out;
    if (skeleton)
        out += oggPage(1, 0, 0, true, QByteArray("fishead\0", 8) + QByteArray(56, '\0'));
    QByteArray ident("\x01vorbis", 7);
    ident += QByteArray(23, '\0');
    qToLittleEndian<quint32>(44100, ident.data() + 12);
    out += oggPage(2, 0, 0, true, ident);
    out += oggPage(2, 1, 0, false, QByteArray("\x03vorbis", 7) + QByteArray(40, '\0'));
    out += oggPage(2, 2, 0, false, QByteArray("\x05vorbis", 7) + QByteArray(400, '\0'));
    for (quint32 i = 3; out.size() < bytes; ++i)
        out += oggPage(2, i, qint64(i) * 1024, false, QByteArray(4000, char(i)));
    return out;
}

// Heap growth (bytes in use) after the stream is handed over as the recorder's probe does
// while nothing records.
double recorderGrowthMb(bool skeleton) {
    const QByteArray stream = chain(skeleton, 8 * 1024 * 1024);
    malloc_trim(0);
    const size_t before = mallinfo2().uordblks;
    {
        RecordingWriter writer([](RecordingWriter::Report, const QString&) {});
        writer.streamFormat(StreamUnits::Format::Ogg, QStringLiteral("ogg"), false);
        for (qsizetype at = 0; at < stream.size(); at += 4096) {
#ifdef LUMRA_TITLE_BOUND
            if (!writer.wantsOggHeaders() && !writer.isRecording())
                break; // the probe hands over nothing more
#endif
            GstBuffer* buffer = gst_buffer_new_memdup(
                stream.constData() + at, size_t(qMin<qsizetype>(4096, stream.size() - at)));
            writer.data(buffer);
            gst_buffer_unref(buffer);
            if ((at / 4096) % 64 == 0)
                QThread::msleep(2);
        }
        QThread::msleep(500);
        const size_t after = mallinfo2().uordblks;
        return (double(after) - double(before)) / (1024.0 * 1024.0);
    }
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? qMax(1, atoi(argv[1])) : 5;
    startGStreamer();
    QTemporaryDir dir;

    // Just under the 4 MiB an older reader took whole.
    const QString big = historyFile(dir.path(), "big.tsv", 4 * 1024 * 1024 - 4096);
    const QString small = historyFile(dir.path(), "small.tsv", 200 * 34);
    const double bigMs = historyStartMs(big, rounds);
    const double smallMs = historyStartMs(small, rounds);
    std::printf("history at start: 4 MiB file %.1f ms, 200 lines %.1f ms, ratio %.1f\n", bigMs,
                smallMs, bigMs / qMax(smallMs, 0.001));

    QLabel status(QStringLiteral("Status: Slusate Radio 1.."));
    status.resize(600, 20);
    status.show();
    QApplication::processEvents();
    const QString huge = QStringLiteral("Artist - ") + QString(1100 * 1024, u'x');
    const double hugeMs = tooltipMs(&status, huge, rounds);
    const double shortMs =
        tooltipMs(&status, QStringLiteral("Zdravko Colic - Ti si mi u krvi"), rounds);
    std::printf("status tooltip: 1.1 MB title %.1f ms, 40-character title %.1f ms, ratio %.1f\n",
                hugeMs, shortMs, hugeMs / qMax(shortMs, 0.001));

    const double withSkeleton = recorderGrowthMb(true);
    const double without = recorderGrowthMb(false);
    std::printf("recorder heap after 8 MB of Ogg while not recording: skeleton first %+.1f MB, "
                "without %+.1f MB\n",
                withSkeleton, without);
    return 0;
}
