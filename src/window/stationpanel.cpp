/*
 * Builds the panel's children once and places them in fixed pixels. The constructor gives the logo
 * its geometry, but the list gets its place only in layOut(), which showSearchLine() runs and
 * which must also be called after the panel's height changes. StationItems feeds the list, and the
 * search line's hidden flag decides where the list begins.
 */
#include "window/stationpanel.h"

#include "widgets/imagelist.h"
#include "widgets/inputfilter.h"
#include "widgets/picture.h"
#include "widgets/searchline.h"
#include "widgets/stationlist.h"
#include "window/stationitems.h"

#include <QHeaderView>

StationPanel::StationPanel(QWidget* parent)
    : Band(parent, "Lijevi", "PANEL_LOW")
    , m_icons(new ImageList(this))
    , m_logo(new Picture(this)) {
    m_icons->setObjectName(QStringLiteral("Slicice"));
    m_logo->setObjectName(QStringLiteral("Logo"));
    m_logo->setGeometry(3, 3, 140, 60);
    m_logo->setPicture(QStringLiteral(":/lumra/logo.svg"), m_logo->size());
    m_logo->setCursor(Qt::PointingHandCursor);
    m_logo->setAccessibleName(QStringLiteral("Lumra Radio"));
    m_logo->setToolTip(QString());
    connect(m_logo, &Picture::clicked, this, &StationPanel::logoClicked);

    m_list = new StationList(this);
    m_items = new StationItems(m_icons, m_list);
    m_list->setModel(m_items);
    m_list->setObjectName(QStringLiteral("Lista"));
    m_list->setAccessibleName(QStringLiteral("Radio"));
    m_list->setHeaderHidden(true);
    m_list->header()->setStretchLastSection(false);
    m_list->setColumnWidth(0, 118);
    m_list->setRootIsDecorated(false);
    m_list->setItemsExpandable(false);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setIconSize(QSize(ImageList::IconSize, ImageList::IconSize));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    m_searchLine = new SearchLine(this);
    m_searchLine->setObjectName(QStringLiteral("Trazi"));
    m_searchLine->hide();
}

bool StationPanel::holdsSearchLine(const QObject* receiver) const {
    return isInsideWidget(receiver, m_searchLine);
}

void StationPanel::showSearchLine(bool shown) {
    // The flag must change first, because layOut() reads it.
    m_searchLine->setVisible(shown);
    layOut();
}

void StationPanel::layOut() {
    // Below the logo, inside the 3-pixel bevel; the search line, when shown, takes the top of
    // the list's place.
    int top = 63;
    // isHidden() is the line's own flag; isVisible() would also be false while the window is not
    // shown, and the list would then cover an open line.
    if (!m_searchLine->isHidden()) {
        const int lineHeight = m_searchLine->sizeHint().height();
        m_searchLine->setGeometry(3, top, 140, lineHeight);
        top += lineHeight;
    }
    // At height 400 the list gets 334 pixels, or 310 below a 24-pixel search line; a panel too low
    // gives 0, not a negative height.
    m_list->setGeometry(3, top, 140, qMax(0, height() - top - 3));
}
