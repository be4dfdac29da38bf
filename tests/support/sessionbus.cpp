/*
 * Runs a private dbus-daemon, takes its address from the first line it prints, and only then
 * points this process's bus variables at it, so a failed start() leaves the environment unchanged.
 */
#include "sessionbus.h"

#include <QTest>

bool SessionBus::start() {
    m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // With --nofork the daemon stays this QProcess's own child, so stop() can end it.
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"),
                    QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted()) {
        m_error = QStringLiteral("dbus-daemon is missing (package dbus)");
        return false;
    }
    // True only for a complete line, so readLine() cannot return half an address.
    if (!QTest::qWaitFor([&] { return m_daemon.canReadLine(); }, 10000)) {
        m_error = QStringLiteral("dbus-daemon printed no address");
        return false;
    }
    m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
    if (m_address.isEmpty()) {
        m_error = QStringLiteral("dbus-daemon printed no address");
        return false;
    }
    // The program reaches the desktop through the session bus; here it is ours.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
    // And the system bus (logind), so that nothing reaches the machine's own.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.toUtf8());
    return true;
}

void SessionBus::stop() {
    // Also covers a daemon that never started and the destructor's call after an explicit stop().
    if (m_daemon.state() == QProcess::NotRunning)
        return;
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(5000))
        m_daemon.kill();
}

QString SessionBus::busctl(const QStringList& arguments) const {
    QProcess tool;
    tool.start(QStringLiteral("busctl"),
               QStringList{QStringLiteral("--address=") + m_address} + arguments);
    if (!tool.waitForStarted())
        return QStringLiteral("busctl did not start");
    // waitForFinished() would block this thread's event loop, leaving calls to objects served here
    // unanswered. After 10 s, the QProcess destructor kills busctl.
    if (!QTest::qWaitFor([&] { return tool.state() == QProcess::NotRunning; }, 10000))
        return QStringLiteral("busctl hung");
    return QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError()).trimmed();
}
