#include "tools/stationprobe.h"

#include "base/radioerror.h"
#include "playback/gsthandles.h"
#include "playback/gststartup.h"
#include "playback/playlist.h"
#include "playback/streamfacts.h"
#include "playback/streamroute.h"
#include "tools/httpcheck.h"

#include <gst/gst.h>

#include <QUrl>

#include <atomic>
#include <climits>
#include <memory>

namespace {

// playbin's GstPlayFlags; the enum lives in the plug-in, not in an installed header.
constexpr guint PlayFlagVideo = 1u << 0;
constexpr guint PlayFlagAudio = 1u << 1;
constexpr guint PlayFlagText = 1u << 2;
constexpr guint PlayFlagVis = 1u << 3;

// GStreamer started as the player starts it (the same libsoup under its http source); throws
// RadioError when it cannot start.
void requireStartedGStreamer() {
    if (const QString problem = startGStreamer(); !problem.isEmpty())
        throw RadioError(QStringLiteral("GStreamer could not be started: ") + problem);
}

// A header's text from souphttpsrc's structure: a string, or the first of an array of them.
QString headerText(const GValue* value) {
    if (value && GST_VALUE_HOLDS_ARRAY(value) && gst_value_array_get_size(value) > 0)
        value = gst_value_array_get_value(value, 0);
    return value && G_VALUE_HOLDS_STRING(value) ? QString::fromUtf8(g_value_get_string(value))
                                                : QString();
}

QString headerNamed(const GstStructure* headers, const char* name) {
    QString found;
    struct Search {
        const char* name;
        QString* found;
    } search{name, &found};
    gst_structure_foreach(
        headers,
        [](GQuark field, const GValue* value, gpointer data) -> gboolean {
            auto* s = static_cast<Search*>(data);
            if (g_ascii_strcasecmp(g_quark_to_string(field), s->name) != 0)
                return TRUE;
            *s->found = headerText(value);
            return FALSE;
        },
        &search);
    return found;
}

// Whether GStreamer's error says that what it read is no stream it can play (no known type, a
// wrong one, no decoder, no frames), rather than that reading or playing it broke.
bool isContentError(const GError* error) {
    if (!error)
        return false;
    if (error->domain == GST_CORE_ERROR)
        return error->code == GST_CORE_ERROR_MISSING_PLUGIN;
    if (error->domain != GST_STREAM_ERROR)
        return false;
    switch (error->code) {
    case GST_STREAM_ERROR_TYPE_NOT_FOUND:
    case GST_STREAM_ERROR_WRONG_TYPE:
    case GST_STREAM_ERROR_CODEC_NOT_FOUND:
    case GST_STREAM_ERROR_DECODE:
    case GST_STREAM_ERROR_DEMUX:
    case GST_STREAM_ERROR_FORMAT:
        return true;
    default:
        return false;
    }
}

// What the row's detail says of bytes that came but made no audio.
QString noStreamText(qint64 bytes, bool more) {
    return (more ? QStringLiteral("the server sent more than %1 bytes that are no audio stream")
                 : QStringLiteral("the server sent %1 bytes that are no audio stream"))
        .arg(bytes);
}

} // namespace

struct StationProbe::Private {
    explicit Private(StationProbe* probe)
        : q(probe) {}

    StationProbe* q;
    StreamRoute route{{[this](const QString& address) { openStream(address); }, [] {},
                       [this] { routeFailed(); }}};
    GstElementHandle pipeline;
    GstBusHandle bus;
    GstPadHandle sinkPad;
    gulong padProbe = 0;
    QTimer deadline;
    // The wait for a title after the first audio.
    QTimer titleWait;
    int titleWaitMs = 0;
    QElapsedTimer clock;
    HttpCheck* answerCheck = nullptr; // child of q, made when needed
    int deadlineMs = 0;
    bool done = false;

    // Counts the streams opened; a message or buffer of an earlier one is dropped. Read on
    // GStreamer's threads.
    std::atomic<quint64> generation{0};
    std::atomic_bool audioSeen{false};
    // Bytes the http source (any source) of the stream opened last has handed on.
    std::atomic<quint64> bytesIn{0};

