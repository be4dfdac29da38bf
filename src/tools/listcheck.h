#pragma once
// The check a list maintainer runs before publishing: every station and web link of the chosen
// sections probed as the player would open it, a bounded number at once, and the report of
// what each link gave.

#include "directory/inifile.h"
#include "directory/listfile.h"
#include "tools/probereport.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

struct CheckRow {
    QString section;
    ListEntry entry;
    // An address of the list server itself, not a row of the file: looked at as a web link is,
    // reported with the kind "server" and no section.
    bool server = false;
};

// The rows the check probes, in report order: the stations and web links of sections (in the
// given order), as the player reads them; headings are left out.
QList<CheckRow> checkRows(const IniFile& file, const QStringList& sections);

// The list server's two addresses as the player uses them for a ListServerBase of base: the
// list, base + "lista.txt" (caption "list"), and base itself, the page the window shows
// (caption "page"). base is taken as it stands, as the player takes it.
QList<CheckRow> listServerRows(const QString& base);

// One message per repetition within a section: a link given to more than one row, a caption
// used by more than one row. Each starts with the section in brackets ("[BiH] ..."). The list
// server's rows are left out.
QStringList duplicateWarnings(const QList<CheckRow>& rows);

class ListChecker : public QObject {
    Q_OBJECT
public:
    static constexpr int DefaultJobs = 8;
    static constexpr int DefaultTimeoutMs = 10000;

    explicit ListChecker(QList<CheckRow> rows, QObject* parent = nullptr);
    ~ListChecker() override;

    // Probes running at once, at least 1 (default 8); set before start().
    void setJobs(int jobs);
    // Each link's deadline (default 10 s); set before start().
    void setTimeout(int milliseconds);

    // Starts probing; rowFinished() for each row, then finished() once all are done (from the
    // event loop, also for no rows at all). Throws RadioError when GStreamer cannot start.
    void start();
    // Ends every probe under way at once, and starts no more; finished() does not follow.
    void stop();

    const QList<CheckRow>& rows() const { return m_rows; }
    // One per row, in row order; empty for a row not finished.
    const QList<std::optional<ProbeReport>>& reports() const { return m_reports; }
    int finishedCount() const { return m_finished; }

signals:
    void rowStarted(int row);
    void rowFinished(int row);
    void finished();

private:
    void startMore();
    void startNext();
    void rowDone(int row, const ProbeReport& report);

    QList<CheckRow> m_rows;
    QList<std::optional<ProbeReport>> m_reports;
    QList<QObject*> m_running; // children of this object, until each is deleted
    int m_jobs = DefaultJobs;
    int m_timeoutMs = DefaultTimeoutMs;
    int m_next = 0;
    int m_finished = 0;
    bool m_stopped = false;
};

// True when every row has a report and each is ok.
bool allRowsOk(const QList<std::optional<ProbeReport>>& reports);

// SECTION KIND CAPTION VERDICT STATUS TYPE CODEC BITRATE NAME FIRST_AUDIO_MS ADDRESS DETAIL:
// a header line, then one line per finished row, tab-separated, UTF-8, each field written as
// escapeReportText does (so no tab or line break of a server's text can break a line).
QByteArray formatCheckTsv(const QList<CheckRow>& rows,
                          const QList<std::optional<ProbeReport>>& reports);

// The same as aligned columns for people, then a count per verdict.
QString formatCheckTable(const QList<CheckRow>& rows,
                         const QList<std::optional<ProbeReport>>& reports);
