#pragma once
// The still-encoded stream of a station cut into the pieces a recording may begin and end
// at: MPEG audio frames (MP3), ADTS frames (AAC) or Ogg pages. Bytes that belong to no frame
// (a broken start, a glitch of the server) come out as pieces of their own that no file may
// begin with. For Ogg it also keeps the current chain's header pages, so that a file begun in
// the middle of a chain can repeat them and decode, and the chain's title from its comments.
//
// Used on the recorder's writer thread only; not thread-safe.

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

class StreamUnits {
public:
    enum class Format { Unknown, MpegAudio, Adts, Ogg };

    struct Unit {
        QByteArray bytes;
        // A frame or a page: a file may begin here.
        bool boundary = false;
        // Seconds of sound in it (0 when unknown, and for pages without a time of their own).
        double seconds = 0;
        // Ogg: the first page of a new chain (a new song on Icecast's Ogg mounts).
        bool chainStart = false;
        // Ogg: a header page of the chain; the last of them has headersComplete.
        bool header = false;
        bool headersComplete = false;
    };
    using Sink = std::function<void(const Unit&)>;

    // Ogg: header pages held at most. A chain whose headers do not end within them (a first
    // logical stream that never completes them, such as a skeleton) cannot be recorded, and
    // its pages are not held.
    static constexpr qsizetype MostHeaderBytes = 2 * 1024 * 1024;

    explicit StreamUnits(Format format = Format::Unknown);
    Format format() const { return m_format; }

    // Appends bytes and hands every whole piece to sink, in stream order.
    void feed(const char* data, qsizetype size, const Sink& sink);

    // Ogg: the header pages of the chain now playing, once complete; else empty.
    QByteArray chainHeaders() const { return m_headersComplete ? m_headers : QByteArray(); }
    // Ogg: the chain's headers went beyond MostHeaderBytes without ending.
    bool headersUnbounded() const { return m_headersUnbounded; }
    // Ogg: whether header pages are still wanted (the chain's are neither complete nor
    // unbounded).
    bool wantsHeaders() const { return !m_headersComplete && !m_headersUnbounded; }
    // Ogg: "ARTIST - TITLE" or "TITLE" from the chain's comments; empty when none.
    QString chainTitle() const { return m_chainTitle; }
    // Ogg: "opus" for Ogg Opus, else "ogg".
    QString oggExtension() const { return m_opus ? QStringLiteral("opus") : QStringLiteral("ogg"); }

private:
    quint32 fixedBits(const uchar* p) const;
    qsizetype mpegFrameLength(const uchar* p, double* seconds) const;
    qsizetype adtsFrameLength(const uchar* p, double* seconds) const;
    void oggPage(const QByteArray& page, Unit* unit);
    void notePacket(const QByteArray& packet);

    Format m_format;
    QByteArray m_pending;
    // MPEG audio and ADTS: locked on frames whose header agrees with m_fixed.
    bool m_synced = false;
    quint32 m_fixed = 0;

    // Ogg chain state.
    QByteArray m_headers;
    bool m_headersComplete = false;
    bool m_headersUnbounded = false;
    QList<quint32> m_chainSerials; // of the chain's BOS pages
    quint32 m_serial = 0;
    int m_packets = 0;
    int m_headerPackets = 0; // 0: unknown codec, ends at the first page with a time
    QByteArray m_packet;
    QString m_chainTitle;
    quint32 m_rate = 0;
    qint64 m_lastGranule = -1;
    qint64 m_lastSequence = -1; // page sequence number of the chain's page before; -1: none
    bool m_opus = false;
};
