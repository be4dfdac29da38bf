/*
 * Runs a child process to its end and hands back its exit code and output; a timeout, failed start
 * or crash returns the defaults.
 */
#include "childrun.h"

#include <QProcess>

ChildRun runChild(const QString& program, const QStringList& args, int waitMs) {
    QProcess p;
    p.start(program, args);
    ChildRun r;
    if (!p.waitForFinished(waitMs) || p.exitStatus() != QProcess::NormalExit) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}
