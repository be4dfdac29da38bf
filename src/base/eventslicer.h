#pragma once
// Lets the waiting events of the GUI thread run during long work on it (filling the station
// list), but only once a time slice is used up, so the work is not slowed down by a round of
// event processing after every step. Keeps the longest stretch it left without processing.

#include <QElapsedTimer>
#include <QtGlobal>

class EventSlicer {
public:
    explicit EventSlicer(int sliceMilliseconds = 8)
        : m_sliceNs(qint64(sliceMilliseconds) * 1000000) {}

    int sliceMilliseconds() const { return int(m_sliceNs / 1000000); }
    // 0: the waiting events run after every step (tests of what may happen in the middle of a
    // long piece of work use it, when the work itself is too quick to be overtaken).
    void setSliceMilliseconds(int milliseconds) { m_sliceNs = qint64(milliseconds) * 1000000; }

    // Starts a stretch of work, called from the event loop: the clock counts from now.
    void start();
    // Whether the slice is used up: the next maybeProcess() processes the waiting events.
    bool isDue() const { return !m_clock.isValid() || m_clock.nsecsElapsed() >= m_sliceNs; }
    // Processes the waiting events when the slice is used up. Returns whether it did; the
    // caller must then check that the work is still wanted (an event may have overtaken it).
    bool maybeProcess();
    // Processes the waiting events now.
    void process();

    qint64 longestGapNs() const { return m_longestGapNs; }
    int processCount() const { return m_processCount; }
    void resetStatistics();

private:
    qint64 m_sliceNs;
    QElapsedTimer m_clock;
    qint64 m_longestGapNs = 0;
    int m_processCount = 0;
};
