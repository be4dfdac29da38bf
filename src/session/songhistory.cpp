#include "session/songhistory.h"

#include "base/logging.h"
#include "base/safefilewriter.h"
#include "base/songtitle.h"
#include "session/listenerstate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTimer>

namespace {
// MostSongs lines of three bounded fields; a larger file is not ours.
constexpr qint64 LargestFile = 4 * 1024 * 1024;
// Shared by load() and save(): after a change of format, lines already on disk would no longer
// parse and would be left out as broken.
const QString TimeFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss");

// One line of one field: line breaks, tabs and other control characters become blanks, the
// length is bounded.
QString field(const QString& text) {
    QString clean;
    clean.reserve(qMin(text.size(), qsizetype(SongHistory::LongestField)));
    for (const QChar c : text) {
        if (clean.size() == SongHistory::LongestField)
            break;
        clean += c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
                         c == QChar::ParagraphSeparator
                     ? QChar(u' ')
                     : c;
    }
    return clean.simplified();
}
// The file's last lines, at most lines of them (never more than LargestFile bytes), read
// from its end: the start costs the same whatever another program left in the file.
QByteArray lastLines(QFile& file, int lines) {
    constexpr qint64 Chunk = 64 * 1024;
    const qint64 size = file.size();
    QByteArray tail;
    qint64 from = size;
    while (from > 0 && size - from < LargestFile) {
        const qint64 at = qMax<qint64>(0, from - Chunk);
        if (!file.seek(at))
            return {};
        const QByteArray chunk = file.read(from - at);
        if (chunk.size() != from - at)
            return {};
        tail.prepend(chunk);
        from = at;
        // One more line break than lines: the first line may have begun before what was read.
        if (tail.count('\n') > lines)
            break;
    }
    // The newest lines only, and whole.
    qsizetype start = tail.size();
    for (int found = 0; start > 0 && found < lines;)
        if (tail.at(--start) == '\n' && start < tail.size() - 1)
            ++found;
    if (start > 0 || from > 0)
        tail.remove(0, tail.indexOf('\n', start) + 1);
    return tail;
}

} // namespace

SongHistory::SongHistory(const QString& path, QObject* parent)
    : QObject(parent)
    , m_path(path.isEmpty() ? defaultPath() : path)
    , m_saver(new QTimer(this)) {
    m_saver->setSingleShot(true);
    m_saver->setInterval(SaveDelay);
    connect(m_saver, &QTimer::timeout, this, &SongHistory::save);
    load();
}

SongHistory::~SongHistory() {
    save();
}

QString SongHistory::defaultPath() {
    return QFileInfo(ListenerState::stateFilePath()).path() + QStringLiteral("/songs.tsv");
}

void SongHistory::load() {
    const QFileInfo info(m_path);
    if (!info.exists())
        return;
    if (!info.isFile()) {
        qCDebug(lcApp) << "song history not read, not a regular file:" << m_path;
        return;
    }
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(lastLines(file, MostSongs));
    int broken = 0;
    for (const QStringView line : QStringTokenizer(text, u'\n', Qt::SkipEmptyParts)) {
        const QList<QStringView> fields = line.split(u'\t');
        HeardSong song;
        if (fields.size() == 3)
            song = {QDateTime::fromString(fields.at(0).toString(), TimeFormat),
                    field(fields.at(1).toString()),
                    field(boundedSongTitle(fields.at(2).toString()))};
        if (!song.time.isValid() || song.song.isEmpty()) {
            ++broken;
            continue;
        }
        m_songs.append(song);
    }
    if (broken)
        qCDebug(lcApp) << "song history:" << broken << "lines that cannot be read, left out";
    if (m_songs.size() > MostSongs)
        m_songs.remove(0, m_songs.size() - MostSongs);
}

bool SongHistory::add(const QString& station, const QString& song, const QDateTime& time) {
    const HeardSong heard{time, field(station), field(boundedSongTitle(song))};
    if (heard.song.isEmpty())
        return false;
    if (!m_songs.isEmpty() && m_songs.constLast().station == heard.station &&
        m_songs.constLast().song == heard.song)
        return false;
    m_songs.append(heard);
    if (m_songs.size() > MostSongs)
        m_songs.removeFirst();
    m_dirty = true;
    // The first change not yet written starts the wait; later ones within it go with it.
    if (!m_saver->isActive())
        m_saver->start();
    emit songAdded(heard);
    return true;
}

QString SongHistory::lineOf(const HeardSong& song) {
    return song.time.toString(QStringLiteral("yyyy-MM-dd HH:mm")) + QStringLiteral("  ") +
           song.station + QStringLiteral("  ") + song.song;
}

bool SongHistory::save() {
    m_saver->stop();
    if (!m_dirty)
        return true;
    if (!QDir().mkpath(QFileInfo(m_path).path())) {
        qCDebug(lcApp) << "cannot make the folder of the song history" << m_path;
        return false;
    }
    QByteArray bytes;
    for (const HeardSong& song : std::as_const(m_songs))
        bytes += (song.time.toString(TimeFormat) + u'\t' + song.station + u'\t' + song.song + u'\n')
                     .toUtf8();
    SafeFileWriter file(m_path);
    if (!file.write(bytes)) {
        qCDebug(lcApp) << "cannot write the song history:" << file.errorText();
        return false;
    }
    // Cleared only after a successful write. After a failure the list stays dirty, so the next
    // added song or the destructor tries again.
    m_dirty = false;
    emit saved();
    return true;
}
