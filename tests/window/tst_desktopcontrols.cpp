// The real window on the desktop's media controls: a private D-Bus session bus (dbus-daemon
// started here), the stations on a real Icecast server, and busctl playing the desktop's media
// widget (and tests/support/busflood, a media key pressed ten times a second). Also the window's
// own reconnect schedule when a source drops and comes back, and what
// the desktop and the status line show while it is tried again.

#include "radiowindow.h"
#include "sessionbus.h"
#include "streamserver.h"

#include "desktop/mpris.h"
#include "playback/mediaengine.h"
#include "widgets/effectlabel.h"
#include "window/globals.h"

#include <QLabel>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

const QString Service = QString::fromLatin1(Mpris::ServiceName);
const QString Path = QString::fromLatin1(Mpris::ObjectPath);
const QString Player = QStringLiteral("org.mpris.MediaPlayer2.Player");

} // namespace

class TestDesktopControls : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void playWithNothingChosenDoesNothing();
    void playsTheSelectedRow();
    void stopsAndPlaysTheLastStationAgain();
    void reopensADroppedStreamOnItsOwn();
    void triesAgainAsPlayingUntilStop();
    void everyNextIsAStep();

private:
    QString busctl(const QStringList& arguments) { return m_bus.busctl(arguments); }
    QString status() { return busctl({"get-property", Service, Path, Player, "PlaybackStatus"}); }
    void select(const QString& caption);

    SessionBus m_bus;
    StreamServer m_server;
    RadioFixture m_radio;
};

void TestDesktopControls::initTestCase() {
    QVERIFY2(m_bus.start(), qPrintable(m_bus.error()));

    QVERIFY2(m_server.start({QStringLiteral("a.mp3:mp3:64"), QStringLiteral("d.mp3:mp3:64")}),
             qPrintable(m_server.error()));
    const QByteArray base = m_server.base().toLatin1();
    m_radio.list.write("[INFO]\r\nVerzija=v1.1\r\n[BiH]\r\n"
                       "Radio 1=" +
                       base +
                       "a.mp3\r\n"
                       "Radio D=" +
                       base +
                       "d.mp3\r\n"
                       "Radio 3=" +
                       base +
                       "a.mp3?3\r\n"
                       "Radio 4=" +
                       base +
                       "a.mp3?4\r\n"
                       "Radio 5=" +
                       base +
                       "a.mp3?5\r\n"
                       "Radio 6=" +
                       base +
                       "a.mp3?6\r\n"
                       "Radio 7=" +
                       base + "a.mp3?7\r\n");
    m_radio.start();
    m_radio->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_radio.get()));
    QCOMPARE(busctl({"get-property", Service, Path, "org.mpris.MediaPlayer2", "Identity"}),
             QStringLiteral("s \"Lumra Radio\""));
}

void TestDesktopControls::cleanupTestCase() {
    m_radio.reset();
    m_server.stop();
    m_bus.stop();
}

void TestDesktopControls::select(const QString& caption) {
    const int row = stationList(*m_radio)->findRow(caption);
    QVERIFY(row >= 0);
    stationList(*m_radio)->selectRow(row);
}

void TestDesktopControls::playWithNothingChosenDoesNothing() {
    stationList(*m_radio)->clearSelection();
    QCOMPARE(busctl({"call", Service, Path, Player, "Play"}), QString());
    QTest::qWait(300); // negative check: nothing plays
    QCOMPARE(engine(*m_radio)->playState(), int(MediaEngine::wmppsUndefined));
    QCOMPARE(status(), QStringLiteral("s \"Stopped\""));
    QVERIFY(m_radio.boxes.boxes.isEmpty());
}

