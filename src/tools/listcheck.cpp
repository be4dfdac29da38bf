/*
 * Builds the rows to probe from a list file or the list server's base address, probes them a
 * bounded number at a time, and writes the reports as TSV or as a table. ListChecker hands out
 * rows in order through m_next, but they may finish in another order, so a report is stored at its
 * row's index. Control runs through the event loop: a probe's finished signal stores its report
 * and schedules its deletion, and its destruction frees the job and starts the next row. The
 * formatters pair rows and reports by index, so both lists must keep the same order.
 */
#include "tools/listcheck.h"

#include "base/weburl.h"
#include "directory/listreport.h"
#include "playback/statusline.h"
#include "tools/httpcheck.h"
#include "tools/stationprobe.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <utility>

namespace {

// Never cuts: text already as long as width, or longer, comes back whole.
QString padded(const QString& text, qsizetype width) {
    return text.size() >= width ? text : text + QString(width - text.size(), u' ');
}

// A web link row: an HTTP request, judged by its final status.
class WebLinkProbe : public QObject {
    Q_OBJECT
public:
    explicit WebLinkProbe(QObject* parent)
        : QObject(parent)
        , m_check(new HttpCheck(this)) {
        connect(m_check, &HttpCheck::finished, this, &WebLinkProbe::answered);
    }

    void start(const QString& link, int deadlineMs) {
        // Set first, so that a refused link still has its address in the report; answered()
        // replaces it with the address the request ended at.
        m_report.finalAddress = link;
        const QUrl address = webAddress(link);
        if (!address.isValid()) {
            // The program never hands it to the browser: nothing is contacted.
            m_report.verdict = ProbeVerdict::Refused;
            m_report.detail = QStringLiteral("not an http or https address");
            // Queued, so that startNext() has recorded the probe and emitted rowStarted() by then;
            // a direct emit would report the row finished before it was started.
            QMetaObject::invokeMethod(
                this, [this] { emit finished(); }, Qt::QueuedConnection);
            return;
        }
        m_check->start(QString::fromUtf8(address.toEncoded()), HttpCheck::Mode::Status, deadlineMs);
    }

    const ProbeReport& report() const { return m_report; }

signals:
    // The signal's body is generated by moc; as the class lives in a .cpp file, it comes in
    // through the include of listcheck.moc at the end.
    void finished();

private:
    void answered(const HttpAnswer& answer) {
        m_report.finalAddress = answer.finalAddress;
        m_report.httpStatus = answer.status;
        m_report.contentType = answer.contentType;
        switch (answer.outcome) {
        case HttpAnswer::Outcome::Answered:
            // An answer alone is not enough: 204 gives Ok with no detail, 404 gives Dead with
            // "HTTP status 404".
            if (answer.status >= 200 && answer.status < 300) {
                m_report.verdict = ProbeVerdict::Ok;
            } else {
                m_report.verdict = ProbeVerdict::Dead;
                m_report.detail = QStringLiteral("HTTP status %1").arg(answer.status);
            }
            break;
        case HttpAnswer::Outcome::Refused:
            m_report.verdict = ProbeVerdict::Refused;
            m_report.detail = answer.error;
            break;
        case HttpAnswer::Outcome::TimedOut:
            m_report.verdict = ProbeVerdict::Timeout;
            m_report.detail = answer.error;
            break;
        case HttpAnswer::Outcome::NoAnswer:
            m_report.verdict = ProbeVerdict::Dead;
            m_report.detail = answer.error;
            break;
        }
        emit finished();
    }

    HttpCheck* m_check;
    ProbeReport m_report;
};

// A negative time gives a blank cell, while 0 counts as a time: 0 becomes "0.00 s", 1530 becomes
// "1.53 s".
QString firstAudioText(qint64 ms) {
    return ms < 0 ? QString() : QString::number(double(ms) / 1000.0, 'f', 2) + QStringLiteral(" s");
}

} // namespace

