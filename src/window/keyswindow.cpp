/*
 * Fills a read-only table from one local array of key and action pairs and makes it the dialog's
 * sole content. The rows are built once, in the constructor, and nothing here reacts to the keys
 * listed. The array is display text, so a key that changes where it is handled has to be changed
 * here too.
 */
#include "window/keyswindow.h"

#include <QHeaderView>
#include <QKeySequence>
#include <QTableWidget>
#include <QVBoxLayout>

KeysWindow::KeysWindow(QWidget* parent)
    : QDialog(parent)
    , m_table(new QTableWidget(this)) {
    setObjectName(QStringLiteral("keysWindow"));
    setWindowTitle(QStringLiteral("Precice tastature"));
    // The keys as the window takes them (TRadio::MyEventsMessage, the search line).
    const std::pair<QString, const char*> keys[] = {
        {QStringLiteral("Enter"), "Svira odabranu stanicu"},
        {QStringLiteral("+ / -"), "Jacina zvuka"},
        {QKeySequence(Qt::CTRL | Qt::Key_F).toString(), "Trazi"},
        {QStringLiteral("Gore / Dolje"), "Kroz pronadjene stanice"},
        {QKeySequence(Qt::Key_Escape).toString(), "Sve stanice, ili zatvara pretragu"},
        {QKeySequence(Qt::CTRL | Qt::Key_D).toString(), "Dodaj u omiljene / Ukloni iz omiljenih"},
        {QKeySequence(Qt::CTRL | Qt::Key_R).toString(), "Snimaj / Zaustavi snimanje"},
        {QKeySequence(Qt::CTRL | Qt::Key_H).toString(), "Pjesme"},
        {QKeySequence(Qt::Key_F1).toString(), "Precice tastature"},
        {QKeySequence(Qt::CTRL | Qt::Key_Q).toString(), "Zatvara program"},
    };
    m_table->setObjectName(QStringLiteral("keysTable"));
    m_table->setColumnCount(2);
    // Both the row count and the loop below follow the array, so a new pair needs no other edit;
    // its ten pairs give rows 0 to 9.
    m_table->setRowCount(int(std::size(keys)));
    m_table->setHorizontalHeaderLabels({QStringLiteral("Tipka"), QStringLiteral("Radnja")});
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (int row = 0; row < int(std::size(keys)); ++row) {
        m_table->setItem(row, 0, new QTableWidgetItem(keys[row].first));
        // Each byte becomes one character here, so the action texts must stay within Latin-1: a
        // two-byte UTF-8 letter would show as two wrong ones.
        m_table->setItem(row, 1, new QTableWidgetItem(QString::fromLatin1(keys[row].second)));
    }
    m_table->resizeColumnsToContents();
    m_table->horizontalHeader()->setStretchLastSection(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_table);
    resize(380, 330);
}
