#pragma once
// The station panel (Lijevi), the left of the window's middle: the logo, which opens the home
// page, and below it the station list Lista, one column of captions with icons; each row keeps
// its link in a data role, not in a column a screen reader would read out. Owned by the window;
// GUI thread.

#include "window/band.h"

class Picture;
class StationList;

class StationPanel : public Band {
    Q_OBJECT
public:
    explicit StationPanel(QWidget* parent);
    // Logo.
    Picture* logo() const { return m_logo; }
    // Lista.
    StationList* list() const { return m_list; }
    // After the panel's height changed: the list fills it below the logo.
    void layOut();

private:
    Picture* m_logo;
    StationList* m_list;
};
