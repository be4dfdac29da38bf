// The sleep timer on a clock the test moves: a real stream from Icecast on 127.0.0.1 (audio
// into "fakesink sync=true") fades over the last 30 s and stops, without a minute of waiting;
// the listener's level stays what it was (engine after the stop, media controls, state file).

#include "desktop/followsession.h"
#include "desktop/mpris.h"
#include "playback/mediaengine.h"
#include "session/listenerstate.h"
#include "session/listeningsession.h"
#include "session/sessionclock.h"
#include "session/sleeptimer.h"
#include "streamserver.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using PlayState = ListeningSession::PlayState;

// A clock that moves only when the test says so.
class FakeClock : public SessionClock {
public:
    qint64 now() const override { return m_now; }
    void advance(qint64 milliseconds) {
        m_now += milliseconds;
        emit advanced();
    }

private:
    qint64 m_now = 1000;
};

class TestSleepTimer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { m_server.stop(); }
    void choices_data();
    void choices();
    void fadesThenStopsAndTheLevelIsBack();
    void switchedOffInTheFadeGivesTheLevelBack();
    void listenerMovesTheLevelDuringTheFade();

private:
    void play(ListeningSession& session);

    StreamServer m_server;
    QTemporaryDir m_state;
};

void TestSleepTimer::initTestCase() {
    QVERIFY(m_state.isValid());
    qputenv("XDG_STATE_HOME", m_state.path().toLocal8Bit());
    QVERIFY2(m_server.start({QStringLiteral("a.mp3:mp3:64")}), qPrintable(m_server.error()));
}

void TestSleepTimer::play(ListeningSession& session) {
    ListEntry row;
    row.caption = QStringLiteral("Radio 1");
    row.link = m_server.url(QStringLiteral("a.mp3"));
    session.choose(row);
    QTRY_COMPARE_WITH_TIMEOUT(session.playState(), PlayState::Playing, 20000);
}

void TestSleepTimer::choices_data() {
    QTest::addColumn<int>("minutes");
    QTest::addColumn<bool>("active");
    for (const int minutes : SleepTimer::Choices)
        QTest::addRow("%d minutes", minutes) << minutes << true;
    QTest::newRow("off") << 0 << false;
    QTest::newRow("below 0 is off") << -15 << false;
}

void TestSleepTimer::choices() {
    QFETCH(int, minutes);
    QFETCH(bool, active);
    FakeClock clock;
    SleepTimer timer(&clock);
    timer.start(90); // a running one is replaced
    clock.advance(60000);
    timer.start(minutes);
    QCOMPARE(timer.isActive(), active);
    QCOMPARE(timer.minutes(), active ? minutes : 0);
    QCOMPARE(timer.remaining(), active ? qint64(minutes) * 60000 : 0);
    QCOMPARE(timer.fadeLevel(), 1.0);
    clock.advance(60000);
    QCOMPARE(timer.remaining(), active ? qint64(minutes - 1) * 60000 : 0);
}

void TestSleepTimer::fadesThenStopsAndTheLevelIsBack() {
    QFile::remove(ListenerState::stateFilePath());
    FakeClock clock;
    MediaEngine engine;
    Mpris mpris;
    ListeningSession session(&engine, nullptr, &clock);
    followSession(mpris, session);
    session.setVolumePercent(80);
    session.saveVolume();
    play(session);
    QSignalSpy changed(&session.sleepTimer(), &SleepTimer::changed);
    session.sleepIn(15);
    QCOMPARE(changed.size(), 1);
    QVERIFY(session.sleepTimer().isActive());

    // Until the last 30 s the level is the listener's.
    clock.advance(14 * 60000 + 29000);
    QCOMPARE(engine.volume(), 0.8);
    QCOMPARE(session.playState(), PlayState::Playing);
    // Half-way through the fade: half the level on the engine, the listener's everywhere else.
    clock.advance(1000 + 15000);
    QCOMPARE(engine.volume(), 0.4);
    QCOMPARE(session.volumePercent(), 80);
    QCOMPARE(mpris.volume(), 0.8);
    QCOMPARE(session.playState(), PlayState::Playing);
    clock.advance(14000);
    QVERIFY(qAbs(engine.volume() - 0.8 / 30) < 1e-9);
    // The time runs out: Stop, and the level is back for the next play.
    clock.advance(1000);
    QTRY_COMPARE_WITH_TIMEOUT(session.playState(), PlayState::Stopped, 5000);
    QVERIFY(!session.sleepTimer().isActive());
    QCOMPARE(session.sleepTimer().remaining(), 0);
    QCOMPARE(engine.volume(), 0.8);
    QCOMPARE(session.volumePercent(), 80);
    // The fade never reached the state file.
    QTest::qWait(ListeningSession::VolumeSaveDelay + 200); // negative check
    QCOMPARE(ListenerState::loadVolume(), 80);
    QVERIFY(session.playAgain());
    QTRY_COMPARE_WITH_TIMEOUT(session.playState(), PlayState::Playing, 20000);
    QCOMPARE(engine.volume(), 0.8);
    session.close();
}

void TestSleepTimer::switchedOffInTheFadeGivesTheLevelBack() {
    FakeClock clock;
    MediaEngine engine;
    ListeningSession session(&engine, nullptr, &clock);
    session.setVolumePercent(60);
    play(session);
    session.sleepIn(30);
    clock.advance(30 * 60000 - 10000);
    QVERIFY(qAbs(engine.volume() - 0.2) < 1e-9);
    session.sleepIn(0);
    QCOMPARE(engine.volume(), 0.6);
    clock.advance(60000);
    QCOMPARE(session.playState(), PlayState::Playing); // no stop after it was switched off
    session.close();
}

void TestSleepTimer::listenerMovesTheLevelDuringTheFade() {
    FakeClock clock;
    MediaEngine engine;
    ListeningSession session(&engine, nullptr, &clock);
    session.setVolumePercent(50);
    play(session);
    session.sleepIn(15);
    clock.advance(15 * 60000 - 15000);
    QCOMPARE(engine.volume(), 0.25);
    // A wheel notch in the fade: the new level, faded as far as the fade has come.
    session.stepVolume(2);
    QCOMPARE(session.volumePercent(), 60);
    QCOMPARE(engine.volume(), 0.3);
    clock.advance(15000);
    QTRY_COMPARE_WITH_TIMEOUT(session.playState(), PlayState::Stopped, 5000);
    QCOMPARE(engine.volume(), 0.6);
    session.close();
}

QTEST_GUILESS_MAIN(TestSleepTimer)
#include "tst_sleeptimer.moc"
