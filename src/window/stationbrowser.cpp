#include "window/stationbrowser.h"

#include "directory/stationdirectory.h"
#include "session/listeningsession.h"
#include "session/stationsearch.h"
#include "widgets/searchline.h"
#include "widgets/stationlist.h"
#include "window/categorybar.h"
#include "window/stationitems.h"
#include "window/stationpanel.h"
#include "window/worldsearch.h"

#include <QPointer>
#include <QPushButton>

#include <algorithm>

EventSlicer& listFillSlicer() {
    static EventSlicer slicer;
    return slicer;
}

StationBrowser::StationBrowser(StationPanel& panel, CategoryBar& categories,
                               ListeningSession& session, QObject* parent)
    : QObject(parent)
    , m_panel(panel)
    , m_list(panel.list())
    , m_items(panel.items())
    , m_categories(categories)
    , m_session(session)
    , m_world(new WorldSearch(this)) {
    // Typing into the list searches every section; the search line takes the keys from then on.
    m_list->setTypingSearches(true);
    connect(m_list, &StationList::typed, this, [this](const QString& text) { openSearch(text); });
    SearchLine* line = m_panel.searchLine();
    connect(line, &QLineEdit::textEdited, this,
            [this](const QString& text) { showSearchResults(text); });
    connect(line, &SearchLine::closeRequested, this, [this] { closeSearch(); });
    connect(line, &SearchLine::playRequested, this, &StationBrowser::playRequested);
    connect(line, &SearchLine::stepRequested, this, &StationBrowser::stepInMatches);

    m_world->setEnabled(m_session.worldSearchOn());
    connect(m_world, &WorldSearch::rowsReady, this,
            [this](const QString& text, const QList<Station>& rows) { showWorldRows(text, rows); });
    // An own station added, changed or removed shows at once where own stations show.
    connect(&m_session, &ListeningSession::ownStationsChanged, this, [this] {
        if (m_searching)
            refreshSearch();
        else if (!m_viewButton)
            fillView();
    });
    // The rows of a new list know its favourites too.
    const auto markFavourites = [this] {
        m_items->setFavouriteLinks(m_session.memory().favouriteLinks());
    };
    connect(&m_session, &ListeningSession::favouritesChanged, this, markFavourites);
    connect(&m_session, &ListeningSession::directoryChanged, this, markFavourites);
    connect(&m_session, &ListeningSession::songsOnAirChanged, this, [this] { followSongsOnAir(); });
    connect(&m_session, &ListeningSession::playStateChanged, this, &StationBrowser::markPlayingRow);
    connect(&m_session, &ListeningSession::stationChosen, this, &StationBrowser::updateCanStep);
}

void StationBrowser::setStationStates(const StationStateFeed* states) {
    m_items->setStationStates(states);
}

void StationBrowser::setWorldDirectory(const QString& listDirectory) {
    m_world->setServer(WorldSearch::serverFor(listDirectory));
    m_worldText.clear();
    m_worldRows.clear();
}

void StationBrowser::setWorldSearchOn(bool on) {
    m_world->setEnabled(on);
    m_worldText.clear();
    m_worldRows.clear();
    if (m_searching)
        refreshSearch();
}

void StationBrowser::notePlayed(const Station& row) {
    m_world->notePlayed(row);
}

void StationBrowser::setAlertLinks(const QSet<QString>& links) {
    m_items->setAlertLinks(links);
}

quint64 StationBrowser::beginFill() {
    m_items->clear();
    listFillSlicer().start();
    return ++m_fillGeneration;
}

