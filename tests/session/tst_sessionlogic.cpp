// The listening session's logic on a scripted player (no stream, no audio device, no wait): the
// song on air and when it is gone, the status text of each state, trying again after a drop,
// what may be recorded, playing again, the desktop's mixer, and the media controls following
// the session. The same session against a real Icecast: tst_listeningsession.

#include "desktop/followsession.h"
#include "desktop/mpris.h"
#include "scriptedplayer.h"
#include "session/listeningsession.h"
#include "session/songhistory.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using PlayState = ListeningSession::PlayState;
Q_DECLARE_METATYPE(ListeningSession::PlayState)

namespace {
ListEntry row(const QString& caption, const QString& link) {
    ListEntry entry;
    entry.caption = caption;
    entry.link = link;
    return entry;
}
const QString Radio1 = QStringLiteral("Radio 1");
const QString Link1 = QStringLiteral("http://127.0.0.1:1/a.mp3");
} // namespace

class TestSessionLogic : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(m_state.isValid());
        qputenv("XDG_STATE_HOME", m_state.path().toLocal8Bit());
    }

    void songOnAirUntilNothingPlays_data() {
        QTest::addColumn<QString>("end");
        QTest::newRow("Stop") << QStringLiteral("stop");
        QTest::newRow("fails") << QStringLiteral("fail");
        QTest::newRow("another station") << QStringLiteral("another");
    }

    void songOnAirUntilNothingPlays() {
        QFETCH(QString, end);
        ScriptedPlayer player;
        ListeningSession session(&player);
        QSignalSpy songs(&session, &ListeningSession::songChanged);
        const qsizetype heard = session.history().songs().size();
        session.choose(row(Radio1, Link1));
        player.plays();
        // A song of its own for each row: the history keeps no repeat of its newest.
        const QString song = QStringLiteral("Artist - ") + QLatin1String(QTest::currentDataTag());
        player.namesSong(song);
        QCOMPARE(session.songTitle(), song);
        QCOMPARE(session.history().songs().size(), heard + 1);
        QCOMPARE(session.history().songs().last().station, Radio1);
        // The same title again is no new song.
        player.namesSong(song);
        QCOMPARE(songs.size(), 1);
        if (end == QLatin1String("stop"))
            session.stop();
        else if (end == QLatin1String("fail"))
            player.fails();
        else
            session.choose(row(QStringLiteral("Radio 2"), QStringLiteral("http://127.0.0.1:1/b")));
        QCOMPARE(session.songTitle(), QString());
        QCOMPARE(songs.size(), 2);
        QCOMPARE(songs.last().first().toString(), QString());
        if (end != QLatin1String("another")) {
            // A title reported late, after the stream ended, is not on air.
            player.namesSong(QStringLiteral("Late"));
            QCOMPARE(session.songTitle(), QString());
        }
        QCOMPARE(session.history().songs().size(), heard + 1);
    }

    void statusTextOfEachState() {
        ScriptedPlayer player;
        ListeningSession session(&player);
        const QString before = QStringLiteral("Status: Lista uspjesno ucitana..");
        QCOMPARE(session.statusText(before), before);
        session.choose(row(Radio1, Link1));
        QCOMPARE(session.statusText(before),
                 QStringLiteral("Status: Lumra Radio pokusava otvoriti Radio 1.."));
        player.plays(128000);
        QCOMPARE(session.statusText(before),
                 QStringLiteral("Status: Slusate Radio 1 sa brzinom od 128 Kbit/s.."));
        player.fails();
        QCOMPARE(session.statusText(before),
                 QStringLiteral("Status: Radio 1 se nije mogao ucitati. Probaj opet!"));
        session.choose(row(Radio1, Link1));
        session.stop();
        QCOMPARE(session.statusText(before), QString());
    }

    void triedAgainAfterADrop() {
        ScriptedPlayer player;
        ListeningSession session(&player);
        Mpris mpris;
        followSession(mpris, session);
        session.choose(row(Radio1, Link1));
        QVERIFY(!mpris.isPlaying()); // opening a station is not playing yet
        QCOMPARE(mpris.metadata().value(QStringLiteral("xesam:title")).toString(), Radio1);
        player.plays();
        QVERIFY(mpris.isPlaying());
        player.namesSong(QStringLiteral("Song"));
        player.drops();
        QCOMPARE(session.playState(), PlayState::Opening);
        QVERIFY(session.isTryingAgain());
        // Still on air for the listener: the song, the media controls, what may be recorded.
        QCOMPARE(session.songTitle(), QStringLiteral("Song"));
        QVERIFY(mpris.isPlaying());
        QVERIFY(session.canRecord());
        player.fails();
        QVERIFY(!mpris.isPlaying());
        QVERIFY(!session.canRecord());
        QVERIFY(!session.setRecording(true));
    }

    void recordsOnlyWhatIsOnAir() {
        ScriptedPlayer player;
        ListeningSession session(&player);
        QCOMPARE(player.recordersAttached, 1); // before the first address
        QVERIFY(!session.canRecord());         // nothing chosen
        QVERIFY(!session.setRecording(true));
        session.choose(row(Radio1, Link1));
        QVERIFY(session.canRecord()); // opening counts: the recording starts with the sound
        player.plays();
        QVERIFY(session.canRecord());
        session.stop();
        QVERIFY(!session.canRecord());
        QVERIFY(session.setRecording(false)); // switching off always succeeds
    }

    void playsAgainTheStationChosenLast() {
        QFile::remove(m_state.filePath(QStringLiteral("lumra-radio/lumra-radio.state")));
        ScriptedPlayer player;
        ListeningSession session(&player);
        QVERIFY(!session.playAgain()); // nothing chosen, in this run or an earlier one
        session.choose(row(Radio1, Link1));
        player.plays();
        session.stop();
        QSignalSpy states(&session, &ListeningSession::playStateChanged);
        QVERIFY(session.playAgain());
        QCOMPARE(player.opened, (QStringList{Link1, Link1}));
        QCOMPARE(states.first().first().value<PlayState>(), PlayState::Opening);
        QCOMPARE(session.currentStation(), Radio1);
    }

    void theMixerMovesTheListenersLevel() {
        ScriptedPlayer player;
        ListeningSession session(&player);
        Mpris mpris;
        followSession(mpris, session);
        QSignalSpy shown(&session, &ListeningSession::volumeSet);
        player.mixerMoves(0.3);
        QCOMPARE(session.volumePercent(), 30);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(mpris.volume(), 0.3);
        // The desktop's media controls set it the same way, and the player follows.
        emit mpris.volumeRequested(0.75);
        QCOMPARE(session.volumePercent(), 75);
        QCOMPARE(player.volume(), 0.75);
        emit mpris.stopRequested();
        QCOMPARE(session.playState(), PlayState::Stopped);
    }

private:
    QTemporaryDir m_state;
};

QTEST_GUILESS_MAIN(TestSessionLogic)
#include "tst_sessionlogic.moc"
