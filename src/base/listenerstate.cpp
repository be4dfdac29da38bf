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
    // A relative value is ignored like an empty one; it would make the file's place depend on the
    // current directory.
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

namespace {

// The file's lines; none when it is missing or not a small regular file.
QList<QByteArray> stateLines() {
    const QString path = ListenerState::stateFilePath();
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > LargestStateFile)
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = file.read(LargestStateFile).split('\n');
    while (!lines.isEmpty() && lines.constLast().trimmed().isEmpty())
        lines.removeLast();
    return lines;
}

bool isKeyLine(const QByteArray& line, const QByteArray& key) {
    const qsizetype equals = line.indexOf('=');
    return equals >= 0 && line.left(equals).trimmed().toLower() == key.toLower();
}

// The file with key set to value: every line of it kept, the key's lines replaced by one right
// after the [General] head (which is made when missing).
QByteArray withValue(QList<QByteArray> lines, const QByteArray& key, const QByteArray& value) {
    lines.removeIf([&key](const QByteArray& line) { return isKeyLine(line, key); });
    qsizetype general = -1;
    for (qsizetype i = 0; i < lines.size() && general < 0; ++i)
        if (lines.at(i).trimmed().toLower() == "[general]")
            general = i;
    if (general < 0) {
        lines.prepend("[General]");
        general = 0;
    }
    lines.insert(general + 1, key + '=' + value);
    return lines.join('\n') + '\n';
}

bool writeState(const QByteArray& bytes) {
    const QString path = ListenerState::stateFilePath();
    if (!QDir().mkpath(QFileInfo(path).path())) {
        qCDebug(lcApp) << "cannot make the state directory for" << path;
        return false;
    }
    // Never through a link or into a FIFO or device at the name: see SafeFileWriter.
    SafeFileWriter file(path);
    if (!file.write(bytes)) {
        qCDebug(lcApp) << "cannot write the state file:" << file.errorText();
        return false;
    }
    return true;
}

} // namespace

bool ListenerState::loadFlag(const QByteArray& key, bool fallback) {
    bool on = fallback;
    for (const QByteArray& line : stateLines()) {
        if (!isKeyLine(line, key))
            continue;
        const QByteArray value = line.mid(line.indexOf('=') + 1).trimmed().toLower();
        on = value == "true" || value == "1"    ? true
             : value == "false" || value == "0" ? false
                                                : fallback;
    }
    return on;
}

bool ListenerState::saveFlag(const QByteArray& key, bool on) {
    return writeState(withValue(stateLines(), key, on ? "true" : "false"));
}

bool ListenerState::saveVolume(int percent) {
    // The listener's choices stay beside the level.
    return writeState(
        withValue(stateLines(), "Volume", QByteArray::number(qBound(0, percent, 100))));
}