bool StationBrowser::appendSection(const QString& section) {
    // From the station list of this start, read once: a fill reads nothing from disk. The
    // rows are a shared copy, so a fill that another one overtakes keeps its own.
    const QList<Station> rows = m_session.directory().stations(section);
    const quint64 fill = m_fillGeneration;
    const QPointer<StationBrowser> self(this);
    EventSlicer& slicer = listFillSlicer();
    m_items->takeSection(rows);
    for (qsizetype appended = 1; appended <= rows.size(); ++appended) {
        // Waiting events run now and then, so ticks and clicks go on during a long fill; the
        // rows appended so far show first. An event may start another fill or close the
        // window: then this fill stops at once.
        if (!slicer.isDue())
            continue;
        m_items->reveal(m_items->hiddenRows() - (rows.size() - appended));
        slicer.process();
        if (!self || m_closed || m_fillGeneration != fill)
            return false;
    }
    m_items->reveal(m_items->hiddenRows());
    return true;
}

bool StationBrowser::fillAllSections() {
    m_viewButton = nullptr;
    const QPointer<StationBrowser> self(this);
    fillView();
    if (!self || m_closed)
        return false;
    updateCanStep();
    return true;
}

bool StationBrowser::showCategory(QPushButton* button) {
    // A category click ends a search: the category is what the listener asked to see.
    if (m_searching) {
        m_searching = false;
        m_panel.showSearchLine(false);
    }
    m_viewButton = button;
    beginFill();
    if (!appendSection(QStringLiteral("LINKS")) || !appendSection(QStringLiteral("Lumra")))
        return false;
    // Also when the listener just toggled the pressed button off: it shows pressed again.
    m_categories.setPressed(button);
    if (!appendSection(button->objectName()))
        return false;
    updateCanStep();
    return true;
}

bool StationBrowser::fillView() {
    beginFill();
    if (!m_viewButton) {
        for (const QString& section : m_session.directory().shownSections())
            if (!appendSection(section))
                return false;
        return true;
    }
    return appendSection(QStringLiteral("LINKS")) && appendSection(QStringLiteral("Lumra")) &&
           appendSection(m_viewButton->objectName());
}

void StationBrowser::showAllStations() {
    if (m_searching) {
        m_searching = false;
        m_panel.showSearchLine(false);
        m_items->setGoneLinks({});
    }
    m_viewButton = nullptr;
    m_categories.clearPressed();
    if (fillView())
        updateCanStep();
}

void StationBrowser::close() {
    m_closed = true;
}

void StationBrowser::openSearch(const QString& text) {
    SearchLine* line = m_panel.searchLine();
    if (!m_searching) {
        m_searching = true;
        const int selected = m_list->selectedRow();
        m_selectedCaption = selected >= 0 ? m_list->captionAt(selected) : QString();
        m_selectedLink = selected >= 0 ? m_list->linkAt(selected) : QString();
        line->clear();
        m_panel.showSearchLine(true);
    }
    line->setFocus(Qt::ShortcutFocusReason);
    if (!text.isEmpty())
        line->insert(text);
    else
        line->selectAll();
    showSearchResults(line->text());
}

void StationBrowser::refreshSearch() {
    showSearchResults(m_panel.searchLine()->text());
}

