#include "playback/mediaengine.h"

#include "base/logging.h"
#include "base/proxyrule.h"
#include "base/radioerror.h"
#include "playback/gsthandles.h"
#include "playback/gststartup.h"
#include "playback/playlist.h"
#include "playback/streamfacts.h"
#include "playback/streamrecorder.h"
#include "playback/streamroute.h"

#include <gst/audio/streamvolume.h>
#include <gst/gst.h>

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QNetworkInformation>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>

#include <climits>
#include <utility>

namespace {

// The error and debug text of an error or warning message (parse is gst_message_parse_error or
// gst_message_parse_warning); the caller owns both.
struct ParsedProblem {
    GErrorHandle error;
    GCharHandle debug;
};
ParsedProblem parsedProblem(GstMessage* message, void (*parse)(GstMessage*, GError**, gchar**)) {
    GError* rawError = nullptr;
    gchar* rawDebug = nullptr;
    parse(message, &rawError, &rawDebug);
    return {GErrorHandle(rawError), GCharHandle(rawDebug)};
}

// playbin's GstPlayFlags; the enum lives in the plug-in, not in an installed header.
constexpr guint PlayFlagVideo = 1u << 0;
constexpr guint PlayFlagAudio = 1u << 1;
constexpr guint PlayFlagText = 1u << 2;
constexpr guint PlayFlagVis = 1u << 3;

// Until the window sets the listener's level: half loudness, on the scale the ear hears as
// even steps (the desktop mixer's percent).
constexpr double DefaultVolume = 0.5;
// A sink that reads its new audio stream's volume back from the sound server (pulsesink after
// every Stop and Play) reports it within this time of reaching PLAYING; what it reports then is
// the server's old value, not a listener's choice, and the listener's level is set again.
constexpr int VolumeSettleTime = 1500;
// Levels closer than this are the same level (rounding on the way through the sound server).
constexpr double VolumeTolerance = 0.005;

// Who the audio stream is on the desktop's mixer (PulseAudio, PipeWire): the program's name and
// icon, and music.
void nameAudioStream(GstElement* element) {
    GObjectClass* type = G_OBJECT_GET_CLASS(element);
    if (g_object_class_find_property(type, "client-name"))
        g_object_set(element, "client-name", "Lumra Radio", nullptr);
    if (!g_object_class_find_property(type, "stream-properties"))
        return;
    GstStructure* properties =
        gst_structure_new("stream-properties", "media.role", G_TYPE_STRING, "music",
                          "application.name", G_TYPE_STRING, "Lumra Radio", "application.icon_name",
                          G_TYPE_STRING, "org.lumraradio.LumraRadio", "application.id",
                          G_TYPE_STRING, "org.lumraradio.LumraRadio", nullptr);
    g_object_set(element, "stream-properties", properties, nullptr);
    gst_structure_free(properties);
}

// How often an opening stream is checked for a pipeline left paused (milliseconds).
constexpr int OpeningCheckInterval = 1000;
// Without GLib under Qt's loop, the bus is also drained this often (milliseconds).
constexpr int BusDrainInterval = 50;

// Once a stream plays, its buffer counts as run dry below this level (percent)...
constexpr int LowWatermark = 10;
// ...when it stays there this long (milliseconds). On a healthy Icecast mount queue2 drains
// to a few percent each time the server's next burst is due (every 1.5-3 s with a 1 s
// buffer) and is full again within milliseconds; a stalled network leaves it at 0 % for as
// long as the stall lasts.
constexpr int DryTime = 250;

// GStreamer's http source reads http_proxy by itself, for every address and whatever no_proxy
// says, and without a proxy of its own asks GIO's default proxy resolver (libproxy or the
// desktop's settings, each with rules of its own). The engine names each stream's proxy itself
// (see useProxyRule), so GIO's resolver must answer "direct": the dummy one. A resolver the
// user chose stays.
void leaveProxiesToTheEngine() {
    if (!qEnvironmentVariableIsSet("GIO_USE_PROXY_RESOLVER"))
        qputenv("GIO_USE_PROXY_RESOLVER", "dummy");
}

// A proxy that souphttpsrc can use: an http one (its libsoup 2.4 knows no other kind).
bool isHttpProxy(const QString& proxy) {
    return QUrl(proxy).scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0;
}

// An http(s) stream's source, just made (playbin's "source-setup", on the thread that set the
// pipeline's state): the proxy of proxyForAddress for its address, or none.
void useProxyRule(GstElement* source) {
    GObjectClass* type = G_OBJECT_GET_CLASS(source);
    if (!g_object_class_find_property(type, "proxy") ||
        !g_object_class_find_property(type, "proxy-id") ||
        !g_object_class_find_property(type, "location"))
        return; // not souphttpsrc
    gchar* rawLocation = nullptr;
    g_object_get(source, "location", &rawLocation, nullptr);
    GCharHandle location(rawLocation);
    const QString proxy =
        location ? proxyForAddress(QUrl(QString::fromUtf8(location.get()))) : QString();
    if (proxy.isEmpty() || !isHttpProxy(proxy)) {
        // Straight to the server (openStream does not let a stream start whose proxy cannot
        // carry it).
        g_object_set(source, "proxy", "", nullptr);
        return;
    }
    const QUrl url(proxy);
    QUrl bare = url;
    bare.setUserInfo(QString());
    g_object_set(source, "proxy", bare.toEncoded().constData(), nullptr);
    if (!url.userName().isEmpty())
        g_object_set(source, "proxy-id", url.userName().toUtf8().constData(), "proxy-pw",
                     url.password().toUtf8().constData(), nullptr);
}

// A stream address as playbin takes it: the address as it stands when it is a stream on the
// net (isNetworkStreamAddress, read both as Qt and as GStreamer read it), else nothing. A link
// from the list may not have the player read a local file or descriptor, or listen on a
// socket (file:, a bare path, fd://, udp://, srt://...?mode=listener).
QByteArray uriFor(const QString& address) {
    const QByteArray bytes = address.toUtf8();
    if (bytes.isEmpty() || !gst_uri_is_valid(bytes.constData()))
        return {};
    GCharHandle protocol(gst_uri_get_protocol(bytes.constData()));
    const QUrl url(address, QUrl::TolerantMode);
    if (!protocol || QString::fromUtf8(protocol.get()).compare(url.scheme(), Qt::CaseInsensitive) ||
        !isNetworkStreamAddress(url))
        return {};
    return bytes;
}

} // namespace