// A section named twice in sections gives its rows twice, and duplicateWarnings() then reports
// them as repetitions, since it groups rows by section name.
QList<CheckRow> checkRows(const IniFile& file, const QStringList& sections) {
    QList<CheckRow> rows;
    for (const QString& section : sections)
        for (const ListEntry& entry : readSectionEntries(file, section))
            if (entry.kind() != EntryKind::Heading)
                rows.append({section, entry});
    return rows;
}

QList<CheckRow> listServerRows(const QString& base) {
    CheckRow list;
    list.server = true;
    list.entry.caption = QStringLiteral("list");
    // No slash is added between the two: a base ending in "/radio/" gives "/radio/lista.txt", one
    // ending in "/radio" gives "/radiolista.txt".
    list.entry.link = base + QStringLiteral("lista.txt");
    CheckRow page = list;
    page.entry.caption = QStringLiteral("page");
    page.entry.link = base;
    return {list, page};
}

QStringList duplicateWarnings(const QList<CheckRow>& rows) {
    QStringList warnings;
    // Per section: the first caption of each link, and how often each caption occurs.
    QHash<QString, QHash<QString, QString>> linkOwner;
    QHash<QString, QHash<QString, int>> captionCount;
    QList<std::pair<QString, QString>> captionOrder;
    for (const CheckRow& row : rows) {
        if (row.server)
            continue;
        // The hashes are keyed by the raw texts; the escaped forms go only into the messages.
        const QString section = escapeReportText(row.section);
        QHash<QString, QString>& owners = linkOwner[row.section];
        // The first row keeps the link: when A, B and C share one, B and C each get a warning that
        // names A.
        const auto owner = owners.constFind(row.entry.link);
        if (owner == owners.cend())
            owners.insert(row.entry.link, row.entry.caption);
        else
            warnings.append(QStringLiteral("[%1] \"%2\" has the same link as \"%3\": %4")
                                .arg(section, escapeReportText(row.entry.caption),
                                     escapeReportText(*owner), escapeReportText(row.entry.link)));
        int& count = captionCount[row.section][row.entry.caption];
        // Noted at exactly the second use, so a caption used three times is listed once. QHash
        // keeps no order, so this list gives the messages a stable one.
        if (++count == 2)
            captionOrder.append({row.section, row.entry.caption});
    }
    // Runs after the loop because only then are the counts complete. The arg() call with several
    // strings fills all markers in one pass, so a "%1" inside a caption stays as it is.
    for (const auto& [section, caption] : captionOrder)
        warnings.append(QStringLiteral("[%1] caption \"%2\" is used by %3 rows")
                            .arg(escapeReportText(section), escapeReportText(caption),
                                 QString::number(captionCount[section][caption])));
    return warnings;
}

// The reports are sized from m_rows, as rows has been moved from by then; this needs m_rows
// declared before m_reports. Every report starts out empty.
ListChecker::ListChecker(QList<CheckRow> rows, QObject* parent)
    : QObject(parent)
    , m_rows(std::move(rows))
    , m_reports(m_rows.size()) {}

// Deletes the probes while the members are still alive; left to QObject's destructor, they would
// go only after m_running is gone.
ListChecker::~ListChecker() {
    stop();
}

// With 0 jobs the loop in startMore() would start nothing, and finished() would never come.
void ListChecker::setJobs(int jobs) {
    m_jobs = qMax(1, jobs);
}

void ListChecker::setTimeout(int milliseconds) {
    m_timeoutMs = qMax(1, milliseconds);
}

void ListChecker::setTitleWait(int milliseconds) {
    m_titleWaitMs = qMax(0, milliseconds);
}

void ListChecker::start() {
    const bool anyStation = std::any_of(m_rows.begin(), m_rows.end(), [](const CheckRow& row) {
        return !row.server && row.entry.kind() == EntryKind::Station;
    });
    // Done before the first probe, so a failure is thrown with no row begun. A list of web links
    // and server rows alone does not need GStreamer.
    if (anyStation && m_next == 0)
        StationProbe::requireGStreamer();
    startMore();
}

