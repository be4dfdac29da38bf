#pragma once
// The still-encoded stream of a station cut into the pieces a recording may begin and end
// at: MPEG audio frames (MP3), ADTS frames (AAC) or Ogg pages. Bytes that belong to no frame
// (a broken start, a glitch of the server) come out as pieces of their own that no file may
// begin with. For Ogg it also keeps the current chain's header pages, so that a file begun in
// the middle of a chain can repeat them and decode, and the chain's title from its comments.
//
// Used on the recorder's writer thread only; not thread-safe.

#include <QByteArray>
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

    // The header pages of one chain held at most. Real ones are a few KiB; a cover picture in
    // the comments can make them some hundred.
    static constexpr qsizetype MaxHeaderBytes = 1024 * 1024;

    explicit StreamUnits(Format format = Format::Unknown);
    Format format() const { return m_format; }

    // Appends bytes and hands every whole piece to sink, in stream order.
    void feed(const char* data, qsizetype size, const Sink& sink);

    // Ogg: the header pages of the chain now playing, once complete; else empty (also for a
    // chain whose headers went past MaxHeaderBytes).
    QByteArray chainHeaders() const { return m_headersComplete ? m_headers : QByteArray(); }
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
