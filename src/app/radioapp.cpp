#include "app/radioapp.h"

#include "base/messagepresenter.h"
#include "base/settings.h"
#include "desktop/followsession.h"
#include "desktop/mpris.h"
#include "desktop/sleepinhibitor.h"
#include "desktop/songalerts.h"
#include "desktop/songnotifier.h"
#include "desktop/trayicon.h"
#include "directory/stationstatefeed.h"
#include "playback/mediaengine.h"
#include "playback/streamroute.h"
#include "session/listenerstate.h"
#include "session/listeningsession.h"
#include "widgets/imagelist.h"
#include "widgets/listprogress.h"
#include "widgets/menuitemaccessible.h"
#include "window/globals.h"
#include "window/guard.h"
#include "window/ownstationmenu.h"

#include <QApplication>
#include <QDBusConnection>
#include <QEventLoop>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

// How long a list download may run before the start shows that it waits for it.
constexpr int ListProgressDelayMs = 500;

// Waits for the list download; when it takes longer than a glance, shows the progress window,
// whose "Odustani" ends the download as failed (the start goes on with the saved copy). The
// window is gone again before anything else of the start happens.
void waitShowingProgress(ListDownload& download) {
    if (download.isFinished())
        return;
    QEventLoop loop;
    ListProgress progress;
    QTimer delay;
    delay.setSingleShot(true);
    QObject::connect(&delay, &QTimer::timeout, &progress, [&progress] {
        // Where the window will open: the middle of the screen.
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            progress.move(screen->availableGeometry().center() - progress.rect().center());
        progress.show();
        progress.raise();
        progress.activateWindow();
    });
    QObject::connect(&download, &ListDownload::progress, &progress, &ListProgress::setProgress);
    QObject::connect(&progress, &ListProgress::cancelRequested, &download, &ListDownload::cancel);
    QObject::connect(&download, &ListDownload::finished, &loop, &QEventLoop::quit);
    delay.start(ListProgressDelayMs);
    loop.exec();
    progress.hide();
}

} // namespace

RadioApp::RadioApp(QObject* parent)
    : QObject(parent) {
    setObjectName(QStringLiteral("RadioApp"));
    // Where the list comes from and how long its download may take: the program's settings.
    {
        const RadioSettings settings = RadioSettings::load();
        ListServerBase = settings.listServerBase;
        HomePageUrl = settings.homePageUrl;
        m_download.connectTimeoutSeconds = settings.connectTimeoutSeconds;
        m_download.stallTimeoutSeconds = settings.stallTimeoutSeconds;
        m_download.totalTimeoutSeconds = settings.listTimeoutSeconds;
    }
    // The program icon, for the window and for the boxes of the startup sequence too; the
    // menus' entries read without their access-key marks, their keys in the description.
    QApplication::setWindowIcon(ImageList::programIcon());
    MenuItemAccessible::install();

    m_engine = new MediaEngine(this);
    m_engine->setObjectName(QStringLiteral("LumraRadio"));
    // A stream that drops is reopened, and the desktop's media keys and media widget (MPRIS on
    // the session bus) play, stop and show the player; without a session bus the program plays
    // on. The session keeps the volume of the last start and follows the engine and the media
    // controls.
    m_engine->setReconnectDelays(StreamRoute::defaultReconnectDelays());
    m_mpris = new Mpris(this);
    m_mpris->setObjectName(QStringLiteral("Mpris"));
    m_session = new ListeningSession(m_engine, this);
    followSession(*m_mpris, *m_session);
    // Song notifications on the desktop; none while the listener looks at the window (told
    // once the window exists).
    auto* notifier = new SongNotifier(QDBusConnection::sessionBus(), this);
    notifier->setObjectName(QStringLiteral("songNotifier"));
    followSession(*notifier, *m_session);
    // No suspend when idle while a station plays; let go when the program ends at the latest.
    auto* inhibitor =
        new SleepInhibitor(QDBusConnection::sessionBus(), QDBusConnection::systemBus(), this);
    inhibitor->setObjectName(QStringLiteral("sleepInhibitor"));
    followSession(*inhibitor, *m_session);
    // "Javi kad svira": the texts from the state file, kept there as they change; the alerts
    // hear the song on air, and "Slusaj" plays the station.
    m_alerts = new SongAlerts(QDBusConnection::sessionBus(), this);
    m_alerts->setObjectName(QStringLiteral("songAlerts"));
    m_alerts->setTexts(ListenerState::load().songAlerts);
    connect(m_alerts, &SongAlerts::textsChanged, this,
            [this] { ListenerState::saveSongAlerts(m_alerts->texts()); });
    connect(m_session, &ListeningSession::songChanged, m_alerts,
            [this](const QString& song) { m_alerts->noteOnAir(m_session->currentLink(), song); });
    connect(m_alerts, &SongAlerts::listenRequested, m_session,
            [this](const QString& link, const QString& caption) {
                ListEntry row;
                row.caption = caption;
                row.link = link;
                m_session->choose(row);
            });
    // The list server's station states (stanje.json), beside the list with the list's
    // deadlines; fetched once the list is shown, then every five minutes.
    m_stationStates =
        new StationStateFeed(ListServerBase + QStringLiteral("stanje.json"), m_download, this);
    connect(m_stationStates, &StationStateFeed::statesChanged, this,
            &RadioApp::stationStatesChanged);

    // The window; its construction runs the start.
    m_window = new TRadio(*m_engine, *m_session, *m_alerts, [this] { fetchStationList(); });
    m_window->setStationStates(m_stationStates);
    connect(m_alerts, &SongAlerts::marksChanged, m_window,
            [this] { m_window->markAlertedStations(m_alerts->markedLinks()); });
    notifier->setQuietWhile([window = m_window] { return window && window->isActiveWindow(); });
    connectMediaControls();
    addTray();
    m_stationStates->start();
}

