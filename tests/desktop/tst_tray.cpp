// The tray on a desktop of the test's own: an X server (Xvfb) and a private session bus with a
// StatusNotifierWatcher, as a desktop's tray host has. The window's tray item registers with
// the watcher; its menu, called over D-Bus as the desktop's panel calls it (com.canonical.
// dbusmenu), plays and stops the station, records it, sets the sleep timer, hides and shows the
// window; closing the window ends the radio unless the listener chose to keep it playing in the
// tray, and "Zatvori" ends it then.

#include "desktop/trayicon.h"
#include "radiowindow.h"
#include "session/listenerstate.h"
#include "session/sleeptimer.h"
#include "sessionbus.h"
#include "streamserver.h"
#include "window/ownstationdialog.h"

#include "desktopservices.h"
#include "virtualdisplay.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTextDocument>

using PlayState = ListeningSession::PlayState;

namespace {
SessionBus* theBus = nullptr;
StatusNotifierWatcher* theWatcher = nullptr;

// A dbusmenu label as a panel shows it: "_" marks the access key and is not shown, "__" is one
// "_".
QString shownByPanel(const QString& label) {
    QString shown;
    for (qsizetype i = 0; i < label.size(); ++i) {
        if (label.at(i) == u'_' && i + 1 < label.size())
            ++i;
        shown += label.at(i);
    }
    return shown;
}

// The id of the entry a panel shows as label in a dbusmenu layout (busctl's JSON of GetLayout),
// -1 when there is none. Qt writes the entries' mnemonics as "_".
int findEntry(const QJsonValue& node, const QString& label) {
    // (ia{sv}av): id, properties, children
    const QJsonArray fields = node.toArray();
    if (fields.size() < 3)
        return -1;
    const QJsonObject props = fields.at(1).toObject();
    if (shownByPanel(props.value(QStringLiteral("label"))
                         .toObject()
                         .value(QStringLiteral("data"))
                         .toString()) == label)
        return fields.at(0).toInt();
    for (const QJsonValue& child : fields.at(2).toArray()) {
        const int found = findEntry(child.toObject().value(QStringLiteral("data")), label);
        if (found >= 0)
            return found;
    }
    return -1;
}

// Every label of a layout, to say what it holds.
QStringList labelsOf(const QJsonValue& node) {
    const QJsonArray fields = node.toArray();
    if (fields.size() < 3)
        return {};
    QStringList labels{fields.at(1)
                           .toObject()
                           .value(QStringLiteral("label"))
                           .toObject()
                           .value(QStringLiteral("data"))
                           .toString()};
    for (const QJsonValue& child : fields.at(2).toArray())
        labels += labelsOf(child.toObject().value(QStringLiteral("data")));
    return labels;
}
} // namespace

class TestTray : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void itemRegisteredWithTheWatcher();
    void menuOverTheBusDrivesTheSession();
    void outsideTextShowsAsWritten();
    void closingKeepsPlayingWhenChosen();
    void closingEndsTheRadioByDefault();
    void stationsFilledOnceTheListIsRead();
    void ctrlQEndsAlsoWhenKeptInTheTray();

private:
    QString busctlJson(const QStringList& arguments) const;
    // Clicks the tray menu's entry labelled label, as the panel does.
    void click(const QString& label);
    QString itemService() const;

    StreamServer m_icecast;
    QTemporaryDir m_music; // the desktop's music folder, where recordings go
    RadioFixture m_radio;
};

void TestTray::initTestCase() {
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY2(m_icecast.start({QStringLiteral("a.mp3:mp3:64")}), qPrintable(m_icecast.error()));
    QVERIFY(m_music.isValid());
    qputenv("XDG_MUSIC_DIR", QFile::encodeName(m_music.path()));
    m_radio.list.write("[INFO]\r\nVerzija=v1.1\r\n[BiH]\r\nRadio 1=" +
                       m_icecast.url(QStringLiteral("a.mp3")).toLatin1() +
                       "\r\nRock & Roll <b>FM</b>=" +
                       m_icecast.url(QStringLiteral("a.mp3")).toLatin1() + "?rock\r\n");
    m_radio.show();
    QVERIFY(m_radio.app().tray());
}

void TestTray::cleanupTestCase() {
    m_radio.reset();
    m_icecast.stop();
}

