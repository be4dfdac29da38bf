#include "playback/recordingwriter.h"

#include "base/logging.h"
#include "playback/oggcomments.h"
#include "playback/recordingnames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Held back at most this long for a stream that has not named its song yet.
constexpr qsizetype MaxHeldBytes = 1024 * 1024;

// Spreads the low 28 bits over four bytes, seven in each and the highest first, as ID3v2.4 sizes
// require: 257 becomes 00 00 02 01. The top bit of a byte stays clear, so a size cannot look like
// an MPEG frame sync.
QByteArray syncSafe(quint32 value) {
    QByteArray out(4, '\0');
    for (int i = 3; i >= 0; --i) {
        out[i] = char(value & 0x7f);
        value >>= 7;
    }
    return out;
}

// Empty text gives no frame at all. The size counts the encoding byte but not the ten header
// bytes: "abc" has size 4 and makes a frame of 14 bytes. A NUL would separate two values in
// ID3v2.4, so it becomes a space. id must have four characters.
QByteArray id3Frame(const char* id, const QString& text) {
    QByteArray body = text.toUtf8();
    body.replace('\0', ' ');
    if (body.isEmpty())
        return {};
    body.prepend('\x03'); // UTF-8
    return QByteArray(id, 4) + syncSafe(quint32(body.size())) + QByteArray(2, '\0') + body;
}

// An ID3v2.4 tag: the song's artist and title, the station (as the album too) and the time
// the song began. Prepended to MP3 and ADTS files, which have no tags of their own; players
// and GStreamer's typefinder skip it before the first frame.
QByteArray id3Tag(const QString& song, const QString& station, const QDateTime& start) {
    const RecordingNames::SongParts parts = RecordingNames::songParts(song);
    const QByteArray frames =
        id3Frame("TPE1", parts.artist) + id3Frame("TIT2", parts.title) + id3Frame("TALB", station) +
        id3Frame("TRSN", station) +
        id3Frame("TDRC", start.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
    return QByteArray("ID3\x04\x00\x00", 6) + syncSafe(quint32(frames.size())) + frames;
}

// Makes path and the folders above it; 0, or the errno of the first that could not be made.
int madeFolder(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    qsizetype at = clean.startsWith(u'/') ? 1 : 0;
    for (;;) {
        const qsizetype slash = clean.indexOf(u'/', at);
        const QString part = slash < 0 ? clean : clean.left(slash);
        if (!part.isEmpty() && ::mkdir(QFile::encodeName(part).constData(), 0777) != 0 &&
            errno != EEXIST)
            return errno;
        if (slash < 0)
            break;
        at = slash + 1;
    }
    struct stat status {};
    if (::stat(QFile::encodeName(clean).constData(), &status) != 0)
        return errno;
    return S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
}

} // namespace

RecordingWriter::RecordingWriter(Reporter reporter)
    : m_reporter(std::move(reporter)) {
    // Created in the body, when all members are initialised, because run() uses the mutex and the
    // queue at once.
    m_thread.reset(QThread::create([this] { run(); }));
    m_thread->setObjectName(QStringLiteral("recording writer"));
    m_thread->start(QThread::LowPriority);
}

RecordingWriter::~RecordingWriter() {
    shutdown();
}

// The thread leaves its loop on m_quit and ends the open file itself, which is why this waits for
// it. The destructor's call after an explicit shutdown() finds m_quit set and returns.
void RecordingWriter::shutdown() {
    {
        QMutexLocker lock(&m_mutex);
        if (m_quit)
            return;
        m_quit = true;
        m_recording = false;
        m_wake.wakeOne();
    }
    m_thread->wait();
}

// Only buffers count towards the limit; titles and commands get in even when it is reached. With
// 8,000,000 bytes queued, a buffer of 400,000 would pass 8,388,608: it is dropped and m_overflow
// tells run() that the stream now has a gap.
void RecordingWriter::push(Item item) {
    QMutexLocker lock(&m_mutex);
    if (m_quit)
        return;
    if (item.buffer) {
        const qsizetype size = qsizetype(gst_buffer_get_size(item.buffer.get()));
        if (m_queuedBytes + size > MaxQueuedBytes) {
            m_overflow = true;
            return;
        }
        m_queuedBytes += size;
    }
    m_queue.push_back(std::move(item));
    m_wake.wakeOne();
}

