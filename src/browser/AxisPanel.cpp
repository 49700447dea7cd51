/*
 * Lets the user set the variable axes of a font face and shows a rendered sample of the result.
 * The axis values live behind one binding that the section shares with its rows: sliders, reset
 * buttons and instance menus write through axisBinding, whose setter refreshes the whole section.
 * A refresh brings the controls up to date and, when visible, starts a render. The image comes
 * back through a future, and a generation counter decides whether it is still wanted. Sliders keep
 * integer steps for QAbstractSlider, while painting and dragging use the axis's own units.
 */
#include "browser/AxisPanel.h"

#include "theme/ActiveTheme.h"
#include "theme/Icons.h"
#include "theme/Typography.h"
#include "browser/ViewParts.h"
#include "previews/PreviewQueue.h"
#include "previews/PreviewRenderer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cmath>

// ----- AxisSlider -----

namespace {

// The round thumb: accent, with a 2-pixel ring of paper inside its edge.
void drawThumb(QPainter& painter, QPointF centre, double thumb) {
    painter.setBrush(QColor(ActiveTheme::accent()));
    painter.setPen(QPen(QColor(ActiveTheme::paper()), 2));
    // The pen is centred on the ellipse, so the ellipse is drawn 1 smaller on each side: a thumb
    // of 20 gets one 18 across, and the ring ends exactly at 20.
    painter.drawEllipse(QRectF(centre.x() - thumb / 2 + 1, centre.y() - thumb / 2 + 1, thumb - 2, thumb - 2));
}

// What assistive technologies see of an axis slider: a slider whose value,
// range and step are the axis's own, not the integer steps behind it.
class AxisSliderAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit AxisSliderAccessible(AxisSlider* slider) : QAccessibleWidget(slider, QAccessible::Slider) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        // The explicit cast is needed because the result is a void pointer and the second base
        // class lies at another address than the object itself.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return slider()->axis().format(slider()->axisValue());
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return slider()->axisValue(); }
    // Goes through setAxisValue, so a value asked for from outside is held within the axis's
    // range.
    void setCurrentValue(const QVariant& value) override { slider()->setAxisValue(value.toDouble()); }
    QVariant maximumValue() const override { return slider()->axis().maximum; }
    QVariant minimumValue() const override { return slider()->axis().minimum; }
    QVariant minimumStepSize() const override { return slider()->axis().step(); }

private:
    AxisSlider* slider() const { return static_cast<AxisSlider*>(widget()); }
};

// Qt offers each factory a class name and an object; a null answer lets it go on looking. The name
// is compared as text, so it has to match the class name in the meta-object, and the cast relies
// on that match.
QAccessibleInterface* axisSliderAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("AxisSlider") && object && object->isWidgetType())
        return new AxisSliderAccessible(static_cast<AxisSlider*>(object));
    return nullptr;
}

} // namespace

AxisSlider::AxisSlider(VariationAxis axis, Binding<double> value, QWidget* parent)
    : QAbstractSlider(parent), axis_(std::move(axis)), value_(std::move(value)) {
    // A function-local static, so the factory is installed once, with the first slider, however
    // many follow.
    static const bool registered = [] {
        QAccessible::installFactory(axisSliderAccessible);
        return true;
    }();
    (void)registered;
    setOrientation(Qt::Horizontal);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(axis_.name);
    // A new range can move the current value and emit valueChanged, for example from 0 to 100 when
    // the range begins at 100 steps. The handler that writes to the binding is connected only
    // further down, so building the slider does not alter the axis value.
    setRange(steps(axis_.minimum), steps(axis_.maximum));
    setSingleStep(1);
    // A tenth of the range, but at least one step: 800 steps give 80, while 5 would otherwise give
    // 0.
    setPageStep(std::max(1, (maximum() - minimum()) / 10));
    refresh();
    // A value set through the standard slider (assistive technologies)
    // goes to the binding in the axis's units.
    connect(this, &QAbstractSlider::valueChanged, this, [this](int stepsValue) {
        // Without this check a refresh would write the rounded position back: with a step of 1, a
        // value of 412.37 would become 412 merely by being shown.
        if (!syncing_) {
            value_.set(stepsValue * axis_.step());
        }
    });
}

