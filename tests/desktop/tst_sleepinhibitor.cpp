// Keeping the computer awake while a station plays, against stand-ins of the desktop portal's
// Inhibit, the screen saver service and logind on a private bus that record every call: the
// first service there holds it, each is released its own way (the portal's request closed, the
// screen saver's cookie given back, logind's descriptor closed), a release asked while the ask
// is on its way, the listener's switch, and through the session on a real Icecast: held while
// it plays, released on Stop, on a station that cannot be opened and at the end; the choice is
// kept in the state file.

#include "desktop/followsession.h"
#include "desktop/sleepinhibitor.h"
#include "playback/mediaengine.h"
#include "session/listenerstate.h"
#include "session/listeningsession.h"
#include "sessionbus.h"
#include "streamserver.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <poll.h>
#include <unistd.h>

namespace {
constexpr auto Exported = QDBusConnection::ExportScriptableSlots;

// What the services were asked, in order: "portal.Inhibit flags reason", "portal.Close PATH",
// "screensaver.Inhibit app reason", "screensaver.UnInhibit COOKIE", "login.Inhibit what mode".
QStringList g_calls;
} // namespace

class PortalRequest : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")
public:
    QString path;
public slots:
    Q_SCRIPTABLE void Close() { g_calls << QStringLiteral("portal.Close ") + path; }
};

class PortalInhibit : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")
public:
    QDBusConnection bus{QString()};
    PortalRequest request;
public slots:
    Q_SCRIPTABLE QDBusObjectPath Inhibit(const QString&, uint flags, const QVariantMap& options) {
        g_calls << QStringLiteral("portal.Inhibit %1 %2")
                       .arg(flags)
                       .arg(options.value(QStringLiteral("reason")).toString());
        request.path =
            QStringLiteral("/org/freedesktop/portal/desktop/request/1_2/t%1").arg(g_calls.size());
        bus.registerObject(request.path, &request, Exported);
        return QDBusObjectPath(request.path);
    }
};

class ScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public slots:
    Q_SCRIPTABLE uint Inhibit(const QString& app, const QString& reason) {
        g_calls << QStringLiteral("screensaver.Inhibit %1 %2").arg(app, reason);
        return 4711;
    }
    Q_SCRIPTABLE void UnInhibit(uint cookie) {
        g_calls << QStringLiteral("screensaver.UnInhibit %1").arg(cookie);
    }
};

class LoginManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    ~LoginManager() override { closeHeld(); }
    // The write end of the pipe whose read end went to the caller; it sees POLLERR once every
    // copy of the read end is closed.
    int held = -1;
    bool released() const {
        pollfd fd{held, POLLOUT, 0};
        return held >= 0 && ::poll(&fd, 1, 0) == 1 && (fd.revents & POLLERR);
    }
    void closeHeld() {
        if (held >= 0)
            ::close(held);
        held = -1;
    }
public slots:
    Q_SCRIPTABLE QDBusUnixFileDescriptor Inhibit(const QString& what, const QString&,
                                                 const QString&, const QString& mode) {
        g_calls << QStringLiteral("login.Inhibit %1 %2").arg(what, mode);
        int ends[2];
        if (::pipe(ends) != 0)
            return {};
        closeHeld();
        held = ends[1];
        QDBusUnixFileDescriptor lock(ends[0]); // a copy goes out with the answer
        ::close(ends[0]);
        return lock;
    }
};

// The three services, each on a connection of its own so that each can be there or not.
class Services {
public:
    enum Which { Portal = 1, Saver = 2, Login = 4 };
    bool start(const QString& address, int which) {
        m_address = address;
        bool ok = true;
        if (which & Portal) {
            m_portal.bus = QDBusConnection::connectToBus(address, QStringLiteral("t-portal"));
            ok = ok &&
                 m_portal.bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"),
                                             &m_portal, Exported) &&
                 m_portal.bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
        }
        if (which & Saver) {
            QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("t-saver"));
            ok = ok &&
                 bus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &m_saver,
                                    Exported) &&
                 bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver"));
        }
        if (which & Login) {
            QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("t-login"));
            ok = ok &&
                 bus.registerObject(QStringLiteral("/org/freedesktop/login1"), &login, Exported) &&
                 bus.registerService(QStringLiteral("org.freedesktop.login1"));
        }
        return ok;
    }
    void stop() {
        // Each service gives its name back before its connection goes: the next case starts
        // with only the services it names.
        m_portal.bus = QDBusConnection(QString());
        const std::pair<const char*, const char*> services[] = {
            {"t-portal", "org.freedesktop.portal.Desktop"},
            {"t-saver", "org.freedesktop.ScreenSaver"},
            {"t-login", "org.freedesktop.login1"}};
        for (const auto& [connection, service] : services) {
            if (QDBusConnection bus{QString::fromLatin1(connection)}; bus.isConnected())
                bus.unregisterService(QLatin1String(service));
            QDBusConnection::disconnectFromBus(QLatin1String(connection));
        }
        login.closeHeld();
    }
    ~Services() { stop(); }
    LoginManager login;

