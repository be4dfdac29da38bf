// The demo list server end to end (demo/serve.py, as ./scripts/run.sh starts it): the list and
// the page are served, the list reads as the player reads it, every station streams audio in
// its announced format and names a song of the demo's, the station states are published
// (stanje.json), the broken one fails, and nothing is left listening afterwards.

#include "base/curlsetup.h"
#include "directory/download.h"
#include "directory/inifile.h"
#include "directory/listencoding.h"
#include "directory/listfile.h"
#include "playback/gsthandles.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <gst/gst.h>

namespace {

using Pipeline = GstElementHandle;
using Bus = GstBusHandle;
using Message = GstMessageHandle;

// What one pipeline run of a stream address showed.
struct StreamRun {
    bool playing = false;
    qint64 buffers = 0; // decoded audio buffers that reached the sink
    QString codec;      // the audio-codec tag
    QString title;      // the first title tag (the song's, from ICY or the Ogg comments)
    GQuark errorDomain = 0;
    QString error;
};

// Streaming thread of the sink: counts the decoded buffers.
GstPadProbeReturn countBuffer(GstPad*, GstPadProbeInfo*, gpointer counter) {
    // The counter is a local of runStream, which runs on another thread, hence the atomic add here
    // and the atomic read there.
    g_atomic_int_inc(static_cast<gint*>(counter));
    // OK passes the buffer on to the sink and keeps the probe installed for the next one.
    return GST_PAD_PROBE_OK;
}

// Plays uri into a fakesink until it has played a second of audio and named its song (or 8 s
// when it names none), or failed.
StreamRun runStream(const QString& uri, int timeoutMs) {
    StreamRun run;
    // playbin, as the program plays: it follows a new Ogg chain (a new song) on its own.
    Pipeline pipeline(
        GST_ELEMENT(gst_object_ref_sink(gst_element_factory_make("playbin", nullptr))));
    GstElement* sink = gst_element_factory_make("fakesink", "out");
    if (!pipeline || !sink) {
        run.error = QStringLiteral("no playbin");
        return run;
    }
    g_object_set(sink, "sync", TRUE, nullptr);
    g_object_set(pipeline.get(), "uri", uri.toUtf8().constData(), "audio-sink", sink, nullptr);
    gint buffers = 0;
    GstPad* pad = gst_element_get_static_pad(sink, "sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, countBuffer, &buffers, nullptr);
    gst_object_unref(pad);

    Bus bus(gst_element_get_bus(pipeline.get()));
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    const QDeadlineTimer deadline(timeoutMs);
    QDeadlineTimer playedEnough;
    while (!deadline.hasExpired()) {
        if (run.playing && playedEnough.hasExpired() &&
            (!run.title.isEmpty() || playedEnough.remainingTime() < -7000))
            break;
        Message message(gst_bus_timed_pop(bus.get(), 50 * GST_MSECOND));
        if (!message)
            continue;
        GstMessage* m = message.get();
        if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) {
            GError* e = nullptr;
            gst_message_parse_error(m, &e, nullptr);
            run.errorDomain = e->domain;
            run.error = QString::fromUtf8(e->message);
            g_error_free(e);
            break;
        }
        if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_TAG) {
            GstTagList* tags = nullptr;
            gst_message_parse_tag(m, &tags);
            gchar* text = nullptr;
            if (run.codec.isEmpty() && gst_tag_list_get_string(tags, GST_TAG_AUDIO_CODEC, &text)) {
                run.codec = QString::fromUtf8(text);
                g_free(text);
            }
            if (run.title.isEmpty() && gst_tag_list_get_string(tags, GST_TAG_TITLE, &text)) {
                run.title = QString::fromUtf8(text);
                g_free(text);
            }
            gst_tag_list_unref(tags);
        }
        if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_STATE_CHANGED &&
            GST_MESSAGE_SRC(m) == GST_OBJECT(pipeline.get()) && !run.playing) {
            GstState state;
            gst_message_parse_state_changed(m, nullptr, &state, nullptr);
            if (state == GST_STATE_PLAYING) {
                run.playing = true;
                playedEnough.setRemainingTime(1000);
            }
        }
    }
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    run.buffers = g_atomic_int_get(&buffers);
    return run;
}

// "Artist - Title" with the letters of the region, not Icecast's or an encoder's placeholder.
bool isDemoSong(const QString& title) {
    static const QRegularExpression letters(QStringLiteral("[čćđšžČĆĐŠŽ]"));
    return title.count(QStringLiteral(" - ")) == 1 && !title.contains(QStringLiteral("Unknown")) &&
           title.contains(letters);
}

