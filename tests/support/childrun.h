#pragma once
// A program of the build run by a test or benchmark as a person runs it: in a child process,
// to its end, with what it wrote to standard output and standard error.

#include <QByteArray>
#include <QString>
#include <QStringList>

struct ChildRun {
    // -1 when it did not end by itself within the wait (it is killed then) or crashed.
    int exitCode = -1;
    QByteArray out, err;
};

// Runs program with args and waits up to waitMs for it to end; a child that is still running
// then is killed and reaped, never left behind. Output is kept only from a normal end.
ChildRun runChild(const QString& program, const QStringList& args, int waitMs);