    QString link;
    // What the stream opened last told so far.
    bool answered = false;
    QString lastError;
    // lastError says that what came is no stream GStreamer can play (or it ended before any
    // audio), not that reading or playing it broke.
    bool lastErrorIsContent = false;
    guint nominalBitRate = 0;
    guint currentBitRate = 0;
    guint icyKbits = 0;

    ProbeReport& report() { return q->m_report; }

    // The bit rate as the player picks it (one rule for both, streamfacts.h).
    int chosenBitRate() const { return ::chosenBitRate(nominalBitRate, currentBitRate, icyKbits); }

    void build() {
        requireStartedGStreamer();
        GstElement* playbin = gst_element_factory_make("playbin", nullptr);
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        if (!playbin || !sink) {
            if (playbin)
                gst_object_unref(gst_object_ref_sink(playbin));
            if (sink)
                gst_object_unref(gst_object_ref_sink(sink));
            throw RadioError(QStringLiteral("GStreamer has no playbin or fakesink element; "
                                            "install gstreamer1.0-plugins-base"));
        }
        pipeline.reset(GST_ELEMENT(gst_object_ref_sink(playbin)));
        guint flags = 0;
        g_object_get(playbin, "flags", &flags, nullptr);
        flags = (flags | PlayFlagAudio) & ~(PlayFlagVideo | PlayFlagText | PlayFlagVis);
        g_object_set(playbin, "flags", flags, nullptr);
        // No clock to wait for: the first buffer is all that is wanted, as soon as it is there.
        g_object_set(sink, "sync", FALSE, nullptr);
        sinkPad.reset(gst_element_get_static_pad(sink, "sink"));
        g_object_set(playbin, "audio-sink", sink, nullptr); // playbin takes the reference
        padProbe = gst_pad_add_probe(
            sinkPad.get(),
            GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
            &Private::onBuffer, this, nullptr);
        bus.reset(gst_element_get_bus(playbin));
        gst_bus_set_sync_handler(bus.get(), &Private::onBusMessage, this, nullptr);
        // Each stream's source, as playbin makes it: its output is counted, so that a server
        // that sent bytes which are no audio is told from one that sent nothing.
        g_signal_connect(playbin, "source-setup", G_CALLBACK(&Private::onSourceSetup), this);
    }

    // Runs on the thread that starts the stream (inside openStream's state change).
    static void onSourceSetup(GstElement*, GstElement* source, gpointer data) {
        GstPadHandle pad(gst_element_get_static_pad(source, "src"));
        if (!pad)
            return;
        // Goes with the source's pad; counts on the source's streaming thread.
        gst_pad_add_probe(
            pad.get(), GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
            [](GstPad*, GstPadProbeInfo* info, gpointer probeData) -> GstPadProbeReturn {
                auto* self = static_cast<Private*>(probeData);
                if (GstBuffer* buffer = gst_pad_probe_info_get_buffer(info))
                    self->bytesIn += gst_buffer_get_size(buffer);
                else if (GstBufferList* list = gst_pad_probe_info_get_buffer_list(info))
                    self->bytesIn += gst_buffer_list_calculate_size(list);
                return GST_PAD_PROBE_OK;
            },
            data, nullptr);
    }

    ~Private() {
        if (pipeline)
            gst_element_set_state(pipeline.get(), GST_STATE_NULL);
        if (sinkPad && padProbe)
            gst_pad_remove_probe(sinkPad.get(), padProbe);
        if (bus)
            gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
    }

    // Stops whatever plays; from here on nothing of it is handled.
    void halt() {
        if (pipeline)
            gst_element_set_state(pipeline.get(), GST_STATE_NULL);
        // Every streaming thread of the old stream has ended inside the call above.
        ++generation;
        audioSeen = false;
    }

