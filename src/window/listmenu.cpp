/*
 * Builds the context menu once, in the constructor, and brings it up to date at each opening. A
 * right press reaches showAt, which first selects the row under the pointer, then sets the entries
 * from that row, the browser and the session, and only then pops the menu up. An entry chosen
 * afterwards works on the selected row, so the selection made at opening is what ties the two
 * together.
 */
#include "window/listmenu.h"

#include "desktop/followmenus.h"
#include "session/listeningsession.h"
#include "widgets/stationlist.h"
#include "window/ownstationmenu.h"
#include "window/stationbrowser.h"
#include "window/worldsearch.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QSignalBlocker>

ListMenu::ListMenu(QWidget* window, StationList* list, StationBrowser& browser,
                   ListeningSession& session)
    : QObject(window)
    , m_list(list)
    , m_browser(browser)
    , m_session(session)
    , m_menu(new QMenu(window)) {
    m_menu->setObjectName(QStringLiteral("ListMenu"));
    QAction* allStations = m_menu->addAction(QStringLiteral("Sve stanice"));
    allStations->setObjectName(QStringLiteral("SveStanice"));
    // The keys are shown beside the entries; the window takes them itself (MyEventsMessage).
    allStations->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(allStations, &QAction::triggered, this, &ListMenu::allStationsRequested);
    m_favouriteAction = m_menu->addAction(QStringLiteral("Dodaj u omiljene"));
    m_favouriteAction->setObjectName(QStringLiteral("Omiljena"));
    m_favouriteAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    connect(m_favouriteAction, &QAction::triggered, this, &ListMenu::favouriteRequested);
    // The row is fetched when an entry is used, not now; showAt has by then selected the one under
    // the pointer.
    m_ownStations =
        new OwnStationMenu(window, &m_session, [this] { return m_browser.selectedRow(); });
    m_ownStations->addEntries(m_menu);
    m_worldAction = m_menu->addAction(QStringLiteral("Trazi i u svijetu"));
    m_worldAction->setObjectName(QStringLiteral("TraziUSvijetu"));
    m_worldAction->setCheckable(true);
    // Set before toggled is connected, so loading the stored choice doesn't send it back to the
    // session and the browser.
    m_worldAction->setChecked(m_session.worldSearchOn());
    connect(m_worldAction, &QAction::toggled, this, [this](bool on) {
        m_session.setWorldSearchOn(on);
        m_browser.setWorldSearchOn(on);
    });
    m_menu->addSeparator();
    m_resumeAction = m_menu->addAction(QStringLiteral("Pokreni zadnju stanicu pri startu"));
    m_resumeAction->setObjectName(QStringLiteral("ResumeAtStart"));
    m_resumeAction->setCheckable(true);
    // No initial state is set here, unlike the world entry: showAt reads it from the session at
    // each opening.
    connect(m_resumeAction, &QAction::toggled, this,
            [this](bool on) { m_session.setResumeAtStart(on); });

    // What plays: recording, the song history, the notifications, the sleep timer.
    m_menu->addSeparator();
    addRecordingEntry(m_menu, m_session);
    addSongHistoryEntry(m_menu, [this] { emit songHistoryRequested(); });
    addNotificationsEntry(m_menu, m_session);
    addPreventSleepEntry(m_menu, m_session);
    addSleepTimerMenu(m_menu, m_session);
    QAction* alerts = m_menu->addAction(QStringLiteral("Javi kad svira…"));
    alerts->setObjectName(QStringLiteral("alertAction"));
    connect(alerts, &QAction::triggered, this, &ListMenu::songAlertsRequested);
    m_menu->addSeparator();
    QAction* keys = m_menu->addAction(QStringLiteral("Precice tastature"));
    keys->setObjectName(QStringLiteral("keysAction"));
    keys->setShortcut(QKeySequence(Qt::Key_F1));
    connect(keys, &QAction::triggered, this, &ListMenu::keysRequested);

    // With this policy Qt emits customContextMenuRequested instead of handling the event in the
    // widget; without it showAt would not be reached.
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { showAt(at); });
}

void ListMenu::showAt(const QPoint& at) {
    // The row under the pointer is the one the menu is about (a right press selects it too).
    const QModelIndex index = m_list->QTreeView::indexAt(at);
    // Over empty space the index is invalid: the old selection stays, but row below is null, so
    // the favourite entry and the own-station entries that need a row are hidden.
    if (index.isValid())
        m_list->selectRow(index.row());
    const Station* row = index.isValid() ? m_browser.rowAt(index.row()) : nullptr;
    const bool station = row && row->kind == EntryKind::Station;
    m_favouriteAction->setVisible(station);
    m_ownStations->follow(row);
    if (station)
        m_favouriteAction->setText(m_session.isFavourite(*row)
                                       ? QStringLiteral("Ukloni iz omiljenih")
                                       : QStringLiteral("Dodaj u omiljene"));
    {
        // setChecked emits toggled when the state changes, and that handler writes to the session;
        // blocking it keeps this a pure read.
        const QSignalBlocker quiet(m_resumeAction);
        m_resumeAction->setChecked(m_session.resumeAtStart());
    }
    // Without a directory server the world search has nowhere to ask, so its entry is left out.
    m_worldAction->setVisible(!m_browser.worldSearch().server().isEmpty());
    syncFollowEntries(m_menu, m_session);
    // popup returns at once, before anything is chosen, so no entry may rely on the row pointer
    // read above. The position is relative to the list's viewport, hence the mapping through it.
    m_menu->popup(m_list->viewport()->mapToGlobal(at));
}