RadioApp::~RadioApp() {
    delete m_window.data();
    // The session writes a volume change that waits before the engine goes.
    delete m_session;
    m_session = nullptr;
}

RadioTray* RadioApp::tray() const {
    return m_tray.data();
}

void RadioApp::fetchStationList() {
    // Whatever the last start left in them goes: a start without a list has no settings.
    FetchedList fetched = FetchStationList(ListServerBase, m_download, waitShowingProgress);
    // The one failure the start does not go on from: the list cannot be kept.
    if (!fetched.saveFailure.isEmpty())
        messagePresenter().fatal(fetched.saveFailure, 1);
    m_session->setDirectory(std::move(fetched.directory));
}

void RadioApp::connectMediaControls() {
    TRadio* const window = m_window;
    connect(m_mpris, &Mpris::playRequested, window, [this] { playFromDesktop(); });
    connect(m_mpris, &Mpris::nextRequested, window,
            [window](int steps) { window->stepStation(steps); });
    connect(m_mpris, &Mpris::previousRequested, window,
            [window](int steps) { window->stepStation(-steps); });
    connect(window, &TRadio::canStepChanged, m_mpris, &Mpris::setCanStep);
    m_mpris->setCanStep(window->canStep());
    connect(m_mpris, &Mpris::raiseRequested, window, &TRadio::bringToFront);
    connect(m_mpris, &Mpris::openRequested, window,
            [window](const QString& uri) { window->openAddresses({uri}); });
    m_mpris->registerOn(QDBusConnection::sessionBus());
}

void RadioApp::playFromDesktop() {
    // Already playing, or tried again after a drop: nothing to do, as a media key's Play should
    // be (a fresh start would give up on the station's tries).
    using PlayState = ListeningSession::PlayState;
    const PlayState state = m_session->playState();
    if (state == PlayState::Playing || m_session->isTryingAgain())
        return;
    // Opening that very station already (the selected one, or none selected): starting it over
    // would only delay it (the desktop may send Play again and again).
    const Station* chosen = m_window->selectedStation();
    if (state == PlayState::Opening && !m_engine->URL().isEmpty() &&
        (!chosen ||
         (chosen->link == m_engine->URL() && chosen->caption == m_session->currentStation())))
        return;
    m_window->playChosen();
}

void RadioApp::addTray() {
    // No tray where there is no desktop at all (offscreen, minimal): the tray protocols would
    // only wait for a tray that never comes.
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return;
    TRadio* const window = m_window;
    m_tray = new RadioTray(window, m_session,
                           {[window] { window->playChosen(); }, [window] { window->quit(); }});
    m_tray->addStationEntry([window] { window->ownStationMenu().showDialog(); });
    window->setTrayShown([tray = m_tray] {
        return tray && tray->icon()->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
    });
}

void RadioApp::stationStatesChanged() {
    const QHash<QString, QString> songs = m_stationStates->songsOnAir();
    m_session->setSongsOnAir(songs);
    QHash<QString, QString> captions;
    for (const QString& section : stationSections()) {
        for (const Station& station : m_session->directory().stations(section))
            captions.insert(station.link, station.caption);
    }
    const bool hearing = m_session->playState() == ListeningSession::PlayState::Playing ||
                         m_session->playState() == ListeningSession::PlayState::Opening;
    m_alerts->setNotificationsEnabled(m_session->notificationsOn());
    m_alerts->check(songs, captions, hearing ? m_session->currentLink() : QString());
}
