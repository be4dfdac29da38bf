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
    // icons: the list's pictures (Slicice), which must outlive the panel.
    StationPanel(QWidget* parent, const ImageList* icons);
    // Logo.
    Picture* logo() const { return m_logo; }
    // Lista.
    StationList* list() const { return m_list; }
    // The rows the list shows.
    StationItems* items() const { return m_items; }
    // Trazi, hidden until the listener searches.
    SearchLine* searchLine() const { return m_searchLine; }
    // Shows or hides the search line and lays the list out below it.
    void showSearchLine(bool shown);
    // After the panel's height changed: the list fills it below the logo (and the search line).
    void layOut();

private:
    Picture* m_logo;
    StationList* m_list;
    StationItems* m_items;
    SearchLine* m_searchLine;
};
