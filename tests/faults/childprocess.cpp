/*
 * Spawns a program with posix_spawn, gathers its standard output and error through one
 * non-blocking pipe, and keeps how it ended. Nothing runs in the background: the pipe is drained
 * and the child reaped only inside calls such as waitForOutput() and waitForFinished(), so a child
 * that fills the pipe blocks until somebody reads. reap() alone calls waitpid, and m_ended keeps
 * it from asking again about a pid the system may have given to another process. End of file (m_fd
 * is -1) and the child's end are separate events, since a grandchild can hold the pipe open
 * longer.
 */
#include "childprocess.h"

#include <QElapsedTimer>
#include <QProcessEnvironment>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

ChildProcess::~ChildProcess() {
    // A child not yet reaped still owns its pid, so the kill reaches no other process; the
    // blocking reap then leaves no zombie.
    if (m_pid > 0 && !m_ended) {
        ::kill(m_pid, SIGKILL);
        reap(true);
    }
    if (m_fd >= 0)
        ::close(m_fd);
}

bool ChildProcess::start(const QString& program, const QStringList& args,
                         const QHash<QString, QString>& env) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (auto it = env.begin(); it != env.end(); ++it) {
        if (it.value().isEmpty())
            environment.remove(it.key());
        else
            environment.insert(it.key(), it.value());
    }
    std::vector<std::string> envStrings;
    for (const QString& entry : environment.toStringList())
        envStrings.push_back(entry.toStdString());
    std::vector<std::string> argStrings{program.toStdString()};
    for (const QString& a : args)
        argStrings.push_back(a.toStdString());
    // posix_spawn wants arrays of char* closed by a null pointer. These point into envStrings and
    // argStrings, so they are filled only when those vectors have stopped growing; a reallocation
    // could leave them dangling.
    std::vector<char*> envp, argv;
    for (std::string& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    for (std::string& s : argStrings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    int fds[2];
    // Close-on-exec drops both pipe ends in the child, while the dup2 copies below do not inherit
    // the flag and stay open.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const int rc = ::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    // The parent's write end is closed next, spawned or not: while it stayed open, read() would
    // never report the end of the file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        // Back to "never started", so that isRunning() and the destructor leave the pid alone.
        m_pid = -1;
        return false;
    }
    m_fd = fds[0];
    ::fcntl(m_fd, F_SETFL, O_NONBLOCK);
    return true;
}

// Waits up to timeoutMs for the first bytes, then takes what is there until read() would block or
// the file ends.
void ChildProcess::readAvailable(int timeoutMs) {
    if (m_fd < 0)
        return;
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0)
        return;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n > 0) {
            m_output.append(buffer, n);
            continue;
        }
        if (n == 0) { // every writer is gone
            ::close(m_fd);
            m_fd = -1;
        }
        return;
    }
}

bool ChildProcess::waitForOutput(const QByteArray& text, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    qsizetype searched = 0;
    for (;;) {
        const qsizetype at = m_output.indexOf(text, searched);
        if (at >= 0)
            return true;
        // With 100 bytes searched for a 10-byte text, the next search starts at 90: a text split
        // between two reads is still found, without scanning everything again.
        searched = qMax<qsizetype>(0, m_output.size() - text.size());
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0 || m_fd < 0)
            return false;
        // Slices of at most 100 ms let the loop notice the child's end even when the pipe stays
        // silent.
        readAvailable(int(qMin<qint64>(left, 100)));
        // The last read may have brought the text along with the end of the file, hence one more
        // search.
        if (!isRunning() && m_fd < 0)
            return m_output.indexOf(text, searched) >= 0;
    }
}

QByteArray ChildProcess::output() {
    readAvailable(0);
    return m_output;
}

bool ChildProcess::reap(bool block) {
    if (m_ended)
        return true;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(m_pid, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r != m_pid)
        return false;
    m_ended = true;
    if (WIFEXITED(status))
        m_exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        m_exitSignal = WTERMSIG(status);
    return true;
}

// More than a query: it collects the end status. Until a call has seen the end, endDescription()
// says "still running" and exitCode() is -1.
bool ChildProcess::isRunning() {
    return m_pid > 0 && !reap(false);
}

void ChildProcess::signal(int sig) {
    if (isRunning())
        ::kill(m_pid, sig);
}

bool ChildProcess::waitForFinished(int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (isRunning()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        // Reading goes on during the wait because a child blocked on a full pipe would never end.
        readAvailable(20);
        // Without a pipe readAvailable() returns at once, and the loop would spin.
        if (m_fd < 0)
            ::usleep(20000);
    }
    // Picks up what the child wrote between the last read and its end.
    readAvailable(0);
    return true;
}

QString ChildProcess::endDescription() const {
    if (!m_ended)
        return QStringLiteral("still running");
    if (m_exitSignal)
        return QStringLiteral("signal %1 (%2)")
            .arg(m_exitSignal)
            .arg(QString::fromLocal8Bit(strsignal(m_exitSignal)));
    return QStringLiteral("exit code %1").arg(m_exitCode);
}

bool outputShowsCrash(const QByteArray& output) {
    // A signal shows in the end status; these are what sanitizers and the C++ runtime print.
    static const char* const signs[] = {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                                        "runtime error:", "terminate called"};
    for (const char* sign : signs)
        if (output.contains(sign))
            return true;
    return false;
}
