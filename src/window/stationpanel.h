#pragma once
// The station panel (Lijevi), the left of the window's middle: the logo, which opens the home
// page, and below it the station list Lista, one column of captions with icons, a view of the
// rows StationItems takes from the session's station list; while the listener searches, the
// search line "Trazi" over the top of the list, which then starts below it. Owned by the
// window; GUI thread.

#include "window/band.h"

class ImageList;
class Picture;
class SearchLine;
class StationItems;
class StationList;

class StationPanel : public Band {
    Q_OBJECT
public:
    explicit StationPanel(QWidget* parent);
    // The list's pictures (Slicice).
    ImageList* icons() const { return m_icons; }
    // Logo.
    Picture* logo() const { return m_logo; }
    // Lista.
    StationList* list() const { return m_list; }
    // The rows the list shows.
    StationItems* items() const { return m_items; }
    // Trazi, hidden until the listener searches.
    SearchLine* searchLine() const { return m_searchLine; }
    // Whether receiver is the search line or inside it (it keeps what is typed into it).
    bool holdsSearchLine(const QObject* receiver) const;
    // Shows or hides the search line and lays the list out below it.
    void showSearchLine(bool shown);
    // After the panel's height changed: the list fills it below the logo (and the search line).
    void layOut();

signals:
    // The logo was clicked: it opens the home page.
    void logoClicked();

private:
    ImageList* m_icons;
    Picture* m_logo;
    StationList* m_list;
    StationItems* m_items;
    SearchLine* m_searchLine;
};
