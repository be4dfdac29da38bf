#pragma once
// The player on the desktop's media controls (MPRIS 2 on the session bus): media keys and the
// desktop's media widget play and stop it, and show the station and the song now on air.

#include <QDBusConnection>
#include <QObject>
#include <QString>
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
    // The caption of the station now chosen.
    void setStation(const QString& caption);
    // The stream's own title of what is on air (ICY StreamTitle), empty when it tells none.
    void setStreamTitle(const QString& title);

    // The listener's level as the desktop sees it (0..1); a change is announced.
    void setVolume(double level);
    double volume() const { return m_volume; }

    // Whether Next and Previous have another station to go to (CanGoNext, CanGoPrevious); a
    // change is announced.
    void setCanStep(bool canStep);
    bool canStep() const { return m_canStep; }

    bool isPlaying() const { return m_playing; }
    QString playbackStatus() const;
    QVariantMap metadata() const;

signals:
    // The desktop asked to play: the selected row, or else the station last chosen.
    void playRequested();
    void stopRequested();
    void raiseRequested();
    // The desktop asked for the next or the previous station (Next, Previous, media keys).
    void nextRequested();
    void previousRequested();
    // The desktop set Volume (already within 0..1); the window sets the level and calls
    // setVolume.
    void volumeRequested(double level);

private:
    friend class MprisPlayerAdaptor;
    void announce(const QVariantMap& changed);

    QDBusConnection m_bus{QString()};
    bool m_registered = false;
    bool m_playing = false;
    bool m_canStep = false;
    double m_volume = 0.5;
    QString m_station;
    QString m_streamTitle;
    quint64 m_track = 0;
};
