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
    m_byLink.clear();
    m_byCaption.clear();
    // The first row of a link or caption counts.
    for (const QString& section : stationSections())
        for (const Station& row : directory.stations(section)) {
            if (row.kind != EntryKind::Station || row.link.isEmpty())
                continue;
            if (!m_byLink.contains(row.link))
                m_byLink.insert(row.link, row);
            if (!m_byCaption.contains(row.caption))
                m_byCaption.insert(row.caption, row);
        }
    for (RememberedRow& row : m_favourites)
        row = found(rememberedOf(row));
    for (RememberedRow& row : m_recent)
        row = found(rememberedOf(row));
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

RememberedRow StationMemory::found(const RememberedStation& station) const {
    if (const auto byLink = m_byLink.constFind(station.link); byLink != m_byLink.constEnd())
        return RememberedRow{*byLink, false};
    if (const auto byCaption = m_byCaption.constFind(station.caption);
        byCaption != m_byCaption.constEnd())
        return RememberedRow{*byCaption, false};
    return goneRow(station);
}

void StationMemory::noteLinks() {
    m_favouriteLinks.clear();
    for (const RememberedRow& row : std::as_const(m_favourites))
        m_favouriteLinks.insert(row.station.link);
}

bool StationMemory::setFavourite(const Station& row, bool favourite) {
    if (row.kind != EntryKind::Station || row.link.isEmpty())
        return false;
    if (favourite == isFavourite(row))
        return false;
    if (favourite) {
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
    m_recent.removeIf([&row](const RememberedRow& kept) { return kept.station.link == row.link; });
    // Played from the list or from a gone entry: gone only when this start's list lacks it.
    const bool gone = !m_byLink.contains(row.link);
    m_recent.prepend(RememberedRow{row, gone});
    while (m_recent.size() > ListenerState::MostRecent)
        m_recent.removeLast();
}

QList<RememberedStation> StationMemory::rememberedFavourites() const {
    QList<RememberedStation> out;
    for (const RememberedRow& row : m_favourites)
        out.append(rememberedOf(row));
    return out;
}

QList<RememberedStation> StationMemory::rememberedRecent() const {
    QList<RememberedStation> out;
    for (const RememberedRow& row : m_recent)
        out.append(rememberedOf(row));
    return out;
}
