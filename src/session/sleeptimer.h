#pragma once
// The sleep timer: after the minutes the listener chose the radio goes quiet. Over the last
// FadeTime the level falls to nothing (fadeLevel() from 1 down to 0), then expired() asks the
// owner to stop. It only counts; the listening session applies the fade to the engine and
// stops, so the listener's own level is never touched. Runs on a SessionClock, looked at every
// TickInterval and whenever the clock jumps. Owned by the session; GUI thread.

#include <QObject>

class QTimer;
class SessionClock;

class SleepTimer : public QObject {
    Q_OBJECT
public:
    // The choices of the menus, in minutes.
    static constexpr int Choices[] = {15, 30, 60, 90};
    // The fade before the end, milliseconds.
    static constexpr qint64 FadeTime = 30000;
    // How often the time left is looked at while the timer runs (the fade's step), milliseconds.
    static constexpr int TickInterval = 250;

    // clock must outlive the timer.
    explicit SleepTimer(const SessionClock* clock, QObject* parent = nullptr);

    // Runs for minutes from now (again from now when it already ran); 0 or less switches it off.
    void start(int minutes);
    void cancel();
    bool isActive() const { return m_active; }
    // The minutes chosen last; 0 when off.
    int minutes() const { return m_active ? m_minutes : 0; }
    // Milliseconds until the end; 0 when off.
    qint64 remaining() const;
    // 1 until the fade begins, then down to 0 at the end; 1 when off.
    double fadeLevel() const;

signals:
    // Switched on, off, or run out: read isActive() and remaining().
    void changed();
    // The level to play at changed during the fade (or back to 1 when the timer stops).
    void fadeLevelChanged(double level);
    // The time ran out: the owner stops playing. The timer is off by then.
    void expired();

private:
    void look();

    const SessionClock* m_clock;
    QTimer* m_ticker;
    qint64 m_end = 0;
    int m_minutes = 0;
    bool m_active = false;
    double m_lastLevel = 1.0;
};
