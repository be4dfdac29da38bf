#pragma once
// Records what plays: the stream of the engine's playbin as it arrives, still encoded (MP3
// stays MP3, Ogg stays Ogg, AAC stays ADTS; ICY metadata taken out), each song to a file of
// its own in <folder>/<station>/, named "<time> <song>.<ext>" after the title the stream
// gives. While nothing is recorded, the song on air of a stream that names its songs is held
// from its first byte (HeldSong, in the cache folder), so that a recording started in its
// middle begins with it: the file is the whole song. The sound is never touched: the recorder looks
// at the stream through a pad probe behind the ICY demuxer inside playbin's decodebin and only
// takes references to its buffers; a writer thread of its own does all file work (RecordingWriter).
// A full disk, a folder that is gone or cannot be written stop the recording with failed(); the
// stream plays on.
//
// The recorder reads the song title from the stream itself, as a tag event in the probe's own
// buffer order, rather than taking the engine's streamTitleChanged: the bus message comes later
// and on another thread, and only the tag's place among the buffers tells the byte where one
// song ends and the next begins. It reads it as the engine does (songTitleOf, streamfacts.h),
// trimmed, so a file is named after the song the listener sees.
//
// Lives on the GUI thread; its signals come there. The engine calls attach() once with its
// playbin, before it plays; the window starts and stops recording and tells each station.

#include <QObject>
#include <QString>

#include <memory>

typedef struct _GstElement GstElement;

class StreamRecorder : public QObject {
    Q_OBJECT
public:
    explicit StreamRecorder(QObject* parent = nullptr);
    // Detaches, ends the open file whole and ends the writer.
    ~StreamRecorder() override;

    // $XDG_MUSIC_DIR/Lumra Radio (~/Music/Lumra Radio when the desktop names no music folder).
    static QString defaultFolder();
    QString folder() const;
    // Used from the next start() on; empty: defaultFolder().
    void setFolder(const QString& folder);
    // Songs shorter than 30 s (jingles, a song cut at the start or at Stop) are dropped
    // unless kept; dropped by default. Takes effect at once.
    bool keepShortRecordings() const;
    void setKeepShortRecordings(bool keep);
    // The 30 s of the rule above, used from the next start() on (tests shorten it).
    void setShortSongSeconds(int seconds);

    // Watches playbin (a reference is taken) for the streams it plays; the one attached
    // before goes. Attach before it plays: a stream that is playing already is seen from its
    // next start on.
    void attach(GstElement* playbin);
    void detach();

    // Records the stream now playing, and every one after it, into station's folder. A
    // stream that ends (Stop, another station, a drop) ends its file whole; the next stream
    // played is recorded too, into the folder of the station setStation() last named.
    void start(const QString& station);
    // Ends the open file whole (a song shorter than 30 s is dropped unless kept).
    void stop();
    bool isRecording() const;
    // Recording, and the file on air began with the song's first byte (its start was held).
    bool isRecordingFromSongStart() const;
    // The bounds of the song held (by default 16 MiB and 20 minutes), from its next song; no
    // bytes: nothing is held.
    void setHoldLimits(qint64 bytes, qint64 milliseconds);
    // Bytes of the song held now; for tests and benchmarks.
    qint64 heldBytes() const;
    // Another station plays: the open file ends, the next one goes to this station's folder.
    void setStation(const QString& station);
    QString station() const;

signals:
    void recordingChanged(bool recording);
    // A file was opened; saved (closed whole) or dropped (shorter than 30 s, deleted).
    void fileStarted(const QString& path);
    void fileSaved(const QString& path);
    void fileDropped(const QString& path);
    // The recording stopped on its own: message says why, for a message box ("Snimanje je
    // zaustavljeno: na disku nema mjesta (...)."). recordingChanged(false) follows.
    void failed(const QString& message);

private:
    void joinedMidSong();
    struct Private;
    std::unique_ptr<Private> d;
};
