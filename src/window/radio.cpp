#include "window/radio.h"

#include "base/hextocolor.h"
#include "base/logging.h"
#include "base/messagepresenter.h"
#include "base/texttoint.h"
#include "playback/mediaengine.h"
#include "session/listeningsession.h"
#include "session/outsideaddress.h"
#include "widgets/inputfilter.h"
#include "widgets/skin.h"
#include "widgets/stationlist.h"
#include "widgets/urlopener.h"
#include "window/bottombar.h"
#include "window/categorybar.h"
#include "window/globals.h"
#include "window/guard.h"
#include "window/listmenu.h"
#include "window/newsbar.h"
#include "window/pagepanel.h"
#include "window/sidewindows.h"
#include "window/stationbrowser.h"
#include "window/stationpanel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMoveEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <utility>

namespace {

// Qt tells a window-system window's exposure (fully covered by other windows, minimised, shown
// again) to its QWindow only; this passes each change on.
class ExposeWatcher : public QObject {
public:
    ExposeWatcher(std::function<void()> changed, QObject* parent)
        : QObject(parent)
        , m_changed(std::move(changed)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // QWindow::isExposed() says the new state by the time the event arrives.
        if (event->type() == QEvent::Expose)
            m_changed();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_changed;
};

// Band heights and the left panel's width of the stored layout.
constexpr int VrhHeight = 23;
constexpr int DugmiciHeight = 25;
constexpr int DnoHeight = 23;
constexpr int LijeviWidth = 146;
constexpr QSize StoredClientSize(671, 492);
// Within what a window system can show.
constexpr int LargestClientSide = 16384;

// The web address as the credit label shows it: without scheme and trailing slash.
QString shownAddress(const QString& address) {
    QString shown = address;
    for (const char* scheme : {"https://", "http://"})
        if (shown.startsWith(QLatin1String(scheme), Qt::CaseInsensitive))
            shown.remove(0, int(qstrlen(scheme)));
    while (shown.endsWith(u'/'))
        shown.chop(1);
    return shown;
}

} // namespace

QString CurrentStation() {
    return Radio ? Radio->session().currentStation() : QString();
}

TRadio::TRadio(MediaEngine& engine, ListeningSession& session, SongAlerts& alerts,
               ListFetch fetchStationList, QWidget* parent)
    : QWidget(parent)
    , LumraRadio(&engine)
    , m_session(&session)
    , m_alerts(&alerts)
    , m_fetchStationList(std::move(fetchStationList)) {
    Radio = this;
    try {
        buildComponents();
    } catch (...) {
        // No one may find a window that never was.
        Radio = nullptr;
        throw;
    }
    m_pushedSize = StoredClientSize;
    // The start's one error the listener is shown: a pushed size or colour that is no number
    // (the standard error box; the rest of the start is skipped, the window opens all the same).
    guarded([this] { FormCreate(); });
}

TRadio::~TRadio() {
    // From here on no one finds a window that is going.
    if (Radio == this)
        Radio = nullptr;
}

void TRadio::buildComponents() {
    setObjectName(QStringLiteral("Radio"));
    // The skin first: the labels measure their texts in its fonts.
    Skins = new SkinManager(this);
    Skins->setObjectName(QStringLiteral("Skins"));
    setFont(SkinManager::windowFont());
    // The window follows the player through the session only.
    connect(m_session, &ListeningSession::playStateChanged, this, &TRadio::LumraRadioStatusChange);

    m_newsBar = new NewsBar(this);
    Vrh = m_newsBar;
    Novosti = m_newsBar->news();
    m_categoryBar = new CategoryBar(this);
    Dugmici = m_categoryBar;
    Autor = m_categoryBar->author();
    QPushButton** const categoryMembers[] = {&BiH, &CG, &CRO, &MK, &SLO, &SRB, &OSTALI};
    for (qsizetype i = 0; i < m_categoryBar->buttons().size(); ++i)
        *categoryMembers[i] = m_categoryBar->buttons().at(i);
    connect(m_categoryBar, &CategoryBar::categoryToggled, this,
            [this](QPushButton* button) { BiHClick(button); });
    m_stationPanel = new StationPanel(this);
    Lijevi = m_stationPanel;
    Slicice = m_stationPanel->icons();
    Logo = m_stationPanel->logo();
    connect(m_stationPanel, &StationPanel::logoClicked, this, &TRadio::DravonaClick);
    Lista = m_stationPanel->list();
    // The page fills Desni inside its 3-pixel bevel. MyEvents filters the input of the whole
    // application, so it exists as early as the window's widgets.
    m_pagePanel = new PagePanel(this);
    Desni = m_pagePanel;
    web = m_pagePanel->page();
    connect(m_pagePanel, &PagePanel::pageLoaded, this, &TRadio::webNavigateComplete2);
    connect(m_pagePanel, &PagePanel::notHtmlDocument, this, &TRadio::webNotHtmlDocument);
    MyEvents = new InputFilter([this](QObject* receiver, QEvent* event,
                                      bool& handled) { MyEventsMessage(receiver, event, handled); },
                               this);
    m_bottomBar = new BottomBar(this, shownAddress(HomePageUrl));
    Dno = m_bottomBar;
    Status = m_bottomBar->status();
    Dravona = m_bottomBar->homePage();
    PlayBTN = m_bottomBar->playButton();
    StopBTN = m_bottomBar->stopButton();
    connect(m_bottomBar, &BottomBar::homePageClicked, this, &TRadio::DravonaClick);
    connect(PlayBTN, &QPushButton::clicked, this, &TRadio::PlayBTNClick);
    connect(StopBTN, &QPushButton::clicked, this, &TRadio::StopBTNClick);
    connect(Lista, &StationList::rowDoubleClicked, this, &TRadio::ListaDblClick);

    // What the list shows, the listener's ways to a station in it, its menu and the windows
    // the menu opens.
    m_browser = new StationBrowser(*m_stationPanel, *m_categoryBar, *m_session, this);
    connect(m_browser, &StationBrowser::playRequested, this, &TRadio::PlaySelected);
    connect(m_browser, &StationBrowser::canStepChanged, this, &TRadio::canStepChanged);
    m_sideWindows = new SideWindows(this, *m_session, *m_alerts);
    m_listMenu = new ListMenu(this, Lista, *m_browser, *m_session);
    connect(m_listMenu, &ListMenu::allStationsRequested, this, &TRadio::showAllStations);
    connect(m_listMenu, &ListMenu::favouriteRequested, this, &TRadio::toggleFavourite);
    connect(m_listMenu, &ListMenu::songHistoryRequested, this, &TRadio::showSongHistory);
    connect(m_listMenu, &ListMenu::songAlertsRequested, this, [this] { showSongAlerts(); });
    connect(m_listMenu, &ListMenu::keysRequested, this, &TRadio::showKeys);

    Scroller = new QTimer(this);
    Scroller->setObjectName(QStringLiteral("Scroller"));
    Scroller->setInterval(100);
    connect(Scroller, &QTimer::timeout, this, &TRadio::ScrollerTimer);
    Scroller->start();

    setTabOrder(Lista, PlayBTN);
    setTabOrder(PlayBTN, StopBTN);
    setTabOrder(StopBTN, BiH);
    setTabOrder(BiH, CRO);
    setTabOrder(CRO, CG);
    setTabOrder(CG, MK);
    setTabOrder(MK, SLO);
    setTabOrder(SLO, SRB);
    setTabOrder(SRB, OSTALI);

    // A single border: minimise and close, no maximise, and a size only the list file sets.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowOpacity(240.0 / 255.0);
    // The program's icon (set for the whole application, the start's boxes included).
    setWindowIcon(QApplication::windowIcon());
    setFixedSize(StoredClientSize);
    layoutBands();
    // The song on air in the caption; the rest of what plays in the bottom bar.
    connect(m_session, &ListeningSession::songChanged, this, &TRadio::showSongInCaption);
    m_bottomBar->follow(*m_session);
}

void TRadio::layoutBands() {
    // Top bands first, then the bottom one, then the left panel; the right one takes the rest.
    const int w = width();
    const int h = height();
    Vrh->setGeometry(0, 0, w, VrhHeight);
    Dugmici->setGeometry(0, VrhHeight, w, DugmiciHeight);
    Dno->setGeometry(0, qMax(VrhHeight + DugmiciHeight, h - DnoHeight), w, DnoHeight);
    const int middleTop = VrhHeight + DugmiciHeight;
    const int middleHeight = qMax(0, h - middleTop - DnoHeight);
    Lijevi->setGeometry(0, middleTop, qMin(LijeviWidth, w), middleHeight);
    Desni->setGeometry(LijeviWidth, middleTop, qMax(0, w - LijeviWidth), middleHeight);
    m_stationPanel->layOut();
    m_categoryBar->layOut();
    m_bottomBar->layOut();
}

void TRadio::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutBands();
}

