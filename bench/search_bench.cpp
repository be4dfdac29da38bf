// Prints what a search costs over lists of 300 and 100,000 stations (or the sizes given): the
// folding of every row at the first search of a list and the bytes per row the search keeps (the
// heap it takes, as malloc counts it, and its own count), then each typed text's pass over the
// folded rows (median of 7), in the core alone; and on the real window, each letter typed into
// the search line until the list shows the matches and is painted (the filter, the model and the
// layout), the longest of them against a frame of 16 ms. Plain-text figures, run by hand.
//
//   QT_QPA_PLATFORM=offscreen search_bench [entries...]

#include "app/radioapp.h"
#include "directory/inifile.h"
#include "directory/listfile.h"
#include "directory/stationdirectory.h"
#include "session/listeningsession.h"
#include "session/stationsearch.h"
#include "widgets/searchline.h"
#include "widgets/stationlist.h"
#include "window/radio.h"
#include "window/stationpanel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <cstdio>

namespace {

// Windows-1250, as the list server writes it: captions with and without diacritics, a heading
// every 50 rows, a comment on every row.
QByteArray bigList(int entries) {
    const QStringList sections = stationSections();
    QByteArray text = "[INFO]\r\nVerzija=v1.1\r\n";
    const int perSection = entries / int(sections.size());
    // The split literals end a hex escape; the parentheses say they are one name each.
    const char* names[] = {"Radio ",
                           ("Radio \xC8"
                            "a\xE8"
                            "ak "),
                           "\xC6uprija FM ", "Val ",
                           ("Radio \xD0ur\xF0"
                            "evak ")};
    int made = 0;
    for (int s = 0; s < sections.size(); ++s) {
        text += "[" + sections[s].toLatin1() + "]\r\n";
        const int count = s + 1 == sections.size() ? entries - made : perSection;
        for (int i = 0; i < count; ++i, ++made)
            text += (i % 50 == 0 ? QByteArray("\xA4 Naslov ") : QByteArray(names[made % 5])) +
                    QByteArray::number(made) + "=http://127.0.0.1:8000/stream" +
                    QByteArray::number(made) + ".mp3|MP3 128 narodna\r\n";
    }
    return text;
}

double median(QList<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void core(int entries) {
    const StationDirectory directory =
        StationDirectory::fromFile(IniFile::fromBytes(bigList(entries)));
    const size_t heapBefore = mallinfo2().uordblks;
    QElapsedTimer t;
    t.start();
    const StationSearch search(directory);
    const double foldMs = t.nsecsElapsed() / 1e6;
    const double heapPerRow = (double(mallinfo2().uordblks) - double(heapBefore)) / entries;
    std::printf("%d stations: folding at the first search %8.2f ms; %.1f bytes per row on the "
                "heap (%.1f by the search's own count)\n",
                entries, foldMs, heapPerRow, double(search.bytesHeld()) / entries);
    // Afresh (after a text it does not hold), and as the next letter typed (after the text
    // without its last letter, whose matches it looks among).
    for (const char* typed : {"r", "radio", "cup", "djur", "cacak 4", "narodna", "zzz"}) {
        const QString text = QString::fromUtf8(typed);
        QList<double> afresh, next;
        qsizetype found = 0;
        for (int i = 0; i < 7; ++i) {
            search.find(QStringLiteral("\x01"));
            t.start();
            found = search.find(text).size();
            afresh << t.nsecsElapsed() / 1e6;
            search.find(text.chopped(1).isEmpty() ? QStringLiteral("\x01") : text.chopped(1));
            t.start();
            search.find(text);
            next << t.nsecsElapsed() / 1e6;
        }
        std::printf("  find %-10s afresh %8.3f ms, as the next letter %8.3f ms  (%lld rows)\n",
                    typed, median(afresh), median(next), static_cast<long long>(found));
    }
}

void window(int entries, const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bigList(entries)) < 0)
        return;
    file.close();
    RadioApp program;
    TRadio& radio = program.window();
    radio.show();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    QList<double> letters;
    const auto typed = [&](const QString& text) {
        QElapsedTimer t;
        t.start();
        radio.openSearch(text);
        // Until the list is laid out and painted.
        radio.findChild<StationList*>(QStringLiteral("Lista"))->viewport()->repaint();
        QCoreApplication::processEvents();
        letters << t.nsecsElapsed() / 1e6;
    };
    for (int round = 0; round < 3; ++round) {
        for (const QChar c : QStringLiteral("radio 12"))
            typed(QString(c));
        radio.closeSearch();
        QCoreApplication::processEvents();
    }
    const double first = letters.first();
    letters.removeFirst(); // the first letter of the first round folds the list
    std::printf("%d stations on the window: a letter typed until painted, median %.2f ms, "
                "longest %.2f ms (the first letter of a start, folding the list: %.2f ms)\n",
                entries, median(letters), *std::max_element(letters.begin(), letters.end()), first);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("LUMRA_MESSAGE_BOX_ECHO", "1");
    QApplication app(argc, argv);
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << QByteArray(argv[i]).toInt();
    if (sizes.isEmpty())
        sizes = {300, 100000};

    QTemporaryDir dir;
    qputenv("TEMP", dir.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toLocal8Bit());
    qputenv("XDG_STATE_HOME", dir.filePath("state").toLocal8Bit());
    qputenv("LUMRA_LIST_SERVER", "http://127.0.0.1:1/");
    // The list's search alone: the world's station directory is not asked (worldsearch_bench).
    qputenv("LUMRA_DIRECTORY", "");
    for (const int entries : sizes)
        core(entries);
    for (const int entries : sizes)
        window(entries, dir.filePath("lista.dat"));
    return 0;
}
