#pragma once
// The media engine (the window's `LumraRadio`): plays one stream address at a time on
// GStreamer's playbin, audio only, and reports its state with the numbers of the player
// object model the window was written against (PlayState: stopped, playing, opening, failed).
// The real StreamPlayer: the session drives it through that interface.

#include "playback/streamplayer.h"

#include <QList>
#include <QString>

#include <memory>

class MediaEngine : public StreamPlayer {
    Q_OBJECT
public:
    class Network {
    public:
        int bufferingTime() const { return m_bufferingTime; }
        // How much of the stream is held before it plays (playbin's buffer-duration); used
        // from the next address on.
        void setBufferingTime(int milliseconds);
        // Bits per second of the stream now playing, fixed when it started to play; 0 when
        // the stream tells none or nothing plays.
        int bitRate() const;

    private:
        friend class MediaEngine;
        explicit Network(MediaEngine* radio)
            : m_radio(radio) {}
        MediaEngine* m_radio;
        int m_bufferingTime = 5000;
    };

    class Controls {
    public:
        // Stops the stream; reports wmppsStopped.
        void stop();

    private:
        friend class MediaEngine;
        explicit Controls(MediaEngine* radio)
            : m_radio(radio) {}
        MediaEngine* m_radio;
    };

    // Throws RadioError when GStreamer cannot start or its playbin element is missing. The
    // first engine starts GStreamer for the process, its http source on libsoup 2.4. Each
    // http(s) stream goes through the proxy that proxyForAddress (base/proxyrule.h) names for
    // its address, or straight to its server, as the list download does.
    explicit MediaEngine(QObject* parent = nullptr);
    ~MediaEngine() override;

    QString URL() const override;
    // A station that played dropped and is being opened again, between two tries or during
    // one (playState() wmppsTransitioning meanwhile): to the listener it still plays. The tries
    // go on until Stop, close or another address; the desktop's word that the network is back
    // (QNetworkInformation, where a backend loads) brings the next one forward.
    bool isReconnecting() const override;
    // Drops whatever plays and opens address; reports wmppsTransitioning at once, then
    // wmppsPlaying once it plays or wmppsReady when it cannot be opened or breaks off.
    void setURL(const QString& address) override;
    int playState() const override;
    // The listener's level, 0..1 on the cubic scale (the desktop mixer's percent / 100; 0.5 is
    // an eighth of full amplitude). Set on the stream now playing and again on every stream
    // start, also through a sink with its own stream volume (pulsesink).
    double volume() const override;
    void setVolume(double level) override;
    Network* network() { return &m_network; }
    Controls* controls() { return &m_controls; }
    int bitRate() const override { return m_network.bitRate(); }
    void stop() override { m_controls.stop(); }
    // Stops and lets go of the stream and the audio output.
    void close() override;
    // Lets recorder look at the streams this engine plays (StreamRecorder::attach with the
    // engine's playbin); call it before the first address, so that the first stream is seen
    // from its start. The recorder may outlive the engine: it holds its own reference.
    void attachRecorder(StreamRecorder& recorder) override;

    // Milliseconds to wait before the first tries to reopen a stream that dropped after it
    // played (StreamRoute::defaultReconnectDelays() for the window), then ever longer pauses up
    // to 30 s (StreamRoute::pauseBefore); none (the default): a drop reports wmppsReady at once.
    void setReconnectDelays(const QList<int>& milliseconds);
    QList<int> reconnectDelays() const;

    // Milliseconds a station may be opening without playing: then it fails (wmppsReady), also
    // when its server goes on sending a byte now and then. A reconnect try of a stream that
    // played gets the same time, then the next try follows.
    static constexpr int DefaultOpeningDeadline = 20000;
    void setOpeningDeadline(int milliseconds);
    int openingDeadline() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
    Network m_network{this};
    Controls m_controls{this};
};