void TRadio::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_exposeWatched && windowHandle()) {
        m_exposeWatched = true;
        windowHandle()->installEventFilter(
            new ExposeWatcher([this] { followTickerVisibility(); }, this));
    }
    if (m_centred || event->spontaneous())
        return;
    m_centred = true;
    // The frame is known now: the pushed size is fitted to the screen once more.
    fitPushedSize();
    centreOnScreen();
    qCDebug(lcApp) << "window client size" << size() << "on" << screen()->availableGeometry();
}

void TRadio::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (m_sizePushed && m_centred && frameGeometry().size() - size() != m_fittedFrame)
        fitPushedSize();
}

void TRadio::centreOnScreen() {
    // Centred on the desktop at the size the list file gave it.
    if (QScreen* desktop = screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(desktop->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TRadio::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        followTickerVisibility();
    if (event->type() == QEvent::WindowStateChange) {
        const bool wasMinimized =
            static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized;
        if (wasMinimized != isMinimized())
            m_pagePanel->setWindowMinimized(isMinimized());
    }
}

void TRadio::followTickerVisibility() {
    // No one sees the news line of a minimised or fully covered window, and every tick that
    // widens it repaints part of the window: the ticker rests where it is (its width and hold
    // count stay) and goes on from there when the window is seen again. Before the window is
    // first shown (the start, the list fill) and once it is closed, the timer is left alone.
    // Covered is what Qt tells as not exposed: Qt 6.4 on X11 keeps a fully covered window
    // exposed (measured under openbox), so there the ticker rests only while minimised.
    if (m_closed)
        return;
    const QWindow* window = windowHandle();
    const bool unseen =
        isMinimized() || (m_exposeWatched && isVisible() && window && !window->isExposed());
    if (unseen != Scroller->isActive())
        return;
    if (unseen)
        Scroller->stop();
    else
        Scroller->start();
    qCDebug(lcApp) << (unseen ? "ticker paused: the window is not seen"
                              : "ticker resumed: the window is seen");
}

void TRadio::FormCreate() {
    setWindowTitle(QStringLiteral("Lumra Radio ") + AppVersion);
    LumraRadio->network()->setBufferingTime(1000);
    const QColor colour = colorFromValue(HexToColor(QStringLiteral("#ff9900")));
    m_bottomBar->setTextColour(colour);
    m_newsBar->setTextColour(colour);
    QPalette windowColours = palette();
    windowColours.setColor(QPalette::WindowText, colour);
    setPalette(windowColours);
    HoldCount = 0;
    // Whatever the last start left in them goes: a start without a list has no settings.
    if (m_fetchStationList)
        m_fetchStationList();
    {
        const InfoSettings& info = m_session->directory().info();
        ListVersion = info.version;
        NewsText = info.news;
        Notice = info.notice;
        WindowHeight = info.height;
        WindowWidth = info.width;
        m_browser->setWorldDirectory(info.directory);
    }
    m_pagePanel->navigate(ListServerBase);
    m_newsBar->showNews(NewsText);
    NewsWidth = m_newsBar->lineWidth();
    LoadStationList();
    if (!m_closed) {
        // The station played last is where the listener finds it; it plays again by itself only
        // when the listener chose so.
        m_browser->selectLastStation();
        if (m_session->resumeAtStart() && m_browser->selectedRow())
            PlaySelected();
    }
    if (m_session->directory().isAvailable() && ListVersion != AppVersion)
        messagePresenter().message(QStringLiteral("Koristite stariju verziju Lumra Radija. Molimo "
                                                  "vas da skinite novu verziju sa sajta.."));
    if (!Notice.isEmpty())
        messagePresenter().message(Notice);
    // The stored size is the client size; a pushed one is fitted to the screen.
    if (!WindowHeight.isEmpty()) {
        m_pushedSize.setHeight(StrToInt(WindowHeight));
        m_sizePushed = true;
        fitPushedSize();
    }
    if (!WindowWidth.isEmpty()) {
        m_pushedSize.setWidth(StrToInt(WindowWidth));
        m_sizePushed = true;
        fitPushedSize();
    }
}

bool TRadio::LoadSection(const QString& section) {
    return m_browser->appendSection(section);
}

void TRadio::LoadStationList() {
    if (!m_browser->fillAllSections())
        return;
    m_bottomBar->showStatus(
        m_session->directory().isAvailable()
            ? QStringLiteral("Status: Lista uspjesno ucitana..")
            : QStringLiteral("Status: Lista nije ucitana, server nije dostupan.."));
}

void TRadio::BiHClick(QPushButton* sender) {
    m_browser->showCategory(sender);
}

void TRadio::webNavigateComplete2() {
    m_pagePanel->setPageBorderStyle();
}

void TRadio::webNotHtmlDocument() {
    messagePresenter().error(standardErrorText(QStringLiteral("Interface not supported")));
}

void TRadio::MyEventsMessage(QObject* receiver, QEvent* event, bool& handled) {
    if (isCtrlNKeyPress(event))
        handled = true;
    if (isRightButtonPress(event) && isInsideWidget(receiver, web))
        handled = true;
    if (handled)
        return;
    // Which button made a double-click in the list: only the left one plays a row.
    if (event->type() == QEvent::MouseButtonDblClick && isInsideWidget(receiver, Lista))
        m_listDoubleClickButton = static_cast<QMouseEvent*>(event)->button();
    // Keys of the window's own widgets; the page keeps what is typed into it.
    if (event->type() != QEvent::KeyPress || !isInsideWidget(receiver, this) ||
        isInsideWidget(receiver, web))
        return;
    if (const auto* key = static_cast<QKeyEvent*>(event);
        key->key() == Qt::Key_H && key->modifiers() == Qt::ControlModifier) {
        handled = true;
        showSongHistory();
        return;
    }
    if (const auto* key = static_cast<QKeyEvent*>(event);
        key->key() == Qt::Key_F1 && key->modifiers() == Qt::NoModifier) {
        handled = true;
        showKeys();
        return;
    }
    if (const auto* key = static_cast<QKeyEvent*>(event);
        key->key() == Qt::Key_R && key->modifiers() == Qt::ControlModifier) {
        handled = true;
        toggleRecording();
        return;
    }
    if (isCtrlQKeyPress(event)) {
        handled = true;
        // After the key's own handling: the program ends, also when closing the window would
        // only hide it in the tray (that choice is the close button's).
        QTimer::singleShot(0, this, &TRadio::quit);
        return;
    }
    // The search line keeps what is typed into it, + and - too.
    const bool inSearchLine = m_stationPanel->holdsSearchLine(receiver);
    if (const int steps = volumeKeySteps(event); steps && !inSearchLine) {
        handled = true;
        m_session->stepVolume(steps);
        return;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::ControlModifier && key->key() == Qt::Key_F) {
        handled = true;
        openSearch();
        return;
    }
    if (modifiers == Qt::ControlModifier && key->key() == Qt::Key_D) {
        handled = true;
        toggleFavourite();
        return;
    }
    if (modifiers == Qt::NoModifier && key->key() == Qt::Key_Escape &&
        isInsideWidget(receiver, Lista)) {
        handled = true;
        isSearching() ? closeSearch() : showAllStations();
        return;
    }
    if (isEnterKeyPress(event) && isInsideWidget(receiver, Lista)) {
        handled = true;
        PlaySelected();
    }
}

void TRadio::LumraRadioStatusChange() {
    // The session has cleared the song already when nothing is on air (songChanged).
    m_bottomBar->showStatus(m_session->statusText(m_bottomBar->statusText()));
}

void TRadio::ListaDblClick() {
    // The view reports a double-click of any button; the right and middle ones only select.
    if (std::exchange(m_listDoubleClickButton, Qt::NoButton) != Qt::LeftButton)
        return;
    PlaySelected();
}

void TRadio::PlayBTNClick() {
    PlaySelected();
}

void TRadio::StopBTNClick() {
    m_session->stop();
}

void TRadio::DravonaClick() {
    openLink(HomePageUrl);
}

void TRadio::PlaySelected() {
    // A heading does nothing, also the window's own notice rows, which carry no mark.
    const Station* station = m_browser->selectedRow();
    if (!station || station->kind == EntryKind::Heading)
        return;
    // The row as the list holds it, its comment with it.
    const ListEntry row = station->entry();
    const Station chosen = *station; // choosing may refill the rows
    // A station plays (named before its address is set: the first opening text already names
    // it); a web link opens in the desktop's browser, the player and the status line left as
    // they are.
    const ListeningSession::Choice choice = m_session->choose(row);
    if (choice == ListeningSession::Choice::OpenLink)
        openLink(row.link);
    // The directory counts the plays of its stations.
    else if (choice == ListeningSession::Choice::Playing)
        m_browser->notePlayed(chosen);
}

void TRadio::playChosen() {
    if (m_browser->selectedStation())
        PlaySelected();
    else
        m_session->playAgain();
}

const Station* TRadio::selectedStation() const {
    return m_browser->selectedStation();
}

void TRadio::ScrollerTimer() {
    HoldCount = m_newsBar->advanceTicker(NewsWidth, HoldCount);
}

void TRadio::FormClose() {
    Scroller->stop();
    m_session->close();
}

void TRadio::closeEvent(QCloseEvent* event) {
    // The listener's choice: the radio plays on in the tray, the window only hidden.
    if (!m_quitting && !m_closed && m_session->keepPlayingInTray() && m_trayShown &&
        m_trayShown()) {
        event->ignore();
        hide();
        return;
    }
    if (!m_closed) {
        m_closed = true;
        m_browser->close();
        FormClose();
    }
    event->accept();
}

QSize fittedClientSize(QSize pushed, QSize floor, QSize room) {
    const auto fit = [](int wanted, int least, int most) {
        const int size = qBound(least, wanted, LargestClientSide);
        return most > 0 ? qMin(size, most) : size;
    };
    return {fit(pushed.width(), floor.width(), room.width()),
            fit(pushed.height(), floor.height(), room.height())};
}

void TRadio::fitPushedSize() {
    if (!m_sizePushed)
        return;
    QSize room;
    if (const QScreen* desktop = screen()) {
        // Before the window is shown its frame is not known yet: the whole area then, and the
        // size fitted again once the window manager has framed it.
        const QRect frame = frameGeometry();
        const QSize frameExtra = frame.size() - geometry().size();
        m_fittedFrame = frameExtra;
        room = desktop->availableGeometry().size() - frameExtra;
    }
    const QSize fitted = fittedClientSize(m_pushedSize, StoredClientSize, room);
    if (fitted != m_pushedSize)
        qCDebug(lcApp) << "window size" << m_pushedSize << "fitted to" << fitted;
    if (fitted == size() && minimumSize() == fitted && maximumSize() == fitted)
        return;
    setFixedSize(fitted);
    layoutBands();
    if (m_centred)
        centreOnScreen();
}

void TRadio::openLink(const QString& address) {
    if (const QString problem = openLinkProblem(address); !problem.isEmpty())
        messagePresenter().message(problem);
}

void TRadio::showSongInCaption(const QString& song) {
    const QString caption = QStringLiteral("Lumra Radio ") + AppVersion;
    setWindowTitle(song.isEmpty() ? caption : caption + QStringLiteral(" \u2013 ") + song);
}

OwnStationMenu& TRadio::ownStationMenu() const {
    return m_listMenu->ownStations();
}

SongAlertsWindow* TRadio::showSongAlerts(const QString& proposal) {
    return m_sideWindows->showSongAlerts(proposal);
}

SongHistoryWindow* TRadio::showSongHistory() {
    return m_sideWindows->showSongHistory();
}

KeysWindow* TRadio::showKeys() {
    return m_sideWindows->showKeys();
}

void TRadio::quit() {
    m_quitting = true;
    // A window hidden in the tray is no longer a visible window whose close ends the
    // application: the event loop is told to end as well.
    const bool hidden = !isVisible();
    if (close() && hidden)
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void TRadio::bringToFront() {
    showNormal();
    raise();
    activateWindow();
}

void TRadio::setStationStates(const StationStateFeed* states) {
    m_browser->setStationStates(states);
}

void TRadio::markAlertedStations(const QSet<QString>& links) {
    m_browser->setAlertLinks(links);
}

void TRadio::setTrayShown(std::function<bool()> shown) {
    m_trayShown = std::move(shown);
}

void TRadio::openSearch(const QString& text) {
    m_browser->openSearch(text);
}

void TRadio::closeSearch() {
    m_browser->closeSearch();
}

bool TRadio::isSearching() const {
    return m_browser->isSearching();
}

void TRadio::showAllStations() {
    m_browser->showAllStations();
}

void TRadio::toggleFavourite() {
    const Station* row = m_browser->selectedStation();
    if (!row)
        return;
    const Station station = *row;
    m_session->setFavourite(station, !m_session->isFavourite(station));
}

void TRadio::toggleRecording() {
    // Switching on refuses, and does nothing, while nothing plays.
    m_session->setRecording(!m_session->isRecording());
}

void TRadio::stepStation(int step) {
    if (m_browser->stepStation(step))
        PlaySelected();
}

bool TRadio::canStep() const {
    return m_browser->canStep();
}

void TRadio::openAddresses(const QStringList& addresses) {
    bringToFront();
    qCDebug(lcApp) << "window raised for" << addresses.size() << "addresses from outside";
    std::optional<ListEntry> chosen;
    QStringList reasons;
    for (const QString& address : addresses) {
        const OutsideStation station = stationForOutsideAddress(address);
        if (station.ok())
            chosen = station.entry;
        else
            reasons << station.reason;
    }
    if (chosen) {
        m_session->choose(*chosen);
        m_browser->selectStation(chosen->caption, chosen->link);
    }
    if (!reasons.isEmpty())
        messagePresenter().message(reasons.join(QLatin1Char('\n')));
}
