#pragma once
// The small window of "Javi kad svira": the texts the listener waits for, one a line, with
// "Ukloni" to take the chosen one out, and a field with "Dodaj" for a new one (proposed by the
// menu that opened it: a song's artist, or nothing). Follows the alerts while open. Owned by
// the main window; GUI thread.

#include <QDialog>

class QLineEdit;
class QListWidget;
class QPushButton;
class SongAlerts;

class SongAlertsWindow : public QDialog {
    Q_OBJECT
public:
    // alerts must outlive the window.
    SongAlertsWindow(SongAlerts* alerts, QWidget* parent);

    // The field holds proposal, chosen, with the focus.
    void propose(const QString& proposal);
    QListWidget* list() const { return m_list; }
    QLineEdit* field() const { return m_field; }

private:
    void fill();

    SongAlerts* m_alerts;
    QListWidget* m_list;
    QLineEdit* m_field;
    QPushButton* m_add;
    QPushButton* m_remove;
};
