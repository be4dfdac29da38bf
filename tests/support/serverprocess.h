#pragma once
// tests/support/listserver.py run by a test: serves one directory on a free loopback port and
// goes when its standard input closes.

#include <QProcess>
#include <QString>

class ServerProcess {
public:
    ~ServerProcess() { stop(); }
    // Starts it and reads the port it prints; false with error() set when that fails.
    bool start(const QString& root);
    void stop();
    QString error() const { return m_error; }
    int port() const { return m_port; }
    // http://127.0.0.1:PORT/ followed by path.
    QString url(const QString& path = QString()) const;

private:
    QProcess m_process;
    QString m_error;
    int m_port = 0;
};
