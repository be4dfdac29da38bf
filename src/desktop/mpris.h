#pragma once
// The player on the desktop's media controls (MPRIS 2 on the session bus): media keys and the
// desktop's media widget play and stop it, and show the station and the song now on air.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

class Mpris : public QObject {
    Q_OBJECT
public:
    static constexpr const char* ServiceName = "org.mpris.MediaPlayer2.lumraradio";
    static constexpr const char* ObjectPath = "/org/mpris/MediaPlayer2";
    static constexpr const char* DesktopEntry = "org.lumraradio.LumraRadio";

    explicit Mpris(QObject* parent = nullptr);
    ~Mpris() override;

    // Offers the player on bus; false when there is no such bus or the name is taken (the
    // program then plays on without media keys).
    bool registerOn(QDBusConnection bus);
    bool isRegistered() const { return m_registered; }

    void setPlaying(bool playing);
    // The caption of the station now chosen and its stream's address (xesam:url).
    void setStation(const QString& caption, const QString& address = QString());
    // The stream's own title of what is on air (ICY StreamTitle), empty when it tells none.
    void setStreamTitle(const QString& title);

    // The listener's level as the desktop sees it (0..1); a change is announced with the next
    // frame. It replaces a level the desktop asked for in the same frame (the last one wins).
    void setVolume(double level);
    double volume() const { return m_volume; }

    // Whether Next and Previous have another station to go to (CanGoNext, CanGoPrevious); a
    // change is announced.
    void setCanStep(bool canStep);
    bool canStep() const { return m_canStep; }

    bool isPlaying() const { return m_playing; }
    QString playbackStatus() const;
    QVariantMap metadata() const;

    // What the desktop asks for is gathered and handed on at most once a frame (FrameMs), the
    // last ask of each kind winning: another process may send thousands of calls a second, and
    // each would otherwise cost a volume change on the stream, a repaint and a signal on the bus,
    // or a restart of the stream, until the GUI thread lags behind its queue of calls.
    static constexpr int FrameMs = 16;

signals:
    // The desktop asked to play: the selected row, or else the station last chosen. Of Play,
    // Stop, Pause and PlayPause within a frame, only the last is handed on.
    void playRequested();
    void stopRequested();
    void raiseRequested();
    // The desktop asked for the next or the previous station (Next, Previous, media keys).
    // They count as asks to play: of Play, Stop, Next and Previous within a frame only the last
    // is handed on.
    void nextRequested();
    void previousRequested();
    // The desktop set Volume (already within 0..1); the window sets the level and calls
    // setVolume. Emitted once a frame with the last level asked; volume() returns that level
    // as soon as it is asked.
    void volumeRequested(double level);

private:
    friend class MprisRootAdaptor;
    friend class MprisPlayerAdaptor;
    enum class PlayAsk { None, Play, Stop, Next, Previous };
    void announce(const QVariantMap& changed);
    // From the adaptor, on the GUI thread: noted now, handed on with the next frame.
    void askVolume(double level);
    void askPlay(PlayAsk ask);
    void askRaise();
    // Whether the player will play once what was asked is handed on.
    bool willPlay() const;
    void scheduleFrame();
    void handFrameOn();

    QTimer m_frame;
    bool m_volumeAsked = false;
    bool m_volumeUnannounced = false;
    PlayAsk m_playAsked = PlayAsk::None;
    bool m_raiseAsked = false;

    QDBusConnection m_bus{QString()};
    bool m_registered = false;
    bool m_playing = false;
    bool m_canStep = false;
    double m_volume = 0.5;
    QString m_station;
    QString m_address;
    QString m_streamTitle;
    quint64 m_track = 0;
};
