#include "base/listenerstate.h"

#include "base/logging.h"
#include "base/safefilewriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
const QByteArray VolumeKey = "volume";
// A state file is a few bytes; anything much larger is not ours and is not read.
constexpr qint64 LargestStateFile = 64 * 1024;
} // namespace

QString ListenerState::stateFilePath() {
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return base + QStringLiteral("/lumra-radio/lumra-radio.state");
}

int ListenerState::loadVolume() {
    const QString path = stateFilePath();
    const QFileInfo info(path);
    if (!info.exists())
        return DefaultVolume;
    if (!info.isFile() || info.size() > LargestStateFile) {
        qCDebug(lcApp) << "state file not read, not a small regular file:" << path;
        return DefaultVolume;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return DefaultVolume;
    // The last "Volume=" line counts, in whatever section; blanks and CR around are dropped.
    int percent = DefaultVolume;
    for (const QByteArray& line : file.read(LargestStateFile).split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals < 0 || line.left(equals).trimmed().toLower() != VolumeKey)
            continue;
        bool ok = false;
        const int value = line.mid(equals + 1).trimmed().toInt(&ok);
        percent = ok && value >= 0 && value <= 100 ? value : DefaultVolume;
    }
    return percent;
}

bool ListenerState::saveVolume(int percent) {
    const QString path = stateFilePath();
    if (!QDir().mkpath(QFileInfo(path).path())) {
        qCDebug(lcApp) << "cannot make the state directory for" << path;
        return false;
    }
    // Never through a link or into a FIFO or device at the name: see SafeFileWriter.
    SafeFileWriter file(path);
    if (!file.write("[General]\nVolume=" + QByteArray::number(qBound(0, percent, 100)) + '\n')) {
        qCDebug(lcApp) << "cannot write the state file:" << file.errorText();
        return false;
    }
    return true;
}
