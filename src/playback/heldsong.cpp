#include "playback/heldsong.h"

#include "base/logging.h"
#include "playback/gsthandles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr qint64 PieceBytes = 64 * 1024;
// More than the longest frame (an ADTS frame is at most 8 KiB).
constexpr qint64 LeadBytes = 8 * 1024 + 16;

qint64 nowMs() {
    static const QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

// One file without a name in folder, or -1.
int openNamelessFile(const QString& folder) {
    if (!QDir().mkpath(folder))
        return -1;
    const QByteArray dir = QFile::encodeName(folder);
    int fd = ::open(dir.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return fd;
    // A file system without nameless files: a new name of our own, unlinked at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        const QByteArray path =
            dir + "/held-" + QByteArray::number(::getpid()) + '-' + QByteArray::number(attempt);
        fd = ::open(path.constData(), O_CREAT | O_EXCL | O_NOFOLLOW | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::unlink(path.constData());
        else if (errno != EEXIST)
            return -1;
    }
    return fd;
}

bool writeAll(int fd, const char* data, qint64 size, qint64 offset) {
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, data, size_t(size), off_t(offset));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= written;
        offset += written;
    }
    return true;
}

} // namespace

struct HeldSong::State {
    QString folder;

    // The queue: the stream's thread, take() and the writing thread.
    QMutex mutex;
    QWaitCondition wake;
    struct Item {
        // Reset: the song before goes; Marker: a taken song is written whole.
        enum Kind { Buffer, Reset, NextSong, Marker } kind = Buffer;
        GstBufferHandle buffer;
        qint64 arrival = 0;
    };
    std::deque<Item> queue;
    qint64 queuedBytes = 0;
    bool quit = false;
    bool frozen = false; // a taken song is still being read
    bool failed = false; // the song held is lost (no file, a full disk, a slow one)
    QString title;
    bool fromStart = false;
    Limits limits = DefaultLimits;

    // The file: the writing thread, take() and a taken song's reads. Taken inside mutex.
    QMutex io;
    int fd = -1;
    bool ioFailed = false;
    Limits fileLimits = DefaultLimits;
    struct Chunk {
        qint64 position; // in the stream since the song began
        qint64 size;
        qint64 arrival;
    };
    std::deque<Chunk> chunks;
    qint64 end = 0;
    bool trimmed = false; // the song's oldest part went over the limits
    bool marked = false;  // a taken song is on the file whole
    QByteArray lead;      // the song before's last bytes
    QWaitCondition written;

    ~State() {
        if (fd >= 0)
            ::close(fd);
    }
    qint64 heldOnFile() const { return chunks.empty() ? 0 : end - chunks.front().position; }
    // Under io: the song before goes. lead: its last bytes stay, for the frame the new song's
    // first byte falls in.
    void reset(const Limits& next, bool keepLead) {
        lead.clear();
        if (keepLead && fd >= 0 && !ioFailed && !chunks.empty()) {
            const qint64 capacity = qMax<qint64>(1, fileLimits.bytes);
            const qint64 size = qMin(LeadBytes, heldOnFile());
            lead.resize(qsizetype(size));
            for (qint64 done = 0; done < size;) {
                const qint64 at = (end - size + done) % capacity;
                const ssize_t got = ::pread(fd, lead.data() + done,
                                            size_t(qMin(size - done, capacity - at)), off_t(at));
                if (got <= 0) {
                    lead.clear();
                    break;
                }
                done += got;
            }
        }
        chunks.clear();
        end = 0;
        trimmed = false;
        marked = false;
        ioFailed = false;
        fileLimits = next;
        if (fd >= 0 && ::ftruncate(fd, 0) != 0)
            qCDebug(lcPlayback) << "held song: file not emptied:" << strerror(errno);
    }
    // Under io: appends one buffer to the ring, letting the oldest part go over the limits.
    void write(GstBuffer* buffer, qint64 arrival) {
        if (ioFailed)
            return;
        if (fd < 0) {
            fd = openNamelessFile(folder);
            if (fd < 0) {
                qCWarning(lcPlayback) << "held song: no file in" << folder << strerror(errno);
                ioFailed = true;
                return;
            }
        }
        GstMapInfo map;
        if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
            return;
        const qint64 capacity = qMax<qint64>(1, fileLimits.bytes);
        const char* data = reinterpret_cast<const char*>(map.data);
        qint64 size = qint64(map.size);
        qint64 position = end;
        if (size > capacity) {
            data += size - capacity;
            position += size - capacity;
            size = capacity;
            trimmed = true;
        }
        bool ok = true;
        const qint64 at = position % capacity;
        const qint64 first = qMin(size, capacity - at);
        ok = writeAll(fd, data, first, at) && writeAll(fd, data + first, size - first, 0);
        gst_buffer_unmap(buffer, &map);
        if (!ok) {
            qCWarning(lcPlayback) << "held song let go:" << strerror(errno);
            ioFailed = true;
            chunks.clear();
            return;
        }
        end += qint64(map.size);
        chunks.push_back({position, size, arrival});
        while (!chunks.empty() && (chunks.front().position < end - capacity ||
                                   arrival - chunks.front().arrival > fileLimits.milliseconds)) {
            trimmed = true;
            lead.clear();
            Chunk& oldest = chunks.front();
            const qint64 cut = end - capacity - oldest.position;
            if (cut > 0 && cut < oldest.size &&
                arrival - oldest.arrival <= fileLimits.milliseconds) {
                oldest.position += cut;
                oldest.size -= cut;
                break;
            }
            chunks.pop_front();
        }
    }
};