DownloadOptions shortTimeouts() {
    DownloadOptions options;
    options.connectTimeoutSeconds = 5;
    options.stallTimeoutSeconds = 10;
    return options;
}

} // namespace

class TestDemoServer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void listIsServedAsWindows1250();
    void listShowsTheWholeProgram();
    void pageIsTheServersFrontPage();
    void stationStreamsItsFormat_data();
    void stationStreamsItsFormat();
    void stationStatesArePublished();
    void brokenStationFails();
    void stopsAndLeavesNothingListening();

private:
    QByteArray fetch(const QString& url);

    QProcess m_server;
    QTemporaryDir m_dir;
    // The one JSON line the server prints when it is up: its addresses, and the stations it
    // streams or leaves broken. The tests take what they expect from here, not from fixed names.
    QJsonObject m_demo;
    // Ends with a slash: file names are appended to it directly.
    QString m_base;
    QByteArray m_list;
};

void TestDemoServer::initTestCase() {
    gst_init(nullptr, nullptr);
    QVERIFY(m_dir.isValid());
    m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The station states are made by this build's list tool.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LUMRA_BUILD_DIR"), QStringLiteral(LUMRA_BINARY_DIR));
    m_server.setProcessEnvironment(environment);
    m_server.start(QStringLiteral("python3"), {QStringLiteral(LUMRA_SOURCE_DIR "/demo/serve.py")});
    QVERIFY2(m_server.waitForStarted(10000), qPrintable(m_server.errorString()));
    const QDeadlineTimer deadline(90000);
    while (!m_server.canReadLine() && m_server.state() == QProcess::Running &&
           !deadline.hasExpired())
        m_server.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 1000)));
    QVERIFY2(m_server.canReadLine(), "the demo server did not come up");
    m_demo = QJsonDocument::fromJson(m_server.readLine()).object();
    m_base = m_demo.value(QStringLiteral("base")).toString();
    QVERIFY2(m_base.startsWith(QStringLiteral("http://127.0.0.1:")), qPrintable(m_base));
    m_list = fetch(m_demo.value(QStringLiteral("list")).toString());
    QVERIFY(!m_list.isEmpty());
}

// Closing the server's standard input asks it to end, and only one that ignores this for 30 s is
// killed. After a passed last test it has already ended and nothing is done.
void TestDemoServer::cleanupTestCase() {
    if (m_server.state() != QProcess::NotRunning) {
        m_server.closeWriteChannel();
        if (!m_server.waitForFinished(30000))
            m_server.kill();
    }
}

QByteArray TestDemoServer::fetch(const QString& url) {
    // Any file of the server, not only the list: a plain GET, the body as it came.
    initCurl();
    const CurlEasy curl(curl_easy_init());
    QByteArray body;
    const QByteArray wire = curlWireUrl(url);
    curl_easy_setopt(curl.get(), CURLOPT_URL, wire.constData());
    // Makes an HTTP status of 400 or above a failed transfer; otherwise the body of an error page
    // would be returned as if it were the file.
    curl_easy_setopt(curl.get(), CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    // The plus turns the lambda into a plain function pointer: curl_easy_setopt is variadic and
    // would not convert it by itself.
    curl_easy_setopt(
        curl.get(), CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* user) {
            static_cast<QByteArray*>(user)->append(data, qsizetype(size * count));
            // curl takes any other number than the one it handed over as a write error and ends
            // the transfer.
            return size * count;
        });
    const CURLcode code = curl_easy_perform(curl.get());
    if (code != CURLE_OK) {
        qWarning() << url << curl_easy_strerror(code);
        // A failed transfer and an empty file look the same to the caller, so callers check for
        // content.
        return {};
    }
    return body;
}

// Published the way list maintainers always have: Windows-1250 bytes, CRLF, no mark, the two
// marker bytes as single bytes. Read as UTF-8 it would show "?" for every letter with a caron.
void TestDemoServer::listIsServedAsWindows1250() {
    QVERIFY(!m_list.startsWith("\xEF\xBB\xBF"));
    QVERIFY(!isValidUtf8(m_list));
    QVERIFY(m_list.contains("\r\n\xA4 ")); // a heading
    QVERIFY(m_list.contains("\r\n\x95 ")); // a web link outside LINKS
    // "Radio Čaršija" in Windows-1250: Č is 0xC8, š is 0x9A.
    QVERIFY(m_list.contains(QByteArray("Radio \xC8") + "ar\x9Aija="));

    const IniFile file = IniFile::fromBytes(m_list);
    QCOMPARE(file.encoding(), ListEncoding::Windows1250);
    QVERIFY(file.warnings().isEmpty());
}

