/*
 * Builds a fixed-size, application-modal window and turns the ways of giving up into one signal.
 * The owner pushes figures in through setProgress(), which rewrites only the byte label. The
 * button and Escape emit cancelRequested() but leave the window open, so closing it is up to
 * whoever hears the signal.
 */
#include "widgets/listprogress.h"

#include "widgets/picture.h"
#include "widgets/skin.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ListProgress::ListProgress(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_bytes(new QLabel(this))
    , m_cancel(new QPushButton(QStringLiteral("Odustani"), this)) {
    setObjectName(QStringLiteral("ListProgress"));
    setWindowTitle(QStringLiteral("Lumra Radio"));
    // Nothing else of the program takes input while the start waits for its list.
    setWindowModality(Qt::ApplicationModal);
    // Closing only hides the window, so the owner's pointer to it stays valid.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFont(SkinManager::windowFont());
    QPalette colours = palette();
    colours.setColor(QPalette::Window, SkinManager::background());
    colours.setColor(QPalette::WindowText, SkinManager::buttonText());
    setPalette(colours);
    setAutoFillBackground(true);

    auto* logo = new Picture(this);
    logo->setFixedSize(140, 60);
    logo->setPicture(QStringLiteral(":/lumra/logo.svg"), logo->size());
    logo->setAccessibleName(QStringLiteral("Lumra Radio"));
    auto* text = new QLabel(QStringLiteral("Ucitavam listu stanica.."), this);
    text->setObjectName(QStringLiteral("ListProgressText"));
    text->setTextFormat(Qt::PlainText);
    m_bytes->setObjectName(QStringLiteral("ListProgressBytes"));
    m_bytes->setTextFormat(Qt::PlainText);
    m_cancel->setObjectName(QStringLiteral("ListProgressCancel"));
    m_cancel->setDefault(true);
    connect(m_cancel, &QPushButton::clicked, this, &ListProgress::cancelRequested);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);
    column->addWidget(logo, 0, Qt::AlignHCenter);
    column->addWidget(text, 0, Qt::AlignHCenter);
    column->addWidget(m_bytes, 0, Qt::AlignHCenter);
    column->addWidget(m_cancel, 0, Qt::AlignHCenter);
    // The byte label needs a text before the size is taken, as the size is fixed from then on;
    // these values give "0.0 KB".
    setProgress(0, -1);
    // At least 240 pixels wide; a longer byte text set later does not widen the window.
    setFixedSize(sizeHint().expandedTo(QSize(240, 0)));
}

void ListProgress::setProgress(qint64 received, qint64 total) {
    // Kilobytes with one decimal: a list is tens of them, and the figure visibly moves.
    const auto kilobytes = [](qint64 bytes) {
        return QString::number(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
    };
    QString text = kilobytes(received);
    // A total of 0 or -1 leaves the second figure out; 51200 of 102400 bytes reads "50.0 KB /
    // 100.0 KB".
    if (total > 0)
        text += QStringLiteral(" / ") + kilobytes(total);
    m_bytes->setText(text);
}

QString ListProgress::progressText() const {
    return m_bytes->text();
}

// A close from the window system is spontaneous, one made by calling close() is not, so the
// owner's own close does not come back to it as a cancel.
void ListProgress::closeEvent(QCloseEvent* event) {
    // The owner closes it when the list is there; only the listener's close is a cancel.
    if (event->spontaneous())
        emit cancelRequested();
    QWidget::closeEvent(event);
}

void ListProgress::keyPressEvent(QKeyEvent* event) {
    // A plain QWidget, unlike a QDialog, does not reject on Escape, so the key is turned into the
    // cancel here.
    if (event->key() == Qt::Key_Escape) {
        emit cancelRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}
