#include "window/stationitems.h"
#include "window/worldsearch.h"

#include "directory/stationstatefeed.h"
#include "widgets/imagelist.h"
#include "widgets/stationlist.h"

#include <QFont>
#include <QStringList>

#include <utility>

StationItems::StationItems(const ImageList* icons, QObject* parent)
    : QAbstractListModel(parent)
    , m_icons(icons) {}

void StationItems::clear() {
    beginResetModel();
    m_sections.clear();
    m_taken = 0;
    m_shown = 0;
    endResetModel();
}

void StationItems::takeSection(const QList<Station>& rows) {
    if (rows.isEmpty())
        return;
    m_sections.append(rows);
    m_taken += rows.size();
}

void StationItems::reveal(qsizetype count) {
    count = qMin(count, hiddenRows());
    if (count <= 0)
        return;
    // The last index is inclusive: with 40 rows shown and a count of 10, rows 40 to 49 are
    // announced. m_shown must grow between the begin and end calls, because rowCount reports it.
    beginInsertRows(QModelIndex(), int(m_shown), int(m_shown + count - 1));
    m_shown += count;
    endInsertRows();
}

// Gives null for a row not yet revealed, even if it is stored. The pointer leads into m_sections,
// so use it at once and don't keep it across clear or takeSection.
const Station* StationItems::rowAt(qsizetype row) const {
    if (row < 0 || row >= m_shown)
        return nullptr;
    for (const QList<Station>& section : m_sections) {
        if (row < section.size())
            return &section[row];
        // Makes the row relative to the next section: with sections of 3 and 5 rows, row 4 becomes
        // row 1 of the second.
        row -= section.size();
    }
    return nullptr;
}

bool StationItems::isPlaying(const Station& row) const {
    // An empty caption means nothing is playing. Caption and link must both match, so another row
    // with the same link but a different caption stays unmarked.
    return !m_playingCaption.isEmpty() && row.caption == m_playingCaption &&
           row.link == m_playingLink;
}

void StationItems::setPlayingStation(const QString& caption, const QString& link) {
    if (caption == m_playingCaption && link == m_playingLink)
        return; // every report of the player comes here: the same station on air again repaints
                // nothing
    const QString wasCaption = std::exchange(m_playingCaption, caption);
    const QString wasLink = std::exchange(m_playingLink, link);
    // Only the rows that gain or lose the mark are drawn again (a view repaints the whole of
    // what it shows for a change that spans it).
    for (qsizetype i = 0; i < m_shown; ++i) {
        const Station* row = rowAt(i);
        const bool was =
            row && !wasCaption.isEmpty() && row->caption == wasCaption && row->link == wasLink;
        if (row && was != isPlaying(*row))
            emit dataChanged(
                index(int(i)), index(int(i)),
                {Qt::FontRole, StationList::PlayingRole, Qt::AccessibleDescriptionRole});
    }
}

void StationItems::setStationStates(const StationStateFeed* states) {
    if (m_states)
        disconnect(m_states, nullptr, this, nullptr);
    m_states = states;
    if (m_states)
        connect(m_states, &StationStateFeed::statesChanged, this, &StationItems::statesChanged);
    statesChanged();
}

void StationItems::statesChanged() {
    if (m_shown > 0)
        emit dataChanged(
            index(0), index(int(m_shown - 1)),
            {StationList::DimmedRole, StationList::StateTextRole, Qt::AccessibleDescriptionRole});
}

std::optional<StationState> StationItems::stateOf(const Station& row) const {
    if (!m_states || row.kind != EntryKind::Station)
        return std::nullopt;
    return m_states->stateOf(row.link);
}

bool StationItems::isFavourite(const Station& row) const {
    // The kind test keeps other rows unmarked even when their link is in the set.
    return row.kind == EntryKind::Station && m_favouriteLinks.contains(row.link);
}

bool StationItems::isGone(const Station& row) const {
    return row.kind == EntryKind::Station && m_goneLinks.contains(row.link);
}

void StationItems::setFavouriteLinks(const QSet<QString>& links) {
    m_favouriteLinks = links;
    marksChanged();
}

