// Every format the player plays, against a real Icecast server (scripts/streamserver.py) and,
// for what Icecast cannot carry, a loopback HTTP server (tests/support/listserver.py, its "icy"
// mode: a file over and over, with or without ICY, as any content type): MP3 at a constant and a
// variable rate with and without ICY, Ogg Vorbis, Ogg Opus, AAC (ADTS, and at HE-AAC's core rate
// and type), FLAC, a playlist link and MP3 sent as a wrong content type each open, play and are
// reported with their rate. GStreamer's start-up leaves gst-libav's typefinders out and ranks
// mpg123 above libav's MP3 decoder, so FFmpeg loads only for a stream that needs one of its
// decoders (AAC): the rows that need none come first and must leave libav unloaded. An https
// stream from a server no authority signed is refused.
// The media is made with gst-launch-1.0 when the test starts. Audio goes to "fakesink sync=true".

#include "playback/gststartup.h"
#include "playback/mediaengine.h"
#include "selfsigned.h"
#include "serverprocess.h"
#include "statelog.h"
#include "streamserver.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gst/gst.h>

#include <memory>

constexpr int Playing = MediaEngine::wmppsPlaying;

class TestFormats : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void startUpLeavesLibavsTypefindersOut();
    void playsAndReportsEachFormat_data();
    void playsAndReportsEachFormat();
    void refusesAnHttpsStreamNoAuthoritySigned();

private:
    // Encodes a few seconds of tone with encoder (gst-launch words) into the web root as name.
    void make(const QString& name, const QString& encoder);

    StreamServer m_icecast;
    QTemporaryDir m_webroot;
    ServerProcess m_web;
    std::unique_ptr<MediaEngine> m_engine;
    std::unique_ptr<StateLog> m_log;
};

namespace {

bool libavLoaded() {
    GstPlugin* plugin = gst_registry_find_plugin(gst_registry_get(), "libav");
    if (!plugin)
        return false;
    const bool loaded = gst_plugin_is_loaded(plugin);
    gst_object_unref(plugin);
    return loaded;
}

guint rankOf(const char* name) {
    GstPluginFeature* feature = gst_registry_lookup_feature(gst_registry_get(), name);
    if (!feature)
        return 0;
    const guint rank = gst_plugin_feature_get_rank(feature);
    gst_object_unref(feature);
    return rank;
}

} // namespace

void TestFormats::make(const QString& name, const QString& encoder) {
    QProcess process;
    process.start(QStringLiteral("gst-launch-1.0"),
                  QStringList{"-q", "audiotestsrc", "num-buffers=600", "!",
                              "audio/x-raw,rate=44100,channels=2", "!", "audioconvert", "!",
                              "audioresample", "!"} +
                      encoder.split(u' ') +
                      QStringList{"!", "filesink", "location=" + m_webroot.filePath(name)});
    QVERIFY(process.waitForFinished(60000));
    QVERIFY2(process.exitCode() == 0, qPrintable(name + ": " + process.readAllStandardError()));
}

void TestFormats::initTestCase() {
    QVERIFY(startGStreamer().isEmpty());
    QVERIFY(m_webroot.isValid());
    QVERIFY2(
        m_icecast.start({QStringLiteral("cbr.mp3:mp3:128"), QStringLiteral("vbr.mp3:mp3-vbr:96"),
                         QStringLiteral("a.ogg:vorbis:64"), QStringLiteral("a.opus:opus:64"),
                         QStringLiteral("a.aac:aac:64")}),
        qPrintable(m_icecast.error()));
    make(QStringLiteral("cbr.mp3"),
         QStringLiteral("lamemp3enc target=bitrate bitrate=128 cbr=true"));
    make(QStringLiteral("vbr.mp3"), QStringLiteral("lamemp3enc target=quality quality=6"));
    make(QStringLiteral("tone.flac"), QStringLiteral("flacenc"));
    // HE-AAC streams announce themselves in ADTS as AAC at half the rate (the decoder finds the
    // spectral band replication in the frames); Debian ships no encoder that writes it, so the row
    // carries AAC at that core rate and HE-AAC's content type.
    make(QStringLiteral("he.aac"),
         QStringLiteral("audio/x-raw,rate=22050,channels=2 ! avenc_aac bitrate=48000 ! aacparse ! "
                        "audio/mpeg,mpegversion=4,stream-format=adts"));
    QVERIFY2(m_web.start(m_webroot.path()), qPrintable(m_web.error()));
}

void TestFormats::cleanupTestCase() {
    m_log.reset();
    m_engine.reset();
    m_web.stop();
    m_icecast.stop();
}

void TestFormats::init() {
    m_engine = std::make_unique<MediaEngine>();
    m_engine->network()->setBufferingTime(1000);
    m_log = std::make_unique<StateLog>(m_engine.get());
}

void TestFormats::cleanup() {
    m_log.reset();
    m_engine.reset();
}

