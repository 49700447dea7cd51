/*
 * Shows one sample of text as an image that the preview queue renders away from the widget. New
 * values, showing and palette changes all lead to refresh, which queues a render only when the key
 * or the ink differs from the last request; the answer comes back to the widget, sets its height
 * and repaints it. Hiding and destruction cancel the pending job. A generation number ties each
 * answer to the request that is still wanted.
 */
#include "previews/CompareBlock.h"

#include "theme/ActiveTheme.h"
#include "previews/Compare.h"
#include "previews/CompareLayout.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

CompareBlock::CompareBlock(QWidget* parent, PreviewQueue* queue)
    : QWidget(parent), queue_(queue != nullptr ? *queue : PreviewQueue::shared()) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    fitHeight();
}

CompareBlock::~CompareBlock() { cancel(); }

void CompareBlock::set(const FamilySummary& family, const QString& text, double size, double width,
                       PreviewScaling scaling, int maxLines) {
    family_ = family;
    text_ = text;
    size_ = size;
    width_ = width;
    scaling_ = scaling;
    maxLines_ = maxLines;
    setAccessibleName(QStringLiteral("Sample of ") + family.name);
    fitHeight();
    refresh();
}

double CompareBlock::scale() const { return devicePixelRatioF(); }

void CompareBlock::cancel() {
    // Raising the number makes an answer already on its way fail the check in refresh, even when
    // its job finished before the cancel reached it.
    ++generation_;
    if (job_) {
        job_->cancel();
        job_.reset();
    }
}

void CompareBlock::refresh() {
    // A hidden block just keeps its values; showEvent calls refresh again.
    if (!isVisible()) {
        return;
    }
    const bool dark = ActiveTheme::isDark();
    const double scale = this->scale();
    const QString key = CompareLayout::blockKey(family_.repPath, family_.repFaceIndex, text_, size_, width_, scale,
                                                dark, scaling_, maxLines_);
    // A new theme keeps the key; the block renders again only when its ink differs.
    const QRgb inkValue = ActiveTheme::ink().resolve(dark).rgb();
    // hideEvent clears active_, so a block shown again renders even under the same key: its last
    // job may have been cancelled before giving an image.
    if (key == key_ && active_ && inkValue == ink_) {
        return;
    }
    cancel();
    key_ = key;
    ink_ = inkValue;
    active_ = true;
    const std::uint64_t generation = generation_;
    const QColor ink = ActiveTheme::ink().resolve(dark).toRgb();
    const QColor colour = QColor::fromRgbF(ink.redF(), ink.greenF(), ink.blueF(), 1.0);
    // The work takes copies of the members, so a later set cannot change them under a running
    // render.
    job_ = queue_.render(
        [path = family_.repPath, faceIndex = static_cast<int>(family_.repFaceIndex), text = text_, size = size_,
         width = width_, scale, colour, scaling = scaling_, maxLines = maxLines_] {
            return Compare::renderBlock(path, faceIndex, text, size, width, scale, colour, scaling, maxLines);
        },
        this,
        [this, generation, scale](QImage image, bool cancelled) {
            if (cancelled || generation != generation_) {
                return;
            }
            job_.reset();
            image_ = std::move(image);
            // The scale of the request, not the current one, turns this image's pixels into
            // points.
            imageScale_ = scale;
            fitHeight();
            update();
        });
}

void CompareBlock::fitHeight() {
    double height = size_ * 1.4;
    if (!image_.isNull() && imageScale_ > 0) {
        // At size 15 the floor is 21; an image 180 pixels tall at scale 2 raises it to 90.
        height = std::max(height, image_.height() / imageScale_);
    }
    setFixedHeight(static_cast<int>(std::ceil(height)));
}

QSize CompareBlock::sizeHint() const { return {static_cast<int>(std::ceil(width_)), height()}; }

void CompareBlock::paintEvent(QPaintEvent*) {
    if (image_.isNull() || !(imageScale_ > 0)) {
        return;
    }
    QPainter painter(this);
    painter.setClipRect(rect());
    painter.drawImage(QRectF(0, 0, image_.width() / imageScale_, image_.height() / imageScale_), image_);
}

void CompareBlock::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

void CompareBlock::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    cancel();
    active_ = false;
}

void CompareBlock::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        refresh();
    }
}
