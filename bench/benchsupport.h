#pragma once
// What the benchmarks share: the median of a run of figures, and a program run in a child
// process with its wall time and peak memory measured on exactly that process.

#include <QByteArray>
#include <QList>
#include <QString>

// The middle value, or the mean of the two middle ones; 0 for none.
double median(QList<double> values);

struct MeasuredRun {
    // False when the program could not be started or waited for; the rest is then unset.
    bool ran = false;
    // How it ended: its exit code (-1 when a signal ended it), or the signal that did (0 when
    // it exited).
    int exitCode = -1;
    int signal = 0;
    double wallSeconds = 0;
    // Maximum resident set, from wait4().
    double peakMegabytes = 0;
    // With watch: its descriptors and threads (/proc/PID/fd, /proc/PID/task) in the last
    // reading before it exited, and at most.
    int lastDescriptors = 0, mostDescriptors = 0;
    int lastThreads = 0, mostThreads = 0;
    // What it wrote to standard output.
    QByteArray out;
};

// Runs argv (argv[0] found in PATH when it has no slash) with standard output written to
// outPath and waits for it. watch: reads its descriptors and threads every 100 ms while it
// runs (the wall time then ends up to 100 ms late); without, it waits blocked in wait4().
MeasuredRun runMeasured(QList<QByteArray> argv, const QString& outPath, bool watch = false);
