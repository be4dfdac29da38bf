#pragma once
// The program's one window, a view of the listening session: it builds its bands (news bar,
// category bar, station panel, web panel, bottom bar), runs the startup and close sequences,
// shows the session's station list and play state, and hands the listener's choices to the
// session. Its members keep the program's historic names; they point into the bands, which own
// the controls. GUI thread only.

#include "base/eventslicer.h"

#include <QList>
#include <QSize>
#include <QString>
#include <QWidget>

class QFrame;
class EffectLabel;
class ImageList;
class Picture;
class SkinManager;
class QPushButton;
class QTimer;
class QAction;
class QMenu;
class MediaEngine;
class Mpris;
class QEvent;
class QMoveEvent;
class StationList;
class StationItems;
class StationStateFeed;
class NewsBar;
class CategoryBar;
class StationPanel;
class BottomBar;
class ListeningSession;
class RadioTray;
class SongAlerts;
class SongAlertsWindow;
class SongHistoryWindow;
class OwnStationMenu;
class WorldSearch;
struct Station;
class KeysWindow;
#ifdef LUMRA_WITH_WEBENGINE
class WebPanel;
#endif

// How the station list's fills let waiting events run (for measuring responsiveness). It
// outlives every window: a fill may find its window gone after processing events.
EventSlicer& listFillSlicer();

// The client size a size pushed by the list gets: each dimension at least floor's (a 0,
// negative or tiny size would leave no usable window), then at most room's, the screen's
// available area less the window frame, so the title bar and the buttons stay on screen. An
// empty room (no screen) leaves the size unbounded above but for the window system's 16384.
QSize fittedClientSize(QSize pushed, QSize floor, QSize room);

class TRadio : public QWidget {
    Q_OBJECT
public:
    // Builds its bands over the engine, the session, the media controls and the song alerts it
    // is given (which outlive it), then runs FormCreate inside the error guard.
    TRadio(MediaEngine& engine, ListeningSession& session, Mpris& mpris, SongAlerts& alerts,
           QWidget* parent = nullptr);
    ~TRadio() override;

    // What the window shows: the station list of this start, the station on air, the volume.
    ListeningSession& session() const { return *m_session; }
    // The bands.
    NewsBar& newsBar() const { return *m_newsBar; }
    CategoryBar& categoryBar() const { return *m_categoryBar; }
    StationPanel& stationPanel() const { return *m_stationPanel; }
    BottomBar& bottomBar() const { return *m_bottomBar; }
    // The tray icon and its menu; null on a platform without a desktop (offscreen).
    RadioTray* tray() const { return m_tray; }
    // The song history's window, made and shown (raised when it is open already); Ctrl+H and
    // the station list's "Pjesme".
    SongHistoryWindow* showSongHistory();
    // "Javi kad svira": its window, made and shown with proposal in its field (the station
    // list's entry proposes nothing, a song history line its artist).
    SongAlertsWindow* showSongAlerts(const QString& proposal = QString());
    SongAlerts& songAlerts() { return *m_alerts; }
    // The world's station directory in the search line.
    WorldSearch& worldSearch() const { return *m_world; }
    // The listener's own stations: the list menu's entries and the dialog "Nova stanica".
    OwnStationMenu& ownStationMenu() const { return *m_ownStations; }
    // The keys' window, made and shown (raised when open); F1 and "Precice tastature".
    KeysWindow* showKeys();
    // Ends the program, also when the listener keeps it playing in the tray ("Zatvori").
    void quit();
    // Addresses from outside the list (the command line, a later start's hand-over, the
    // desktop's OpenUri): the window shows and comes to the front, the last address that can
    // play plays (a stream link, or a local playlist file's first stream) and becomes a recent
    // station; one that cannot play gets a message box saying why. None: only shown.
    void openAddresses(const QStringList& addresses);

public slots:
    void FormCreate();
    void webNavigateComplete2();
    void LumraRadioStatusChange();
    void ListaDblClick();
    void PlayBTNClick();
    void StopBTNClick();
    void DravonaClick();
    void BiHClick(QPushButton* sender);
    void ScrollerTimer();
    void FormClose();
    // The application-wide input filter: every key press and mouse press passes here before
    // its receiver sees it; handled = true drops it.
    void MyEventsMessage(QObject* receiver, QEvent* event, bool& handled);

public:
    void PlaySelected();
    // Appends the rows of one section of the session's station list (nothing is read from
    // disk); false when the fill was overtaken (another fill began or the window closed) and
    // the caller must stop at once.
    bool LoadSection(const QString& section);
    // The start-up fill: every section, then the status line.
    void LoadStationList();

