#include "playback/streamroute.h"
#include "base/logging.h"

#include "playback/playlistfetcher.h"
#include "playback/streamprobe.h"

#include <QUrl>

#include <utility>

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
    , m_fetcher(new PlaylistFetcher(this))
    , m_probe(new StreamProbe(this)) {
    m_waitTimer.setSingleShot(true);
    connect(&m_waitTimer, &QTimer::timeout, this, &StreamRoute::reconnectNow);
    m_probeTimer.setInterval(ProbeInterval);
    connect(&m_probeTimer, &QTimer::timeout, this, &StreamRoute::probe);
    connect(m_probe, &StreamProbe::answered, this, &StreamRoute::probeAnswered);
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
    m_probeTimer.stop();
    m_probe->cancel();
    m_triedOnProbe = false;
    m_fetcher->cancel();
    m_candidates.clear();
    m_known.clear();
    m_next = 0;
    m_current.clear();
    m_opened.clear();
    m_tries = 0;
    m_fetched.clear();
    m_fetching.clear();
    m_playing.clear();
    m_reconnectTry = 0;
}

void StreamRoute::begin(const QString& link) {
    cancel();
    m_link = link;
    m_candidates = {link};
    m_known = {link};
    openNext();
}

bool StreamRoute::mayFetch(const QString& link) const {
    return isWebLink(QUrl(link, QUrl::TolerantMode)) && !m_fetched.contains(link) &&
           m_fetched.size() < MaxFetches;
}

void StreamRoute::fetch(const QString& link) {
    m_fetched.insert(link);
    m_fetching = link;
    qCDebug(lcPlayback) << "looking for a playlist at"
                        << QUrl(link).toDisplayString(QUrl::RemoveUserInfo);
    m_fetcher->start(link);
}

void StreamRoute::open(const QString& address) {
    m_current = address;
    m_opened.insert(address);
    ++m_tries;
    m_hooks.open(address);
}

// From the event loop, when a fetch of openNext() or recover() is done.
void StreamRoute::fetched(PlaylistFormat format, const QStringList& entries, const QString& error) {
    const QString link = std::exchange(m_fetching, QString());
    if (!error.isEmpty()) {
        qCDebug(lcPlayback) << "playlist fetch failed:" << error;
    } else if (format == PlaylistFormat::None || format == PlaylistFormat::Hls) {
        // A stream after all (or live streaming, which GStreamer reads itself): play it,
        // unless GStreamer already failed on it.
        if (!m_opened.contains(link) && m_tries < MaxStreamTries) {
            open(link);
            return;
        }
    } else {
        // The playlist's streams come where the playlist stood, in their order; what was a
        // candidate before is not tried again.
        QStringList fresh;
        for (const QString& entry : entries) {
            if (m_known.contains(entry))
                continue;
            m_known.insert(entry);
            fresh << entry;
        }
        if (!fresh.isEmpty())
            m_candidates = m_candidates.first(m_next) + fresh + m_candidates.sliced(m_next);
    }
    if (!openNext())
        m_hooks.failed();
}

bool StreamRoute::openNext() {
    if (m_next >= m_candidates.size())
        return false;
    if (m_tries >= MaxStreamTries) {
        qCDebug(lcPlayback) << "no stream opened after" << m_tries << "tries;"
                            << m_candidates.size() - m_next << "candidates left untried";
        return false;
    }
    const QString address = m_candidates.at(m_next++);
    // A playlist's name: read it first, also when a playlist lists it.
    if (hasPlaylistExtension(QUrl(address, QUrl::TolerantMode)) && mayFetch(address))
        fetch(address);
    else
        open(address);
    return true;
}

int StreamRoute::pauseBefore(int tryNumber) const {
    if (m_delays.isEmpty())
        return 0;
    if (tryNumber < m_delays.size())
        return m_delays.at(tryNumber);
    // A station off the air for minutes (a router restart, a long Wi-Fi drop, a laptop lid)
    // comes back on its own, within half a minute of its return.
    qint64 pause = qMax(1, m_delays.last());
    for (qsizetype i = m_delays.size() - 1; i < tryNumber && pause < LongestReconnectPause; ++i)
        pause *= 2;
    return int(qMin<qint64>(pause, LongestReconnectPause));
}

bool StreamRoute::recover(bool wasPlaying, bool resourceError) {
    if (wasPlaying || m_reconnectTry > 0) {
        // It dropped after playing, or a reconnect try failed: wait, then try again.
        if (m_delays.isEmpty() || m_playing.isEmpty()) {
            qCDebug(lcPlayback) << "stream gone, not reopened";
            m_reconnectTry = 0;
            return false;
        }
        const int delay = pauseBefore(m_reconnectTry);
        qCDebug(lcPlayback) << "stream dropped; reconnect try" << m_reconnectTry + 1 << "in"
                            << delay << "ms";
        m_waitTimer.start(delay);
        // Looks at the server meanwhile, unless a look just found it and the try failed all the
        // same, or the try is due before a look could tell.
        if (!std::exchange(m_triedOnProbe, false) && delay > ProbeInterval &&
            StreamProbe::canProbe(m_playing))
            m_probeTimer.start();
        return true;
    }
    // Never played. A web address that GStreamer got bytes from but could not play may be a
    // playlist under a stream's name; else the next stream, if there is one.
    if (!resourceError && !m_current.isEmpty() && mayFetch(m_current)) {
        fetch(m_current);
        return true;
    }
    return openNext();
}

void StreamRoute::networkBack() {
    if (!m_waitTimer.isActive())
        return;
    qCDebug(lcPlayback) << "network back: reconnect try" << m_reconnectTry + 1 << "now";
    m_waitTimer.stop();
    reconnectNow();
}

void StreamRoute::probe() {
    // Not past the try itself.
    if (!m_waitTimer.isActive() || m_waitTimer.remainingTime() < ProbeInterval) {
        m_probeTimer.stop();
        return;
    }
    if (!m_probe->isRunning())
        m_probe->start(m_playing);
}

void StreamRoute::probeAnswered(bool stream) {
    if (!stream || !m_waitTimer.isActive())
        return;
    qCDebug(lcPlayback) << "stream answers again: reconnect try" << m_reconnectTry + 1 << "now";
    m_waitTimer.stop();
    m_triedOnProbe = true;
    reconnectNow();
}

void StreamRoute::reconnectNow() {
    m_probeTimer.stop();
    m_probe->cancel();
    ++m_reconnectTry;
    m_hooks.reopening();
    m_hooks.open(m_playing);
}

void StreamRoute::played() {
    m_playing = m_current;
    m_triedOnProbe = false;
    if (m_reconnectTry > 0)
        qCDebug(lcPlayback) << "back on the air after" << m_reconnectTry << "reconnect tries";
    m_reconnectTry = 0;
}
