#pragma once
// The listener's own stations: added by name and address (the dialog "Nova stanica", an import
// of a playlist file, "Dodaj u moje stanice"), kept in the listener's state file, shown as a
// section of their own ("¤ Moje stanice") whatever the list server sends. One station per
// address. Plain data with its rules, no file and no window: the session loads, changes and
// saves it. Any thread.

#include "directory/stationdirectory.h"
#include "playback/playlist.h"
#include "session/listenerstate.h"

#include <QList>
#include <QString>

#include <optional>

// Why a name and an address cannot be an own station, for the field it is about.
struct OwnStationProblem {
    enum class Field { Caption, Link };
    Field field;
    QString text; // for the listener, shown beside the field
};

class OwnStations {
public:
    OwnStations() = default;
    // As the state file keeps them; what breaks the rules is left out.
    explicit OwnStations(const QList<RememberedStation>& kept);

    // Whether caption and link may be an own station: a name that is not empty and starts with
    // no heading or web-link mark, an address of a stream the player may open (the schemes of
    // a list row; a playlist link is resolved when it plays), each at most
    // ListenerState::LongestField characters. Blanks around them do not count.
    static std::optional<OwnStationProblem> problemOf(const QString& caption, const QString& link);

    const QList<RememberedStation>& stations() const { return m_stations; }
    bool isEmpty() const { return m_stations.isEmpty(); }
    bool contains(const QString& link) const { return indexOf(link) >= 0; }
    // The stations as rows of their section (StationDirectory::OwnSection).
    QList<Station> rows() const;

    // Adds one at the end; a problem (see problemOf, or the address is one already, or
    // ListenerState::MostOwnStations are kept) leaves the stations as they were.
    std::optional<OwnStationProblem> add(const QString& caption, const QString& link);
    // The station of oldLink gets caption and link; the same problems as add (another station
    // with that address).
    std::optional<OwnStationProblem> replace(const QString& oldLink, const QString& caption,
                                             const QString& link);
    bool remove(const QString& link);
    // A playlist's entries as own stations, named by their titles (else by their address), in
    // its order; those whose address is one already, and those that break the rules, are
    // skipped. How many were added.
    int addEntries(const QList<PlaylistEntry>& entries);

private:
    qsizetype indexOf(const QString& link) const;
    QList<RememberedStation> m_stations;
};

// A station's name made from its address, as a listener reads it: host, port and path.
QString captionForAddress(const QString& link);
