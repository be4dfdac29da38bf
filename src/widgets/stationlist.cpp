#include "widgets/stationlist.h"

#include "base/textfold.h"

#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QToolTip>

namespace {

// The playing mark: a small triangle at the row's right end.
constexpr int MarkWidth = 9;

// The caption as far as a row can show it; a longer one ends in "…" either way.
QString shownCaption(const QString& caption) {
    if (caption.size() <= StationList::ShownCharacters)
        return caption;
    return caption.left(StationList::ShownCharacters) + QChar(0x2026);
}

// The caption without its heading (¤) or web-link (•) marker and the blanks after it.
QString searchedCaption(const QString& caption) {
    qsizetype start = 0;
    while (start < caption.size() &&
           (caption.at(start) == QChar(0x00A4) || caption.at(start) == QChar(0x2022) ||
            caption.at(start).isSpace()))
        ++start;
    return caption.mid(start);
}

class CaptionDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const bool playing = index.data(StationList::PlayingRole).toBool();
        QStyleOptionViewItem opt = option;
        if (playing)
            opt.rect.setRight(opt.rect.right() - MarkWidth);
        QStyledItemDelegate::paint(painter, opt, index);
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
        if (!isCut(view, option, index, caption)) {
            QToolTip::hideText();
            event->ignore();
            return false;
        }
        QString tip = caption.left(StationList::TooltipCharacters);
        if (tip.size() < caption.size())
            tip += QChar(0x2026);
        // Rich text escaped: the tooltip shows the caption as it is, whatever it holds.
        QToolTip::showText(event->globalPos(), Qt::convertFromPlainText(tip), view,
                           view->visualRect(index));
        return true;
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->text = shownCaption(option->text);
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
        const QStyle* style = view->style();
        const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, view);
        // The style keeps a margin on each side of the text.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        return QFontMetrics(opt.font).horizontalAdvance(caption) > textRect.width() - 2 * margin;
    }
};

} // namespace

StationList::StationList(QWidget* parent)
    : QTreeWidget(parent) {
    setItemDelegate(new CaptionDelegate(this));
    setTextElideMode(Qt::ElideRight);
}

void StationList::setMarked(QTreeWidgetItem* item, bool marked) {
    if (isMarkedPlaying(item) == marked)
        return;
    if (marked) {
        QFont bold = item->font(0);
        bold.setBold(true);
        item->setFont(0, bold);
        item->setData(0, PlayingRole, true);
        item->setData(0, Qt::AccessibleDescriptionRole, QStringLiteral("svira"));
    } else {
        item->setData(0, Qt::FontRole, QVariant());
        item->setData(0, PlayingRole, QVariant());
        item->setData(0, Qt::AccessibleDescriptionRole, QVariant());
    }
}

bool StationList::isMarkedPlaying(const QTreeWidgetItem* item) {
    return item && item->data(0, PlayingRole).toBool();
}

void StationList::setPlayingStation(const QString& caption, const QString& link) {
    m_playingCaption = caption;
    m_playingLink = link;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = topLevelItem(i);
        setMarked(item, !caption.isEmpty() && captionOf(item) == caption && linkOf(item) == link);
    }
}

void StationList::markIfPlaying(QTreeWidgetItem* item) const {
    if (!m_playingCaption.isEmpty() && captionOf(item) == m_playingCaption &&
        linkOf(item) == m_playingLink)
        setMarked(item, true);
}

QTreeWidgetItem* StationList::appendRow(const QIcon& icon, const QString& caption,
                                        const QString& link) {
    auto* item = new QTreeWidgetItem(this);
    item->setIcon(0, icon);
    item->setText(0, caption);
    item->setData(0, LinkRole, link);
    markIfPlaying(item);
    return item;
}

void StationList::keyboardSearch(const QString& search) {
    if (search.isEmpty())
        return;
    const bool goesOn =
        m_typedAt.isValid() && m_typedAt.elapsed() <= QApplication::keyboardInputInterval();
    m_typedAt.start();
    m_typed = goesOn ? m_typed + search : search;
    const int rows = topLevelItemCount();
    if (rows == 0)
        return;
    // The same letter typed again: the next row that starts with it.
    QString wanted = m_typed;
    const QString folded = foldedForSearch(m_typed);
    const bool repeated = folded.size() > 1 && folded.count(folded.at(0)) == folded.size();
    if (repeated)
        wanted = m_typed.left(1);
    QTreeWidgetItem* current = currentItem();
    const int here = current ? indexOfTopLevelItem(current) : -1;
    // A first letter (or a repeat) looks from the next row on, a longer text from this one.
    const int first = (wanted.size() == 1 || here < 0) ? here + 1 : here;
    for (int step = 0; step < rows; ++step) {
        QTreeWidgetItem* item = topLevelItem((first + step) % rows);
        if (startsWithFolded(searchedCaption(item->text(0)), wanted)) {
            setCurrentItem(item);
            scrollToItem(item);
            return;
        }
    }
}
