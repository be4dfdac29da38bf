#include "playback/gststartup.h"

#include "base/logging.h"
#include "base/uniquehandle.h"
#include "playback/gsthandles.h"

#include <gst/gst.h>
// GIO names a member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <dlfcn.h>

#include <atomic>
#include <mutex>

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

// The system's certificate authorities, read when a certificate is first checked. libsoup 2.4
// (see preferLibsoup2) reads them all (Debian's 144 certificates, parsed by GnuTLS) when a stream's
// source makes its session, also for an http stream that never meets TLS: 3.7 MiB of the main
// process while playing, measured with heaptrack and the player benchmark (libsoup 3 reads them
// only for a TLS connection). So the process's default database is this one, which hands every
// question to the TLS backend's own system database and has it read only when the first https
// connection (or one an http stream is redirected to) checks a certificate. Nothing else
// changes: the same authorities, the same answers; an https stream checks its server as before.
struct DeferredTlsDatabase {
    GTlsDatabase parent;
};

std::once_flag g_systemDatabaseOnce;
std::atomic<GTlsDatabase*> g_systemDatabase{nullptr}; // the backend's own; kept for the process

// The backend's own system database, read on the first call; null without a TLS backend.
GTlsDatabase* systemDatabase() {
    std::call_once(g_systemDatabaseOnce, [] {
        GTlsBackend* backend = g_tls_backend_get_default();
        // Its own, not the process's default (which is the deferred one).
        auto* iface = backend ? G_TLS_BACKEND_GET_INTERFACE(backend) : nullptr;
        if (iface && iface->get_default_database)
            g_systemDatabase.store(iface->get_default_database(backend));
        qCDebug(lcPlayback) << "system certificate authorities read:"
                            << (g_systemDatabase.load() != nullptr);
    });
    return g_systemDatabase.load();
}

void noDatabase(GError** error) {
    g_set_error_literal(error, G_TLS_ERROR, G_TLS_ERROR_UNAVAILABLE,
                        "no system certificate database");
}

GTlsCertificateFlags verifyChain(GTlsDatabase*, GTlsCertificate* chain, const gchar* purpose,
                                 GSocketConnectable* identity, GTlsInteraction* interaction,
                                 GTlsDatabaseVerifyFlags flags, GCancellable* cancellable,
                                 GError** error) {
    GTlsDatabase* real = systemDatabase();
    if (!real) {
        noDatabase(error);
        return G_TLS_CERTIFICATE_GENERIC_ERROR;
    }
    return g_tls_database_verify_chain(real, chain, purpose, identity, interaction, flags,
                                       cancellable, error);
}

gchar* createHandle(GTlsDatabase*, GTlsCertificate* certificate) {
    GTlsDatabase* real = systemDatabase();
    return real ? g_tls_database_create_certificate_handle(real, certificate) : nullptr;
}

GTlsCertificate* lookupForHandle(GTlsDatabase*, const gchar* handle, GTlsInteraction* interaction,
                                 GTlsDatabaseLookupFlags flags, GCancellable* cancellable,
                                 GError** error) {
    GTlsDatabase* real = systemDatabase();
    if (!real) {
        noDatabase(error);
        return nullptr;
    }
    return g_tls_database_lookup_certificate_for_handle(real, handle, interaction, flags,
                                                        cancellable, error);
}

GTlsCertificate* lookupIssuer(GTlsDatabase*, GTlsCertificate* certificate,
                              GTlsInteraction* interaction, GTlsDatabaseLookupFlags flags,
                              GCancellable* cancellable, GError** error) {
    GTlsDatabase* real = systemDatabase();
    if (!real) {
        noDatabase(error);
        return nullptr;
    }
    return g_tls_database_lookup_certificate_issuer(real, certificate, interaction, flags,
                                                    cancellable, error);
}

GList* lookupIssuedBy(GTlsDatabase*, GByteArray* issuer, GTlsInteraction* interaction,
                      GTlsDatabaseLookupFlags flags, GCancellable* cancellable, GError** error) {
    GTlsDatabase* real = systemDatabase();
    if (!real) {
        noDatabase(error);
        return nullptr;
    }
    return g_tls_database_lookup_certificates_issued_by(real, issuer, interaction, flags,
                                                        cancellable, error);
}

// The asynchronous questions are GTlsDatabase's own: they ask these on a worker thread.
void deferredClassInit(gpointer klass, gpointer) {
    auto* database = G_TLS_DATABASE_CLASS(klass);
    database->verify_chain = verifyChain;
    database->create_certificate_handle = createHandle;
    database->lookup_certificate_for_handle = lookupForHandle;
    database->lookup_certificate_issuer = lookupIssuer;
    database->lookup_certificates_issued_by = lookupIssuedBy;
}

void deferSystemCertificates() {
    GTlsBackend* backend = g_tls_backend_get_default();
    if (!backend || !g_tls_backend_supports_tls(backend))
        return;
    const GType type = g_type_register_static_simple(
        G_TYPE_TLS_DATABASE, "LumraDeferredTlsDatabase", sizeof(GTlsDatabaseClass),
        deferredClassInit, sizeof(DeferredTlsDatabase), nullptr, GTypeFlags(0));
    const UniqueHandle<GTlsDatabase, GObjectTraits> deferred(
        static_cast<GTlsDatabase*>(g_object_new(type, nullptr)));
    g_tls_backend_set_default_database(backend, deferred.get()); // takes a reference of its own
}

} // namespace

bool systemCertificatesRead() {
    // Not through the once flag: a look that reads nothing.
    return g_systemDatabase.load() != nullptr;
}

QString startGStreamer() {
    static const QString problem = [] {
        useIcyTitleEncoding();
        preferLibsoup2();
        GError* raw = nullptr;
        if (gst_init_check(nullptr, nullptr, &raw)) {
            GstRegistry* registry = gst_registry_get();
            dropLibavTypefinders(registry);
            preferMpg123(registry);
            deferSystemCertificates();
            return QString();
        }
        GErrorHandle error(raw);
        return QString::fromUtf8(error ? error.get()->message : "gst_init_check failed");
    }();
    return problem;
}
