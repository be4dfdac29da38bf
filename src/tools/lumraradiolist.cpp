// lumra-radio-list: shows a station list file exactly as the player reads it.
//
//   lumra-radio-list FILE               the five INFO settings and the rows of the nine sections
//                                       (LINKS, Lumra, BiH, CG, CRO, MK, SLO, SRB, OSTALI) as a
//                                       table; warnings on standard error
//   lumra-radio-list FILE SECTION...    only those sections, in that order
//   lumra-radio-list --tsv FILE ...     for scripts: INFO<TAB>KEY<TAB>VALUE (five lines), then
//                                       SECTION<TAB>KIND<TAB>CAPTION<TAB>LINK per row, UTF-8,
//                                       control characters and "\" written as \xNN
//
// It reads only the given file, never the network. Exit code 0 on success, 2 when the file
// cannot be read or the arguments are wrong.

#include "directory/inifile.h"
#include "directory/listfile.h"
#include "directory/listreport.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

constexpr int kExitTrouble = 2;

const char kUsage[] = "usage: lumra-radio-list [--tsv] FILE [SECTION...]\n"
                      "Shows the INFO settings and the station rows of a list file as the player "
                      "reads them.\n";

void write(std::FILE* stream, const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);

    bool tsv = false;
    QStringList positional;
    bool optionsDone = false;
    for (const QString& arg : args) {
        if (!optionsDone && arg == u"--") {
            optionsDone = true;
        } else if (!optionsDone && arg == u"--tsv") {
            tsv = true;
        } else if (!optionsDone && (arg == u"--help" || arg == u"-h")) {
            write(stdout, kUsage);
            return 0;
        } else if (!optionsDone && arg.startsWith(u'-') && arg.size() > 1) {
            write(stderr, "lumra-radio-list: unknown option " + arg.toUtf8() + "\n" + kUsage);
            return kExitTrouble;
        } else {
            positional.append(arg);
        }
    }
    if (positional.isEmpty()) {
        write(stderr, kUsage);
        return kExitTrouble;
    }

    const QString path = positional.takeFirst();
    QString error;
    const std::optional<IniFile> file = IniFile::tryOpen(path, &error);
    if (!file) {
        write(stderr,
              "lumra-radio-list: cannot read " + path.toUtf8() + ": " + error.toUtf8() + "\n");
        return kExitTrouble;
    }
    const QStringList sections = positional.isEmpty() ? stationSections() : positional;

    if (tsv) {
        write(stdout, formatListTsv(*file, sections));
    } else {
        write(stdout, formatListTable(*file, sections).toUtf8());
        for (const QString& warning : listWarnings(*file))
            write(stderr, "lumra-radio-list: " + path.toUtf8() + ":" + warning.toUtf8() + "\n");
    }
    std::fflush(stdout);
    return std::ferror(stdout) ? kExitTrouble : 0;
}
