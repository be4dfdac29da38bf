/*
 * Compares the songs on air with the listener's texts and raises alerts for new matches. check()
 * uses m_seen to pass over songs already dealt with and hands a match to alert(), which sends a
 * notification or else marks the link. A notification the service accepted is kept in m_shown by
 * its id, until onActionInvoked() turns its action into listenRequested. m_texts and m_folded run
 * in parallel, entry by entry, so both must change together.
 */
#include "desktop/songalerts.h"

#include "base/logging.h"
#include "base/textfold.h"
#include "playback/recordingnames.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString ListenAction = QStringLiteral("slusaj");
// Most notifications kept for their action at once; older ones are forgotten.
constexpr int MostShown = 64;

QString bounded(const QString& text) {
    QString out = text.trimmed();
    if (out.size() > SongAlerts::LongestText) {
        // Sizes count UTF-16 units. If the unit at index 199 is the first half of a surrogate
        // pair, the cut moves from 200 to 199 so the pair is not split; the second trim drops a
        // blank the cut left at the end.
        qsizetype cut = SongAlerts::LongestText;
        if (out.at(cut - 1).isHighSurrogate())
            --cut;
        out = out.left(cut).trimmed();
    }
    return out;
}

} // namespace

SongAlerts::SongAlerts(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus)) {
    if (m_bus.isConnected())
        m_bus.connect(Service, Path, Service, QStringLiteral("ActionInvoked"), this,
                      SLOT(onActionInvoked(uint, QString)));
}

bool SongAlerts::add(const QString& text) {
    const QString kept = bounded(text);
    const QString folded = foldedForSearch(kept);
    // A text that folds to nothing is turned away because every song contains the empty string and
    // would match it.
    if (kept.isEmpty() || folded.isEmpty() || m_folded.contains(folded) ||
        m_texts.size() >= MostTexts)
        return false;
    m_texts << kept;
    m_folded << folded;
    emit textsChanged();
    return true;
}

void SongAlerts::remove(int index) {
    if (index < 0 || index >= m_texts.size())
        return;
    m_texts.removeAt(index);
    m_folded.removeAt(index);
    emit textsChanged();
}

void SongAlerts::setTexts(const QStringList& texts) {
    // add() emits textsChanged for each text it keeps; with signals blocked, loading the list
    // emits none.
    const QSignalBlocker blocker(this);
    m_texts.clear();
    m_folded.clear();
    for (const QString& text : texts)
        add(text);
}

bool SongAlerts::matches(const QString& song) const {
    if (m_folded.isEmpty() || song.isEmpty())
        return false;
    const QString folded = foldedForSearch(song);
    for (const QString& text : m_folded) {
        if (folded.contains(text))
            return true;
    }
    return false;
}

void SongAlerts::check(const QHash<QString, QString>& songsByLink,
                       const QHash<QString, QString>& captionsByLink, const QString& onAirLink) {
    for (auto it = songsByLink.cbegin(); it != songsByLink.cend(); ++it) {
        const QString& link = it.key();
        const QString& song = it.value();
        // If a station plays A, A, B, A, the second A is passed over and the last one counts as
        // new. An empty song leaves m_seen alone, so A, empty, A counts as one.
        if (song.isEmpty() || m_seen.value(link) == song)
            continue;
        // Noted before the tests below, so a song that was heard on air or matched nothing is
        // settled too: it gives no alert later if the listener changes station or adds a text
        // while it plays.
        m_seen.insert(link, song);
        if (link == onAirLink || !matches(song))
            continue;
        alert(link, captionsByLink.value(link, link), song);
    }
}

void SongAlerts::noteOnAir(const QString& link, const QString& song) {
    if (!link.isEmpty() && !song.isEmpty())
        m_seen.insert(link, song);
    clearMark(link);
}

QString SongAlerts::alertText(const QString& song, const QString& station) {
    const RecordingNames::SongParts parts = RecordingNames::songParts(song);
    const QString shown =
        parts.artist.isEmpty() ? song : parts.artist + QStringLiteral(" – ") + parts.title;
    // Both values go in through one arg() call, so a "%2" inside a song title stays as it is
    // instead of being replaced by the station.
    return QStringLiteral("„%1“ svira na %2").arg(shown, station);
}

void SongAlerts::clearMark(const QString& link) {
    if (m_marked.remove(link))
        emit marksChanged();
}

void SongAlerts::mark(const QString& link) {
    if (!m_marked.contains(link)) {
        m_marked.insert(link);
        emit marksChanged();
    }
}

void SongAlerts::alert(const QString& link, const QString& caption, const QString& song) {
    qCDebug(lcApp) << "song alert:" << song << "on" << caption;
    if (!m_notificationsEnabled || !m_bus.isConnected()) {
        mark(link);
        emit alerted(link, song, false);
        return;
    }
    // The id 0 asks for a new notification each time. The action list holds pairs of key and
    // label, and the key is what ActionInvoked brings back.
    QDBusMessage call =
        QDBusMessage::createMethodCall(Service, Path, Service, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("org.lumraradio.LumraRadio"));
    hints.insert(QStringLiteral("category"), QStringLiteral("x-lumra.alert"));
    // The summary is plain text to every service; the body (markup to most) stays empty.
    call << QStringLiteral("Lumra Radio") << uint(0) << QStringLiteral("org.lumraradio.LumraRadio")
         << alertText(song, caption) << QString()
         << QStringList{ListenAction, QStringLiteral("Slusaj")} << hints << ShowTime;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, link, caption, song](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusPendingReply<uint> reply = *w;
                if (reply.isError()) {
                    // No service: the row shows it instead.
                    qCDebug(lcApp) << "no alert notification:" << reply.error().message();
                    mark(link);
                    emit alerted(link, song, false);
                    return;
                }
                // The table is emptied whole: with 64 kept, the next alert clears them and is then
                // the only one whose action still works.
                if (m_shown.size() >= MostShown)
                    m_shown.clear();
                m_shown.insert(reply.value(), {link, caption});
                emit alerted(link, song, true);
            });
}

void SongAlerts::onActionInvoked(uint id, const QString& action) {
    // An id that was not raised here, or is already forgotten, is not in m_shown and ends here.
    // take() below removes the entry, so one notification asks for its station once.
    if (action != ListenAction || !m_shown.contains(id))
        return;
    const Shown shown = m_shown.take(id);
    emit listenRequested(shown.link, shown.caption);
}
