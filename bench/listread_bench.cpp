// Time to read the nine station sections of a 50,000-entry list file with the core reader,
// against a plain line split of the same file (read, decode, split at line ends) as the floor.
//
//   listread_bench [ENTRIES] [ROUNDS]
//
// Prints the best of ROUNDS for each, and the ratio; the reader aims at 3x the floor or less.
// Also prints the cost of opening the file afresh for every section, as the station list does.

#include "directory/inifile.h"
#include "directory/listencoding.h"
#include "directory/listfile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// A list as the server would publish it: Windows-1250, CRLF, INFO first, headings, web links,
// stream addresses with "#" and "|" comments, spread over the nine sections.
QByteArray makeList(int entries) {
    QString text = QStringLiteral("[INFO]\r\nVerzija=v1.1\r\nInfo=Novosti\r\nPoruka=\r\n"
                                  "Visina=600\r\nSirina=800\r\n");
    const QStringList& sections = stationSections();
    const int perSection = entries / int(sections.size());
    int made = 0;
    for (qsizetype s = 0; s < sections.size(); ++s) {
        text += u'[' + sections[s] + QStringLiteral("]\r\n");
        const int count = s + 1 == sections.size() ? entries - made : perSection;
        for (int i = 0; i < count; ++i, ++made) {
            if (i % 50 == 0)
                text += QStringLiteral(u"¤ Grupa %1=\r\n").arg(i / 50);
            else if (i % 17 == 0)
                text += QStringLiteral(u"• Stranica %1=http://www.example.com/?id#%1\r\n").arg(i);
            else
                text += QStringLiteral(u"Radio Čaršija Žepče %1=http://stream%1.example.com:8000/"
                                       u"live.mp3?q#128|stereo\r\n")
                            .arg(made);
        }
    }
    return encodeWindows1250(text);
}

qint64 best(int rounds, const std::function<qsizetype()>& work, qsizetype* result) {
    qint64 fastest = std::numeric_limits<qint64>::max();
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        *result = work();
        fastest = std::min(fastest, t.nsecsElapsed());
    }
    return fastest;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int entries = args.size() > 1 ? args[1].toInt() : 50000;
    const int rounds = args.size() > 2 ? args[2].toInt() : 15;

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lista.dat"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(makeList(entries)) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }

    qsizetype lines = 0, rows = 0, reopenedRows = 0;
    const qint64 floor = best(
        rounds,
        [&] {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            const QString text = decodeWindows1250(f.readAll());
            return text.split(u'\n').size();
        },
        &lines);
    const qint64 reader = best(
        rounds,
        [&] {
            const IniFile file = IniFile::open(path);
            qsizetype n = 0;
            for (const QString& section : stationSections())
                n += readSectionEntries(file, section).size();
            return n;
        },
        &rows);
    const qint64 reopened = best(
        rounds,
        [&] {
            qsizetype n = 0;
            for (const QString& section : stationSections())
                n += readSectionEntries(IniFile::open(path), section).size();
            return n;
        },
        &reopenedRows);

    const auto ms = [](qint64 ns) { return double(ns) / 1e6; };
    std::printf("list file: %d entries, %lld lines, %lld bytes\n", entries, qlonglong(lines),
                qlonglong(QFile(path).size()));
    std::printf("plain line split (floor):           %8.2f ms\n", ms(floor));
    std::printf("reader, nine sections (%lld rows):  %8.2f ms  = %.2fx the floor (aim: 3x)\n",
                qlonglong(rows), ms(reader), double(reader) / double(floor));
    std::printf("file opened afresh for each section: %8.2f ms  = %.2fx the floor\n", ms(reopened),
                double(reopened) / double(floor));
    return rows == reopenedRows ? 0 : 1;
}