HeldSong::Song::Song(std::shared_ptr<State> state)
    : m_state(std::move(state)) {}

HeldSong::Song::~Song() {
    // Read or not, the hold takes the stream again, from the next buffer on.
    QMutexLocker lock(&m_state->mutex);
    m_state->frozen = false;
    m_state->fromStart = false;
    m_state->queue.push_back({State::Item::Reset, {}, 0});
    m_state->wake.wakeOne();
}

HeldSong::HeldSong(const QString& folder, Limits limits)
    : m_state(std::make_shared<State>()) {
    m_state->folder = folder.isEmpty() ? defaultFolder() : folder;
    m_state->limits = limits;
    m_state->fileLimits = limits;
    m_thread.reset(QThread::create([this] { run(); }));
    m_thread->setObjectName(QStringLiteral("held song"));
    m_thread->start(QThread::LowPriority);
}

HeldSong::~HeldSong() {
    {
        QMutexLocker lock(&m_state->mutex);
        m_state->quit = true;
        m_state->wake.wakeOne();
    }
    m_thread->wait();
}

QString HeldSong::defaultFolder() {
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (cache.isEmpty() || QDir::isRelativePath(cache))
        cache = QDir::homePath() + QStringLiteral("/.cache");
    return QDir::cleanPath(cache) + QStringLiteral("/lumra-radio");
}

void HeldSong::setLimits(Limits limits) {
    QMutexLocker lock(&m_state->mutex);
    m_state->limits = limits;
}

void HeldSong::append(GstBuffer* buffer) {
    State& s = *m_state;
    QMutexLocker lock(&s.mutex);
    if (s.frozen || s.failed || s.quit || s.limits.bytes <= 0)
        return;
    const qint64 size = qint64(gst_buffer_get_size(buffer));
    if (s.queuedBytes + size > MaxQueuedBytes) {
        // The disk does not keep up: the song is lost, the sound is not held up.
        s.failed = true;
        s.queue.clear();
        s.queuedBytes = 0;
        s.queue.push_back({State::Item::Reset, {}, 0});
        s.wake.wakeOne();
        return;
    }
    s.queuedBytes += size;
    s.queue.push_back({State::Item::Buffer, GstBufferHandle(gst_buffer_ref(buffer)), nowMs()});
    s.wake.wakeOne();
}

void HeldSong::newSong(const QString& title, bool fromStart) {
    State& s = *m_state;
    QMutexLocker lock(&s.mutex);
    s.title = title;
    s.failed = false;
    if (s.frozen)
        return; // the song's start went to a recording
    s.fromStart = fromStart;
    // What is still queued belongs to the song before.
    s.queue.clear();
    s.queuedBytes = 0;
    s.queue.push_back({fromStart ? State::Item::NextSong : State::Item::Reset, {}, 0});
    s.wake.wakeOne();
}

