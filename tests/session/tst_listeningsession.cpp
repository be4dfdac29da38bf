// The listening session without a window: choosing rows of the start's station list and the
// volume with its state file on a scripted player; the named play states, Stop and play-again
// and the desktop's media controls against a real Icecast on 127.0.0.1 (audio into
// "fakesink sync=true"). More of its logic on the scripted player: tst_sessionlogic.

#include "desktop/followsession.h"
#include "desktop/mpris.h"
#include "directory/inifile.h"
#include "playback/mediaengine.h"
#include "scriptedplayer.h"
#include "session/listenerstate.h"
#include "session/listeningsession.h"
#include "streamserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using PlayState = ListeningSession::PlayState;

namespace {
// Sets only the caption and the link and leaves the entry's other fields at their defaults.
// choosingARow passes one and the same link with every caption, so what the session does with a
// row there depends on the caption alone.
ListEntry row(const QString& caption, const QString& link) {
    ListEntry entry;
    entry.caption = caption;
    entry.link = link;
    return entry;
}
} // namespace

using Choice = ListeningSession::Choice;
// Needed for the PlayState test column and for value<PlayState>() on the arguments that QSignalSpy
// records as QVariant.
Q_DECLARE_METATYPE(ListeningSession::PlayState)

class TestListeningSession : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { m_server.stop(); }
    void init();

    void playStateNames_data();
    void playStateNames();
    void choosingARow_data();
    void choosingARow();
    void playsStopsAndPlaysAgain();
    void anAddressThatCannotBeOpenedFails();
    void volume_data();
    void volume();
    void stateThatCannotBeSavedIsSaidOnce();
    void volumeIsWrittenOnceItHeld();
    void volumeThatKeepsMovingIsWrittenAnyway();
    void desktopControlsMoveTheVolume();
    void directoryOfTheStart();

private:
    // Has to name the file the program itself derives from XDG_STATE_HOME: the tests write, look
    // for and block this path directly, while the session finds it through the environment
    // variable.
    QString stateFile() const {
        return m_state.filePath(QStringLiteral("lumra-radio/lumra-radio.state"));
    }

    // One server and one state directory serve the whole run; between tests only the state file is
    // removed, by init().
    StreamServer m_server;
    QTemporaryDir m_state;
};

// The variable is set before any session exists, since a session reads its state when it is built;
// this also keeps the run away from the state of the user who starts it. A failed check here makes
// Qt Test skip the test functions.
void TestListeningSession::initTestCase() {
    QVERIFY(m_state.isValid());
    qputenv("XDG_STATE_HOME", m_state.path().toLocal8Bit());
    QVERIFY2(m_server.start({QStringLiteral("a.mp3:mp3:64")}), qPrintable(m_server.error()));
}

// Runs before every test function and every data row, so each begins without a saved level, which
// means 50. The result is ignored because a missing file is the usual case. A directory at this
// name is not removed by this call.
void TestListeningSession::init() {
    QFile::remove(stateFile());
}

// The engine's state is a plain int column so that a row can also hold a number outside the named
// ones.
void TestListeningSession::playStateNames_data() {
    QTest::addColumn<int>("engine");
    QTest::addColumn<PlayState>("state");
    QTest::newRow("undefined") << int(MediaEngine::wmppsUndefined) << PlayState::Idle;
    QTest::newRow("stopped") << int(MediaEngine::wmppsStopped) << PlayState::Stopped;
    QTest::newRow("playing") << int(MediaEngine::wmppsPlaying) << PlayState::Playing;
    QTest::newRow("transitioning") << int(MediaEngine::wmppsTransitioning) << PlayState::Opening;
    QTest::newRow("ready: could not be opened")
        << int(MediaEngine::wmppsReady) << PlayState::Failed;
    QTest::newRow("a number the engine never gives") << 2 << PlayState::Idle;
}

void TestListeningSession::playStateNames() {
    QFETCH(int, engine);
    QFETCH(PlayState, state);
    QCOMPARE(ListeningSession::playStateOf(engine), state);
}

