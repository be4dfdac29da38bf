/*
 * Turns probe results into the bounded document of station states. statusRows picks the rows to
 * probe, statusDocument pairs those rows with their reports and times by index, and
 * statusDocumentBytes writes the result as JSON, shrinking it when it is over the limit. The row
 * list must therefore keep its order between picking and pairing.
 */
#include "tools/liststatus.h"

#include "base/songtitle.h"

#include <QSet>

#include <algorithm>

QList<CheckRow> statusRows(const IniFile& file, const QStringList& sections) {
    QList<CheckRow> rows;
    QSet<QString> links;
    for (const CheckRow& row : checkRows(file, sections)) {
        if (row.server || row.entry.kind() != EntryKind::Station || row.entry.link.isEmpty())
            continue;
        if (links.contains(row.entry.link))
            continue;
        // The first row with a link wins, and the rows kept stay in checkRows' order.
        links.insert(row.entry.link);
        rows.append(row);
    }
    return rows;
}

StationState stationStateOf(const ProbeReport& report, const QDateTime& checked) {
    StationState state;
    state.verdict = report.verdict;
    // For a verdict that does not play, song and bit rate keep their defaults, whatever the report
    // holds.
    if (state.plays()) {
        state.song = boundedSongTitle(report.title);
        state.bitRate = report.bitRate;
    }
    state.checked = checked.toUTC();
    return state;
}

StationStates statusDocument(const QList<CheckRow>& rows,
                             const QList<std::optional<ProbeReport>>& reports,
                             const QList<QDateTime>& checkedAt, const QDateTime& now) {
    StationStates states(now);
    // The shorter of rows and reports bounds the walk. A row without a report gets no entry, not a
    // failed one, and a missing or invalid check time falls back to now.
    for (qsizetype i = 0; i < rows.size() && i < reports.size(); ++i)
        if (reports.at(i))
            states.insert(
                rows.at(i).entry.link,
                stationStateOf(*reports.at(i), i < checkedAt.size() && checkedAt.at(i).isValid()
                                                   ? checkedAt.at(i)
                                                   : now));
    return states;
}

// states is a copy to cut down, so the caller's document keeps its songs. note must not be null.
QByteArray statusDocumentBytes(StationStates states, QString* note) {
    note->clear();
    QByteArray bytes = states.toJson();
    if (bytes.size() <= StationStates::MaxBytes)
        return bytes;
    const qsizetype before = bytes.size();
    // Longest first; left out in growing batches, so a document of thousands of stations is
    // written again only some dozen times.
    QList<QString> withSongs;
    // The keys are copied out first, because the loops below change states and could not do so
    // while walking its entries.
    QList<QString> links;
    for (auto it = states.entries().cbegin(); it != states.entries().cend(); ++it) {
        links.append(it.key());
        if (!it.value().song.isEmpty())
            withSongs.append(it.key());
    }
    const auto songLength = [&states](const QString& link) {
        return states.entries().value(link).song.size();
    };
    std::sort(withSongs.begin(), withSongs.end(),
              [&](const QString& a, const QString& b) { return songLength(a) > songLength(b); });
    std::sort(links.begin(), links.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    qsizetype songsLeft = 0;
    qsizetype statesLeft = 0;
    // Batches of 1, 2, 4 take 7 songs in three rounds, so 5000 songs need at most 13 rewrites. The
    // price is overshoot: where five would do, seven go.
    for (qsizetype batch = 1;
         bytes.size() > StationStates::MaxBytes && songsLeft < withSongs.size(); batch *= 2) {
        for (qsizetype i = 0; i < batch && songsLeft < withSongs.size(); ++i, ++songsLeft) {
            StationState state = states.entries().value(withSongs.at(songsLeft));
            state.song.clear();
            states.insert(withSongs.at(songsLeft), state);
        }
        bytes = states.toJson();
    }
    // Reached over the limit only once every song is gone; the batches start again at one.
    for (qsizetype batch = 1; bytes.size() > StationStates::MaxBytes && statesLeft < links.size();
         batch *= 2) {
        for (qsizetype i = 0; i < batch && statesLeft < links.size(); ++i, ++statesLeft)
            states.remove(links.at(statesLeft));
        bytes = states.toJson();
    }
    *note = QStringLiteral("the document would be %1 bytes, more than the player reads (%2): the "
                           "songs of %3 stations left out")
                .arg(before)
                .arg(StationStates::MaxBytes)
                .arg(songsLeft);
    if (statesLeft > 0)
        *note += QStringLiteral(", and the states of %1 stations").arg(statesLeft);
    return bytes;
}
