/*
 * Shows the heard songs as rows, filled once from songs() and then extended by each songAdded.
 * Both go through prepend(), so the last song given stands on top. A row carries two strings: the
 * displayed line, which is copied, and the bare song under UserRole, from which the alert proposal
 * is taken.
 */
#include "window/songhistorywindow.h"

#include "playback/recordingnames.h"
#include "session/songhistory.h"
#include "widgets/tooltiptext.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QVBoxLayout>

namespace {
constexpr QSize WindowSize(460, 320);
}

SongHistoryWindow::SongHistoryWindow(SongHistory* history, QWidget* parent)
    : QDialog(parent)
    , m_history(history)
    , m_list(new QListWidget(this)) {
    setObjectName(QStringLiteral("SongHistory"));
    setWindowTitle(QStringLiteral("Pjesme"));
    m_list->setObjectName(QStringLiteral("songs"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setUniformItemSizes(true);
    m_list->setTextElideMode(Qt::ElideMiddle);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->addWidget(m_list);
    resize(WindowSize);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // Null when the click fell below the last row: no menu then.
        const QListWidgetItem* item = m_list->itemAt(at);
        if (!item)
            return;
        const QString song = item->data(Qt::UserRole).toString();
        const RecordingNames::SongParts parts = RecordingNames::songParts(song);
        // "A - B" proposes "A"; a song without an artist is proposed whole.
        const QString proposal = parts.artist.isEmpty() ? song : parts.artist;
        auto* menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        QAction* entry = menu->addAction(QStringLiteral("Javi kad svira…"));
        entry->setObjectName(QStringLiteral("alertAction"));
        // The proposal is captured by value: popup() returns at once, and a new song may delete
        // the clicked row while the menu is open.
        connect(entry, &QAction::triggered, this,
                [this, proposal] { emit alertRequested(proposal); });
        menu->popup(m_list->viewport()->mapToGlobal(at));
    });
    for (const HeardSong& song : m_history->songs())
        prepend(song);
    if (m_list->count() > 0)
        m_list->setCurrentRow(0);
    connect(m_history, &SongHistory::songAdded, this, [this](const HeardSong& song) {
        // New rows enter at the top, so the trimming below takes the oldest from the bottom.
        // takeItem() hands over ownership, hence the delete.
        prepend(song);
        // The bound holds here too.
        while (m_list->count() > SongHistory::MostSongs)
            delete m_list->takeItem(m_list->count() - 1);
    });
}

void SongHistoryWindow::prepend(const HeardSong& song) {
    // Made without a parent list, which would append it at the end; insertItem() places it on top
    // and gives the list ownership.
    auto* item = new QListWidgetItem(SongHistory::lineOf(song));
    // The stream's title as it is: a tooltip would read a tag in it as markup.
    item->setToolTip(toolTipText({SongHistory::lineOf(song)}));
    item->setData(Qt::UserRole, song.song);
    m_list->insertItem(0, item);
}

bool SongHistoryWindow::copySelected() {
    const QListWidgetItem* item = m_list->currentItem();
    // Without a current row, row 0, the newest, is taken.
    if (!item && m_list->count() > 0)
        item = m_list->item(0);
    if (!item)
        return false;
    QApplication::clipboard()->setText(item->text());
    return true;
}

void SongHistoryWindow::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copySelected();
        event->accept();
        return;
    }
    // Escape closes, as in any dialog.
    QDialog::keyPressEvent(event);
}
