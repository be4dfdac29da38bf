#include "playback/streamrecorder.h"

#include "base/logging.h"
#include "playback/gsthandles.h"
#include "playback/heldsong.h"
#include "playback/recordingnames.h"
#include "playback/recordingwriter.h"
#include "playback/streamfacts.h"

#include <QMutex>

#include <cstring>
#include <vector>

namespace {

// What the probes share with the recorder. It outlives the recorder while a probe still
// holds it (GStreamer releases a probe's data when it lets the probe go).
struct Shared {
    explicit Shared(RecordingWriter::Reporter reporter)
        : writer(std::move(reporter)) {}

    RecordingWriter writer;
    // The song on air until a recording takes it; route orders each buffer of a holding tap
    // before or after the recording's start.
    HeldSong hold;
    QMutex route;
    QMutex mutex;
    struct Probe {
        GstPadHandle pad;
        gulong id;
    };
    std::vector<Probe> probes;
    // The element whose output is recorded now (a reference), so that its removal from the
    // pipeline ends the file.
    GstElementHandle tapped;
    bool detached = false;
};

// One probe on one pad: runs on that pad's streaming thread only.
struct Tap {
    std::shared_ptr<Shared> shared;
    GstElement* element; // not owned: the pad's element
    bool icy;
    bool active = false;
    // A stream of frames that names its songs (ICY): its song on air is held.
    bool holds = false;
    StreamUnits::Format format = StreamUnits::Format::Unknown;
};

// The element factory's name ("typefind", "icydemux"); empty when none.
const char* factoryName(GstElement* element) {
    GstElementFactory* factory = element ? gst_element_get_factory(element) : nullptr;
    return factory ? gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)) : "";
}

// The tags before the stream itself: a demuxer behind them is watched instead.
bool isTagWrapper(const char* media) {
    return !strcmp(media, "application/x-icy") || !strcmp(media, "application/x-id3") ||
           !strcmp(media, "application/x-apetag");
}

void noteCaps(Tap* tap, GstCaps* caps) {
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    const char* media = s ? gst_structure_get_name(s) : "";
    if (isTagWrapper(media)) {
        tap->active = false;
        return;
    }
    tap->active = true;
    StreamUnits::Format format = StreamUnits::Format::Unknown;
    QString extension;
    int version = 0;
    if (!strcmp(media, "audio/mpeg") && gst_structure_get_int(s, "mpegversion", &version)) {
        const char* streamFormat = gst_structure_get_string(s, "stream-format");
        int layer = 3;
        gst_structure_get_int(s, "layer", &layer);
        if (version == 1) {
            format = StreamUnits::Format::MpegAudio;
            extension = QStringLiteral("mp%1").arg(qBound(1, layer, 3));
        } else if (streamFormat && !strcmp(streamFormat, "adts")) {
            format = StreamUnits::Format::Adts;
            extension = QStringLiteral("aac");
        }
    } else if (!strcmp(media, "application/ogg") || !strcmp(media, "audio/ogg")) {
        format = StreamUnits::Format::Ogg;
        extension = QStringLiteral("ogg");
    }
    tap->format = format;
    tap->holds = tap->icy &&
                 (format == StreamUnits::Format::MpegAudio || format == StreamUnits::Format::Adts);
    tap->shared->hold.clear();
    {
        QMutexLocker lock(&tap->shared->mutex);
        tap->shared->tapped.reset(GST_ELEMENT(gst_object_ref(tap->element)));
    }
    tap->shared->writer.streamFormat(
        format, extension, tap->icy,
        format == StreamUnits::Format::Unknown ? QString::fromUtf8(media) : QString());
    // The caps' text is made only when the line is logged.
    qCDebug(lcPlayback) << "recorder watches" << GST_ELEMENT_NAME(tap->element) << "with"
                        << GCharHandle(gst_caps_to_string(caps)).get();
}

void forward(Tap* tap, GstBuffer* buffer) {
    if (tap->active && tap->holds) {
        QMutexLocker lock(&tap->shared->route);
        if (tap->shared->writer.isRecording())
            tap->shared->writer.data(buffer);
        else
            tap->shared->hold.append(buffer);
        return;
    }
    if (tap->active &&
        (tap->shared->writer.isRecording() ||
         (tap->format == StreamUnits::Format::Ogg && tap->shared->writer.wantsOggHeaders())))
        tap->shared->writer.data(buffer);
}

