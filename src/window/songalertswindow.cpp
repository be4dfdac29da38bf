/*
 * Edits the texts held by SongAlerts and keeps no list of its own. The buttons only call add() and
 * remove(); the textsChanged signal then brings fill(), which rebuilds the rows from texts(). Rows
 * stand in the order of texts(), so a row number serves as the index to remove.
 */
#include "window/songalertswindow.h"

#include "desktop/songalerts.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr QSize WindowSize(380, 300);
}

SongAlertsWindow::SongAlertsWindow(SongAlerts* alerts, QWidget* parent)
    : QDialog(parent)
    , m_alerts(alerts)
    , m_list(new QListWidget(this))
    , m_field(new QLineEdit(this))
    , m_add(new QPushButton(QStringLiteral("Dodaj"), this))
    , m_remove(new QPushButton(QStringLiteral("Ukloni"), this)) {
    setObjectName(QStringLiteral("SongAlerts"));
    setWindowTitle(QStringLiteral("Javi kad svira"));
    m_list->setObjectName(QStringLiteral("texts"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_field->setObjectName(QStringLiteral("text"));
    m_field->setMaxLength(SongAlerts::LongestText);
    m_field->setAccessibleName(QStringLiteral("Izvodjac ili pjesma"));
    m_add->setObjectName(QStringLiteral("add"));
    // Buttons in a QDialog are auto-default: Enter in the field would press one as well as emit
    // returnPressed.
    m_add->setAutoDefault(false);
    m_remove->setObjectName(QStringLiteral("remove"));
    m_remove->setAutoDefault(false);
    auto* adding = new QHBoxLayout;
    adding->addWidget(m_field, 1);
    adding->addWidget(m_add);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->addLayout(adding);
    layout->addWidget(m_list, 1);
    layout->addWidget(m_remove, 0, Qt::AlignRight);
    resize(WindowSize);

    const auto add = [this] {
        // The field is emptied only when add() returns true; otherwise the typed text stays.
        if (m_alerts->add(m_field->text()))
            m_field->clear();
    };
    connect(m_add, &QPushButton::clicked, this, add);
    connect(m_field, &QLineEdit::returnPressed, this, add);
    connect(m_remove, &QPushButton::clicked, this, [this] {
        if (m_list->currentRow() >= 0)
            m_alerts->remove(m_list->currentRow());
    });
    connect(m_list, &QListWidget::currentRowChanged, this,
            [this](int row) { m_remove->setEnabled(row >= 0); });
    connect(m_alerts, &SongAlerts::textsChanged, this, &SongAlertsWindow::fill);
    fill();
}

void SongAlertsWindow::propose(const QString& proposal) {
    m_field->setText(proposal.left(SongAlerts::LongestText));
    // Selected whole, so typing replaces the proposal.
    m_field->selectAll();
    m_field->setFocus();
}

void SongAlertsWindow::fill() {
    // Read before clear(), which loses the current row.
    const int row = m_list->currentRow();
    m_list->clear();
    // Plain items: a text is shown as typed, never as markup.
    for (const QString& text : m_alerts->texts()) {
        auto* item = new QListWidgetItem(text, m_list);
        item->setToolTip(Qt::convertFromPlainText(text));
    }
    // The selection keeps its place: with the last of three rows (2) removed, two remain and row 1
    // is chosen. A row of -1 becomes 0.
    if (m_list->count() > 0)
        m_list->setCurrentRow(qBound(0, row, m_list->count() - 1));
    // Needed for an empty list, which gets no setCurrentRow() and so no signal to disable the
    // button.
    m_remove->setEnabled(m_list->currentRow() >= 0);
}
