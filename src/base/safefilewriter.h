#pragma once
// The one way the program writes a file it keeps for its listener (the saved list and its
// validators, the state file, and any file like them): the bytes go to a new file of the
// program's own in the same directory, which is fsynced and then renamed over the name. So the
// name holds the old file or the whole new one, never a part of it, and whatever stood at the
// name (an older file, a symbolic link to a file, to nowhere or to a device, a FIFO, a device
// node) is replaced as a name: a link's target is never opened, a FIFO never waited on. A
// directory at the name is refused and left as it is.
//
// Plain POSIX calls, no event loop: usable from any thread, one writer object per thread.

#include <QByteArray>
#include <QString>

class SafeFileWriter {
public:
    // path: the name to replace; its directory must exist.
    explicit SafeFileWriter(const QString& path);

    // Replaces the file at the path with bytes (mode 0600: the listener's own). False when it
    // failed, with errorText() saying why (a directory at the name, no room, no right to write
    // the directory); then the name is as it was and no temporary file is left behind.
    bool write(const QByteArray& bytes);
    QString errorText() const { return m_errorText; }
    QString path() const { return m_path; }

private:
    bool fail(const QString& why);

    QString m_path;
    QString m_errorText;
};
