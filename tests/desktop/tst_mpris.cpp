// The desktop's media controls over a real D-Bus session bus: a private dbus-daemon started by
// the test, the player offered on it as the program does, and a desktop played by a second bus
// connection and by busctl; a flood of calls from another process (tests/support/busflood).

#include "desktop/mpris.h"
#include "propertieswatcher.h"
#include "sessionbus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <memory>

namespace {

const QString Service = QString::fromLatin1(Mpris::ServiceName);
const QString Path = QString::fromLatin1(Mpris::ObjectPath);
const QString Root = QStringLiteral("org.mpris.MediaPlayer2");
const QString Player = QStringLiteral("org.mpris.MediaPlayer2.Player");

} // namespace

class TestMpris : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void tellsWhoItIs();
    void desktopCalls_data();
    void desktopCalls();
    void stepsAddUp();
    void playbackStatusFollowsThePlayer();
    void metadataNamesStationAndSong();
    void announcesChanges();
    void secondCopyLeavesTheNameAlone();
    void floodIsHandedOnOnceAFrame_data();
    void floodIsHandedOnOnceAFrame();

private:
    // A call from the desktop's side, answered by the player on this thread's event loop.
    QDBusMessage call(const QString& interface, const QString& method,
                      const QVariantList& arguments = {});
    QVariant property(const QString& interface, const QString& name);
    QString busctl(const QStringList& arguments) { return m_bus.busctl(arguments); }

    SessionBus m_bus;
    std::unique_ptr<QDBusConnection> m_desktop;
    std::unique_ptr<Mpris> m_mpris;
    QTemporaryDir m_icons; // the desktop's data folder, with the program's icon installed
};

void TestMpris::initTestCase() {
    // The program reaches the desktop through the session bus; here it is ours.
    QVERIFY2(m_bus.start(), qPrintable(m_bus.error()));
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    QVERIFY(m_icons.isValid());
    QVERIFY(QDir().mkpath(m_icons.filePath(QStringLiteral("icons/hicolor/48x48/apps"))));
    QVERIFY(
        QFile::copy(QStringLiteral(LUMRA_SOURCE_DIR "/src/widgets/resources/lumra-radio-48.png"),
                    m_icons.filePath(
                        QStringLiteral("icons/hicolor/48x48/apps/org.lumraradio.LumraRadio.png"))));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(m_icons.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_icons.filePath(QStringLiteral("home"))));
    m_desktop = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("desktop")));
    QVERIFY(m_desktop->isConnected());
}

void TestMpris::cleanupTestCase() {
    m_desktop.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("desktop"));
    m_bus.stop();
}

void TestMpris::init() {
    m_mpris = std::make_unique<Mpris>();
    QVERIFY(m_mpris->registerOn(QDBusConnection::sessionBus()));
}

void TestMpris::cleanup() {
    m_mpris.reset();
}

QDBusMessage TestMpris::call(const QString& interface, const QString& method,
                             const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(Service, Path, interface, method);
    message.setArguments(arguments);
    QDBusPendingCall pending = m_desktop->asyncCall(message, 5000);
    if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 6000))
        return {};
    return pending.reply();
}

