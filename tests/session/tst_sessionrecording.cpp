// Recording through the listening session, without a window, against a real Icecast on
// 127.0.0.1 (scripts/streamserver.py; audio into "fakesink sync=true"): nothing to record
// before a station is on air; a recording that starts on the station playing, goes on into the
// next station's own folder when another one is chosen (the file before ends whole), and ends
// with Stop, which a later play does not undo; short songs kept or dropped as
// KeepShortRecordings in the state file says, and the key kept when the session writes the
// state file for another reason. A station that drops while it is recorded and comes back with
// the same song goes on in the same file; with a new song, that song gets a file of its own.

#include "playback/mediaengine.h"
#include "playback/streamrecorder.h"
#include "scratchfiles.h"
#include "session/listenerstate.h"
#include "session/listeningsession.h"
#include "slowness.h"
#include "streamserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using PlayState = ListeningSession::PlayState;

namespace {

// Icecast's burst on connect, kept small (two seconds at 64 kbit/s): a new listener hears the
// mount's title soon after it connects.
constexpr int BurstBytes = 16000;
constexpr int BurstSeconds = 3;
// The short-song rule shortened for the recording through a drop (the program's is 30 s), and
// the two parts of the song it records: each short alone, by more than a burst, and long together.
constexpr int ShortSongSeconds = 15;
constexpr int FirstPartMs = 10000;
constexpr int SecondPartMs = 9000;

ListEntry row(const QString& caption, const QString& link) {
    ListEntry entry;
    entry.caption = caption;
    entry.link = link;
    return entry;
}

} // namespace

class TestSessionRecording : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { m_icecast.stop(); }
    void init();

    void keepShortRecordingsFromTheStateFile_data();
    void keepShortRecordingsFromTheStateFile();
    void nothingToRecordBeforeAStationIsOnAir();
    void recordsAcrossAStationSwitchUntilStop_data();
    void recordsAcrossAStationSwitchUntilStop();
    void recordsThroughADrop_data();
    void recordsThroughADrop();

private:
    QString stateFile() const {
        return m_state->filePath(QStringLiteral("lumra-radio/lumra-radio.state"));
    }
    void writeState(const QByteArray& bytes) {
        QVERIFY(QDir().mkpath(QFileInfo(stateFile()).path()));
        QFile file(stateFile());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
    }
    QString recordings() const { return m_music->filePath(QStringLiteral("Lumra Radio")); }

    StreamServer m_icecast;
    std::unique_ptr<QTemporaryDir> m_state;
    std::unique_ptr<QTemporaryDir> m_music;
};

void TestSessionRecording::initTestCase() {
    m_icecast.setBurstSize(BurstBytes);
    QVERIFY2(m_icecast.start({QStringLiteral("a.mp3:mp3:64:UTF-8"),
                              QStringLiteral("b.ogg:vorbis:64:UTF-8"),
                              QStringLiteral("c.mp3:mp3:64:UTF-8")}),
             qPrintable(m_icecast.error()));
    // Each mount names its song before the tests begin, past the burst sent before it.
    QVERIFY(m_icecast.setTitle(QStringLiteral("a.mp3"), QStringLiteral("Prva pjesma")));
    QVERIFY(m_icecast.setTitle(QStringLiteral("b.ogg"), QStringLiteral("Druga pjesma")));
    QVERIFY(m_icecast.setTitle(QStringLiteral("c.mp3"), QStringLiteral("Treca pjesma")));
    QTest::qWait(BurstSeconds * 1000); // real time: past the burst
}

void TestSessionRecording::init() {
    m_state = std::make_unique<QTemporaryDir>();
    m_music = std::make_unique<QTemporaryDir>();
    QVERIFY(m_state->isValid() && m_music->isValid());
    qputenv("XDG_STATE_HOME", QFile::encodeName(m_state->path()));
    qputenv("XDG_MUSIC_DIR", QFile::encodeName(m_music->path()));
}

void TestSessionRecording::keepShortRecordingsFromTheStateFile_data() {
    QTest::addColumn<QByteArray>("file"); // empty: none
    QTest::addColumn<bool>("keep");
    QTest::newRow("no state file: dropped") << QByteArray() << false;
    QTest::newRow("no key: dropped") << QByteArray("[General]\nVolume=40\n") << false;
    QTest::newRow("true") << QByteArray("[General]\nKeepShortRecordings=true\n") << true;
    QTest::newRow("1, other case and blanks")
        << QByteArray("[General]\r\n keepshortrecordings = 1 \r\n") << true;
    QTest::newRow("false") << QByteArray("[General]\nKeepShortRecordings=false\n") << false;
    QTest::newRow("not a flag") << QByteArray("[General]\nKeepShortRecordings=ja\n") << false;
}