struct MediaEngine::Private {
    explicit Private(MediaEngine* engine)
        : q(engine) {
        // While a stream opens: a pipeline that prerolled and sits in PAUSED with nothing
        // pending, though it is not buffering, was left there by buffering messages handled
        // out of turn. Nudged to PLAYING; a stream that really cannot open still ends in an
        // error of its own.
        openingCheck.setInterval(OpeningCheckInterval);
        QObject::connect(&openingCheck, &QTimer::timeout, q, [this] { nudgeIfStuck(); });
        dryCheck.setSingleShot(true);
        dryCheck.setInterval(DryTime);
        QObject::connect(&dryCheck, &QTimer::timeout, q, [this] { pauseIfStillDry(); });
        // Runs exactly while the engine reports wmppsTransitioning (see report()).
        openingDeadline.setSingleShot(true);
        openingDeadline.setInterval(DefaultOpeningDeadline);
        QObject::connect(&openingDeadline, &QTimer::timeout, q, [this] { openingTimedOut(); });
    }

    MediaEngine* q;
    // Playlists, the next stream on failure and reconnects; see streamroute.h.
    StreamRoute route{{[this](const QString& address) { openStream(address); },
                       [this] { report(wmppsTransitioning, true); }, [this] { giveUp(); }}};
    // The last error could not reach the stream at all (refused, not found, timed out).
    bool resourceError = false;
    QString streamTitle;
    GstElementHandle pipeline;
    GstBusHandle bus;
    bool watched = false;
    std::unique_ptr<QSocketNotifier> busNotifier;
    std::unique_ptr<QTimer> busTimer;
    QTimer openingCheck;
    QTimer openingDeadline;
    // Runs while a playing stream's buffer is below LowWatermark.
    QTimer dryCheck;
    int dryLevel = 0;
    QElapsedTimer bufferingSince;

