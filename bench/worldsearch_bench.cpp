// Prints what the world's station directory costs the search on the real window: a loopback
// server speaking the radio-browser API (tests/support/directoryserver.py), its answer held
// 3 s, beside the same server answering at once and beside the directory switched off. For
// each letter typed (a real key press into "Trazi"): the time until the list's matches are
// shown and painted; after the last letter: the time until the directory's rows are shown, and
// the longest the GUI thread stood still meanwhile (a 5 ms timer's longest gap). Plain-text
// figures, run by hand.
//
//   QT_QPA_PLATFORM=offscreen worldsearch_bench

#include "app/radioapp.h"
#include "scriptprocess.h"

#include "widgets/searchline.h"
#include "widgets/stationlist.h"
#include "window/radio.h"
#include "window/worldsearch.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

// Every caption starts with "Radio ", the word that gets typed, and the number keeps all 300
// captions and addresses distinct. The lines end in CR LF, and the caption stops at the "=".
QByteArray list() {
    QByteArray text = "[INFO]\r\nVerzija=v1.1\r\n[BiH]\r\n";
    for (int i = 0; i < 300; ++i)
        text += "Radio " + QByteArray::number(i) + "=http://127.0.0.1:9/s" + QByteArray::number(i) +
                ".mp3|MP3 128\r\n";
    return text;
}

StationList* stationList(const TRadio& radio) {
    return radio.findChild<StationList*>(QStringLiteral("Lista"));
}

// Looks for the heading above the directory's rows, not for a row itself. The list's own "Radio 0"
// and the directory's "Radio Svijet 0" both start with "Radio", so neither can be taken for it. If
// the heading's wording changes in the window, this prefix has to change too, or each round waits
// out its full limit.
bool worldShown(const TRadio& radio) {
    const StationList* list = stationList(radio);
    for (int i = 0; i < list->rowCount(); ++i)
        if (list->captionAt(i).startsWith(QStringLiteral("¤ Svijet")))
            return true;
    return false;
}

// Measures one directory setting on a window of its own. The environment and the list file are in
// place before RadioApp is built, and the program is destroyed on return, so the next call starts
// afresh. The letter times of all three rounds go into one pool, while the directory time and the
// timer gap keep their worst value.
void run(const char* what, const QString& server, const QString& listPath) {
    qputenv("LUMRA_DIRECTORY", server.toUtf8());
    QFile file(listPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(list()) < 0)
        return;
    file.close();
    RadioApp program;
    TRadio& radio = program.window();
    radio.show();
    // Lets showing the window and its first paint go through now, so the first letter does not pay
    // for them.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    QList<double> letters;
    // Stays at -1 when no round sees the directory's heading, which is printed as "none".
    double world = -1;
    qint64 longestGap = 0;
    for (int round = 0; round < 3; ++round) {
        radio.openSearch();
        auto* line = radio.findChild<SearchLine*>(QStringLiteral("Trazi"));
        QElapsedTimer t;
        for (const QChar c : QStringLiteral("radio")) {
            // Restarted for each letter and left running after the last one, so the wait below and
            // the directory's time both count from the last key press.
            t.start();
            QTest::keyClick(line, c.toLatin1());
            // repaint() paints before it returns, so the painting falls inside the measured time;
            // update() would only queue it.
            stationList(radio)->viewport()->repaint();
            QCoreApplication::processEvents();
            letters << t.nsecsElapsed() / 1e6;
        }
        // After the last letter: the directory's rows, the GUI thread's gaps meanwhile.
        QElapsedTimer gap;
        gap.start();
        QTimer tick;
        tick.setInterval(5);
        // restart() returns the milliseconds since the previous tick and starts again: ticks at 5,
        // 10 and 42 ms give gaps of 5, 5 and 32, and 32 is kept.
        QObject::connect(&tick, &QTimer::timeout,
                         [&] { longestGap = std::max(longestGap, gap.restart()); });
        tick.start();
        // The 8 s limit leaves room for the answer held 3 s. With the directory off no heading is
        // expected, so each round lasts the whole 8 s.
        while (!worldShown(radio) && t.elapsed() < 8000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        tick.stop();
        // Asked again because the loop also ends on the time limit.
        if (worldShown(radio)) {
            stationList(radio)->viewport()->repaint();
            world = std::max(world, t.nsecsElapsed() / 1e6);
        }
        radio.closeSearch();
        QCoreApplication::processEvents();
    }
    // Three rounds of five letters give 15 times; once sorted, index 7 is the median and the last
    // is the longest.
    std::sort(letters.begin(), letters.end());
    std::printf("%-34s a letter to the list's matches painted: median %6.2f ms, longest %6.2f ms; "
                "last letter to the directory's rows: %s; longest gap of a 5 ms timer %lld ms\n",
                what, letters[letters.size() / 2], letters.last(),
                world < 0 ? "none" : qPrintable(QStringLiteral("%1 ms").arg(world, 0, 'f', 0)),
                static_cast<long long>(longestGap));
}

} // namespace

int main(int argc, char** argv) {
    // Has to come before QApplication, which picks its platform when it is built; a platform
    // already set is kept.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("LUMRA_MESSAGE_BOX_ECHO", "1");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("TEMP", dir.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toLocal8Bit());
    qputenv("XDG_STATE_HOME", dir.filePath("state").toLocal8Bit());
    qputenv("LUMRA_LIST_SERVER", "http://127.0.0.1:1/");

    QJsonArray stations;
    for (int i = 0; i < 50; ++i)
        stations.append(QJsonObject{{"name", QStringLiteral("Radio Svijet %1").arg(i)},
                                    {"url", QStringLiteral("http://127.0.0.1:9/w%1").arg(i)},
                                    {"stationuuid", QStringLiteral("u%1").arg(i)},
                                    {"countrycode", "BA"},
                                    {"codec", "MP3"},
                                    {"bitrate", 128}});
    QFile json(dir.filePath("stations.json"));
    if (!json.open(QIODevice::WriteOnly))
        return 1;
    json.write(QJsonDocument(stations).toJson());
    // Closing flushes the stations to disk before the server script is given the file.
    json.close();
    QProcess server;
    QString error;
    const int port =
        startPortScript(server, QStringLiteral(LUMRA_TEST_SUPPORT_DIR "/directoryserver.py"),
                        {json.fileName()}, QStringLiteral("the directory server"), error);
    if (port <= 0) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(port);
    const QString listPath = dir.filePath("lista.dat");
    // All three runs share the one QApplication, the server process and the list path; only the
    // directory address differs.
    run("directory off:", QString(), listPath);
    run("directory answering at once:", base + QStringLiteral("plain/"), listPath);
    run("directory answer held 3 s:", base + QStringLiteral("hold3/"), listPath);
    std::printf("(the directory is asked once typing rests for %d ms)\n", WorldSearch::RestMs);
    stopScript(server);
    return 0;
}
