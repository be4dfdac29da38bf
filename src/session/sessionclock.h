#pragma once
// The time the listening session goes by, for the sleep timer: milliseconds on a clock that
// only moves forward. The program uses SteadyClock; a test hands the session a clock it moves
// itself (and emits advanced()), so an hour's timer runs out without waiting. GUI thread.

#include <QElapsedTimer>
#include <QObject>

class SessionClock : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Milliseconds since some fixed point; never less than an earlier reading.
    virtual qint64 now() const = 0;

signals:
    // The clock jumped (a test's clock); whoever waits on it looks again at once.
    void advanced();
};

// The monotonic clock of the machine.
class SteadyClock : public SessionClock {
    Q_OBJECT
public:
    explicit SteadyClock(QObject* parent = nullptr)
        : SessionClock(parent) {
        m_started.start();
    }
    qint64 now() const override { return m_started.elapsed(); }

private:
    QElapsedTimer m_started;
};
