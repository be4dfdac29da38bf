#include "widgets/stationlist.h"

#include "base/textfold.h"
#include "widgets/tooltiptext.h"

#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QToolTip>

#include <cmath>

namespace {

// The playing mark: a small triangle at the row's right end.
constexpr int MarkWidth = 9;
// A dimmed row (a station the list server found dead) is drawn this opaque.
constexpr qreal DimmedOpacity = 0.45;
// The favourite mark: a small star, left of the playing mark.
constexpr int StarWidth = 10;

void paintStar(QPainter* painter, const QRectF& box) {
    QPolygonF star;
    const QPointF centre = box.center();
    const double outer = box.width() / 2.0;
    const double inner = outer * 0.45;
    for (int i = 0; i < 10; ++i) {
        const double angle = -M_PI / 2 + i * M_PI / 5;
        const double r = i % 2 ? inner : outer;
        star << centre + QPointF(r * std::cos(angle), r * std::sin(angle));
    }
    painter->drawPolygon(star);
}

// The caption as far as a row can show it; a longer one ends in "…" either way.
QString shownCaption(const QString& caption) {
    if (caption.size() <= StationList::ShownCharacters)
        return caption;
    return caption.left(StationList::ShownCharacters) + QChar(0x2026);
}

class CaptionDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const bool playing = index.data(StationList::PlayingRole).toBool();
        const bool favourite = index.data(StationList::FavouriteRole).toBool();
        QStyleOptionViewItem opt = option;
        if (playing)
            opt.rect.setRight(opt.rect.right() - MarkWidth);
        if (favourite)
            opt.rect.setRight(opt.rect.right() - StarWidth);
        const bool dimmed = index.data(StationList::DimmedRole).toBool();
        // Faded whatever colours the skin gives the text: its disabled text colour is hardly
        // darker than the normal one.
        if (dimmed) {
            painter->save();
            painter->setOpacity(DimmedOpacity);
        }
        QStyledItemDelegate::paint(painter, opt, index);
        if (dimmed)
            painter->restore();
        if (favourite) {
            const int right = option.rect.right() - (playing ? MarkWidth : 0);
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(QColor(0xff, 0x99, 0x00));
            paintStar(painter, QRectF(right - StarWidth + 1, option.rect.center().y() - 4, 8, 8));
            painter->restore();
        }
        if (!playing)
            return;
        const QRect mark(option.rect.right() - MarkWidth + 2, option.rect.center().y() - 3, 5, 7);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(option.palette.color(
            option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
        const QPointF triangle[] = {mark.topLeft(), QPointF(mark.right() + 1, mark.center().y()),
                                    QPointF(mark.left(), mark.bottom() + 1)};
        painter->drawPolygon(triangle, 3);
        painter->restore();
    }

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event->type() != QEvent::ToolTip || !index.isValid())
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        const QString caption = index.data(Qt::DisplayRole).toString();
        const QString state = index.data(StationList::StateTextRole).toString();
        const bool cut = isCut(view, option, index, caption);
        if (!cut && state.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
            return false;
        }
        // Rich text escaped: the tooltip shows the caption and the state as they are,
        // whatever they hold.
        QString tip;
        if (cut) {
            QString text = caption.left(StationList::TooltipCharacters);
            if (text.size() < caption.size())
                text += QChar(0x2026);
            tip = Qt::convertFromPlainText(text);
        }
        if (!state.isEmpty()) {
            QString text = state.left(StationList::TooltipCharacters);
            if (text.size() < state.size())
                text += QChar(0x2026);
            // A song's title on one line, as it is read; only a long text wraps.
            tip += toolTipText({text});
        }
        QToolTip::showText(event->globalPos(), tip, view, view->visualRect(index));
        return true;
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->text = shownCaption(option->text);
        // The icon as the style greys a disabled one, while the row stays enabled: a dead
        // station can still be chosen. Its text is faded in paint().
        if (index.data(StationList::DimmedRole).toBool())
            option->icon = QIcon(option->icon.pixmap(option->decorationSize, QIcon::Disabled));
    }

private:
    bool isCut(QAbstractItemView* view, const QStyleOptionViewItem& option,
               const QModelIndex& index, const QString& caption) const {
        if (caption.size() > StationList::ShownCharacters)
            return true;
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        if (index.data(StationList::PlayingRole).toBool())
            opt.rect.setRight(opt.rect.right() - MarkWidth);
        if (index.data(StationList::FavouriteRole).toBool())
            opt.rect.setRight(opt.rect.right() - StarWidth);
        const QStyle* style = view->style();
        const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, view);
        // The style keeps a margin on each side of the text.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        return QFontMetrics(opt.font).horizontalAdvance(caption) > textRect.width() - 2 * margin;
    }
};

} // namespace

StationList::StationList(QWidget* parent)
    : QTreeView(parent) {
    setItemDelegate(new CaptionDelegate(this));
    setTextElideMode(Qt::ElideRight);
    connect(this, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { emit rowDoubleClicked(index.row()); });
}

QModelIndex StationList::rowIndex(int row) const {
    return model() ? model()->index(row, 0) : QModelIndex();
}

int StationList::rowCount() const {
    return model() ? model()->rowCount() : 0;
}

QString StationList::captionAt(int row) const {
    return rowIndex(row).data(Qt::DisplayRole).toString();
}

QString StationList::linkAt(int row) const {
    return rowIndex(row).data(LinkRole).toString();
}

QIcon StationList::iconAt(int row) const {
    return rowIndex(row).data(Qt::DecorationRole).value<QIcon>();
}

bool StationList::isMarkedPlaying(int row) const {
    return rowIndex(row).data(PlayingRole).toBool();
}

bool StationList::isMarkedFavourite(int row) const {
    return rowIndex(row).data(FavouriteRole).toBool();
}

QRect StationList::rowRect(int row) const {
    return visualRect(rowIndex(row));
}

int StationList::findRow(const QString& caption) const {
    for (int row = 0; row < rowCount(); ++row)
        if (captionAt(row) == caption)
            return row;
    return -1;
}

int StationList::selectedRow() const {
    const QModelIndexList selected =
        selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    return selected.isEmpty() ? -1 : selected.first().row();
}

int StationList::currentRow() const {
    return currentIndex().isValid() ? currentIndex().row() : -1;
}

void StationList::selectRow(int row) {
    const QModelIndex index = rowIndex(row);
    setCurrentIndex(index);
    scrollTo(index);
}

void StationList::keyboardSearch(const QString& search) {
    if (search.isEmpty())
        return;
    if (m_typingSearches) {
        emit typed(search);
        return;
    }
    const bool goesOn =
        m_typedAt.isValid() && m_typedAt.elapsed() <= QApplication::keyboardInputInterval();
    m_typedAt.start();
    m_typed = goesOn ? m_typed + search : search;
    const int rows = rowCount();
    if (rows == 0)
        return;
    // The same letter typed again: the next row that starts with it.
    QString wanted = m_typed;
    const QString folded = foldedForSearch(m_typed);
    const bool repeated = folded.size() > 1 && folded.count(folded.at(0)) == folded.size();
    if (repeated)
        wanted = m_typed.left(1);
    const int here = currentRow();
    // A first letter (or a repeat) looks from the next row on, a longer text from this one.
    const int first = (wanted.size() == 1 || here < 0) ? here + 1 : here;
    for (int step = 0; step < rows; ++step) {
        const int row = (first + step) % rows;
        if (startsWithFolded(searchedCaption(captionAt(row)).toString(), wanted)) {
            selectRow(row);
            return;
        }
    }
}
