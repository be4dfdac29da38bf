#pragma once
// A program run as a child for the fault tests: its own environment, standard output and error
// merged and read line by line, and an end told apart by exit code and by signal (QProcess
// cannot say which signal ended a child); and the parts of its environment that keep it to its
// own home and to the loopback servers.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/types.h>

// A child's own home: nothing of the machine's own settings, caches or state.
inline QHash<QString, QString> ownHomeEnvironment(const QTemporaryDir& home) {
    return {
        {QStringLiteral("HOME"), home.path()},
        {QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config"))},
        {QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache"))},
        {QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state"))},
    };
}

// No proxy of the machine's: the child reaches the loopback servers directly.
inline QHash<QString, QString> noProxyEnvironment() {
    return {
        {QStringLiteral("http_proxy"), QString()},
        {QStringLiteral("https_proxy"), QString()},
        {QStringLiteral("all_proxy"), QString()},
        {QStringLiteral("no_proxy"), QStringLiteral("127.0.0.1,localhost")},
    };
}

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts program with the test's environment plus env (an empty value unsets a variable).
    bool start(const QString& program, const QStringList& args, const QHash<QString, QString>& env);

    // Reads output until a line containing text appears, or timeoutMs passes, or the child ends.
    bool waitForOutput(const QByteArray& text, int timeoutMs);
    // Everything the child has written so far.
    QByteArray output();

    pid_t pid() const { return m_pid; }
    bool isRunning();
    void signal(int sig);
    // Waits for the end; false when it did not end within timeoutMs.
    bool waitForFinished(int timeoutMs);
    bool exitedNormally() const { return m_ended && m_exitSignal == 0; }
    int exitCode() const { return m_exitCode; }
    int exitSignal() const { return m_exitSignal; }
    // "exit code N" or "signal NAME", for messages.
    QString endDescription() const;

private:
    void readAvailable(int timeoutMs);
    bool reap(bool block);

    pid_t m_pid = -1;
    int m_fd = -1;
    bool m_ended = false;
    int m_exitCode = -1;
    int m_exitSignal = 0;
    QByteArray m_output;
};

// Whether the output shows a sanitizer report or a crash the child caught itself.
bool outputShowsCrash(const QByteArray& output);