    // Runs on a streaming thread, before the buffer reaches the sink.
    static GstPadProbeReturn onBuffer(GstPad*, GstPadProbeInfo*, gpointer data) {
        auto* self = static_cast<Private*>(data);
        if (!self->audioSeen.exchange(true)) {
            const quint64 opened = self->generation;
            QMetaObject::invokeMethod(
                self->q,
                [self, opened] {
                    if (opened == self->generation)
                        self->firstAudio();
                },
                Qt::QueuedConnection);
        }
        return GST_PAD_PROBE_OK;
    }

    // Runs on whichever thread posts the message: hands it to the probe's thread. A sync
    // handler that answers GST_BUS_DROP owns the message and must unref it (the bus does not).
    // Each message holds a reference to the element that posted it: one not unreffed kept the
    // whole pipeline alive after the probe ended, and with it souphttpsrc's session, its
    // thread, the thread's wakeup descriptor and the connection, one of each per probed row.
    static GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer data) {
        auto* self = static_cast<Private*>(data);
        GstMessageHandle owned(message);
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ERROR:
        case GST_MESSAGE_EOS:
        case GST_MESSAGE_TAG:
        case GST_MESSAGE_ELEMENT: {
            std::shared_ptr<GstMessage> held(owned.release(), &gst_message_unref);
            const quint64 opened = self->generation;
            QMetaObject::invokeMethod(
                self->q,
                [self, held, opened] {
                    if (opened == self->generation && !self->done)
                        self->handle(held.get());
                },
                Qt::QueuedConnection);
            break;
        }
        default:
            break;
        }
        return GST_BUS_DROP;
    }

    void openStream(const QString& address) {
        halt();
        answered = false;
        bytesIn = 0;
        lastError.clear();
        lastErrorIsContent = false;
        nominalBitRate = currentBitRate = icyKbits = 0;
        ProbeReport& r = report();
        r.finalAddress = address;
        r.httpStatus = 0;
        r.contentType.clear();
        r.codec.clear();
        r.streamName.clear();
        r.title.clear();
        // Playlist entries come filtered already; a link is checked in start().
        if (!isNetworkStreamAddress(QUrl(address, QUrl::TolerantMode))) {
            failLater(QStringLiteral("not a network stream address"));
            return;
        }
        g_object_set(pipeline.get(), "uri", address.toUtf8().constData(), nullptr);
        if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
            failLater(QStringLiteral("playbin refused it"));
    }

    void failLater(const QString& why) {
        const quint64 opened = generation;
        QMetaObject::invokeMethod(
            q,
            [this, why, opened] {
                if (opened == generation && !done)
                    streamFailed(false, why);
            },
            Qt::QueuedConnection);
    }

    void handle(GstMessage* message) {
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ERROR: {
            GError* rawError = nullptr;
            gchar* rawDebug = nullptr;
            gst_message_parse_error(message, &rawError, &rawDebug);
            GErrorHandle error(rawError);
            GCharHandle debug(rawDebug);
            streamFailed(error && error.get()->domain == GST_RESOURCE_ERROR,
                         QString::fromUtf8(error ? error.get()->message : "error"),
                         isContentError(error.get()));
            break;
        }
        case GST_MESSAGE_EOS:
            streamFailed(false, QStringLiteral("the stream ended"), true);
            break;
        case GST_MESSAGE_TAG:
            noteTags(message);
            break;
        case GST_MESSAGE_ELEMENT:
            noteHeaders(message);
            break;
        default:
            break;
        }
    }

    void noteTags(GstMessage* message) {
        GstTagList* raw = nullptr;
        gst_message_parse_tag(message, &raw);
        GstTagListHandle tags(raw);
        guint value = 0;
        if (gst_tag_list_get_uint(tags.get(), GST_TAG_NOMINAL_BITRATE, &value) && value > 0)
            nominalBitRate = value;
        if (gst_tag_list_get_uint(tags.get(), GST_TAG_BITRATE, &value) && value > 0)
            currentBitRate = value;
        gchar* codec = nullptr;
        if (gst_tag_list_get_string(tags.get(), GST_TAG_AUDIO_CODEC, &codec)) {
            GCharHandle owned(codec);
            report().codec = QString::fromUtf8(owned.get());
        }
        // icydemux hands StreamTitle on as the title (in GST_ICY_TAG_ENCODING when it is no
        // UTF-8, set by startGStreamer as in the player); Ogg and the like tag it themselves.
        const std::optional<QString> title =
            titleWaitMs > 0 ? songTitleOf(tags.get()) : std::nullopt;
        if (title) {
            const QString& text = *title;
            if (!text.isEmpty()) {
                report().title = text;
                if (report().firstAudioMs >= 0)
                    finishPlaying();
            }
        }
    }

    // souphttpsrc posts the status and the response headers as an element message.
    void noteHeaders(GstMessage* message) {
        const GstStructure* structure = gst_message_get_structure(message);
        if (!structure || !gst_structure_has_name(structure, "http-headers"))
            return;
        ProbeReport& r = report();
        guint status = 0;
        // On libsoup 2.4 a transport failure comes as a "status" below 100 (8: the answer could
        // not be parsed): no HTTP status, no answer.
        if (gst_structure_get_uint(structure, "http-status-code", &status) && status >= 100) {
            answered = true;
            r.httpStatus = int(status);
        }
        if (const gchar* moved = gst_structure_get_string(structure, "redirection-uri"))
            r.finalAddress = QString::fromUtf8(moved);
        const GValue* value = gst_structure_get_value(structure, "response-headers");
        if (!value || !GST_VALUE_HOLDS_STRUCTURE(value))
            return;
        const GstStructure* headers = gst_value_get_structure(value);
        r.contentType = headerNamed(headers, "Content-Type");
        r.streamName = headerNamed(headers, "icy-name");
        icyKbits = icyKbitsOf(headerNamed(headers, "icy-br").toUtf8().constData());
    }

    // What was opened failed before any audio; the route may have more to try.
    void streamFailed(bool resourceError, const QString& why, bool content = false) {
        // It played: what breaks while a title is awaited does not change that.
        if (report().firstAudioMs >= 0)
            return finishPlaying();
        lastError = why;
        lastErrorIsContent = content;
        halt();
        if (!route.recover(false, resourceError))
            routeFailed();
    }

    void firstAudio() {
        if (done)
            return;
        ProbeReport& r = report();
        r.firstAudioMs = clock.elapsed();
        r.bitRate = chosenBitRate();
        r.verdict = ProbeVerdict::Ok;
        r.detail.clear();
        const int left = deadlineMs - int(clock.elapsed());
        if (titleWaitMs > 0 && r.title.isEmpty() && left > 0) {
            titleWait.start(qMin(titleWaitMs, left));
            return;
        }
        finish();
    }

    // Played, and waited for its title as long as it was to be waited for.
    void finishPlaying() {
        if (done)
            return;
        // Tags of the rate may have come after the first audio.
        report().bitRate = chosenBitRate();
        finish();
    }

    // Nothing more to try. A server that never answered is asked once more, by curl, what it
    // sends at all, to tell a refusal, an empty reply and bytes that are no HTTP from each other.
    void routeFailed() {
        if (done)
            return;
        ProbeReport& r = report();
        const QUrl last(r.finalAddress.isEmpty() ? link : r.finalAddress, QUrl::TolerantMode);
        const QString scheme = last.scheme().toLower();
        if (!answered && (scheme == u"http" || scheme == u"https")) {
            const int left = deadlineMs - int(clock.elapsed());
            if (left > 0) {
                answerCheck = new HttpCheck(q);
                QObject::connect(answerCheck, &HttpCheck::finished, q,
                                 [this](const HttpAnswer& answer) { firstBytesAnswered(answer); });
                answerCheck->start(last.toString(), HttpCheck::Mode::FirstBytes, left);
                return;
            }
        }
        finishDead();
    }

    void firstBytesAnswered(const HttpAnswer& answer) {
        if (done)
            return;
        ProbeReport& r = report();
        switch (answer.outcome) {
        case HttpAnswer::Outcome::Refused:
            r.verdict = ProbeVerdict::Refused;
            r.detail = answer.error;
            finish();
            return;
        case HttpAnswer::Outcome::TimedOut:
            timedOut();
            return;
        case HttpAnswer::Outcome::NoAnswer:
            if (answer.bytes > 0) {
                lastError = noStreamText(answer.bytes, answer.more);
                finishDead();
                return;
            }
            [[fallthrough]];
        default:
            if (lastError.isEmpty() || !answer.error.isEmpty())
                lastError = answer.error;
            finishDead();
            return;
        }
    }

    void finishDead() {
        ProbeReport& r = report();
        r.verdict = ProbeVerdict::Dead;
        if (r.httpStatus >= 400) {
            r.detail = QStringLiteral("HTTP status %1").arg(r.httpStatus);
        } else {
            r.detail = QStringLiteral("no audio");
            if (!r.contentType.isEmpty())
                r.detail += QStringLiteral(" in ") + r.contentType;
            const quint64 bytes = bytesIn;
            if (answered && bytes > 0 && lastErrorIsContent) {
                // The answer came and GStreamer read it, but found no audio in it.
                r.detail += QStringLiteral(": ") + noStreamText(qint64(bytes), false);
                if (!lastError.isEmpty())
                    r.detail += QStringLiteral(" (") + lastError + u')';
            } else if (!lastError.isEmpty()) {
                r.detail += QStringLiteral(": ") + lastError;
                if (answered && bytes > 0)
                    r.detail += QStringLiteral(" (after %1 bytes)").arg(bytes);
            }
        }
        finish();
    }

    void timedOut() {
        if (done)
            return;
        if (report().firstAudioMs >= 0)
            return finishPlaying(); // the deadline came while a title was awaited

        ProbeReport& r = report();
        r.verdict = ProbeVerdict::Timeout;
        r.detail = QStringLiteral("no audio within %1 s").arg(deadlineMs / 1000.0);
        finish();
    }

    void stopAll() {
        done = true;
        deadline.stop();
        titleWait.stop();
        route.cancel();
        halt();
        delete answerCheck; // joins its thread: no connection is left behind
        answerCheck = nullptr;
    }

    void finish() {
        stopAll();
        // The slot may delete the probe: nothing touches *this after the signal.
        emit q->finished();
    }
};

