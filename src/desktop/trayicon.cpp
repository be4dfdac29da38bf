/*
 * Puts the program's icon in the system tray, with a menu that drives the listening session and
 * the window. The constructor builds the menu once; later fillStations() rebuilds the two station
 * submenus, and refresh() brings labels and check marks in line with the window and the session.
 * Choices go out to the session, the window or m_actions, while session signals, window events and
 * the opening of the menu lead back to those two methods.
 */
#include "desktop/trayicon.h"

#include "desktop/followmenus.h"
#include "session/listeningsession.h"
#include "session/sleeptimer.h"
#include "widgets/imagelist.h"
#include "widgets/tooltiptext.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

RadioTray::RadioTray(QWidget* window, ListeningSession* session, Actions actions)
    : QObject(window)
    , m_window(window)
    , m_session(session)
    , m_actions(std::move(actions))
    , m_menu(new QMenu)
    , m_icon(new QSystemTrayIcon(ImageList::programIcon(), this)) {
    setObjectName(QStringLiteral("Tray"));
    m_menu->setObjectName(QStringLiteral("trayMenu"));
    QAction* play = m_menu->addAction(QStringLiteral("Play"));
    play->setObjectName(QStringLiteral("trayPlay"));
    connect(play, &QAction::triggered, this, [this] { m_actions.play(); });
    QAction* stop = m_menu->addAction(QStringLiteral("Stop"));
    stop->setObjectName(QStringLiteral("trayStop"));
    connect(stop, &QAction::triggered, m_session, &ListeningSession::stop);
    addRecordingEntry(m_menu, *m_session);
    m_menu->addSeparator();
    m_favourites = m_menu->addMenu(QStringLiteral("Omiljene"));
    m_favourites->setObjectName(QStringLiteral("trayFavourites"));
    m_recent = m_menu->addMenu(QStringLiteral("Nedavno"));
    m_recent->setObjectName(QStringLiteral("trayRecent"));
    // Queued: a station chosen from these menus must not see its own entry go while it runs.
    connect(m_session, &ListeningSession::favouritesChanged, this, &RadioTray::fillStations,
            Qt::QueuedConnection);
    connect(m_session, &ListeningSession::stationChosen, this, &RadioTray::fillStations,
            Qt::QueuedConnection);
    fillStations();
    addSleepTimerMenu(m_menu, *m_session);
    m_menu->addSeparator();
    QAction* show = m_menu->addAction(QStringLiteral("Prikazi"));
    // refresh() finds this entry and trayKeepPlaying by object name; a name changed only here
    // would leave the entry out of date without an error.
    show->setObjectName(QStringLiteral("trayShow"));
    connect(show, &QAction::triggered, this, &RadioTray::toggleWindow);
    QAction* keep = m_menu->addAction(QStringLiteral("Sviraj i kad je prozor zatvoren"));
    keep->setObjectName(QStringLiteral("trayKeepPlaying"));
    keep->setCheckable(true);
    // Set before toggled is connected, so the starting value is not written back to the session.
    keep->setChecked(m_session->keepPlayingInTray());
    connect(keep, &QAction::toggled, m_session, &ListeningSession::setKeepPlayingInTray);
    m_menu->addSeparator();
    QAction* quit = m_menu->addAction(QStringLiteral("Zatvori"));
    quit->setObjectName(QStringLiteral("trayQuit"));
    connect(quit, &QAction::triggered, this, [this] { m_actions.quit(); });
    // Needed besides the signals: nothing connected here tells of a change to keepPlayingInTray,
    // so the check mark is read anew on opening.
    connect(m_menu, &QMenu::aboutToShow, this, &RadioTray::refresh);
    connect(&m_session->sleepTimer(), &SleepTimer::changed, this, &RadioTray::refresh);
    // The window can be hidden, shown or minimised without toggleWindow(); the filter catches that
    // so the label of trayShow follows.
    m_window->installEventFilter(this);
    refresh();

    m_icon->setToolTip(QStringLiteral("Lumra Radio"));
    m_icon->setContextMenu(m_menu);
    connect(m_icon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason why) {
                if (why == QSystemTrayIcon::Trigger)
                    toggleWindow();
            });
    // The station and the song on air as the icon's tooltip: plain lines (the tray host shows
    // them as text, and Qt's own tooltip, where there is no host, guesses markup from the
    // first line only, which is the program's name).
    const auto tip = [this] {
        // Up to three lines, such as Lumra Radio, Radio X and the song. The station appears only
        // in the Playing state, while the song line depends on the title alone.
        QString text = QStringLiteral("Lumra Radio");
        if (m_session->playState() == ListeningSession::PlayState::Playing)
            text += u'\n' + m_session->currentStation();
        if (!m_session->songTitle().isEmpty())
            text += u'\n' + m_session->songTitle();
        m_icon->setToolTip(text);
    };
    connect(m_session, &ListeningSession::songChanged, this, tip);
    connect(m_session, &ListeningSession::playStateChanged, this, tip);
    m_icon->show();
}

RadioTray::~RadioTray() {
    // The menu has no parent widget (a tray menu is a window of its own).
    delete m_menu;
}

void RadioTray::toggleWindow() {
    // Qt reports a minimised window as visible, so both tests are needed. A hidden and a minimised
    // window both come back through showNormal(); raise() and activateWindow() then put it in
    // front and ask for the focus.
    if (m_window->isVisible() && !m_window->isMinimized()) {
        m_window->hide();
    } else {
        m_window->showNormal();
        m_window->raise();
        m_window->activateWindow();
    }
    refresh();
}

bool RadioTray::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && (event->type() == QEvent::Show || event->type() == QEvent::Hide ||
                                event->type() == QEvent::WindowStateChange))
        refresh();
    // The base call returns false, so the window still gets the event; this filter only watches.
    return QObject::eventFilter(watched, event);
}

void RadioTray::fillStations() {
    const auto fill = [this](QMenu* menu, const QList<RememberedRow>& rows) {
        // clear() deletes the actions this menu owns, and their connections go with them, so a
        // refill leaves no handler of an old entry behind.
        menu->clear();
        for (const RememberedRow& row : rows) {
            // A station gone from this start's list cannot be played from it.
            QAction* station = menu->addAction(menuEntryText(row.station.caption));
            station->setEnabled(!row.gone);
            // Copied for the handler, since row refers to an entry of a list that may be gone when
            // the listener clicks.
            const Station chosen = row.station;
            connect(station, &QAction::triggered, this, [this, chosen] {
                ListEntry entry;
                entry.caption = chosen.caption;
                entry.link = chosen.link;
                m_session->choose(entry);
            });
        }
        // With no rows the submenu is greyed out rather than left to open blank.
        menu->setEnabled(!rows.isEmpty());
    };
    fill(m_favourites, m_session->memory().favourites());
    fill(m_recent, m_session->memory().recent());
}

void RadioTray::refresh() {
    syncFollowEntries(m_menu, *m_session);
    // The test is the same as in toggleWindow(), so the label names what the click will do.
    if (QAction* show = m_menu->findChild<QAction*>(QStringLiteral("trayShow")))
        show->setText(m_window->isVisible() && !m_window->isMinimized()
                          ? QStringLiteral("Sakrij")
                          : QStringLiteral("Prikazi"));
    // If this changes the mark, toggled fires and hands the session the value it has just given,
    // so the two agree.
    if (QAction* keep = m_menu->findChild<QAction*>(QStringLiteral("trayKeepPlaying")))
        keep->setChecked(m_session->keepPlayingInTray());
}