void TestFormats::startUpLeavesLibavsTypefindersOut() {
    GList* features = gst_registry_get_feature_list_by_plugin(gst_registry_get(), "libav");
    int typefinders = 0, decoders = 0;
    for (GList* item = features; item; item = item->next) {
        typefinders += GST_IS_TYPE_FIND_FACTORY(item->data) ? 1 : 0;
        decoders += GST_IS_ELEMENT_FACTORY(item->data) ? 1 : 0;
    }
    gst_plugin_feature_list_free(features);
    QCOMPARE(typefinders, 0);
    if (decoders == 0)
        QSKIP("gst-libav is not installed");
    // Its decoders stay, for AAC; MP3 goes to mpg123.
    QVERIFY(rankOf("avdec_aac") > 0);
    QVERIFY(rankOf("mpg123audiodec") > rankOf("avdec_mp3"));
}

void TestFormats::playsAndReportsEachFormat_data() {
    QTest::addColumn<QString>("link");
    // The rate the status line names: the one known when playing starts (a header's or the first
    // frames' tags; 0 when neither tells one); -1: a variable rate, whatever the frames at the
    // start have.
    QTest::addColumn<int>("kbit");
    QTest::addColumn<bool>("needsLibav");
    // ICECAST/ is the Icecast server, WEB/ the loopback one ("@icy" streams a file for ever).
    const QString plain = QStringLiteral("meta=no&type=");
    QTest::newRow("MP3 CBR, ICY, Icecast") << "ICECAST/cbr.mp3" << 128 << false;
    QTest::newRow("MP3 VBR, ICY, Icecast") << "ICECAST/vbr.mp3" << -1 << false;
    QTest::newRow("MP3 CBR, ICY title") << "WEB/@icy/cbr.mp3?title=Song" << 128 << false;
    QTest::newRow("MP3 CBR, no ICY") << "WEB/@icy/cbr.mp3?" + plain + "audio/mpeg" << 128 << false;
    QTest::newRow("MP3 VBR, no ICY") << "WEB/@icy/vbr.mp3?" + plain + "audio/mpeg" << -1 << false;
    QTest::newRow("Ogg Vorbis, Icecast") << "ICECAST/a.ogg" << 64 << false;
    QTest::newRow("Ogg Opus, Icecast") << "ICECAST/a.opus" << 0 << false;
    QTest::newRow("FLAC") << "WEB/@icy/tone.flac?" + plain + "audio/flac" << 0 << false;
    QTest::newRow("playlist link (Icecast's .m3u)") << "ICECAST/cbr.mp3.m3u" << 128 << false;
    QTest::newRow("MP3 sent as text/html")
        << "WEB/@icy/cbr.mp3?" + plain + "text/html" << 128 << false;
    QTest::newRow("MP3 sent as application/octet-stream")
        << "WEB/@icy/cbr.mp3?" + plain + "application/octet-stream" << 128 << false;
    // libav's decoders from here on.
    QTest::newRow("AAC ADTS, Icecast") << "ICECAST/a.aac" << 64 << true;
    QTest::newRow("HE-AAC's rate and type")
        << "WEB/@icy/he.aac?" + plain + "audio/aacp" << 0 << true;
}

void TestFormats::playsAndReportsEachFormat() {
    QFETCH(QString, link);
    QFETCH(int, kbit);
    QFETCH(bool, needsLibav);
    const bool libavBefore = libavLoaded();
    link.replace(QLatin1String("ICECAST/"), m_icecast.base());
    link.replace(QLatin1String("WEB/"), m_web.url(QString()));
    m_log->open(QStringLiteral("Radio 1"), link);
    QVERIFY2(m_log->waitFor(Playing, 20000), qPrintable(m_log->texts.join(u'|')));
    // The rate comes with the first tags or a moment after playing starts.
    QTest::qWait(1500);
    QCOMPARE(m_engine->playState(), Playing);
    QCOMPARE(m_log->texts.size(), 2);
    const QString text = m_log->texts.last();
    if (kbit >= 0)
        QCOMPARE(text,
                 QStringLiteral("Status: Slusate Radio 1 sa brzinom od %1 Kbit/s..").arg(kbit));
    else
        QVERIFY2(QRegularExpression(QStringLiteral("^Status: Slusate Radio 1 sa brzinom od "
                                                   "[1-9][0-9]* Kbit/s\\.\\.$"))
                     .match(text)
                     .hasMatch(),
                 qPrintable(text));
    if (!libavBefore && !needsLibav)
        QVERIFY2(!libavLoaded(), "FFmpeg was loaded for a stream that needs none of it");
}

void TestFormats::refusesAnHttpsStreamNoAuthoritySigned() {
    // The same MP3 from a server whose certificate (made here, for 127.0.0.1) no authority
    // signed: libsoup refuses it.
    const SelfSignedFiles certificate = makeSelfSignedCertificate(m_webroot.path());
    QVERIFY2(certificate.error.isEmpty(), qPrintable(certificate.error));
    const QString& key = certificate.key;
    const QString& cert = certificate.cert;
    ServerProcess tls;
    QVERIFY2(tls.start(m_webroot.path(), {"--tls-cert", cert, "--tls-key", key}),
             qPrintable(tls.error()));
    m_log->open(QStringLiteral("Radio 1"),
                QStringLiteral("https://127.0.0.1:%1/@icy/cbr.mp3?meta=no&type=audio/mpeg")
                    .arg(tls.port()));
    QVERIFY2(m_log->waitFor(MediaEngine::wmppsReady, 20000), qPrintable(m_log->texts.join(u'|')));
    QVERIFY(!m_log->states.contains(Playing));
}

QTEST_GUILESS_MAIN(TestFormats)
#include "tst_formats.moc"
