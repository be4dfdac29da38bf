#pragma once
// The station list's three 16 x 16 icons (0 station, 1 heading, 2 web link), drawn from the
// SVG pictures in the resources. A picture that is missing gives a blank icon of the same size,
// so the rows keep their alignment.

#include <QIcon>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QSize>
#include <QString>

class ImageList : public QObject {
    Q_OBJECT
public:
    explicit ImageList(QObject* parent = nullptr);

    static constexpr int IconSize = 16;
    int count() const { return int(m_icons.size()); }
    // The icon at index; a blank icon for an index outside the list.
    QIcon icon(int index) const;

    // A picture of the resources rendered at size (and at twice that for dense screens); a
    // transparent pixmap when the picture is missing or unreadable.
    static QPixmap renderPicture(const QString& path, const QSize& size, qreal pixelRatio = 1.0);
    // The program icon: the PNG renders at 16, 32 and 48 pixels and the scalable picture.
    static QIcon programIcon();

private:
    QList<QIcon> m_icons;
    QIcon m_blank;
};
