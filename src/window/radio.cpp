#include "window/radio.h"

#include "base/hextocolor.h"
#include "base/messagepresenter.h"
#include "base/radioerror.h"
#include "base/settings.h"
#include "base/texttoint.h"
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
#include "widgets/urlopener.h"
#include "window/globals.h"
#include "window/guard.h"
#include "window/ticker.h"
#ifdef LUMRA_WITH_WEBENGINE
#include "web/webpanel.h"
#endif

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QTreeWidget>

namespace {

// Band heights and the left panel's width of the stored layout.
constexpr int VrhHeight = 23;
constexpr int DugmiciHeight = 25;
constexpr int DnoHeight = 23;
constexpr int LijeviWidth = 146;
constexpr QSize StoredClientSize(671, 492);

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
    guarded([this] { FormCreate(); });
}

TRadio::~TRadio() {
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
    Lista = new QTreeWidget(Lijevi);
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
}

void TRadio::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutBands();
}

void TRadio::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_centred || event->spontaneous())
        return;
    m_centred = true;
    // Centred on the desktop at the size the list file gave it.
    if (QScreen* desktop = screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(desktop->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TRadio::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
#ifdef LUMRA_WITH_WEBENGINE
    if (event->type() == QEvent::WindowStateChange) {
        const bool wasMinimized =
            static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized;
        if (wasMinimized != isMinimized())
            web->setWindowMinimized(isMinimized());
    }
#endif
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
    // Within what a window system can show; the stored size is the client size.
    constexpr int largest = 16384;
    if (!WindowHeight.isEmpty()) {
        setFixedHeight(qBound(0, StrToInt(WindowHeight), largest));
        layoutBands();
    }
    if (!WindowWidth.isEmpty()) {
        setFixedWidth(qBound(0, StrToInt(WindowWidth), largest));
        layoutBands();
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
    Status->setText(m_listAvailable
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
}

// A stream that drops is reopened, and the desktop's media keys and media widget (MPRIS on the
// session bus) play, stop and show the player; without a session bus the program plays on.
void TRadio::connectDesktopControls() {
    LumraRadio->setReconnectDelays(StreamRoute::defaultReconnectDelays());
    auto* mpris = new Mpris(this);
    mpris->setObjectName(QStringLiteral("Mpris"));
    connect(mpris, &Mpris::playRequested, this, [this] {
        guarded([this] {
            // Already playing: nothing to do, as a media key's Play should be.
            if (LumraRadio->playState() == MediaEngine::wmppsPlaying)
                return;
            // The selected station row, or else the station chosen last.
            const QList<QTreeWidgetItem*> selected = Lista->selectedItems();
            if (!selected.isEmpty() && entryKindOf(selected.first()->text(0)) == EntryKind::Station)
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
        mpris->setPlaying(state == MediaEngine::wmppsPlaying);
    });
    connect(LumraRadio, &MediaEngine::streamTitleChanged, mpris, &Mpris::setStreamTitle);
    mpris->registerOn(QDBusConnection::sessionBus());
}

void TRadio::LumraRadioStatusChange() {
    const int state = LumraRadio->playState();
    const int bitRate = state == MediaEngine::wmppsPlaying ? LumraRadio->network()->bitRate() : 0;
    Status->setText(statusTextFor(state, CurrentStation, bitRate, Status->text()));
}

void TRadio::ListaDblClick() {
    PlaySelected();
}

void TRadio::PlayBTNClick() {
    PlaySelected();
}

void TRadio::StopBTNClick() {
    LumraRadio->controls()->stop();
}

void TRadio::DravonaClick() {
    openWebAddress(HomePageUrl);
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
        openWebAddress(item->text(1));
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
}

void TRadio::closeEvent(QCloseEvent* event) {
    if (!m_closed) {
        m_closed = true;
        guarded([this] { FormClose(); });
    }
    event->accept();
}
