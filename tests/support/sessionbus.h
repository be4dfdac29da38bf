#pragma once
// A dbus-daemon of the test's own, made the session bus (and the system bus) of this process,
// and busctl on it.

#include <QProcess>
#include <QString>
#include <QStringList>

class SessionBus {
public:
    ~SessionBus() { stop(); }
    // Starts the daemon and sets DBUS_SESSION_BUS_ADDRESS and DBUS_SYSTEM_BUS_ADDRESS; false with
    // error() set when it fails.
    bool start();
    void stop();
    QString error() const { return m_error; }
    QString address() const { return m_address; }
    // busctl's output (standard output, then standard error) on this bus, trimmed; the player
    // answers from this thread's event loop, which turns while busctl runs.
    QString busctl(const QStringList& arguments) const;

private:
    QProcess m_daemon;
    QString m_error;
    QString m_address;
};
