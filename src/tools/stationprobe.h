#pragma once
// Opens one station link as the player would, up to its first decoded audio: the player's
// scheme allowlist and playlist route (StreamRoute, without reconnects), then GStreamer's
// playbin into a fakesink, so nothing is heard and nothing is written.

#include "tools/probereport.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class StationProbe : public QObject {
    Q_OBJECT
public:
    // Throws RadioError when GStreamer cannot start or lacks playbin or fakesink.
    static void requireGStreamer();

    // Throws RadioError as requireGStreamer() does.
    explicit StationProbe(QObject* parent = nullptr);
    ~StationProbe() override;

    // After the first audio, waits up to milliseconds more for the stream to name its song
    // (ICY StreamTitle comes some seconds in), within the deadline; a title ends the wait. 0
    // (the default): done at the first audio. Set before start().
    void setTitleWait(int milliseconds);

    // Probes link; finished() follows from the event loop within deadlineMs and a little
    // more (never from inside start()). One probe per object.
    void start(const QString& link, int deadlineMs);
    // Stops at once, without finished(): pipeline, fetches and connections end here.
    void stop();
    const ProbeReport& report() const { return m_report; }

signals:
    void finished();

private:
    struct Private;
    std::unique_ptr<Private> d;
    ProbeReport m_report;
    friend struct Private;
};
