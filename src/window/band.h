#pragma once
// A band of the main window: a panel drawn with a section of the skin. The window's bars
// (NewsBar, CategoryBar, StationPanel, BottomBar) and the web panel's place Desni are bands;
// each lays out its own controls, which keep the names the window's members have.

#include <QFrame>

class Band : public QFrame {
    Q_OBJECT
public:
    // name: the object name (Vrh, Dugmici, ...); skinSection: the skin's section it is drawn with.
    Band(QWidget* parent, const char* name, const char* skinSection);
};