void RecordingWriter::streamFormat(StreamUnits::Format format, const QString& extension, bool icy,
                                   const QString& unsupported) {
    Item item{Kind::Format};
    item.format = format;
    item.text = extension;
    item.extra = unsupported;
    item.flag = icy;
    ++m_streamsQueued;
    m_wantsHeaders = true;
    push(std::move(item));
}

void RecordingWriter::oggChainAhead() {
    // Counted like a new stream, so that the buffers queued before this mark cannot say that
    // no headers are wanted any more.
    ++m_streamsQueued;
    m_wantsHeaders = true;
    push(Item{Kind::ChainAhead});
}

void RecordingWriter::data(GstBuffer* buffer) {
    Item item{Kind::Data};
    item.buffer.reset(gst_buffer_ref(buffer));
    push(std::move(item));
}

void RecordingWriter::title(const QString& title) {
    Item item{Kind::Title};
    item.text = title;
    push(std::move(item));
}

void RecordingWriter::streamEnded() {
    ++m_streamsQueued;
    m_wantsHeaders = true;
    push(Item{Kind::StreamEnd});
}

void RecordingWriter::reconnecting(bool again) {
    Item item(Kind::Reconnecting);
    item.flag = again;
    push(std::move(item));
}

void RecordingWriter::start(const Settings& settings) {
    Item item{Kind::Start};
    item.settings = settings;
    QMutexLocker lock(&m_mutex);
    if (m_quit)
        return;
    // Under the lock: every buffer queued after the start item is wanted.
    m_queue.push_back(std::move(item));
    m_recording = true;
    m_wake.wakeOne();
}

// m_recording goes down at once, so the stream's thread can stop handing over buffers, while those
// queued before the Stop item still reach the file.
void RecordingWriter::stop() {
    QMutexLocker lock(&m_mutex);
    m_recording = false;
    if (m_quit)
        return;
    m_queue.push_back(Item{Kind::Stop});
    m_wake.wakeOne();
}

void RecordingWriter::setStation(const QString& station) {
    Item item{Kind::Station};
    item.text = station;
    push(std::move(item));
}

void RecordingWriter::setKeepShortRecordings(bool keep) {
    Item item{Kind::KeepShort};
    item.flag = keep;
    push(std::move(item));
}

void RecordingWriter::run() {
    for (;;) {
        std::deque<Item> batch;
        {
            QMutexLocker lock(&m_mutex);
            while (m_queue.empty() && !m_quit)
                m_wake.wait(&m_mutex);
            if (m_quit)
                break;
            // Swapping keeps the lock short: files are written without it, and the stream's thread
            // can go on queueing. The batch in hand no longer counts against MaxQueuedBytes.
            batch.swap(m_queue);
            m_queuedBytes = 0;
        }
        for (Item& item : batch)
            process(item);
        // Tested after the batch, so that what was queued ahead of the gap is written first.
        // exchange() comes before m_active in the condition and clears the flag even when nothing
        // is being recorded.
        if (m_overflow.exchange(false) && m_active)
            fail(QStringLiteral("Snimanje je zaustavljeno: disk ne stize upisivati snimak (%1).")
                     .arg(m_settings.folder));
    }
    // The last file ends whole; what was still queued is left.
    endFile();
}