void TestDesktopControls::playsTheSelectedRow() {
    select(QStringLiteral("Radio 1"));
    QCOMPARE(busctl({"call", Service, Path, Player, "Play"}), QString());
    QTRY_COMPARE_WITH_TIMEOUT(statusLabel(*m_radio)->text(),
                              QStringLiteral("Status: Slusate Radio 1 sa brzinom od 64 Kbit/s.."),
                              15000);
    QCOMPARE(status(), QStringLiteral("s \"Playing\""));
    // Play while playing leaves the stream alone.
    QSignalSpy changes(engine(*m_radio), &MediaEngine::StatusChange);
    QCOMPARE(busctl({"call", Service, Path, Player, "Play"}), QString());
    QTest::qWait(300); // negative check: no status change
    QCOMPARE(changes.count(), 0);
    const QString metadata = busctl({"get-property", Service, Path, Player, "Metadata"});
    QVERIFY2(metadata.contains(QStringLiteral("\"xesam:title\" s \"Radio 1\"")),
             qPrintable(metadata));
}

void TestDesktopControls::stopsAndPlaysTheLastStationAgain() {
    QCOMPARE(busctl({"call", Service, Path, Player, "Stop"}), QString());
    // Handed on to the window with the next frame.
    QTRY_COMPARE(statusLabel(*m_radio)->text(), QString());
    QCOMPARE(status(), QStringLiteral("s \"Stopped\""));
    // Nothing selected now: Play takes the station chosen last.
    stationList(*m_radio)->clearSelection();
    QCOMPARE(busctl({"call", Service, Path, Player, "PlayPause"}), QString());
    QTRY_COMPARE_WITH_TIMEOUT(statusLabel(*m_radio)->text(),
                              QStringLiteral("Status: Slusate Radio 1 sa brzinom od 64 Kbit/s.."),
                              15000);
    QCOMPARE(status(), QStringLiteral("s \"Playing\""));
    QCOMPARE(CurrentStation(), QStringLiteral("Radio 1"));
}

void TestDesktopControls::reopensADroppedStreamOnItsOwn() {
    // The window's schedule: the first try a second after the drop.
    QCOMPARE(engine(*m_radio)->reconnectDelays(), (QList<int>{1000, 2000, 4000, 8000, 8000}));
    select(QStringLiteral("Radio D"));
    QTest::mouseClick(playButton(*m_radio), Qt::LeftButton);
    const QString playingD = QStringLiteral("Status: Slusate Radio D sa brzinom od 64 Kbit/s..");
    QTRY_COMPARE_WITH_TIMEOUT(statusLabel(*m_radio)->text(), playingD, 15000);
    QStringList texts;
    const QMetaObject::Connection recording =
        connect(engine(*m_radio), &MediaEngine::StatusChange, this,
                [&] { texts << statusLabel(*m_radio)->text(); });
    const auto stopRecording = qScopeGuard([&] { disconnect(recording); });
    QVERIFY2(m_server.kill(QStringLiteral("d.mp3")), qPrintable(m_server.error()));
    QVERIFY2(m_server.restart(QStringLiteral("d.mp3")), qPrintable(m_server.error()));
    QTRY_VERIFY_WITH_TIMEOUT(texts.contains(playingD), 30000);
    QCOMPARE(texts.first(), QStringLiteral("Status: Lumra Radio pokusava otvoriti Radio D.."));
    QVERIFY(!texts.contains(QStringLiteral("Status: Radio D se nije mogao ucitati. Probaj opet!")));
    QCOMPARE(status(), QStringLiteral("s \"Playing\""));
    QVERIFY(m_radio.boxes.boxes.isEmpty());
}