void ListChecker::startMore() {
    if (m_rows.isEmpty()) {
        // No rowDone() will come to emit it. Queued, so that it reaches a caller that enters its
        // event loop only after start() returns.
        QMetaObject::invokeMethod(
            this, [this] { emit finished(); }, Qt::QueuedConnection);
        return;
    }
    while (!m_stopped && m_running.size() < m_jobs && m_next < m_rows.size())
        startNext();
}

// Expects m_next to be within m_rows, which startMore() checks.
void ListChecker::startNext() {
    const int row = m_next++;
    const ListEntry& entry = m_rows.at(row).entry;
    QObject* probe = nullptr;
    if (m_rows.at(row).server || entry.kind() == EntryKind::Link) {
        auto* web = new WebLinkProbe(this);
        connect(web, &WebLinkProbe::finished, this, [this, web, row] {
            rowDone(row, web->report());
            web->deleteLater();
        });
        web->start(entry.link, m_timeoutMs);
        probe = web;
    } else {
        auto* station = new StationProbe(this);
        connect(station, &StationProbe::finished, this, [this, station, row] {
            rowDone(row, station->report());
            station->deleteLater();
        });
        station->setTitleWait(m_titleWaitMs);
        station->start(entry.link, m_timeoutMs);
        probe = station;
    }
    // A job is free again once its probe is gone, and its pipeline, http session, threads and
    // sockets with it: never more than m_jobs of them at once, also while the ones that ended
    // wait for their deletion.
    connect(probe, &QObject::destroyed, this, [this, probe] {
        // The probe is already half destroyed here, so the pointer serves only to find its entry
        // and must not be used otherwise.
        m_running.removeOne(probe);
        startMore();
    });
    m_running.append(probe);
    emit rowStarted(row);
}

void ListChecker::rowDone(int row, const ProbeReport& report) {
    // The report is copied and counted before the signal, so a rowFinished() handler finds both up
    // to date; the probe that owns the original is deleted soon after.
    m_reports[row] = report;
    ++m_finished;
    emit rowFinished(row);
    if (m_finished == m_rows.size())
        emit finished();
}

void ListChecker::stop() {
    // Set before the deletions: each one runs the destroyed handler, whose startMore() would
    // otherwise fill the freed job again. Emptying m_running by the exchange keeps that handler
    // from changing the list being walked.
    m_stopped = true;
    // Deleting a probe ends its pipeline, fetch and connection at once.
    for (QObject* probe : std::exchange(m_running, {}))
        delete probe;
}

// True for an empty list; a row left without a report, as after stop(), makes it false.
bool allRowsOk(const QList<std::optional<ProbeReport>>& reports) {
    return std::all_of(reports.begin(), reports.end(), [](const std::optional<ProbeReport>& r) {
        return r && r->verdict == ProbeVerdict::Ok;
    });
}

namespace {

// A report's fields in column order, each escaped; see formatCheckTsv.
QStringList reportFields(const CheckRow& row, const ProbeReport& r) {
    // The order is shared with the header line of formatCheckTsv() and with formatCheckTable(),
    // which replaces index 9 and takes off the last field; change all three together.
    const QStringList fields{
        row.section,
        row.server ? QStringLiteral("server") : entryKindName(row.entry.kind()),
        row.entry.caption,
        verdictName(r.verdict),
        r.httpStatus > 0 ? QString::number(r.httpStatus) : QString(),
        r.contentType,
        r.codec,
        r.bitRate > 0 ? bitRateText(r.bitRate) : QString(),
        r.streamName,
        r.firstAudioMs >= 0 ? QString::number(r.firstAudioMs) : QString(),
        r.finalAddress,
        r.detail,
    };
    QStringList escaped;
    for (const QString& field : fields)
        escaped.append(escapeReportText(field));
    return escaped;
}

} // namespace