void StationBrowser::showSearchResults(const QString& text) {
    if (!m_searching)
        return;
    beginFill();
    QList<Station> rows;
    QSet<QString> gone;
    int first = -1;
    if (text.trimmed().isEmpty()) {
        // Nothing typed: the own stations, the favourites, then the stations played last.
        const auto heading = [](const QString& caption) {
            Station row;
            row.caption = QChar(0x00A4) + QLatin1Char(' ') + caption;
            row.kind = EntryKind::Heading;
            return row;
        };
        rows.append(m_session.directory().stations(StationDirectory::OwnSection));
        rows.append(heading(QStringLiteral("Omiljene")));
        for (const RememberedRow& row : m_session.memory().favourites()) {
            rows.append(row.station);
            if (row.gone)
                gone.insert(row.station.link);
        }
        rows.append(heading(QStringLiteral("Nedavno")));
        for (const RememberedRow& row : m_session.memory().recent()) {
            rows.append(row.station);
            if (row.gone)
                gone.insert(row.station.link);
        }
    } else {
        rows = m_session.search(text);
    }
    // No match: one row that says so, which nothing plays; the search line's description
    // tells a screen reader, whose focus stays in the line.
    QString notice;
    if (rows.isEmpty() && !text.trimmed().isEmpty()) {
        Station none;
        notice = QStringLiteral("Nema stanica za \u201E%1\u201C").arg(text.trimmed());
        none.caption = notice;
        none.kind = EntryKind::Heading;
        rows.append(none);
    }
    m_panel.searchLine()->setAccessibleDescription(notice);
    m_noMatchShown = !notice.isEmpty();
    // The first row that is not a heading is selected: Enter plays it at once.
    for (qsizetype i = 0; i < rows.size() && first < 0; ++i)
        if (rows[i].kind != EntryKind::Heading)
            first = int(i);
    m_items->setGoneLinks(gone);
    m_items->takeSection(rows);
    m_items->reveal(m_items->hiddenRows());
    if (first >= 0)
        m_list->selectRow(first);
    else
        m_list->scrollToTop();
    // The world's stations follow once the directory answers; the rows it gave for this very
    // text come again at once.
    const QString asked = text.trimmed();
    if (!asked.isEmpty() && asked == m_worldText && !m_worldRows.isEmpty()) {
        showWorldRows(asked, m_worldRows);
    } else {
        m_worldText.clear();
        m_worldRows.clear();
        m_world->typed(asked);
    }
    updateCanStep();
}

void StationBrowser::showWorldRows(const QString& text, const QList<Station>& rows) {
    if (!m_searching || m_panel.searchLine()->text().trimmed() != text)
        return;
    m_worldText = text;
    m_worldRows = rows;
    // The list had no match but the world has stations: they stand in place of the row that
    // said there are none.
    if (m_noMatchShown && std::any_of(rows.cbegin(), rows.cend(), [](const Station& row) {
            return row.kind == EntryKind::Station;
        })) {
        m_noMatchShown = false;
        m_items->clear();
        m_panel.searchLine()->setAccessibleDescription(QString());
    }
    const bool selected = m_list->selectedRow() >= 0;
    const qsizetype at = m_items->shownRows();
    m_items->takeSection(rows);
    m_items->reveal(m_items->hiddenRows());
    if (!selected)
        for (qsizetype i = at; i < m_items->shownRows(); ++i)
            if (m_items->stationAt(i)->kind == EntryKind::Station) {
                m_list->selectRow(int(i));
                break;
            }
    updateCanStep();
}

void StationBrowser::followSongsOnAir() {
    // Rows found by their song follow the songs on air; the row the listener is on stays chosen.
    const QString text = m_panel.searchLine()->text();
    if (!m_searching || text.trimmed().isEmpty())
        return;
    const QList<Station> rows = m_session.search(text);
    bool same = rows.size() == m_items->shownRows();
    for (qsizetype i = 0; same && i < rows.size(); ++i) {
        const Station* shown = m_items->stationAt(i);
        same = shown->caption == rows[i].caption && shown->link == rows[i].link;
    }
    if (same)
        return;
    const int selected = m_list->selectedRow();
    const QString caption = selected >= 0 ? m_list->captionAt(selected) : QString();
    const QString link = selected >= 0 ? m_list->linkAt(selected) : QString();
    showSearchResults(text);
    if (!caption.isEmpty())
        selectStation(caption, link);
}

void StationBrowser::stepInMatches(int rows) {
    const int count = m_list->rowCount();
    if (count == 0)
        return;
    const int step = rows < 0 ? -1 : 1;
    const int row = m_list->selectedRow();
    int target = -1;
    for (int moved = 0, at = row < 0 ? (step > 0 ? -1 : count) : row; moved < qAbs(rows);) {
        at += step;
        if (at < 0 || at >= count)
            break;
        if (m_items->stationAt(at)->kind == EntryKind::Heading)
            continue;
        target = at;
        ++moved;
    }
    if (target >= 0)
        m_list->selectRow(target);
}

