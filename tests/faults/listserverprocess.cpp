/*
 * Runs listserver.py under python3 and learns its port from the first line it prints. port() and
 * url() are of use only after start() returned true. The destructor closes the server's input, and
 * kills it if it is still there 5 s later.
 */
#include "listserverprocess.h"

#include <QStandardPaths>

namespace {

QString serverScript() {
    return QStringLiteral(LUMRA_TEST_SUPPORT_DIR "/listserver.py");
}

} // namespace

ListServerProcess::~ListServerProcess() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool ListServerProcess::start(const QString& root, const QStringList& extraArgs) {
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        return false;
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(python,
                    QStringList{serverScript(), QStringLiteral("--root"), root} + extraArgs);
    if (!m_process.waitForStarted(10000))
        return false;
    // One read may bring only part of the line, so it waits until a whole one is there; each wait
    // has its own 10 s.
    while (!m_process.canReadLine())
        if (!m_process.waitForReadyRead(10000))
            return false;
    // Text that is no number gives 0, which counts as a failed start.
    m_port = m_process.readLine().trimmed().toInt();
    return m_port > 0;
}

QString ListServerProcess::url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(path);
}

int ListServerProcess::freePort() {
    QProcess p;
    p.start(QStringLiteral("python3"), {serverScript(), QStringLiteral("--free-port")});
    if (!p.waitForFinished(10000))
        return 0;
    return p.readAllStandardOutput().trimmed().toInt();
}
