#pragma once
// The station list (the window's `Lista`): a one-column view of a model of station rows, which
// shows each row's caption and icon elided to the row (a caption of any length costs one row's
// width of layout), the whole caption as the tooltip of a row that cuts it, the station now
// playing drawn bold with a small mark, and type-ahead that finds a row by the start of its
// caption with diacritics folded (or, when the window searches instead, hands what is typed on
// to it), the listener's favourites with a small star. A station the list server found dead is
// drawn dimmed, and what the server says of a row's station is its tooltip. Each row's link is in
// LinkRole, not in a column: a screen reader reads out no addresses. The model (the window's
// StationItems) gives the roles below.

#include <QElapsedTimer>
#include <QIcon>
#include <QRect>
#include <QString>
#include <QTreeView>

class StationList : public QTreeView {
    Q_OBJECT
public:
    // True on the rows of the station now playing.
    static constexpr int PlayingRole = Qt::UserRole + 1;
    // The row's link.
    static constexpr int LinkRole = Qt::UserRole + 2;
    // True on a station the list server found not playing at its last check: drawn dimmed
    // (still enabled: it can be chosen and played).
    static constexpr int DimmedRole = Qt::UserRole + 8;
    // What the list server says of the row's station ("ne radi, provjereno u 14:05", or the
    // song on air): the row's tooltip, below the caption when that is cut.
    static constexpr int StateTextRole = Qt::UserRole + 9;
    // True on the rows of the listener's favourites.
    static constexpr int FavouriteRole = Qt::UserRole + 3;
    // A row paints at most this many characters of its caption: more never fit its width.
    static constexpr int ShownCharacters = 256;
    // A tooltip shows at most this many characters of a caption.
    static constexpr int TooltipCharacters = 2000;

    explicit StationList(QWidget* parent = nullptr);

    // The rows, by number from 0 in list order.
    int rowCount() const;
    QString captionAt(int row) const;
    QString linkAt(int row) const;
    QIcon iconAt(int row) const;
    bool isMarkedPlaying(int row) const;
    bool isMarkedFavourite(int row) const;
    QRect rowRect(int row) const;
    // The first row with that caption; -1 when none has it.
    int findRow(const QString& caption) const;
    // The selected row (at most one is); -1 when none is selected.
    int selectedRow() const;
    // The row with the focus frame (selected or not); -1 when none.
    int currentRow() const;
    // Makes row the current and only selected row, scrolled into view.
    void selectRow(int row);

    // Typed text finds the next row whose caption (without its heading or link marker) starts
    // with it, case and diacritics folded; letters typed within the keyboard input interval
    // add up, the same letter again steps on to the next such row.
    // With typingSearches set, what is typed is handed on as typed() instead.
    void keyboardSearch(const QString& search) override;
    void setTypingSearches(bool searches) { m_typingSearches = searches; }

signals:
    // Printable text typed into the list while typingSearches is set.
    void typed(const QString& text);

    // A row was double-clicked (with any button; the window tells which).
    void rowDoubleClicked(int row);

private:
    // Named apart from QAbstractItemView::indexAt(QPoint), which the view still has.
    QModelIndex rowIndex(int row) const;

    QString m_typed;
    QElapsedTimer m_typedAt;
    bool m_typingSearches = false;
};
