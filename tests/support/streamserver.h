#pragma once
// A real Icecast 2 server on 127.0.0.1 with test-tone mounts, run through
// scripts/streamserver.py. It stops everything it started when this object goes, and also when
// the test process dies: the script ends when its standard input closes.

#include <QHash>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

class StreamServer {
public:
    StreamServer() = default;
    ~StreamServer();
    StreamServer(const StreamServer&) = delete;
    StreamServer& operator=(const StreamServer&) = delete;

    // mounts as NAME:CODEC:KBITS[:CHARSET] ("a.mp3:mp3:64", "t.mp3:mp3:64:windows-1250"); webroot
    // served as static files when given. Returns once every mount streams; false with error()
    // otherwise.
    bool start(const QStringList& mounts, const QString& webroot = QString());
    // Bytes a new listener gets at once of what the mount sent before (Icecast's burst on
    // connect, 65535 unless set before start()); a listener hears a new title only after it.
    void setBurstSize(int bytes) { m_burstSize = bytes; }
    void stop();
    QString error() const { return m_error; }

    int port() const { return m_port; }
    // "http://127.0.0.1:PORT/"
    QString base() const { return m_base; }
    QString url(const QString& mount) const { return m_base + mount; }
    // The script's process, parent of the server and its sources.
    qint64 processId() const { return m_process.processId(); }

    // Stops the source of mount until restart(); returns once the mount is gone.
    bool kill(const QString& mount);
    // Starts it again; returns once it streams.
    bool restart(const QString& mount);
    // Freezes the source of mount for seconds, then lets it go on: no bytes reach a listener
    // meanwhile, and the mount stays up. Returns at once, the source frozen.
    bool stall(const QString& mount, int seconds);
    // Stops the whole server and its sources: its port refuses connections (a lost network, a
    // server that went away) until bringUp(). Returns once nothing answers.
    bool takeDown();
    // Starts it again on the same port with every mount; returns once every mount streams.
    bool bringUp();
    // Sets the mount's song title (Icecast's admin metadata call); listeners get it as the ICY
    // StreamTitle in the mount's code page (the fourth field of its NAME:CODEC:KBITS:CHARSET).
    bool setTitle(const QString& mount, const QString& title);

private:
    QJsonObject readReply(int timeoutMs);

    QProcess m_process;
    QString m_error;
    QString m_base;
    int m_port = 0;
    int m_burstSize = -1;
};

// A loopback port nothing listens on, for as long as the object lives: the socket is bound but
// never listens, so a connection to it is refused and no one else can take the port meanwhile.
class ClosedPort {
public:
    ClosedPort();
    ~ClosedPort();
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};