// Counts from zero, not from the axis's minimum, so multiplying by the step is the way back. With
// a step of 0.5, 12.3 becomes 25 steps, which stand for 12.5. The step must not be zero.
int AxisSlider::steps(double value) const {
    return int(std::lround(value / axis_.step()));
}

AxisSlider::~AxisSlider() {
    // The bubble lives in the window, which outlives the slider.
    delete bubble_.data();
}

void AxisSlider::refresh() {
    syncing_ = true;
    const double current = value_.get();
    // NaN has no meaningful rounding, so it is shown at the minimum, as axisValue reports it.
    setValue(steps(std::isnan(current) ? axis_.minimum : current));
    syncing_ = false;
    // setValue repaints only when the whole step changes, but the thumb is drawn at the exact
    // value, so a repaint is asked for in any case.
    update();
}

// Built from the present width at each call, so painting, dragging and the bubble agree after a
// resize.
AxisRules::Slider AxisSlider::geometry() const {
    return AxisRules::Slider{double(width()), AxisRules::sliderThumb};
}

QSize AxisSlider::sizeHint() const {
    return QSize(200, int(AxisRules::sliderHeight));
}

QSize AxisSlider::minimumSizeHint() const {
    return QSize(int(AxisRules::sliderThumb), int(AxisRules::sliderHeight));
}

void AxisSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AxisRules::Slider slider = geometry();
    // Read from the binding and not from the slider's position, so the thumb can stand between two
    // steps.
    const double value = value_.get();
    const double x = slider.thumbCentre(value, axis_);
    const double middle = height() / 2.0;
    const double track = AxisRules::sliderTrack;
    const double thumb = slider.thumb;
    QColor accent = ActiveTheme::accent();

    painter.setPen(Qt::NoPen);
    QColor faint = accent;
    faint.setAlphaF(0.3);
    painter.setBrush(faint);
    painter.drawRoundedRect(QRectF(0, middle - track / 2, width(), track), track / 2, track / 2);
    painter.setBrush(accent);
    // The filled part ends at the thumb's centre; its rounded end lies beneath the thumb, which is
    // drawn last.
    painter.drawRoundedRect(QRectF(0, middle - track / 2, x, track), track / 2, track / 2);

    drawThumb(painter, QPointF(x, middle), thumb);
}

namespace {

// What a drag shows around the thumb: the halo (twice the thumb across) and
// the value bubble 34 above the thumb's top edge. Both reach beyond the
// slider's 28 pixels, over the rows around it, so they are drawn by a widget
// of the window, which draws the thumb again over the halo.
class DragOverlay final : public QWidget {
public:
    explicit DragOverlay(QWidget* parent) : QWidget(parent) {
        // The raised overlay reaches over neighbouring rows, so mouse events have to pass through
        // to what lies beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setObjectName(QStringLiteral("dragOverlay"));
        setFont(Typography::uiFont(TextStyle::caption, QFont::DemiBold, ActiveTheme::isDark()));
    }

