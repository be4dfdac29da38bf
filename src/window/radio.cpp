#include "window/radio.h"

#include "base/hextocolor.h"
#include "base/logging.h"
#include "base/messagepresenter.h"
#include "base/radioerror.h"
#include "base/settings.h"
#include "base/texttoint.h"
#include "base/weburl.h"
#include "desktop/followmenus.h"
#include "desktop/mpris.h"
#include "desktop/songalerts.h"
#include "desktop/trayicon.h"
#include "directory/download.h"
#include "directory/stationdirectory.h"
#include "directory/stationstatefeed.h"
#include "playback/mediaengine.h"
#include "playback/streamrecorder.h"
#include "session/listeningsession.h"
#include "session/outsideaddress.h"
#include "session/sleeptimer.h"
#include "widgets/effectlabel.h"
#include "widgets/imagelist.h"
#include "widgets/inputfilter.h"
#include "widgets/insetfill.h"
#include "widgets/listprogress.h"
#include "widgets/menuitemaccessible.h"
#include "widgets/picture.h"
#include "widgets/searchline.h"
#include "widgets/skin.h"
#include "widgets/stationlist.h"
#include "widgets/tooltiptext.h"
#include "widgets/urlopener.h"
#include "window/band.h"
#include "window/bottombar.h"
#include "window/categorybar.h"
#include "window/globals.h"
#include "window/guard.h"
#include "window/keyswindow.h"
#include "window/newsbar.h"
#include "window/ownstationmenu.h"
#include "window/songalertswindow.h"
#include "window/songhistorywindow.h"
#include "window/stationitems.h"
#include "window/stationpanel.h"
#include "window/ticker.h"
#include "window/worldsearch.h"
#ifdef LUMRA_WITH_WEBENGINE
#include "web/webpanel.h"
#endif

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMoveEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSystemTrayIcon>
#include <QTime>
#include <QTimer>
#include <QWindow>

#include <algorithm>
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

QString CurrentStation() {
    return Radio ? Radio->session().currentStation() : QString();
}

EventSlicer& listFillSlicer() {
    static EventSlicer slicer;
    return slicer;
}

TRadio::TRadio(MediaEngine& engine, ListeningSession& session, Mpris& mpris, SongAlerts& alerts,
               QWidget* parent)
    : QWidget(parent)
    , LumraRadio(&engine)
    , m_mpris(&mpris)
    , m_session(&session)
    , m_alerts(&alerts) {
    Radio = this;
    try {
        buildComponents();
    } catch (...) {
        // No one may find a window that never was.
        Radio = nullptr;
        throw;
    }
    m_pushedSize = StoredClientSize;
    guarded([this] { FormCreate(); });
}

TRadio::~TRadio() {
    // From here on no one finds a window that is going.
    if (Radio == this)
        Radio = nullptr;
    // The rows stop reading the states before the feed goes.
    if (m_items)
        m_items->setStationStates(nullptr);
    delete m_stationStates;
    m_stationStates = nullptr;
}

void TRadio::buildComponents() {
    setObjectName(QStringLiteral("Radio"));
    // The menus' entries read without their access-key marks, their keys in the description.
    MenuItemAccessible::install();
    // The skin first: the labels measure their texts in its fonts.
    Skins = new SkinManager(this);
    Skins->setObjectName(QStringLiteral("Skins"));
    Slicice = new ImageList(this);
    Slicice->setObjectName(QStringLiteral("Slicice"));
    setFont(SkinManager::windowFont());
    connectDesktopControls();
    // The window follows the player through the session only.
    connect(m_session, &ListeningSession::playStateChanged, this,
            guardedSlot(this, &TRadio::LumraRadioStatusChange));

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
            [this](QPushButton* button) { guarded([&] { BiHClick(button); }); });
    m_stationPanel = new StationPanel(this, Slicice);
    Lijevi = m_stationPanel;
    Logo = m_stationPanel->logo();
    connect(Logo, &Picture::clicked, this, guardedSlot(this, &TRadio::DravonaClick));
    m_stations = m_stationPanel->list();
    m_items = m_stationPanel->items();
    Lista = m_stations;
    Desni = new Band(this, "Desni", "PANEL_LOW");
    {
        // The web panel fills Desni inside its 3-pixel bevel. MyEvents filters the input of
        // the whole application, so it exists as early as the window's widgets.
#ifdef LUMRA_WITH_WEBENGINE
        web = new WebPanel(Desni);
        connect(web, &WebPanel::loadFinished, this,
                guardedSlot(this, &TRadio::webNavigateComplete2));
        connect(web, &WebPanel::notHtmlDocument, this,
                guardedSlot(this, &TRadio::webNotHtmlDocument));
#else
        web = new QWidget(Desni);
#endif
        web->setObjectName(QStringLiteral("web"));
        new InsetFill(web, 3);
        MyEvents =
            new InputFilter([this](QObject* receiver, QEvent* event,
                                   bool& handled) { MyEventsMessage(receiver, event, handled); },
                            this);
    }
    m_bottomBar = new BottomBar(this, shownAddress(RadioSettings::load().homePageUrl));
    Dno = m_bottomBar;
    Status = m_bottomBar->status();
    Dravona = m_bottomBar->homePage();
    PlayBTN = m_bottomBar->playButton();
    StopBTN = m_bottomBar->stopButton();
    connect(Dravona, &EffectLabel::clicked, this, guardedSlot(this, &TRadio::DravonaClick));
    connect(m_bottomBar, &BottomBar::volumeSteps, m_session, &ListeningSession::stepVolume);
    connect(PlayBTN, &QPushButton::clicked, this, guardedSlot(this, &TRadio::PlayBTNClick));
    connect(StopBTN, &QPushButton::clicked, this, guardedSlot(this, &TRadio::StopBTNClick));
    connect(Lista, &StationList::rowDoubleClicked, this, guardedSlot(this, &TRadio::ListaDblClick));
    buildListMenu();

    Scroller = new QTimer(this);
    Scroller->setObjectName(QStringLiteral("Scroller"));
    Scroller->setInterval(100);
    connect(Scroller, &QTimer::timeout, this, guardedSlot(this, &TRadio::ScrollerTimer));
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
    // The program icon, for the window and for the boxes of the startup sequence too.
    QApplication::setWindowIcon(ImageList::programIcon());
    setWindowIcon(QApplication::windowIcon());
    setFixedSize(StoredClientSize);
    layoutBands();
    followWhatPlays();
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
#ifdef LUMRA_WITH_WEBENGINE
    if (event->type() == QEvent::WindowStateChange) {
        const bool wasMinimized =
            static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized;
        if (wasMinimized != isMinimized())
            web->setWindowMinimized(isMinimized());
    }