    QString url;
    int state = wmppsUndefined;
    // Counts the addresses set; a deferred failure of an earlier one is dropped.
    quint64 generation = 0;

    // What the stream now opening has told so far.
    bool live = false;
    bool buffering = false;
    bool wantPlaying = false;
    // The opening stream prerolled (the pipeline's ASYNC_DONE), and PLAYING was asked of it.
    bool prerolled = false;
    bool playAsked = false;
    guint nominalBitRate = 0;
    guint currentBitRate = 0;
    guint icyKbits = 0;
    int bitRate = 0;

    // The listener's level (cubic scale), set again on every stream start.
    double volume = DefaultVolume;
    QElapsedTimer playingSince;
    gulong volumeHandler = 0;
    gulong elementHandler = 0;
    gulong sourceHandler = 0;

    // The desktop's word that the network is back brings a waiting reconnect try forward.
    // Without a backend (no NetworkManager, no system bus) the tries keep their schedule.
    void watchNetwork() {
        static const bool loaded = [] {
            const bool ok = QNetworkInformation::loadBackendByFeatures(
                QNetworkInformation::Feature::Reachability);
            if (!ok)
                qCDebug(lcPlayback)
                    << "no network information backend; reconnects keep their pauses";
            return ok;
        }();
        QNetworkInformation* network = loaded ? QNetworkInformation::instance() : nullptr;
        if (!network)
            return;
        QObject::connect(network, &QNetworkInformation::reachabilityChanged, q,
                         [this](QNetworkInformation::Reachability reachability) {
                             if (reachability == QNetworkInformation::Reachability::Online)
                                 route.networkBack();
                         });
    }

    void applyVolume() {
        gst_stream_volume_set_volume(GST_STREAM_VOLUME(pipeline.get()),
                                     GST_STREAM_VOLUME_FORMAT_CUBIC, volume);
    }

    // On the GUI thread, after the pipeline's volume changed: by the program itself (nothing
    // to do), by the sound server's read-back of a new stream (set back), or on the desktop's
    // mixer while the stream plays (taken as the listener's new level).
    void noteVolume() {
        const double now = gst_stream_volume_get_volume(GST_STREAM_VOLUME(pipeline.get()),
                                                        GST_STREAM_VOLUME_FORMAT_CUBIC);
        if (qAbs(now - volume) < VolumeTolerance)
            return;
        if (state != wmppsPlaying || !playingSince.isValid() ||
            playingSince.elapsed() < VolumeSettleTime) {
            qCDebug(lcPlayback) << "stream volume read back as" << now << ", set again to"
                                << volume;
            applyVolume();
            return;
        }
        qCDebug(lcPlayback) << "volume changed on the desktop to" << now;
        volume = qBound(0.0, now, 1.0);
        emit q->volumeChanged(volume);
    }

    void report(int newState, bool always = false) {
        if (newState == state && !always)
            return;
        state = newState;
        // Every report of the opening state (a new station, a reconnect try) gives it the whole
        // time anew; any other state ends it, and so does the pause between two reconnect tries,
        // when nothing is being opened (a pause may be longer than the deadline).
        if (newState == wmppsTransitioning && !route.isWaiting())
            openingDeadline.start();
        else
            openingDeadline.stop();
        // The slot may delete the engine: nothing touches *this after the signal.
        emit q->StatusChange();
    }

    // Sets the pipeline to target and drops every message of the stream it played, so that a
    // late message of that stream cannot report a state for the next one.
    void halt(GstState target) {
        openingCheck.stop();
        dryCheck.stop();
        wantPlaying = false;
        live = false;
        buffering = false;
        prerolled = false;
        playAsked = false;
        gst_element_set_state(pipeline.get(), target);
        gst_bus_set_flushing(bus.get(), TRUE);
        gst_bus_set_flushing(bus.get(), FALSE);
    }