void RecordingWriter::process(Item& item) {
    switch (item.kind) {
    case Kind::Format:
        --m_streamsQueued;
        m_streamOfStationBefore = false;
        if (m_suspended && m_reconnecting && item.format == m_units.format() &&
            item.text == m_extension && item.flag == m_icy) {
            // The station is back in the same format: its song may go on in the same file.
            m_suspended = false;
            m_resuming = true;
            m_resumeStart = QDateTime::currentDateTime();
            m_units = StreamUnits(item.format);
            m_title.clear();
            if (!m_icy)
                finishResume(true); // it names no songs: the gap was silence
            break;
        }
        endFile();
        m_units = StreamUnits(item.format);
        m_extension = item.text;
        m_unsupported = item.extra;
        m_icy = item.flag;
        m_title.clear();
        break;
    case Kind::Data: {
        if (m_streamOfStationBefore || (!m_active && m_units.format() != StreamUnits::Format::Ogg))
            break;
        if (m_units.format() == StreamUnits::Format::Unknown) {
            if (m_active)
                fail(QStringLiteral("Snimanje je zaustavljeno: ova stanica emituje u formatu "
                                    "koji se ne moze snimiti (%1).")
                         .arg(m_unsupported.isEmpty() ? QStringLiteral("?") : m_unsupported));
            break;
        }
        GstMapInfo map;
        if (!gst_buffer_map(item.buffer.get(), &map, GST_MAP_READ))
            break;
        m_units.feed(reinterpret_cast<const char*>(map.data), qsizetype(map.size),
                     [this](const StreamUnits::Unit& unit) { onUnit(unit); });
        gst_buffer_unmap(item.buffer.get(), &map);
        if (m_units.format() == StreamUnits::Format::Ogg) {
            if (m_active && m_units.headersUnbounded())
                failUnrecordableOgg();
            if (!m_units.wantsHeaders() && m_streamsQueued.load() == 0)
                m_wantsHeaders = false;
        }
        break;
    }
    case Kind::Title:
        if (item.text == m_title)
            break;
        m_title = item.text;
        if (!m_active || m_streamOfStationBefore)
            break;
        if (m_resuming) {
            finishResume(m_title == m_fileTitle);
        } else if (m_waiting) {
            openFile();
        } else if (m_file && m_title != m_fileTitle) {
            // At the next frame or page.
            m_split = true;
        }
        break;
    case Kind::ChainAhead:
        --m_streamsQueued;
        if (m_units.format() == StreamUnits::Format::Ogg && !m_units.wantsHeaders())
            m_wantsHeaders = false;
        break;
    case Kind::StreamEnd:
        --m_streamsQueued;
        m_streamOfStationBefore = false;
        holdOrEndFile();
        if (!m_suspended)
            m_units = StreamUnits();
        m_title.clear();
        break;
    case Kind::Reconnecting:
        m_reconnecting = item.flag;
        if (!m_reconnecting && m_suspended)
            endFile();
        break;
    case Kind::Start:
        endFile();
        m_settings = std::move(item.settings);
        m_active = true;
        m_recording = true; // a failure just before may have cleared it
        m_split = false;
        if (const int error = madeFolder(m_settings.folder)) {
            // The folder could not be made: that is the reason, not what a file in it meets.
            failMaking(error, m_settings.folder);
            break;
        }
        if (m_units.format() == StreamUnits::Format::Ogg && m_units.headersUnbounded()) {
            failUnrecordableOgg();
            break;
        }
        if (m_settings.held)
            writeHeld(*std::exchange(m_settings.held, nullptr));
        break;
    case Kind::Stop:
        endFile();
        m_active = false;
        m_recording = false;
        break;
    case Kind::Station:
        if (item.text == m_settings.station)
            break;
        endFile();
        m_settings.station = item.text;
        // The player switches streams right after: the rest of this one is not the new
        // station's (it used to open a file of the station before in the new one's folder).
        m_streamOfStationBefore = true;
        break;
    case Kind::KeepShort:
        m_settings.keepShortRecordings = item.flag;
        break;
    }
}

void RecordingWriter::onUnit(const StreamUnits::Unit& unit) {
    if (unit.headersComplete)
        m_title = m_units.chainTitle();
    if (!m_active)
        return;
    if (m_units.format() == StreamUnits::Format::Ogg) {
        if (unit.chainStart) {
            // The song ended with its chain; the next file begins with the new chain's headers.
            endFile();
            return;
        }
        if (unit.header && !unit.headersComplete)
            return;
        if (unit.headersComplete) {
            openFile();
            if (unit.header)
                return;
        }
        if (!unit.boundary) {
            if (m_file)
                write(unit.bytes);
            return;
        }
        if (m_split)
            endFile();
        if (!m_file) {
            if (m_units.chainHeaders().isEmpty())
                return; // the chain began before the stream reached us: wait for the next
            openFile();
            if (!m_file)
                return;
        }
        write(unit.bytes);
        m_seconds += unit.seconds;
        return;
    }
    if (m_resuming) {
        // The stream that came back, held from its first frame on until it names its song.
        if (unit.boundary || !m_held.isEmpty()) {
            m_held += unit.bytes;
            m_heldSeconds += unit.seconds;
        }
        // A stream that names no song for this long: the same song goes on.
        if (m_heldSeconds >= ShortSeconds || m_held.size() > MaxHeldBytes)
            finishResume(true);
        return;
    }
    if (!unit.boundary) {
        // Bytes between frames: kept where they fell, dropped before the first frame.
        if (m_file)
            write(unit.bytes);
        else if (m_waiting)
            m_held += unit.bytes;
        return;
    }
    if (m_split)
        endFile();
    if (!m_file && !m_waiting) {
        if (m_title.isEmpty() && m_icy) {
            m_waiting = true;
            m_start = QDateTime::currentDateTime();
        } else {
            openFile();
            if (!m_file)
                return;
        }
    }
    if (m_waiting) {
        m_held += unit.bytes;
        m_heldSeconds += unit.seconds;
        if (m_heldSeconds >= m_settings.shortSeconds || m_held.size() > MaxHeldBytes)
            openFile();
        return;
    }
    write(unit.bytes);
    m_seconds += unit.seconds;
}