    // Places the overlay for a thumb centred at `centre` (in the parent) and
    // the bubble's text.
    void show(QPointF centre, double thumb, const QString& text) {
        text_ = text;
        thumb_ = thumb;
        const QFontMetricsF metrics(font());
        // A text 30.2 wide and 13.5 high gives a bubble of 47 by 24: rounded up to 31 and 14, with
        // 8 added at each side and 5 above and below.
        bubble_ = QSizeF(std::ceil(metrics.horizontalAdvance(text_)) + 16, std::ceil(metrics.height()) + 10);
        // The halo's radius is the whole thumb, so the overlay must reach that far even when the
        // bubble is narrow. The extra 1 leaves room for smoothed edges. For a thumb of 20 and a
        // bubble 47 wide this is 24.5.
        const double halfWidth = std::max(thumb, bubble_.width() / 2) + 1;
        const double above = thumb / 2 + 34;
        const double below = thumb + 1;
        setGeometry(QRectF(centre.x() - halfWidth, centre.y() - above, 2 * halfWidth, above + below).toAlignedRect());
        // Aligning to whole pixels can move the corner outwards, so the centre is taken from the
        // real geometry. With a centre at 100.3 and a half width of 24.5, the left edge goes from
        // 75.8 to 75 and the centre lies at 25.3.
        centre_ = centre - QPointF(geometry().topLeft());
        // Qualified because the show with three arguments hides the one of the base class.
        QWidget::show();
        raise();
        update();
    }
    const QString& text() const { return text_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor halo = ActiveTheme::accent();
        halo.setAlphaF(0.25);
        painter.setPen(Qt::NoPen);
        painter.setBrush(halo);
        painter.drawEllipse(centre_, thumb_, thumb_);
        drawThumb(painter, centre_, thumb_);
        // Uses the same distance above the centre as show does when it sizes the overlay; changing
        // only one of them would cut the bubble off or leave a gap.
        const QRectF bubble(centre_.x() - bubble_.width() / 2, centre_.y() - thumb_ / 2 - 34, bubble_.width(),
                            bubble_.height());
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(ActiveTheme::accent()));
        painter.drawRoundedRect(bubble, bubble.height() / 2, bubble.height() / 2);
        painter.setPen(QColor(ActiveTheme::onAccent()));
        painter.drawText(bubble, Qt::AlignCenter, text_);
    }

private:
    QString text_;
    double thumb_ = 20;
    QSizeF bubble_;
    QPointF centre_;
};

} // namespace

// Makes the overlay at the first drag and then reuses it. It is a child of the window, so the
// slider's place is mapped into the window's coordinates before the thumb's centre is added.
void AxisSlider::showBubble() {
    QWidget* host = window();
    if (!bubble_) {
        bubble_ = new DragOverlay(host);
    }
    const AxisRules::Slider slider = geometry();
    const QPointF centre(slider.thumbCentre(value_.get(), axis_), height() / 2.0);
    // The cast holds because bubble_ is given nothing but a DragOverlay, just above.
    static_cast<DragOverlay*>(bubble_.data())
        ->show(QPointF(mapTo(host, QPoint(0, 0))) + centre, slider.thumb, axis_.format(value_.get()));
}

void AxisSlider::hideBubble() {
    if (bubble_) {
        bubble_->hide();
    }
}

// Takes the value straight from the pointer's position, without rounding to whole steps. The
// binding is set first, because refresh and showBubble both read the value back from it.
void AxisSlider::dragTo(double x) {
    dragging_ = true;
    value_.set(geometry().valueAt(x, axis_));
    refresh();
    showBubble();
}

void AxisSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        // Ignored, the press goes on to the parent widget.
        event->ignore();
        return;
    }
    // A press anywhere on the slider moves the thumb there at once; it need not hit the thumb.
    dragTo(event->position().x());
}

void AxisSlider::mouseMoveEvent(QMouseEvent* event) {
    // During a move the event names no single button, so the held ones are tested.
    if (event->buttons() & Qt::LeftButton) {
        dragTo(event->position().x());
    }
}

void AxisSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        dragging_ = false;
        hideBubble();
        update();
    }
}

void AxisSlider::keyPressEvent(QKeyEvent* event) {
    // The drawn slider has no keys of its own.
    event->ignore();
}

void AxisSlider::wheelEvent(QWheelEvent* event) {
    // The wheel scrolls the pane past the slider; it moves only a slider
    // that has the focus.
    if (!hasFocus()) {
        event->ignore();
        return;
    }
    QAbstractSlider::wheelEvent(event);
}