    void forgetStream() {
        nominalBitRate = 0;
        currentBitRate = 0;
        icyKbits = 0;
        bitRate = 0;
    }

    // A stream that will not open or broke off: clean pipeline first, then wmppsReady unless
    // the route has something else to open.
    void fail() {
        if (state != wmppsTransitioning && state != wmppsPlaying)
            return;
        halt(GST_STATE_READY);
        if (route.recover(state == wmppsPlaying, std::exchange(resourceError, false))) {
            if (route.isWaiting()) {
                // A station that played is silent until its next try: it shows as opening
                // from now on, not as playing, and not as failed while it is tried again.
                openingDeadline.stop();
                if (state != wmppsTransitioning) {
                    bitRate = 0;
                    report(wmppsTransitioning);
                }
            }
            return;
        }
        bitRate = 0;
        report(wmppsReady);
    }

    // The route ran out of streams to try.
    void giveUp() {
        if (state != wmppsTransitioning && state != wmppsPlaying)
            return;
        halt(GST_STATE_READY);
        bitRate = 0;
        report(wmppsReady);
    }

    // Nothing played within the opening deadline. A station that never played fails: its
    // server may be sending a byte a second, which no timeout of GStreamer's ends. A
    // reconnect try of a stream that played counts as a failed try.
    void openingTimedOut() {
        if (state != wmppsTransitioning)
            return;
        qCDebug(lcPlayback) << "not playing after" << openingDeadline.interval() << "ms:" << url;
        if (route.isReconnecting()) {
            fail();
            return;
        }
        route.cancel();
        giveUp();
    }

    // Opens one stream address on the pipeline, in place of whatever it played.
    void openStream(const QString& address) {
        // Down to NULL, not READY: from READY, playbin starts the previous stream's decoding
        // bin once more, still with the old address, before it swaps in the new one. The old
        // station is dialled again, and its refusal, headers or buffering arrive after the
        // flush and would count for the new station. From NULL playbin builds afresh.
        halt(GST_STATE_NULL);
        forgetStream();
        resourceError = false;
        ++generation;
        const QByteArray uri = uriFor(address);
        if (uri.isEmpty()) {
            // Nothing of it reaches GStreamer.
            resourceError = true;
            failLater("not a network stream address");
            return;
        }
        const QString proxy = proxyForAddress(QUrl(address, QUrl::TolerantMode));
        if (uri.startsWith("http") && !proxy.isEmpty() && !isHttpProxy(proxy)) {
            // Not past the proxy the listener named: that would go round it.
            qCWarning(lcPlayback) << "streams cannot go through the proxy"
                                  << QUrl(proxy).toDisplayString(QUrl::RemoveUserInfo)
                                  << "(only http proxies): not opened";
            resourceError = true;
            failLater("no usable proxy");
            return;
        }
        g_object_set(pipeline.get(), "uri", uri.constData(), "buffer-duration",
                     gint64(q->m_network.m_bufferingTime) * GST_MSECOND, nullptr);
        wantPlaying = true;
        playingSince.invalidate();
        applyVolume();
        openingCheck.start();
        // Opened towards PAUSED, and PLAYING asked for only once the pipeline has prerolled and
        // its buffer is full (startWhenReady): a bin that prerolled on its way to PLAYING hands
        // the rest of the way to a continuation of its own, and a PAUSED asked for before that
        // ran (a buffering message read late) drops it; the PLAYING asked for after then only
        // sets the pending state. The pipeline stayed in PAUSED with PLAYING pending for good,
        // and the station never played (GStreamer 1.22, a fast server and a busy GUI thread).
        // Before, the stream opened towards PLAYING, was paused at any buffering level below
        // 100 % until full, and was asked for PLAYING once more on ASYNC_DONE for messages
        // read late; that did not reach a pipeline left with PLAYING pending.
        const GstStateChangeReturn result = gst_element_set_state(pipeline.get(), GST_STATE_PAUSED);
        if (result == GST_STATE_CHANGE_FAILURE) {
            failLater("playbin refused it");
        } else if (result == GST_STATE_CHANGE_NO_PREROLL) {
            live = true; // a live source does not buffer, nor preroll
            prerolled = true;
            startWhenReady();
        }
    }

