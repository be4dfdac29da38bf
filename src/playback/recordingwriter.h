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
    // Takes a reference to buffer.
    void data(GstBuffer* buffer);
    // The stream named the song now on air (ICY StreamTitle).
    void title(const QString& title);
    // The stream ended or another began: the open file ends.
    void streamEnded();

    // The caller's side: start with settings, stop (the open file ends whole), another
    // station (the open file ends; the next begins in that station's folder).
    void start(const Settings& settings);
    void stop();
    void setStation(const QString& station);
    void setKeepShortRecordings(bool keep);
    // Ends the open file and the thread; later calls are ignored.
    void shutdown();

private:
    enum class Kind { Format, Data, Title, StreamEnd, Start, Stop, Station, KeepShort };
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
    // The station changed while a stream played: what is left of that stream is the station
    // before's and goes into no file (the next stream, which announces its format, is the new
    // station's).
    bool m_streamOfStationBefore = false;
    QByteArray m_held;
    double m_heldSeconds = 0;
    QDateTime m_start;
};
