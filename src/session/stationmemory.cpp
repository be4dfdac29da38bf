#include "session/stationmemory.h"

#include "directory/listfile.h"

#include <utility>

namespace {

RememberedRow goneRow(const RememberedStation& station) {
    Station row;
    row.caption = station.caption;
    row.link = station.link;
    row.kind = EntryKind::Station;
    return RememberedRow{row, true};
}

RememberedStation rememberedOf(const RememberedRow& row) {
    return RememberedStation{row.station.caption, row.station.link};
}

} // namespace

StationMemory::StationMemory(QList<RememberedStation> favourites, QList<RememberedStation> recent) {
    for (const RememberedStation& station : favourites)
        m_favourites.append(goneRow(station));
    for (const RememberedStation& station : recent)
        m_recent.append(goneRow(station));
    noteLinks();
}

void StationMemory::resolve(const StationDirectory& directory) {
    // What is looked for: the few remembered links and captions. The list is read once and
    // nothing of it is kept but the rows found, whatever its size.
    QHash<QString, Station> byLink;
    QHash<QString, Station> byCaption;
    // Both at once: two rows may share a link ("Radio Zagreb" and "Radio Alfa" on one stream),
    // and the one of the remembered name is the station.
    const auto both = [](const Station& row) { return row.link + u'\n' + row.caption; };
    QSet<QString> bothWanted;
    QHash<QString, Station> bothFound;
    for (const QList<RememberedRow>* rows : {&m_favourites, &m_recent})
        for (const RememberedRow& row : *rows) {
            byLink.insert(row.station.link, Station());
            byCaption.insert(row.station.caption, Station());
            bothWanted.insert(both(row.station));
        }
    // The first row of a link or caption counts.
    QSet<QString> linkFound;
    QSet<QString> captionFound;
    for (const QString& section : stationSections())
        for (const Station& row : directory.stations(section)) {
            if (row.kind != EntryKind::Station || row.link.isEmpty())
                continue;
            if (const QString key = both(row); bothWanted.contains(key) && !bothFound.contains(key))
                bothFound.insert(key, row);
            if (const auto at = byLink.find(row.link);
                at != byLink.end() && !linkFound.contains(row.link)) {
                *at = row;
                linkFound.insert(row.link);
            }
            if (const auto at = byCaption.find(row.caption);
                at != byCaption.end() && !captionFound.contains(row.caption)) {
                *at = row;
                captionFound.insert(row.caption);
            }
        }
    const auto found = [&](const RememberedRow& row) {
        // Both as remembered: the row as it was (found again by its link and caption).
        if (const auto at = bothFound.constFind(both(row.station)); at != bothFound.cend())
            return RememberedRow{*at, false};
        if (linkFound.contains(row.station.link))
            return RememberedRow{byLink.value(row.station.link), false};
        if (captionFound.contains(row.station.caption))
            return RememberedRow{byCaption.value(row.station.caption), false};
        return goneRow(rememberedOf(row));
    };
    for (QList<RememberedRow>* rows : {&m_favourites, &m_recent})
        for (RememberedRow& row : *rows)
            row = found(row);
    // A station the list now gives twice (renamed onto another's caption) is kept once.
    for (QList<RememberedRow>* rows : {&m_favourites, &m_recent}) {
        QSet<QString> seen;
        rows->removeIf([&seen](const RememberedRow& row) {
            if (seen.contains(row.station.link))
                return true;
            seen.insert(row.station.link);
            return false;
        });
    }
    noteLinks();
}

void StationMemory::noteLinks() {
    m_favouriteLinks.clear();
    m_goneLinks.clear();
    for (const RememberedRow& row : std::as_const(m_favourites)) {
        m_favouriteLinks.insert(row.station.link);
        if (row.gone)
            m_goneLinks.insert(row.station.link);
    }
    // Gone links of both lists share one set, so a gone favourite that is played enters the recent
    // list as gone too.
    for (const RememberedRow& row : std::as_const(m_recent))
        if (row.gone)
            m_goneLinks.insert(row.station.link);
}

bool StationMemory::setFavourite(const Station& row, bool favourite) {
    if (row.kind != EntryKind::Station || row.link.isEmpty())
        return false;
    if (favourite == isFavourite(row))
        return false;
    if (favourite) {
        // The limits hold for adding only; a favourite can be taken out even when the list is
        // full.
        if (m_favourites.size() >= ListenerState::MostFavourites ||
            row.link.size() > ListenerState::LongestField ||
            row.caption.size() > ListenerState::LongestField)
            return false;
        m_favourites.append(RememberedRow{row, false});
    } else {
        m_favourites.removeIf(
            [&row](const RememberedRow& kept) { return kept.station.link == row.link; });
    }
    noteLinks();
    return true;
}

void StationMemory::notePlayed(const Station& row) {
    if (row.kind != EntryKind::Station || row.link.isEmpty() ||
        row.link.size() > ListenerState::LongestField ||
        row.caption.size() > ListenerState::LongestField)
        return;
    // m_goneLinks still describes the lists before this removal, because noteLinks() runs last. A
    // gone station known only from the recent list therefore keeps its mark when played again.
    m_recent.removeIf([&row](const RememberedRow& kept) { return kept.station.link == row.link; });
    // Played from the list or from a remembered entry the list no longer has.
    const bool gone = m_goneLinks.contains(row.link);
    m_recent.prepend(RememberedRow{row, gone});
    while (m_recent.size() > ListenerState::MostRecent)
        m_recent.removeLast();
    noteLinks();
}

// Gone rows are included but their mark is not: the constructor marks every entry gone until
// resolve() finds it.
QList<RememberedStation> StationMemory::rememberedFavourites() const {
    QList<RememberedStation> out;
    for (const RememberedRow& row : m_favourites)
        out.append(rememberedOf(row));
    return out;
}

// Newest first, as notePlayed() prepends; the constructor keeps that order, so last() still gives
// the station played last after a reload.
QList<RememberedStation> StationMemory::rememberedRecent() const {
    QList<RememberedStation> out;
    for (const RememberedRow& row : m_recent)
        out.append(rememberedOf(row));
    return out;
}
