#include "window/radio.h"

#include "base/hextocolor.h"
#include "base/listenerstate.h"
#include "base/logging.h"
#include "base/messagepresenter.h"
#include "base/radioerror.h"
#include "base/settings.h"
#include "base/texttoint.h"
#include "base/weburl.h"
#include "directory/download.h"
#include "directory/listfile.h"
#include "playback/mediaengine.h"
#include "playback/mpris.h"
#include "playback/statusline.h"
#include "playback/streamroute.h"
#include "widgets/effectlabel.h"
#include "widgets/imagelist.h"
#include "widgets/inputfilter.h"
#include "widgets/insetfill.h"
#include "widgets/listprogress.h"
#include "widgets/picture.h"
#include "widgets/skin.h"
#include "widgets/stationlist.h"
#include "widgets/urlopener.h"
#include "window/globals.h"
#include "window/guard.h"
#include "window/ticker.h"
#ifdef LUMRA_WITH_WEBENGINE
#include "web/webpanel.h"
#endif

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QEventLoop>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMoveEvent>
#include <QPointer>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QShowEvent>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>
#include <QWheelEvent>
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
// One notch of the wheel or one press of + or -, in percent of the volume.
constexpr int VolumeStep = 5;
// The level shows this long as a tooltip after each change (milliseconds).
constexpr int VolumeTipTime = 1500;
// A new level is written to the state file once it has held this long (milliseconds), and
// while it keeps moving (a flood of levels from the desktop) at the latest this long after the
// first change not yet written: at most about one write a second.
constexpr int VolumeSaveDelay = 500;
constexpr int VolumeSaveLongest = 1000;
// The status line measures at most this many characters: more never fit the window.
constexpr int StatusMeasuredCharacters = 1024;

QFrame* makePanel(QWidget* parent, const char* name, const char* skinSection) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(QLatin1String(name));
    panel->setProperty(SkinManager::SectionProperty, QLatin1String(skinSection));
    return panel;
}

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

EventSlicer& TRadio::fillSlicer() {
    static EventSlicer slicer;
    return slicer;
}

TRadio::TRadio(QWidget* parent)
    : QWidget(parent) {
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
    if (m_volumeSaver && m_volumeSaver->isActive())
        saveVolume();
    if (Radio == this)
        Radio = nullptr;
}

