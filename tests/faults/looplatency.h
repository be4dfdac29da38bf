#pragma once
// How long the GUI thread's event loop went without turning: a precise 5 ms timer notes how
// late each of its ticks came. Whatever blocks the thread (a slot, a blocking call into
// GStreamer or curl) shows as one late tick.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class LoopLatency : public QObject {
public:
    LoopLatency() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(Interval);
        connect(&m_timer, &QTimer::timeout, this, [this] { note(m_clock.restart() - Interval); });
    }
    void start() {
        m_worst = 0;
        m_clock.start();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    // pause() and resume() leave out the time in between (the test's own bookkeeping on the
    // same thread); the stand-still up to pause() counts.
    void pause() {
        note(m_clock.elapsed() - Interval);
        m_timer.stop();
    }
    void resume() {
        m_clock.start();
        m_timer.start();
    }
    // The longest the loop stood still since start(), in milliseconds.
    qint64 worstMs() const { return m_worst; }

private:
    void note(qint64 late) {
        if (late > m_worst)
            m_worst = late;
    }

    static constexpr int Interval = 5;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_worst = 0;
};
