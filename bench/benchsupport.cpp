/*
 * Computes medians and runs one child program at a time, measuring it. The child's output goes
 * through a file rather than a pipe, so the parent need not drain it while it waits. wait4() then
 * yields the exit status and resource usage together, and the file is read back once the child has
 * ended.
 */
#include "benchsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Entries of /proc/PID/<name>; -1 once the process is gone.
int procEntries(pid_t pid, const char* name) {
    const QDir dir(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return dir.exists() ? int(dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size()) : -1;
}

} // namespace

double median(QList<double> values) {
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    // Sorted 1, 2, 3, 10 gives n = 4, so indices 1 and 2 are averaged to 2.5; for n = 3 index 1 is
    // taken.
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

MeasuredRun runMeasured(QList<QByteArray> argv, const QString& outPath, bool watch) {
    MeasuredRun run;
    if (argv.isEmpty())
        return run;
    QList<char*> pointers;
    // The loop takes references because the pointers must point into argv's own buffers, which
    // stay unchanged until the spawn.
    for (QByteArray& arg : argv)
        pointers.append(arg.data());
    // posix_spawnp() finds the end of the arguments by this null pointer.
    pointers.append(nullptr);
    const QByteArray outName = QFile::encodeName(outPath);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outName.constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    const int spawned =
        posix_spawnp(&pid, pointers.first(), &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    int status = 0;
    rusage usage{};
    if (!watch) {
        if (wait4(pid, &status, 0, &usage) != pid)
            return run;
    } else {
        for (;;) {
            const pid_t done = wait4(pid, &status, WNOHANG, &usage);
            if (done == pid)
                break;
            if (done < 0)
                return run;
            const int descriptors = procEntries(pid, "fd");
            const int threads = procEntries(pid, "task");
            // A reading counts only when both figures are positive, so one taken as the child goes
            // away cannot overwrite the last good pair.
            if (descriptors > 0 && threads > 0) {
                run.lastDescriptors = descriptors;
                run.lastThreads = threads;
                run.mostDescriptors = std::max(run.mostDescriptors, descriptors);
                run.mostThreads = std::max(run.mostThreads, threads);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    // Taken before the output is read back, so that reading adds nothing to the wall time.
    run.wallSeconds = double(clock.nsecsElapsed()) / 1e9;
    run.peakMegabytes = double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
    if (WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        run.signal = WTERMSIG(status);
    QFile out(outPath);
    if (out.open(QIODevice::ReadOnly))
        run.out = out.readAll();
    // Set even after a non-zero exit, a signal or an unreadable output file; callers check those
    // separately.
    run.ran = true;
    return run;
}
