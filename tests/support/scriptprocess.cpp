/*
 * Starts a Python script as a child process, takes the first line of its output as a port, and
 * ends such a child again. A failed start gives 0 and an error text, but the child may still be
 * running then, until stopScript() or its owner ends it.
 */
#include "scriptprocess.h"

#include <QStandardPaths>
#include <QTest>

int startPortScript(QProcess& process, const QString& script, const QStringList& args,
                    const QString& what, QString& error) {
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) {
        error = QStringLiteral("python3 is needed for %1").arg(what);
        return 0;
    }
    process.setReadChannel(QProcess::StandardOutput);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(python, QStringList{script} + args);
    if (!process.waitForStarted()) {
        error = process.errorString();
        return 0;
    }
    if (!QTest::qWaitFor([&] { return process.canReadLine(); }, 10000)) {
        error = QStringLiteral("%1 printed no port").arg(what);
        return 0;
    }
    // toInt() gives 0 for text that is no number, so "8123" passes and a stray message ends in the
    // error below.
    const int port = process.readLine().trimmed().toInt();
    if (port <= 0) {
        error = QStringLiteral("%1 printed no port").arg(what);
        return 0;
    }
    return port;
}

void stopScript(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.closeWriteChannel();
    if (!process.waitForFinished(5000)) {
        process.kill();
        // kill() only sends the signal; this wait lets QProcess notice the end.
        process.waitForFinished(5000);
    }
}
