#pragma once
// A playbin set up as the media engine sets up its own (audio only, the buffer duration the
// window asks for, an audio sink of the test's choosing), for the recorder's tests and
// benchmark, which attach the recorder to it. It counts the buffers the audio sink gets
// (fakesink's handoffs) and keeps a copy of the still-encoded stream as the parser or the Ogg
// demuxer behind the recorder's probe receives it: what a recording must consist of.
//
// GStreamer must be started first (a MediaEngine does it, on the http source the program uses).

#include "playback/gsthandles.h"

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <atomic>
#include <cstring>

class RecordingPlayer {
public:
    // sink: a bin description; "fakesink sync=true" counts its buffers.
    explicit RecordingPlayer(const char* sink = "fakesink sync=true signal-handoffs=true") {
        m_playbin.reset(
            GST_ELEMENT(gst_object_ref_sink(gst_element_factory_make("playbin", "test-player"))));
        guint flags = 0;
        g_object_get(m_playbin.get(), "flags", &flags, nullptr);
        flags = (flags | (1u << 1)) & ~((1u << 0) | (1u << 2) | (1u << 3)); // audio only
        g_object_set(m_playbin.get(), "flags", flags, "buffer-duration", gint64(GST_SECOND),
                     nullptr);
        GError* error = nullptr;
        GstElement* audio = gst_parse_bin_from_description(sink, TRUE, &error);
        if (error)
            g_error_free(error);
        if (audio) {
            GstElementHandle fakesink;
            GstIterator* sinks = gst_bin_iterate_sinks(GST_BIN(audio));
            GValue item = G_VALUE_INIT;
            if (gst_iterator_next(sinks, &item) == GST_ITERATOR_OK)
                fakesink.reset(GST_ELEMENT(gst_object_ref(g_value_get_object(&item))));
            g_value_unset(&item);
            gst_iterator_free(sinks);
            if (fakesink &&
                g_object_class_find_property(G_OBJECT_GET_CLASS(fakesink.get()), "signal-handoffs"))
                g_signal_connect(fakesink.get(), "handoff",
                                 G_CALLBACK(+[](GstElement*, GstBuffer*, GstPad*, gpointer data) {
                                     ++static_cast<RecordingPlayer*>(data)->m_handoffs;
                                 }),
                                 this);
            g_object_set(m_playbin.get(), "audio-sink", audio, nullptr);
        }
        g_signal_connect(m_playbin.get(), "deep-element-added",
                         G_CALLBACK(+[](GstBin*, GstBin*, GstElement* element, gpointer data) {
                             static_cast<RecordingPlayer*>(data)->watch(element);
                         }),
                         this);
    }
    ~RecordingPlayer() { gst_element_set_state(m_playbin.get(), GST_STATE_NULL); }
    RecordingPlayer(const RecordingPlayer&) = delete;
    RecordingPlayer& operator=(const RecordingPlayer&) = delete;

    GstElement* playbin() const { return m_playbin.get(); }

    // Like the engine's new address: down to NULL first, then the address, then PLAYING.
    void play(const QString& uri) {
        gst_element_set_state(m_playbin.get(), GST_STATE_NULL);
        {
            QMutexLocker lock(&m_mutex);
            m_stream.clear();
        }
        g_object_set(m_playbin.get(), "uri", uri.toUtf8().constData(), nullptr);
        gst_element_set_state(m_playbin.get(), GST_STATE_PLAYING);
    }
    // Like the engine's Stop.
    void stop() { gst_element_set_state(m_playbin.get(), GST_STATE_READY); }

    GstState state() const {
        GstState current = GST_STATE_VOID_PENDING;
        gst_element_get_state(m_playbin.get(), &current, nullptr, 0);
        return current;
    }
    int handoffs() const { return m_handoffs; }
    // The encoded stream since play().
    QByteArray stream() const {
        QMutexLocker lock(&m_mutex);
        return m_stream;
    }

private:
    void watch(GstElement* element) {
        GstElementFactory* factory = gst_element_get_factory(element);
        const char* name = factory ? gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)) : "";
        if (strcmp(name, "mpegaudioparse") && strcmp(name, "aacparse") && strcmp(name, "oggdemux"))
            return;
        GstPadHandle pad(gst_element_get_static_pad(element, "sink"));
        gst_pad_add_probe(
            pad.get(), GST_PAD_PROBE_TYPE_BUFFER,
            +[](GstPad*, GstPadProbeInfo* info, gpointer data) {
                auto* self = static_cast<RecordingPlayer*>(data);
                GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
                GstMapInfo map;
                if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                    QMutexLocker lock(&self->m_mutex);
                    self->m_stream.append(reinterpret_cast<const char*>(map.data),
                                          qsizetype(map.size));
                    gst_buffer_unmap(buffer, &map);
                }
                return GST_PAD_PROBE_OK;
            },
            this, nullptr);
    }

    GstElementHandle m_playbin;
    std::atomic<int> m_handoffs{0};
    mutable QMutex m_mutex;
    QByteArray m_stream;
};
