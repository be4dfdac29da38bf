#pragma once
// The station list (the window's `Lista`): a one-column tree widget whose rows show their
// caption and icon and keep their link in LinkRole (no column: a screen reader reads out no
// addresses). Its rows show their caption elided
// to the row (a caption of any length costs one row's width of layout), the whole caption as
// the tooltip of a row that cuts it, the station now playing drawn bold with a small mark,
// and type-ahead that finds a row by the start of its caption with diacritics folded.

#include <QElapsedTimer>
#include <QString>
#include <QTreeWidget>

class StationList : public QTreeWidget {
    Q_OBJECT
public:
    // Set (true) on the rows of the station now playing.
    static constexpr int PlayingRole = Qt::UserRole + 1;
    // The row's link (column 0).
    static constexpr int LinkRole = Qt::UserRole + 2;
    // A row paints at most this many characters of its caption: more never fit its width.
    static constexpr int ShownCharacters = 256;
    // A tooltip shows at most this many characters of a caption.
    static constexpr int TooltipCharacters = 2000;

    explicit StationList(QWidget* parent = nullptr);

    // Appends a row, marked when it is the station now playing.
    QTreeWidgetItem* appendRow(const QIcon& icon, const QString& caption, const QString& link);
    static QString captionOf(const QTreeWidgetItem* item) { return item->text(0); }
    static QString linkOf(const QTreeWidgetItem* item) {
        return item->data(0, LinkRole).toString();
    }

    // The station now playing, by caption and link (an empty caption: none). Its rows are
    // marked now and whenever a fill adds them again (markIfPlaying).
    void setPlayingStation(const QString& caption, const QString& link);
    static bool isMarkedPlaying(const QTreeWidgetItem* item);

    // Typed text finds the next row whose caption (without its heading or link marker) starts
    // with it, case and diacritics folded; letters typed within the keyboard input interval
    // add up, the same letter again steps on to the next such row.
    void keyboardSearch(const QString& search) override;

private:
    void markIfPlaying(QTreeWidgetItem* item) const;
    static void setMarked(QTreeWidgetItem* item, bool marked);

    QString m_playingCaption;
    QString m_playingLink;
    QString m_typed;
    QElapsedTimer m_typedAt;
};