void TRadio::buildComponents() {
    setObjectName(QStringLiteral("Radio"));
    // The skin first: the labels measure their texts in its fonts.
    Skins = new SkinManager(this);
    Slicice = new ImageList(this);
    setFont(SkinManager::windowFont());
    LumraRadio = new MediaEngine(this);
    LumraRadio->setObjectName(QStringLiteral("LumraRadio"));
    connect(LumraRadio, &MediaEngine::StatusChange, this,
            guardedSlot(this, &TRadio::LumraRadioStatusChange));
    connectDesktopControls();

    Vrh = makePanel(this, "Vrh", "TRACKBAR");
    Novosti = new EffectLabel(Vrh);
    Novosti->setObjectName(QStringLiteral("Novosti"));
    Novosti->move(3, 1);
    Novosti->setText(QString());
    // The ticker widens the label a step at a time, and what it showed stays where it was:
    // only the strip a step reveals is painted.
    Novosti->setAttribute(Qt::WA_StaticContents);
    Dugmici = makePanel(this, "Dugmici", "BAR");
    Lijevi = makePanel(this, "Lijevi", "PANEL_LOW");
    Logo = new Picture(Lijevi);
    Logo->setObjectName(QStringLiteral("Logo"));
    Logo->setGeometry(3, 3, 140, 60);
    Logo->setPicture(QStringLiteral(":/lumra/logo.svg"), Logo->size());
    Logo->setCursor(Qt::PointingHandCursor);
    Logo->setAccessibleName(QStringLiteral("Lumra Radio"));
    Logo->setToolTip(QString());
    connect(Logo, &Picture::clicked, this, guardedSlot(this, &TRadio::DravonaClick));
    m_stations = new StationList(Lijevi);
    Lista = m_stations;
    Lista->setObjectName(QStringLiteral("Lista"));
    Lista->setAccessibleName(QStringLiteral("Radio"));
    Lista->setColumnCount(2);
    Lista->setHeaderLabels({QStringLiteral("Radio"), QStringLiteral("Link")});
    Lista->setHeaderHidden(true);
    Lista->header()->setStretchLastSection(false);
    Lista->setColumnWidth(0, 118);
    Lista->setColumnWidth(1, 0);
    Lista->setColumnHidden(1, true); // the row's link: kept, never shown
    Lista->setRootIsDecorated(false);
    Lista->setItemsExpandable(false);
    Lista->setUniformRowHeights(true);
    Lista->setSelectionMode(QAbstractItemView::SingleSelection);
    Lista->setSelectionBehavior(QAbstractItemView::SelectRows);
    Lista->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Lista->setIconSize(QSize(ImageList::IconSize, ImageList::IconSize));
    Lista->setFrameShape(QFrame::NoFrame);
    Lista->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Desni = makePanel(this, "Desni", "PANEL_LOW");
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
    Dno = makePanel(this, "Dno", "TRACKBAR");
    Status = new EffectLabel(Dno);
    Status->setObjectName(QStringLiteral("Status"));
    Status->move(148, 1);
    Status->setText(QStringLiteral("Status: "));
    // Docked at the right edge of the bottom bar, inside its 1-pixel bevel.
    Dravona = new EffectLabel(Dno);
    Dravona->setObjectName(QStringLiteral("Dravona"));
    Dravona->setDockedRight(true);
    Dravona->setGeometry(StoredClientSize.width() - 1 - 107, 1, 107, 21);
    Dravona->setText(shownAddress(RadioSettings::load().homePageUrl));
    Dravona->setCursor(Qt::PointingHandCursor);
    connect(Dravona, &EffectLabel::clicked, this, guardedSlot(this, &TRadio::DravonaClick));
    // Docked at the right edge of the button bar, inside its 3-pixel bevel.
    Autor = new EffectLabel(Dugmici);
    Autor->setObjectName(QStringLiteral("Autor"));
    Autor->setFont(SkinManager::authorFont());
    Autor->setTextColor(Qt::black);
    Autor->setShadowColor(QColor(0x80, 0x80, 0x80));
    Autor->setDockedRight(true);
    Autor->setGeometry(StoredClientSize.width() - 3 - 114, 3, 114, 19);
    Autor->setText(QStringLiteral("Made by Vindaro  "));

    struct Category {
        QPushButton** button;
        const char* name;
    };
    const Category categories[] = {{&BiH, "BiH"}, {&CG, "CG"},   {&CRO, "CRO"},      {&MK, "MK"},
                                   {&SLO, "SLO"}, {&SRB, "SRB"}, {&OSTALI, "OSTALI"}};
    int x = 3;
    for (const Category& category : categories) {
        auto* button = new QPushButton(QLatin1String(category.name), Dugmici);
        *category.button = button;
        button->setObjectName(QLatin1String(category.name));
        button->setProperty(SkinManager::SectionProperty, QStringLiteral("BUTTON"));
        button->setCheckable(true);
        button->setGeometry(x, 3, 75, 19);
        x += 80;
        // toggled, not clicked: a screen reader's "Toggle" action calls toggle() and emits no
        // clicked(), and the category must switch however the button is worked.
        connect(button, &QAbstractButton::toggled, this,
                [this, button] { categoryToggled(button); });
    }

    PlayBTN = new QPushButton(QStringLiteral("Play"), Dno);
    PlayBTN->setObjectName(QStringLiteral("PlayBTN"));
    PlayBTN->setProperty(SkinManager::SectionProperty, QStringLiteral("BUTTON"));
    PlayBTN->setGeometry(3, 3, 66, 17);
    StopBTN = new QPushButton(QStringLiteral("Stop"), Dno);
    StopBTN->setObjectName(QStringLiteral("StopBTN"));
    StopBTN->setProperty(SkinManager::SectionProperty, QStringLiteral("BUTTON"));
    StopBTN->setGeometry(77, 3, 66, 17);
    connect(PlayBTN, &QPushButton::clicked, this, guardedSlot(this, &TRadio::PlayBTNClick));
    connect(StopBTN, &QPushButton::clicked, this, guardedSlot(this, &TRadio::StopBTNClick));
    connect(Lista, &QTreeWidget::itemDoubleClicked, this,
            guardedSlot(this, &TRadio::ListaDblClick));

    Scroller = new QTimer(this);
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
    // The list fills Lijevi below the logo, inside the 3-pixel bevel.
    Lista->setGeometry(3, 63, 140, qMax(0, middleHeight - 63 - 3));
    Autor->setGeometry(w - 3 - Autor->width(), 3, Autor->width(), DugmiciHeight - 6);
    Dravona->setGeometry(w - 1 - Dravona->width(), 1, Dravona->width(), DnoHeight - 2);
    fitStatus();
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
        const FetchedList fetched =
            FetchStationList(ListServerBase, messagePresenter(), download, waitShowingProgress);
        m_listAvailable = fetched.available;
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
    NewsWidth = Novosti->width();
    LoadStationList();
    if (m_listAvailable && ListVersion != AppVersion)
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
    Lista->clear();
    fillSlicer().start();
    return ++m_fillGeneration;
}