// On the streaming thread, for every buffer and downstream event of a watched pad: looks and
// takes references, nothing more.
GstPadProbeReturn onProbe(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* tap = static_cast<Tap*>(data);
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
        forward(tap, GST_PAD_PROBE_INFO_BUFFER(info));
    } else if (info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
        GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
        for (guint i = 0, n = gst_buffer_list_length(list); i < n; ++i)
            forward(tap, gst_buffer_list_get(list, i));
    } else if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        switch (GST_EVENT_TYPE(event)) {
        case GST_EVENT_CAPS: {
            GstCaps* caps = nullptr;
            gst_event_parse_caps(event, &caps);
            if (caps)
                noteCaps(tap, caps);
            break;
        }
        case GST_EVENT_TAG: {
            if (!tap->active)
                break;
            GstTagList* tags = nullptr;
            gst_event_parse_tag(event, &tags);
            if (const std::optional<QString> title = songTitleOf(tags)) {
                tap->shared->writer.title(*title);
                if (tap->holds) {
                    // The stream's first title names the song joined; a new one begins a song.
                    const QString held = tap->shared->hold.title();
                    if (held.isEmpty())
                        tap->shared->hold.setTitle(*title);
                    else if (held != *title)
                        tap->shared->hold.newSong(*title, true);
                }
            }
            break;
        }
        case GST_EVENT_STREAM_START:
        case GST_EVENT_EOS:
        case GST_EVENT_FLUSH_STOP:
            if (tap->active) {
                tap->shared->writer.streamEnded();
                tap->shared->hold.clear();
            }
            if (GST_EVENT_TYPE(event) == GST_EVENT_STREAM_START)
                tap->active = false; // until its caps tell what it is
            break;
        default:
            break;
        }
    }
    return GST_PAD_PROBE_OK;
}

void addProbe(const std::shared_ptr<Shared>& shared, GstPad* pad, GstElement* element, bool icy) {
    QMutexLocker lock(&shared->mutex);
    if (shared->detached)
        return;
    // Pads of streams that are gone (their element let them go).
    std::erase_if(shared->probes,
                  [](const Shared::Probe& probe) { return !GST_OBJECT_PARENT(probe.pad.get()); });
    auto* tap = new Tap{shared, element, icy};
    const gulong id = gst_pad_add_probe(
        pad,
        GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST |
                        GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
        &onProbe, tap, [](gpointer data) { delete static_cast<Tap*>(data); });
    if (id)
        shared->probes.push_back({GstPadHandle(GST_PAD(gst_object_ref(pad))), id});
}

// The data of a signal handler: a reference to Shared, released with the handler.
gpointer sharedData(const std::shared_ptr<Shared>& shared) {
    return new std::shared_ptr<Shared>(shared);
}
void releaseSharedData(gpointer data, GClosure*) {
    delete static_cast<std::shared_ptr<Shared>*>(data);
}
const std::shared_ptr<Shared>& sharedOf(gpointer data) {
    return *static_cast<std::shared_ptr<Shared>*>(data);
}

void onDemuxerPad(GstElement* element, GstPad* pad, gpointer data) {
    if (GST_PAD_IS_SRC(pad))
        addProbe(sharedOf(data), pad, element, !strcmp(factoryName(element), "icydemux"));
}

// Any thread: an element was added somewhere inside playbin. The stream is watched where it
// leaves decodebin's typefinder, or the ICY (ID3, APE) demuxer behind it: still encoded,
// without the metadata, before any parser or decoder.
void onElementAdded(GstBin*, GstBin* parent, GstElement* element, gpointer data) {
    const char* parentFactory = factoryName(GST_ELEMENT(parent));
    if (strcmp(parentFactory, "decodebin") && strcmp(parentFactory, "parsebin"))
        return;
    const char* name = factoryName(element);
    if (!strcmp(name, "typefind")) {
        GstPadHandle pad(gst_element_get_static_pad(element, "src"));
        if (pad)
            addProbe(sharedOf(data), pad.get(), element, false);
    } else if (!strcmp(name, "icydemux") || !strcmp(name, "id3demux") ||
               !strcmp(name, "apedemux")) {
        g_signal_connect_data(element, "pad-added", G_CALLBACK(onDemuxerPad),
                              sharedData(sharedOf(data)), releaseSharedData, GConnectFlags(0));
    }
}

// The watched element, or a bin around it, left the pipeline (Stop, another station): its
// stream ended.
void onElementRemoved(GstBin*, GstBin*, GstElement* element, gpointer data) {
    const std::shared_ptr<Shared>& shared = sharedOf(data);
    QMutexLocker lock(&shared->mutex);
    GstElement* tapped = shared->tapped.get();
    if (!tapped ||
        (tapped != element && !gst_object_has_as_ancestor(GST_OBJECT(tapped), GST_OBJECT(element))))
        return;
    shared->tapped.reset();
    shared->writer.streamEnded();
    shared->hold.clear();
}

} // namespace

struct StreamRecorder::Private {
    std::shared_ptr<Shared> shared;
    GstElementHandle playbin;
    gulong addedHandler = 0;
    gulong removedHandler = 0;
    QString folder;
    QString station;
    bool keepShort = false;
    int shortSeconds = RecordingWriter::ShortSeconds;
    bool recording = false;
    bool fromSongStart = false;
};

