// Prints how long the window takes to fill its station list from a 20,000-entry list file,
// against the floor of the same rows appended with no event processing at all, and the
// longest stretch the fill went without processing events; then the time to paint the list
// with a 1 MB station caption in view, with the list's own caption drawing and with Qt's plain
// item drawing (which lays out the whole caption on every paint).
//
//   QT_QPA_PLATFORM=offscreen listfill_bench [entries]

#include "directory/download.h"
#include "directory/listfile.h"
#include "widgets/imagelist.h"
#include "window/radio.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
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

// The floor: the same reading and the same rows, no event processing.
void plainFill(TRadio& radio) {
    radio.Lista->clear();
    for (const QString& section : stationSections()) {
        for (const ListEntry& row : readSectionEntries(IniFile::open(localListPath()), section)) {
            auto* item = new QTreeWidgetItem(radio.Lista);
            item->setIcon(0, radio.Slicice->icon(row.icon));
            item->setText(0, row.caption);
            item->setText(1, row.link);
        }
    }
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
    QFile file(dir.filePath("lista.dat"));
    if (!file.open(QIODevice::WriteOnly) || file.write(bigList(entries)) < 0)
        return 2;
    file.close();

    TRadio radio;
    radio.show();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    std::printf("rows after start: %d\n", radio.Lista->topLevelItemCount());

    QList<double> sliced, plain;
    qint64 longestGap = 0;
    int processCalls = 0;
    for (int round = 0; round < 7; ++round) {
        TRadio::fillSlicer().resetStatistics();
        QElapsedTimer t;
        t.start();
        radio.LoadStationList();
        sliced << t.nsecsElapsed() / 1e6;
        longestGap = std::max(longestGap, TRadio::fillSlicer().longestGapNs());
        processCalls = TRadio::fillSlicer().processCount();
        QCoreApplication::processEvents();

        t.start();
        plainFill(radio);
        plain << t.nsecsElapsed() / 1e6;
        QCoreApplication::processEvents();
    }
    const double s = median(sliced), p = median(plain);
    std::printf("entries: %d (median of 7 fills, window shown on %s)\n", entries,
                qPrintable(QGuiApplication::platformName()));
    std::printf("time-sliced fill:        %8.1f ms (%d event-processing calls)\n", s, processCalls);
    std::printf("no event processing:     %8.1f ms\n", p);
    std::printf("ratio:                   %8.2f x (aim: within 1.5 x)\n", s / p);
    std::printf("longest gap without processing events: %.1f ms (aim: at most 50 ms)\n",
                longestGap / 1e6);

    // A caption of 1 MB in the first row, in view.
    radio.Lista->scrollToTop();
    QTreeWidgetItem* first = radio.Lista->topLevelItem(0);
    const QString before = first->text(0);
    const auto paintMs = [&radio] {
        QList<double> times;
        for (int i = 0; i < 7; ++i) {
            QElapsedTimer t;
            t.start();
            radio.Lista->viewport()->grab();
            times << t.nsecsElapsed() / 1e6;
        }
        return median(times);
    };
    const double normal = paintMs();
    first->setText(0, QString(1 << 20, u'W'));
    const double huge = paintMs();
    QAbstractItemDelegate* own = radio.Lista->itemDelegate();
    QStyledItemDelegate plainDelegate;
    radio.Lista->setItemDelegate(&plainDelegate);
    const double hugePlain = paintMs();
    radio.Lista->setItemDelegate(own);
    first->setText(0, before);
    std::printf("list paint, captions as in the list: %8.2f ms\n", normal);
    std::printf(
        "list paint, a 1 MB caption in view:  %8.2f ms (Qt's plain item drawing: %.2f ms)\n", huge,
        hugePlain);
    return 0;
}