void TestSessionRecording::keepShortRecordingsFromTheStateFile() {
    QFETCH(QByteArray, file);
    QFETCH(bool, keep);
    if (!file.isEmpty())
        writeState(file);
    {
        MediaEngine engine;
        ListeningSession session(&engine);
        QCOMPARE(session.keepShortRecordings(), keep);
        QCOMPARE(session.recorder().keepShortRecordings(), keep);
        // The session writes the whole state for a change of its own: the choice stays.
        session.setVolumePercent(73);
        QVERIFY(session.saveState());
        QCOMPARE(ListenerState::load().keepShortRecordings, keep);
        QCOMPARE(ListenerState::load().volume, 73);
        // The listener's other choice is written at once and read by the next start.
        session.setKeepShortRecordings(!keep);
        QCOMPARE(session.recorder().keepShortRecordings(), !keep);
        QCOMPARE(ListenerState::loadFlag("KeepShortRecordings"), !keep);
    }
    MediaEngine engine;
    ListeningSession again(&engine);
    QCOMPARE(again.keepShortRecordings(), !keep);
}

void TestSessionRecording::nothingToRecordBeforeAStationIsOnAir() {
    MediaEngine engine;
    ListeningSession session(&engine);
    QSignalSpy changed(&session, &ListeningSession::recordingChanged);
    QVERIFY(!session.canRecord());
    QVERIFY(!session.setRecording(true));
    QVERIFY(!session.isRecording());
    QCOMPARE(session.recordingFolder(), QString());
    QVERIFY(session.setRecording(false)); // off is always possible
    // A station that cannot be opened: nothing on air once it failed.
    session.choose(row(QStringLiteral("Nema"), m_icecast.url(QStringLiteral("nosuch.mp3"))));
    QVERIFY(session.canRecord()); // opening: it may be recorded from its first byte
    QTRY_COMPARE_WITH_TIMEOUT(session.playState(), PlayState::Failed, 25000 * kSlowness);
    QVERIFY(!session.canRecord());
    QVERIFY(!session.setRecording(true));
    QCOMPARE(changed.size(), 0);
    QVERIFY(!QFileInfo::exists(recordings()));
}

void TestSessionRecording::recordsAcrossAStationSwitchUntilStop_data() {
    QTest::addColumn<QByteArray>("file"); // the state file
    QTest::addColumn<bool>("keep");
    // Every file here is shorter than 30 s.
    QTest::newRow("short songs kept (KeepShortRecordings=true)")
        << QByteArray("[General]\nKeepShortRecordings=true\n") << true;
    QTest::newRow("short songs dropped (no key)") << QByteArray("[General]\nVolume=50\n") << false;
}