// One flag, engineTouched, decides all the expectations on address, name, link, signal count and
// state: a row either starts playing completely or leaves engine and session as they were.
void TestListeningSession::choosingARow_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("choice");
    QTest::addColumn<bool>("engineTouched");
    QTest::newRow("station") << QStringLiteral("Radio 1") << int(Choice::Playing) << true;
    QTest::newRow("web link") << QStringLiteral("\u2022 Web") << int(Choice::OpenLink) << false;
    QTest::newRow("heading") << QStringLiteral("\u00A4 Naslov") << int(Choice::Nothing) << false;
}

void TestListeningSession::choosingARow() {
    QFETCH(QString, caption);
    QFETCH(int, choice);
    QFETCH(bool, engineTouched);
    ScriptedPlayer engine;
    ListeningSession session(&engine);
    QSignalSpy chosen(&session, &ListeningSession::stationChosen);
    // The station is named before the engine hears of its address: the first state names it.
    QString namedAtFirstState;
    // Single shot, because later state changes would overwrite the name seen at the first one. For
    // a web link or a heading no state change is expected, and the string stays empty.
    connect(
        &session, &ListeningSession::playStateChanged, this,
        [&] { namedAtFirstState = session.currentStation(); }, Qt::SingleShotConnection);
    const QString link = m_server.url(QStringLiteral("a.mp3"));
    QCOMPARE(int(session.choose(row(caption, link))), choice);
    QCOMPARE(engine.URL(), engineTouched ? link : QString());
    QCOMPARE(chosen.size(), engineTouched ? 1 : 0);
    QCOMPARE(session.currentStation(), engineTouched ? caption : QString());
    QCOMPARE(session.currentLink(), engineTouched ? link : QString());
    QCOMPARE(namedAtFirstState, engineTouched ? caption : QString());
    // Checked without waiting: Opening must already be set when choose() returns.
    QCOMPARE(session.playState(), engineTouched ? PlayState::Opening : PlayState::Idle);
    engine.close();
}

void TestListeningSession::playsStopsAndPlaysAgain() {
    MediaEngine engine;
    ListeningSession session(&engine);
    // The spy is created only after this refused call, so its first entry belongs to choose().
    QVERIFY(!session.playAgain()); // nothing chosen yet
    QSignalSpy states(&session, &ListeningSession::playStateChanged);
    session.choose(row(QStringLiteral("Radio 1"), m_server.url(QStringLiteral("a.mp3"))));
    QTRY_COMPARE_WITH_TIMEOUT(session.playState(), PlayState::Playing, 20000);
    // Only the first and the last state are fixed; others may come between them while the stream
    // fills.
    QCOMPARE(states.first().first().value<PlayState>(), PlayState::Opening);
    QCOMPARE(states.last().first().value<PlayState>(), PlayState::Playing);

    session.stop();
    QTRY_COMPARE_WITH_TIMEOUT(session.playState(), PlayState::Stopped, 5000);
    QCOMPARE(session.currentStation(), QStringLiteral("Radio 1")); // Stop keeps the name
    QVERIFY(session.playAgain());
    QTRY_COMPARE_WITH_TIMEOUT(session.playState(), PlayState::Playing, 20000);
    session.close();
    // No waiting here, unlike after stop(): close() must have reached Idle by the time it returns,
    // and the end state is Idle rather than Stopped.
    QCOMPARE(session.playState(), PlayState::Idle); // the engine let go of everything
}

// The server runs but was started with a.mp3 only, so the failure comes from the missing stream
// and not from a dead port. The station's name stays, so it can still be shown what failed.
void TestListeningSession::anAddressThatCannotBeOpenedFails() {
    MediaEngine engine;
    ListeningSession session(&engine);
    session.choose(row(QStringLiteral("Nema"), m_server.url(QStringLiteral("nosuch.mp3"))));
    QTRY_COMPARE_WITH_TIMEOUT(session.playState(), PlayState::Failed, 25000);
    QCOMPARE(session.currentStation(), QStringLiteral("Nema"));
}

