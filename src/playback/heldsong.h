#pragma once
// The song on air, held from its first byte, so that a recording begun in the middle of a song
// can still be the whole song: the still-encoded stream as the recorder's probe sees it (ICY
// metadata taken out), from the song's start (a new title) or from where the stream began,
// bounded by Limits (over them the oldest part goes). Only the one song: a new title lets the
// song before go.
//
// What is held lies in one file of the program's cache folder, opened without a name
// (O_TMPFILE; where the file system cannot, made new with O_EXCL and unlinked at once): no link
// is ever followed, nothing outlives the program, and there is never more than one such file.
// A thread of its own writes what arrives, at the stream's own rate, so the stream's thread
// only queues a buffer reference; a disk that does not keep up loses the held song, never the
// sound. When the song ends the file is emptied.
//
// append(), newSong(), setTitle() and clear() come from the stream's thread; take() from any
// thread. A taken Song is read on the recorder's writer thread.

#include <QByteArray>
#include <QString>

#include <memory>

typedef struct _GstBuffer GstBuffer;
class QThread;

class HeldSong {
public:
    struct Limits {
        qint64 bytes;
        qint64 milliseconds;
    };
    static constexpr Limits DefaultLimits{16 * 1024 * 1024, 20 * 60 * 1000};
    // Buffers queued for the thread and not yet written at most; beyond it the song held is
    // let go (the disk does not keep up).
    static constexpr qint64 MaxQueuedBytes = 2 * 1024 * 1024;

    struct State;
    // A held song handed over: its bytes in stream order, read once. The hold takes nothing new
    // until it is read or gone.
    class Song {
    public:
        explicit Song(std::shared_ptr<State> state);
        ~Song();
        Song(const Song&) = delete;
        Song& operator=(const Song&) = delete;
        // The song's title as the stream named it; empty when it named none yet.
        QString title() const { return m_title; }
        // Held from the song's first byte (its title came while the stream played).
        bool fromStart() const { return m_fromStart; }
        qint64 bytes() const { return m_bytes; }
        // The next piece (at most 64 KiB) into piece; false at the end (or when the file
        // cannot be read). A song held from its start begins with leadBytes() of the song
        // before it: the frame its first byte falls in began there.
        bool read(QByteArray* piece);
        qint64 leadBytes() const { return m_lead.size(); }

    private:
        friend class HeldSong;
        std::shared_ptr<State> m_state;
        QString m_title;
        bool m_fromStart = false;
        qint64 m_bytes = 0;
        qint64 m_offset = -1; // the next byte of the file to read; -1: not begun
        qint64 m_end = 0;
        QByteArray m_lead;
    };

    // folder: where the file is opened (made when missing); empty: defaultFolder().
    explicit HeldSong(const QString& folder = QString(), Limits limits = DefaultLimits);
    // Ends the thread and closes the file.
    ~HeldSong();
    HeldSong(const HeldSong&) = delete;
    HeldSong& operator=(const HeldSong&) = delete;

    // $XDG_CACHE_HOME/lumra-radio (~/.cache/lumra-radio).
    static QString defaultFolder();
    // From the next song on.
    void setLimits(Limits limits);

    // The stream's thread: a buffer of the stream (a reference is taken).
    void append(GstBuffer* buffer);
    // A new song begins with the next buffer; fromStart: its first byte is the next (a title
    // changed while the stream played), else it is joined in its middle (a stream began).
    void newSong(const QString& title, bool fromStart);
    // Names the song held without letting it go (the stream's first title).
    void setTitle(const QString& title);
    // Nothing is held (the stream ended, or a recording takes it from here on).
    void clear();
    QString title() const;

    // The song held so far, or null when nothing is held; the hold is empty afterwards.
    std::shared_ptr<Song> take();

    // Bytes held (written and queued); for tests and benchmarks.
    qint64 heldBytes() const;

private:
    void run();

    std::shared_ptr<State> m_state;
    std::unique_ptr<QThread> m_thread;
};
