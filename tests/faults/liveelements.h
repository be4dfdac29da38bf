#pragma once
// Counts the GStreamer elements alive in this process, through GStreamer's own "leaks" tracer:
// its activity checkpoints list every element made and finalised since the last one, so the
// count is exact whatever the engine builds inside playbin. enable() must run before GStreamer
// is initialised (the tracer is chosen from GST_TRACERS at gst_init).

#include <QMap>
#include <QString>
#include <QtGlobal>

typedef struct _GstTracer GstTracer;

class LiveElements {
public:
    // Asks for the leaks tracer, watching elements only. Call before the first gst_init.
    static void enable();
    // After gst_init: finds the tracer and starts counting from zero. False when there is none.
    bool start();
    // Elements made since start() and not yet finalised.
    qint64 count();
    // The kinds of those elements and how many of each ("GstQueue2 x1, ..."), for messages.
    QString describe();
    // How many of one kind are alive.
    qint64 count(const QString& typeName);
    // Elements made since start(), finalised or not: unchanged while nothing was built.
    qint64 made();

private:
    GstTracer* m_tracer = nullptr;
    qint64 m_live = 0;
    qint64 m_made = 0;
    QMap<QString, qint64> m_byType;
};
