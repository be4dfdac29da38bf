#include "playback/streamroute.h"

#include "playback/playlistfetcher.h"

#include <QLoggingCategory>
#include <QUrl>

Q_DECLARE_LOGGING_CATEGORY(lcPlayback)

namespace {

bool isWebLink(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

QList<int> StreamRoute::defaultReconnectDelays() {
    return {1000, 2000, 4000, 8000, 8000};
}

StreamRoute::StreamRoute(Hooks hooks, QObject* parent)
    : QObject(parent)
    , m_hooks(std::move(hooks))
    , m_fetcher(new PlaylistFetcher(this)) {
    m_waitTimer.setSingleShot(true);
    connect(&m_waitTimer, &QTimer::timeout, this, &StreamRoute::reconnectNow);
    connect(m_fetcher, &PlaylistFetcher::finished, this,
            [this](const PlaylistFetcher::Result& result) {
                fetched(result.format, result.entries, result.error);
            });
}

StreamRoute::~StreamRoute() = default;

void StreamRoute::setReconnectDelays(const QList<int>& milliseconds) {
    m_delays = milliseconds;
}

void StreamRoute::cancel() {
    m_waitTimer.stop();
    m_fetcher->cancel();
    m_candidates.clear();
    m_next = 0;
    m_playing.clear();
    m_reconnectTry = 0;
    m_probed = false;
}

void StreamRoute::begin(const QString& link) {
    cancel();
    m_link = link;
    const QUrl url(link, QUrl::TolerantMode);
    if (isWebLink(url) && hasPlaylistExtension(url)) {
        fetch(link);
        return;
    }
    m_candidates = {link};
    openNext();
}

void StreamRoute::fetch(const QString& link) {
    m_probed = true;
    qCDebug(lcPlayback) << "looking for a playlist at"
                        << QUrl(link).toDisplayString(QUrl::RemoveUserInfo);
    m_fetcher->start(link);
}

// From the event loop, when the fetch of begin() or recover() is done.
void StreamRoute::fetched(PlaylistFormat format, const QStringList& entries, const QString& error) {
    if (!error.isEmpty()) {
        qCDebug(lcPlayback) << "playlist fetch failed:" << error;
        m_hooks.failed();
        return;
    }
    if (format == PlaylistFormat::None || format == PlaylistFormat::Hls) {
        if (m_candidates.contains(m_link)) {
            // GStreamer already failed on the link itself, and it is no playlist either.
            m_hooks.failed();
            return;
        }
        m_candidates = {m_link};
    } else {
        m_candidates = entries;
    }
    m_next = 0;
    if (!openNext())
        m_hooks.failed();
}

bool StreamRoute::openNext() {
    if (m_next >= m_candidates.size())
        return false;
    const QString address = m_candidates.at(m_next++);
    m_hooks.open(address);
    return true;
}

bool StreamRoute::recover(bool wasPlaying, bool resourceError) {
    if (wasPlaying || m_reconnectTry > 0) {
        // It dropped after playing, or a reconnect try failed: wait, then try again.
        if (m_reconnectTry >= m_delays.size() || m_playing.isEmpty()) {
            qCDebug(lcPlayback) << "stream gone after" << m_reconnectTry << "reconnect tries";
            m_reconnectTry = 0;
            return false;
        }
        const int delay = m_delays.at(m_reconnectTry);
        qCDebug(lcPlayback) << "stream dropped; reconnect try" << m_reconnectTry + 1 << "in"
                            << delay << "ms";
        m_waitTimer.start(delay);
        return true;
    }
    // Never played: the next stream of the playlist, if there is one.
    if (openNext())
        return true;
    // A web link that GStreamer got bytes from but could not play may be a playlist under a
    // stream's name.
    const QUrl url(m_link, QUrl::TolerantMode);
    if (!m_probed && !resourceError && isWebLink(url)) {
        fetch(m_link);
        return true;
    }
    return false;
}

void StreamRoute::reconnectNow() {
    ++m_reconnectTry;
    m_hooks.reopening();
    m_hooks.open(m_playing);
}

void StreamRoute::played() {
    m_playing = m_next > 0 ? m_candidates.value(m_next - 1) : m_link;
    if (m_reconnectTry > 0)
        qCDebug(lcPlayback) << "back on the air after" << m_reconnectTry << "reconnect tries";
    m_reconnectTry = 0;
}
