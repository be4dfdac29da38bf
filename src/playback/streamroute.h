#pragma once
// The way from a station link to sound that keeps playing: a playlist link is fetched and its
// streams are tried in order until one opens; a link that GStreamer cannot make sense of is
// looked at once more as a possible playlist; a stream that drops after it played is opened
// again after growing pauses, for as long as the listener lets it (every 30 s at most once the
// listed pauses are used up, and at once when the network comes back). Between two tries of an
// http(s) stream a StreamProbe looks every ProbeInterval whether its server serves it again,
// and the next try follows the moment it does. The media engine does the playing; this decides
// what to open.

#include "playback/playlist.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

class PlaylistFetcher;
class StreamProbe;

class StreamRoute : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // Open this stream address now (in place of whatever plays).
        std::function<void(const QString& address)> open;
        // A reconnect try begins: the opening state again.
        std::function<void()> reopening;
        // Nothing more to try: the failed state.
        std::function<void()> failed;
    };

    // Milliseconds before each reconnect try: 1, 2, 4, 8 and 8 seconds; then as pauseBefore().
    static QList<int> defaultReconnectDelays();
    // The longest pause between two reconnect tries.
    static constexpr int LongestReconnectPause = 30000;
    // Milliseconds between two looks at a dropped stream's server while a try is awaited (a look
    // costs one HTTP request that reads the headers).
    static constexpr int ProbeInterval = 1000;

    explicit StreamRoute(Hooks hooks, QObject* parent = nullptr);
    ~StreamRoute() override;

    // The first pauses, one per try; after the last of them each pause is twice the one before,
    // up to LongestReconnectPause, and the tries go on until cancel() or begin(). Empty: a
    // dropped stream is not reopened.
    void setReconnectDelays(const QList<int>& milliseconds);
    QList<int> reconnectDelays() const { return m_delays; }
    // Milliseconds before reconnect try number (0 the first).
    int pauseBefore(int tryNumber) const;

    // Starts on link: opens it, or first fetches it when it names a playlist (and so on for a
    // playlist that lists playlists).
    void begin(const QString& link);
    // What was opened failed. wasPlaying: it had played (it dropped); resourceError: it could
    // not be reached at all (no use looking at it as a playlist). True when the route goes on
    // (another stream, a fetch or a reconnect try follows); false when the failure stands.
    bool recover(bool wasPlaying, bool resourceError);
    // What was opened plays.
    void played();
    // Stop, close or another station: no more tries or fetches.
    void cancel();
    // The network came back (the desktop says so): a reconnect that waits for its next try
    // tries at once; a try under way goes on; otherwise nothing happens.
    void networkBack();

    QStringList candidates() const { return m_candidates; }
    // A stream that played is being reopened: between two tries or during one.
    bool isReconnecting() const { return m_reconnectTry > 0 || m_waitTimer.isActive(); }
    // Between two reconnect tries: nothing is being opened.
    bool isWaiting() const { return m_waitTimer.isActive(); }

private:
    // Playlists read for one station at most: a playlist may list playlists, but not for ever.
    static constexpr int MaxFetches = 5;
    // Streams opened for one station at most, in order, before it fails: a real playlist's
    // mirrors are a handful, and a list of thousands of dead entries must not keep the player
    // (and the servers it names) busy for minutes. Reconnect tries of a stream that played
    // are not counted here.
    static constexpr int MaxStreamTries = 10;

    bool mayFetch(const QString& link) const;
    void fetch(const QString& link);
    void fetched(PlaylistFormat format, const QStringList& entries, const QString& error);
    void open(const QString& address);
    bool openNext();
    void reconnectNow();
    void probe();
    void probeAnswered(bool stream);

    Hooks m_hooks;
    PlaylistFetcher* m_fetcher; // child of this object
    StreamProbe* m_probe;       // child of this object
    QTimer m_waitTimer;
    QTimer m_probeTimer;
    // The try under way was brought forward by a look that found the stream; when it fails all
    // the same, no look brings the next one forward (no pipeline every ProbeInterval).
    bool m_triedOnProbe = false;
    QList<int> m_delays;

    QString m_link;
    // What to try, in order; m_next is the first not tried yet. m_known holds every address
    // that ever was a candidate, so that each is tried once (in linear time, however long
    // the playlists).
    QStringList m_candidates;
    QSet<QString> m_known;
    qsizetype m_next = 0;
    // The stream opened last, and all opened so far.
    QString m_current;
    QSet<QString> m_opened;
    int m_tries = 0;
    // Links read as playlists so far, and the one being read.
    QSet<QString> m_fetched;
    QString m_fetching;
    // The stream that played last: the one a reconnect reopens.
    QString m_playing;
    // Tries made since the stream dropped; 0 when it is not reconnecting.
    int m_reconnectTry = 0;
};