QByteArray formatCheckTsv(const QList<CheckRow>& rows,
                          const QList<std::optional<ProbeReport>>& reports) {
    QString out = QStringLiteral("SECTION\tKIND\tCAPTION\tVERDICT\tSTATUS\tTYPE\tCODEC\tBITRATE\t"
                                 "NAME\tFIRST_AUDIO_MS\tADDRESS\tDETAIL\n");
    // Unfinished rows are left out, so a line's position need not be its row's index.
    for (qsizetype i = 0; i < rows.size() && i < reports.size(); ++i) {
        if (!reports.at(i))
            continue;
        out += reportFields(rows.at(i), *reports.at(i)).join(u'\t');
        out += u'\n';
    }
    return out.toUtf8();
}

QString formatCheckTable(const QList<CheckRow>& rows,
                         const QList<std::optional<ProbeReport>>& reports) {
    // Columns: section, kind, caption, verdict, HTTP, type, codec, bit rate, name, audio after,
    // then the address and what went wrong, unpadded at the end of the line.
    const QStringList headers{
        QStringLiteral("SECTION"),     QStringLiteral("KIND"),     QStringLiteral("CAPTION"),
        QStringLiteral("VERDICT"),     QStringLiteral("HTTP"),     QStringLiteral("TYPE"),
        QStringLiteral("CODEC"),       QStringLiteral("BIT RATE"), QStringLiteral("NAME"),
        QStringLiteral("AUDIO AFTER"), QStringLiteral("ADDRESS")};
    constexpr qsizetype maxWidth = 40;
    QList<QStringList> lines;
    int counts[4] = {};
    for (qsizetype i = 0; i < rows.size() && i < reports.size(); ++i) {
        if (!reports.at(i))
            continue;
        const ProbeReport& r = *reports.at(i);
        // Indexes by the verdict's number, so the enum's values must stay within 0 to 3; a fifth
        // verdict needs a larger array.
        ++counts[int(r.verdict)];
        QStringList fields = reportFields(rows.at(i), r);
        // Swaps the milliseconds for seconds. Taking off the detail then leaves 11 fields, one for
        // each header.
        fields[9] = firstAudioText(r.firstAudioMs);
        const QString detail = fields.takeLast();
        if (!detail.isEmpty())
            fields.last() += QStringLiteral("  (") + detail + u')';
        lines.append(fields);
    }
    QList<qsizetype> widths;
    for (const QString& header : headers)
        widths.append(header.size());
    // One long text must not widen its column for all lines: a caption of 55 characters counts as
    // 40, and only its own line runs 15 further. The last column is skipped, as it is never
    // padded.
    for (const QStringList& fields : std::as_const(lines))
        for (qsizetype c = 0; c + 1 < fields.size(); ++c)
            widths[c] = std::max(widths[c], std::min(fields.at(c).size(), maxWidth));
    const auto format = [&](const QStringList& fields) {
        QString line;
        for (qsizetype c = 0; c < fields.size(); ++c) {
            line += c + 1 < fields.size()
                        ? padded(fields.at(c), widths.at(c)) + QStringLiteral("  ")
                        : fields.at(c);
        }
        // An empty address would otherwise leave the padding of the columns before it at the end
        // of the line.
        while (line.endsWith(u' '))
            line.chop(1);
        return line + u'\n';
    };
    QString out = format(headers);
    for (const QStringList& fields : std::as_const(lines))
        out += format(fields);
    // The first number counts rows with a report, so a check stopped after 6 of 10 rows says "6 of
    // 10", and the four verdict counts add up to 6.
    out += QStringLiteral("\nChecked: %1 of %2 rows: %3 ok, %4 dead, %5 timeout, %6 refused\n")
               .arg(QString::number(lines.size()), QString::number(rows.size()),
                    QString::number(counts[int(ProbeVerdict::Ok)]),
                    QString::number(counts[int(ProbeVerdict::Dead)]),
                    QString::number(counts[int(ProbeVerdict::Timeout)]),
                    QString::number(counts[int(ProbeVerdict::Refused)]));
    return out;
}

#include "listcheck.moc"
