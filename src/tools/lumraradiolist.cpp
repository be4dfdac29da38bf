// lumra-radio-list: shows a station list file exactly as the player reads it, and checks its
// links before it is published.
//
//   lumra-radio-list FILE               the five INFO settings and the rows of the nine sections
//                                       (LINKS, Lumra, BiH, CG, CRO, MK, SLO, SRB, OSTALI) as a
//                                       table; warnings on standard error
//   lumra-radio-list FILE SECTION...    only those sections, in that order
//   lumra-radio-list --tsv FILE ...     for scripts: INFO<TAB>KEY<TAB>VALUE (five lines), then
//                                       SECTION<TAB>KIND<TAB>CAPTION<TAB>LINK per row, UTF-8,
//                                       control characters and "\" written as \xNN
//   lumra-radio-list --check [--jobs N] [--timeout S] [--list-server BASE] [--tsv] FILE ...
//                                       probes every station and web link as the player would
//                                       open it and reports what each gave; with --list-server
//                                       also the list server (BASE + lista.txt, and BASE)
//   lumra-radio-list --status [--jobs N] [--timeout S] [--out PATH] FILE ...
//                                       probes every station link as --check does, listens
//                                       for the song each names, and writes the states as one
//                                       JSON document (stanje.json) to PATH, or standard output
//
// Without --check it reads only the given file, never the network; with it, it contacts only
// the addresses the file names (and those their playlists and redirects lead to) and the list
// server it is given, and writes nothing anywhere; --status writes only its document, replacing
// PATH whole by a rename (a web server serving it never sends half of it). Exit code 0 on success
// (with --check: every row ok), 1 when a checked row is not ok or the check was interrupted, 2 when
// the file cannot be read or the arguments are wrong. With --status: 0 once the document is written
// (dead stations are what it reports), 1 when interrupted (nothing written), 2 for a file or PATH
// that cannot be read or written.

#include "base/radioerror.h"
#include "base/safefilewriter.h"
#include "base/weburl.h"
#include "directory/inifile.h"
#include "directory/listfile.h"
#include "directory/listreport.h"
#include "tools/listcheck.h"
#include "tools/liststatus.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QStringList>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kExitNotOk = 1;
constexpr int kExitTrouble = 2;
// Probes at once and seconds per link at most: far beyond what a list needs, and a mistyped
// number cannot open thousands of connections or wait for days.
constexpr int kMaxJobs = 256;
constexpr double kMaxTimeoutSeconds = 3600;
// Descriptors one probe holds at most (a pipeline's buses, the http session's wakeup, its
// connections, the fetch of a playlist: about 6 for a silent server, 8 to 10 for a live
// stream, measured), and those the tool holds besides.
constexpr rlim_t kDescriptorsPerJob = 12;
constexpr rlim_t kDescriptorsBesides = 64;

const char kUsage[] =
    "usage: lumra-radio-list [--tsv] FILE [SECTION...]\n"
    "       lumra-radio-list --check [--jobs N] [--timeout S] [--list-server BASE] [--tsv]\n"
    "                        FILE [SECTION...]\n"
    "       lumra-radio-list --status [--jobs N] [--timeout S] [--out PATH] FILE [SECTION...]\n"
    "Shows the INFO settings and the station rows of a list file as the player reads them;\n"
    "with --check, probes every station and web link as the player would open it, and with\n"
    "--list-server the list server BASE too (BASE + lista.txt, and BASE, as ListServerBase);\n"
    "with --status, probes every station link, listens for its song, and writes the states\n"
    "as JSON (stanje.json, served beside lista.txt) to PATH or standard output.\n";

void write(std::FILE* stream, const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

int trouble(const QByteArray& message) {
    write(stderr, "lumra-radio-list: " + message + "\n");
    return kExitTrouble;
}

// The file as the player would read it, through the same bound as the list download: a
// device, a pipe or a directory is refused before it is opened (reading /dev/zero never ends),
// and so is a file larger than a list can be.
std::optional<IniFile> readListFile(const QString& path, QString* error) {
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        *error = QStringLiteral("not a regular file");
        return std::nullopt;
    }
    if (info.exists() && info.size() > MaxListBytes) {
        *error = QStringLiteral("%1 bytes, more than a list file may have (%2 MiB)")
                     .arg(info.size())
                     .arg(MaxListBytes / (1024 * 1024));
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return std::nullopt;
    }
    // Read one byte past the bound: a file that grew since it was looked at is refused too.
    const QByteArray bytes = file.read(MaxListBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return std::nullopt;
    }
    if (bytes.size() > MaxListBytes) {
        *error = QStringLiteral("more than a list file may have (%1 MiB)")
                     .arg(MaxListBytes / (1024 * 1024));
        return std::nullopt;
    }
    return IniFile::fromBytes(bytes);
}