    // While a stream opens: PLAYING once it prerolled and its buffer is full (or a live
    // source, or one whose buffer is not waited for any more), and only once.
    void startWhenReady() {
        if (!wantPlaying || playAsked || buffering || !prerolled)
            return;
        playAsked = true;
        if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
            failLater("playbin would not play it");
    }

    // The song now on air, as the stream names it (icydemux hands StreamTitle over as title).
    void noteStreamTitle(const GstTagList* tags) {
        const std::optional<QString> title = songTitleOf(tags);
        if (!title)
            return;
        const QString& text = *title;
        if (text == streamTitle)
            return;
        streamTitle = text;
        emit q->streamTitleChanged(text);
    }

    void failLater(const char* why) {
        qCDebug(lcPlayback) << "cannot open" << url << ":" << why;
        QMetaObject::invokeMethod(
            q,
            [this, opened = generation] {
                if (opened == generation)
                    fail();
            },
            Qt::QueuedConnection);
    }

    void noteTags(GstMessage* message) {
        GstTagList* raw = nullptr;
        gst_message_parse_tag(message, &raw);
        GstTagListHandle tags(raw); // parse_tag hands over a reference
        guint value = 0;
        if (gst_tag_list_get_uint(tags.get(), GST_TAG_NOMINAL_BITRATE, &value) && value > 0)
            nominalBitRate = value;
        if (gst_tag_list_get_uint(tags.get(), GST_TAG_BITRATE, &value) && value > 0)
            currentBitRate = value;
        noteStreamTitle(tags.get());
    }

    // souphttpsrc posts the response headers as an element message "http-headers".
    void noteHeaders(GstMessage* message) {
        const GstStructure* structure = gst_message_get_structure(message);
        if (!structure || !gst_structure_has_name(structure, "http-headers"))
            return;
        const GValue* value = gst_structure_get_value(structure, "response-headers");
        if (!value || !GST_VALUE_HOLDS_STRUCTURE(value))
            return;
        gst_structure_foreach(
            gst_value_get_structure(value),
            [](GQuark field, const GValue* header, gpointer data) -> gboolean {
                if (g_ascii_strcasecmp(g_quark_to_string(field), "icy-br") != 0)
                    return TRUE;
                const GValue* text = header;
                if (GST_VALUE_HOLDS_ARRAY(header) && gst_value_array_get_size(header) > 0)
                    text = gst_value_array_get_value(header, 0);
                if (G_VALUE_HOLDS_STRING(text) && g_value_get_string(text))
                    static_cast<Private*>(data)->icyKbits = icyKbitsOf(g_value_get_string(text));
                return TRUE;
            },
            this);
    }

    // A network stream that is not live: while it opens, held paused until its buffer is
    // full. Once it plays, paused only when the buffer runs dry (a stalled network), then
    // held until full again. Pausing at every level below full would cut the sound each
    // time a healthy mount's buffer dips between two bursts of the server.
    void noteBuffering(GstMessage* message) {
        if (live || !wantPlaying)
            return;
        gint percent = 100;
        gst_message_parse_buffering(message, &percent);
        if (state != wmppsPlaying && !playAsked) {
            // Opening: held in PAUSED by its target state, nothing to ask of the pipeline
            // until the buffer is full.
            if (percent < 100 && !buffering) {
                buffering = true;
                bufferingSince.start();
                qCDebug(lcPlayback) << "buffering: opening at" << percent << "%";
            } else if (percent >= 100 && buffering) {
                buffering = false;
                qCDebug(lcPlayback) << "buffering: full";
            }
            startWhenReady();
            return;
        }
        if (buffering) {
            if (percent >= 100)
                resumeAfterBuffering();
            return;
        }
        if (state != wmppsPlaying)
            return; // PLAYING asked for, not reached yet: a dip now is no stall

        if (percent >= LowWatermark) {
            dryCheck.stop();
            return;
        }
        dryLevel = percent;
        if (!dryCheck.isActive())
            dryCheck.start();
    }

