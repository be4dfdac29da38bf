#pragma once
// What the listening session needs of a player, apart from how it plays: one stream address at
// a time, its state in the numbers of the player object model the window was written against,
// the level, the song the stream names. MediaEngine (GStreamer's playbin) is the real one; the
// tests' ScriptedPlayer (tests/support/scriptedplayer.h) is told what the stream does, so that
// the session's logic runs in a test without a stream or an audio device. GUI thread.

#include <QObject>
#include <QString>

class StreamRecorder;

class StreamPlayer : public QObject {
    Q_OBJECT
public:
    enum PlayState {
        wmppsUndefined = 0,
        wmppsStopped = 1,
        wmppsPlaying = 3,
        wmppsTransitioning = 9,
        wmppsReady = 10,
    };

    using QObject::QObject;

    virtual QString URL() const = 0;
    // A station that played dropped and is being opened again (playState() wmppsTransitioning
    // meanwhile): to the listener it still plays.
    virtual bool isReconnecting() const = 0;
    // Drops whatever plays and opens address; reports wmppsTransitioning at once, then
    // wmppsPlaying once it plays or wmppsReady when it cannot be opened or breaks off.
    virtual void setURL(const QString& address) = 0;
    virtual int playState() const = 0;
    // The listener's level, 0..1 on the cubic scale (the desktop mixer's percent / 100).
    virtual double volume() const = 0;
    virtual void setVolume(double level) = 0;
    // Bits per second of the stream now playing; 0 when it tells none or nothing plays.
    virtual int bitRate() const = 0;
    // Stops the stream; reports wmppsStopped.
    virtual void stop() = 0;
    // Stops and lets go of the stream and the audio output.
    virtual void close() = 0;
    // Lets recorder look at the streams this player plays, from the first one on.
    virtual void attachRecorder(StreamRecorder& recorder) = 0;

signals:
    // The play state changed (or an address was set again); read playState().
    void StatusChange();
    // The stream named the song now on air (ICY StreamTitle); empty for a new address.
    void streamTitleChanged(const QString& title);
    // The level was changed outside the program (the desktop's mixer moved the sink's stream
    // volume while it played); not emitted for setVolume.
    void volumeChanged(double level);
};