StreamRecorder::StreamRecorder(QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>()) {
    // On the writer thread: handed to the GUI thread. Events for a recorder that is gone are
    // dropped with it (and the writer ends before the recorder does).
    d->shared =
        std::make_shared<Shared>([this](RecordingWriter::Report report, const QString& text) {
            QMetaObject::invokeMethod(
                this,
                [this, report, text] {
                    switch (report) {
                    case RecordingWriter::Report::FileStarted:
                        emit fileStarted(text);
                        break;
                    case RecordingWriter::Report::FileSaved:
                        emit fileSaved(text);
                        break;
                    case RecordingWriter::Report::FileDropped:
                        emit fileDropped(text);
                        break;
                    case RecordingWriter::Report::Failed:
                        if (!d->recording)
                            break;
                        d->recording = false;
                        d->fromSongStart = false;
                        joinedMidSong();
                        emit failed(text);
                        emit recordingChanged(false);
                        break;
                    }
                },
                Qt::QueuedConnection);
        });
}

StreamRecorder::~StreamRecorder() {
    detach();
    d->shared->writer.shutdown();
}

QString StreamRecorder::defaultFolder() {
    return RecordingNames::defaultFolder();
}

QString StreamRecorder::folder() const {
    return d->folder.isEmpty() ? defaultFolder() : d->folder;
}

void StreamRecorder::setFolder(const QString& folder) {
    d->folder = folder;
}

bool StreamRecorder::keepShortRecordings() const {
    return d->keepShort;
}

void StreamRecorder::setKeepShortRecordings(bool keep) {
    d->keepShort = keep;
    d->shared->writer.setKeepShortRecordings(keep);
}

void StreamRecorder::attach(GstElement* playbin) {
    detach();
    if (!playbin)
        return;
    {
        QMutexLocker lock(&d->shared->mutex);
        d->shared->detached = false;
    }
    d->playbin.reset(GST_ELEMENT(gst_object_ref(playbin)));
    d->addedHandler =
        g_signal_connect_data(playbin, "deep-element-added", G_CALLBACK(onElementAdded),
                              sharedData(d->shared), releaseSharedData, GConnectFlags(0));
    d->removedHandler =
        g_signal_connect_data(playbin, "deep-element-removed", G_CALLBACK(onElementRemoved),
                              sharedData(d->shared), releaseSharedData, GConnectFlags(0));
}

void StreamRecorder::detach() {
    if (!d->playbin)
        return;
    g_signal_handler_disconnect(d->playbin.get(), d->addedHandler);
    g_signal_handler_disconnect(d->playbin.get(), d->removedHandler);
    std::vector<Shared::Probe> probes;
    {
        QMutexLocker lock(&d->shared->mutex);
        d->shared->detached = true;
        probes.swap(d->shared->probes);
        if (d->shared->tapped) {
            d->shared->tapped.reset();
            d->shared->writer.streamEnded();
        }
    }
    for (const Shared::Probe& probe : probes)
        gst_pad_remove_probe(probe.pad.get(), probe.id);
    d->playbin.reset();
}

void StreamRecorder::setShortSongSeconds(int seconds) {
    d->shortSeconds = seconds;
}

void StreamRecorder::start(const QString& station) {
    d->station = station;
    {
        // Every buffer before the start is in the song taken, every one after it goes to the
        // writer.
        QMutexLocker lock(&d->shared->route);
        RecordingWriter::Settings settings{folder(), station, d->keepShort, d->shortSeconds,
                                           nullptr};
        if (!d->recording)
            settings.held = d->shared->hold.take();
        if (settings.held)
            d->fromSongStart = settings.held->fromStart();
        else if (!d->recording)
            d->fromSongStart = false;
        d->shared->writer.start(settings);
    }
    if (!std::exchange(d->recording, true))
        emit recordingChanged(true);
}

void StreamRecorder::joinedMidSong() {
    // What the stream brings now is the rest of a song whose start went to the recording.
    QMutexLocker lock(&d->shared->route);
    d->shared->hold.newSong(d->shared->hold.title(), false);
}

bool StreamRecorder::isRecordingFromSongStart() const {
    return d->recording && d->fromSongStart;
}

void StreamRecorder::setHoldLimits(qint64 bytes, qint64 milliseconds) {
    d->shared->hold.setLimits({bytes, milliseconds});
}

qint64 StreamRecorder::heldBytes() const {
    return d->shared->hold.heldBytes();
}

void StreamRecorder::stop() {
    {
        QMutexLocker lock(&d->shared->route);
        d->shared->writer.stop();
    }
    if (d->recording)
        joinedMidSong();
    d->fromSongStart = false;
    if (std::exchange(d->recording, false))
        emit recordingChanged(false);
}

bool StreamRecorder::isRecording() const {
    return d->recording;
}

void StreamRecorder::setStation(const QString& station) {
    d->station = station;
    d->shared->writer.setStation(station);
}

QString StreamRecorder::station() const {
    return d->station;
}
