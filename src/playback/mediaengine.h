#pragma once
// The media engine: plays one stream address at a time on GStreamer's playbin and reports its
// state with the numbers of the player object model the program was written against.

#include <QObject>
#include <QString>

class MediaEngine : public QObject {
    Q_OBJECT
public:
    enum PlayState {
        wmppsUndefined = 0,
        wmppsStopped = 1,
        wmppsPlaying = 3,
        wmppsTransitioning = 9,
        wmppsReady = 10,
    };

    class Network {
    public:
        int bufferingTime() const { return m_bufferingTime; }
        void setBufferingTime(int milliseconds);
        // Bits per second of the stream now playing; 0 when unknown.
        int bitRate() const;

    private:
        friend class MediaEngine;
        explicit Network(MediaEngine* radio) : m_radio(radio) {}
        MediaEngine* m_radio;
        int m_bufferingTime = 5000;
    };

    class Controls {
    public:
        void stop();

    private:
        friend class MediaEngine;
        explicit Controls(MediaEngine* radio) : m_radio(radio) {}
        MediaEngine* m_radio;
    };

    // Throws RadioError when GStreamer or its playbin element is missing.
    explicit MediaEngine(QObject* parent = nullptr);
    ~MediaEngine() override;

    QString URL() const;
    // Opens address and starts playing it; reports 9 at once.
    void setURL(const QString& address);
    int playState() const;
    Network* network() { return &m_network; }
    Controls* controls() { return &m_controls; }
    // Stops and releases the stream.
    void close();

signals:
    // The play state changed; read playState().
    void StatusChange();

private:
    struct Private;
    Private* d;
    Network m_network{this};
    Controls m_controls{this};
};
