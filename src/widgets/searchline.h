#pragma once
// The search line over the top of the station list ("Trazi"): a line edit whose text the
// window searches for, and which hands the list's own keys on, so the listener types and
// moves in the matches without leaving it: Up and Down step through the rows, Enter plays the
// selected one, Escape closes the search. GUI thread; owned by the station panel.

#include <QLineEdit>

class SearchLine : public QLineEdit {
    Q_OBJECT
public:
    explicit SearchLine(QWidget* parent = nullptr);

signals:
    // Up (-1) or Down (+1); Page Up and Page Down step a screenful (-10, +10).
    void stepRequested(int rows);
    // Return or the keypad's Enter.
    void playRequested();
    // Escape.
    void closeRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
