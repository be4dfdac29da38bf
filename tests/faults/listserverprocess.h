#pragma once
// tests/support/listserver.py run for one test: started on a free loopback port, stopped by
// closing its standard input.

#include <QProcess>
#include <QString>
#include <QStringList>

class ListServerProcess {
public:
    ~ListServerProcess();
    // Serves root; extraArgs go to the server as they are (e.g. "--slow-delay", "0.2").
    bool start(const QString& root, const QStringList& extraArgs = {});
    int port() const { return m_port; }
    // http://127.0.0.1:PORT/ followed by path.
    QString url(const QString& path) const;
    // A port on 127.0.0.1 nothing listens on right now.
    static int freePort();

private:
    QProcess m_process;
    int m_port = 0;
};