void TestDesktopControls::triesAgainAsPlayingUntilStop() {
    // While a station that played is tried again, the desktop's media widget shows it playing
    // and the status line shows the opening text; the media key's Play leaves the tries alone,
    // Stop ends them.
    select(QStringLiteral("Radio D"));
    QTest::mouseClick(playButton(*m_radio), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(statusLabel(*m_radio)->text(),
                              QStringLiteral("Status: Slusate Radio D sa brzinom od 64 Kbit/s.."),
                              15000);
    const auto sourceBack = qScopeGuard([&] { m_server.restart(QStringLiteral("d.mp3")); });
    QVERIFY2(m_server.kill(QStringLiteral("d.mp3")), qPrintable(m_server.error()));
    const QString opening = QStringLiteral("Status: Lumra Radio pokusava otvoriti Radio D..");
    QTRY_COMPARE_WITH_TIMEOUT(statusLabel(*m_radio)->text(), opening, 15000);
    QVERIFY(engine(*m_radio)->isReconnecting());
    QCOMPARE(status(), QStringLiteral("s \"Playing\""));
    // Past the first tries (1 + 2 s), still trying, still playing to the desktop.
    QTest::qWait(4000); // real time: past the tries 1 s and 2 s after the drop
    QCOMPARE(statusLabel(*m_radio)->text(), opening);
    QCOMPARE(status(), QStringLiteral("s \"Playing\""));
    stationList(*m_radio)->clearSelection();
    QCOMPARE(busctl({"call", Service, Path, Player, "Play"}), QString());
    QTest::qWait(300); // negative check: the tries go on
    QVERIFY(engine(*m_radio)->isReconnecting());
    QCOMPARE(busctl({"call", Service, Path, Player, "PlayPause"}), QString());
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("s \"Stopped\""), 5000);
    QCOMPARE(statusLabel(*m_radio)->text(), QString());
    QVERIFY(!engine(*m_radio)->isReconnecting());
    QVERIFY(m_radio.boxes.boxes.isEmpty());
}

void TestDesktopControls::everyNextIsAStep() {
    // Forty presses of the media key's Next, ten a second: each one a station on, also when the
    // window is busy switching and several come in one frame (before, the last of a frame won,
    // and a block of ten moved eight).
    select(QStringLiteral("Radio 1"));
    QTest::mouseClick(playButton(*m_radio), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(statusLabel(*m_radio)->text(),
                              QStringLiteral("Status: Slusate Radio 1 sa brzinom od 64 Kbit/s.."),
                              15000);
    const QStringList stations = {QStringLiteral("Radio 1"), QStringLiteral("Radio D"),
                                  QStringLiteral("Radio 3"), QStringLiteral("Radio 4"),
                                  QStringLiteral("Radio 5"), QStringLiteral("Radio 6"),
                                  QStringLiteral("Radio 7")};
    QCOMPARE(stationList(*m_radio)->rowCount(), int(stations.size()));
    // A loaded machine: the GUI thread is held up now and then, so that calls pile up and
    // several are handed on in one frame.
    QTimer busy;
    busy.setInterval(450);
    connect(&busy, &QTimer::timeout, this, [] { QThread::msleep(250); });
    busy.start();
    QProcess presses;
    presses.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    presses.start(QStringLiteral(LUMRA_BINARY_DIR "/tests/support/busflood"),
                  {m_bus.address(), QStringLiteral("next"), QStringLiteral("10"),
                   QStringLiteral("4"), QString::number(engine(*m_radio)->volume())});
    QVERIFY2(presses.waitForStarted(), qPrintable(presses.errorString()));
    QVERIFY(QTest::qWaitFor([&] { return presses.state() == QProcess::NotRunning; }, 30000));
    busy.stop();
    QCOMPARE(presses.exitCode(), 0);
    QCOMPARE(presses.readAllStandardOutput().trimmed(), QByteArray("sent 41 calls"));
    const QString expected = stations.at(40 % stations.size());
    QTRY_COMPARE_WITH_TIMEOUT(CurrentStation(), expected, 5000);
    QTest::qWait(Mpris::FrameMs * 4); // negative check: no press comes late
    QCOMPARE(CurrentStation(), expected);
    QTRY_COMPARE_WITH_TIMEOUT(
        statusLabel(*m_radio)->text(),
        QStringLiteral("Status: Slusate %1 sa brzinom od 64 Kbit/s..").arg(expected), 15000);
    QCOMPARE(busctl({"call", Service, Path, Player, "Stop"}), QString());
}

QTEST_MAIN(TestDesktopControls)
#include "tst_desktopcontrols.moc"