void TestListeningSession::volume_data() {
    QTest::addColumn<QByteArray>("file"); // empty: none
    QTest::addColumn<int>("loaded");
    QTest::addColumn<int>("set");
    QTest::addColumn<int>("kept");
    QTest::newRow("first start, 50") << QByteArray() << 50 << 70 << 70;
    QTest::newRow("the last start's level")
        << QByteArray("[General]\nVolume=30\n") << 30 << 35 << 35;
    // Sets the level that is already in force: volume() still expects exactly one volumeSet signal
    // for it.
    QTest::newRow("broken file: 50") << QByteArray("Volume=loud\n") << 50 << 50 << 50;
    // The key stands without a section header here and in the next row, and is still read as 10.
    QTest::newRow("above 100 is 100") << QByteArray("Volume=10\n") << 10 << 250 << 100;
    QTest::newRow("below 0 is 0") << QByteArray("Volume=10\n") << 10 << -5 << 0;
}

void TestListeningSession::volume() {
    QFETCH(QByteArray, file);
    QFETCH(int, loaded);
    QFETCH(int, set);
    QFETCH(int, kept);
    if (!file.isEmpty()) {
        QVERIFY(QDir().mkpath(QFileInfo(stateFile()).path()));
        // Local to this block so that it is closed, and its bytes are on disk, before the session
        // below reads the file.
        QFile f(stateFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(file);
    }
    ScriptedPlayer engine;
    ListeningSession session(&engine);
    QCOMPARE(session.volumePercent(), loaded);
    QCOMPARE(engine.volume(), loaded / 100.0);
    QSignalSpy shown(&session, &ListeningSession::volumeSet);
    session.setVolumePercent(set);
    QCOMPARE(session.volumePercent(), kept);
    QCOMPARE(engine.volume(), kept / 100.0);
    QCOMPARE(shown.size(), 1);
    // The signal carries the bounded level, not the requested one: a request for 250 is announced
    // as 100.
    QCOMPARE(shown.first().first().toInt(), kept);
    // Steps of 5, bounded.
    session.stepVolume(-1);
    QCOMPARE(session.volumePercent(), qMax(0, kept - 5));
    // The argument counts steps, not percent: 30 steps are 150, enough to pass 100 even from 0.
    session.stepVolume(30);
    QCOMPARE(session.volumePercent(), 100);
}

void TestListeningSession::volumeIsWrittenOnceItHeld() {
    {
        ScriptedPlayer engine;
        ListeningSession session(&engine);
        session.setVolumePercent(60);
        session.setVolumePercent(65);
        QVERIFY(!QFile::exists(stateFile())); // not at once
        // Both changes end in one level, the later one. While no file exists loadVolume() gives
        // 50, so 65 can only come from a write.
        QTRY_COMPARE_WITH_TIMEOUT(ListenerState::loadVolume(), 65, 3000);
        session.setVolumePercent(80);
    } // a change that waits is written when the session goes
    // Read right after the block, so the session's destructor must finish the write itself; no
    // event loop runs in between.
    QCOMPARE(ListenerState::loadVolume(), 80);
    ScriptedPlayer engine;
    ListeningSession session(&engine);
    QCOMPARE(session.volumePercent(), 80);
}

void TestListeningSession::volumeThatKeepsMovingIsWrittenAnyway() {
    // A level moved every 100 ms, without end (a desktop that floods the media controls): the
    // file gets a level while it still moves, not only once it held still.
    ScriptedPlayer engine;
    ListeningSession session(&engine);
    QElapsedTimer moving;
    moving.start();
    int level = 0;
    while (!QFile::exists(stateFile()) && moving.elapsed() < 5000) {
        // Runs 1, 2 up to 39, then 0, so each call really changes the level and none reaches 50.
        // The check below 40 at the end therefore tells a written level from the default that an
        // unreadable file would give.
        session.setVolumePercent(level = (level + 1) % 40);
        // qWait also runs the event loop, without which the session's delayed write could not
        // happen.
        QTest::qWait(100); // real time: the level moves every 100 ms
    }
    QVERIFY2(QFile::exists(stateFile()), "no level written in 5 s of moving");
    const int written = ListenerState::loadVolume();
    QVERIFY(written >= 0 && written < 40);
}

void TestListeningSession::desktopControlsMoveTheVolume() {
    MediaEngine engine;
    Mpris mpris;
    ListeningSession session(&engine);
    followSession(mpris, session);
    // followSession must hand over the present level at once, not only later changes: 50 percent
    // shows as 0.5.
    QCOMPARE(mpris.volume(), 0.5);
    // Emitting the signal stands in for a request from the desktop. The controls count from 0 to 1
    // and the session in percent, so 0.25 becomes 25.
    emit mpris.volumeRequested(0.25);
    QCOMPARE(session.volumePercent(), 25);
    QCOMPARE(engine.volume(), 0.25);
    session.setVolumePercent(40);
    QCOMPARE(mpris.volume(), 0.4);
    // A chosen station shows on the media controls once it opens; Stop from them stops it.
    session.choose(row(QStringLiteral("Radio 1"), m_server.url(QStringLiteral("a.mp3"))));
    QCOMPARE(mpris.metadata().value(QStringLiteral("xesam:title")).toString(),
             QStringLiteral("Radio 1"));
    QTRY_VERIFY_WITH_TIMEOUT(mpris.isPlaying(), 20000);
    emit mpris.stopRequested();
    QTRY_COMPARE_WITH_TIMEOUT(session.playState(), PlayState::Stopped, 5000);
    QVERIFY(!mpris.isPlaying());
    session.close();
}

void TestListeningSession::directoryOfTheStart() {
    ScriptedPlayer engine;
    ListeningSession session(&engine);
    QVERIFY(!session.directory().isAvailable());
    // The section becomes the group, the key the caption and the value the link; the row's entry()
    // can go straight to choose().
    session.setDirectory(StationDirectory::fromFile(IniFile::fromBytes(
        "[BiH]\nRadio 1=" + m_server.url(QStringLiteral("a.mp3")).toLatin1() + "\n")));
    const QList<Station> rows = session.directory().stations(QStringLiteral("BiH"));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(int(session.choose(rows.first().entry())), int(Choice::Playing));
    QCOMPARE(session.currentStation(), QStringLiteral("Radio 1"));
    session.close();
}

// A directory at the state file's name: every save fails; the listener is told once (the
// window shows it in the status line's tooltip), and nothing else changes.
void TestListeningSession::stateThatCannotBeSavedIsSaidOnce() {
    QVERIFY(QDir().mkpath(stateFile()));
    // init() cannot clear a directory, so without this a failed check would leave it in the way of
    // the tests that follow. Declared before the session, it runs after the session's destructor,
    // which may still try to save.
    const auto removeIt = qScopeGuard([this] { QDir(stateFile()).removeRecursively(); });
    MediaEngine engine;
    ListeningSession session(&engine);
    QSignalSpy told(&session, &ListeningSession::stateNotSaved);
    session.setResumeAtStart(true);
    session.setResumeAtStart(false);
    session.setVolumePercent(70);
    // The call reports each failure through its result; only the signal is held back after the
    // first one.
    QVERIFY(!session.saveState());
    QCOMPARE(told.size(), 1);
    const QString message = told.first().first().toString();
    QVERIFY2(message.startsWith(QStringLiteral("Izbori se ne mogu sacuvati u ")) &&
                 message.contains(stateFile()),
             qPrintable(message));
    QCOMPARE(session.volumePercent(), 70);
    QVERIFY(QFileInfo(stateFile()).isDir());
    // Writable again: the next save keeps what changed meanwhile too.
    QVERIFY(QDir(stateFile()).removeRecursively());
    // This choice is on disk when the call returns, without the volume's delay. It also carries
    // the 70 that could not be written before, and a save that succeeds adds no further message.
    session.setKeepPlayingInTray(true);
    QCOMPARE(ListenerState::load().volume, 70);
    QVERIFY(ListenerState::load().keepPlayingInTray);
    QCOMPARE(told.size(), 1);
}

// Gives the tests a QCoreApplication: an event loop for timers and signals, with no display
// needed.
QTEST_GUILESS_MAIN(TestListeningSession)
#include "tst_listeningsession.moc"
