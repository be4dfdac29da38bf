#include "base/userdirs.h"

#include "base/logging.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString userDirsFile() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/user-dirs.dirs");
}

QString userDirsProblem() {
    const QByteArray file = QFile::encodeName(userDirsFile());
    struct stat status {};
    // What the name leads to (a link to a regular file is one).
    if (::stat(file.constData(), &status) != 0 || S_ISREG(status.st_mode))
        return {};
    return userDirsFile() + QStringLiteral(" nije obicna datoteka");
}

// The user-dirs.dirs value of key: "$HOME/Music" or "/abs/path" in double quotes.
QString userDir(const QString& key) {
    const QString file = userDirsFile();
    const QString home = QDir::homePath();
    // Opened without waiting and read only when it is a regular file: a FIFO at the name held
    // the start, a device would be read without end.
    const int fd =
        ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return {};
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > 64 * 1024) {
        ::close(fd);
        qCWarning(lcApp) << "not read, not a small regular file:" << file;
        return {};
    }
    QFile dirs;
    if (!dirs.open(fd, QIODevice::ReadOnly | QIODevice::Text, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    const QRegularExpression line(QStringLiteral("^\\s*%1\\s*=\\s*\"(.*)\"\\s*$").arg(key));
    while (!dirs.atEnd()) {
        const QRegularExpressionMatch m = line.match(QString::fromUtf8(dirs.readLine()).trimmed());
        if (!m.hasMatch())
            continue;
        QString value = m.captured(1);
        value.replace(QStringLiteral("\\\""), QStringLiteral("\""));
        if (value.startsWith(QLatin1String("$HOME")))
            value = home + value.mid(5);
        // A directory set to the home itself is switched off (xdg-user-dirs).
        if (QDir::cleanPath(value) == QDir::cleanPath(home) || !QDir::isAbsolutePath(value))
            return {};
        return value;
    }
    return {};
}
