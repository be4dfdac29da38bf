#pragma once
// tests/support/loggingproxy.py run by a test: an HTTP proxy on a free loopback port that
// forwards to loopback only and tells every request it is sent. It goes when this object goes,
// and also when the test process dies (the script ends when its standard input closes).

#include <QProcess>
#include <QString>
#include <QStringList>

class LoggingProxy {
public:
    LoggingProxy() = default;
    ~LoggingProxy() { stop(); }
    LoggingProxy(const LoggingProxy&) = delete;
    LoggingProxy& operator=(const LoggingProxy&) = delete;

    // Starts it and reads its port; false with error() set when that fails.
    bool start();
    void stop();
    QString error() const { return m_error; }
    // "http://127.0.0.1:PORT", as http_proxy names it.
    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    // Every request so far, "METHOD TARGET" ("GET http://127.0.0.1:8000/a.mp3").
    QStringList requests();
    void clear();

private:
    QProcess m_process;
    QString m_error;
    QStringList m_requests;
    int m_port = 0;
};