void RecordingWriter::writeHeld(HeldSong::Song& song) {
    if (m_units.format() != StreamUnits::Format::MpegAudio &&
        m_units.format() != StreamUnits::Format::Adts)
        return;
    // A piece of the stream of its own, from the song's start (or where it was joined); the
    // stream goes on right after its last byte.
    m_units = StreamUnits(m_units.format());
    if (!song.title().isEmpty())
        m_title = song.title();
    qCDebug(lcPlayback) << "recording from the held song:" << song.bytes() << "bytes"
                        << (song.fromStart() ? "from its start" : "from where it was joined");
    // The song before's last bytes first: the frame they end in is the new song's first, as when
    // a title comes while recording.
    QByteArray piece;
    qint64 lead = -1;
    qint64 fed = 0;
    while (m_active && song.read(&piece)) {
        if (lead < 0)
            lead = song.leadBytes();
        m_units.feed(piece.constData(), piece.size(), [&](const StreamUnits::Unit& unit) {
            fed += unit.bytes.size();
            if (fed > lead)
                onUnit(unit);
        });
    }
}

void RecordingWriter::openFile() {
    if (m_file)
        endFile();
    const QDateTime start = m_waiting ? m_start : QDateTime::currentDateTime();
    const QString stationDir =
        m_settings.folder + QLatin1Char('/') + RecordingNames::stationFolder(m_settings.station);
    // The chosen folder itself is made once, when recording starts; gone later, it is not
    // made again behind the listener's back.
    if (::mkdir(QFile::encodeName(stationDir).constData(), 0777) != 0 && errno != EEXIST) {
        failWith(errno, stationDir);
        return;
    }
    const QString extension =
        m_units.format() == StreamUnits::Format::Ogg ? m_units.oggExtension() : m_extension;
    FILE* file = nullptr;
    QString path;
    for (int copy = 1; copy < 1000 && !file; ++copy) {
        path = stationDir + QLatin1Char('/') +
               RecordingNames::fileName(start, m_title, extension, copy);
        // "x": never an existing file (nor a link planted under the name).
        file = fopen(QFile::encodeName(path).constData(), "wxe");
        if (!file && errno != EEXIST) {
            failWith(errno, stationDir);
            return;
        }
    }
    if (!file) {
        failWith(EEXIST, stationDir);
        return;
    }
    m_file.reset(file);
    m_path = path;
    m_fileTitle = m_title;
    m_seconds = 0;
    m_split = false;
    qCDebug(lcPlayback) << "recording to" << path;
    m_reporter(Report::FileStarted, path);
    if (m_units.format() == StreamUnits::Format::Ogg) {
        const RecordingNames::SongParts parts = RecordingNames::songParts(m_title);
        write(OggComments::retag(m_units.chainHeaders(), parts.artist, parts.title,
                                 m_settings.station));
    } else {
        write(id3Tag(m_title, m_settings.station, start));
    }
    if (m_waiting) {
        m_waiting = false;
        write(std::exchange(m_held, QByteArray()));
        m_seconds = std::exchange(m_heldSeconds, 0);
    }
}

void RecordingWriter::write(const QByteArray& bytes) {
    if (!m_file || bytes.isEmpty())
        return;
    // stdio buffers the bytes, so a full disk may show only at a later write or at the fflush() in
    // closeFile().
    if (fwrite(bytes.constData(), 1, size_t(bytes.size()), m_file.get()) != size_t(bytes.size())) {
        failWith(errno, QFileInfo(m_path).absolutePath());
        return;
    }
    // Writes to a file whose folder was removed go on without an error, into nothing.
    struct stat status {};
    if (fstat(fileno(m_file.get()), &status) == 0 && status.st_nlink == 0)
        failWith(ENOENT, QFileInfo(m_path).absolutePath());
}

void RecordingWriter::holdOrEndFile() {
    if (m_resuming)
        finishResume(true);
    const bool framed = m_units.format() == StreamUnits::Format::MpegAudio ||
                        m_units.format() == StreamUnits::Format::Adts;
    if (m_file && m_active && framed) {
        // Until the player tells whether it tries the station again.
        m_suspended = true;
        m_split = false;
        return;
    }
    if (!m_suspended)
        endFile();
}

