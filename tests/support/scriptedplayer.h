#pragma once
// A player the test scripts, for the listening session's logic without a stream: setURL reports
// opening at once, as MediaEngine does, and the test says what the stream does next (it plays
// at a bit rate, names a song, drops and is tried again, fails, is stopped, or the desktop's
// mixer moves its level). Nothing is played and nothing waits: a test on it runs in
// milliseconds. What it cannot stand in for (the recorder's probe on playbin) stays with the
// tests against the real Icecast. GUI thread.

#include "playback/streamplayer.h"

#include <QStringList>

class ScriptedPlayer : public StreamPlayer {
public:
    using StreamPlayer::StreamPlayer;

    QString URL() const override { return m_url; }
    bool isReconnecting() const override { return m_reconnecting; }
    void setURL(const QString& address) override {
        m_url = address;
        m_reconnecting = false;
        m_bitRate = 0;
        opened.append(address);
        report(wmppsTransitioning, true);
    }
    int playState() const override { return m_state; }
    double volume() const override { return m_volume; }
    void setVolume(double level) override { m_volume = qBound(0.0, level, 1.0); }
    int bitRate() const override { return m_state == wmppsPlaying ? m_bitRate : 0; }
    void stop() override {
        m_reconnecting = false;
        report(wmppsStopped);
    }
    void close() override {
        m_reconnecting = false;
        report(wmppsUndefined);
    }
    void attachRecorder(StreamRecorder&) override { ++recordersAttached; }

    // The stream plays at bitRate bits per second.
    void plays(int bitRate = 128000) {
        m_reconnecting = false;
        m_bitRate = bitRate;
        report(wmppsPlaying);
    }
    // The stream names a song (already trimmed, as the engine hands it on).
    void namesSong(const QString& title) { emit streamTitleChanged(title); }
    // The stream dropped: it is opened again (opening while tried again).
    void drops() {
        m_reconnecting = true;
        report(wmppsTransitioning, true);
    }
    // The address could not be opened, or broke off for good.
    void fails() {
        m_reconnecting = false;
        report(wmppsReady);
    }
    // The desktop's mixer moved the level.
    void mixerMoves(double level) {
        m_volume = level;
        emit volumeChanged(level);
    }

    // Every address set, in order.
    QStringList opened;
    int recordersAttached = 0;

private:
    void report(int state, bool always = false) {
        if (state == m_state && !always)
            return;
        m_state = state;
        emit StatusChange();
    }

    QString m_url;
    int m_state = wmppsUndefined;
    int m_bitRate = 0;
    bool m_reconnecting = false;
    double m_volume = 0.5;
};
