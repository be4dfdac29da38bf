/*
 * Runs a Python helper as a child process and talks to it over pipes: one text command per line on
 * its standard input, one JSON object per line back on its standard output. A successful start()
 * has to come first, because it reads the port that takeDown() and bringUp() compare their replies
 * with. Replies carry no request number, so each command waits for its own before the next is
 * sent. Failures met on the way end up in m_error. The socket class at the end is independent of
 * all this.
 */
#include "streamserver.h"

#include <QDeadlineTimer>
#include <QJsonDocument>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

StreamServer::~StreamServer() {
    stop();
}

bool StreamServer::start(const QStringList& mounts, const QString& webroot) {
    QStringList arguments{QStringLiteral(LUMRA_SOURCE_DIR "/scripts/streamserver.py"),
                          QStringLiteral("--stop-grace"), QStringLiteral("1")};
    for (const QString& mount : mounts)
        arguments << QStringLiteral("--mount") << mount;
    if (!webroot.isEmpty())
        arguments << QStringLiteral("--webroot") << webroot;
    // Zero is a real setting and is passed on; only a negative value leaves the option out.
    if (m_burstSize >= 0)
        arguments << QStringLiteral("--burst-size") << QString::number(m_burstSize);
    // The helper's messages go straight to the test's standard error, so readReply() finds nothing
    // but standard output to parse.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("python3"), arguments);
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("python3 did not start: ") + m_process.errorString();
        return false;
    }
    // The helper speaks first here, without a command; a timeout or early exit gives an empty
    // object and so port 0.
    const QJsonObject ready = readReply(60000);
    m_port = ready.value(QStringLiteral("port")).toInt();
    m_base = ready.value(QStringLiteral("base")).toString();
    if (m_port == 0) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("the stream server did not come up");
        stop();
        return false;
    }
    return true;
}

void StreamServer::stop() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    // End of input is the polite request to finish; terminate() and then kill() follow only if it
    // is ignored, so the waits add up to 30 s at most.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(15000)) {
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QJsonObject StreamServer::readReply(int timeoutMs) {
    // One deadline covers the whole loop, so output arriving without a complete line does not
    // restart the wait.
    const QDeadlineTimer deadline(timeoutMs);
    while (!m_process.canReadLine()) {
        if (m_process.state() == QProcess::NotRunning) {
            m_error = QStringLiteral("the stream server ended");
            return {};
        }
        if (deadline.hasExpired() || !m_process.waitForReadyRead(int(deadline.remainingTime()))) {
            // The wait also fails when the process exits, perhaps just after its last line came
            // in, hence the second look.
            if (!m_process.canReadLine()) {
                m_error = QStringLiteral("no answer from the stream server");
                return {};
            }
        }
    }
    const QJsonObject reply = QJsonDocument::fromJson(m_process.readLine()).object();
    if (reply.contains(QStringLiteral("error")))
        m_error = reply.value(QStringLiteral("error")).toString();
    return reply;
}

bool StreamServer::kill(const QString& mount) {
    // write() only queues the bytes; the wait inside readReply() sends them.
    m_process.write("kill " + mount.toUtf8() + '\n');
    return readReply(30000).value(QStringLiteral("killed")).toString() == mount;
}

bool StreamServer::restart(const QString& mount) {
    m_process.write("start " + mount.toUtf8() + '\n');
    return readReply(30000).value(QStringLiteral("started")).toString() == mount;
}

bool StreamServer::stall(const QString& mount, int seconds) {
    m_process.write("stall " + mount.toUtf8() + ' ' + QByteArray::number(seconds) + '\n');
    return readReply(30000).value(QStringLiteral("stalled")).toString() == mount;
}

bool StreamServer::takeDown() {
    m_process.write("down\n");
    // A missing field reads as 0, which never equals the port of a started server.
    return readReply(30000).value(QStringLiteral("down")).toInt() == m_port;
}

bool StreamServer::bringUp() {
    m_process.write("up\n");
    return readReply(60000).value(QStringLiteral("up")).toInt() == m_port;
}

bool StreamServer::setTitle(const QString& mount, const QString& title) {
    // The title must contain no line break, since that ends the command.
    m_process.write("title " + mount.toUtf8() + ' ' + title.toUtf8() + '\n');
    return readReply(30000).value(QStringLiteral("title")).toString() == mount;
}

ClosedPort::ClosedPort() {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free one, which getsockname() then reads back; if a step
    // fails, m_port stays 0.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        m_port = ntohs(address.sin_port);
}

ClosedPort::~ClosedPort() {
    if (m_fd >= 0)
        ::close(m_fd);
}