void StationBrowser::closeSearch() {
    if (!m_searching)
        return;
    m_searching = false;
    m_panel.showSearchLine(false);
    m_items->setGoneLinks({});
    const QPointer<StationBrowser> self(this);
    if (!fillView() || !self)
        return;
    if (!m_selectedCaption.isEmpty())
        selectStation(m_selectedCaption, m_selectedLink);
    m_list->setFocus(Qt::OtherFocusReason);
    updateCanStep();
}

const Station* StationBrowser::rowAt(int row) const {
    return row >= 0 && row < m_items->shownRows() ? m_items->stationAt(row) : nullptr;
}

const Station* StationBrowser::selectedRow() const {
    // The selected row, not the current one: a row can keep the focus frame unselected.
    const int selected = m_list->selectedRow();
    return selected >= 0 ? m_items->stationAt(selected) : nullptr;
}

const Station* StationBrowser::selectedStation() const {
    const Station* row = selectedRow();
    return row && row->kind == EntryKind::Station ? row : nullptr;
}

bool StationBrowser::selectStation(const QString& caption, const QString& link) {
    for (qsizetype i = 0; i < m_items->shownRows(); ++i) {
        const Station* row = m_items->stationAt(i);
        if (row->caption == caption && row->link == link) {
            m_list->selectRow(int(i));
            return true;
        }
    }
    return false;
}

void StationBrowser::selectLastStation() {
    const RememberedRow* last = m_session.lastStation();
    if (last && !last->gone)
        selectStation(last->station.caption, last->station.link);
}

void StationBrowser::markPlayingRow() {
    switch (m_session.playState()) {
    case ListeningSession::PlayState::Playing:
        m_items->setPlayingStation(m_session.currentStation(), m_session.currentLink());
        break;
    case ListeningSession::PlayState::Opening:
        break;
    default:
        m_items->setPlayingStation(QString(), QString());
    }
    // Opening: a reconnect of the station keeps its mark, another station loses it.
}

int StationBrowser::stepOrigin() const {
    const int rows = m_list->rowCount();
    // The station on air, where the view shows it: a row merely selected is not what the
    // listener hears.
    const ListeningSession::PlayState state = m_session.playState();
    const bool onAir = (state == ListeningSession::PlayState::Playing ||
                        state == ListeningSession::PlayState::Opening) &&
                       !m_session.currentLink().isEmpty();
    for (int i = 0; i < rows && onAir; ++i) {
        const Station* row = m_items->stationAt(i);
        if (row->link == m_session.currentLink() && row->caption == m_session.currentStation())
            return i;
    }
    // Nothing plays (or the view lacks it): the selected station.
    const int selected = m_list->selectedRow();
    return selected >= 0 && m_items->stationAt(selected)->kind == EntryKind::Station ? selected
                                                                                     : -1;
}

bool StationBrowser::stepStation(int steps) {
    const int rows = m_list->rowCount();
    const auto kindAt = [this](int row) { return m_items->stationAt(row)->kind; };
    const int target = steppedStation(rows, stepOrigin(), steps, kindAt);
    if (target < 0)
        return false;
    m_list->selectRow(target);
    return true;
}

void StationBrowser::updateCanStep() {
    // Another station than the one on air: two stations, or one that is not on air.
    int stations = 0;
    bool another = false;
    for (qsizetype i = 0; i < m_items->shownRows() && !another; ++i) {
        const Station* row = m_items->stationAt(i);
        if (row->kind != EntryKind::Station)
            continue;
        ++stations;
        another = stations >= 2 || row->link != m_session.currentLink() ||
                  row->caption != m_session.currentStation();
    }
    m_canStep = another;
    emit canStepChanged(another);
}
