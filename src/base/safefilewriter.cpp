#include "base/safefilewriter.h"

#include "base/logging.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Closes the temporary file and, unless it was renamed into place, removes it.
class TemporaryFile {
public:
    explicit TemporaryFile(QByteArray nameTemplate)
        : m_name(std::move(nameTemplate)) {
        // Created new (O_EXCL) under a random name, so nothing that stood there before, and
        // no link planted by someone else, is ever opened.
        m_fd = ::mkostemp(m_name.data(), O_CLOEXEC);
        m_created = m_fd >= 0;
    }
    ~TemporaryFile() {
        if (m_fd >= 0)
            ::close(m_fd);
        if (m_created && !m_renamed)
            ::unlink(m_name.constData());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int fd() const { return m_fd; }
    const QByteArray& name() const { return m_name; }
    bool close() { return ::close(std::exchange(m_fd, -1)) == 0; }
    void renamed() { m_renamed = true; }

private:
    QByteArray m_name;
    int m_fd = -1;
    bool m_created = false;
    bool m_renamed = false;
};

bool writeAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        left -= written;
    }
    return true;
}

} // namespace

SafeFileWriter::SafeFileWriter(const QString& path)
    : m_path(path) {}

bool SafeFileWriter::fail(const QString& why) {
    m_errorText = why;
    return false;
}

bool SafeFileWriter::write(const QByteArray& bytes) {
    m_errorText.clear();
    const QByteArray name = QFile::encodeName(m_path);
    // Checked first for a clear message: rename() would refuse it as well (EISDIR), after a
    // temporary file had been written in vain. Not followed: a link to a directory is a link.
    struct stat existing {};
    if (::lstat(name.constData(), &existing) == 0 && S_ISDIR(existing.st_mode))
        return fail(QStringLiteral("%1 is a directory, not a file").arg(m_path));

    TemporaryFile file(name + ".XXXXXX");
    if (file.fd() < 0)
        return fail(
            QStringLiteral("cannot create a file beside %1: %2").arg(m_path, errnoText(errno)));
    if (!writeAll(file.fd(), bytes))
        return fail(QStringLiteral("cannot write %1: %2").arg(m_path, errnoText(errno)));
    // On the disk before it takes the name: a crash after the rename finds the whole file.
    if (::fsync(file.fd()) != 0)
        return fail(QStringLiteral("cannot write %1: %2").arg(m_path, errnoText(errno)));
    if (!file.close())
        return fail(QStringLiteral("cannot write %1: %2").arg(m_path, errnoText(errno)));
    if (::rename(file.name().constData(), name.constData()) != 0)
        return fail(QStringLiteral("cannot replace %1: %2").arg(m_path, errnoText(errno)));
    file.renamed();

    // The rename itself on the disk. The file is in place either way; a directory that cannot
    // be synced (some network file systems) only loses that promise.
    const QByteArray directory = QFile::encodeName(QFileInfo(m_path).absolutePath());
    const int dirFd = ::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0 || ::fsync(dirFd) != 0)
        qCDebug(lcApp) << "cannot sync the directory of" << m_path << ':' << errnoText(errno);
    if (dirFd >= 0)
        ::close(dirFd);
    return true;
}
