// Desktop notifications of a song change, through a notification service of the test's own on
// a private session bus: what is sent (app name, icon, song, station kept from being read as
// markup), one notification replaced in place, none while the listener looks at the window,
// none when switched off (the default, kept in the state file), and nothing at all going wrong
// with no service on the bus. One case takes the song from a real Icecast title.

#include "desktop/followsession.h"
#include "desktop/songnotifier.h"
#include "desktopservices.h"
#include "playback/mediaengine.h"
#include "scriptedplayer.h"
#include "session/listenerstate.h"
#include "session/listeningsession.h"
#include "sessionbus.h"
#include "streamserver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestSongNotifier : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup() { m_service.calls.clear(); }

    void oneNotificationReplacedInPlace();
    void noneWhileQuietOrOff_data();
    void noneWhileQuietOrOff();
    void choiceKeptInTheStateFile();
    void followsTheSessionsChoice();
    void songOnAirFromIcecast();
    void noServiceNothingGoesWrong();

private:
    SessionBus m_bus;
    NotificationService m_service;
    StreamServer m_server;
    QTemporaryDir m_state;
};

void TestSongNotifier::initTestCase() {
    QVERIFY(m_state.isValid());
    qputenv("XDG_STATE_HOME", m_state.path().toLocal8Bit());
    QVERIFY2(m_bus.start(), qPrintable(m_bus.error()));
    QVERIFY(m_service.start(m_bus.address()));
    QVERIFY2(m_server.start({QStringLiteral("t8.mp3:mp3:64:UTF-8")}), qPrintable(m_server.error()));
}

void TestSongNotifier::cleanupTestCase() {
    m_service.stop();
    m_server.stop();
    m_bus.stop();
}

void TestSongNotifier::init() {
    QFile::remove(ListenerState::stateFilePath());
}

void TestSongNotifier::oneNotificationReplacedInPlace() {
    SongNotifier notifier;
    notifier.setEnabled(true);
    QSignalSpy answered(&notifier, &SongNotifier::answered);
    QVERIFY(notifier.notify(QStringLiteral("<b>Radio</b> Čačak"),
                            QStringLiteral("Zdravko Čolić - Ђурђевдан")));
    QTRY_COMPARE_WITH_TIMEOUT(answered.size(), 1, 5000);
    QCOMPARE(m_service.calls.size(), 1);
    const NotifyCall first = m_service.calls.first();
    QCOMPARE(first.appName, QStringLiteral("Lumra Radio"));
    QCOMPARE(first.appIcon, QStringLiteral("org.lumraradio.LumraRadio"));
    QCOMPARE(first.replacesId, 0u);
    QCOMPARE(first.summary, QStringLiteral("Zdravko Čolić - Ђурђевдан"));
    // A station's caption is text, never markup for a service that reads markup in the body.
    QCOMPARE(first.body, QStringLiteral("&lt;b&gt;Radio&lt;/b&gt; Čačak"));
    QCOMPARE(first.hints.value(QStringLiteral("desktop-entry")).toString(),
             QStringLiteral("org.lumraradio.LumraRadio"));
    const uint id = answered.first().first().toUInt();
    QVERIFY(id != 0);
    QCOMPARE(notifier.lastId(), id);

    // The next songs replace it, the same id asked for every time, at most one each Spacing:
    // titles named faster wait and the last of them is shown.
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 100; ++i) {
        QVERIFY(notifier.notify(QStringLiteral("Radio 1"), QStringLiteral("Song %1").arg(i)));
        QTest::qWait(10); // titles named 10 ms apart, far faster than Spacing
    }
    QTRY_COMPARE_WITH_TIMEOUT(answered.size(), 2, SongNotifier::Spacing + 5000);
    QVERIFY(clock.elapsed() >= SongNotifier::Spacing - 1000);
    QCOMPARE(m_service.calls.size(), 2);
    QCOMPARE(m_service.calls.at(1).replacesId, id);
    QCOMPARE(m_service.calls.at(1).summary, QStringLiteral("Song 99"));
    QTest::qWait(500); // negative check: no third call follows the gathered one
    QCOMPARE(m_service.calls.size(), 2);
    // A song once the time has passed is shown at once.
    QTest::qWait(SongNotifier::Spacing); // the spacing elapses
    QVERIFY(notifier.notify(QStringLiteral("Radio 1"), QStringLiteral("C")));
    QTRY_COMPARE_WITH_TIMEOUT(answered.size(), 3, 2000);
    QCOMPARE(m_service.calls.at(2).replacesId, id);
    QCOMPARE(m_service.calls.at(2).summary, QStringLiteral("C"));
}

void TestSongNotifier::noneWhileQuietOrOff_data() {
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("windowActive");
    QTest::addColumn<QString>("song");
    QTest::newRow("off") << false << false << QStringLiteral("A");
    QTest::newRow("on, the window active") << true << true << QStringLiteral("A");
    QTest::newRow("on, no song") << true << false << QString();
}

