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

    // The picture of the track (mpris:artUrl): the installed program icon's file:// address,
    // empty when there is none (a build run from its folder).
    static QString installedIconUrl();

    bool isPlaying() const { return m_playing; }
    QString playbackStatus() const;
    QVariantMap metadata() const;

    // What the desktop asks for is gathered and handed on at most once a frame (FrameMs), the
    // last ask of each kind winning, except Next and Previous, which are steps and are summed:
    // another process may send thousands of calls a second, and
    // each would otherwise cost a volume change on the stream, a repaint and a signal on the bus,
    // or a restart of the stream, until the GUI thread lags behind its queue of calls.
    static constexpr int FrameMs = 16;
    // An OpenUri address longer than this is no station's and is not taken.
    static constexpr qsizetype LongestUri = 2048;

signals:
    // The desktop asked to play: the selected row, or else the station last chosen. Of Play,
    // Stop, Pause and PlayPause within a frame, only the last is handed on.
    void playRequested();
    void stopRequested();
    void raiseRequested();
    // The desktop asked for the station steps stations on (Next, media keys) or back (Previous),
    // steps > 0: the calls of one frame, Next counting one forward and Previous one back, summed
    // (none is handed on when they cancel out). They count as asks to play: a Play or Stop
    // (or OpenUri) before them in the frame is dropped, one after them is handed on after them.
    void nextRequested(int steps);
    void previousRequested(int steps);
    // The desktop set Volume (already within 0..1); the window sets the level and calls
    // setVolume. Emitted once a frame with the last level asked; volume() returns that level
    // as soon as it is asked.
    void volumeRequested(double level);
    // The desktop asked to play an address (OpenUri): a stream link or a local playlist file's
    // file: link, at most LongestUri characters, not yet checked. An ask to play like Play: of
    // Play, Stop and OpenUri within a frame only the last is handed on, and Next or Previous
    // after it overtake it.
    void openRequested(const QString& uri);

private:
    friend class MprisRootAdaptor;
    friend class MprisPlayerAdaptor;
    enum class PlayAsk { None, Play, Stop, Next, Previous, Open };
    void announce(const QVariantMap& changed);
    // From the adaptor, on the GUI thread: noted now, handed on with the next frame.
    void askVolume(double level);
    void askPlay(PlayAsk ask);
    void askOpen(const QString& uri);
    void askRaise();
    // Whether the player will play once what was asked is handed on.
    bool willPlay() const;
    void scheduleFrame();
    void handFrameOn();

    QTimer m_frame;
    bool m_volumeAsked = false;
    bool m_volumeUnannounced = false;
    PlayAsk m_playAsked = PlayAsk::None;
    // Next minus Previous within the frame, and whether one of them came (they may cancel out).
    qint64 m_steps = 0;
    bool m_stepAsked = false;
    bool m_raiseAsked = false;
    QString m_openAsked; // the address of the last OpenUri of this frame

    QDBusConnection m_bus{QString()};
    bool m_registered = false;
    bool m_playing = false;
    bool m_canStep = false;
    double m_volume = 0.5;
    QString m_station;
    QString m_address;
    QString m_streamTitle;
    QString m_artUrl;
    quint64 m_track = 0;
};