void StationItems::setAlertLinks(const QSet<QString>& links) {
    m_alertLinks = links;
    if (m_shown > 0)
        emit dataChanged(index(0), index(int(m_shown - 1)),
                         {StationList::StateTextRole, Qt::AccessibleDescriptionRole});
}

bool StationItems::isAlerted(const Station& row) const {
    return row.kind == EntryKind::Station && m_alertLinks.contains(row.link);
}

void StationItems::setGoneLinks(const QSet<QString>& links) {
    m_goneLinks = links;
    marksChanged();
}

void StationItems::marksChanged() {
    if (m_shown > 0)
        emit dataChanged(index(0), index(int(m_shown - 1)),
                         {StationList::FavouriteRole, Qt::FontRole, Qt::AccessibleDescriptionRole});
}

int StationItems::rowCount(const QModelIndex& parent) const {
    // A valid parent is a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : int(m_shown);
}

QVariant StationItems::data(const QModelIndex& index, int role) const {
    const Station* row = index.column() == 0 ? rowAt(index.row()) : nullptr;
    if (!row)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return row->caption;
    case Qt::DecorationRole:
        // A heading without its mark is the window's own notice (a search without a match).
        if (row->kind == EntryKind::Heading && !row->caption.startsWith(HeadingMarker))
            return {};
        return m_icons->icon(row->icon());
    case Qt::AccessibleTextRole:
        // A screen reader says what the row is in its description, not by reading the mark.
        if (row->kind != EntryKind::Station &&
            (row->caption.startsWith(HeadingMarker) || row->caption.startsWith(LinkMarker)))
            return row->caption.mid(1).trimmed();
        return {};
    case StationList::LinkRole:
        return row->link;
    case StationList::PlayingRole:
        return isPlaying(*row) ? QVariant(true) : QVariant();
    case Qt::FontRole:
        if (isPlaying(*row) || isGone(*row)) {
            // Bold on air; a station gone from the list in italics.
            QFont font;
            font.setBold(isPlaying(*row));
            font.setItalic(isGone(*row));
            return font;
        }
        return {};
    case StationList::DimmedRole: {
        const std::optional<StationState> state = stateOf(*row);
        return state && !state->plays() ? QVariant(true) : QVariant();
    }
    case StationList::StateTextRole: {
        // A station of the world's directory: its country, codec and rate, and its tags.
        if (row->section == WorldSearch::Section && !row->comment.isEmpty())
            return QString(row->comment).replace(u'\n', QStringLiteral(" · Oznake: "));
        const std::optional<StationState> state = stateOf(*row);
        QString text = state ? stationStateText(*state) : QString();
        // A song waited for plays there, and no notification told it.
        if (isAlerted(*row))
            text = text.isEmpty() ? AlertBell : AlertBell + u' ' + text;
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    case StationList::FavouriteRole:
        return isFavourite(*row) ? QVariant(true) : QVariant();
    case Qt::AccessibleDescriptionRole: {
        // What the marks say, for a screen reader, then "svira" on air or else what the list
        // server says of the station; nothing on a plain row.
        QStringList said;
        if (row->kind == EntryKind::Heading && row->caption.startsWith(HeadingMarker))
            said << QStringLiteral("naslov");
        if (row->kind == EntryKind::Link)
            said << QStringLiteral("web stranica");
        if (isAlerted(*row))
            said << AlertBell + QStringLiteral(" svira pjesma koju cekate");
        if (isFavourite(*row))
            said << QStringLiteral("omiljena");
        if (isGone(*row))
            said << QStringLiteral("nema je vise na listi");
        if (isPlaying(*row)) {
            said << QStringLiteral("svira");
        } else {
            const std::optional<StationState> state = stateOf(*row);
            const QString text = state ? stationStateText(*state) : QString();
            if (!text.isEmpty())
                said << text;
        }
        return said.isEmpty() ? QVariant() : QVariant(said.join(QStringLiteral(", ")));
    }
    default:
        return {};
    }
}

QVariant StationItems::headerData(int section, Qt::Orientation orientation, int role) const {
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return QStringLiteral("Radio");
    return {};
}

Qt::ItemFlags StationItems::flags(const QModelIndex& index) const {
    // Selectable and enabled, never editable, as the rows of a read-only list.
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren
                           : Qt::NoItemFlags;
}