void TestSessionRecording::recordsAcrossAStationSwitchUntilStop() {
    QFETCH(QByteArray, file);
    QFETCH(bool, keep);
    writeState(file);
    MediaEngine engine;
    ListeningSession session(&engine);
    const StreamRecorder& recorder = session.recorder();
    QSignalSpy changed(&session, &ListeningSession::recordingChanged);
    QSignalSpy failed(&session, &ListeningSession::recordingFailed);
    QSignalSpy started(&recorder, &StreamRecorder::fileStarted);
    QSignalSpy saved(&recorder, &StreamRecorder::fileSaved);
    QSignalSpy dropped(&recorder, &StreamRecorder::fileDropped);
    const auto ended = [&] { return saved.size() + dropped.size(); };
    const QString one = recordings() + QStringLiteral("/Radio One/");
    const QString two = recordings() + QStringLiteral("/Radio Two/");

    session.choose(row(QStringLiteral("Radio One"), m_icecast.url(QStringLiteral("a.mp3"))));
    QTRY_COMPARE_WITH_TIMEOUT(session.playState(), PlayState::Playing, 20000 * kSlowness);
    QVERIFY(session.setRecording(true));
    QVERIFY(session.isRecording());
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.at(0).at(0).toBool(), true);
    QCOMPARE(session.recordingFolder() + u'/', one);
    QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 10000 * kSlowness);
    QVERIFY2(started.at(0).at(0).toString().startsWith(one),
             qPrintable(started.at(0).at(0).toString()));
    QTest::qWait(2000); // real time: sound in the first file

    // Another station: the first file ends whole as its stream goes; the recording goes on
    // into the new station's folder.
    session.choose(row(QStringLiteral("Radio Two"), m_icecast.url(QStringLiteral("b.ogg"))));
    QTRY_VERIFY_WITH_TIMEOUT(ended() >= 1, 10000 * kSlowness);
    QCOMPARE((keep ? saved : dropped).at(0).at(0).toString(), started.at(0).at(0).toString());
    QVERIFY(session.isRecording());
    QCOMPARE(session.recordingFolder() + u'/', two);
    QTRY_COMPARE_WITH_TIMEOUT(session.playState(), PlayState::Playing, 20000 * kSlowness);
    QTRY_VERIFY_WITH_TIMEOUT(started.last().at(0).toString().startsWith(two), 15000 * kSlowness);
    QVERIFY(started.last().at(0).toString().endsWith(QStringLiteral(".ogg")));
    QTest::qWait(2000); // real time: sound in the second file

    // Stop ends the file and the recording.
    session.stop();
    QTRY_COMPARE_WITH_TIMEOUT(session.playState(), PlayState::Stopped, 5000 * kSlowness);
    QVERIFY(!session.isRecording());
    QCOMPARE(changed.size(), 2);
    QCOMPARE(changed.at(1).at(0).toBool(), false);
    QCOMPARE(session.recordingFolder(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(ended(), started.size(), 10000 * kSlowness);
    const qsizetype files = started.size();

    // Played again, the station is not recorded unless the listener asks once more.
    QVERIFY(session.playAgain());
    QTRY_COMPARE_WITH_TIMEOUT(session.playState(), PlayState::Playing, 20000 * kSlowness);
    QTest::qWait(2000); // negative check: nothing is recorded
    QVERIFY(!session.isRecording());
    QCOMPARE(started.size(), files);
    QCOMPARE(failed.size(), 0);

    // Every file in its station's folder, saved whole or dropped as short.
    QCOMPARE(keep ? dropped.size() : saved.size(), 0);
    QStringList expected;
    for (const QList<QVariant>& opened : std::as_const(started)) {
        const QString path = opened.at(0).toString();
        QVERIFY2(path.startsWith(one) || path.startsWith(two), qPrintable(path));
        if (keep) {
            QVERIFY2(QFileInfo(path).size() > 4000, qPrintable(path));
            expected << path;
        }
    }
    expected.sort();
    QCOMPARE(filesUnder(m_music->path()), expected);
    session.close();
}

void TestSessionRecording::recordsThroughADrop_data() {
    QTest::addColumn<QString>("titleAfter");
    QTest::addColumn<int>("files");
    // Before, every reconnect began a file, and each piece was judged short on its own.
    QTest::newRow("same song: the same file") << "Treca pjesma" << 1;
    QTest::newRow("a new song: a file of its own") << "Cetvrta pjesma" << 2;
}

void TestSessionRecording::recordsThroughADrop() {
    QFETCH(QString, titleAfter);
    QFETCH(int, files);
    const QString mount = QStringLiteral("c.mp3");
    MediaEngine engine;
    engine.network()->setBufferingTime(1000);
    engine.setReconnectDelays({500, 1000, 1000, 1000, 1000});
    ListeningSession session(&engine);
    // The short-song rule at half of its 30 s (the parts below are shortened to match: 18 s
    // and 16 s against 30 s before).
    session.setShortSongSeconds(ShortSongSeconds);
    const StreamRecorder& recorder = session.recorder();
    QSignalSpy started(&recorder, &StreamRecorder::fileStarted);
    QSignalSpy saved(&recorder, &StreamRecorder::fileSaved);
    QSignalSpy dropped(&recorder, &StreamRecorder::fileDropped);
    QVERIFY(m_icecast.setTitle(mount, QStringLiteral("Treca pjesma")));
    session.choose(row(QStringLiteral("Radio C"), m_icecast.url(mount)));
    QTRY_COMPARE_WITH_TIMEOUT(session.playState(), PlayState::Playing, 20000 * kSlowness);
    QVERIFY(session.setRecording(true));
    QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 10000 * kSlowness);
    QTest::qWait(FirstPartMs); // real time: 10 s of the song, short alone

    // The source goes for a few seconds; the station is tried again and comes back.
    QVERIFY2(m_icecast.kill(mount), qPrintable(m_icecast.error()));
    QTRY_VERIFY_WITH_TIMEOUT(engine.isReconnecting(), 15000 * kSlowness);
    QVERIFY2(m_icecast.restart(mount), qPrintable(m_icecast.error()));
    QVERIFY(m_icecast.setTitle(mount, titleAfter));
    QTRY_COMPARE_WITH_TIMEOUT(session.playState(), PlayState::Playing, 20000 * kSlowness);
    QVERIFY(session.isRecording());
    QTest::qWait(SecondPartMs); // real time: 9 s more, short alone, 19 s with the first
    QVERIFY(session.setRecording(false));
    QTRY_COMPARE_WITH_TIMEOUT(saved.size() + dropped.size(), started.size(), 10000 * kSlowness);

    // Both parts of the same song (10 s and 9 s, each short alone) are one recording of it,
    // kept; two songs are two short files, dropped.
    QCOMPARE(started.size(), files);
    QVERIFY2(started.at(0).at(0).toString().contains(QStringLiteral("Treca pjesma")),
             qPrintable(started.at(0).at(0).toString()));
    if (files == 1) {
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved.at(0).at(0).toString(), started.at(0).at(0).toString());
    } else {
        QCOMPARE(dropped.size(), 2);
        QVERIFY2(started.at(1).at(0).toString().contains(titleAfter),
                 qPrintable(started.at(1).at(0).toString()));
    }
    session.close();
}

QTEST_GUILESS_MAIN(TestSessionRecording)
#include "tst_sessionrecording.moc"