// Ctrl+C (and SIGTERM) while checking: the handler only writes a byte, the event loop stops
// the probes.
int g_signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

bool catchInterrupts() {
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0;
}

// Progress on standard error, one line rewritten in place, only for a person at a terminal.
class Progress {
public:
    explicit Progress(const ListChecker& checker)
        : m_checker(checker)
        , m_shown(::isatty(STDERR_FILENO) == 1) {}

    void started(int row) {
        m_last = row;
        show();
    }
    void show() {
        if (!m_shown || m_last < 0)
            return;
        const CheckRow& row = m_checker.rows().at(m_last);
        QString caption = escapeReportText(row.entry.caption);
        if (caption.size() > 60)
            caption = caption.left(59) + u'…';
        write(stderr, QStringLiteral("\r\033[K[%1/%2] %3")
                          .arg(QString::number(m_checker.finishedCount()),
                               QString::number(m_checker.rows().size()), caption)
                          .toUtf8());
        std::fflush(stderr);
    }
    void clear() {
        if (m_shown)
            write(stderr, "\r\033[K");
    }

private:
    const ListChecker& m_checker;
    const bool m_shown;
    int m_last = -1;
};

// The probes that fit into the descriptors the process may open: the soft limit is raised up to
// the hard one when jobs need more (a desktop session's soft limit is often 1024, its hard
// limit far higher; the tool uses poll, never select, so a high limit is safe); when even that
// is too little, fewer probes run at once, and standard error says so.
int jobsWithinDescriptorLimit(int jobs) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return jobs;
    const rlim_t needed = rlim_t(jobs) * kDescriptorsPerJob + kDescriptorsBesides;
    if (limit.rlim_cur < needed && limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = std::min(needed, limit.rlim_max);
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    if (limit.rlim_cur >= needed)
        return jobs;
    const int fitting = limit.rlim_cur > kDescriptorsBesides + kDescriptorsPerJob
                            ? int((limit.rlim_cur - kDescriptorsBesides) / kDescriptorsPerJob)
                            : 1;
    write(stderr, QStringLiteral("lumra-radio-list: %1 links at once need about %2 open files, "
                                 "the limit is %3: checking %4 at once\n")
                      .arg(jobs)
                      .arg(qulonglong(needed))
                      .arg(qulonglong(limit.rlim_cur))
                      .arg(fitting)
                      .toUtf8());
    return fitting;
}

// How a run of the probes ended.
enum class RunEnd {
    Finished,
    Interrupted, // Ctrl+C or SIGTERM: the probes were stopped, the rows not reached are not ok
    NotStarted,  // the checker could not start; standard error says why
};

