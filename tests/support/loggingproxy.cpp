/*
 * Runs the proxy script as a child process and gathers its output lines into a list whenever the
 * requests are asked for.
 */
#include "loggingproxy.h"
#include "scriptprocess.h"

bool LoggingProxy::start() {
    m_port = startPortScript(m_process, QStringLiteral(LUMRA_TEST_SUPPORT_DIR "/loggingproxy.py"),
                             {}, QStringLiteral("the test proxy"), m_error);
    return m_port > 0;
}

void LoggingProxy::stop() {
    stopScript(m_process);
}

QStringList LoggingProxy::requests() {
    while (m_process.canReadLine())
        m_requests << QString::fromUtf8(m_process.readLine().trimmed());
    return m_requests;
}

void LoggingProxy::clear() {
    // Pulls in lines already waiting, which would otherwise turn up after the clear.
    requests();
    m_requests.clear();
}