QVariant TestMpris::property(const QString& interface, const QString& name) {
    const QDBusMessage reply = call(QStringLiteral("org.freedesktop.DBus.Properties"),
                                    QStringLiteral("Get"), {interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().at(0).value<QDBusVariant>().variant();
}

void TestMpris::tellsWhoItIs() {
    const QStringList get = {QStringLiteral("get-property"), Service, Path, Root};
    QCOMPARE(busctl(get + QStringList{QStringLiteral("Identity")}),
             QStringLiteral("s \"Lumra Radio\""));
    QCOMPARE(busctl(get + QStringList{QStringLiteral("DesktopEntry")}),
             QStringLiteral("s \"org.lumraradio.LumraRadio\""));
    QCOMPARE(busctl(get + QStringList{QStringLiteral("CanQuit")}), QStringLiteral("b false"));
    QCOMPARE(property(Player, QStringLiteral("CanPlay")).toBool(), true);
    QCOMPARE(property(Player, QStringLiteral("CanGoNext")).toBool(), false);
    QCOMPARE(property(Player, QStringLiteral("CanGoPrevious")).toBool(), false);
    QCOMPARE(property(Player, QStringLiteral("CanSeek")).toBool(), false);
    // While the window's view has another station to go to.
    m_mpris->setCanStep(true);
    QCOMPARE(property(Player, QStringLiteral("CanGoNext")).toBool(), true);
    QCOMPARE(property(Player, QStringLiteral("CanGoPrevious")).toBool(), true);
}

void TestMpris::desktopCalls_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<bool>("playing");
    QTest::addColumn<int>("plays");
    QTest::addColumn<int>("stops");
    QTest::addColumn<int>("steps"); // Next +1, Previous -1
    QTest::newRow("Play while stopped") << "Play" << false << 1 << 0 << 0;
    QTest::newRow("Play while playing: the window decides") << "Play" << true << 1 << 0 << 0;
    QTest::newRow("Stop") << "Stop" << true << 0 << 1 << 0;
    QTest::newRow("PlayPause while stopped") << "PlayPause" << false << 1 << 0 << 0;
    QTest::newRow("PlayPause while playing") << "PlayPause" << true << 0 << 1 << 0;
    QTest::newRow("Pause stops a radio") << "Pause" << true << 0 << 1 << 0;
    QTest::newRow("Next: the window steps") << "Next" << true << 0 << 0 << 1;
    QTest::newRow("Previous while stopped") << "Previous" << false << 0 << 0 << -1;
}

void TestMpris::desktopCalls() {
    QFETCH(QString, method);
    QFETCH(bool, playing);
    QFETCH(int, plays);
    QFETCH(int, stops);
    QFETCH(int, steps);
    m_mpris->setPlaying(playing);
    QSignalSpy playSpy(m_mpris.get(), &Mpris::playRequested);
    QSignalSpy stopSpy(m_mpris.get(), &Mpris::stopRequested);
    QSignalSpy nextSpy(m_mpris.get(), &Mpris::nextRequested);
    QSignalSpy previousSpy(m_mpris.get(), &Mpris::previousRequested);
    // busctl goes through the daemon like a media key does.
    const QString out = busctl({QStringLiteral("call"), Service, Path, Player, method});
    QCOMPARE(out, QString());
    // Handed on with the next frame, once.
    QTRY_COMPARE(playSpy.count(), plays);
    QTRY_COMPARE(stopSpy.count(), stops);
    QTRY_COMPARE(nextSpy.count(), steps > 0 ? 1 : 0);
    QTRY_COMPARE(previousSpy.count(), steps < 0 ? 1 : 0);
    QTest::qWait(Mpris::FrameMs * 4); // negative check: nothing more in the next frames
    QCOMPARE(playSpy.count(), plays);
    QCOMPARE(stopSpy.count(), stops);
    QCOMPARE(nextSpy.count() - previousSpy.count(), steps);
}

void TestMpris::stepsAddUp() {
    // Calls sent without waiting for their answers come in within one frame or a few: every
    // Next is a step on and every Previous one back, however they are gathered; a Stop sent
    // after them still stops.
    QSignalSpy nextSpy(m_mpris.get(), &Mpris::nextRequested);
    QSignalSpy previousSpy(m_mpris.get(), &Mpris::previousRequested);
    QSignalSpy stopSpy(m_mpris.get(), &Mpris::stopRequested);
    QList<QDBusPendingCall> calls;
    const QStringList methods = {"Next", "Next",     "Previous", "Next", "Next",
                                 "Next", "Previous", "Next",     "Stop"};
    for (const QString& method : methods)
        calls << m_desktop->asyncCall(
            QDBusMessage::createMethodCall(Service, Path, Player, method));
    QVERIFY(QTest::qWaitFor(
        [&] {
            return std::all_of(calls.begin(), calls.end(),
                               [](const QDBusPendingCall& call) { return call.isFinished(); });
        },
        5000));
    QTRY_COMPARE(stopSpy.count(), 1);
    QTest::qWait(Mpris::FrameMs * 4); // negative check: no step comes after the Stop's frame
    int steps = 0;
    for (const QList<QVariant>& emitted : nextSpy)
        steps += emitted.at(0).toInt();
    for (const QList<QVariant>& emitted : previousSpy)
        steps -= emitted.at(0).toInt();
    QCOMPARE(steps, 4);
    QCOMPARE(stopSpy.count(), 1);
}

void TestMpris::playbackStatusFollowsThePlayer() {
    QCOMPARE(property(Player, QStringLiteral("PlaybackStatus")).toString(),
             QStringLiteral("Stopped"));
    m_mpris->setPlaying(true);
    QCOMPARE(property(Player, QStringLiteral("PlaybackStatus")).toString(),
             QStringLiteral("Playing"));
    m_mpris->setPlaying(false);
    QCOMPARE(busctl({QStringLiteral("get-property"), Service, Path, Player,
                     QStringLiteral("PlaybackStatus")}),
             QStringLiteral("s \"Stopped\""));
}

void TestMpris::metadataNamesStationAndSong() {
    auto metadata = [&] {
        return qdbus_cast<QVariantMap>(
            property(Player, QStringLiteral("Metadata")).value<QDBusArgument>());
    };
    QVariantMap data = metadata();
    QCOMPARE(data.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path(),
             QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
    QVERIFY(!data.contains(QStringLiteral("xesam:title")));

    // The song is the title and the station its artist, as media widgets show a track; with
    // no song the station is the title.
    m_mpris->setStation(QStringLiteral("Radio Čačak"), QStringLiteral("http://127.0.0.1:1/a.mp3"));
    data = metadata();
    QCOMPARE(data.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Radio Čačak"));
    QCOMPARE(data.value(QStringLiteral("xesam:artist")).toStringList(),
             QStringList{QStringLiteral("Radio Čačak")});
    QCOMPARE(data.value(QStringLiteral("xesam:url")).toString(),
             QStringLiteral("http://127.0.0.1:1/a.mp3"));
    const QString firstTrack =
        data.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path();

    m_mpris->setStreamTitle(QStringLiteral("Zdravko Čolić - Ђурђевдан"));
    data = metadata();
    QCOMPARE(data.value(QStringLiteral("xesam:title")).toString(),
             QStringLiteral("Zdravko Čolić - Ђурђевдан"));
    QCOMPARE(data.value(QStringLiteral("xesam:artist")).toStringList(),
             QStringList{QStringLiteral("Radio Čačak")});

    // The song ends without a next one named: the station is the title again.
    m_mpris->setStreamTitle(QString());
    data = metadata();
    QCOMPARE(data.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Radio Čačak"));

    // Another station: its own track, and the last song's title goes.
    m_mpris->setStreamTitle(QStringLiteral("Pjesma"));
    m_mpris->setStation(QStringLiteral("Radio 2"));
    data = metadata();
    QCOMPARE(data.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Radio 2"));
    QCOMPARE(data.value(QStringLiteral("xesam:artist")).toStringList(),
             QStringList{QStringLiteral("Radio 2")});
    QVERIFY(!data.contains(QStringLiteral("xesam:url")));
    QVERIFY(data.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path() !=
            firstTrack);
    // The program's icon, where the desktop's data folders have it installed, is the picture.
    QCOMPARE(data.value(QStringLiteral("mpris:artUrl")).toString(),
             QUrl::fromLocalFile(m_icons.filePath(QStringLiteral("icons/hicolor/48x48/apps/"
                                                                 "org.lumraradio.LumraRadio.png")))
                 .toString());
}

void TestMpris::announcesChanges() {
    PropertiesWatcher watcher;
    QVERIFY(m_desktop->connect(Service, Path, QStringLiteral("org.freedesktop.DBus.Properties"),
                               QStringLiteral("PropertiesChanged"), &watcher,
                               SLOT(changed(QString, QVariantMap, QStringList))));
    m_mpris->setStation(QStringLiteral("Radio 1"));
    m_mpris->setPlaying(true);
    m_mpris->setPlaying(true); // no change, no word
    m_mpris->setStreamTitle(QStringLiteral("Song"));
    m_mpris->setPlaying(false);
    QVERIFY(QTest::qWaitFor([&] { return watcher.changes.size() >= 4; }, 5000));
    QTest::qWait(100); // negative check: no fifth change
    QCOMPARE(watcher.changes.size(), 4);
    QVERIFY(watcher.changes.at(0).contains(QStringLiteral("Metadata")));
    QCOMPARE(watcher.changes.at(1).value(QStringLiteral("PlaybackStatus")).toString(),
             QStringLiteral("Playing"));
    const auto song =
        qdbus_cast<QVariantMap>(watcher.changes.at(2).value(QStringLiteral("Metadata")));
    QCOMPARE(song.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Song"));
    QCOMPARE(song.value(QStringLiteral("xesam:artist")).toStringList(),
             QStringList{QStringLiteral("Radio 1")});
    QCOMPARE(watcher.changes.at(3).value(QStringLiteral("PlaybackStatus")).toString(),
             QStringLiteral("Stopped"));
    m_desktop->disconnect(Service, Path, QStringLiteral("org.freedesktop.DBus.Properties"),
                          QStringLiteral("PropertiesChanged"), &watcher,
                          SLOT(changed(QString, QVariantMap, QStringList)));
}

void TestMpris::secondCopyLeavesTheNameAlone() {
    // A second copy of the program on its own connection finds the name taken and plays on
    // without media keys; the first keeps answering.
    QDBusConnection other = QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("other"));
    {
        Mpris second;
        QVERIFY(!second.registerOn(other));
        QVERIFY(!second.isRegistered());
        second.setPlaying(true); // harmless without the bus
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("other"));
    QCOMPARE(property(Root, QStringLiteral("Identity")).toString(), QStringLiteral("Lumra Radio"));
}

void TestMpris::floodIsHandedOnOnceAFrame_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("end"); // the player method the flood ends with, if any
    QTest::addColumn<QString>("lastAsk");
    // Before calls were gathered, every Set moved the level, announced it and repainted: at
    // 10,000 calls a second the GUI thread fell behind its queue of calls for good.
    QTest::newRow("Set Volume") << "volume" << QString() << QString();
    // Play and Stop as fast as Set and the Gets: the last one wins, and the player meets at most
    // one a frame instead of thousands of stream restarts.
    QTest::newRow("mixed, ending with Stop") << "mixed"
                                             << "Stop"
                                             << "stop";
    QTest::newRow("mixed, ending with Play") << "mixed"
                                             << "Play"
                                             << "play";
    // Next and Previous are asks to play as well: a flood ending with one steps once.
    QTest::newRow("mixed, ending with Next") << "mixed"
                                             << "Next"
                                             << "next";
}

void TestMpris::floodIsHandedOnOnceAFrame() {
    QFETCH(QString, mode);
    QFETCH(QString, end);
    QFETCH(QString, lastAsk);
    constexpr double last = 0.37;
    // The GUI thread answers this soon after a flood of 10,000 calls a second (before: more
    // than 30 s). A sanitizer build is several times slower at each call.
#if defined(__SANITIZE_ADDRESS__)
    constexpr qint64 answerBoundMs = 10000;
#else
    constexpr qint64 answerBoundMs = 2000;
#endif
    // The window's part: it takes the level and sets it back, rounded to its percent.
    connect(m_mpris.get(), &Mpris::volumeRequested, m_mpris.get(),
            [this](double level) { m_mpris->setVolume(qRound(level * 100) / 100.0); });
    QList<double> levels;
    QStringList asks;
    connect(m_mpris.get(), &Mpris::volumeRequested, this, [&](double level) { levels << level; });
    connect(m_mpris.get(), &Mpris::playRequested, this, [&] { asks << QStringLiteral("play"); });
    connect(m_mpris.get(), &Mpris::stopRequested, this, [&] { asks << QStringLiteral("stop"); });
    connect(m_mpris.get(), &Mpris::nextRequested, this, [&] { asks << QStringLiteral("next"); });

    // Another process of the listener's, 10,000 calls a second for 3 s.
    QProcess flood;
    flood.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args = {m_bus.address(), mode, QStringLiteral("10000"), QStringLiteral("3"),
                        QString::number(last)};
    if (!end.isEmpty())
        args << end;
    QElapsedTimer clock;
    clock.start();
    flood.start(QStringLiteral(LUMRA_BINARY_DIR "/tests/support/busflood"), args);
    QVERIFY2(flood.waitForStarted(), qPrintable(flood.errorString()));
    // This thread's event loop answers the flood meanwhile.
    QVERIFY(QTest::qWaitFor([&] { return flood.state() == QProcess::NotRunning; }, 60000));
    QCOMPARE(flood.exitStatus(), QProcess::NormalExit);
    QCOMPARE(flood.exitCode(), 0);
    QVERIFY(flood.readAllStandardOutput().startsWith("sent "));

    QElapsedTimer answer;
    answer.start();
    QCOMPARE(property(Root, QStringLiteral("Identity")).toString(), QStringLiteral("Lumra Radio"));
    QVERIFY2(answer.elapsed() < answerBoundMs,
             qPrintable(QStringLiteral("answered %1 ms after the flood").arg(answer.elapsed())));
    // Every call is in by now: the last level is what Volume tells, and what was handed on.
    QCOMPARE(property(Player, QStringLiteral("Volume")).toDouble(), last);
    QTRY_VERIFY(!levels.isEmpty() && levels.last() == last);
    QTest::qWait(Mpris::FrameMs * 4); // negative check: no older level comes late
    QCOMPARE(levels.last(), last);
    QCOMPARE(m_mpris->volume(), last);
    if (!lastAsk.isEmpty())
        QCOMPARE(asks.last(), lastAsk);
    else
        QVERIFY(asks.isEmpty());
    // At most one of each a frame (a coarse timer may come up to 5 % early).
    const qint64 frames = clock.elapsed() * 100 / (Mpris::FrameMs * 95) + 2;
    QVERIFY2(
        levels.size() <= frames,
        qPrintable(
            QStringLiteral("%1 levels handed on in %2 frames").arg(levels.size()).arg(frames)));
    QVERIFY2(
        asks.size() <= frames,
        qPrintable(QStringLiteral("%1 plays and stops in %2 frames").arg(asks.size()).arg(frames)));
}

QTEST_GUILESS_MAIN(TestMpris)
#include "tst_mpris.moc"
