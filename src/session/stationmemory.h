#pragma once
// The stations the listener keeps coming back to: favourites and the stations played last,
// as the state file remembers them (by link and caption), found again in the station list of
// this start. A remembered station is found by its link and caption both, else by its link
// (the list renamed it), else by its caption (the list moved it to another address); one found
// neither way has left the list and is kept, shown as gone, never dropped. Found ones follow the
// list: their caption or link is the list's from then on. Plain data, no file and no window: the
// session loads and saves it.

#include "directory/stationdirectory.h"
#include "session/listenerstate.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

// A remembered station as this start's list shows it.
struct RememberedRow {
    Station station; // the list's row, or the remembered caption and link when gone
    bool gone = false;
};

class StationMemory {
public:
    StationMemory() = default;
    StationMemory(QList<RememberedStation> favourites, QList<RememberedStation> recent);

    // Finds every remembered station in directory's nine sections (see above): one pass over
    // the list, which keeps nothing of it but the rows found.
    void resolve(const StationDirectory& directory);

    QList<RememberedRow> favourites() const { return m_favourites; }
    QList<RememberedRow> recent() const { return m_recent; }
    // The station played last; null when none was.
    const RememberedRow* last() const { return m_recent.isEmpty() ? nullptr : &m_recent.first(); }

    // Whether the row is a favourite: a favourite has its link.
    bool isFavourite(const Station& row) const { return m_favouriteLinks.contains(row.link); }
    const QSet<QString>& favouriteLinks() const { return m_favouriteLinks; }
    // Adds a station row at the end of the favourites or takes it out; false when nothing
    // changed (not a station, already so, or the favourites are full).
    bool setFavourite(const Station& row, bool favourite);
    // The station was played: first of the recent ones, an earlier entry of it taken out, at
    // most ListenerState::MostRecent kept.
    void notePlayed(const Station& row);

    // As the state file keeps them.
    QList<RememberedStation> rememberedFavourites() const;
    QList<RememberedStation> rememberedRecent() const;

private:
    void noteLinks();

    QList<RememberedRow> m_favourites;
    QList<RememberedRow> m_recent;
    QSet<QString> m_favouriteLinks;
    QSet<QString> m_goneLinks; // of remembered stations this start's list lacks
};