#endif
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
    Dravona->setTextColor(colour);
    Novosti->setTextColor(colour);
    Status->setTextColor(colour);
    QPalette windowColours = palette();
    windowColours.setColor(QPalette::WindowText, colour);
    setPalette(windowColours);
    HoldCount = 0;
    {
        const RadioSettings settings = RadioSettings::load();
        ListServerBase = settings.listServerBase;
        HomePageUrl = settings.homePageUrl;
        DownloadOptions download;
        download.connectTimeoutSeconds = settings.connectTimeoutSeconds;
        download.stallTimeoutSeconds = settings.stallTimeoutSeconds;
        download.totalTimeoutSeconds = settings.listTimeoutSeconds;
        // Whatever the last start left in them goes: a start without a list has no settings.
        FetchedList fetched = FetchStationList(ListServerBase, download, waitShowingProgress);
        // The one failure the start does not go on from: the list cannot be kept.
        if (!fetched.saveFailure.isEmpty())
            messagePresenter().fatal(fetched.saveFailure, 1);
        // Beside the list, with the list's deadlines; started once the list is shown.
        m_items->setStationStates(nullptr);
        delete m_stationStates;
        m_stationStates =
            new StationStateFeed(ListServerBase + QStringLiteral("stanje.json"), download, this);
        m_items->setStationStates(m_stationStates);
        connect(m_stationStates, &StationStateFeed::statesChanged, this,
                guardedSlot(this, &TRadio::stationStatesChanged));
        m_session->setDirectory(std::move(fetched.directory));
        m_world->setServer(WorldSearch::serverFor(fetched.info.directory));
        m_worldText.clear();
        m_worldRows.clear();
        ListVersion = fetched.info.version;
        NewsText = fetched.info.news;
        Notice = fetched.info.notice;
        WindowHeight = fetched.info.height;
        WindowWidth = fetched.info.width;
    }
#ifdef LUMRA_WITH_WEBENGINE
    web->Navigate(ListServerBase);
