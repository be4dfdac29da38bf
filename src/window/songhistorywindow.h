#pragma once
// The song history's small window ("Pjesme"): the songs heard, newest first, one line each
// (time, station, song); Ctrl+C copies the selected line, Escape closes it; a line's menu has
// "Javi kad svira…" (alertRequested with the song's artist). It follows the history while
// open. Owned by the main window; GUI thread.

#include <QDialog>

class QListWidget;
class SongHistory;
struct HeardSong;

class SongHistoryWindow : public QDialog {
    Q_OBJECT
public:
    // history must outlive the window.
    SongHistoryWindow(SongHistory* history, QWidget* parent);

    QListWidget* list() const { return m_list; }
    // Puts the selected line (or the newest, when none is selected) on the clipboard; false
    // when the list is empty.
    bool copySelected();

signals:
    // "Javi kad svira…" on a line: proposal is its song's artist (the part before " - "), or
    // the song when it names none.
    void alertRequested(const QString& proposal);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void prepend(const HeardSong& song);

    SongHistory* m_history;
    QListWidget* m_list;
};
