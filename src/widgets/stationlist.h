#pragma once
// The station list (the window's `Lista`): a tree widget whose rows show their caption elided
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
    // A row paints at most this many characters of its caption: more never fit its width.
    static constexpr int ShownCharacters = 256;
    // A tooltip shows at most this many characters of a caption.
    static constexpr int TooltipCharacters = 2000;

    explicit StationList(QWidget* parent = nullptr);

    // The station now playing, by caption and link (an empty caption: none). Its rows are
    // marked now and whenever a fill adds them again (markIfPlaying).
    void setPlayingStation(const QString& caption, const QString& link);
    // Marks item when it is a row of the station now playing; for rows added after
    // setPlayingStation.
    void markIfPlaying(QTreeWidgetItem* item) const;
    static bool isMarkedPlaying(const QTreeWidgetItem* item);

    // Typed text finds the next row whose caption (without its heading or link marker) starts
    // with it, case and diacritics folded; letters typed within the keyboard input interval
    // add up, the same letter again steps on to the next such row.
    void keyboardSearch(const QString& search) override;

private:
    static void setMarked(QTreeWidgetItem* item, bool marked);

    QString m_playingCaption;
    QString m_playingLink;
    QString m_typed;
    QElapsedTimer m_typedAt;
};