void RecordingWriter::finishResume(bool sameSong) {
    m_resuming = false;
    QByteArray held = std::exchange(m_held, QByteArray());
    const double heldSeconds = std::exchange(m_heldSeconds, 0);
    if (sameSong && m_file) {
        qCDebug(lcPlayback) << "recording goes on in" << m_path;
        write(held);
        m_seconds += heldSeconds;
        return;
    }
    endFile();
    if (!m_active)
        return;
    m_waiting = true;
    m_start = m_resumeStart;
    m_held = std::move(held);
    m_heldSeconds = heldSeconds;
    openFile();
}

void RecordingWriter::endFile() {
    m_suspended = false;
    if (std::exchange(m_resuming, false)) {
        // What came back before the stream named its song ends the song it went on.
        write(std::exchange(m_held, QByteArray()));
        m_seconds += std::exchange(m_heldSeconds, 0);
    }
    if (m_waiting && !m_file) {
        // The stream ended before it named its song.
        m_waiting = false;
        if (m_settings.keepShortRecordings && !m_held.isEmpty() && m_active) {
            openFile();
        } else {
            m_held.clear();
            m_heldSeconds = 0;
        }
    }
    m_split = false;
    if (!m_file)
        return;
    int error = 0;
    QString path;
    if (!closeFile(&error, &path))
        failWith(error, QFileInfo(path).absolutePath());
}

bool RecordingWriter::closeFile(int* error, QString* path) {
    FILE* file = m_file.release();
    const bool flushed = fflush(file) == 0;
    const int flushError = errno;
    const bool closed = fclose(file) == 0;
    *error = flushed ? errno : flushError;
    *path = std::exchange(m_path, QString());
    if (m_seconds < m_settings.shortSeconds && !m_settings.keepShortRecordings) {
        ::unlink(QFile::encodeName(*path).constData());
        qCDebug(lcPlayback) << "short recording dropped:" << *path << m_seconds << "s";
        m_reporter(Report::FileDropped, *path);
    } else {
        m_reporter(Report::FileSaved, *path);
    }
    return flushed && closed;
}

void RecordingWriter::failWith(int error, const QString& path) {
    QString message;
    switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        message = QStringLiteral("Snimanje je zaustavljeno: na disku nema mjesta (%1).");
        break;
    case EROFS:
    case EACCES:
    case EPERM:
        message = QStringLiteral("Snimanje je zaustavljeno: u folder %1 se ne moze pisati.");
        break;
    case ENOENT:
    case ENOTDIR:
        message = QStringLiteral("Snimanje je zaustavljeno: folder %1 vise ne postoji.");
        break;
    default:
        // The two-argument arg() fills in the system's text for %2 and puts "%1" back in its
        // place, so that the last line can set the path in every message.
        message = QStringLiteral("Snimanje je zaustavljeno: %2 (%1).")
                      .arg(QStringLiteral("%1"), QString::fromLocal8Bit(strerror(error)));
        break;
    }
    fail(message.arg(path));
}

void RecordingWriter::failMaking(int error, const QString& folder) {
    // The folder is not there because it could not be made: never "no longer exists".
    if (error == ENOENT || error == ENOTDIR) {
        fail(QStringLiteral("Snimanje je zaustavljeno: folder %1 se ne moze napraviti (%2).")
                 .arg(folder, QString::fromLocal8Bit(strerror(error))));
        return;
    }
    failWith(error, folder);
}

void RecordingWriter::failUnrecordableOgg() {
    fail(QStringLiteral("Snimanje je zaustavljeno: ova stanica emituje u formatu koji se ne moze "
                        "snimiti (%1).")
             .arg(QStringLiteral("Ogg bez potpunih zaglavlja")));
}

void RecordingWriter::fail(const QString& message) {
    if (!m_active)
        return;
    m_active = false;
    m_recording = false;
    qCWarning(lcPlayback) << message;
    // What was written is kept as a song would be (or dropped when short); its close errors
    // are not told again.
    if (m_file) {
        int error = 0;
        QString path;
        closeFile(&error, &path);
    }
    m_waiting = false;
    m_suspended = false;
    m_resuming = false;
    m_held.clear();
    m_heldSeconds = 0;
    m_split = false;
    m_reporter(Report::Failed, message);
}
