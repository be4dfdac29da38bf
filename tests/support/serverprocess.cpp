/*
 * Runs the list server script over a directory and builds addresses from the port it printed.
 */
#include "serverprocess.h"
#include "scriptprocess.h"

#include <QStringList>

namespace {

QString serverScript() {
    return QStringLiteral(LUMRA_TEST_SUPPORT_DIR "/listserver.py");
}

} // namespace

bool ServerProcess::start(const QString& root, const QStringList& extraArgs) {
    m_port = startPortScript(m_process, serverScript(),
                             QStringList{QStringLiteral("--root"), root} + extraArgs,
                             QStringLiteral("the test server"), m_error);
    return m_port > 0;
}

void ServerProcess::stop() {
    stopScript(m_process);
}

// The slash after the port is already there, so path goes in without a leading one.
QString ServerProcess::url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1/").arg(m_port) + path;
}

// Asks a separate, short-lived run of the script, so no started server is needed; 0 when it takes
// over 10 s or prints no number.
int ServerProcess::freePort() {
    QProcess p;
    p.start(QStringLiteral("python3"), {serverScript(), QStringLiteral("--free-port")});
    if (!p.waitForFinished(10000))
        return 0;
    return p.readAllStandardOutput().trimmed().toInt();
}
