#pragma once
// The program's one window, a view of the listening session: it builds its bands (news bar,
// category bar, station panel, page panel, bottom bar) and the parts that work them (the
// station list's browser and menu, the side windows), runs the startup and close sequences,
// shows the session's play state, and hands the listener's choices to the session. The desktop's
// parts (media controls, the tray, song alerts) are wired to it by the program (RadioApp). Its
// members keep the program's historic names; they point into the bands, which own the controls.
// GUI thread only.

#include <QSet>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>

class BottomBar;
class CategoryBar;
class EffectLabel;
class ImageList;
class ListMenu;
class ListeningSession;
class MediaEngine;
class NewsBar;
class OwnStationMenu;
class PagePanel;
class Picture;
class QFrame;
class QMoveEvent;
class QPushButton;
class QTimer;
class SideWindows;
class SkinManager;
class SongAlerts;
class SongAlertsWindow;
class SongHistoryWindow;
class StationBrowser;
class StationList;
class StationPanel;
class StationStateFeed;
class KeysWindow;
struct Station;

// The client size a size pushed by the list gets: each dimension at least floor's (a 0,
// negative or tiny size would leave no usable window), then at most room's, the screen's
// available area less the window frame, so the title bar and the buttons stay on screen. An
// empty room (no screen) leaves the size unbounded above but for the window system's 16384.
QSize fittedClientSize(QSize pushed, QSize floor, QSize room);

class TRadio : public QWidget {
    Q_OBJECT
public:
    // The list download of the start: the list server's list into the session's directory
    // (its stations and INFO settings); a local file error ends the process in it. Given by
    // whoever puts the program together (RadioApp), called in its place in FormCreate.
    using ListFetch = std::function<void()>;

    // Builds its bands over the engine, the session and the song alerts it is given (which
    // outlive it), then runs FormCreate inside the error guard.
    TRadio(MediaEngine& engine, ListeningSession& session, SongAlerts& alerts,
           ListFetch fetchStationList, QWidget* parent = nullptr);
    ~TRadio() override;

    // What the window shows: the station list of this start, the station on air, the volume.
    ListeningSession& session() const { return *m_session; }
    // The bands.
    NewsBar& newsBar() const { return *m_newsBar; }
    CategoryBar& categoryBar() const { return *m_categoryBar; }
    StationPanel& stationPanel() const { return *m_stationPanel; }
    BottomBar& bottomBar() const { return *m_bottomBar; }
    // The song history's window, made and shown (raised when it is open already); Ctrl+H and
    // the station list's "Pjesme".
    SongHistoryWindow* showSongHistory();
    // "Javi kad svira": its window, made and shown with proposal in its field (the station
    // list's entry proposes nothing, a song history line its artist).
    SongAlertsWindow* showSongAlerts(const QString& proposal = QString());
    // The listener's own stations: the list menu's entries and the dialog "Nova stanica".
    OwnStationMenu& ownStationMenu() const;
    // The keys' window, made and shown (raised when open); F1 and "Precice tastature".
    KeysWindow* showKeys();
    // Ends the program, also when the listener keeps it playing in the tray ("Zatvori").
    void quit();
    // Shows the window and brings it to the front (the desktop's Raise, a later start).
    void bringToFront();
    // Addresses from outside the list (the command line, a later start's hand-over, the
    // desktop's OpenUri): the window shows and comes to the front, the last address that can
    // play plays (a stream link, or a local playlist file's first stream) and becomes a recent
    // station; one that cannot play gets a message box saying why. None: only shown.
    void openAddresses(const QStringList& addresses);

    // The rows show the list server's station states; states must outlive the window.
    void setStationStates(const StationStateFeed* states);
    // Stations alerted without a notification: a bell in their rows.
    void markAlertedStations(const QSet<QString>& links);
    // Whether the tray shows the radio now: while it does, and the listener keeps the radio
    // playing in the tray, closing the window only hides it. Unset: closing closes.
    void setTrayShown(std::function<bool()> shown);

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
    // The desktop's Play (the tray's, the media keys' when nothing plays): the selected
    // station row, or else the station chosen last.
    void playChosen();
    // The selected row when it is a station; null otherwise.
    const Station* selectedStation() const;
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
    bool isSearching() const;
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
    // web links skipped, wrapping, and plays.
    void stepStation(int step);
    // Whether Next and Previous can go somewhere: the view has another station than the one on
    // air. canStepChanged() follows it.
    bool canStep() const;

signals:
    void canStepChanged(bool canStep);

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
    void layoutBands();
    // The page's border rule met a document that is not HTML: the standard error box.
    void webNotHtmlDocument();
    // The pushed window size (Visina, Sirina) fitted to the screen, and the window centred.
    void fitPushedSize();
    void centreOnScreen();
    // A web link of the list or the home page in the desktop's browser; the standard message
    // box when the desktop has no browser to open it.
    void openLink(const QString& address);
    // The caption: "Lumra Radio v1.1", with " – " and the song while one is on air.
    void showSongInCaption(const QString& song);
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
    QWidget* web = nullptr; // the page's view (a WebPanel; an empty place without the engine)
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
    PagePanel* m_pagePanel = nullptr;       // Desni
    BottomBar* m_bottomBar = nullptr;       // Dno
    // What the list shows and the ways to a station in it; its context menu.
    StationBrowser* m_browser = nullptr;
    ListMenu* m_listMenu = nullptr;
    SideWindows* m_sideWindows = nullptr;
    ListeningSession* m_session = nullptr;
    SongAlerts* m_alerts = nullptr;
    ListFetch m_fetchStationList;
    std::function<bool()> m_trayShown;
    Qt::MouseButton m_listDoubleClickButton = Qt::NoButton;
    QSize m_pushedSize;
    QSize m_fittedFrame; // the frame's extra size the last fit counted
    bool m_sizePushed = false;
    bool m_exposeWatched = false; // the window-system window's exposure is followed
    bool m_centred = false;
    bool m_closed = false;
    bool m_quitting = false;
};

// The one main window, set before its startup handler runs.
inline TRadio* Radio = nullptr;