bool TRadio::LoadSection(const QString& section) {
    // Read afresh on every call: the file is the only store of the rows.
    const QList<ListEntry> rows = readSectionEntries(openSavedList(localListPath()), section);
    const quint64 fill = m_fillGeneration;
    const QPointer<TRadio> self(this);
    EventSlicer& slicer = fillSlicer();
    for (const ListEntry& row : rows) {
        auto* item = new QTreeWidgetItem(Lista);
        item->setIcon(0, Slicice->icon(row.icon));
        item->setText(0, row.caption);
        item->setText(1, row.link);
        m_stations->markIfPlaying(item);
        // Waiting events run now and then, so ticks and clicks go on during a long fill. One
        // of them may start another fill or close the window: then this fill stops at once.
        if (slicer.maybeProcess() && (!self || m_closed || m_fillGeneration != fill))
            return false;
    }
    return true;
}

void TRadio::LoadStationList() {
    const QPointer<TRadio> self(this);
    beginFill();
    for (const QString& section : stationSections())
        if (!LoadSection(section))
            break;
    if (!self || m_closed)
        return;
    showStatus(m_listAvailable
                   ? QStringLiteral("Status: Lista uspjesno ucitana..")
                   : QStringLiteral("Status: Lista nije ucitana, server nije dostupan.."));
}

void TRadio::categoryToggled(QPushButton* button) {
    // The handler's own setChecked calls come back here; they are not clicks.
    if (m_settingCategoryButtons)
        return;
    guarded([&] { BiHClick(button); });
}

void TRadio::BiHClick(QPushButton* sender) {
    beginFill();
    if (!LoadSection(QStringLiteral("LINKS")) || !LoadSection(QStringLiteral("Lumra")))
        return;
    {
        // Also when the listener just toggled the pressed button off: it shows pressed again.
        const QScopedValueRollback settingButtons(m_settingCategoryButtons, true);
        for (QPushButton* b : {BiH, CG, CRO, MK, SLO, SRB, OSTALI})
            b->setChecked(false);
        sender->setChecked(true);
    }
    LoadSection(sender->objectName());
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
    if (isCtrlQKeyPress(event)) {
        handled = true;
        // After the key's own handling: the window goes as through its close button.
        QTimer::singleShot(0, this, &QWidget::close);
        return;
    }
    if (const int steps = volumeKeySteps(event)) {
        handled = true;
        stepVolume(steps);
        return;
    }
    if (isEnterKeyPress(event) && isInsideWidget(receiver, Lista)) {
        handled = true;
        guarded([this] { PlaySelected(); });
    }
}