void TestSongNotifier::noneWhileQuietOrOff() {
    QFETCH(bool, enabled);
    QFETCH(bool, windowActive);
    QFETCH(QString, song);
    SongNotifier notifier;
    notifier.setEnabled(enabled);
    notifier.setQuietWhile([windowActive] { return windowActive; });
    QVERIFY(!notifier.notify(QStringLiteral("Radio 1"), song));
    // A control: once it may, the same notifier does send.
    notifier.setEnabled(true);
    notifier.setQuietWhile([] { return false; });
    QVERIFY(notifier.notify(QStringLiteral("Radio 1"), QStringLiteral("Control")));
    QTRY_COMPARE_WITH_TIMEOUT(m_service.calls.size(), 1, 5000);
    QTest::qWait(200); // negative check: the refused title sends nothing late
    QCOMPARE(m_service.calls.size(), 1);
    QCOMPARE(m_service.calls.first().summary, QStringLiteral("Control"));
}

void TestSongNotifier::choiceKeptInTheStateFile() {
    {
        MediaEngine engine;
        ListeningSession session(&engine);
        QVERIFY(!session.notificationsOn()); // off by default
        session.setVolumePercent(70);
        session.saveVolume();
        session.setNotificationsOn(true);
        // Another choice written later keeps this one.
        session.setResumeAtStart(true);
    }
    QCOMPARE(ListenerState::loadVolume(), 70); // the choice kept the level beside it
    QVERIFY(ListenerState::load().resumeAtStart);
    MediaEngine engine;
    ListeningSession session(&engine);
    QVERIFY(session.notificationsOn());
    session.setNotificationsOn(false);
    QVERIFY(!ListenerState::loadFlag("Notifications", true));
}

void TestSongNotifier::followsTheSessionsChoice() {
    // The session owns the choice; the notifier follows it at each song, whatever it was set to.
    ScriptedPlayer player;
    ListeningSession session(&player);
    SongNotifier notifier;
    notifier.setEnabled(true);
    followSession(notifier, session);
    ListEntry row;
    row.caption = QStringLiteral("Radio 1");
    row.link = QStringLiteral("http://127.0.0.1:1/a.mp3");
    session.choose(row);
    player.plays();
    player.namesSong(QStringLiteral("Off"));
    QVERIFY(!notifier.isEnabled());
    session.setNotificationsOn(true);
    player.namesSong(QStringLiteral("On"));
    QTRY_COMPARE_WITH_TIMEOUT(m_service.calls.size(), 1, 5000);
    QCOMPARE(m_service.calls.first().summary, QStringLiteral("On"));
    QCOMPARE(m_service.calls.first().body, QStringLiteral("Radio 1"));
}

void TestSongNotifier::songOnAirFromIcecast() {
    const QString title = QStringLiteral("Đorđe Balašević - Računajte na nas");
    QVERIFY2(m_server.setTitle(QStringLiteral("t8.mp3"), title), qPrintable(m_server.error()));
    MediaEngine engine;
    ListeningSession session(&engine);
    SongNotifier notifier;
    followSession(notifier, session);
    session.setNotificationsOn(true);
    ListEntry row;
    row.caption = QStringLiteral("Icecast UTF-8");
    row.link = m_server.url(QStringLiteral("t8.mp3"));
    session.choose(row);
    QTRY_COMPARE_WITH_TIMEOUT(session.songTitle(), title, 20000);
    // The mount may name its placeholder first ("Unknown - Unknown"): each song is one call.
    const auto sentFor = [&] {
        for (const NotifyCall& call : std::as_const(m_service.calls))
            if (call.summary == title)
                return call.body;
        return QString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(sentFor(), QStringLiteral("Icecast UTF-8"),
                              5000 + SongNotifier::Spacing);
    // Stop: the song is gone, and no notification says so.
    session.stop();
    QTRY_COMPARE(session.songTitle(), QString());
    const qsizetype sent = m_service.calls.size();
    QTest::qWait(200); // negative check: the stop sends no notification
    QCOMPARE(m_service.calls.size(), sent);
    session.close();
}

void TestSongNotifier::noServiceNothingGoesWrong() {
    m_service.stop();
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    SongNotifier notifier;
    notifier.setEnabled(true);
    QSignalSpy answered(&notifier, &SongNotifier::answered);
    QVERIFY(notifier.notify(QStringLiteral("Radio 1"), QStringLiteral("A")));
    QTRY_COMPARE_WITH_TIMEOUT(answered.size(), 1, 5000);
    QCOMPARE(answered.first().first().toUInt(), 0u);
    QCOMPARE(notifier.lastId(), 0u);
    QVERIFY(m_service.start(m_bus.address()));
}

QTEST_GUILESS_MAIN(TestSongNotifier)
#include "tst_songnotifier.moc"
