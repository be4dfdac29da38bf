// Prints how long the window takes to fill its station list from a 20,000-entry list file (until
// it is laid out), against the floor of the same rows shown at once with no event processing, and
// the longest stretch the fill went without processing events; then the time to paint the list with
// a 1 MB station caption in view, with the list's own caption drawing and with Qt's plain item
// drawing (which lays out the whole caption on every paint). Also the start itself (the window made
// over the saved copy, list filled) and the heap the filled list holds per row, against a window
// over an empty list.
//
//   QT_QPA_PLATFORM=offscreen listfill_bench [entries]

#include "app/radioapp.h"
#include "directory/download.h"
#include "directory/listfile.h"
#include "directory/stationdirectory.h"
#include "session/listeningsession.h"
#include "widgets/imagelist.h"
#include "widgets/stationlist.h"
#include "window/radio.h"
#include "window/stationbrowser.h"
#include "window/stationitems.h"
#include "window/stationpanel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <unistd.h>

namespace {

QByteArray bigList(int entries) {
    const QStringList sections = stationSections();
    QByteArray text = "[INFO]\r\nVerzija=v1.1\r\nInfo=Vijesti\r\n";
    const int perSection = entries / int(sections.size());
    int made = 0;
    for (int s = 0; s < sections.size(); ++s) {
        text += "[" + sections[s].toLatin1() + "]\r\n";
        const int count = s + 1 == sections.size() ? entries - made : perSection;
        for (int i = 0; i < count; ++i, ++made)
            text += (i % 50 == 0 ? "\xA4 Naslov " : "Radio \xE8\x9A ") + QByteArray::number(made) +
                    "=http://127.0.0.1:8000/stream" + QByteArray::number(made) +
                    ".mp3?a#b|MP3 128\r\n";
    }
    return text;
}

// The floor: the same rows from the same station list shown at once, no event processing.
void plainFill(TRadio& radio) {
    StationItems* items = radio.stationPanel().items();
    items->clear();
    const StationDirectory& directory = radio.session().directory();
    for (const QString& section : stationSections())
        items->takeSection(directory.stations(section));
    items->reveal(items->hiddenRows());
}

// Bytes the heap hands out now.
qint64 heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

bool writeList(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) >= 0;
}

double median(QList<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    // The engine does not start as root with its sandbox on; everyone else keeps it, as the
    // program does.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("LUMRA_MESSAGE_BOX_ECHO", "1");
    QApplication app(argc, argv);
    const int entries = argc > 1 ? QByteArray(argv[1]).toInt() : 20000;

    QTemporaryDir dir;
    qputenv("TEMP", dir.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toLocal8Bit());
    qputenv("LUMRA_LIST_SERVER", "http://127.0.0.1:1/");
    const QString path = dir.filePath("lista.dat");

    // The heap a filled list holds per row: a window over an empty list, then one over the
    // whole list, each measured once it is shown and laid out.
    const auto settle = [] {
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        malloc_trim(0);
    };
    if (!writeList(path, bigList(0)))
        return 2;
    qint64 emptyHeap = 0;
    {
        RadioApp emptyProgram;
        TRadio& empty = emptyProgram.window();
        empty.show();
        settle();
        emptyHeap = heapInUse();
    }
    if (!writeList(path, bigList(entries)))
        return 2;
    QElapsedTimer started;
    started.start();
    RadioApp program;
    TRadio& radio = program.window();
    const double startMs = started.nsecsElapsed() / 1e6;
    radio.show();
    settle();
    const qint64 fullHeap = heapInUse();
    const int rows = radio.findChild<StationList*>(QStringLiteral("Lista"))->rowCount();
    std::printf("rows after start: %d\n", rows);
    std::printf("start (window made, list read and filled): %8.1f ms\n", startMs);
    std::printf("heap per row of the filled list:           %8.0f bytes\n",
                double(fullHeap - emptyHeap) / std::max(1, rows));

    QList<double> sliced, plain;
    qint64 longestGap = 0;
    int processCalls = 0;
    for (int round = 0; round < 7; ++round) {
        listFillSlicer().resetStatistics();
        QElapsedTimer t;
        t.start();
        radio.LoadStationList();
        longestGap = std::max(longestGap, listFillSlicer().longestGapNs());
        processCalls = listFillSlicer().processCount();
        // Until the list is laid out and painted, for both.
        QCoreApplication::processEvents();
        sliced << t.nsecsElapsed() / 1e6;

        t.start();
        plainFill(radio);
        QCoreApplication::processEvents();
        plain << t.nsecsElapsed() / 1e6;
    }
    const double s = median(sliced), p = median(plain);
    std::printf("entries: %d (median of 7 fills, window shown on %s)\n", entries,
                qPrintable(QGuiApplication::platformName()));
    std::printf("time-sliced fill:        %8.1f ms (%d event-processing calls)\n", s, processCalls);
    std::printf("no event processing:     %8.1f ms\n", p);
    std::printf("ratio:                   %8.2f x (aim: within 1.5 x)\n", s / p);
    std::printf("longest gap without processing events: %.1f ms (aim: at most 50 ms)\n",
                longestGap / 1e6);

    // A caption of 1 MB in the first row, in view: the rows in view, in a model of their own.
    radio.findChild<StationList*>(QStringLiteral("Lista"))->scrollToTop();
    QAbstractItemModel* shown = radio.findChild<StationList*>(QStringLiteral("Lista"))->model();
    QStandardItemModel inView;
    for (int i = 0; i < 60 && i < rows; ++i)
        inView.appendRow(new QStandardItem(
            radio.findChild<StationList*>(QStringLiteral("Lista"))->iconAt(i),
            radio.findChild<StationList*>(QStringLiteral("Lista"))->captionAt(i)));
    radio.findChild<StationList*>(QStringLiteral("Lista"))->setModel(&inView);
    QStandardItem* first = inView.item(0);
    const auto paintMs = [&radio] {
        QList<double> times;
        for (int i = 0; i < 7; ++i) {
            QElapsedTimer t;
            t.start();
            radio.findChild<StationList*>(QStringLiteral("Lista"))->viewport()->grab();
            times << t.nsecsElapsed() / 1e6;
        }
        return median(times);
    };
    const double normal = paintMs();
    first->setText(QString(1 << 20, u'W'));
    const double huge = paintMs();
    QAbstractItemDelegate* own =
        radio.findChild<StationList*>(QStringLiteral("Lista"))->itemDelegate();
    QStyledItemDelegate plainDelegate;
    radio.findChild<StationList*>(QStringLiteral("Lista"))->setItemDelegate(&plainDelegate);
    const double hugePlain = paintMs();
    radio.findChild<StationList*>(QStringLiteral("Lista"))->setItemDelegate(own);
    radio.findChild<StationList*>(QStringLiteral("Lista"))->setModel(shown);
    std::printf("list paint, captions as in the list: %8.2f ms\n", normal);
    std::printf(
        "list paint, a 1 MB caption in view:  %8.2f ms (Qt's plain item drawing: %.2f ms)\n", huge,
        hugePlain);
    return 0;
}
