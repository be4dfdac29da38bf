/*
 * Shows a rendered SVG as the label's pixmap and turns a left-button release into a signal.
 */
#include "widgets/picture.h"

#include "widgets/imagelist.h"

#include <QMouseEvent>

Picture::Picture(QWidget* parent)
    : QLabel(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void Picture::setPicture(const QString& path, const QSize& size) {
    setPixmap(ImageList::renderPicture(path, size, qMax(1.0, devicePixelRatioF())));
}

void Picture::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // A press that is dragged off the label and released outside it is no click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}
