#pragma once
// One blocking HTTP look at an address on a thread of its own, for the list check: a web
// link's status (HEAD, then GET when HEAD is not answered well), or what a station's server
// sends at all when GStreamer got no answer from it. The answer comes back on the thread that
// asked.

#include <QObject>
#include <QString>

#include <atomic>
#include <thread>

struct HttpAnswer {
    enum class Outcome {
        Answered, // a status line arrived (any status)
        Refused,  // no connection could be made
        TimedOut, // no answer within the time given
        NoAnswer, // anything else: a name that does not resolve, a broken answer, stopped
    };
    Outcome outcome = Outcome::NoAnswer;
    int status = 0;
    QString contentType;
    // After every redirect; the address asked when there was none.
    QString finalAddress;
    // curl's own words when there was no status.
    QString error;
    // Bytes of the body read (Mode::FirstBytes: of whatever came, also without a status line);
    // more: the server sent more than that, the rest was not read.
    qint64 bytes = 0;
    bool more = false;
};

class HttpCheck : public QObject {
    Q_OBJECT
public:
    // Mode::FirstBytes reads no more than this: enough to tell noise from nothing, little enough
    // for a slow link within a probe's deadline.
    static constexpr qint64 FirstBytesWanted = 64 * 1024;

    enum class Mode {
        Status, // HEAD, and GET when HEAD ends in an error status or no answer
        // A GET whose first bytes (up to FirstBytesWanted) are read whatever they are, also an
        // answer without HTTP's status line: tells a refusal, an empty reply and a server that
        // speaks no HTTP from one that answers.
        FirstBytes,
    };

    explicit HttpCheck(QObject* parent = nullptr);
    // Stops a look under way and waits for its thread (curl notices within a second).
    ~HttpCheck() override;

    // Starts looking at address (http or https only, also for every redirect); finished()
    // follows from the event loop within timeoutMs and a little more. One look at a time.
    void start(const QString& address, Mode mode, int timeoutMs);

    // The blocking look itself, on the calling thread; stop is read while it runs.
    static HttpAnswer look(const QString& address, Mode mode, int timeoutMs,
                           const std::atomic_bool* stop);

signals:
    void finished(const HttpAnswer& answer);

private:
    void stopThread();

    std::atomic_bool m_stop{false};
    std::thread m_thread;
};