void StationProbe::requireGStreamer() {
    requireStartedGStreamer();
    for (const char* name : {"playbin", "fakesink"}) {
        GstElementFactoryHandle factory(gst_element_factory_find(name));
        if (!factory)
            throw RadioError(QStringLiteral("GStreamer has no %1 element; install "
                                            "gstreamer1.0-plugins-base")
                                 .arg(QLatin1String(name)));
    }
}

StationProbe::StationProbe(QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>(this)) {
    d->route.setReconnectDelays({});
    d->deadline.setSingleShot(true);
    connect(&d->deadline, &QTimer::timeout, this, [this] { d->timedOut(); });
    d->titleWait.setSingleShot(true);
    connect(&d->titleWait, &QTimer::timeout, this, [this] { d->finishPlaying(); });
    d->build();
}

StationProbe::~StationProbe() {
    d->stopAll();
}

void StationProbe::start(const QString& link, int deadlineMs) {
    d->link = link;
    d->deadlineMs = qMax(1, deadlineMs);
    d->clock.start();
    m_report = ProbeReport();
    m_report.finalAddress = link;
    const QUrl url(link, QUrl::TolerantMode);
    if (!isNetworkStreamAddress(url)) {
        // The player does not open it: nothing is contacted.
        m_report.verdict = ProbeVerdict::Refused;
        m_report.detail = url.scheme().isEmpty()
                              ? QStringLiteral("not a network stream address")
                              : QStringLiteral("scheme %1: is not opened").arg(url.scheme());
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!d->done) {
                    d->done = true;
                    emit finished();
                }
            },
            Qt::QueuedConnection);
        return;
    }
    d->deadline.start(d->deadlineMs);
    // Opens the link, or first fetches the playlist it names.
    d->route.begin(link);
}

void StationProbe::setTitleWait(int milliseconds) {
    d->titleWaitMs = qMax(0, milliseconds);
}

void StationProbe::stop() {
    d->stopAll();
}