#endif
    Novosti->setText(NewsText);
    // The ticker never shows the end of a line wider than the window: the whole of it, as text.
    Novosti->setToolTip(NewsText.isEmpty() ? QString() : toolTipText({NewsText}));
    Novosti->setAccessibleDescription(NewsText); // plain, not the tooltip's markup
    NewsWidth = Novosti->width();
    m_items->setFavouriteLinks(m_session->memory().favouriteLinks());
    LoadStationList();
    m_stationStates->start();
    if (!m_closed) {
        // The station played last is where the listener finds it; it plays again by itself only
        // when the listener chose so.
        selectLastStation();
        if (m_session->resumeAtStart() && Lista->selectedRow() >= 0)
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

quint64 TRadio::beginFill() {
    m_items->clear();
    listFillSlicer().start();
    return ++m_fillGeneration;
}

bool TRadio::LoadSection(const QString& section) {
    // From the station list of this start, read once: a fill reads nothing from disk. The
    // rows are a shared copy, so a fill that another one overtakes keeps its own.
    const QList<Station> rows = m_session->directory().stations(section);
    const quint64 fill = m_fillGeneration;
    const QPointer<TRadio> self(this);
    EventSlicer& slicer = listFillSlicer();
    m_items->takeSection(rows);
    for (qsizetype appended = 1; appended <= rows.size(); ++appended) {
        // Waiting events run now and then, so ticks and clicks go on during a long fill; the
        // rows appended so far show first. An event may start another fill or close the
        // window: then this fill stops at once.
        if (!slicer.isDue())
            continue;
        m_items->reveal(m_items->hiddenRows() - (rows.size() - appended));
        slicer.process();
        if (!self || m_closed || m_fillGeneration != fill)
            return false;
    }
    m_items->reveal(m_items->hiddenRows());
    return true;
}

void TRadio::LoadStationList() {
    const QPointer<TRadio> self(this);
    m_viewButton = nullptr;
    beginFill();
    for (const QString& section : m_session->directory().shownSections())
        if (!LoadSection(section))
            break;
    if (!self || m_closed)
        return;
    m_bottomBar->showStatus(
        m_session->directory().isAvailable()
            ? QStringLiteral("Status: Lista uspjesno ucitana..")
            : QStringLiteral("Status: Lista nije ucitana, server nije dostupan.."));
    updateCanStep();
}

void TRadio::BiHClick(QPushButton* sender) {
    // A category click ends a search: the category is what the listener asked to see.
    if (m_searching) {
        m_searching = false;
        m_stationPanel->showSearchLine(false);
    }
    m_viewButton = sender;
    beginFill();
    if (!LoadSection(QStringLiteral("LINKS")) || !LoadSection(QStringLiteral("Lumra")))
        return;
    // Also when the listener just toggled the pressed button off: it shows pressed again.
    m_categoryBar->setPressed(sender);
    if (LoadSection(sender->objectName()))
        updateCanStep();
}

void TRadio::webNavigateComplete2() {
#ifdef LUMRA_WITH_WEBENGINE
    SetPageBorderStyle(web);
#endif
}

void TRadio::webNotHtmlDocument() {
    throw RadioError(QStringLiteral("Interface not supported"));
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
        guarded([this] { showSongHistory(); });
        return;
    }
    if (const auto* key = static_cast<QKeyEvent*>(event);
        key->key() == Qt::Key_F1 && key->modifiers() == Qt::NoModifier) {
        handled = true;
        guarded([this] { showKeys(); });
        return;
    }
    if (const auto* key = static_cast<QKeyEvent*>(event);
        key->key() == Qt::Key_R && key->modifiers() == Qt::ControlModifier) {
        handled = true;
        guarded([this] { toggleRecording(); });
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
    const bool inSearchLine = isInsideWidget(receiver, m_stationPanel->searchLine());
    if (const int steps = volumeKeySteps(event); steps && !inSearchLine) {
        handled = true;
        m_session->stepVolume(steps);
        return;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::ControlModifier && key->key() == Qt::Key_F) {
        handled = true;
        guarded([this] { openSearch(); });
        return;
    }
    if (modifiers == Qt::ControlModifier && key->key() == Qt::Key_D) {
        handled = true;
        guarded([this] { toggleFavourite(); });
        return;
    }
    if (modifiers == Qt::NoModifier && key->key() == Qt::Key_Escape &&
        isInsideWidget(receiver, Lista)) {
        handled = true;
        guarded([this] { m_searching ? closeSearch() : showAllStations(); });
        return;
    }
    if (isEnterKeyPress(event) && isInsideWidget(receiver, Lista)) {
        handled = true;
        guarded([this] { PlaySelected(); });
    }
}

// The desktop's media keys and media widget (MPRIS on the session bus) play, step and show the
// window; they go on the bus once the window answers them.
void TRadio::connectDesktopControls() {
    Mpris* const mpris = m_mpris;
    connect(mpris, &Mpris::playRequested, this, [this] {
        guarded([this] {
            // Already playing, or tried again after a drop: nothing to do, as a media key's
            // Play should be (a fresh start would give up on the station's tries).
            using PlayState = ListeningSession::PlayState;
            const PlayState state = m_session->playState();
            if (state == PlayState::Playing || m_session->isTryingAgain())
                return;
            // The selected station row, or else the station chosen last.
            const int selected = Lista->selectedRow();
            const bool rowChosen =
                selected >= 0 && entryKindOf(Lista->captionAt(selected)) == EntryKind::Station;
            // Opening that very station already: starting it over would only delay it (the
            // desktop may send Play again and again).
            if (state == PlayState::Opening && !LumraRadio->URL().isEmpty() &&
                (!rowChosen || (Lista->linkAt(selected) == LumraRadio->URL() &&
                                Lista->captionAt(selected) == m_session->currentStation())))
                return;
            if (rowChosen)
                PlaySelected();
            else
                m_session->playAgain();
        });
    });
    connect(mpris, &Mpris::nextRequested, this,
            [this](int steps) { guarded([this, steps] { stepStation(steps); }); });
    connect(mpris, &Mpris::previousRequested, this,
            [this](int steps) { guarded([this, steps] { stepStation(-steps); }); });
    connect(m_session, &ListeningSession::stationChosen, this, &TRadio::updateCanStep);
    connect(m_session, &ListeningSession::favouritesChanged, this,
            [this] { m_items->setFavouriteLinks(m_session->memory().favouriteLinks()); });
    connect(mpris, &Mpris::raiseRequested, this, [this] {
        showNormal();
        raise();
        activateWindow();
    });
    connect(mpris, &Mpris::openRequested, this,
            [this](const QString& uri) { guarded([this, uri] { openAddresses({uri}); }); });
    connect(m_session, &ListeningSession::volumeSet, this,
            [this](int percent) { m_bottomBar->showVolume(percent); });
    mpris->registerOn(QDBusConnection::sessionBus());
}

void TRadio::LumraRadioStatusChange() {
    // The session has cleared the song already when nothing is on air (songChanged).
    m_bottomBar->showStatus(m_session->statusText(m_bottomBar->statusText()));
    markPlayingRow();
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
    // The selected row, not the current one: a row can keep the focus frame unselected.
    const int selected = Lista->selectedRow();
    // A heading does nothing, also the window's own notice rows, which carry no mark.
    if (selected < 0 || m_items->stationAt(selected)->kind == EntryKind::Heading)
        return;
    // The row as the list holds it, its comment with it.
    const Station* station = m_items->stationAt(selected);
    if (!station)
        return;
    const ListEntry row = station->entry();
    const Station chosen = *station; // choosing may refill the rows
    // A station plays (named before its address is set: the first opening text already names
    // it); a web link opens in the desktop's browser, the player and the status line left as
    // they are; a heading does nothing.
    const ListeningSession::Choice choice = m_session->choose(row);
    if (choice == ListeningSession::Choice::OpenLink)
        openLink(row.link);
    // The directory counts the plays of its stations.
    else if (choice == ListeningSession::Choice::Playing)
        m_world->notePlayed(chosen);
}

void TRadio::ScrollerTimer() {
    const TickerStep step = nextTickerStep(Novosti->width(), NewsWidth, HoldCount);
    HoldCount = step.holdCount;
    Novosti->resize(step.width, Novosti->height());
}

void TRadio::FormClose() {
    Scroller->stop();
    m_session->close();
}

void TRadio::closeEvent(QCloseEvent* event) {
    // The listener's choice: the radio plays on in the tray, the window only hidden.
    if (!m_quitting && !m_closed && m_session->keepPlayingInTray() && m_tray &&
        m_tray->icon()->isVisible() && QSystemTrayIcon::isSystemTrayAvailable()) {
        event->ignore();
        hide();
        return;
    }
    if (!m_closed) {
        m_closed = true;
        guarded([this] { FormClose(); });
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

void TRadio::markPlayingRow() {
    switch (m_session->playState()) {
    case ListeningSession::PlayState::Playing:
        m_items->setPlayingStation(m_session->currentStation(), m_session->currentLink());
        break;
    case ListeningSession::PlayState::Opening:
        break;
    default:
        m_items->setPlayingStation(QString(), QString());
    }
    // Opening: a reconnect of the station keeps its mark, another station loses it.
}

void TRadio::openLink(const QString& address) {
    if (!isWebAddress(address)) {
        qCDebug(lcApp) << "not a web address, not opened:" << address;
        return;
    }
    if (!openWebAddress(address))
        messagePresenter().message(
            QStringLiteral("Web stranica se ne moze otvoriti, nema web preglednika: ") +
            webAddress(address).toString());
}

void TRadio::followWhatPlays() {
    connect(m_session, &ListeningSession::songChanged, this, [this](const QString& song) {
        // The song on air is the status line's tooltip and accessible description.
        m_bottomBar->setSongTitle(song);
        showSongInCaption(song);
    });
    // The state file that cannot be written, said once.
    connect(m_session, &ListeningSession::stateNotSaved, m_bottomBar, &BottomBar::setNoticeText);

    // The station list's context menu: recording, the song history, the notifications, the
    // sleep timer.
    m_listMenu->addSeparator();
    addRecordingEntry(m_listMenu, *m_session);
    addSongHistoryEntry(m_listMenu, [this] { guarded([this] { showSongHistory(); }); });
    addNotificationsEntry(m_listMenu, *m_session);
    addPreventSleepEntry(m_listMenu, *m_session);
    addSleepTimerMenu(m_listMenu, *m_session);
    setUpSongAlerts();
    m_listMenu->addSeparator();
    QAction* keys = m_listMenu->addAction(QStringLiteral("Precice tastature"));
    keys->setObjectName(QStringLiteral("keysAction"));
    keys->setShortcut(QKeySequence(Qt::Key_F1));
    connect(keys, &QAction::triggered, this, [this] { guarded([this] { showKeys(); }); });

    // The time the sleep timer has left, in the status line's tooltip, each second.
    m_sleepTip = new QTimer(this);
    m_sleepTip->setInterval(1000);
    const auto showSleep = [this] {
        const qint64 left = m_session->sleepTimer().remaining();
        m_bottomBar->setSleepText(sleepTimeLeftText(left));
        if (left > 0)
            m_sleepTip->start();
        else
            m_sleepTip->stop();
    };
    connect(m_sleepTip, &QTimer::timeout, this, showSleep);
    connect(&m_session->sleepTimer(), &SleepTimer::changed, this, showSleep);
    // Once it has stopped the radio, the status line's tooltip says when and why. Queued: after
    // the stop's own status text.
    connect(
        &m_session->sleepTimer(), &SleepTimer::expired, this,
        [this] {
            m_bottomBar->setStopReason(
                sleepStopText(m_session->sleepTimer().minutes(), QTime::currentTime()));
        },
        Qt::QueuedConnection);

    // While recording, the mark in the bottom bar and the folder in the status line's tooltip
    // (another station is recorded into a folder of its own); the status texts stay as they are.
    const auto showRecording = [this] {
        m_bottomBar->setRecordingFolder(QDir::toNativeSeparators(m_session->recordingFolder()),
                                        m_session->recorder().isRecordingFromSongStart());
    };
    connect(m_session, &ListeningSession::recordingChanged, this, showRecording);
    connect(m_session, &ListeningSession::stationChosen, this, showRecording);
    // One box saying why; the station plays on. Shown once the mark has gone: the recorder
    // tells the failure before the end of the recording, and a box waits until it is closed.
    connect(
        m_session, &ListeningSession::recordingFailed, this,
        [](const QString& message) { messagePresenter().error(standardErrorText(message)); },
        Qt::QueuedConnection);

    // No tray where there is no desktop at all (offscreen, minimal): the tray protocols would
    // only wait for a tray that never comes.
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return;
    m_tray = new RadioTray(this, m_session,
                           {[this] {
                                guarded([this] {
                                    const int selected = Lista->selectedRow();
                                    if (selected >= 0 && entryKindOf(Lista->captionAt(selected)) ==
                                                             EntryKind::Station)
                                        PlaySelected();
                                    else
                                        m_session->playAgain();
                                });
                            },
                            [this] { quit(); }});
    m_tray->addStationEntry([this] { guarded([this] { m_ownStations->showDialog(); }); });
}

void TRadio::showSongInCaption(const QString& song) {
    const QString caption = QStringLiteral("Lumra Radio ") + AppVersion;
    setWindowTitle(song.isEmpty() ? caption : caption + QStringLiteral(" \u2013 ") + song);
}

void TRadio::setUpSongAlerts() {
    // "Javi kad svira" (its texts and the song on air followed where the alerts are made): the
    // alerts from the station states; "Slusaj" plays the station, a station alerted without a
    // notification gets a bell in its row.
    connect(m_alerts, &SongAlerts::marksChanged, this,
            [this] { m_items->setAlertLinks(m_alerts->markedLinks()); });
    connect(m_alerts, &SongAlerts::listenRequested, this,
            [this](const QString& link, const QString& caption) {
                guarded([&] {
                    ListEntry row;
                    row.caption = caption;
                    row.link = link;
                    m_session->choose(row);
                });
            });
    QAction* entry = m_listMenu->addAction(QStringLiteral("Javi kad svira…"));
    entry->setObjectName(QStringLiteral("alertAction"));
    connect(entry, &QAction::triggered, this, [this] { guarded([this] { showSongAlerts(); }); });
}

void TRadio::checkSongAlerts() {
    if (!m_alerts || !m_stationStates)
        return;
    QHash<QString, QString> captions;
    for (const QString& section : stationSections()) {
        for (const Station& station : m_session->directory().stations(section))
            captions.insert(station.link, station.caption);
    }
    const bool hearing = m_session->playState() == ListeningSession::PlayState::Playing ||
                         m_session->playState() == ListeningSession::PlayState::Opening;
    m_alerts->setNotificationsEnabled(m_session->notificationsOn());
    m_alerts->check(m_stationStates->songsOnAir(), captions,
                    hearing ? m_session->currentLink() : QString());
}

SongAlertsWindow* TRadio::showSongAlerts(const QString& proposal) {
    if (!m_alertsWindow)
        m_alertsWindow = new SongAlertsWindow(m_alerts, this);
    m_alertsWindow->propose(proposal);
    m_alertsWindow->show();
    m_alertsWindow->raise();
    m_alertsWindow->activateWindow();
    return m_alertsWindow;
}

SongHistoryWindow* TRadio::showSongHistory() {
    if (!m_songHistory) {
        m_songHistory = new SongHistoryWindow(&m_session->history(), this);
        connect(m_songHistory, &SongHistoryWindow::alertRequested, this,
                [this](const QString& proposal) { guarded([&] { showSongAlerts(proposal); }); });
    }
    m_songHistory->show();
    m_songHistory->raise();
    m_songHistory->activateWindow();
    return m_songHistory;
}

KeysWindow* TRadio::showKeys() {
    if (!m_keys)
        m_keys = new KeysWindow(this);
    m_keys->show();
    m_keys->raise();
    m_keys->activateWindow();
    return m_keys;
}

void TRadio::quit() {
    m_quitting = true;
    // A window hidden in the tray is no longer a visible window whose close ends the
    // application: the event loop is told to end as well.
    const bool hidden = !isVisible();
    if (close() && hidden)
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

// The listener's ways back to a station: the search over every section, the view of all
// stations, favourites, the station played last, and Next and Previous.

void TRadio::buildListMenu() {
    // Typing into the list searches every section; the search line takes the keys from then on.
    Lista->setTypingSearches(true);
    connect(Lista, &StationList::typed, this,
            [this](const QString& text) { guarded([&] { openSearch(text); }); });
    SearchLine* line = m_stationPanel->searchLine();
    connect(line, &QLineEdit::textEdited, this,
            [this](const QString& text) { guarded([&] { showSearchResults(text); }); });
    connect(line, &SearchLine::closeRequested, this,
            [this] { guarded([this] { closeSearch(); }); });
    connect(line, &SearchLine::playRequested, this,
            [this] { guarded([this] { PlaySelected(); }); });
    connect(line, &SearchLine::stepRequested, this, [this](int rows) {
        // Up and Down move in the matches; headings are passed over.
        const int count = Lista->rowCount();
        if (count == 0)
            return;
        const int step = rows < 0 ? -1 : 1;
        int row = Lista->selectedRow();
        int target = -1;
        for (int moved = 0, at = row < 0 ? (step > 0 ? -1 : count) : row; moved < qAbs(rows);) {
            at += step;
            if (at < 0 || at >= count)
                break;
            if (m_items->stationAt(at)->kind == EntryKind::Heading)
                continue;
            target = at;
            ++moved;
        }
        if (target >= 0)
            Lista->selectRow(target);
    });

    m_listMenu = new QMenu(this);
    m_listMenu->setObjectName(QStringLiteral("ListMenu"));
    m_allStationsAction = m_listMenu->addAction(QStringLiteral("Sve stanice"));
    m_allStationsAction->setObjectName(QStringLiteral("SveStanice"));
    // The keys are shown beside the entries; the window takes them itself (MyEventsMessage).
    m_allStationsAction->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(m_allStationsAction, &QAction::triggered, this,
            [this] { guarded([this] { showAllStations(); }); });
    m_favouriteAction = m_listMenu->addAction(QStringLiteral("Dodaj u omiljene"));
    m_favouriteAction->setObjectName(QStringLiteral("Omiljena"));
    m_favouriteAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    connect(m_favouriteAction, &QAction::triggered, this,
            [this] { guarded([this] { toggleFavourite(); }); });
    m_ownStations = new OwnStationMenu(this, m_session, [this]() -> const Station* {
        const int selected = Lista->selectedRow();
        return selected >= 0 ? m_items->stationAt(selected) : nullptr;
    });
    m_ownStations->addEntries(m_listMenu);
    // An own station added, changed or removed shows at once where own stations show.
    connect(m_session, &ListeningSession::ownStationsChanged, this, [this] {
        guarded([this] {
            if (m_searching)
                showSearchResults(m_stationPanel->searchLine()->text());
            else if (!m_viewButton)
                fillView();
        });
    });
    m_world = new WorldSearch(this);
    m_world->setEnabled(m_session->worldSearchOn());
    connect(m_world, &WorldSearch::rowsReady, this,
            [this](const QString& text, const QList<Station>& rows) {
                guarded([&] { showWorldRows(text, rows); });
            });
    m_worldAction = m_listMenu->addAction(QStringLiteral("Trazi i u svijetu"));
    m_worldAction->setObjectName(QStringLiteral("TraziUSvijetu"));
    m_worldAction->setCheckable(true);
    m_worldAction->setChecked(m_session->worldSearchOn());
    connect(m_worldAction, &QAction::toggled, this, [this](bool on) {
        m_session->setWorldSearchOn(on);
        m_world->setEnabled(on);
        m_worldText.clear();
        m_worldRows.clear();
        if (m_searching)
            guarded([this] { showSearchResults(m_stationPanel->searchLine()->text()); });
    });
    m_listMenu->addSeparator();
    m_resumeAction = m_listMenu->addAction(QStringLiteral("Pokreni zadnju stanicu pri startu"));
    m_resumeAction->setObjectName(QStringLiteral("ResumeAtStart"));
    m_resumeAction->setCheckable(true);
    connect(m_resumeAction, &QAction::toggled, this,
            [this](bool on) { m_session->setResumeAtStart(on); });
    Lista->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Lista, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { guarded([&] { showListMenu(at); }); });
}

void TRadio::showListMenu(const QPoint& at) {
    // The row under the pointer is the one the menu is about (a right press selects it too).
    const QModelIndex index = Lista->QTreeView::indexAt(at);
    if (index.isValid())
        Lista->selectRow(index.row());
    const Station* row = index.isValid() ? m_items->stationAt(index.row()) : nullptr;
    const bool station = row && row->kind == EntryKind::Station;
    m_favouriteAction->setVisible(station);
    m_ownStations->follow(row);
    if (station)
        m_favouriteAction->setText(m_session->isFavourite(*row)
                                       ? QStringLiteral("Ukloni iz omiljenih")
                                       : QStringLiteral("Dodaj u omiljene"));
    {
        const QSignalBlocker quiet(m_resumeAction);
        m_resumeAction->setChecked(m_session->resumeAtStart());
    }
    m_worldAction->setVisible(!m_world->server().isEmpty());
    syncFollowEntries(m_listMenu, *m_session);
    m_listMenu->popup(Lista->viewport()->mapToGlobal(at));
}

void TRadio::openSearch(const QString& text) {
    SearchLine* line = m_stationPanel->searchLine();
    if (!m_searching) {
        m_searching = true;
        const int selected = Lista->selectedRow();
        m_selectedCaption = selected >= 0 ? Lista->captionAt(selected) : QString();
        m_selectedLink = selected >= 0 ? Lista->linkAt(selected) : QString();
        line->clear();
        m_stationPanel->showSearchLine(true);
    }
    line->setFocus(Qt::ShortcutFocusReason);
    if (!text.isEmpty())
        line->insert(text);
    else
        line->selectAll();
    showSearchResults(line->text());
}

void TRadio::showSearchResults(const QString& text) {
    if (!m_searching)
        return;
    beginFill();
    QList<Station> rows;
    QSet<QString> gone;
    int first = -1;
    if (text.trimmed().isEmpty()) {
        // Nothing typed: the own stations, the favourites, then the stations played last.
        const auto heading = [](const QString& caption) {
            Station row;
            row.caption = QChar(0x00A4) + QLatin1Char(' ') + caption;
            row.kind = EntryKind::Heading;
            return row;
        };
        rows.append(m_session->directory().stations(StationDirectory::OwnSection));
        rows.append(heading(QStringLiteral("Omiljene")));
        for (const RememberedRow& row : m_session->memory().favourites()) {
            rows.append(row.station);
            if (row.gone)
                gone.insert(row.station.link);
        }
        rows.append(heading(QStringLiteral("Nedavno")));
        for (const RememberedRow& row : m_session->memory().recent()) {
            rows.append(row.station);
            if (row.gone)
                gone.insert(row.station.link);
        }
    } else {
        rows = m_session->search(text);
    }
    // No match: one row that says so, which nothing plays; the search line's description
    // tells a screen reader, whose focus stays in the line.
    QString notice;
    if (rows.isEmpty() && !text.trimmed().isEmpty()) {
        Station none;
        notice = QStringLiteral("Nema stanica za \u201E%1\u201C").arg(text.trimmed());
        none.caption = notice;
        none.kind = EntryKind::Heading;
        rows.append(none);
    }
    m_stationPanel->searchLine()->setAccessibleDescription(notice);
    m_noMatchShown = !notice.isEmpty();
    // The first row that is not a heading is selected: Enter plays it at once.
    for (qsizetype i = 0; i < rows.size() && first < 0; ++i)
        if (rows[i].kind != EntryKind::Heading)
            first = int(i);
    m_items->setGoneLinks(gone);
    m_items->takeSection(rows);
    m_items->reveal(m_items->hiddenRows());
    if (first >= 0)
        Lista->selectRow(first);
    else
        Lista->scrollToTop();
    // The world's stations follow once the directory answers; the rows it gave for this very
    // text come again at once.
    const QString asked = text.trimmed();
    if (!asked.isEmpty() && asked == m_worldText && !m_worldRows.isEmpty()) {
        showWorldRows(asked, m_worldRows);
    } else {
        m_worldText.clear();
        m_worldRows.clear();
        m_world->typed(asked);
    }
    updateCanStep();
}

void TRadio::showWorldRows(const QString& text, const QList<Station>& rows) {
    if (!m_searching || m_stationPanel->searchLine()->text().trimmed() != text)
        return;
    m_worldText = text;
    m_worldRows = rows;
    // The list had no match but the world has stations: they stand in place of the row that
    // said there are none.
    if (m_noMatchShown && std::any_of(rows.cbegin(), rows.cend(), [](const Station& row) {
            return row.kind == EntryKind::Station;
        })) {
        m_noMatchShown = false;
        m_items->clear();
        m_stationPanel->searchLine()->setAccessibleDescription(QString());
    }
    const bool selected = Lista->selectedRow() >= 0;
    const qsizetype at = m_items->shownRows();
    m_items->takeSection(rows);
    m_items->reveal(m_items->hiddenRows());
    if (!selected)
        for (qsizetype i = at; i < m_items->shownRows(); ++i)
            if (m_items->stationAt(i)->kind == EntryKind::Station) {
                Lista->selectRow(int(i));
                break;
            }
    updateCanStep();
}

void TRadio::stationStatesChanged() {
    m_session->setSongsOnAir(m_stationStates->songsOnAir());
    checkSongAlerts();
    // Rows found by their song follow the songs on air; the row the listener is on stays chosen.
    const QString text = m_stationPanel->searchLine()->text();
    if (!m_searching || text.trimmed().isEmpty())
        return;
    const QList<Station> rows = m_session->search(text);
    bool same = rows.size() == m_items->shownRows();
    for (qsizetype i = 0; same && i < rows.size(); ++i) {
        const Station* shown = m_items->stationAt(i);
        same = shown->caption == rows[i].caption && shown->link == rows[i].link;
    }
    if (same)
        return;
    const int selected = Lista->selectedRow();
    const QString caption = selected >= 0 ? Lista->captionAt(selected) : QString();
    const QString link = selected >= 0 ? Lista->linkAt(selected) : QString();
    showSearchResults(text);
    if (!caption.isEmpty())
        selectStation(caption, link);
}

void TRadio::closeSearch() {
    if (!m_searching)
        return;
    m_searching = false;
    m_stationPanel->showSearchLine(false);
    m_items->setGoneLinks({});
    const QPointer<TRadio> self(this);
    if (!fillView() || !self)
        return;
    if (!m_selectedCaption.isEmpty())
        selectStation(m_selectedCaption, m_selectedLink);
    Lista->setFocus(Qt::OtherFocusReason);
    updateCanStep();
}

bool TRadio::fillView() {
    beginFill();
    if (!m_viewButton) {
        for (const QString& section : m_session->directory().shownSections())
            if (!LoadSection(section))
                return false;
        return true;
    }
    return LoadSection(QStringLiteral("LINKS")) && LoadSection(QStringLiteral("Lumra")) &&
           LoadSection(m_viewButton->objectName());
}

void TRadio::showAllStations() {
    if (m_searching) {
        m_searching = false;
        m_stationPanel->showSearchLine(false);
        m_items->setGoneLinks({});
    }
    m_viewButton = nullptr;
    m_categoryBar->clearPressed();
    if (fillView())
        updateCanStep();
}

void TRadio::toggleFavourite() {
    const int selected = Lista->selectedRow();
    const Station* row = selected >= 0 ? m_items->stationAt(selected) : nullptr;
    if (!row || row->kind != EntryKind::Station)
        return;
    const Station station = *row;
    m_session->setFavourite(station, !m_session->isFavourite(station));
}

void TRadio::toggleRecording() {
    // Switching on refuses, and does nothing, while nothing plays.
    m_session->setRecording(!m_session->isRecording());
}

bool TRadio::selectStation(const QString& caption, const QString& link) {
    for (qsizetype i = 0; i < m_items->shownRows(); ++i) {
        const Station* row = m_items->stationAt(i);
        if (row->caption == caption && row->link == link) {
            Lista->selectRow(int(i));
            return true;
        }
    }
    return false;
}

void TRadio::selectLastStation() {
    const RememberedRow* last = m_session->lastStation();
    if (last && !last->gone)
        selectStation(last->station.caption, last->station.link);
}

int TRadio::stepOrigin() const {
    const int rows = Lista->rowCount();
    // The station on air, where the view shows it: a row merely selected is not what the
    // listener hears.
    const ListeningSession::PlayState state = m_session->playState();
    const bool onAir = (state == ListeningSession::PlayState::Playing ||
                        state == ListeningSession::PlayState::Opening) &&
                       !m_session->currentLink().isEmpty();
    for (int i = 0; i < rows && onAir; ++i) {
        const Station* row = m_items->stationAt(i);
        if (row->link == m_session->currentLink() && row->caption == m_session->currentStation())
            return i;
    }
    // Nothing plays (or the view lacks it): the selected station.
    const int selected = Lista->selectedRow();
    return selected >= 0 && m_items->stationAt(selected)->kind == EntryKind::Station ? selected
                                                                                     : -1;
}

void TRadio::stepStation(int step) {
    const int rows = Lista->rowCount();
    const auto kindAt = [this](int row) { return m_items->stationAt(row)->kind; };
    const int from = stepOrigin();
    const int target = steppedStation(rows, from, step, kindAt);
    if (target < 0)
        return;
    Lista->selectRow(target);
    PlaySelected();
}

void TRadio::updateCanStep() {
    // Another station than the one on air: two stations, or one that is not on air.
    int stations = 0;
    bool another = false;
    for (qsizetype i = 0; i < m_items->shownRows() && !another; ++i) {
        const Station* row = m_items->stationAt(i);
        if (row->kind != EntryKind::Station)
            continue;
        ++stations;
        another = stations >= 2 || row->link != m_session->currentLink() ||
                  row->caption != m_session->currentStation();
    }
    m_mpris->setCanStep(another);
}

void TRadio::openAddresses(const QStringList& addresses) {
    showNormal();
    raise();
    activateWindow();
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
        selectStation(chosen->caption, chosen->link);
    }
    if (!reasons.isEmpty())
        messagePresenter().message(reasons.join(QLatin1Char('\n')));
}