QString TestTray::busctlJson(const QStringList& arguments) const {
    QProcess tool;
    tool.start(QStringLiteral("busctl"),
               QStringList{QStringLiteral("--address=") + theBus->address(),
                           QStringLiteral("--json=short"), QStringLiteral("--")} +
                   arguments);
    if (!tool.waitForStarted())
        return QString();
    // The program answers from this thread's event loop.
    if (!QTest::qWaitFor([&] { return tool.state() == QProcess::NotRunning; }, 10000))
        return QString();
    return QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError()).trimmed();
}

QString TestTray::itemService() const {
    const QStringList items = theWatcher->items();
    return items.isEmpty() ? QString() : items.last().section(u'/', 0, 0);
}

void TestTray::click(const QString& label) {
    const QString service = itemService();
    QVERIFY(!service.isEmpty());
    // As a panel does before it shows the menu.
    busctlJson({"call", service, "/MenuBar", "com.canonical.dbusmenu", "AboutToShow", "i", "0"});
    const QString layout = busctlJson({"call", service, "/MenuBar", "com.canonical.dbusmenu",
                                       "GetLayout", "iias", "0", "-1", "0"});
    const QJsonArray reply =
        QJsonDocument::fromJson(layout.toUtf8()).object().value(QStringLiteral("data")).toArray();
    QVERIFY2(reply.size() == 2, qPrintable(layout));
    const int id = findEntry(reply.at(1), label);
    QVERIFY2(id >= 0, qPrintable(label + QStringLiteral(" not in: ") +
                                 labelsOf(reply.at(1)).join(QStringLiteral(" | "))));
    busctlJson({"call", service, "/MenuBar", "com.canonical.dbusmenu", "Event", "isvu",
                QString::number(id), "clicked", "i", "0", "0"});
}

void TestTray::itemRegisteredWithTheWatcher() {
    QTRY_VERIFY_WITH_TIMEOUT(!theWatcher->items().isEmpty(), 10000);
    QVERIFY(m_radio.app().tray()->icon()->isVisible());
    QVERIFY(QSystemTrayIcon::isSystemTrayAvailable());
    // The item says who it is and where its menu is.
    const QString menu = busctlJson({"get-property", itemService(), "/StatusNotifierItem",
                                     "org.kde.StatusNotifierItem", "Menu"});
    QVERIFY2(menu.contains(QStringLiteral("/MenuBar")), qPrintable(menu));
}

void TestTray::menuOverTheBusDrivesTheSession() {
    ListeningSession& session = m_radio->session();
    StationList* list = stationList(*m_radio);
    list->selectRow(list->findRow(QStringLiteral("Radio 1")));
    click(QStringLiteral("Play"));
    QTRY_COMPARE_WITH_TIMEOUT(session.playState(), PlayState::Playing, 20000);
    click(QStringLiteral("Stop"));
    QTRY_COMPARE_WITH_TIMEOUT(session.playState(), PlayState::Stopped, 5000);
    // Nothing selected: Play takes the station chosen last.
    list->clearSelection();
    click(QStringLiteral("Play"));
    QTRY_COMPARE_WITH_TIMEOUT(session.playState(), PlayState::Playing, 20000);

    // The station played last is among the recent ones.
    click(QStringLiteral("Stop"));
    QTRY_COMPARE_WITH_TIMEOUT(session.playState(), PlayState::Stopped, 5000);
    click(QStringLiteral("Radio 1"));
    QTRY_COMPARE_WITH_TIMEOUT(session.playState(), PlayState::Playing, 20000);
    QCOMPARE(session.currentStation(), QStringLiteral("Radio 1"));

    // Recording, its entry following what it does.
    click(QStringLiteral("Snimaj"));
    QTRY_VERIFY(session.isRecording());
    QCOMPARE(session.recordingFolder(), m_music.filePath(QStringLiteral("Lumra Radio/Radio 1")));
    click(QStringLiteral("Zaustavi snimanje"));
    QTRY_VERIFY(!session.isRecording());
    QCOMPARE(session.playState(), PlayState::Playing);

    click(QStringLiteral("60 minuta"));
    QTRY_COMPARE(session.sleepTimer().minutes(), 60);
    click(QStringLiteral("Iskljuceno"));
    QTRY_VERIFY(!session.sleepTimer().isActive());

    QVERIFY(m_radio->isVisible());
    click(QStringLiteral("Sakrij"));
    QTRY_VERIFY(!m_radio->isVisible());
    QCOMPARE(session.playState(), PlayState::Playing); // hidden, still playing
    click(QStringLiteral("Prikazi"));
    QTRY_VERIFY(m_radio->isVisible());

    // "Dodaj stanicu…" brings a hidden window back with the dialog "Nova stanica" over it.
    click(QStringLiteral("Sakrij"));
    QTRY_VERIFY(!m_radio->isVisible());
    click(QStringLiteral("Dodaj stanicu…"));
    QTRY_VERIFY(m_radio->isVisible());
    OwnStationDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = m_radio->findChild<OwnStationDialog*>()) && dialog->isVisible());
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Nova stanica"));
    dialog->reject();
}

