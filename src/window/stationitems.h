#pragma once
// What the station list shows: the rows of a few sections of the session's station list, as a
// Qt item model for the window's StationList. A section is taken as a shared slice (no row is
// copied) and its rows are revealed a batch at a time, so a long fill shows what it has so far
// whenever the window processes events. Also marks the rows of the station now playing (bold,
// "svira" for a screen reader), the listener's favourites (a star, "omiljena"), remembered
// stations that have left the list (in italics, "nema je vise na listi"), and what the list
// server says of each station (StationStateFeed): a dead one dimmed, the song on air of a live
// one, as the row's tooltip and its description for a screen reader. Owned by the station panel;
// GUI thread only.

#include "directory/stationdirectory.h"

#include <QAbstractListModel>
#include <QIcon>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

class ImageList;
class StationStateFeed;
struct StationState;

class StationItems : public QAbstractListModel {
    Q_OBJECT
public:
    // icons: the list's three pictures (station, heading, web link); must outlive the model.
    explicit StationItems(const ImageList* icons, QObject* parent = nullptr);

    // No rows.
    void clear();
    // Takes the rows of a section after those taken so far, none of them shown yet.
    void takeSection(const QList<Station>& rows);
    // Rows of the taken sections not shown yet.
    qsizetype hiddenRows() const { return m_taken - m_shown; }
    // Shows count more of the taken rows (at most those there are).
    void reveal(qsizetype count);

    // The station now playing, by caption and link (an empty caption: none).
    void setPlayingStation(const QString& caption, const QString& link);
    // The list server's station states the rows show; null: none. The feed must outlive the
    // model or be set to null first.
    void setStationStates(const StationStateFeed* states);

    // The favourites, by link; and the links of rows that stand for stations gone from the list.
    void setFavouriteLinks(const QSet<QString>& links);
    void setGoneLinks(const QSet<QString>& links);
    // Stations where a song the listener waits for plays and no notification said so: a bell
    // ("🔔") before the state in the row's tooltip and in its accessible description.
    void setAlertLinks(const QSet<QString>& links);
    static inline const QString AlertBell = QStringLiteral("\U0001F514");

    // The row shown at row; null when there is none.
    const Station* stationAt(qsizetype row) const { return rowAt(row); }
    // Rows shown.
    qsizetype shownRows() const { return m_shown; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    const Station* rowAt(qsizetype row) const;
    bool isPlaying(const Station& row) const;
    std::optional<StationState> stateOf(const Station& row) const;
    void statesChanged();
    bool isFavourite(const Station& row) const;
    bool isGone(const Station& row) const;
    bool isAlerted(const Station& row) const;
    void marksChanged();

    const ImageList* m_icons;
    QList<QList<Station>> m_sections;
    qsizetype m_taken = 0;
    qsizetype m_shown = 0;
    QString m_playingCaption;
    QString m_playingLink;
    const StationStateFeed* m_states = nullptr;
    QSet<QString> m_favouriteLinks;
    QSet<QString> m_goneLinks;
    QSet<QString> m_alertLinks;
};
