// The media engine against a real Icecast server on 127.0.0.1 fed by gst-launch-1.0 test-tone
// sources; audio goes to "fakesink sync=true" (LUMRA_AUDIO_SINK), which plays in real time.

#include "base/radioerror.h"
#include "pipelinestates.h"
#include "playback/mediaengine.h"
#include "statelog.h"
#include "streamserver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <dlfcn.h>

#include <memory>

using State = QList<int>;
constexpr int Stopped = MediaEngine::wmppsStopped;
constexpr int Playing = MediaEngine::wmppsPlaying;
constexpr int Opening = MediaEngine::wmppsTransitioning;
constexpr int Failed = MediaEngine::wmppsReady;

const QString opening = QStringLiteral("Status: Lumra Radio pokusava otvoriti %1..");
const QString playing = QStringLiteral("Status: Slusate %1 sa brzinom od %2 Kbit/s..");
const QString failed = QStringLiteral("Status: %1 se nije mogao ucitati. Probaj opet!");

class TestMediaEngine : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(m_webroot.isValid());
        // Not audio at all: random bytes with an audio name, and an HTML page.
        QFile noise(m_webroot.filePath(QStringLiteral("noise.mp3")));
        QVERIFY(noise.open(QIODevice::WriteOnly));
        QByteArray bytes(64 * 1024, '\0');
        quint32 x = 12345;
        for (char& b : bytes)
            b = char((x = x * 1103515245u + 12345u) >> 24);
        noise.write(bytes);
        noise.close();
        QFile page(m_webroot.filePath(QStringLiteral("page.html")));
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write("<!DOCTYPE html><html><body><p>Nothing to hear.</p></body></html>\n");
        page.close();

        QVERIFY2(
            m_server.start({QStringLiteral("a.mp3:mp3:64"), QStringLiteral("b.ogg:vorbis:64"),
                            QStringLiteral("c.mp3:mp3:128"), QStringLiteral("d.opus:opus:48"),
                            QStringLiteral("k.mp3:mp3:64"), QStringLiteral("e.opus:opus-icy:48"),
                            QStringLiteral("f.aac:aac:96"), QStringLiteral("s.mp3:mp3:128")},
                           m_webroot.path()),
            qPrintable(m_server.error()));
    }

    void cleanupTestCase() { m_server.stop(); }

    void init() {
        m_engine = std::make_unique<MediaEngine>();
        m_engine->network()->setBufferingTime(1000);
        m_log = std::make_unique<StateLog>(m_engine.get());
    }

    void cleanup() {
        m_log.reset();
        m_engine.reset();
    }

    void playsAtTheStreamsRate_data() {
        QTest::addColumn<QString>("mount");
        QTest::addColumn<int>("bitRate");
        QTest::addColumn<int>("tolerance");
        QTest::newRow("MP3 64 kbit/s: nominal-bitrate tag") << "a.mp3" << 64000 << 0;
        QTest::newRow("MP3 128 kbit/s") << "c.mp3" << 128000 << 0;
        QTest::newRow("Ogg Vorbis 64 kbit/s: header's nominal rate") << "b.ogg" << 64000 << 0;
        QTest::newRow("Ogg Opus, icy-br 48: the server's header") << "e.opus" << 48000 << 0;
        // No nominal rate: the measured one, or the header's 96 when none was measured yet.
        QTest::newRow("AAC 96 kbit/s: current rate") << "f.aac" << 96000 << 2000;
        QTest::newRow("Ogg Opus without icy-br: no rate told anywhere") << "d.opus" << 0 << 0;
    }

    void playsAtTheStreamsRate() {
        QFETCH(QString, mount);
        QFETCH(int, bitRate);
        QFETCH(int, tolerance);
        m_log->open(QStringLiteral("Radio 1"), m_server.url(mount));
        QCOMPARE(m_log->states, State{Opening}); // at once, before any event
        QVERIFY(m_log->waitFor(Playing));
        QTest::qWait(500); // negative check: the bit-rate tags that follow PLAYING change nothing
        QCOMPARE(m_log->states, (State{Opening, Playing}));
        const int reported = m_log->bitRates.last();
        QVERIFY2(qAbs(reported - bitRate) <= tolerance, qPrintable(QString::number(reported)));
        QCOMPARE(m_log->texts, (QStringList{opening.arg("Radio 1"),
                                            playing.arg("Radio 1").arg(reported / 1000)}));
        QCOMPARE(m_engine->network()->bitRate(), reported); // read once: no later tag changes it
        QCOMPARE(m_engine->URL(), m_server.url(mount));
    }

    void reportsAStationThatCannotBeOpened_data() {
        QTest::addColumn<QString>("address");
        QTest::newRow("closed port")
            << QStringLiteral("http://127.0.0.1:%1/a.mp3").arg(m_closed.port());
        QTest::newRow("404 mount") << m_server.url(QStringLiteral("nosuch.mp3"));
        QTest::newRow("random bytes") << m_server.url(QStringLiteral("noise.mp3"));
        QTest::newRow("HTML page") << m_server.url(QStringLiteral("page.html"));
        QTest::newRow("not an address") << QStringLiteral("not a url");
        QTest::newRow("empty link") << QString();
        QTest::newRow("scheme without host") << QStringLiteral("mms://");
        QTest::newRow("unknown scheme") << QStringLiteral("gopher://127.0.0.1/x");
    }

    void reportsAStationThatCannotBeOpened() {
        QFETCH(QString, address);
        m_log->open(QStringLiteral("Radio 2"), address);
        QVERIFY(m_log->waitFor(Failed, 20000));
        QTest::qWait(200); // negative check: nothing after the failure
        QCOMPARE(m_log->states, (State{Opening, Failed}));
        QCOMPARE(m_log->texts.last(), failed.arg("Radio 2"));

        // The pipeline was left clean: the next station plays.
        m_log->open(QStringLiteral("Radio 1"), m_server.url(QStringLiteral("a.mp3")));
        QVERIFY(m_log->waitFor(Playing));
        QCOMPARE(m_log->states, (State{Opening, Failed, Opening, Playing}));
    }

    void reportsASourceThatDropsInsteadOfHanging() {
        m_log->open(QStringLiteral("Radio K"), m_server.url(QStringLiteral("k.mp3")));
        QVERIFY(m_log->waitFor(Playing));
        QVERIFY2(m_server.kill(QStringLiteral("k.mp3")), qPrintable(m_server.error()));
        // End of stream once the buffer drains, about 3 s.
        QVERIFY(m_log->waitFor(Failed, 20000));
        QCOMPARE(m_log->states, (State{Opening, Playing, Failed}));
        QCOMPARE(m_log->texts.last(), failed.arg("Radio K"));

        // Back on the air: listening again works.
        QVERIFY2(m_server.restart(QStringLiteral("k.mp3")), qPrintable(m_server.error()));
        m_log->open(QStringLiteral("Radio K"), m_server.url(QStringLiteral("k.mp3")));
        QVERIFY(m_log->waitFor(Playing, 15000, 3));
        QCOMPARE(m_log->texts.last(), playing.arg("Radio K").arg(64));
    }

    void switchesStationsWithoutStop_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<bool>("firstPlays");
        QTest::addColumn<State>("expected");
        const QString c = m_server.url(QStringLiteral("c.mp3"));
        QTest::newRow("while the first plays")
            << c << true << State{Opening, Playing, Opening, Playing};
        QTest::newRow("while the first still opens")
            << c << false << State{Opening, Opening, Playing};
        // Its refusal is already waiting on the bus when the second is chosen.
        QTest::newRow("while the first's failure waits")
            << QStringLiteral("http://127.0.0.1:%1/a.mp3").arg(m_closed.port()) << false
            << State{Opening, Opening, Playing};
    }

    void switchesStationsWithoutStop() {
        QFETCH(QString, first);
        QFETCH(bool, firstPlays);
        QFETCH(State, expected);
        m_log->open(QStringLiteral("Prva"), first);
        if (firstPlays)
            QVERIFY(m_log->waitFor(Playing));
        else
            QThread::msleep(300); // the first's messages pile up, none is handled
        const qsizetype before = m_log->states.size();
        m_log->open(QStringLiteral("Druga"), m_server.url(QStringLiteral("a.mp3")));
        QCOMPARE(m_log->texts.at(before), opening.arg("Druga"));
        QVERIFY(m_log->waitFor(Playing, 15000, before));
        QTest::qWait(1000); // negative check: nothing late of the first station arrives
        QCOMPARE(m_log->states, expected);
        // The rate is the second station's (64), not the first's (128).
        QCOMPARE(m_log->texts.last(), playing.arg("Druga").arg(64));
        QCOMPARE(m_engine->URL(), m_server.url(QStringLiteral("a.mp3")));
    }

    // With a 1 s buffer, a healthy mount's buffer dips low between the server's bursts and is
    // full again at once: no pause is heard. A source that stalls for 6 s runs the buffer dry:
    // the stream pauses until the buffer is full again and plays on, and the listener sees
    // nothing of it (no new state, no failure text).
    void pausesOnlyWhenTheBufferRunsDry_data() {
        QTest::addColumn<QString>("mount");
        QTest::addColumn<int>("playFirstMs");
        QTest::addColumn<int>("stallSeconds");
        QTest::addColumn<int>("playAfterMs");
        // 128 kbit/s dips lowest (down to 2 % for a moment, about twice a minute).
        QTest::newRow("healthy MP3 128 kbit/s: 20 s without a pause") << "c.mp3" << 20000 << 0 << 0;
        // Icecast's connect burst (64 KiB, 4 s at 128 kbit/s) stays queued ahead of the player
        // for as long as it plays, and bridges a shorter stall; Icecast itself gives up on a
        // source after 10 s. A stall that leaves the buffer dry for 3 s is a drop (see
        // tst_comeback).
        QTest::newRow("source stalls 4 s: pauses, then plays on") << "s.mp3" << 6000 << 4 << 8000;
    }

    void pausesOnlyWhenTheBufferRunsDry() {
        QFETCH(QString, mount);
        QFETCH(int, playFirstMs);
        QFETCH(int, stallSeconds);
        QFETCH(int, playAfterMs);
        PipelineStates pipeline;
        m_log->open(QStringLiteral("Radio 1"), m_server.url(mount));
        QVERIFY(m_log->waitFor(Playing));
        const int pausesBefore = pipeline.pauses();
        const int resumesBefore = pipeline.resumes();
        QTest::qWait(playFirstMs); // real time (the first row: a negative check over 20 s)
        if (stallSeconds > 0) {
            QCOMPARE(pipeline.pauses(), pausesBefore);
            QVERIFY2(m_server.stall(mount, stallSeconds), qPrintable(m_server.error()));
            QVERIFY2(QTest::qWaitFor([&] { return pipeline.pauses() > pausesBefore; },
                                     stallSeconds * 1000 + 5000),
                     "no pause while the source stalled");
            QTest::qWait(playAfterMs); // real time: the stall ends, the buffer refills
            QVERIFY2(pipeline.resumes() - resumesBefore >= pipeline.pauses() - pausesBefore,
                     "left paused after the stall");
        } else {
            QCOMPARE(pipeline.pauses(), pausesBefore);
        }
        QCOMPARE(m_log->states, (State{Opening, Playing}));
        QCOMPARE(m_log->texts.last(), playing.arg("Radio 1").arg(128));
        QCOMPARE(m_engine->playState(), Playing);
    }

    // A busy GUI thread reads the bus late: by the time the first buffering message (0 %) is
    // handled, the pipeline has prerolled and its buffer is full. Here the thread that would
    // take a prerolled pipeline on to PLAYING is held up as well (GStreamer's state lock is
    // held while the messages are read), as a loaded machine holds it up. The station plays
    // all the same: a PAUSED asked for in that moment once left the pipeline in PAUSED with
    // PLAYING pending for good, and the station never started.
    void playsWhenItsBufferingMessagesAreReadLate() {
        PipelineStates states;
        m_log->open(QStringLiteral("Radio 1"), m_server.url(QStringLiteral("a.mp3")));
        GstElement* pipeline = states.pipeline();
        QVERIFY(pipeline);
        GST_STATE_LOCK(pipeline);
        // Prerolled: the sinks hold their first buffer; none of it has been read on the bus.
        QElapsedTimer waited;
        waited.start();
        GstState current = GST_STATE_VOID_PENDING;
        while (current < GST_STATE_PAUSED && waited.elapsed() < 10000) {
            QThread::msleep(20);
            gst_element_get_state(pipeline, &current, nullptr, 0);
        }
        QCOMPARE(current, GST_STATE_PAUSED);
        QTest::qWait(
            500); // real time: every message waiting on the bus is read, the state lock held
        GST_STATE_UNLOCK(pipeline);
        QVERIFY(m_log->waitFor(Playing, 10000));
        QCOMPARE(m_log->states, (State{Opening, Playing}));
        QTest::qWait(1000); // negative check: it stays playing
        QCOMPARE(m_engine->playState(), Playing);
    }

    void stopEmptiesTheStatus_data() {
        QTest::addColumn<bool>("firstPlays");
        QTest::newRow("while playing") << true;
        QTest::newRow("while opening") << false;
    }

    void stopEmptiesTheStatus() {
        QFETCH(bool, firstPlays);
        m_log->open(QStringLiteral("Radio 1"), m_server.url(QStringLiteral("a.mp3")));
        if (firstPlays)
            QVERIFY(m_log->waitFor(Playing));
        m_engine->controls()->stop();
        QCOMPARE(m_log->states.last(), Stopped);
        QCOMPARE(m_log->texts.last(), QString());
        QCOMPARE(m_engine->network()->bitRate(), 0);
        QTest::qWait(1500); // negative check: the stopped stream reports nothing more
        QCOMPARE(m_log->states,
                 firstPlays ? (State{Opening, Playing, Stopped}) : (State{Opening, Stopped}));

        // Stopping again changes nothing; playing again works.
        m_engine->controls()->stop();
        QCOMPARE(m_log->states.size(), firstPlays ? 3 : 2);
        m_log->open(QStringLiteral("Radio 1"), m_server.url(QStringLiteral("a.mp3")));
        QVERIFY(m_log->waitFor(Playing, 15000, firstPlays ? 3 : 2));
    }

    void closeLetsGoAndCanOpenAgain() {
        m_log->open(QStringLiteral("Radio 1"), m_server.url(QStringLiteral("a.mp3")));
        QVERIFY(m_log->waitFor(Playing));
        m_engine->close();
        QCOMPARE(m_engine->playState(), int(MediaEngine::wmppsUndefined));
        QCOMPARE(m_log->texts.last(), playing.arg("Radio 1").arg(64)); // state 0 keeps the text
        QTest::qWait(500); // negative check: nothing after close
        QCOMPARE(m_log->states.size(), 3);
        m_log->open(QStringLiteral("Radio 2"), m_server.url(QStringLiteral("b.ogg")));
        QVERIFY(m_log->waitFor(Playing, 15000, 3));
        QCOMPARE(m_log->texts.last(), playing.arg("Radio 2").arg(64));
    }

    // libsoup 3.2's session thread dereferences a null pointer when a source is dropped just
    // as its response headers arrive (a quick station switch), too rarely for the switching
    // tests to see it every time: this pins the library the engine's http source runs on.
    void httpStreamsRunOnLibsoup2() {
        m_log->open(QStringLiteral("Radio 1"), m_server.url(QStringLiteral("a.mp3")));
        QVERIFY(m_log->waitFor(Playing));
        const auto loaded = [](const char* library) {
            void* handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
            if (handle)
                dlclose(handle);
            return handle != nullptr;
        };
        QVERIFY(loaded("libsoup-2.4.so.1"));
        QVERIFY(!loaded("libsoup-3.0.so.0"));
    }

    void deletedWhilePlayingOrOpening() {
        m_log->open(QStringLiteral("Radio 1"), m_server.url(QStringLiteral("a.mp3")));
        QVERIFY(m_log->waitFor(Playing));
        m_log.reset();
        m_engine.reset();
        auto engine = std::make_unique<MediaEngine>();
        engine->setURL(m_server.url(QStringLiteral("c.mp3")));
        engine.reset();
        QTest::qWait(300); // negative check: no message reaches a deleted engine
    }

    void refusesAnAudioOutputThatIsNoElement() {
        const QByteArray saved = qgetenv("LUMRA_AUDIO_SINK");
        qputenv("LUMRA_AUDIO_SINK", "nosuchsink-lumra sync=true");
        bool threw = false;
        try {
            MediaEngine engine;
        } catch (const RadioError& e) {
            threw = true;
            QVERIFY2(e.message().contains(QStringLiteral("nosuchsink-lumra")),
                     qPrintable(e.message()));
        }
        qputenv("LUMRA_AUDIO_SINK", saved);
        QVERIFY(threw);
    }

private:
    QTemporaryDir m_webroot;
    StreamServer m_server;
    ClosedPort m_closed;
    std::unique_ptr<MediaEngine> m_engine;
    std::unique_ptr<StateLog> m_log;
};

QTEST_GUILESS_MAIN(TestMediaEngine)
#include "tst_mediaengine.moc"
