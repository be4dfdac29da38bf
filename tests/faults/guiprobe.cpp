/*
 * Measures a child from outside, on a thread of its own: how soon it answers over D-Bus and how
 * much memory it holds. The constructor starts run(), which loops until stop() and keeps at most
 * one question under way, logging each in m_samples. The query methods read that list under m_lock
 * from the caller's thread, while the peak and the kill flag are atomics. Samples are stamped with
 * nowMs(), so the bounds given to longestStallMs() must come from it too.
 */
#include "guiprobe.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFile>
#include <QMutexLocker>

#include <chrono>
#include <csignal>
#include <optional>
#include <unistd.h>

namespace {

const QString Service = QStringLiteral("org.mpris.MediaPlayer2.lumraradio");

} // namespace

GuiProbe::GuiProbe(const QString& busAddress, pid_t pid, qint64 limitKiB)
    : m_bus(
          QDBusConnection::connectToBus(busAddress, QStringLiteral("guiprobe-%1").arg(qint64(pid))))
    , m_pid(pid)
    , m_limitKiB(limitKiB) {
    m_thread = std::thread([this] { run(); });
}

GuiProbe::~GuiProbe() {
    // The thread has to be gone before the connection it uses is dropped. A stop() made earlier
    // does no harm, as the thread is then no longer joinable.
    stop();
    QDBusConnection::disconnectFromBus(m_bus.name());
}

qint64 GuiProbe::nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void GuiProbe::stop() {
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void GuiProbe::run() {
    std::optional<QDBusPendingCall> pending;
    qint64 nextSend = nowMs();
    qint64 nextMemory = nowMs();
    while (!m_stop) {
        const qint64 now = nowMs();
        if (now >= nextMemory) {
            nextMemory = now + IntervalMs;
            const qint64 rss = residentKiB(m_pid);
            if (rss > m_sampledPeak)
                m_sampledPeak = rss;
            // A limit of 0 or less turns the kill off. A size of -1, for a process that cannot be
            // read, neither trips the limit nor raises the peak.
            if (m_limitKiB > 0 && rss > m_limitKiB && !m_killed) {
                m_killed = true;
                ::kill(m_pid, SIGKILL);
            }
        }
        // With one question under way at a time, the last sample is the one this reply belongs to.
        if (pending && pending->isFinished()) {
            const bool answered = !pending->isError();
            pending.reset();
            QMutexLocker lock(&m_lock);
            // No answer (not on the bus yet, or gone): not a question the GUI thread had.
            if (answered)
                m_samples.last().answered = now;
            else
                m_samples.removeLast();
        }
        // A stall therefore makes one long sample, not a queue of them. If an answer takes 350 ms,
        // the next question goes out in the same pass, its 100 ms being long over.
        if (!pending && now >= nextSend) {
            nextSend = now + IntervalMs;
            QDBusMessage question = QDBusMessage::createMethodCall(
                Service, QStringLiteral("/org/mpris/MediaPlayer2"),
                QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
            question << QStringLiteral("org.mpris.MediaPlayer2") << QStringLiteral("Identity");
            {
                QMutexLocker lock(&m_lock);
                m_samples.append({now, -1});
            }
            // Ten minutes, so that a long stall is measured and does not come back as a timeout
            // error, which would remove its sample.
            pending = m_bus.asyncCall(question, 600000);
        }
        ::usleep(2000);
    }
}

qint64 GuiProbe::firstAnswerMs() const {
    QMutexLocker lock(&m_lock);
    for (const Sample& s : m_samples)
        if (s.answered >= 0)
            return s.answered;
    return -1;
}

int GuiProbe::answers() const {
    QMutexLocker lock(&m_lock);
    int n = 0;
    for (const Sample& s : m_samples)
        n += s.answered >= 0;
    return n;
}

qint64 GuiProbe::longestStallMs(qint64 fromMs, qint64 toMs) const {
    QMutexLocker lock(&m_lock);
    const qint64 now = nowMs();
    qint64 longest = 0;
    for (const Sample& s : m_samples) {
        // Sent at 1000 and answered at 1900, with fromMs 1500, a question counts 400 ms. toMs
        // limits only when it was sent: the wait beyond toMs still counts.
        const qint64 end = s.answered >= 0 ? s.answered : now;
        const qint64 begin = qMax(s.sent, fromMs);
        if (s.sent < toMs && end > begin)
            longest = qMax(longest, end - begin);
    }
    return longest;
}

qint64 residentKiB(pid_t pid, const char* field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // field includes the colon: from "VmRSS:  123456 kB" what remains is "123456 kB", and the
    // first word is the number.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

double cpuSeconds(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The program's name stands in parentheses and may itself hold blanks or ")", so fields are
    // counted from the last one. fields[0] is then the process state, and 11 and 12 are user and
    // system time in clock ticks: 250 ticks at 100 a second give 2.5 s.
    const qsizetype close = line.lastIndexOf(')');
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (close < 0 || fields.size() < 13)
        return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / sysconf(_SC_CLK_TCK);
}