// A station's name and the song on air as they are written: the favourites' and recent
// stations' entries ("&" no shortcut mark), the icon's tooltip (no markup).
void TestTray::outsideTextShowsAsWritten() {
    ListeningSession& session = m_radio->session();
    const QString caption = QStringLiteral("Rock & Roll <b>FM</b>");
    Station rock;
    rock.caption = caption;
    rock.link = m_icecast.url(QStringLiteral("a.mp3")) + QStringLiteral("?rock");
    const QMenu* favourites =
        m_radio.app().tray()->menu()->findChild<QMenu*>(QStringLiteral("trayFavourites"));
    QVERIFY(favourites);
    const qsizetype before = favourites->actions().size();
    QVERIFY(session.setFavourite(rock, true));
    // The menus are filled from a queued call.
    QTRY_COMPARE_WITH_TIMEOUT(favourites->actions().size(), before + 1, 5000);
    // Played from the panel's menu by its name as written (the favourites' entry).
    click(caption);
    QTRY_COMPARE_WITH_TIMEOUT(session.playState(), PlayState::Playing, 20000);
    QCOMPARE(session.currentStation(), caption);
    const QString song = QStringLiteral("<img src=\"/dev/zero\"> Tom & Jerry - <i>Pjesma</i>");
    QVERIFY2(m_icecast.setTitle(QStringLiteral("a.mp3"), song), qPrintable(m_icecast.error()));
    QTRY_COMPARE_WITH_TIMEOUT(session.songTitle(), song, 20000);
    const QString tip = m_radio.app().tray()->icon()->toolTip();
    QCOMPARE(tip, QStringLiteral("Lumra Radio\n") + caption + u'\n' + song);
    // Qt's own tooltip (no tray host) guesses markup from the first line only: the program's.
    QVERIFY(!Qt::mightBeRichText(tip));
    // No longer a favourite: the recent stations' entry, as written too.
    QVERIFY(session.setFavourite(rock, false));
    session.stop();
    QTRY_COMPARE_WITH_TIMEOUT(session.playState(), PlayState::Stopped, 5000);
    click(caption);
    QTRY_COMPARE_WITH_TIMEOUT(session.playState(), PlayState::Playing, 20000);
    QCOMPARE(session.currentStation(), caption);
    // Left playing, as the next case takes it.
}

void TestTray::closingKeepsPlayingWhenChosen() {
    ListeningSession& session = m_radio->session();
    QVERIFY(!session.keepPlayingInTray()); // off by default
    click(QStringLiteral("Sviraj i kad je prozor zatvoren"));
    QTRY_VERIFY(session.keepPlayingInTray());
    QVERIFY(ListenerState::loadFlag("KeepPlayingInTray"));
    QTRY_COMPARE_WITH_TIMEOUT(session.playState(), PlayState::Playing, 20000);
    QVERIFY(!m_radio->close()); // only hidden
    QVERIFY(!m_radio->isVisible());
    QTest::qWait(500); // negative check: hidden, it does not stop a moment later
    QCOMPARE(session.playState(), PlayState::Playing);
    // "Zatvori" ends it whatever the choice.
    click(QStringLiteral("Zatvori"));
    QTRY_COMPARE(session.playState(), PlayState::Idle);
    QVERIFY(!m_radio->isVisible());
}

void TestTray::closingEndsTheRadioByDefault() {
    ListenerState::saveFlag("KeepPlayingInTray", false);
    m_radio.show();
    ListeningSession& session = m_radio->session();
    QVERIFY(!session.keepPlayingInTray());
    StationList* list = stationList(*m_radio);
    list->selectRow(list->findRow(QStringLiteral("Radio 1")));
    m_radio->PlaySelected();
    QTRY_COMPARE_WITH_TIMEOUT(session.playState(), PlayState::Playing, 20000);
    QVERIFY(m_radio->close());
    QCOMPARE(session.playState(), PlayState::Idle);
}

