#pragma once
// What the station list shows, and the listener's ways to a station in it: the fills of the
// session's station list (all sections, or a category's), the search over every section (with
// the world's station directory after the list's matches), the station played last selected,
// the playing mark, and the row Next and Previous step to. It drives the station panel's list,
// rows and search line, and the category bar's pressed button; it never plays anything itself:
// the window plays the selected row when playRequested() comes or a step lands on one.
// GUI thread; owned by the window, with the panel, the bar and the session outliving it.

#include "base/eventslicer.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

class CategoryBar;
class ListeningSession;
class QPoint;
class QPushButton;
class StationItems;
class StationList;
class StationPanel;
class StationStateFeed;
class WorldSearch;
struct Station;

// How the station list's fills let waiting events run (for measuring responsiveness). It
// outlives every window: a fill may find its window gone after processing events.
EventSlicer& listFillSlicer();

class StationBrowser : public QObject {
    Q_OBJECT
public:
    StationBrowser(StationPanel& panel, CategoryBar& categories, ListeningSession& session,
                   QObject* parent);

    // The rows show the list server's station states (null: none); states must outlive the
    // rows (the window) or be taken back first.
    void setStationStates(const StationStateFeed* states);
    // The world's station directory the list names (its INFO entry; empty: the default).
    void setWorldDirectory(const QString& listDirectory);
    WorldSearch& worldSearch() const { return *m_world; }
    // "Trazi i u svijetu" switched: the search shown again with or without the world.
    void setWorldSearchOn(bool on);
    // A station of the world's directory was played: the directory counts its plays.
    void notePlayed(const Station& row);
    // Stations alerted without a notification: a bell in their rows.
    void setAlertLinks(const QSet<QString>& links);

    // Appends the rows of one section of the session's station list (nothing is read from
    // disk); false when the fill was overtaken (another fill began or the window closed) and
    // the caller must stop at once.
    bool appendSection(const QString& section);
    // The view of the start: every section, no category pressed; false when the window closed
    // or went meanwhile (a fill overtaken by another one still counts as done).
    bool fillAllSections();
    // A category's view (a category button worked): the list's links, the program's own
    // section, then that category's stations; it ends a search. False when overtaken.
    bool showCategory(QPushButton* button);
    // The view of the start again (Escape in the list, "Sve stanice"); it ends a search.
    void showAllStations();
    // Fills stop appending from now on: the window has closed.
    void close();

    // The search over every section (Ctrl+F, or a letter typed into the list): opens the search
    // line Trazi with text (added to what it holds when it is open already); while it is open
    // the list shows the matches, or, with nothing typed, the own stations, the favourites and
    // the stations played last.
    void openSearch(const QString& text = QString());
    // Closes the search line and brings back the view it opened over, with its selection.
    void closeSearch();
    bool isSearching() const { return m_searching; }

    // The row at that place in the view (any kind); null for none.
    const Station* rowAt(int row) const;
    // The selected row (any kind); null for none.
    const Station* selectedRow() const;
    // The selected row when it is a station; null otherwise.
    const Station* selectedStation() const;
    // Selects the row of that station (by caption and link); false when the view lacks it.
    bool selectStation(const QString& caption, const QString& link);
    // After the start's fill: the station played last selected and in view (when the list
    // still has it).
    void selectLastStation();
    // Selects the station steps stations on (back for < 0) in the view from the one on air
    // (the selected one while nothing plays), headings and web links skipped, wrapping; false
    // when there is nowhere to go.
    bool stepStation(int steps);
    // Whether Next and Previous can go somewhere: the view has another station than the one on
    // air. canStepChanged() follows it.
    bool canStep() const { return m_canStep; }

signals:
    // The listener asked to play the selected row (Enter in the search line).
    void playRequested();
    void canStepChanged(bool canStep);

private:
    quint64 beginFill();
    // The list's view again (all sections or the pressed category); false when overtaken.
    bool fillView();
    // The rows of the search for text (the remembered stations for none) on the list.
    void showSearchResults(const QString& text);
    // The search shown again for what the line holds (an own station changed, the world
    // switched).
    void refreshSearch();
    // The directory's rows for text after the list's matches, while the search still shows text.
    void showWorldRows(const QString& text, const QList<Station>& rows);
    // The songs on air changed: rows found by their song follow them.
    void followSongsOnAir();
    // Up and Down in the search line move in the matches; headings are passed over.
    void stepInMatches(int rows);
    // The station list's playing mark follows the player.
    void markPlayingRow();
    // The row Next and Previous step from: the station on air where the view shows it, else the
    // selected station; -1 for none.
    int stepOrigin() const;
    void updateCanStep();

    StationPanel& m_panel;
    StationList* m_list;
    StationItems* m_items;
    CategoryBar& m_categories;
    ListeningSession& m_session;
    QPushButton* m_viewButton = nullptr; // the category on view; null: all sections
    bool m_searching = false;
    QString m_selectedCaption; // the selection of the view the search opened over
    QString m_selectedLink;
    // The world's station directory in the search, its rows for m_worldText kept, so that a
    // search shown again (new station states, an own station) has them without asking again.
    WorldSearch* m_world;
    QString m_worldText;
    QList<Station> m_worldRows;
    // The search shows the one row "Nema stanica za …" (the list has no match).
    bool m_noMatchShown = false;
    quint64 m_fillGeneration = 0;
    bool m_closed = false;
    bool m_canStep = false;
};