void TestDemoServer::listShowsTheWholeProgram() {
    const IniFile file = IniFile::fromBytes(m_list);
    const InfoSettings info = readInfoSettings(file);
    QCOMPARE(info.version, QStringLiteral("v1.1")); // no outdated-version message
    QVERIFY(!info.news.isEmpty());
    QVERIFY(!info.notice.isEmpty());
    QVERIFY(info.height.isEmpty()); // the window keeps its own size
    QVERIFY(info.width.isEmpty());

    const QList<ListEntry> links = readSectionEntries(file, QStringLiteral("LINKS"));
    QCOMPARE(links.size(), 1);
    QCOMPARE(links[0].kind(), EntryKind::Link);
    QCOMPARE(links[0].link, m_base + QStringLiteral("index.html"));

    // Every station the server announces is a row of the list, with its caption and its link
    // ("#" read as "="), and every station row of the list is announced, streaming or broken.
    QHash<QString, QString> announced; // link -> caption
    for (const char* key : {"stations", "broken"})
        for (const QJsonValue& s : m_demo.value(QLatin1String(key)).toArray())
            announced.insert(s[QStringLiteral("link")].toString(),
                             s[QStringLiteral("caption")].toString());
    // A set, so a station listed in two sections counts once, as it does among the announced
    // links.
    QSet<QString> rows;
    bool linkWithQuery = false;
    const QString letters = QStringLiteral("čćšžđ");
    QSet<QChar> lettersSeen;
    for (const QString& section : stationSections()) {
        const QList<ListEntry> entries = readSectionEntries(file, section);
        int stations = 0, headings = 0, webLinks = 0;
        for (const ListEntry& e : entries) {
            // Lower case first, so that "Č" counts for "č". Captions of headings and web links are
            // searched too.
            for (const QChar c : e.caption.toLower())
                if (letters.contains(c))
                    lettersSeen.insert(c);
            switch (e.kind()) {
            case EntryKind::Station:
                ++stations;
                QVERIFY2(announced.contains(e.link), qPrintable(e.link));
                QCOMPARE(e.caption, announced.value(e.link));
                rows.insert(e.link);
                linkWithQuery |= e.link.contains(u'=');
                break;
            case EntryKind::Heading:
                ++headings;
                break;
            case EntryKind::Link:
                ++webLinks;
                QVERIFY2(e.link.startsWith(m_base), qPrintable(e.link)); // never the internet
                break;
            }
        }
        // Category sections need at least one row of each kind, while Lumra has exact numbers. In
        // other sections only the rows themselves are checked.
        if (categorySections().contains(section)) {
            QVERIFY2(stations >= 1 && headings >= 1 && webLinks >= 1, qPrintable(section));
        } else if (section == u"Lumra") {
            QCOMPARE(headings, 1);
            QCOMPARE(stations, 2);
        }
    }
    // Each row was found among the announced links above, so equal sizes prove the other
    // direction: with 6 announced and 5 rows, one station is missing from the list.
    QCOMPARE(rows.size(), announced.size());
    QVERIFY(linkWithQuery);
    // All five letters must have been seen, so one that the decoding turned into something else
    // shows here.
    QCOMPARE(lettersSeen.size(), letters.size());
}

void TestDemoServer::pageIsTheServersFrontPage() {
    const QByteArray page = fetch(m_base);
    QVERIFY(page.startsWith("<!DOCTYPE html>"));
    QCOMPARE(page, fetch(m_base + QStringLiteral("index.html")));
    const QString text = QString::fromUtf8(page);
    QVERIFY(text.contains(QStringLiteral("#2F2F2F")));
    QVERIFY(text.contains(QStringLiteral("#ff9900")));
    QVERIFY(!text.contains(QStringLiteral("@STANICE@")));
    // Links stay inside the panel: no new windows, no other sites.
    QVERIFY(!text.contains(QStringLiteral("target=")));
    QVERIFY(!text.contains(QStringLiteral("href=\"http")));
    // The broken station has its place on the page as well, so both groups are searched.
    for (const char* key : {"stations", "broken"})
        for (const QJsonValue& s : m_demo.value(QLatin1String(key)).toArray())
            QVERIFY2(text.contains(s[QStringLiteral("caption")].toString()),
                     qPrintable(s[QStringLiteral("caption")].toString()));
}

