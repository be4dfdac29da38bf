#pragma once
// Fetches a station link with libcurl on the GUI thread's event loop (curl's multi interface
// driven by socket notifiers and a timer, so the window never waits) and tells whether it is a
// playlist, and which streams it lists.

#include "playback/playlist.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class PlaylistFetcher : public QObject {
    Q_OBJECT
public:
    // Bodies beyond this are no playlist the program takes.
    static constexpr qsizetype MaxBytes = 1024 * 1024;

    struct Result {
        // None: the link is no playlist (a stream, or something for GStreamer to judge).
        PlaylistFormat format = PlaylistFormat::None;
        // The streams it lists, resolved against the address it was finally fetched from.
        QStringList entries;
        // Why the link could not be fetched; empty when it could.
        QString error;
    };

    explicit PlaylistFetcher(QObject* parent = nullptr);
    ~PlaylistFetcher() override;

    // Starts fetching link; drops a fetch under way without a word. The answer comes as
    // finished(), always later from the event loop, never from inside start().
    void start(const QString& link);
    void cancel();
    bool isRunning() const;

    // Seconds allowed to connect, and without a single byte afterwards (defaults 5 and 5).
    void setTimeouts(int connectSeconds, int stallSeconds);

signals:
    void finished(const PlaylistFetcher::Result& result);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