// A start with favourites and recent stations in the state file: the tray's "Omiljene" and
// "Nedavno" are filled from the list once it is read, and play; a station that could not be
// opened does not become a recent one.
void TestTray::stationsFilledOnceTheListIsRead() {
    m_radio.reset();
    m_radio.list.write("[INFO]\r\nVerzija=v1.1\r\n[BiH]\r\nRadio 1=" +
                       m_icecast.url(QStringLiteral("a.mp3")).toLatin1() +
                       "\r\nZatvorena=http://127.0.0.1:9/z.mp3\r\n");
    ListenerState state;
    state.favourites = {{QStringLiteral("Radio 1"), m_icecast.url(QStringLiteral("a.mp3"))}};
    state.recent = state.favourites;
    QVERIFY(state.save());
    m_radio.show();
    RadioTray* tray = m_radio.app().tray();
    QVERIFY(tray);
    const auto entries = [tray](const char* menu) {
        QStringList shown;
        for (QAction* entry : tray->menu()->findChild<QMenu*>(QLatin1String(menu))->actions())
            shown << entry->text() + (entry->isEnabled() ? QString() : QStringLiteral(" (greyed)"));
        return shown;
    };
    QCOMPARE(entries("trayFavourites"), QStringList{QStringLiteral("Radio 1")});
    QCOMPARE(entries("trayRecent"), QStringList{QStringLiteral("Radio 1")});
    QVERIFY(tray->menu()->findChild<QMenu*>(QStringLiteral("trayRecent"))->isEnabled());

    // Chosen from "Nedavno" it plays.
    ListeningSession& session = m_radio->session();
    tray->menu()->findChild<QMenu*>(QStringLiteral("trayRecent"))->actions().first()->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(session.playState(), PlayState::Playing, 20000);

    // A station that cannot be opened is not put into "Nedavno".
    StationList* list = stationList(*m_radio);
    list->selectRow(list->findRow(QStringLiteral("Zatvorena")));
    m_radio->PlaySelected();
    QTRY_COMPARE_WITH_TIMEOUT(session.playState(), PlayState::Failed, 20000);
    QTest::qWait(100); // negative check: the tray fills queued, a wrong entry is in by now
    QCOMPARE(entries("trayRecent"), QStringList{QStringLiteral("Radio 1")});
    QCOMPARE(session.memory().recent().size(), 1);
    QCOMPARE(ListenerState::load().recent.size(), 1);
}

void TestTray::ctrlQEndsAlsoWhenKeptInTheTray() {
    ListeningSession& session = m_radio->session();
    session.setKeepPlayingInTray(true);
    StationList* list = stationList(*m_radio);
    list->selectRow(list->findRow(QStringLiteral("Radio 1")));
    m_radio->PlaySelected();
    QTRY_COMPARE_WITH_TIMEOUT(session.playState(), PlayState::Playing, 20000);
    // The close button only hides the window then; Ctrl+Q ends the program.
    QTest::keyClick(list, Qt::Key_Q, Qt::ControlModifier);
    QTRY_COMPARE(session.playState(), PlayState::Idle);
    QVERIFY(!m_radio->isVisible());
    session.setKeepPlayingInTray(false);
}

// The X server and the private bus come before the application: it takes its platform (xcb)
// and its session bus from them as it starts.
int main(int argc, char** argv) {
    VirtualDisplay display;
    SessionBus bus;
    {
        QCoreApplication setUp(argc, argv);
        if (!display.start()) {
            qCritical("%s", qPrintable(display.error()));
            return 1;
        }
        if (!bus.start()) {
            qCritical("%s", qPrintable(bus.error()));
            return 1;
        }
    }
    qputenv("DISPLAY", display.display().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    StatusNotifierWatcher watcher;
    if (!watcher.start(bus.address())) {
        qCritical("the test watcher cannot take its name");
        return 1;
    }
    theBus = &bus;
    theWatcher = &watcher;
    TestTray test;
    const int result = QTest::qExec(&test, argc, argv);
    watcher.stop();
    return result;
}

#include "tst_tray.moc"
