#pragma once
// What the list server last found about its stations: for each station link, whether it
// played when checked, the song it named then and its bit rate. The list server's maintainer
// writes it with `lumra-radio-list --status` as stanje.json beside lista.txt; the program
// reads it to dim the stations that did not play and to show what the others play. One JSON
// document, format 1:
//
//   { "format": 1, "checked": "2026-12-21T14:05:00Z",
//     "stations": { "http://…/a.mp3": { "verdict": "ok", "song": "…", "bitrate": 128000,
//                                      "checked": "2026-12-21T14:04:51Z" }, … } }
//
// Times are ISO 8601 in UTC. A state is worth something only while it is recent: a document
// whose own time is more than MaxAge ago (or far ahead of this clock) is no state at all, and a
// station's state counts no longer than MaxAge after its own check.

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>

#include <chrono>
#include <optional>

struct StationState {
    enum class Verdict { Ok, Dead, Timeout, Refused };
    Verdict verdict = Verdict::Dead;
    // The song on air as the stream named it when checked; empty when it named none.
    QString song;
    // Bits per second; 0 when the stream told none.
    int bitRate = 0;
    // When this station was checked (UTC).
    QDateTime checked;

    bool plays() const { return verdict == Verdict::Ok; }
};

// "ok", "dead", "timeout", "refused"; and back (nullopt for anything else).
QString stationVerdictName(StationState::Verdict verdict);
std::optional<StationState::Verdict> stationVerdictNamed(const QString& name);

class StationStates {
public:
    static constexpr int Format = 1;
    static constexpr std::chrono::minutes MaxAge{30};
    // A clock this far behind the list server's is still believed.
    static constexpr std::chrono::minutes MaxAhead{5};
    // Real documents are a few hundred bytes per station; this holds some thousands of them.
    static constexpr qint64 MaxBytes = 1024 * 1024;

    StationStates() = default;
    explicit StationStates(const QDateTime& checked)
        : m_checked(checked.toUTC()) {}

    // The document in bytes, or nullopt with why set: not JSON, not an object, another format,
    // no valid time of its own, more than MaxBytes. A station entry that is broken (no
    // verdict one of the four, a time that does not parse) is left out and the rest is kept.
    static std::optional<StationStates> fromJson(const QByteArray& bytes, QString* why = nullptr);
    QByteArray toJson() const;

    bool isEmpty() const { return m_stations.isEmpty(); }
    qsizetype size() const { return m_stations.size(); }
    // The document's own time; invalid for no document.
    QDateTime checked() const { return m_checked; }
    // Whether the document counts at now: its time at most MaxAge ago and at most MaxAhead on.
    bool isCurrentAt(const QDateTime& now) const;
    // When it stops counting.
    QDateTime expiresAt() const { return m_checked.addSecs(qint64(MaxAge.count()) * 60); }

    void insert(const QString& link, const StationState& state) { m_stations.insert(link, state); }
    void remove(const QString& link) { m_stations.remove(link); }
    // The state of link as it counts at now: none when the document or the station's own check
    // is no longer current, or the link is not in it.
    std::optional<StationState> stateAt(const QString& link, const QDateTime& now) const;
    // Every entry as written, whatever its age.
    const QHash<QString, StationState>& entries() const { return m_stations; }

private:
    QDateTime m_checked;
    QHash<QString, StationState> m_stations;
};

// What a list row says of its station's state, for a tooltip and a screen reader: for a
// station that did not play "ne radi, provjereno u 14:05" (the check's local time), for one
// that plays the song it named; empty when there is nothing to say.
QString stationStateText(const StationState& state);
