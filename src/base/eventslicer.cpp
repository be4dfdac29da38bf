/*
 * Runs the waiting events once the time slice is used up and records the longest gap between
 * rounds.
 */
#include "base/eventslicer.h"

#include <QCoreApplication>

void EventSlicer::start() {
    m_clock.start();
}

bool EventSlicer::maybeProcess() {
    if (!m_clock.isValid())
        m_clock.start();
    if (m_clock.nsecsElapsed() < m_sliceNs)
        return false;
    process();
    return true;
}

void EventSlicer::process() {
    if (m_clock.isValid())
        m_longestGapNs = qMax(m_longestGapNs, m_clock.nsecsElapsed());
    ++m_processCount;
    QCoreApplication::processEvents();
    // Restarted after the events, so their own running time counts toward no gap.
    m_clock.start();
}

void EventSlicer::resetStatistics() {
    m_longestGapNs = 0;
    m_processCount = 0;
    m_clock.invalidate();
}
