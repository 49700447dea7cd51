/*
 * Breaks a run of layout items into rows that fit the offered width. arrange() does the arithmetic
 * on plain sizes; heightForWidth(), sizeHint() and setGeometry() feed it the hints of the
 * non-empty items, so what is measured matches what is placed. The layout owns its items: the
 * destructor deletes them but leaves their widgets alone, while clear() deletes both.
 */
#include "browser/FlowLayout.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

FlowLayout::Arrangement FlowLayout::arrange(const std::vector<QSizeF>& sizes, double width, double spacing) {
    Arrangement result;
    result.offsets.reserve(sizes.size());
    double x = 0;
    double y = 0;
    double rowHeight = 0;
    double widest = 0;
    for (const QSizeF& size : sizes) {
        // x > 0 keeps an item wider than the row from opening an empty row above itself. Widths
        // 50, 60 and 40 in a width of 120 with spacing 10: the second ends exactly at 120 and
        // stays, the third would start at 130 and wraps.
        if (x > 0 && x + size.width() > width) {
            y += rowHeight + spacing;
            x = 0;
            rowHeight = 0;
        }
        result.offsets.emplace_back(x, y);
        x += size.width() + spacing;
        rowHeight = std::max(rowHeight, size.height());
        // x already includes the gap after this item, so it is taken off again.
        widest = std::max(widest, x - spacing);
    }
    result.size = QSizeF(std::min(width, widest), y + rowHeight);
    return result;
}

FlowLayout::FlowLayout(double spacing, QWidget* parent) : QLayout(parent), spacing_(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) {
        delete item;
    }
}

void FlowLayout::clear() {
    while (QLayoutItem* item = takeAt(0)) {
        // The item has to be asked for its widget before it is deleted itself. An item without a
        // widget gives null, which delete accepts.
        delete item->widget();
        delete item;
    }
}

void FlowLayout::addItem(QLayoutItem* item) {
    items_.append(item);
}

int FlowLayout::count() const {
    return int(items_.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const {
    return {};
}

bool FlowLayout::hasHeightForWidth() const {
    return true;
}

QList<QLayoutItem*> FlowLayout::shownItems() const {
    // Hidden widgets take no place and no gap.
    QList<QLayoutItem*> shown;
    for (QLayoutItem* item : items_) {
        if (!item->isEmpty()) {
            shown.append(item);
        }
    }
    return shown;
}

std::vector<QSizeF> FlowLayout::itemSizes() const {
    std::vector<QSizeF> sizes;
    for (QLayoutItem* item : shownItems()) {
        sizes.push_back(QSizeF(item->sizeHint()));
    }
    return sizes;
}

int FlowLayout::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    const double inner = width - margins.left() - margins.right();
    // Rounded up, so that a fractional height of 20.4 gets 21 pixels and the last row is not cut
    // off.
    return int(std::ceil(arrange(itemSizes(), inner, spacing_).size.height())) + margins.top() + margins.bottom();
}

QSize FlowLayout::sizeHint() const {
    const QMargins margins = contentsMargins();
    const QSizeF size = arrange(itemSizes(), unboundedWidth, spacing_).size;
    return QSize(int(std::ceil(size.width())) + margins.left() + margins.right(),
                 int(std::ceil(size.height())) + margins.top() + margins.bottom());
}

QSize FlowLayout::minimumSize() const {
    // As narrow as the widest item; the height follows the width offered.
    QSize size(0, 0);
    for (QLayoutItem* item : items_) {
        if (!item->isEmpty()) {
            size = size.expandedTo(item->sizeHint());
        }
    }
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    // shown and itemSizes() pass through the same filter in the same order, so offset i belongs to
    // shown item i.
    const QList<QLayoutItem*> shown = shownItems();
    const Arrangement arrangement = arrange(itemSizes(), inner.width(), spacing_);
    for (int i = 0; i < shown.size(); ++i) {
        QLayoutItem* item = shown.at(i);
        const QPointF offset = arrangement.offsets[std::size_t(i)];
        item->setGeometry(QRect(QPoint(inner.left() + int(std::lround(offset.x())),
                                       inner.top() + int(std::lround(offset.y()))),
                                item->sizeHint()));
    }
}
