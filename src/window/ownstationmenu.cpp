/*
 * Adds the entries for the listener's own stations to a menu and carries them out through the
 * session. addEntries has to run before follow, which shows or hides the actions it creates to
 * suit a row. When an entry that needs a row is triggered, the row is asked for again through the
 * callback and tested anew, so the methods don't depend on what was visible. Export and import
 * first ask for a file, then go through methods that take a path and report the result in a box.
 */
#include "window/ownstationmenu.h"
#include "base/messagepresenter.h"
#include "directory/stationdirectory.h"
#include "session/listeningsession.h"
#include "session/stationplaylist.h"
#include "window/guard.h"
#include "window/ownstationdialog.h"

#include <QAction>
#include <QFileDialog>
#include <QMenu>
#include <QPointer>

namespace {

// Accepts null, so callers can pass on whatever row they got. A station counts as own by the
// section it is listed in, not by its link.
bool isOwnRow(const Station* row) {
    return row && row->kind == EntryKind::Station && row->section == StationDirectory::OwnSection;
}

} // namespace

// selected may return null and is called each time an entry needs the row; the pointer it gives is
// not kept.
OwnStationMenu::OwnStationMenu(QWidget* window, ListeningSession* session,
                               std::function<const Station*()> selected)
    : QObject(window)
    , m_window(window)
    , m_session(session)
    , m_selected(std::move(selected)) {}

// Only the three actions that depend on the row are kept as members; adding, exporting and
// importing apply whatever the row is.
void OwnStationMenu::addEntries(QMenu* menu) {
    m_copy = menu->addAction(QStringLiteral("Dodaj u moje stanice"));
    m_copy->setObjectName(QStringLiteral("DodajUMojeStanice"));
    connect(m_copy, &QAction::triggered, this, [this] { copySelected(); });
    m_edit = menu->addAction(QStringLiteral("Uredi stanicu…"));
    m_edit->setObjectName(QStringLiteral("UrediStanicu"));
    connect(m_edit, &QAction::triggered, this, [this] { showDialog(m_selected()); });
    m_remove = menu->addAction(QStringLiteral("Ukloni stanicu"));
    m_remove->setObjectName(QStringLiteral("UkloniStanicu"));
    connect(m_remove, &QAction::triggered, this, [this] { removeSelected(); });
    menu->addSeparator();
    QAction* add = menu->addAction(QStringLiteral("Dodaj stanicu…"));
    add->setObjectName(QStringLiteral("DodajStanicu"));
    connect(add, &QAction::triggered, this, [this] { showDialog(); });
    QAction* exportAction = menu->addAction(QStringLiteral("Izvezi stanice…"));
    exportAction->setObjectName(QStringLiteral("IzveziStanice"));
    connect(exportAction, &QAction::triggered, this, [this] {
        const QString path = QFileDialog::getSaveFileName(
            m_window, QStringLiteral("Izvezi stanice"), QStringLiteral("stanice.m3u"),
            QStringLiteral("Liste stanica (*.m3u *.m3u8 *.pls *.xspf)"), nullptr,
            QFileDialog::DontUseNativeDialog);
        // The path is empty when the listener cancels, and then nothing is written.
        if (!path.isEmpty())
            exportTo(exportFileName(path));
    });
    QAction* importAction = menu->addAction(QStringLiteral("Uvezi stanice…"));
    importAction->setObjectName(QStringLiteral("UveziStanice"));
    connect(importAction, &QAction::triggered, this, [this] {
        const QString path = QFileDialog::getOpenFileName(
            m_window, QStringLiteral("Uvezi stanice"), QString(),
            QStringLiteral("Liste stanica (*.m3u *.m3u8 *.pls *.xspf *.asx)"), nullptr,
            QFileDialog::DontUseNativeDialog);
        if (!path.isEmpty())
            importFrom(path);
    });
}

void OwnStationMenu::follow(const Station* row) {
    const bool station = row && row->kind == EntryKind::Station;
    const bool own = isOwnRow(row);
    // Copying is offered for a station from another section whose link is not yet among the own
    // ones. An own row gets edit and remove instead, and null hides all three; the test of station
    // first keeps row->link from being read through null.
    m_copy->setVisible(station && !own && !m_session->ownStations().contains(row->link));
    m_edit->setVisible(own);
    m_remove->setVisible(own);
}

// Null, or a row that is not an own station, opens the dialog for adding.
OwnStationDialog* OwnStationMenu::showDialog(const Station* editing) {
    OwnStationDialog* dialog = nullptr;
    if (isOwnRow(editing)) {
        // Copied because the check runs later, when the row may be gone. It also tells the session
        // which station to change if the listener types a new link.
        const QString oldLink = editing->link;
        dialog = new OwnStationDialog(
            m_window,
            [session = m_session, oldLink](const QString& caption, const QString& link) {
                return session->editOwnStation(oldLink, caption, link);
            },
            true, editing->caption, editing->link);
    } else {
        dialog = new OwnStationDialog(
            m_window, [session = m_session](const QString& caption, const QString& link) {
                return session->addOwnStation(caption, link);
            });
    }
    // open returns at once, so the caller gets a dialog still on screen; it deletes itself when
    // closed.
    dialog->open();
    return dialog;
}

bool OwnStationMenu::copySelected() {
    const Station* row = m_selected();
    if (!row || row->kind != EntryKind::Station || isOwnRow(row))
        return false;
    // addOwnStation returns a problem or nothing, so an empty result means the station was added
    // and gives true.
    return !m_session->addOwnStation(row->caption, row->link);
}

bool OwnStationMenu::removeSelected() {
    const Station* row = m_selected();
    if (!isOwnRow(row))
        return false;
    const QString link = row->link; // the row goes with the station
    return m_session->removeOwnStation(link);
}

bool OwnStationMenu::exportTo(const QString& path) {
    // A value here is the reason the export failed; no value means success.
    if (const std::optional<QString> reason = exportStations(path, m_session->exportedStations())) {
        messagePresenter().error(
            standardErrorText(QStringLiteral("Stanice nisu izvezene: %1").arg(*reason)));
        return false;
    }
    return true;
}

bool OwnStationMenu::importFrom(const QString& path) {
    const ImportedPlaylist playlist = readStationPlaylist(path);
    // A reason means the list could not be used: it is shown and the session is left untouched.
    if (!playlist.reason.isEmpty()) {
        messagePresenter().message(playlist.reason);
        return false;
    }
    // The count may be lower than the number of entries: 7 added out of 10 reads "7 od 10" and
    // returns true, while 0 still shows the message but returns false.
    const int added = m_session->addOwnStations(playlist.entries);
    messagePresenter().message(
        QStringLiteral("Dodano u moje stanice: %1 od %2.").arg(added).arg(playlist.entries.size()));
    return added > 0;
}
