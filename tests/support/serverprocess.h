#pragma once
// tests/support/listserver.py run by a test: serves one directory on a free loopback port and
// goes when its standard input closes.

#include <QProcess>
#include <QString>
#include <QStringList>

class ServerProcess {
public:
    ~ServerProcess() { stop(); }
    // Starts it and reads the port it prints; false with error() set when that fails.
    // extraArgs go to the server as they are (e.g. "--slow-delay", "0.2").
    bool start(const QString& root, const QStringList& extraArgs = {});
    void stop();
    QString error() const { return m_error; }
    int port() const { return m_port; }
    // http://127.0.0.1:PORT/ followed by path.
    QString url(const QString& path = QString()) const;
    // A port on 127.0.0.1 that nothing listens on right now.
    static int freePort();

private:
    QProcess m_process;
    QString m_error;
    int m_port = 0;
};
