/*
 * Builds the window's components and connects their signals, then runs the startup: settings, list
 * download, news text, rows, messages and window size, in that order. After that the event loop
 * drives it: a section button refills the list, a double click or Play hands the current row's
 * link to the media engine, and the engine's status changes come back to the status label.
 * CurrentStation, NewsWidth and HoldCount are shared state outside the class that carries values
 * from one handler to the next.
 */
#include "app/radio.h"

#include "app/globals.h"
#include "app/guard.h"
#include "app/hextocolor.h"
#include "app/messagepresenter.h"
#include "app/settings.h"
#include "app/texttoint.h"
#include "directory/download.h"
#include "directory/listfile.h"
#include "playback/mediaengine.h"
#include "playback/statusline.h"
#include "page/ticker.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

TRadio::TRadio(QWidget* parent)
    : QWidget(parent)
{
    Radio = this;
    buildComponents();
    // FormCreate uses the engine, the labels and the list, so buildComponents must have finished.
    guarded([this] { FormCreate(); });
}

TRadio::~TRadio()
{
    // A window made later has put itself in Radio; destroying this one must not clear that
    // pointer.
    if (Radio == this)
        Radio = nullptr;
}

void TRadio::buildComponents()
{
    setObjectName(QStringLiteral("Radio"));
    LumraRadio = new MediaEngine(this);
    LumraRadio->setObjectName(QStringLiteral("LumraRadio"));
    connect(LumraRadio, &MediaEngine::StatusChange, this,
            guardedSlot(this, &TRadio::LumraRadioStatusChange));

    Vrh = new QFrame(this);
    Novosti = new QLabel(Vrh);
    Dugmici = new QFrame(this);
    Lijevi = new QFrame(this);
    Logo = new QLabel(Lijevi);
    Lista = new QTreeWidget(Lijevi);
    Lista->setColumnCount(2);
    Lista->setHeaderHidden(true);
    Lista->setRootIsDecorated(false);
    Desni = new QFrame(this);
    web = new QWidget(Desni);
    Dno = new QFrame(this);
    Status = new QLabel(QStringLiteral("Status: "), Dno);
    Dravona = new QLabel(Dno);
    Autor = new QLabel(QStringLiteral("Made by Vindaro  "), Dugmici);

    // Addresses of the fields, so one loop can create each button and store it. The order here is
    // the order on screen: x runs 3, 83, up to 483, and a width of 75 leaves gaps of 5.
    QPushButton** buttons[] = {&BiH, &CG, &CRO, &MK, &SLO, &SRB, &OSTALI};
    int x = 3;
    for (QPushButton** b : buttons) {
        *b = new QPushButton(Dugmici);
        (*b)->setCheckable(true);
        (*b)->setGeometry(x, 3, 75, 19);
        x += 80;
        QPushButton* button = *b;
        connect(button, &QPushButton::clicked, this,
                [this, button] { guarded([&] { BiHClick(button); }); });
    }
    // The captions double as section names: BiHClick passes the sender's text to LoadSection, so a
    // changed caption reads another section.
    BiH->setText(QStringLiteral("BiH"));
    CG->setText(QStringLiteral("CG"));
    CRO->setText(QStringLiteral("CRO"));
    MK->setText(QStringLiteral("MK"));
    SLO->setText(QStringLiteral("SLO"));
    SRB->setText(QStringLiteral("SRB"));
    OSTALI->setText(QStringLiteral("OSTALI"));

    PlayBTN = new QPushButton(QStringLiteral("Play"), Dno);
    StopBTN = new QPushButton(QStringLiteral("Stop"), Dno);
    connect(PlayBTN, &QPushButton::clicked, this, guardedSlot(this, &TRadio::PlayBTNClick));
    connect(StopBTN, &QPushButton::clicked, this, guardedSlot(this, &TRadio::StopBTNClick));
    connect(Lista, &QTreeWidget::itemDoubleClicked, this, guardedSlot(this, &TRadio::ListaDblClick));

    Scroller = new QTimer(this);
    Scroller->setInterval(100);
    connect(Scroller, &QTimer::timeout, this, guardedSlot(this, &TRadio::ScrollerTimer));
    Scroller->start();

    setFixedSize(671, 492);
}