    // The buffer of a playing stream stayed below LowWatermark for DryTime. The level is
    // asked again: when the bus was read late, the messages that told of its refill may
    // still wait behind this timer.
    void pauseIfStillDry() {
        if (buffering || !wantPlaying || live || state != wmppsPlaying)
            return;
        GstQueryHandle query(gst_query_new_buffering(GST_FORMAT_TIME));
        if (gst_element_query(pipeline.get(), query.get())) {
            gboolean busy = FALSE;
            gint percent = 0;
            gst_query_parse_buffering_percent(query.get(), &busy, &percent);
            if (percent >= LowWatermark)
                return;
            dryLevel = percent;
        }
        pauseForBuffering(dryLevel);
    }

    void pauseForBuffering(int percent) {
        dryCheck.stop();
        buffering = true;
        bufferingSince.start();
        qCDebug(lcPlayback) << "buffering: paused at" << percent << "%";
        gst_element_set_state(pipeline.get(), GST_STATE_PAUSED);
    }

    void resumeAfterBuffering() {
        buffering = false;
        qCDebug(lcPlayback) << "buffering: resumed";
        gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    }

    // Runs on the GUI thread, from openingCheck.
    void nudgeIfStuck() {
        if (state != wmppsTransitioning || !wantPlaying) {
            openingCheck.stop();
            return;
        }
        if (buffering) {
            // A stream that tells no bit rate is buffered by bytes, not by time: at a low rate
            // the buffer could take minutes to fill. A radio listener wants sound now.
            if (bufferingSince.elapsed() < 3 * qint64(q->m_network.m_bufferingTime))
                return;
            qCDebug(lcPlayback) << "buffer still filling, playing" << url;
            live = true; // from now on like a live source: its buffering level is not waited for
            buffering = false;
            startWhenReady();
            return;
        }
        GstState current = GST_STATE_VOID_PENDING;
        GstState pending = GST_STATE_VOID_PENDING;
        const GstStateChangeReturn result =
            gst_element_get_state(pipeline.get(), &current, &pending, 0);
        if (result == GST_STATE_CHANGE_SUCCESS && current == GST_STATE_PAUSED &&
            pending == GST_STATE_VOID_PENDING) {
            qCDebug(lcPlayback) << "prerolled but left paused, playing" << url;
            prerolled = true;
            playAsked = true;
            gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
        }
    }

