#pragma once
// The recorder's writer: a thread of its own that takes the still-encoded stream, as the
// stream's thread hands it over, and writes each song to a file of its own. The stream's
// thread only queues (a buffer reference, a title); the files, the disk and their errors are
// this thread's, so a slow or full disk never holds up the sound.
//
// Every public function may be called from any thread. Reports come on the writer's thread.

#include "playback/gsthandles.h"
#include "playback/heldsong.h"
#include "playback/streamunits.h"

#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <atomic>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>

class QThread;

class RecordingWriter {
public:
    struct Settings {
        // Created when recording starts; each station gets a folder of its own inside.
        QString folder;
        QString station;
        bool keepShortRecordings = false;
        // A song shorter than this (seconds of sound) is dropped unless keepShortRecordings;
        // with no title yet on an ICY stream, a file begins once this much sound is held.
        int shortSeconds = ShortSeconds;
        // The song on air as it was held until now: the recording begins with it.
        std::shared_ptr<HeldSong::Song> held;
    };
    enum class Report { FileStarted, FileSaved, FileDropped, Failed };
    // Called on the writer's thread with a file's path, or the message of a failure (then the
    // recording has stopped).
    using Reporter = std::function<void(Report, const QString&)>;

    // A song shorter than this (seconds of sound) is dropped unless keepShortRecordings.
    static constexpr int ShortSeconds = 30;
    // Bytes queued and not yet written at most; beyond it the recording stops (the disk does
    // not keep up) and the stream goes on.
    static constexpr qsizetype MaxQueuedBytes = 8 * 1024 * 1024;

    explicit RecordingWriter(Reporter reporter);
    // Ends the open file and the thread.
    ~RecordingWriter();
    RecordingWriter(const RecordingWriter&) = delete;
    RecordingWriter& operator=(const RecordingWriter&) = delete;

    // The stream's thread: what the stream is (from its caps); a new format ends the open
    // file. unsupported names a format that cannot be recorded (Format::Unknown).
    void streamFormat(StreamUnits::Format format, const QString& extension, bool icy,
                      const QString& unsupported = QString());
    // Whether buffers are wanted now: while recording, and for Ogg until its chain's header
    // pages, which a later file repeats, are held (or found unbounded). Nothing else of the
    // recorder runs while it does not record.
    bool isRecording() const { return m_recording.load(std::memory_order_relaxed); }
    bool wantsOggHeaders() const { return m_wantsHeaders.load(std::memory_order_relaxed); }
    // A new Ogg chain begins in the buffers that follow (the streaming thread saw its first
    // page go by while it fed nothing): they are fed until that chain's headers are held.
    // Call it before handing over those buffers; any thread.
    void oggChainAhead();
    // Takes a reference to buffer.
    void data(GstBuffer* buffer);
    // The stream named the song now on air (ICY StreamTitle).
    void title(const QString& title);
    // The stream ended or another began: the open file ends. A song's file of a stream with ICY
    // titles (MP3, AAC) is only held open until the player tells whether the station is being
    // tried again (reconnecting): then the next stream goes on in it when it comes back in the
    // same format with the same title, and a new title begins a file of its own.
    void streamEnded();
    // The player's side: whether the stream that ended is being opened again (a drop).
    void reconnecting(bool again);

    // The caller's side: start with settings, stop (the open file ends whole), another
    // station (the open file ends; the next begins in that station's folder).
    void start(const Settings& settings);
    void stop();
    void setStation(const QString& station);
    void setKeepShortRecordings(bool keep);
    // Ends the open file and the thread; later calls are ignored.
    void shutdown();

private:
    enum class Kind {
        Format,
        Data,
        ChainAhead,
        Title,
        StreamEnd,
        Start,
        Stop,
        Station,
        KeepShort,
        Reconnecting
    };
    struct Item {
        explicit Item(Kind what)
            : kind(what) {}
        Kind kind;
        GstBufferHandle buffer;
        QString text;
        QString extra;
        StreamUnits::Format format = StreamUnits::Format::Unknown;
        bool flag = false;
        Settings settings;
    };
    void push(Item item);
    void run();
    void process(Item& item);
    void onUnit(const StreamUnits::Unit& unit);
    void writeHeld(HeldSong::Song& song);
    void openFile();
    void write(const QByteArray& bytes);
    void endFile();
    // The stream of the open file ended: the file is held open for a reconnect, or ends.
    void holdOrEndFile();
    // The stream that came back named its song (or never will): same, it goes on in the held
    // file; else that file ends and the song gets a file of its own.
    void finishResume(bool sameSong);
    // Closes the open file and keeps it as a song, or drops it when it is short and short songs
    // are not kept; false when it did not flush or close whole (error: that call's errno).
    // path: the file's.
    bool closeFile(int* error, QString* path);
    void fail(const QString& message);
    void failWith(int error, const QString& path);
    // The chosen folder could not be made (errno error).
    void failMaking(int error, const QString& folder);
    // An Ogg stream whose header pages never end within StreamUnits' bound.
    void failUnrecordableOgg();

    Reporter m_reporter;
    std::unique_ptr<QThread> m_thread;

    // Shared between the threads.
    QMutex m_mutex;
    QWaitCondition m_wake;
    std::deque<Item> m_queue;
    qsizetype m_queuedBytes = 0;
    bool m_quit = false;
    std::atomic<bool> m_recording{false};
    std::atomic<bool> m_overflow{false};
    // Set by a new stream (its caps, its end); cleared by the writer once the headers are held,
    // unless another new stream is queued behind.
    std::atomic<bool> m_wantsHeaders{true};
    std::atomic<int> m_streamsQueued{0};

    // The writer thread's own.
    StreamUnits m_units;
    QString m_extension;
    bool m_icy = false;
    QString m_unsupported;
    bool m_active = false;
    Settings m_settings;
    QString m_title;
    struct FileTraits {
        static void release(FILE* file) { fclose(file); }
    };
    UniqueHandle<FILE, FileTraits> m_file;
    QString m_path;
    QString m_fileTitle;
    double m_seconds = 0;
    bool m_split = false;
    // A stream with ICY titles that has not named its song yet: held back until it does, so
    // that the file gets the song's name.
    bool m_waiting = false;
    // The player tries the station again (m_reconnecting). The open file's stream ended and the
    // file is held open for it (m_suspended), or it came back and its first bytes are held in
    // m_held until it names its song (m_resuming, since m_resumeStart).
    bool m_reconnecting = false;
    bool m_suspended = false;
    bool m_resuming = false;
    QDateTime m_resumeStart;
    // The station changed while a stream played: what is left of that stream is the station
    // before's and goes into no file (the next stream, which announces its format, is the new
    // station's).
    bool m_streamOfStationBefore = false;
    QByteArray m_held;
    double m_heldSeconds = 0;
    QDateTime m_start;
};
