/*
 * Picks the stations to probe and turns their reports into the state document. The rows from
 * statusRows() must go to statusDocument() unchanged, since reports and check times are matched to
 * them by index.
 */
#include "tools/liststatus.h"

#include <QSet>

QList<CheckRow> statusRows(const IniFile& file, const QStringList& sections) {
    QList<CheckRow> rows;
    QSet<QString> links;
    for (const CheckRow& row : checkRows(file, sections)) {
        if (row.server || row.entry.kind() != EntryKind::Station || row.entry.link.isEmpty())
            continue;
        // Holds across sections too: the first row with a link stands for all later ones.
        if (links.contains(row.entry.link))
            continue;
        links.insert(row.entry.link);
        rows.append(row);
    }
    return rows;
}

StationState stationStateOf(const ProbeReport& report, const QDateTime& checked) {
    StationState state;
    state.verdict = report.verdict;
    // For a station that does not play, song and bit rate keep their defaults.
    if (state.plays()) {
        state.song = report.title;
        state.bitRate = report.bitRate;
    }
    state.checked = checked.toUTC();
    return state;
}

StationStates statusDocument(const QList<CheckRow>& rows,
                             const QList<std::optional<ProbeReport>>& reports,
                             const QList<QDateTime>& checkedAt, const QDateTime& now) {
    StationStates states(now);
    // A row without a report gets no entry; one without a valid check time is dated now.
    for (qsizetype i = 0; i < rows.size() && i < reports.size(); ++i)
        if (reports.at(i))
            states.insert(
                rows.at(i).entry.link,
                stationStateOf(*reports.at(i), i < checkedAt.size() && checkedAt.at(i).isValid()
                                                   ? checkedAt.at(i)
                                                   : now));
    return states;
}