    // Every bus message of the pipeline comes here, on the GUI thread.
    void handle(GstMessage* message) {
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ERROR: {
            const auto [error, debug] = parsedProblem(message, gst_message_parse_error);
            qCDebug(lcPlayback) << "error on" << url << ":" << (error ? error.get()->message : "")
                                << (debug ? debug.get() : "");
            resourceError = error && error.get()->domain == GST_RESOURCE_ERROR;
            fail();
            break;
        }
        case GST_MESSAGE_EOS:
            // A radio stream has no end: it dropped.
            qCDebug(lcPlayback) << "end of stream" << url;
            fail();
            break;
        case GST_MESSAGE_WARNING: {
            const auto [error, debug] = parsedProblem(message, gst_message_parse_warning);
            qCDebug(lcPlayback) << "warning on" << url << ":"
                                << (error ? error.get()->message : "");
            break;
        }
        case GST_MESSAGE_STATE_CHANGED: {
            if (GST_MESSAGE_SRC(message) != GST_OBJECT(pipeline.get()))
                break;
            GstState oldState, newState, pending;
            gst_message_parse_state_changed(message, &oldState, &newState, &pending);
            if (newState == GST_STATE_PLAYING) {
                // Each new audio stream of the sink starts at whatever the sound server
                // remembers: the listener's level is set again.
                playingSince.start();
                applyVolume();
            }
            if (newState == GST_STATE_PLAYING && state == wmppsTransitioning) {
                bitRate = chosenBitRate(nominalBitRate, currentBitRate, icyKbits);
                qCDebug(lcPlayback) << "playing" << url << "at" << bitRate << "bit/s";
                route.played();
                report(wmppsPlaying);
            }
            break;
        }
        case GST_MESSAGE_BUFFERING:
            noteBuffering(message);
            break;
        case GST_MESSAGE_ASYNC_DONE:
            // The pipeline prerolled in PAUSED, nothing pending: it may play once its buffer
            // is full.
            if (GST_MESSAGE_SRC(message) == GST_OBJECT(pipeline.get()) && wantPlaying &&
                state == wmppsTransitioning) {
                prerolled = true;
                startWhenReady();
            }
            break;
        case GST_MESSAGE_CLOCK_LOST:
            if (wantPlaying && !buffering) {
                gst_element_set_state(pipeline.get(), GST_STATE_PAUSED);
                gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
            }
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

    // The bus watch is a GSource on the default GLib main context; Qt's event dispatcher
    // iterates that context, so this runs on the GUI thread.
    static gboolean onBusMessage(GstBus*, GstMessage* message, gpointer data) {
        static_cast<Private*>(data)->handle(message);
        return G_SOURCE_CONTINUE;
    }

    void watchBus() {
        const QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        if (!dispatcher || dispatcher->inherits("QEventDispatcherGlib")) {
            gst_bus_add_watch(bus.get(), &Private::onBusMessage, this);
            watched = true;
            return;
        }
        // Qt runs without GLib (QT_NO_GLIB): the bus's poll descriptor becomes readable when
        // messages wait, and the notifier fires on the GUI thread. Now and then its wake-ups
        // stopped after a flush of the bus, so a timer on the GUI thread drains it as well.
        GPollFD poll{};
        gst_bus_get_pollfd(bus.get(), &poll);
        busNotifier = std::make_unique<QSocketNotifier>(poll.fd, QSocketNotifier::Read);
        QObject::connect(busNotifier.get(), &QSocketNotifier::activated, q, [this] { drainBus(); });
        busTimer = std::make_unique<QTimer>();
        busTimer->setInterval(BusDrainInterval);
        QObject::connect(busTimer.get(), &QTimer::timeout, q, [this] { drainBus(); });
        busTimer->start();
    }

    void drainBus() {
        const QPointer<MediaEngine> alive(q);
        while (alive) {
            GstMessageHandle message(gst_bus_pop(bus.get()));
            if (!message)
                break;
            handle(message.get());
        }
    }
};

MediaEngine::MediaEngine(QObject* parent)
    : StreamPlayer(parent)
    , d(std::make_unique<Private>(this)) {
    leaveProxiesToTheEngine();
    const QString problem = startGStreamer();
    if (!problem.isEmpty())
        throw RadioError(QStringLiteral("GStreamer could not be started: ") + problem);

    GstElement* playbin = gst_element_factory_make("playbin", "lumra-radio");
    if (!playbin)
        throw RadioError(
            QStringLiteral("GStreamer has no playbin element; install gstreamer1.0-plugins-base"));
    d->pipeline.reset(GST_ELEMENT(gst_object_ref_sink(playbin)));

    guint flags = 0;
    g_object_get(playbin, "flags", &flags, nullptr);
    flags = (flags | PlayFlagAudio) & ~(PlayFlagVideo | PlayFlagText | PlayFlagVis);
    g_object_set(playbin, "flags", flags, nullptr);
    d->applyVolume();
    g_object_set(playbin, "mute", FALSE, nullptr);
    // The sink's own stream volume (pulsesink) moves on the desktop's mixer and is read back
    // when a stream starts; either way playbin tells, from the sound server's thread.
    d->volumeHandler = g_signal_connect(
        playbin, "notify::volume", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
            auto* self = static_cast<Private*>(data);
            QMetaObject::invokeMethod(
                self->q, [self] { self->noteVolume(); }, Qt::QueuedConnection);
        }),
        d.get());
    // The audio sink may be made inside autoaudiosink only when the pipeline starts.
    d->elementHandler = g_signal_connect(playbin, "deep-element-added",
                                         G_CALLBACK(+[](GstBin*, GstBin*, GstElement* element,
                                                        gpointer) { nameAudioStream(element); }),
                                         nullptr);

    GstElement* sink = nullptr;
    const QByteArray description = qgetenv("LUMRA_AUDIO_SINK");
    if (!description.isEmpty()) {
        GError* rawError = nullptr;
        sink = gst_parse_bin_from_description(description.constData(), TRUE, &rawError);
        GErrorHandle error(rawError);
        if (!sink)
            throw RadioError(QStringLiteral("LUMRA_AUDIO_SINK \"%1\" is no GStreamer bin: %2")
                                 .arg(QString::fromUtf8(description),
                                      QString::fromUtf8(error ? error.get()->message : "")));
    } else {
        sink = gst_element_factory_make("autoaudiosink", "audio-output");
    }
    if (sink) {
        nameAudioStream(sink);
        g_object_set(playbin, "audio-sink", sink, nullptr); // playbin takes the new reference
    }

    d->sourceHandler = g_signal_connect(
        playbin, "source-setup",
        G_CALLBACK(+[](GstElement*, GstElement* source, gpointer) { useProxyRule(source); }),
        nullptr);

    d->bus.reset(gst_element_get_bus(playbin));
    d->watchBus();
    d->watchNetwork();
}

