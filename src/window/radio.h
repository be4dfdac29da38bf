#pragma once
// The program's one window: owns every component, runs the startup and close sequences and
// the handlers of its components.

#include "base/eventslicer.h"

#include <QElapsedTimer>
#include <QWidget>

class QFrame;
class EffectLabel;
class ImageList;
class Picture;
class SkinManager;
class QLabel;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class MediaEngine;
class Mpris;
class QEvent;
class QMoveEvent;
class QWheelEvent;
class StationList;
#ifdef LUMRA_WITH_WEBENGINE
class WebPanel;
#endif

class TRadio : public QWidget {
    Q_OBJECT
public:
    // Builds the components, then runs FormCreate inside the error guard.
    // Throws when the media engine cannot be made (before FormCreate).
    explicit TRadio(QWidget* parent = nullptr);
    ~TRadio() override;

    // Members, in the order the window declares them.
    SkinManager* Skins = nullptr;
    QFrame* Lijevi = nullptr;
    Picture* Logo = nullptr;
    QTreeWidget* Lista = nullptr;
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

    // Whether the last FormCreate found a list file to read.
    bool listAvailable() const {
        return m_listAvailable;
    }
    // How the station list's fills let waiting events run (for measuring responsiveness).
    // It outlives every window: a fill may find its window gone after processing events.
    static EventSlicer& fillSlicer();

    // The client size a size pushed by the list gets: each dimension at least floor's (a 0,
    // negative or tiny size would leave no usable window), then at most room's, the screen's
    // available area less the window frame, so the title bar and the buttons stay on screen.
    // An empty room (no screen) leaves the size unbounded above but for the window system's
    // 16384.
    static QSize fittedClientSize(QSize pushed, QSize floor, QSize room);

    // The listener's volume, percent on the cubic scale (the desktop mixer's percent).
    int volumePercent() const {
        return m_volumePercent;
    }
    // Sets the level on the player and the desktop's media controls, remembers it for the next
    // start and shows it briefly as a tooltip ("Jacina zvuka: 70%").
    void setVolumePercent(int percent);
    // The whole status text; the status line shows it clipped where the home-page label
    // begins.
    QString statusText() const;
    // Shows text on the status line, cut with "…" before the home-page label when it does
    // not fit; the whole text is then its tooltip and accessible name.
    void showStatus(const QString& text);

public slots:
    void FormCreate();
    void webNavigateComplete2();
    // The page's border rule met a document that is not HTML: the standard error box.
    void webNotHtmlDocument();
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
    // Appends the rows of one section; false when the fill was overtaken (another fill began
    // or the window closed) and the caller must stop at once.
    bool LoadSection(const QString& section);
    // The start-up fill: every section, then the status line.
    void LoadStationList();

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
    // The wheel over the bottom bar (Play, Stop, the status line) moves the volume.
    void wheelEvent(QWheelEvent* event) override;

private:
    void buildComponents();
    void connectDesktopControls();
    void layoutBands();
    void categoryToggled(QPushButton* button);
    // Starts a new fill of the list: earlier fills still running stop appending.
    quint64 beginFill();
    // The pushed window size (Visina, Sirina) fitted to the screen, and the window centred.
    void fitPushedSize();
    void centreOnScreen();
    // The status text clipped to its room again (after a resize or a new song title).
    void fitStatus();
    void fitStatus(const QString& full);
    // The station list's playing mark follows the player.
    void markPlayingRow();
    // A web link of the list or the home page in the desktop's browser; the standard message
    // box when the desktop has no browser to open it.
    void openLink(const QString& address);
    void stepVolume(int steps);
    void saveVolume();
    // The ticker's timer runs while the window may be seen and rests while it is minimised or,
    // once shown, not exposed (fully covered); the ticker keeps its width and hold count.
    void followTickerVisibility();

    StationList* m_stations = nullptr; // Lista
    Mpris* m_mpris = nullptr;
    QTimer* m_volumeSaver = nullptr;
    QElapsedTimer m_unsavedSince; // since the first level not yet written
    int m_volumePercent = 50;
    int m_wheelRemainder = 0;
    Qt::MouseButton m_listDoubleClickButton = Qt::NoButton;
    QString m_statusText;
    QString m_statusShown;
    QString m_songTitle;
    QSize m_pushedSize;
    QSize m_fittedFrame; // the frame's extra size the last fit counted
    bool m_sizePushed = false;

    quint64 m_fillGeneration = 0;
    bool m_settingCategoryButtons = false;
    bool m_centred = false;
    bool m_exposeWatched = false; // the window-system window's exposure is followed

    bool m_listAvailable = false;
    bool m_closed = false;
};

// The one main window, set before its startup handler runs.
inline TRadio* Radio = nullptr;
