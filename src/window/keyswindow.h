#pragma once
// The keyboard's keys in a small window ("Precice tastature", F1): each key and what it does, a
// row each, in a table a screen reader reads row by row. Escape closes it. Owned by the main
// window; GUI thread.

#include <QDialog>

class QTableWidget;

class KeysWindow : public QDialog {
    Q_OBJECT
public:
    explicit KeysWindow(QWidget* parent);

    QTableWidget* table() const { return m_table; }

private:
    QTableWidget* m_table;
};
