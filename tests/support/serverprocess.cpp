#include "serverprocess.h"

#include <QStandardPaths>
#include <QStringList>
#include <QTest>

namespace {

QString serverScript() {
    return QStringLiteral(LUMRA_TEST_SUPPORT_DIR "/listserver.py");
}

} // namespace

bool ServerProcess::start(const QString& root, const QStringList& extraArgs) {
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) {
        m_error = QStringLiteral("python3 is needed for the test server");
        return false;
    }
    m_process.setReadChannel(QProcess::StandardOutput);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(python,
                    QStringList{serverScript(), QStringLiteral("--root"), root} + extraArgs);
    if (!m_process.waitForStarted()) {
        m_error = m_process.errorString();
        return false;
    }
    if (!QTest::qWaitFor([&] { return m_process.canReadLine(); }, 10000)) {
        m_error = QStringLiteral("the test server printed no port");
        return false;
    }
    m_port = m_process.readLine().trimmed().toInt();
    if (m_port <= 0) {
        m_error = QStringLiteral("the test server printed no port");
        return false;
    }
    return true;
}

void ServerProcess::stop() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Closing its standard input is the server's signal to go.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString ServerProcess::url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1/").arg(m_port) + path;
}

int ServerProcess::freePort() {
    QProcess p;
    p.start(QStringLiteral("python3"), {serverScript(), QStringLiteral("--free-port")});
    if (!p.waitForFinished(10000))
        return 0;
    return p.readAllStandardOutput().trimmed().toInt();
}