void TestDemoServer::stationStreamsItsFormat_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("format");
    QSet<QString> formats;
    QSet<int> mp3Rates;
    for (const QJsonValue& s : m_demo.value(QStringLiteral("stations")).toArray()) {
        const QString format = s[QStringLiteral("format")].toString();
        formats.insert(format);
        if (format == u"MP3")
            mp3Rates.insert(s[QStringLiteral("kbps")].toInt());
        QTest::newRow(s[QStringLiteral("caption")].toString().toUtf8().constData())
            << s[QStringLiteral("link")].toString() << format;
    }
    // The rows come from the announcement, and without these checks a server that announced too
    // few stations would pass with fewer rows. AAC is not required.
    QVERIFY(formats.contains(QStringLiteral("MP3")));
    QVERIFY(formats.contains(QStringLiteral("Ogg Vorbis")));
    QVERIFY(mp3Rates.contains(64) && mp3Rates.contains(128));
}

void TestDemoServer::stationStreamsItsFormat() {
    QFETCH(QString, link);
    QFETCH(QString, format);
    const StreamRun run = runStream(link, 20000);
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    QVERIFY(run.playing);
    QVERIFY(run.buffers > 0);
    const QHash<QString, QString> codecWords{
        {QStringLiteral("MP3"), QStringLiteral("MP3")},
        {QStringLiteral("Ogg Vorbis"), QStringLiteral("Vorbis")},
        {QStringLiteral("AAC"), QStringLiteral("AAC")}};
    QVERIFY2(run.codec.contains(codecWords.value(format)), qPrintable(run.codec));
    // A song of the demo's, named as stations name them, not a placeholder.
    QVERIFY2(isDemoSong(run.title), qPrintable(run.title));
}

// What every station plays, published beside the list once the demo's songs are on air.
void TestDemoServer::stationStatesArePublished() {
    QByteArray document;
    const QDeadlineTimer deadline(90000);
    while (document.isEmpty() && !deadline.hasExpired()) {
        document = fetch(m_base + QStringLiteral("stanje.json"));
        if (document.isEmpty())
            QTest::qWait(1000); // a poll, bounded by the deadline
    }
    QVERIFY2(!document.isEmpty(), "no stanje.json");
    const QJsonObject states =
        QJsonDocument::fromJson(document).object().value(QStringLiteral("stations")).toObject();
    const QJsonArray stations = m_demo.value(QStringLiteral("stations")).toArray();
    QVERIFY(!stations.isEmpty());
    for (const QJsonValue& s : stations) {
        const QString link = s[QStringLiteral("link")].toString();
        const QJsonObject state = states.value(link).toObject();
        QCOMPARE(state.value(QStringLiteral("verdict")).toString(), QStringLiteral("ok"));
        const QString song = state.value(QStringLiteral("song")).toString();
        QVERIFY2(isDemoSong(song), qPrintable(link + QStringLiteral(": ") + song));
    }
}

// The broken station's mount does not exist: the player gets "not found", not silence.
void TestDemoServer::brokenStationFails() {
    const QJsonArray broken = m_demo.value(QStringLiteral("broken")).toArray();
    QCOMPARE(broken.size(), 1);
    const StreamRun run = runStream(broken[0][QStringLiteral("link")].toString(), 20000);
    QVERIFY(!run.playing);
    // A run that merely timed out would leave the domain at 0 and fail here, so silence does not
    // pass for "not found".
    QCOMPARE(run.errorDomain, GST_RESOURCE_ERROR);
}

// As the demo ends when ./scripts/run.sh ends: stdin closes, everything stops.
void TestDemoServer::stopsAndLeavesNothingListening() {
    m_server.closeWriteChannel();
    QVERIFY(m_server.waitForFinished(30000));
    // The server must end by itself with code 0; a crash or a kill does not count as stopping.
    QCOMPARE(m_server.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_server.exitCode(), 0);
    QString error;
    // The target lies in an existing temporary directory, so the expected failure can only come
    // from the network side: nobody answers at the old address.
    QCOMPARE(DownloadFile(m_base + QStringLiteral("lista.txt"),
                          m_dir.filePath(QStringLiteral("after")), shortTimeouts(), &error),
             DownloadResult::NetworkFailed);
}

QTEST_GUILESS_MAIN(TestDemoServer)
#include "tst_demoserver.moc"
