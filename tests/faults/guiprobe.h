#pragma once
// Watches a program run as a child the way its user would feel it: every 100 ms its GUI thread
// is asked for an MPRIS property over D-Bus (the program answers from its event loop), and the
// time each answer took is kept; at the same pace its resident memory is read, and the child is
// killed once it passes a limit, so a runaway ends the test instead of the machine.

#include <QDBusConnection>
#include <QList>
#include <QMutex>
#include <QString>

#include <atomic>
#include <limits>
#include <sys/types.h>
#include <thread>

class GuiProbe {
public:
    static constexpr int IntervalMs = 100;

    // busAddress: the session bus the child uses; limitKiB: resident memory that kills it.
    GuiProbe(const QString& busAddress, pid_t pid, qint64 limitKiB);
    ~GuiProbe();
    GuiProbe(const GuiProbe&) = delete;
    GuiProbe& operator=(const GuiProbe&) = delete;

    // Milliseconds on the monotonic clock the probe stamps its samples with.
    static qint64 nowMs();

    void stop();
    // The earliest time an answer came, or -1 before the first one.
    qint64 firstAnswerMs() const;
    int answers() const;
    // The longest time the GUI thread took to answer a question asked before toMs, counting
    // only the time from fromMs on; a question still unanswered counts up to now.
    qint64 longestStallMs(qint64 fromMs, qint64 toMs = std::numeric_limits<qint64>::max()) const;
    bool killedForMemory() const { return m_killed; }
    // The highest resident size seen in the samples, KiB.
    qint64 sampledPeakKiB() const { return m_sampledPeak; }

private:
    struct Sample {
        qint64 sent;
        qint64 answered; // -1: no answer yet
    };
    void run();

    QDBusConnection m_bus;
    pid_t m_pid;
    qint64 m_limitKiB;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_killed{false};
    std::atomic<qint64> m_sampledPeak{0};
    mutable QMutex m_lock;
    QList<Sample> m_samples;
    std::thread m_thread;
};

// Resident memory (VmRSS) or its peak (VmHWM) of a process in KiB; -1 when unknown.
qint64 residentKiB(pid_t pid, const char* field = "VmRSS:");
// CPU time (user + system) a process has used so far, in seconds; -1 when unknown.
double cpuSeconds(pid_t pid);
