#pragma once
// A cheap look at whether a stream's server is serving it again: one HTTP GET that reads the
// status line and the headers and stops at the first byte of the body, with a short deadline of
// its own; no decoder, no pipeline. A refused port, an error status (404 while the mount is
// away, 503) or a server that holds the connection without answering all count as "not yet".
// The stream route runs it between two reconnect tries, so that a station is opened again the
// moment its server is back rather than at the next try.
//
// Lives on the GUI thread; curl runs on its event loop (CurlMultiDriver), nothing waits.

#include <QObject>
#include <QString>

#include <memory>

class StreamProbe : public QObject {
    Q_OBJECT
public:
    // How long one look may take, from the connection attempt to the first byte of the stream.
    // A server on the air answers within a few hundred milliseconds.
    static constexpr int DeadlineMs = 1500;

    explicit StreamProbe(QObject* parent = nullptr);
    ~StreamProbe() override;

    // Addresses a look can be taken at: http and https.
    static bool canProbe(const QString& address);

    // Looks at address; drops a look under way without a word. The answer comes as answered(),
    // always later from the event loop, never from inside start().
    void start(const QString& address);
    void cancel();
    bool isRunning() const;

signals:
    // stream: the server answered with a stream (a 2xx status, not a web page, and the first
    // bytes of its body).
    void answered(bool stream);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