// A stream that drops is reopened, and the desktop's media keys and media widget (MPRIS on the
// session bus) play, stop and show the player; without a session bus the program plays on.
void TRadio::connectDesktopControls() {
    LumraRadio->setReconnectDelays(StreamRoute::defaultReconnectDelays());
    auto* mpris = new Mpris(this);
    m_mpris = mpris;
    mpris->setObjectName(QStringLiteral("Mpris"));
    connect(mpris, &Mpris::playRequested, this, [this] {
        guarded([this] {
            // Already playing, or tried again after a drop: nothing to do, as a media key's
            // Play should be (a fresh start would give up on the station's tries).
            const int state = LumraRadio->playState();
            if (state == MediaEngine::wmppsPlaying || LumraRadio->isReconnecting())
                return;
            // The selected station row, or else the station chosen last.
            const QList<QTreeWidgetItem*> selected = Lista->selectedItems();
            const bool rowChosen =
                !selected.isEmpty() && entryKindOf(selected.first()->text(0)) == EntryKind::Station;
            // Opening that very station already: starting it over would only delay it (the
            // desktop may send Play again and again).
            if (state == MediaEngine::wmppsTransitioning && !LumraRadio->URL().isEmpty() &&
                (!rowChosen || (selected.first()->text(1) == LumraRadio->URL() &&
                                selected.first()->text(0) == CurrentStation)))
                return;
            if (rowChosen)
                PlaySelected();
            else if (!CurrentStation.isEmpty() && !LumraRadio->URL().isEmpty())
                LumraRadio->setURL(LumraRadio->URL());
        });
    });
    connect(mpris, &Mpris::stopRequested, this, guardedSlot(this, &TRadio::StopBTNClick));
    connect(mpris, &Mpris::raiseRequested, this, [this] {
        showNormal();
        raise();
        activateWindow();
    });
    connect(LumraRadio, &MediaEngine::StatusChange, mpris, [this, mpris] {
        const int state = LumraRadio->playState();
        if (state == MediaEngine::wmppsTransitioning)
            mpris->setStation(CurrentStation);
        // A station that dropped and is tried again still plays, as far as the desktop's media
        // widget goes: its Stop (or play/pause) ends the tries.
        mpris->setPlaying(
            state == MediaEngine::wmppsPlaying ||
            (state == MediaEngine::wmppsTransitioning && LumraRadio->isReconnecting()));
    });
    connect(LumraRadio, &MediaEngine::streamTitleChanged, mpris, &Mpris::setStreamTitle);
    // The song on air is the status line's tooltip and accessible description.
    connect(LumraRadio, &MediaEngine::streamTitleChanged, this, [this](const QString& title) {
        m_songTitle = title;
        fitStatus();
    });
    // The listener's volume from the last start; the desktop's media controls and mixer move it
    // as well as the window's wheel and keys.
    m_volumeSaver = new QTimer(this);
    m_volumeSaver->setSingleShot(true);
    m_volumeSaver->setInterval(VolumeSaveDelay);
    connect(m_volumeSaver, &QTimer::timeout, this, &TRadio::saveVolume);
    m_volumePercent = ListenerState::loadVolume();
    LumraRadio->setVolume(m_volumePercent / 100.0);
    mpris->setVolume(m_volumePercent / 100.0);
    connect(mpris, &Mpris::volumeRequested, this,
            [this](double level) { setVolumePercent(qRound(level * 100)); });
    connect(LumraRadio, &MediaEngine::volumeChanged, this,
            [this](double level) { setVolumePercent(qRound(level * 100)); });
    mpris->registerOn(QDBusConnection::sessionBus());
}

void TRadio::LumraRadioStatusChange() {
    const int state = LumraRadio->playState();
    const int bitRate = state == MediaEngine::wmppsPlaying ? LumraRadio->network()->bitRate() : 0;
    // Nothing is on air once the player stopped or failed.
    if (state != MediaEngine::wmppsPlaying && state != MediaEngine::wmppsTransitioning)
        m_songTitle.clear();
    showStatus(statusTextFor(state, CurrentStation, bitRate, statusText()));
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
    LumraRadio->controls()->stop();
}

void TRadio::DravonaClick() {
    openLink(HomePageUrl);
}

void TRadio::PlaySelected() {
    // The selected row, not the current one: a row can keep the focus frame unselected.
    const QList<QTreeWidgetItem*> selected = Lista->selectedItems();
    if (selected.isEmpty())
        return;
    const QTreeWidgetItem* item = selected.first();
    const QString caption = item->text(0);
    switch (entryKindOf(caption)) {
    case EntryKind::Link:
        // The desktop's browser; the player and the status line are left as they are.
        openLink(item->text(1));
        return;
    case EntryKind::Heading:
        return;
    case EntryKind::Station:
        // Named before the address is set: the first opening text already names it.
        CurrentStation = caption;
        LumraRadio->setURL(item->text(1));
        return;
    }
}

void TRadio::ScrollerTimer() {
    const TickerStep step = nextTickerStep(Novosti->width(), NewsWidth, HoldCount);
    HoldCount = step.holdCount;
    Novosti->resize(step.width, Novosti->height());
}

