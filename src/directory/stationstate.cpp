/*
 * Reads and writes the station state document and decides how long its contents count. fromJson()
 * is strict about the document as a whole but passes over a broken station entry, and toJson()
 * writes what fromJson() accepts, through the same verdict names. Age is not looked at while
 * reading: stateAt() tests it at each query, first the document's time and then the station's own.
 * Times are read and written in UTC and turned into local time only for the text shown to the
 * user.
 */
#include "directory/stationstate.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

namespace {

// A missing key is no string either, so it gives the same invalid time as text that does not
// parse. An offset is honoured: 15:05 with +01:00 becomes 14:05 UTC.
QDateTime utcTime(const QJsonValue& value) {
    if (!value.isString())
        return {};
    const QDateTime time = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    return time.isValid() ? time.toUTC() : QDateTime();
}

// Writes whole seconds, so a fraction read by utcTime() is lost when the document is written
// again.
QString isoUtc(const QDateTime& time) {
    return time.toUTC().toString(Qt::ISODate);
}

bool failWith(QString* why, const QString& text) {
    if (why)
        *why = text;
    return false;
}

} // namespace

QString stationVerdictName(StationState::Verdict verdict) {
    switch (verdict) {
    case StationState::Verdict::Ok:
        return QStringLiteral("ok");
    case StationState::Verdict::Dead:
        return QStringLiteral("dead");
    case StationState::Verdict::Timeout:
        return QStringLiteral("timeout");
    case StationState::Verdict::Refused:
        return QStringLiteral("refused");
    }
    return {};
}

// Compares with the names stationVerdictName() gives, so the two directions cannot drift apart. A
// new verdict must be added to this list too, or entries written with it are dropped on reading.
// Case counts: "OK" is no verdict, nor is empty text.
std::optional<StationState::Verdict> stationVerdictNamed(const QString& name) {
    for (const auto verdict : {StationState::Verdict::Ok, StationState::Verdict::Dead,
                               StationState::Verdict::Timeout, StationState::Verdict::Refused})
        if (name == stationVerdictName(verdict))
            return verdict;
    return std::nullopt;
}

std::optional<StationStates> StationStates::fromJson(const QByteArray& bytes, QString* why) {
    // Tested before parsing, so an oversized document costs no parsing; exactly MaxBytes is still
    // accepted.
    if (bytes.size() > MaxBytes) {
        failWith(why, QStringLiteral("%1 bytes, more than %2").arg(bytes.size()).arg(MaxBytes));
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        failWith(
            why,
            QStringLiteral("no JSON: %1 at byte %2").arg(error.errorString()).arg(error.offset));
        return std::nullopt;
    }
    if (!document.isObject()) {
        failWith(why, QStringLiteral("no JSON object"));
        return std::nullopt;
    }
    const QJsonObject root = document.object();
    const QJsonValue format = root.value(QLatin1String("format"));
    // A missing format, the string "1" and 1.5 are all refused; 1 and 1.0 are the same number in
    // JSON.
    if (!format.isDouble() || format.toDouble() != Format) {
        failWith(why, QStringLiteral("not format %1").arg(Format));
        return std::nullopt;
    }
    const QDateTime checked = utcTime(root.value(QLatin1String("checked")));
    if (!checked.isValid()) {
        failWith(why, QStringLiteral("no valid \"checked\" time"));
        return std::nullopt;
    }
    const QJsonValue stations = root.value(QLatin1String("stations"));
    if (!stations.isObject()) {
        failWith(why, QStringLiteral("no \"stations\" object"));
        return std::nullopt;
    }
    StationStates states(checked);
    const QJsonObject list = stations.toObject();
    for (auto it = list.constBegin(); it != list.constEnd(); ++it) {
        if (!it.value().isObject() || it.key().isEmpty())
            continue;
        const QJsonObject entry = it.value().toObject();
        const std::optional<StationState::Verdict> verdict =
            stationVerdictNamed(entry.value(QLatin1String("verdict")).toString());
        StationState state;
        state.checked = utcTime(entry.value(QLatin1String("checked")));
        // An entry without its own time cannot be kept, since stateAt() measures the station's age
        // from it.
        if (!verdict || !state.checked.isValid())
            continue;
        state.verdict = *verdict;
        state.song = entry.value(QLatin1String("song")).toString().trimmed();
        const double bitRate = entry.value(QLatin1String("bitrate")).toDouble();
        // The range is tested on the double because converting one that does not fit an int is
        // undefined. 128000 is kept; a negative number, 2e9 or a string ends as 0, which means
        // unknown.
        state.bitRate = bitRate > 0 && bitRate < 1e9 ? int(bitRate) : 0;
        states.insert(it.key(), state);
    }
    return states;
}

QByteArray StationStates::toJson() const {
    QJsonObject stations;
    for (auto it = m_stations.constBegin(); it != m_stations.constEnd(); ++it) {
        QJsonObject entry;
        entry.insert(QLatin1String("verdict"), stationVerdictName(it->verdict));
        // An empty song and a bit rate of 0 are left out; fromJson() reads their absence back as
        // the same values.
        if (!it->song.isEmpty())
            entry.insert(QLatin1String("song"), it->song);
        if (it->bitRate > 0)
            entry.insert(QLatin1String("bitrate"), it->bitRate);
        entry.insert(QLatin1String("checked"), isoUtc(it->checked));
        stations.insert(it.key(), entry);
    }
    QJsonObject root;
    root.insert(QLatin1String("format"), Format);
    root.insert(QLatin1String("checked"), isoUtc(m_checked));
    root.insert(QLatin1String("stations"), stations);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

bool StationStates::isCurrentAt(const QDateTime& now) const {
    // Without this test a default-constructed object would pass as current: secsTo() returns 0 for
    // an invalid time, which looks like an age of zero.
    if (!m_checked.isValid())
        return false;
    const qint64 age = m_checked.secsTo(now);
    // Age is positive for a check in the past and negative for one ahead of now. Both limits are
    // inclusive: 1800 seconds old or 300 ahead still counts, 1801 or 301 does not.
    return age <= qint64(MaxAge.count()) * 60 && -age <= qint64(MaxAhead.count()) * 60;
}

std::optional<StationState> StationStates::stateAt(const QString& link,
                                                   const QDateTime& now) const {
    if (!isCurrentAt(now))
        return std::nullopt;
    // The link must match the document's key exactly, case included.
    const auto found = m_stations.constFind(link);
    if (found == m_stations.cend())
        return std::nullopt;
    // A song is never shown longer than its own check counts.
    if (found->checked.secsTo(now) > qint64(MaxAge.count()) * 60)
        return std::nullopt;
    return *found;
}

QString stationStateText(const StationState& state) {
    // Dead, Timeout and Refused read the same to the user.
    if (!state.plays())
        return QStringLiteral("ne radi, provjereno u %1")
            .arg(state.checked.toLocalTime().toString(QStringLiteral("HH:mm")));
    return state.song;
}
