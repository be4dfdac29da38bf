/*
 * Renders the SVG pictures of the resources into pixmaps and icons. The constructor draws the
 * list's icons and the blank one once through renderPicture(), and icon() then only hands out what
 * is stored. programIcon() keeps nothing and builds its icon anew on each call.
 */
#include "widgets/imagelist.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

ImageList::ImageList(QObject* parent)
    : QObject(parent) {
    setObjectName(QStringLiteral("Slicice"));
    const QSize size(IconSize, IconSize);
    // An empty path skips the drawing, which leaves a fully transparent picture of the right size.
    m_blank = QIcon(renderPicture(QString(), size));
    for (const char* name : {"icon-station.svg", "icon-heading.svg", "icon-link.svg"}) {
        const QString path = QStringLiteral(":/lumra/") + QLatin1String(name);
        QIcon icon;
        icon.addPixmap(renderPicture(path, size));
        icon.addPixmap(renderPicture(path, size, 2.0));
        m_icons.append(icon);
    }
}

QIcon ImageList::icon(int index) const {
    return index >= 0 && index < m_icons.size() ? m_icons.at(index) : m_blank;
}

QPixmap ImageList::renderPicture(const QString& path, const QSize& size, qreal pixelRatio) {
    // With size 16 x 16 and pixelRatio 2.0 the image has 32 x 32 pixels; the ratio set at the end
    // makes it count as 16 x 16 again.
    QImage image(size * pixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (!path.isEmpty() && QFile::exists(path)) {
        QSvgRenderer renderer(path);
        if (renderer.isValid()) {
            // The painter ends with this block, before the image is converted.
            QPainter painter(&image);
            renderer.render(&painter);
        }
    }
    image.setDevicePixelRatio(pixelRatio);
    return QPixmap::fromImage(image);
}

QIcon ImageList::programIcon() {
    QIcon icon;
    for (int size : {16, 32, 48}) {
        const QString png = QStringLiteral(":/lumra/lumra-radio-%1.png").arg(size);
        if (QFile::exists(png))
            icon.addFile(png, QSize(size, size));
        else
            icon.addPixmap(
                renderPicture(QStringLiteral(":/lumra/lumra-radio.svg"), QSize(size, size)));
    }
    for (int size : {64, 128, 256})
        icon.addPixmap(renderPicture(QStringLiteral(":/lumra/lumra-radio.svg"), QSize(size, size)));
    return icon;
}