MediaEngine::~MediaEngine() {
    g_signal_handler_disconnect(d->pipeline.get(), d->volumeHandler);
    g_signal_handler_disconnect(d->pipeline.get(), d->elementHandler);
    g_signal_handler_disconnect(d->pipeline.get(), d->sourceHandler);
    if (d->watched)
        gst_bus_remove_watch(d->bus.get());
    d->busNotifier.reset();
    d->busTimer.reset();
    gst_element_set_state(d->pipeline.get(), GST_STATE_NULL);
}

QString MediaEngine::URL() const {
    return d->url;
}

void MediaEngine::setURL(const QString& address) {
    d->halt(GST_STATE_READY);
    d->forgetStream();
    d->url = address;
    ++d->generation;
    d->streamTitle.clear();
    // Opens the address, or first fetches the playlist it names.
    d->route.begin(address);
    // Reported also when the state already was wmppsTransitioning: the listener chose another
    // station.
    d->report(wmppsTransitioning, true);
}

bool MediaEngine::isReconnecting() const {
    return d->route.isReconnecting();
}

double MediaEngine::volume() const {
    return d->volume;
}

void MediaEngine::setVolume(double level) {
    d->volume = qBound(0.0, level, 1.0);
    d->applyVolume();
}

int MediaEngine::playState() const {
    return d->state;
}

void MediaEngine::close() {
    d->route.cancel();
    d->halt(GST_STATE_NULL);
    d->forgetStream();
    d->report(wmppsUndefined);
}

void MediaEngine::attachRecorder(StreamRecorder& recorder) {
    recorder.attach(d->pipeline.get());
}

void MediaEngine::Network::setBufferingTime(int milliseconds) {
    m_bufferingTime = qMax(0, milliseconds);
}

int MediaEngine::Network::bitRate() const {
    return m_radio->d->state == wmppsPlaying ? m_radio->d->bitRate : 0;
}

void MediaEngine::Controls::stop() {
    m_radio->d->route.cancel();
    m_radio->d->halt(GST_STATE_READY);
    m_radio->d->forgetStream();
    m_radio->d->report(wmppsStopped);
}

void MediaEngine::setReconnectDelays(const QList<int>& milliseconds) {
    d->route.setReconnectDelays(milliseconds);
}

QList<int> MediaEngine::reconnectDelays() const {
    return d->route.reconnectDelays();
}

void MediaEngine::setOpeningDeadline(int milliseconds) {
    d->openingDeadline.setInterval(qMax(1, milliseconds));
}

int MediaEngine::openingDeadline() const {
    return d->openingDeadline.interval();
}
