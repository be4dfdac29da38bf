#pragma once
// A recording decoded through GStreamer as fast as it goes (its sound counted in samples, its
// first tags, or why it did not decode), and a file's bytes: what the recorder's tests check.

#include "playback/gsthandles.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gst/gst.h>

#include <utility>

struct Decoded {
    QString error;
    QString artist;
    QString title;
    QString album;
    double seconds = 0;
};

inline QString tagText(const GstTagList* tags, const char* tag) {
    gchar* raw = nullptr;
    if (!gst_tag_list_get_string(tags, tag, &raw))
        return {};
    GCharHandle text(raw);
    return QString::fromUtf8(text.get());
}

// Plays file through GStreamer's decodebin as fast as it goes, counting samples (not the
// decoder's buffer durations) and keeping the first artist, title and album tagged.
inline Decoded decode(const QString& path) {
    Decoded out;
    GError* raw = nullptr;
    const QByteArray description = "filesrc name=src ! decodebin ! audioconvert ! audioresample ! "
                                   "audio/x-raw,format=S16LE,rate=48000,channels=2 ! "
                                   "fakesink name=sink sync=false signal-handoffs=true";
    GstElementHandle pipeline(gst_parse_launch(description.constData(), &raw));
    GErrorHandle parseError(raw);
    if (!pipeline) {
        out.error = QStringLiteral("no pipeline");
        return out;
    }
    GstElementHandle src(gst_bin_get_by_name(GST_BIN(pipeline.get()), "src"));
    g_object_set(src.get(), "location", QFile::encodeName(path).constData(), nullptr);
    GstElementHandle sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "sink"));
    g_signal_connect(sink.get(), "handoff",
                     G_CALLBACK(+[](GstElement*, GstBuffer* buffer, GstPad*, gpointer data) {
                         *static_cast<double*>(data) +=
                             double(gst_buffer_get_size(buffer)) / (48000 * 4);
                     }),
                     &out.seconds);
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    GstBusHandle bus(gst_element_get_bus(pipeline.get()));
    for (;;) {
        GstMessageHandle message(gst_bus_timed_pop_filtered(
            bus.get(), 20 * GST_SECOND,
            GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR | GST_MESSAGE_TAG)));
        if (!message) {
            out.error = QStringLiteral("no end within 20 s");
            break;
        }
        if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_TAG) {
            GstTagList* tags = nullptr;
            gst_message_parse_tag(message.get(), &tags);
            GstTagListHandle owned(tags);
            for (auto [field, tag] :
                 {std::pair{&out.artist, GST_TAG_ARTIST}, std::pair{&out.title, GST_TAG_TITLE},
                  std::pair{&out.album, GST_TAG_ALBUM}}) {
                if (field->isEmpty())
                    *field = tagText(tags, tag);
            }
            continue;
        }
        if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_ERROR) {
            GError* error = nullptr;
            gst_message_parse_error(message.get(), &error, nullptr);
            out.error = QString::fromUtf8(error ? error->message : "error");
            if (error)
                g_error_free(error);
        }
        break;
    }
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return out;
}

// The whole file, or nothing when it cannot be read.
inline QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