    // The search over every section (Ctrl+F, or a letter typed into the list): opens the search
    // line Trazi with text (added to what it holds when it is open already); while it is open
    // the list shows the matches, or, with nothing typed, the favourites and the stations
    // played last.
    void openSearch(const QString& text = QString());
    // Closes the search line and brings back the view it opened over, with its selection.
    void closeSearch();
    bool isSearching() const { return m_searching; }
    // The view of the start again: all nine sections, no category pressed (Escape in the
    // list, "Sve stanice"); the status line is left as it is.
    void showAllStations();
    // The selected station row becomes a favourite, or stops being one (Ctrl+D).
    void toggleFavourite();
    // Ctrl+R: records the station on air, or stops recording. While nothing plays (stopped,
    // failed, or nothing chosen yet) it does nothing: there is no sound to record, and a
    // recording armed for some later station would start unseen.
    void toggleRecording();
    // The desktop's Next (steps > 0) and Previous (< 0): the station row steps stations on in the
    // view on screen from the one on air (the selected one while nothing plays), headings and
    // web links skipped, wrapping.
    void stepStation(int step);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // The window manager frames the window only after it shows: once the frame is known, a
    // pushed size is fitted to the screen with it.
    void moveEvent(QMoveEvent* event) override;
    // Minimised, the web panel lets go of its page; shown again, it loads it anew. The ticker
    // rests while the window is minimised (followTickerVisibility).
    void changeEvent(QEvent* event) override;

private:
    void buildComponents();
    void connectDesktopControls();
    void layoutBands();
    // The page's border rule met a document that is not HTML: the standard error box.
    void webNotHtmlDocument();
    // Starts a new fill of the list: earlier fills still running stop appending.
    quint64 beginFill();
    // The pushed window size (Visina, Sirina) fitted to the screen, and the window centred.
    void fitPushedSize();
    void centreOnScreen();
    // The station list's playing mark follows the player.
    void markPlayingRow();
    // A web link of the list or the home page in the desktop's browser; the standard message
    // box when the desktop has no browser to open it.
    void openLink(const QString& address);
    // The song on air in the caption and the status line's tooltip, the song history, the
    // station list's context menu entries, the sleep timer's time left, recording (its mark,
    // its tooltip and the box when it fails) and the tray.
    void followWhatPlays();
    // The caption: "Lumra Radio v1.1", with " – " and the song while one is on air.
    void showSongInCaption(const QString& song);
    // The rows of the search for text (the remembered stations for none) on the list.
    void showSearchResults(const QString& text);
    // The directory's rows for text after the list's matches, while the search still shows text.
    void showWorldRows(const QString& text, const QList<Station>& rows);
    // The list server's states changed: the search follows the songs on air.
    void stationStatesChanged();
    void setUpSongAlerts();
    void checkSongAlerts();
    // The list's view again (all sections or the pressed category); false when overtaken.
    bool fillView();
    // After the start's fill: the station played last selected and in view.
    void selectLastStation();
    // Selects the row of that station (by link and caption); false when the view lacks it.
    bool selectStation(const QString& caption, const QString& link);
    // The row Next and Previous step from: the station on air where the view shows it, else the
    // selected station; -1 for none.
    int stepOrigin() const;
    // Next and Previous can go somewhere while the view has another station.
    void updateCanStep();
    void buildListMenu();
    void showListMenu(const QPoint& at);
    // The ticker's timer runs while the window may be seen and rests while it is minimised or,
    // once shown, not exposed (fully covered); the ticker keeps its width and hold count.
    void followTickerVisibility();