void TRadio::FormCreate()
{
    setWindowTitle(QStringLiteral("Lumra Radio ") + AppVersion);
    LumraRadio->network()->setBufferingTime(1000);
    const quint32 colour = HexToColor(QStringLiteral("#ff9900"));
    Q_UNUSED(colour); // TODO: label colours
    HoldCount = 0;
    {
        // Loaded before the download, which takes its timeouts from here.
        const RadioSettings settings = RadioSettings::load();
        ListServerBase = settings.listServerBase;
        HomePageUrl = settings.homePageUrl;
        DownloadOptions download;
        download.connectTimeoutSeconds = settings.connectTimeoutSeconds;
        download.stallTimeoutSeconds = settings.stallTimeoutSeconds;
        m_listAvailable = FetchStationList(messagePresenter(), download);
    }
    // TODO: web->Navigate(ListServerBase)
    Novosti->setText(NewsText);
    // Kept apart from the label's own width, which ScrollerTimer changes on its ticks.
    NewsWidth = Novosti->width();
    LoadStationList();
    // Without a list the version is not compared, so a failed download brings no update message.
    if (m_listAvailable && ListVersion != AppVersion)
        messagePresenter().message(QStringLiteral(
            "Koristite stariju verziju Lumra Radija. Molimo vas da skinite novu verziju sa sajta.."));
    if (!Notice.isEmpty())
        messagePresenter().message(Notice);
    // An empty text keeps that side of the 671 by 492 set in buildComponents. A height StrToInt
    // refuses throws out of FormCreate, so the width is then not applied either.
    if (!WindowHeight.isEmpty())
        setFixedHeight(StrToInt(WindowHeight));
    if (!WindowWidth.isEmpty())
        setFixedWidth(StrToInt(WindowWidth));
}

// Appends to what Lista already holds, so callers clear it first. PlaySelected reads the caption
// from column 0 and the link from column 1.
void TRadio::LoadSection(const QString& section)
{
    const QList<ListEntry> rows = readSectionEntries(IniFile::open(localListPath()), section);
    for (const ListEntry& row : rows) {
        // The tree given as parent takes the item in and owns it; Lista->clear() deletes it.
        auto* item = new QTreeWidgetItem(Lista);
        item->setText(0, row.caption);
        item->setText(1, row.link);
    }
}

void TRadio::LoadStationList()
{
    Lista->clear();
    // The sections are read even when the download reported no list; the flag only picks the
    // status text.
    for (const QString& section : stationSections())
        LoadSection(section);
    Status->setText(m_listAvailable ? QStringLiteral("Status: Lista uspjesno ucitana..")
                                    : QStringLiteral("Status: Lista nije ucitana, server nije dostupan.."));
}

void TRadio::BiHClick(QPushButton* sender)
{
    Lista->clear();
    LoadSection(QStringLiteral("LINKS"));
    LoadSection(QStringLiteral("Lumra"));
    // A checkable button toggles itself before clicked arrives, so a second click on the checked
    // one would leave it off. Clearing all and then checking the sender keeps exactly one down;
    // setChecked does not emit clicked, so this handler is not re-entered.
    for (QPushButton* b : {BiH, CG, CRO, MK, SLO, SRB, OSTALI})
        b->setChecked(false);
    sender->setChecked(true);
    LoadSection(sender->text());
}

void TRadio::webNavigateComplete2() {}

void TRadio::LumraRadioStatusChange()
{
    const int state = LumraRadio->playState();
    const int bitRate = state == MediaEngine::wmppsPlaying ? LumraRadio->network()->bitRate() : 0;
    Status->setText(statusTextFor(state, CurrentStation, bitRate, Status->text()));
}

void TRadio::ListaDblClick()
{
    PlaySelected();
}

void TRadio::PlayBTNClick()
{
    PlaySelected();
}

void TRadio::StopBTNClick()
{
    LumraRadio->controls()->stop();
}

void TRadio::DravonaClick() {}

void TRadio::PlaySelected()
{
    // Null when no row is current, as in an empty list.
    QTreeWidgetItem* item = Lista->currentItem();
    if (!item)
        return;
    const QString caption = item->text(0);
    switch (entryKindOf(caption)) {
    case EntryKind::Link:
        return; // TODO: opener
    case EntryKind::Heading:
        return;
    case EntryKind::Station:
        // Set before the URL, so a status change that setURL brings about already shows the new
        // station.
        CurrentStation = caption;
        LumraRadio->setURL(item->text(1));
        return;
    }
}

void TRadio::ScrollerTimer()
{
    // Between ticks the ticker's state is just the label's width and HoldCount.
    const TickerStep step = nextTickerStep(Novosti->width(), NewsWidth, HoldCount);
    HoldCount = step.holdCount;
    Novosti->resize(step.width, Novosti->height());
}

void TRadio::FormClose()
{
    Scroller->stop();
    LumraRadio->close();
}

void TRadio::closeEvent(QCloseEvent* event)
{
    if (!m_closed) {
        // Set before FormClose runs, so a further close event, even one arriving during it, does
        // not shut down twice.
        m_closed = true;
        guarded([this] { FormClose(); });
    }
    event->accept();
}