void HeldSong::setTitle(const QString& title) {
    QMutexLocker lock(&m_state->mutex);
    m_state->title = title;
}

void HeldSong::clear() {
    newSong(QString(), false);
}

QString HeldSong::title() const {
    QMutexLocker lock(&m_state->mutex);
    return m_state->title;
}

std::shared_ptr<HeldSong::Song> HeldSong::take() {
    State& s = *m_state;
    QMutexLocker lock(&s.mutex);
    if (s.frozen || s.failed)
        return nullptr;
    bool queuedSong = false; // bytes of the song still queued
    bool fileGoes = false;   // the file's song goes before them
    for (const State::Item& item : s.queue) {
        fileGoes =
            fileGoes || item.kind == State::Item::Reset || item.kind == State::Item::NextSong;
        queuedSong = queuedSong || item.kind == State::Item::Buffer;
    }
    // A write under way ends first; a disk that holds it long loses the song, not the GUI.
    if (!s.io.tryLock(200))
        return nullptr;
    const bool onFile = !fileGoes && !s.ioFailed && !s.chunks.empty();
    const bool trimmed = !fileGoes && s.trimmed;
    const qint64 held = onFile ? s.heldOnFile() : 0;
    s.io.unlock();
    if (!onFile && !queuedSong)
        return nullptr;
    auto song = std::make_shared<Song>(m_state);
    song->m_title = s.title;
    song->m_fromStart = s.fromStart && !trimmed;
    song->m_bytes = held + s.queuedBytes;
    // The thread writes what is queued, then marks the song whole for the reader.
    s.frozen = true;
    s.queue.push_back({State::Item::Marker, {}, 0});
    s.wake.wakeOne();
    return song;
}

bool HeldSong::Song::read(QByteArray* piece) {
    State& s = *m_state;
    QMutexLocker lock(&s.io);
    if (m_offset < 0) {
        // Bounded: the thread has a few writes at most to end.
        QDeadlineTimer deadline(5000);
        while (!s.marked && !deadline.hasExpired())
            s.written.wait(&s.io, deadline);
        if (!s.marked || s.ioFailed || s.chunks.empty()) {
            m_offset = m_end = 0;
            return false;
        }
        m_offset = s.chunks.front().position;
        m_end = s.end;
        m_lead = s.lead;
        if (!m_lead.isEmpty()) {
            *piece = m_lead;
            return true;
        }
    }
    if (m_offset >= m_end || s.fd < 0)
        return false;
    const qint64 capacity = qMax<qint64>(1, s.fileLimits.bytes);
    const qint64 at = m_offset % capacity;
    const qint64 size = std::min({PieceBytes, m_end - m_offset, capacity - at});
    piece->resize(qsizetype(size));
    const ssize_t got = ::pread(s.fd, piece->data(), size_t(size), off_t(at));
    if (got <= 0) {
        m_offset = m_end;
        return false;
    }
    piece->resize(qsizetype(got));
    m_offset += got;
    return true;
}

qint64 HeldSong::heldBytes() const {
    State& s = *m_state;
    QMutexLocker lock(&s.mutex);
    qint64 held = s.queuedBytes;
    QMutexLocker io(&s.io);
    return held + s.heldOnFile();
}

void HeldSong::run() {
    State& s = *m_state;
    QMutexLocker lock(&s.mutex);
    for (;;) {
        while (s.queue.empty() && !s.quit)
            s.wake.wait(&s.mutex);
        if (s.quit)
            break;
        State::Item item = std::move(s.queue.front());
        s.queue.pop_front();
        if (item.buffer)
            s.queuedBytes -= qint64(gst_buffer_get_size(item.buffer.get()));
        const Limits limits = s.limits;
        // The file is taken before the queue is let go: take() sees this write whole.
        QMutexLocker io(&s.io);
        lock.unlock();
        switch (item.kind) {
        case State::Item::Buffer:
            s.write(item.buffer.get(), item.arrival);
            break;
        case State::Item::Reset:
        case State::Item::NextSong:
            s.reset(limits, item.kind == State::Item::NextSong);
            break;
        case State::Item::Marker:
            s.marked = true;
            s.written.wakeAll();
            break;
        }
        io.unlock();
        item.buffer.reset();
        lock.relock();
    }
}