    // Members, in the order the window declares them; they point into the bands, which own the
    // controls. Tests and benchmarks find the controls by object name
    // (tests/support/radiowindow.h).
    SkinManager* Skins = nullptr;
    QFrame* Lijevi = nullptr;
    Picture* Logo = nullptr;
    StationList* Lista = nullptr;
    QFrame* Desni = nullptr;
#ifdef LUMRA_WITH_WEBENGINE
    WebPanel* web = nullptr;
#else
    QWidget* web = nullptr; // built without the web panel: an empty place
#endif
    MediaEngine* LumraRadio = nullptr;
    QFrame* Dno = nullptr;
    EffectLabel* Status = nullptr;
    EffectLabel* Dravona = nullptr;
    QFrame* Vrh = nullptr;
    EffectLabel* Novosti = nullptr;
    QFrame* Dugmici = nullptr;
    QPushButton* BiH = nullptr;
    QPushButton* CRO = nullptr;
    QPushButton* CG = nullptr;
    QPushButton* MK = nullptr;
    QPushButton* SLO = nullptr;
    QPushButton* SRB = nullptr;
    QPushButton* OSTALI = nullptr;
    QTimer* Scroller = nullptr;
    ImageList* Slicice = nullptr;
    QPushButton* PlayBTN = nullptr;
    QPushButton* StopBTN = nullptr;
    EffectLabel* Autor = nullptr;
    QObject* MyEvents = nullptr;

    NewsBar* m_newsBar = nullptr;           // Vrh
    CategoryBar* m_categoryBar = nullptr;   // Dugmici
    StationPanel* m_stationPanel = nullptr; // Lijevi
    BottomBar* m_bottomBar = nullptr;       // Dno
    StationList* m_stations = nullptr;      // Lista
    StationItems* m_items = nullptr;        // its rows
    // The list server's station states (stanje.json), fetched after the list and every five
    // minutes while the window lives; the rows show them.
    StationStateFeed* m_stationStates = nullptr;
    Mpris* m_mpris = nullptr;
    ListeningSession* m_session = nullptr;
    Qt::MouseButton m_listDoubleClickButton = Qt::NoButton;
    QSize m_pushedSize;
    QSize m_fittedFrame; // the frame's extra size the last fit counted
    bool m_sizePushed = false;

    QPushButton* m_viewButton = nullptr; // the category on view; null: all sections
    bool m_searching = false;
    QString m_selectedCaption; // the selection of the view the search opened over
    QString m_selectedLink;
    QMenu* m_listMenu = nullptr;
    QAction* m_allStationsAction = nullptr;
    QAction* m_favouriteAction = nullptr;
    QAction* m_resumeAction = nullptr;
    OwnStationMenu* m_ownStations = nullptr;
    // The world's station directory in the search, its rows for m_worldText kept, so that a
    // search shown again (new station states, an own station) has them without asking again.
    WorldSearch* m_world = nullptr;
    QAction* m_worldAction = nullptr;
    QString m_worldText;
    QList<Station> m_worldRows;
    // The search shows the one row "Nema stanica za …" (the list has no match).
    bool m_noMatchShown = false;
    bool m_exposeWatched = false; // the window-system window's exposure is followed

    quint64 m_fillGeneration = 0;
    bool m_centred = false;
    bool m_closed = false;
    RadioTray* m_tray = nullptr;
    SongHistoryWindow* m_songHistory = nullptr;
    SongAlerts* m_alerts = nullptr;
    SongAlertsWindow* m_alertsWindow = nullptr;
    KeysWindow* m_keys = nullptr;
    QTimer* m_sleepTip = nullptr; // refreshes the sleep timer's time left while it runs
    bool m_quitting = false;
};

// The one main window, set before its startup handler runs.
inline TRadio* Radio = nullptr;