private:
    QString m_address;
    PortalInhibit m_portal;
    ScreenSaver m_saver;
};

class TestSleepInhibitor : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void firstServiceHoldsAndReleases_data();
    void firstServiceHoldsAndReleases();
    void releaseAskedWhileAsking();
    void switchedOffAsksNothing();
    void sessionHoldsWhileAStationPlays();
    void choiceKeptInTheStateFile();

private:
    QDBusConnection client() const { return QDBusConnection(QStringLiteral("t-client")); }

    SessionBus m_bus;
    Services m_services;
    StreamServer m_server;
    QTemporaryDir m_state;
};

void TestSleepInhibitor::initTestCase() {
    QVERIFY(m_state.isValid());
    qputenv("XDG_STATE_HOME", m_state.path().toLocal8Bit());
    QVERIFY2(m_bus.start(), qPrintable(m_bus.error()));
    QVERIFY(
        QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("t-client")).isConnected());
    QVERIFY2(m_server.start({QStringLiteral("s.mp3:mp3:64")}), qPrintable(m_server.error()));
}

void TestSleepInhibitor::cleanupTestCase() {
    m_services.stop();
    QDBusConnection::disconnectFromBus(QStringLiteral("t-client"));
    m_server.stop();
    m_bus.stop();
}

void TestSleepInhibitor::init() {
    QFile::remove(ListenerState::stateFilePath());
    g_calls.clear();
}

void TestSleepInhibitor::cleanup() {
    m_services.stop();
}

void TestSleepInhibitor::firstServiceHoldsAndReleases_data() {
    QTest::addColumn<int>("services");
    QTest::addColumn<SleepInhibitor::Holder>("holder");
    QTest::addColumn<QStringList>("calls");
    using H = SleepInhibitor::Holder;
    const QString portal = QStringLiteral("portal.Inhibit 4 Lumra Radio svira");
    const QString saver = QStringLiteral("screensaver.Inhibit Lumra Radio Lumra Radio svira");
    const QString login = QStringLiteral("login.Inhibit idle block");
    QTest::newRow("portal") << (Services::Portal | Services::Saver | Services::Login) << H::Portal
                            << QStringList{portal, portal, QStringLiteral("portal.Close")};
    QTest::newRow("screen saver") << (Services::Saver | Services::Login) << H::ScreenSaver
                                  << QStringList{saver, saver,
                                                 QStringLiteral("screensaver.UnInhibit 4711")};
    QTest::newRow("logind") << int(Services::Login) << H::Login << QStringList{login, login};
    QTest::newRow("none") << 0 << H::None << QStringList();
}

void TestSleepInhibitor::firstServiceHoldsAndReleases() {
    QFETCH(int, services);
    QFETCH(SleepInhibitor::Holder, holder);
    QFETCH(QStringList, calls);
    QVERIFY(m_services.start(m_bus.address(), services));
    SleepInhibitor inhibitor(client(), client());
    QSignalSpy changed(&inhibitor, &SleepInhibitor::holderChanged);
    inhibitor.setPlaying(true);
    QTRY_VERIFY_WITH_TIMEOUT(!inhibitor.isAsking(), 5000);
    QCOMPARE(inhibitor.holder(), holder);
    // Playing on asks nothing more.
    inhibitor.setPlaying(true);
    QTest::qWait(100); // negative check: no second ask
    QCOMPARE(g_calls.size(), holder == SleepInhibitor::Holder::None ? 0 : 1);
    if (holder != SleepInhibitor::Holder::None)
        QCOMPARE(g_calls.first(), calls.at(0));
    if (holder == SleepInhibitor::Holder::Login)
        QVERIFY(!m_services.login.released());

    inhibitor.setPlaying(false);
    QCOMPARE(inhibitor.holder(), SleepInhibitor::Holder::None);
    if (holder == SleepInhibitor::Holder::Login) {
        QTRY_VERIFY_WITH_TIMEOUT(m_services.login.released(), 5000);
    } else if (holder != SleepInhibitor::Holder::None) {
        // The portal's request handle is the one its Inhibit returned.
        QTRY_COMPARE_WITH_TIMEOUT(g_calls.size(), 2, 5000);
        QVERIFY2(g_calls.at(1).startsWith(calls.at(2)), qPrintable(g_calls.at(1)));
        if (holder == SleepInhibitor::Holder::Portal)
            QVERIFY(g_calls.at(1).endsWith(QStringLiteral("/t1")));
    }
    QCOMPARE(changed.size(), holder == SleepInhibitor::Holder::None ? 0 : 2);
}