void TRadio::FormClose() {
    Scroller->stop();
    LumraRadio->close();
    if (m_volumeSaver->isActive())
        saveVolume();
}

void TRadio::closeEvent(QCloseEvent* event) {
    if (!m_closed) {
        m_closed = true;
        guarded([this] { FormClose(); });
    }
    event->accept();
}

QSize TRadio::fittedClientSize(QSize pushed, QSize floor, QSize room) {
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

QString TRadio::statusText() const {
    // A text set on the label from elsewhere counts as it stands.
    return Status->text() == m_statusShown ? m_statusText : Status->text();
}

void TRadio::showStatus(const QString& text) {
    fitStatus(text);
}

void TRadio::fitStatus() {
    if (Status && Dravona)
        fitStatus(statusText());
}

void TRadio::fitStatus(const QString& full) {
    // Up to the home-page label, less the shadow's reach.
    const int room = Dravona->x() - Status->x() - EffectLabel::ShadowMargin;
    const QFontMetrics metrics(Status->font());
    QString shown = full;
    const bool tooLong = full.size() > StatusMeasuredCharacters;
    if (tooLong || metrics.horizontalAdvance(full) > room) {
        // Measured on a bounded prefix: a station caption can be of any length.
        const QString measured =
            tooLong ? full.left(StatusMeasuredCharacters) + QChar(0x2026) : full;
        shown = metrics.elidedText(measured, Qt::ElideRight, qMax(0, room));
    }
    const bool clipped = shown != full;
    m_statusText = full;
    m_statusShown = shown;
    if (Status->text() != shown)
        Status->setText(shown);
    // The whole text and the song on air, as plain text.
    QStringList tip;
    if (clipped)
        tip << full.left(StatusMeasuredCharacters * 4);
    if (!m_songTitle.isEmpty())
        tip << m_songTitle;
    Status->setToolTip(tip.isEmpty() ? QString() : Qt::convertFromPlainText(tip.join(u'\n')));
    Status->setAccessibleName(clipped ? full : QString());
    Status->setAccessibleDescription(m_songTitle);
}

void TRadio::markPlayingRow() {
    const int state = LumraRadio->playState();
    if (state == MediaEngine::wmppsPlaying)
        m_stations->setPlayingStation(CurrentStation, LumraRadio->URL());
    else if (state != MediaEngine::wmppsTransitioning)
        m_stations->setPlayingStation(QString(), QString());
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

void TRadio::setVolumePercent(int percent) {
    percent = qBound(0, percent, 100);
    const bool changed = percent != m_volumePercent;
    m_volumePercent = percent;
    LumraRadio->setVolume(percent / 100.0);
    m_mpris->setVolume(percent / 100.0);
    if (changed) {
        if (!m_volumeSaver->isActive())
            m_unsavedSince.start();
        const qint64 longest = VolumeSaveLongest - m_unsavedSince.elapsed();
        m_volumeSaver->start(int(qBound(qint64(0), longest, qint64(VolumeSaveDelay))));
    }
    // Shown below the mouse when the wheel moved it, else over the status line.
    const QString tip = QStringLiteral("Jacina zvuka: %1%").arg(percent);
    const QPoint at = Dno->rect().contains(Dno->mapFromGlobal(QCursor::pos()))
                          ? QCursor::pos()
                          : Dno->mapToGlobal(QPoint(Status->x(), 0));
    QToolTip::showText(at, tip, Dno, QRect(), VolumeTipTime);
}

void TRadio::stepVolume(int steps) {
    setVolumePercent(m_volumePercent + steps * VolumeStep);
}

void TRadio::saveVolume() {
    m_volumeSaver->stop();
    ListenerState::saveVolume(m_volumePercent);
}

void TRadio::wheelEvent(QWheelEvent* event) {
    if (!Dno->geometry().contains(event->position().toPoint())) {
        QWidget::wheelEvent(event);
        return;
    }
    event->accept();
    // A notch is 120; a touchpad sends smaller steps that add up.
    m_wheelRemainder += event->angleDelta().y();
    const int steps = m_wheelRemainder / 120;
    m_wheelRemainder -= steps * 120;
    if (steps != 0)
        stepVolume(steps);
}