// Never answers NaN for an axis whose range is made of numbers, so assistive technologies get a
// usable value.
double AxisSlider::axisValue() const {
    const double current = value_.get();
    return std::isnan(current) ? axis_.minimum : current;
}

void AxisSlider::setAxisValue(double value) {
    value_.set(std::clamp(value, axis_.minimum, axis_.maximum));
    // The binding need not tell the slider of a change, so the slider updates itself.
    refresh();
}

// ----- AxisStrip -----

AxisStrip::AxisStrip(QWidget* parent) : QWidget(parent) {
    // The height is fixed whether or not there is an image, so the rows below do not move when the
    // first one arrives.
    setFixedHeight(int(AxisRules::stripHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The previous image stays on screen until this call, so there is no blank strip while a new one
// is being rendered.
void AxisStrip::setImage(const QImage& image) {
    image_ = image;
    update();
}

QSize AxisStrip::sizeHint() const {
    return QSize(int(AxisRules::sampleWidth), int(AxisRules::stripHeight));
}

void AxisStrip::paintEvent(QPaintEvent*) {
    if (image_.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.setClipRect(rect());
    // Image pixels are turned into layout units: 640 pixels at a ratio of 2 take up 320. The
    // fallback to 1 avoids a division by zero.
    const double ratio = image_.devicePixelRatio() > 0 ? image_.devicePixelRatio() : 1;
    const QSizeF size(image_.width() / ratio, image_.height() / ratio);
    // Leading edge, centred in the strip's height.
    painter.drawImage(QRectF(QPointF(0, (height() - size.height()) / 2), size), image_);
}

// ----- AxisSection -----

namespace {

// The instance menu's label: a list mark and a small chevron, 6 apart.
QIcon instanceMenuIcon(const QColor& colour) {
    const int side = Icons::barIconSide;
    const int chevron = 10;
    const qreal ratio = 2;
    // Drawn at twice the size, so the icon stays sharp on a screen with a ratio of 2. The 6 and
    // the chevron's 10 are the 16 that makeRow adds to the icon size; they have to change
    // together.
    QPixmap pixmap(QSize(side + 6 + chevron, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    Icons::paint(painter, QRectF(0, 0, side, side), QStringLiteral("list.bullet"), colour);
    Icons::paint(painter, QRectF(side + 6, (side - chevron) / 2.0, chevron, chevron), QStringLiteral("chevron.down"),
                 colour);
    // Painting has to be over before the pixmap is handed to the icon.
    painter.end();
    return QIcon(pixmap);
}

} // namespace

AxisSection::AxisSection(QString familyName, QString path, std::int64_t faceIndex, std::vector<VariationAxis> axes,
                         Binding<AxisValues> values, std::function<QString()> previewText, Renderer renderer,
                         QWidget* parent)
    : QWidget(parent), familyName_(std::move(familyName)), path_(std::move(path)), faceIndex_(faceIndex),
      axes_(std::move(axes)), values_(std::move(values)), previewText_(std::move(previewText)),
      renderer_(std::move(renderer)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    auto* heading = new QHBoxLayout;
    heading->addWidget(ViewParts::label(QStringLiteral("Variable axes"), TextStyle::headline, ActiveTheme::ink()));
    heading->addStretch(1);
    resetAll_ = ViewParts::linkButton(QStringLiteral("Reset all"), TextStyle::subheadline);
    connect(resetAll_, &QPushButton::clicked, this, [this] {
        // An empty set of values resets the axes together. This goes to the shared binding
        // directly and not through axisBinding, so the refresh has to be called here.
        values_.set({});
        refresh();
    });
    heading->addWidget(resetAll_);
    layout->addLayout(heading);

    strip_ = new AxisStrip(this);
    strip_->setAccessibleName(AxisRules::previewLabel(familyName_));
    layout->addWidget(strip_);

    rows_.reserve(axes_.size());
    for (const VariationAxis& axis : axes_) {
        rows_.push_back(Row{axis});
    }
    for (Row& row : rows_) {
        layout->addWidget(makeRow(row));
    }
    // Uses the reset button and slider of each row, so it comes after makeRow has filled them in.
    // The section is not visible yet; the first render waits for showEvent.
    refresh();
}

// Narrows the shared values to one axis. The axis is copied, but the section is held by a plain
// pointer, so the binding must not be used after the section is gone.
Binding<double> AxisSection::axisBinding(const VariationAxis& axis) {
    return Binding<double>{[this, axis] { return AxisRules::read(values_.get(), axis); },
                           [this, axis](double value) {
                               // Reads the present values, changes one axis and stores the whole
                               // set, so the other axes keep theirs.
                               values_.set(AxisRules::write(values_.get(), axis, value));
                               // Reaches the slider that caused the change as well; its syncing
                               // flag keeps that from turning into another write.
                               refresh();
                           }};
}

// Fills in the row's reset and slider pointers, which refresh relies on, and returns the widget
// for the caller to place.
QWidget* AxisSection::makeRow(Row& row) {
    const VariationAxis& axis = row.axis;
    auto* widget = new QWidget(this);
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(ViewParts::label(axis.name, TextStyle::callout, QFont::Medium, ActiveTheme::ink()));
    auto* info = new IconView(QStringLiteral("info.circle"), ActiveTheme::muted());
    info->setToolTip(axis.help());
    header->addWidget(info);
    header->addStretch(1);

    row.reset = ViewParts::iconButton(QStringLiteral("arrow.counterclockwise"), ActiveTheme::ink(),
                                      AxisRules::resetHelp(axis));
    row.reset->setAccessibleName(AxisRules::resetLabel(axis));
    const Binding<double> binding = axisBinding(axis);
    // The binding and the axis are captured by copy, since the local ones end with this method
    // while the button lives on.
    connect(row.reset, &QToolButton::clicked, this, [binding, axis] { binding.set(axis.defaultValue); });
    header->addWidget(row.reset);

    if (AxisRules::showsInstances(axis)) {
        auto* menuButton = new QToolButton(widget);
        menuButton->setIcon(instanceMenuIcon(ActiveTheme::ink()));
        menuButton->setIconSize(QSize(Icons::barIconSide + 16, Icons::barIconSide));
        menuButton->setPopupMode(QToolButton::InstantPopup);
        menuButton->setToolTip(AxisRules::instancesHelp(axis));
        menuButton->setAccessibleName(AxisRules::instancesLabel(axis));
        menuButton->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid %1; border-radius: 12px; "
                                                 "padding: 4px 12px; background: transparent; }"
                                                 "QToolButton::menu-indicator { image: none; width: 0px; }")
                                      .arg(QColor(ActiveTheme::muted()).name()));
        // setMenu does not take ownership, so the menu gets the button as its parent and goes with
        // it.
        auto* menu = new QMenu(menuButton);
        for (const AxisInstance& instance : axis.instances) {
            QAction* action = menu->addAction(AxisRules::instanceTitle(axis, instance));
            connect(action, &QAction::triggered, this, [binding, value = instance.value] { binding.set(value); });
        }
        menuButton->setMenu(menu);
        header->addWidget(menuButton);
    }
    column->addLayout(header);

    row.slider = new AxisSlider(axis, binding, widget);
    column->addWidget(row.slider);
    return widget;
}

// Can be called at any time after construction, also when nothing has changed: startRender
// compares keys and does no work twice.
void AxisSection::refresh() {
    const AxisValues& values = values_.get();
    resetAll_->setVisible(AxisRules::showsResetAll(values));
    for (Row& row : rows_) {
        row.reset->setVisible(AxisRules::showsReset(values, row.axis));
        row.slider->refresh();
    }
    // A hidden section renders nothing; showEvent makes up for it with the values current by then.
    if (isVisible()) {
        startRender();
    }
}

// Gathers what the sample depends on apart from the ink colour. The preview text is asked for anew
// each time, and a missing function counts as an empty text.
AxisRules::SampleKey AxisSection::sampleKey() const {
    return AxisRules::SampleKey{values_.get(), AxisRules::sampleText(previewText_ ? previewText_() : QString()),
                                path_,         faceIndex_,
                                ActiveTheme::isDark(), devicePixelRatioF()};
}

void AxisSection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    startRender();
}

void AxisSection::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Another screen may have another pixel ratio, and a new palette may bring another ink.
    // Repeated events cost little, because an unchanged key ends the render at once.
    if (event->type() == QEvent::ScreenChangeInternal || event->type() == QEvent::PaletteChange) {
        startRender();
    }
}

void AxisSection::startRender() {
    const AxisRules::SampleKey key = sampleKey();
    const QRgb ink = QColor(ActiveTheme::ink()).rgb();
    // The ink is compared besides the key, because the key only says whether the theme is dark,
    // and the colour could differ within that.
    if (renderedKey_ && *renderedKey_ == key && renderedInk_ == ink) {
        return;
    }
    // Noted at the start and not on arrival, so a second refresh during a render does not ask for
    // the same image again.
    renderedKey_ = key;
    renderedInk_ = ink;
    // Raising the counter makes each earlier request stale, both for the wanted check and for the
    // answer.
    const std::uint64_t generation = ++*renderGeneration_;
    if (!renderer_) {
        return;
    }
    rendersStarted_ += 1;
    // Captures the counter's pointer and not the section, so that asking whether a render is still
    // wanted does not touch the section.
    std::function<bool()> wanted = [latest = renderGeneration_, generation] { return latest->load() == generation; };
    QFuture<QImage> future = renderer_(key, QColor(ActiveTheme::ink()), std::move(wanted));
    QPointer<AxisSection> self(this);
    // Every change of key renders at once; an answer for an older key is
    // dropped, so a stale image never replaces a newer one.
    auto apply = [](QPointer<AxisSection> self, std::uint64_t generation, QFuture<QImage> future) -> QCoro::Task<void> {
        // The section, generation and future are parameters and not captures: a coroutine keeps
        // its parameters across the wait, while the lambda itself is gone once startRender
        // returns.
        const QImage image = co_await future;
        // The section may have been deleted during the wait, so the pointer is tested before
        // anything is read through it. A null image leaves the last good one in place.
        if (!self || generation != self->renderGeneration_->load() || image.isNull()) {
            co_return;
        }
        self->strip_->setImage(image);
    };
    // The task is not kept: a QCoro task starts at once and runs on by itself when its handle is
    // dropped.
    apply(self, generation, std::move(future));
}

// Turns the queue's callback into the future that startRender waits for.
AxisSection::Renderer AxisSection::previewRenderer() {
    return [](const AxisRules::SampleKey& key, QColor ink, std::function<bool()> wanted) {
        // Shared because QPromise can only be moved, while the completion callback may have to be
        // copied.
        auto promise = std::make_shared<QPromise<QImage>>();
        promise->start();
        QFuture<QImage> future = promise->future();
        const QColor colour = QColor::fromRgbF(ink.redF(), ink.greenF(), ink.blueF(), 1.0);
        PreviewQueue::shared().render(
            [key, colour, wanted = std::move(wanted)] {
                // A newer key was asked for before this one started.
                if (wanted && !wanted()) {
                    // The null image still passes through the completion callback, so the promise
                    // is finished and the waiting coroutine ends without changing the strip.
                    return QImage();
                }
                return PreviewRenderer::render(key.path, static_cast<int>(key.faceIndex), key.text,
                                               AxisRules::sampleSize, AxisRules::sampleWidth, key.scale, colour,
                                               PreviewScaling::trueSize, key.values);
            },
            nullptr,
            [promise](QImage image, bool) {
                // The result has to be added before finish, as a finished promise takes no more
                // results and finishing is what wakes the waiting side.
                promise->addResult(image);
                promise->finish();
            });
        return future;
    };
}