// Runs checker's probes on the event loop until all have finished or Ctrl+C (or SIGTERM)
// stops them, with the progress line on standard error, cleared at the end. rowFinished, when
// given, is called for each row as it finishes, before the progress line shows it. A second
// Ctrl+C after the run, while the report is written, ends the program the usual way.
RunEnd runProbes(QCoreApplication& app, ListChecker& checker,
                 const std::function<void(int row)>& rowFinished = {}) {
    Progress progress(checker);
    // The context of the connections below: they end with this run, while the checker, whose
    // report the caller writes next, lives on.
    QObject run;
    QObject::connect(&checker, &ListChecker::rowStarted, &run,
                     [&progress](int row) { progress.started(row); });
    QObject::connect(&checker, &ListChecker::rowFinished, &run, [&](int row) {
        if (rowFinished)
            rowFinished(row);
        progress.show();
    });
    QObject::connect(&checker, &ListChecker::finished, &run, [&app] { app.exit(0); });

    bool interrupted = false;
    std::optional<QSocketNotifier> interrupts;
    if (catchInterrupts()) {
        interrupts.emplace(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(&*interrupts, &QSocketNotifier::activated, &run, [&] {
            interrupted = true;
            std::signal(SIGINT, SIG_DFL);
            std::signal(SIGTERM, SIG_DFL);
            checker.stop();
            app.exit(0);
        });
    }

    try {
        checker.start();
    } catch (const RadioError& error) {
        trouble(error.message().toUtf8());
        return RunEnd::NotStarted;
    }
    app.exec();
    checker.stop();
    progress.clear();
    return interrupted ? RunEnd::Interrupted : RunEnd::Finished;
}

int check(QCoreApplication& app, const QString& path, const IniFile& file,
          const QStringList& sections, const QString& listServer, bool tsv, int jobs,
          int timeoutMs) {
    QList<CheckRow> rows = checkRows(file, sections);
    if (!listServer.isEmpty())
        rows = listServerRows(listServer) + rows;
    ListChecker checker(rows);
    checker.setJobs(jobsWithinDescriptorLimit(jobs));
    checker.setTimeout(timeoutMs);
    const RunEnd end = runProbes(app, checker);
    if (end == RunEnd::NotStarted)
        return kExitTrouble;
    const bool interrupted = end == RunEnd::Interrupted;

    if (tsv) {
        write(stdout, formatCheckTsv(checker.rows(), checker.reports()));
    } else {
        write(stdout, formatCheckTable(checker.rows(), checker.reports()).toUtf8());
        for (const QString& warning : listWarnings(file))
            write(stderr, "lumra-radio-list: " + path.toUtf8() + ":" + warning.toUtf8() + "\n");
    }
    for (const QString& warning : duplicateWarnings(checker.rows()))
        write(stderr, "lumra-radio-list: " + path.toUtf8() + ": " + warning.toUtf8() + "\n");
    if (interrupted)
        write(stderr, QStringLiteral("lumra-radio-list: interrupted: %1 of %2 rows checked\n")
                          .arg(checker.finishedCount())
                          .arg(checker.rows().size())
                          .toUtf8());
    std::fflush(stdout);
    if (std::ferror(stdout))
        return kExitTrouble;
    return !interrupted && allRowsOk(checker.reports()) ? 0 : kExitNotOk;
}

// --status: the station states as one JSON document. A document is only ever written whole:
// an interrupted run writes nothing, and PATH is replaced by renaming a new file over it.
int status(QCoreApplication& app, const IniFile& file, const QStringList& sections, int jobs,
           int timeoutMs, const QString& out) {
    const QList<CheckRow> rows = statusRows(file, sections);
    ListChecker checker(rows);
    checker.setJobs(jobsWithinDescriptorLimit(jobs));
    checker.setTimeout(timeoutMs);
    checker.setTitleWait(StatusTitleWaitMs);
    QList<QDateTime> checkedAt(rows.size());
    const RunEnd end =
        runProbes(app, checker, [&](int row) { checkedAt[row] = QDateTime::currentDateTimeUtc(); });
    if (end == RunEnd::NotStarted)
        return kExitTrouble;
    if (end == RunEnd::Interrupted) {
        write(stderr, QStringLiteral("lumra-radio-list: interrupted: %1 of %2 stations checked, "
                                     "nothing written\n")
                          .arg(checker.finishedCount())
                          .arg(rows.size())
                          .toUtf8());
        return kExitNotOk;
    }
    QString note;
    const QByteArray document = statusDocumentBytes(
        statusDocument(rows, checker.reports(), checkedAt, QDateTime::currentDateTimeUtc()), &note);
    if (!note.isEmpty())
        write(stderr, ("lumra-radio-list: " + note + "\n").toUtf8());
    if (out.isEmpty()) {
        write(stdout, document);
        std::fflush(stdout);
        return std::ferror(stdout) ? kExitTrouble : 0;
    }
    // Read by the web server, which runs as another user.
    SafeFileWriter writer(out, 0644);
    if (!writer.write(document))
        return trouble(writer.errorText().toUtf8());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The player's debug lines are for its developers; QT_LOGGING_RULES still turns them on.
    QLoggingCategory::setFilterRules(QStringLiteral("lumra.*.debug=false"));
    QStringList args = QCoreApplication::arguments().mid(1);

    bool tsv = false;
    bool checking = false;
    bool statusing = false;
    std::optional<QString> out;
    std::optional<int> jobs;
    std::optional<int> timeoutMs;
    std::optional<QString> listServer;
    QStringList positional;
    bool optionsDone = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (optionsDone || arg == u"-" || !arg.startsWith(u'-')) {
            positional.append(arg);
            continue;
        }
        // --jobs N and --jobs=N alike.
        QString name = arg;
        std::optional<QString> value;
        if (const qsizetype equals = arg.indexOf(u'='); arg.startsWith(u"--") && equals > 0) {
            name = arg.left(equals);
            value = arg.mid(equals + 1);
        }
        const auto takeValue = [&]() -> std::optional<QString> {
            if (value)
                return value;
            if (i + 1 < args.size())
                return args.at(++i);
            return std::nullopt;
        };
        if (name == u"--" && !value) {
            optionsDone = true;
        } else if (name == u"--tsv" && !value) {
            tsv = true;
        } else if (name == u"--check" && !value) {
            checking = true;
        } else if (name == u"--status" && !value) {
            statusing = true;
        } else if (name == u"--out") {
            const std::optional<QString> text = takeValue();
            if (!text || text->isEmpty())
                return trouble("--out takes the path of the document to write\n" +
                               QByteArray(kUsage));
            out = *text;
        } else if ((name == u"--help" || name == u"-h") && !value) {
            write(stdout, kUsage);
            return 0;
        } else if (name == u"--jobs") {
            const std::optional<QString> text = takeValue();
            bool ok = false;
            const int n = text ? text->toInt(&ok) : 0;
            if (!ok || n < 1 || n > kMaxJobs)
                return trouble("--jobs takes a whole number from 1 to " +
                               QByteArray::number(kMaxJobs) + "\n" + kUsage);
            jobs = n;
        } else if (name == u"--timeout") {
            const std::optional<QString> text = takeValue();
            bool ok = false;
            const double seconds = text ? text->toDouble(&ok) : 0;
            if (!ok || !(seconds > 0) || seconds > kMaxTimeoutSeconds)
                return trouble("--timeout takes seconds above 0, at most " +
                               QByteArray::number(kMaxTimeoutSeconds) + "\n" + kUsage);
            timeoutMs = qMax(1, qRound(seconds * 1000));
        } else if (name == u"--list-server") {
            // The player's ListServerBase: only an http or https address is ever contacted.
            const std::optional<QString> text = takeValue();
            if (!text || !webAddress(*text).isValid())
                return trouble("--list-server takes the list server's http or https address\n" +
                               QByteArray(kUsage));
            listServer = *text;
        } else {
            return trouble("unknown option " + arg.toUtf8() + "\n" + kUsage);
        }
    }
    if (checking && statusing)
        return trouble("--check and --status are two runs\n" + QByteArray(kUsage));
    if (!checking && !statusing && (jobs || timeoutMs))
        return trouble("--jobs and --timeout belong to --check and --status\n" +
                       QByteArray(kUsage));
    if (!statusing && out)
        return trouble("--out belongs to --status\n" + QByteArray(kUsage));
    if (statusing && (tsv || listServer))
        return trouble("--tsv and --list-server belong to --check\n" + QByteArray(kUsage));
    if (!checking && listServer)
        return trouble("--list-server belongs to --check\n" + QByteArray(kUsage));
    if (positional.isEmpty()) {
        write(stderr, kUsage);
        return kExitTrouble;
    }

    const QString path = positional.takeFirst();
    QString error;
    const std::optional<IniFile> file = readListFile(path, &error);
    if (!file)
        return trouble("cannot read " + path.toUtf8() + ": " + error.toUtf8());
    const QStringList sections = positional.isEmpty() ? stationSections() : positional;

    if (statusing)
        return status(app, *file, sections, jobs.value_or(ListChecker::DefaultJobs),
                      timeoutMs.value_or(ListChecker::DefaultTimeoutMs), out.value_or(QString()));
    if (checking)
        return check(app, path, *file, sections, listServer.value_or(QString()), tsv,
                     jobs.value_or(ListChecker::DefaultJobs),
                     timeoutMs.value_or(ListChecker::DefaultTimeoutMs));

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
