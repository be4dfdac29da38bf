/*
 * Sends song titles to the notification service, spaced in time. notify() stores the latest
 * station and song, then calls send() at once or leaves it to the m_wait timer. send() takes the
 * stored pair, checks the conditions again and makes the call. The id from the answer goes into
 * the next call, which is how one notification replaces another.
 */
#include "desktop/songnotifier.h"

#include "base/logging.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <utility>

SongNotifier::SongNotifier(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_wait(new QTimer(this)) {
    m_wait->setSingleShot(true);
    connect(m_wait, &QTimer::timeout, this, &SongNotifier::send);
}

void SongNotifier::setEnabled(bool enabled) {
    m_enabled = enabled;
}

bool SongNotifier::notify(const QString& station, const QString& song) {
    if (!m_enabled || song.isEmpty() || (m_quiet && m_quiet()) || !m_bus.isConnected())
        return false;
    m_station = station;
    m_song = song;
    // The first song goes out at once, as m_sent is not valid yet. After a send at 0 ms, a song at
    // 2000 starts the timer for 3000; one at 4000 only replaces the stored title, which is shown
    // at about 5000.
    const qint64 since = m_sent.isValid() ? m_sent.elapsed() : Spacing;
    if (since >= Spacing)
        send();
    else if (!m_wait->isActive())
        m_wait->start(int(Spacing - since));
    return true;
}

void SongNotifier::send() {
    m_wait->stop();
    // Emptied before the checks, so a title turned down here is dropped and cannot appear later.
    const QString station = std::exchange(m_station, QString());
    const QString song = std::exchange(m_song, QString());
    // Switched off, or the listener came to the window, while it waited.
    if (!m_enabled || song.isEmpty() || (m_quiet && m_quiet()) || !m_bus.isConnected())
        return;
    // Counted from the call, not from the answer, so calls that fail are spaced too.
    m_sent.start();
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(Service), QString::fromLatin1(Path),
                                       QString::fromLatin1(Service), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QString::fromLatin1(IconName));
    hints.insert(QStringLiteral("category"), QStringLiteral("x-lumra.song"));
    hints.insert(QStringLiteral("transient"), true);
    // The title is the station's text: a service that reads markup in the body must not take
    // it as markup.
    call << QStringLiteral("Lumra Radio") << m_id << QString::fromLatin1(IconName) << song
         << station.toHtmlEscaped() << QStringList() << hints << ShowTime;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        // m_id stays as it was, so the next call still names the notification shown last.
        if (reply.isError()) {
            // No service (or a broken one): the listener simply gets no notification.
            qCDebug(lcPlayback) << "no song notification:" << reply.error().message();
            emit answered(0);
            return;
        }
        m_id = reply.value();
        emit answered(m_id);
    });
}
