#include "playback/gststartup.h"

#include "base/logging.h"
#include "base/uniquehandle.h"
#include "playback/gsthandles.h"

#include <gst/gst.h>

#include <dlfcn.h>

// Moved here from the media engine, with its history, when the list check came to share it.

namespace {

// Stream titles (ICY StreamTitle) that are no valid UTF-8 are read as Windows-1250, the code
// page of the stations' own software; a user's own choice stays.
void useIcyTitleEncoding() {
    if (!qEnvironmentVariableIsSet("GST_ICY_TAG_ENCODING"))
        qputenv("GST_ICY_TAG_ENCODING", "Windows-1250");
}

struct SharedLibraryTraits {
    static void release(void* library) { dlclose(library); }
};
using SharedLibraryHandle = UniqueHandle<void, SharedLibraryTraits>;

constexpr const char* Libsoup2 = "libsoup-2.4.so.1";
constexpr const char* Libsoup3 = "libsoup-3.0.so.0";

// http(s) streams are read by GStreamer's souphttpsrc, which runs on libsoup 2.4 or 3.0: on
// whichever is loaded in the process already, else on 3.0 when both are installed. The start-up
// loads 2.4 before GStreamer starts, so that souphttpsrc uses 2.4, in the player and in the list
// check alike (the check used to start GStreamer on its own and ran on 3.0).
//
// Why: with libsoup 3.2 (Debian 12) a listener who switches stations quickly could crash the
// player (1000 switches with six such runs at once on a busy machine: one run in six crashed;
// under AddressSanitizer every run, within a second). When a station is dropped just as its
// response headers come in, the pipeline leaving PAUSED cancels the source's request after libsoup
// made the response stream but before souphttpsrc took it. soup_session_send_finish then sees a
// cancelled request, ends the message's I/O and hands over no stream; the stream stays in
// libsoup's finished request, and when that is freed on souphttpsrc's session thread the stream is
// closed, and closing it reads the message's I/O that is gone: a null pointer. libsoup 2.4 reaches
// the same place and answers "cancelled" instead. Nothing the engine can do on a switch (READY or
// NULL, a new source or the old one, waiting for the old source's state change) keeps the source
// from being cancelled in that moment, so the engine picks the library.
//
// When 3.0 is loaded already (something in the process read http through GStreamer first), 2.4
// must not be loaded as well: each library aborts the process when it finds the other.
void preferLibsoup2() {
    if (SharedLibraryHandle(dlopen(Libsoup3, RTLD_NOW | RTLD_NOLOAD))) {
        qCWarning(lcPlayback) << Libsoup3 << "is loaded already: http streams use it";
        return;
    }
    // Kept open for the life of the process; GStreamer takes it from here.
    if (!dlopen(Libsoup2, RTLD_NOW | RTLD_GLOBAL))
        qCWarning(lcPlayback) << Libsoup2 << "missing (" << dlerror()
                              << "): http streams use libsoup 3";
}

// gst-libav registers typefinders of its own (25 of them, for formats the player never meets),
// and typefinding loads the plugin of each typefinder it tries: whenever the stock typefinders
// were not sure of a stream at once (a playlist's text, say), the process mapped FFmpeg and its
// whole dependency tree (about 100 libraries, 30 MiB and more of them resident) for nothing. The
// stock typefinders (gst-plugins-base) know every format the player plays, so libav's leave this
// process's registry (not the registry cache on disk); its decoders stay, and the plugin loads
// only when a stream needs one (AAC).
void dropLibavTypefinders(GstRegistry* registry) {
    GList* features = gst_registry_get_feature_list_by_plugin(registry, "libav");
    int dropped = 0;
    for (GList* item = features; item; item = item->next) {
        auto* feature = GST_PLUGIN_FEATURE(item->data);
        if (GST_IS_TYPE_FIND_FACTORY(feature)) {
            gst_registry_remove_feature(registry, feature);
            ++dropped;
        }
    }
    gst_plugin_feature_list_free(features);
    if (dropped > 0)
        qCDebug(lcPlayback) << "left out" << dropped << "typefinders of gst-libav";
}

using FeatureHandle = UniqueHandle<GstPluginFeature, GstObjectTraits>;

// mpg123audiodec and avdec_mp3 share a rank, and of two decoders of one rank the first by name
// is taken: avdec_mp3, which loads all of FFmpeg for what mpg123 decodes as well.
void preferMpg123(GstRegistry* registry) {
    FeatureHandle mpg123(gst_registry_lookup_feature(registry, "mpg123audiodec"));
    if (!mpg123)
        return;
    guint rank = gst_plugin_feature_get_rank(mpg123.get());
    if (FeatureHandle libav(gst_registry_lookup_feature(registry, "avdec_mp3"));
        libav && gst_plugin_feature_get_rank(libav.get()) >= rank)
        rank = gst_plugin_feature_get_rank(libav.get()) + 1;
    gst_plugin_feature_set_rank(mpg123.get(), rank);
}

} // namespace

QString startGStreamer() {
    static const QString problem = [] {
        useIcyTitleEncoding();
        preferLibsoup2();
        GError* raw = nullptr;
        if (gst_init_check(nullptr, nullptr, &raw)) {
            GstRegistry* registry = gst_registry_get();
            dropLibavTypefinders(registry);
            preferMpg123(registry);
            return QString();
        }
        GErrorHandle error(raw);
        return QString::fromUtf8(error ? error.get()->message : "gst_init_check failed");
    }();
    return problem;
}
