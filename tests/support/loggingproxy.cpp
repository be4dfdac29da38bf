#include "loggingproxy.h"

#include <QStandardPaths>
#include <QTest>

bool LoggingProxy::start() {
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) {
        m_error = QStringLiteral("python3 is needed for the test proxy");
        return false;
    }
    m_process.setReadChannel(QProcess::StandardOutput);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(python, {QStringLiteral(LUMRA_TEST_SUPPORT_DIR "/loggingproxy.py")});
    if (!m_process.waitForStarted() ||
        !QTest::qWaitFor([&] { return m_process.canReadLine(); }, 10000)) {
        m_error = QStringLiteral("the test proxy printed no port");
        return false;
    }
    m_port = m_process.readLine().trimmed().toInt();
    if (m_port <= 0) {
        m_error = QStringLiteral("the test proxy printed no port");
        return false;
    }
    return true;
}

void LoggingProxy::stop() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QStringList LoggingProxy::requests() {
    while (m_process.canReadLine())
        m_requests << QString::fromUtf8(m_process.readLine().trimmed());
    return m_requests;
}

void LoggingProxy::clear() {
    requests();
    m_requests.clear();
}
