/*
 * Shows a preview while the widget is visible. Requests wait in pending_; refresh passes them to
 * the loader with the current pixel ratio and appearance, on a new request, a show or a palette or
 * style change. The loader's signal schedules the repaint that draws its picture.
 */
#include "previews/PreviewView.h"

#include "theme/ActiveTheme.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

PreviewView::PreviewView(QWidget* parent, PreviewQueue* queue, PreviewCache* cache)
    : QWidget(parent), loader_(this, queue, cache) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&loader_, &PreviewLoader::changed, this, qOverload<>(&QWidget::update));
}

void PreviewView::setRequest(const PreviewRequest& request) {
    // Read before both members are overwritten; the first request always sets the height.
    const bool heightChanged = !hasRequest_ || pending_.frameHeight() != request.frameHeight();
    pending_ = request;
    hasRequest_ = true;
    setAccessibleName(QStringLiteral("Preview of ") + request.family.name);
    if (heightChanged) {
        setFixedHeight(static_cast<int>(std::ceil(request.frameHeight())));
        updateGeometry();
    }
    refresh();
}

void PreviewView::refresh() {
    // A request made while hidden starts no render; showEvent picks it up later.
    if (hasRequest_ && isVisible()) {
        loader_.show(pending_, devicePixelRatioF(), ActiveTheme::isDark());
    }
}

QSize PreviewView::sizeHint() const {
    return {static_cast<int>(std::ceil(pending_.width)), static_cast<int>(std::ceil(pending_.frameHeight()))};
}

QSize PreviewView::minimumSizeHint() const { return {0, static_cast<int>(std::ceil(pending_.frameHeight()))}; }

void PreviewView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    loader_.paint(painter, QRectF(rect()));
}

void PreviewView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The widget already counts as visible here, so refresh goes through.
    refresh();
}

void PreviewView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    loader_.stop();
}

void PreviewView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A new theme or appearance reaches windows as a new palette.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        refresh();
    }
}
