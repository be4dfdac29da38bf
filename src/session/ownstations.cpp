/*
 * Keeps the listener's own stations as an ordered list of caption and link, and turns it into rows
 * for the station list. Stations kept from before, typed ones and playlist entries all enter
 * through add(), so the same checks hold for each: a valid caption and address, no address twice,
 * and a bounded count. replace() repeats the checks before it overwrites an entry. A refusal comes
 * back as a problem naming the field and a text for the listener, and leaves the list as it was;
 * an empty optional means success.
 */
#include "session/ownstations.h"

#include <QUrl>

namespace {

using Problem = OwnStationProblem;

std::optional<Problem> problem(Problem::Field field, const QString& text) {
    return Problem{field, text};
}

} // namespace

QString captionForAddress(const QString& link) {
    const QUrl url(link, QUrl::TolerantMode);
    QString caption = url.host();
    // QUrl::port() gives -1 when the address names no port.
    if (url.port() > 0)
        caption += QLatin1Char(':') + QString::number(url.port());
    caption += url.path();
    while (!caption.isEmpty() && (caption.front() == QChar(0x00A4) ||
                                  caption.front() == QChar(0x2022) || caption.front().isSpace()))
        caption.remove(0, 1);
    return caption.isEmpty() ? link.left(ListenerState::LongestField)
                             : caption.left(ListenerState::LongestField);
}

OwnStations::OwnStations(const QList<RememberedStation>& kept) {
    // The result of add() is dropped on purpose here: a kept entry that breaks a rule is left out,
    // and of two with the same address the first stays.
    for (const RememberedStation& station : kept)
        add(station.caption, station.link);
}

std::optional<OwnStationProblem> OwnStations::problemOf(const QString& caption,
                                                        const QString& link) {
    const QString name = caption.trimmed();
    const QString address = link.trimmed();
    if (name.isEmpty())
        return problem(Problem::Field::Caption, QStringLiteral("Upisite naziv stanice."));
    if (name.size() > ListenerState::LongestField)
        return problem(
            Problem::Field::Caption,
            QStringLiteral("Naziv je duzi od %1 znakova.").arg(ListenerState::LongestField));
    // front() needs a non-empty string, which the first check ensures.
    if (name.front() == QChar(0x00A4) || name.front() == QChar(0x2022))
        return problem(Problem::Field::Caption,
                       QStringLiteral("Naziv ne moze pocinjati znakom %1.").arg(name.front()));
    if (address.isEmpty())
        return problem(Problem::Field::Link, QStringLiteral("Upisite adresu stanice."));
    if (address.size() > ListenerState::LongestField)
        return problem(
            Problem::Field::Link,
            QStringLiteral("Adresa je duza od %1 znakova.").arg(ListenerState::LongestField));
    if (!isNetworkStreamAddress(QUrl(address, QUrl::TolerantMode)))
        return problem(Problem::Field::Link,
                       QStringLiteral("Adresa nije adresa stanice (http, https, mms, rtsp...)."));
    return std::nullopt;
}

QList<Station> OwnStations::rows() const {
    QList<Station> rows;
    rows.reserve(m_stations.size());
    for (const RememberedStation& station : m_stations)
        rows.append(Station{StationDirectory::OwnSection, station.caption, station.link, QString(),
                            EntryKind::Station});
    return rows;
}

// Compares links exactly, case included. Stored links are trimmed, so one with spaces around it is
// not found.
qsizetype OwnStations::indexOf(const QString& link) const {
    for (qsizetype i = 0; i < m_stations.size(); ++i)
        if (m_stations[i].link == link)
            return i;
    return -1;
}

std::optional<OwnStationProblem> OwnStations::add(const QString& caption, const QString& link) {
    if (auto found = problemOf(caption, link))
        return found;
    const QString address = link.trimmed();
    if (contains(address))
        return problem(Problem::Field::Link,
                       QStringLiteral("Stanica s tom adresom je vec medju vasim stanicama."));
    if (m_stations.size() >= ListenerState::MostOwnStations)
        return problem(
            Problem::Field::Link,
            QStringLiteral("Vec imate %1 svojih stanica.").arg(ListenerState::MostOwnStations));
    m_stations.append(RememberedStation{caption.trimmed(), address});
    return std::nullopt;
}

std::optional<OwnStationProblem> OwnStations::replace(const QString& oldLink,
                                                      const QString& caption, const QString& link) {
    const qsizetype at = indexOf(oldLink);
    if (at < 0)
        return problem(Problem::Field::Link, QStringLiteral("Te stanice vise nema."));
    if (auto found = problemOf(caption, link))
        return found;
    const QString address = link.trimmed();
    const qsizetype other = indexOf(address);
    // Finding the address at its own place is no duplicate: this lets a station get a new caption
    // and keep its link.
    if (other >= 0 && other != at)
        return problem(Problem::Field::Link,
                       QStringLiteral("Stanica s tom adresom je vec medju vasim stanicama."));
    m_stations[at] = RememberedStation{caption.trimmed(), address};
    return std::nullopt;
}

bool OwnStations::remove(const QString& link) {
    const qsizetype at = indexOf(link);
    if (at < 0)
        return false;
    m_stations.removeAt(at);
    return true;
}

int OwnStations::addEntries(const QList<PlaylistEntry>& entries) {
    int added = 0;
    for (const PlaylistEntry& entry : entries) {
        QString caption = entry.title.simplified();
        if (caption.isEmpty() || caption.front() == QChar(0x00A4) ||
            caption.front() == QChar(0x2022))
            caption = captionForAddress(entry.address);
        // An empty optional means the station was added. Each one joins the list at once, so an
        // address repeated within entries counts only once.
        if (!add(caption, entry.address))
            ++added;
    }
    return added;
}
