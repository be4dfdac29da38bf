#include "session/sleeptimer.h"

#include "session/sessionclock.h"

#include <QTimer>

SleepTimer::SleepTimer(const SessionClock* clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_ticker(new QTimer(this)) {
    m_ticker->setInterval(TickInterval);
    connect(m_ticker, &QTimer::timeout, this, &SleepTimer::look);
    connect(m_clock, &SessionClock::advanced, this, &SleepTimer::look);
}

void SleepTimer::start(int minutes) {
    if (minutes <= 0) {
        cancel();
        return;
    }
    m_minutes = minutes;
    m_end = m_clock->now() + qint64(minutes) * 60 * 1000;
    m_active = true;
    m_ticker->start();
    emit changed();
    look();
}

void SleepTimer::cancel() {
    if (!m_active)
        return;
    m_active = false;
    m_ticker->stop();
    emit changed();
    if (m_lastLevel != 1.0) {
        m_lastLevel = 1.0;
        emit fadeLevelChanged(1.0);
    }
}

qint64 SleepTimer::remaining() const {
    return m_active ? qMax<qint64>(0, m_end - m_clock->now()) : 0;
}

double SleepTimer::fadeLevel() const {
    if (!m_active)
        return 1.0;
    return qBound(0.0, double(remaining()) / double(FadeTime), 1.0);
}

void SleepTimer::look() {
    if (!m_active)
        return;
    const double level = fadeLevel();
    if (level != m_lastLevel) {
        m_lastLevel = level;
        emit fadeLevelChanged(level);
    }
    if (remaining() > 0)
        return;
    // Off first, so a stop that the owner makes finds no timer running; the level goes back
    // to 1 after the owner stopped, so nothing is heard at full level in between.
    m_active = false;
    m_ticker->stop();
    emit expired();
    emit changed();
    m_lastLevel = 1.0;
    emit fadeLevelChanged(1.0);
}