void TestSleepInhibitor::releaseAskedWhileAsking() {
    QVERIFY(m_services.start(m_bus.address(), Services::Portal));
    SleepInhibitor inhibitor(client(), client());
    inhibitor.setPlaying(true);
    QVERIFY(inhibitor.isAsking());
    // Stopped before the portal answered: the handle it gives is closed at once.
    inhibitor.setPlaying(false);
    QTRY_COMPARE_WITH_TIMEOUT(g_calls.size(), 2, 5000);
    QVERIFY(g_calls.at(1).startsWith(QStringLiteral("portal.Close ")));
    QCOMPARE(inhibitor.holder(), SleepInhibitor::Holder::None);
    QVERIFY(!inhibitor.isAsking());
}

void TestSleepInhibitor::switchedOffAsksNothing() {
    QVERIFY(m_services.start(m_bus.address(), Services::Portal));
    SleepInhibitor inhibitor(client(), client());
    inhibitor.setPlaying(true);
    QTRY_COMPARE_WITH_TIMEOUT(inhibitor.holder(), SleepInhibitor::Holder::Portal, 5000);
    // Switched off while playing: let go at once; on again: held again.
    inhibitor.setEnabled(false);
    QCOMPARE(inhibitor.holder(), SleepInhibitor::Holder::None);
    QTRY_COMPARE_WITH_TIMEOUT(g_calls.size(), 2, 5000);
    inhibitor.setPlaying(false);
    inhibitor.setPlaying(true);
    QTest::qWait(200); // negative check: switched off, playing asks nothing
    QCOMPARE(g_calls.size(), 2);
    inhibitor.setEnabled(true);
    QTRY_COMPARE_WITH_TIMEOUT(inhibitor.holder(), SleepInhibitor::Holder::Portal, 5000);
    QCOMPARE(g_calls.size(), 3);
}

void TestSleepInhibitor::sessionHoldsWhileAStationPlays() {
    // As the window has it: on the process's session bus (the private one), following the
    // session.
    QVERIFY(m_services.start(m_bus.address(), Services::Portal));
    MediaEngine engine;
    ListeningSession session(&engine);
    QVERIFY(session.preventSleep()); // on at first
    SleepInhibitor inhibitor;
    followSession(inhibitor, session);
    QVERIFY(inhibitor.isEnabled());
    ListEntry row;
    row.caption = QStringLiteral("Icecast");
    row.link = m_server.url(QStringLiteral("s.mp3"));
    session.choose(row);
    QTRY_COMPARE_WITH_TIMEOUT(session.playState(), ListeningSession::PlayState::Playing, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(inhibitor.holder(), SleepInhibitor::Holder::Portal, 5000);
    const qsizetype asked = g_calls.size();
    // Stop lets go.
    session.stop();
    QTRY_COMPARE_WITH_TIMEOUT(inhibitor.holder(), SleepInhibitor::Holder::None, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(g_calls.last().startsWith(QStringLiteral("portal.Close")), 5000);
    QCOMPARE(g_calls.size(), asked + 1);
    // A station that cannot be opened (a closed port) holds nothing once it failed.
    row.link = QStringLiteral("http://127.0.0.1:9/none.mp3");
    session.choose(row);
    QTRY_COMPARE_WITH_TIMEOUT(session.playState(), ListeningSession::PlayState::Failed, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(inhibitor.holder(), SleepInhibitor::Holder::None, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!inhibitor.isAsking(), 5000);
    // Playing again; switched off by the listener, on again; then the end of the program.
    row.link = m_server.url(QStringLiteral("s.mp3"));
    session.choose(row);
    QTRY_COMPARE_WITH_TIMEOUT(inhibitor.holder(), SleepInhibitor::Holder::Portal, 20000);
    session.setPreventSleep(false);
    QCOMPARE(inhibitor.holder(), SleepInhibitor::Holder::None);
    session.setPreventSleep(true);
    QTRY_COMPARE_WITH_TIMEOUT(inhibitor.holder(), SleepInhibitor::Holder::Portal, 5000);
    session.close();
    QTRY_COMPARE_WITH_TIMEOUT(inhibitor.holder(), SleepInhibitor::Holder::None, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(g_calls.last().startsWith(QStringLiteral("portal.Close")), 5000);
}

void TestSleepInhibitor::choiceKeptInTheStateFile() {
    {
        MediaEngine engine;
        ListeningSession session(&engine);
        session.setPreventSleep(false);
    }
    QVERIFY(!ListenerState::load().preventSleep);
    QVERIFY(ListenerState::load().serialized().contains("PreventSleep=false\n"));
    MediaEngine engine;
    ListeningSession session(&engine);
    QVERIFY(!session.preventSleep());
    SleepInhibitor inhibitor;
    followSession(inhibitor, session);
    QVERIFY(!inhibitor.isEnabled());
    // A file from before the choice existed: on.
    QVERIFY(ListenerState::parse("[General]\nVolume=40\n").preventSleep);
}

QTEST_GUILESS_MAIN(TestSleepInhibitor)
#include "tst_sleepinhibitor.moc"
