/*
 * Draws and drives the controls for picking a theme, along with small previews of it and a scroll
 * area capped to the screen. The bar, swatches and picker paint from a copy of the colours, which
 * setColours replaces in place. Pointer, key and accessibility input on the bar moves its knob
 * first and then ends in apply, which repaints, announces the value and passes on a colour to
 * adopt. The picker writes a click through its binding and reads the selection back from it.
 * Previews choose light or dark by their own flag, whatever the app itself shows.
 */
#include "settings/ThemeControls.h"

#include "theme/ActiveTheme.h"
#include "theme/Typography.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <cmath>

namespace {

QColor withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(float(alpha));
    return colour;
}

// A capsule's rounded rectangle.
void fillCapsule(QPainter& painter, const QRectF& rect, const QBrush& brush) {
    // Half the height as the radius turns both ends into half circles: the 18 high track gets a
    // radius of 9.
    const double radius = rect.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(brush);
    painter.drawRoundedRect(rect, radius, radius);
}

// A ring of the given width that lies inside the edge of a circle.
void ringInside(QPainter& painter, const QRectF& circle, double width, const QColor& colour) {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colour, width));
    // A pen is centred on the outline it draws, so the outline moves in by half the pen's width: a
    // ring 3 wide moves in by 1.5, and its outer edge then meets the circle.
    const double inset = width / 2;
    painter.drawEllipse(circle.adjusted(inset, inset, -inset, -inset));
}

// The bar leaves this much room at each side for its focus ring, which lies
// outside the track.
constexpr int ringRoom = 4;

// The bar as screen readers see it: an adjustable element with the position
// as its value.
class SpectrumBarAccessible final : public QAccessibleWidget {
public:
    explicit SpectrumBarAccessible(SpectrumBar* bar) : QAccessibleWidget(bar, QAccessible::Slider) {}

    // The value is worked out from the knob at each query, so there is no second copy to keep in
    // step.
    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name: return QStringLiteral("Custom color");
        case QAccessible::Value: return bar()->accessibleValue();
        default: return QAccessibleWidget::text(t);
        }
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QStringList actionNames() const override {
        return {QAccessibleActionInterface::increaseAction(), QAccessibleActionInterface::decreaseAction()};
    }
    // Both actions end in SpectrumBar::apply, just as a key press does, so an adjustment from a
    // screen reader also repaints the bar and can reach the host. Other names do nothing.
    void doAction(const QString& name) override {
        if (name == QAccessibleActionInterface::increaseAction())
            bar()->increment();
        else if (name == QAccessibleActionInterface::decreaseAction())
            bar()->decrement();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // The cast holds because the constructor accepts nothing but a SpectrumBar.
    SpectrumBar* bar() const { return static_cast<SpectrumBar*>(widget()); }
};

// Qt asks the installed factories in turn, and null leaves the object to the others. The class
// name check is what makes the cast to SpectrumBar valid, so it must change along with the class's
// name.
QAccessibleInterface* spectrumBarAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("SpectrumBar") && object && object->isWidgetType())
        return new SpectrumBarAccessible(static_cast<SpectrumBar*>(object));
    return nullptr;
}

// One segment of a picker: its label on a capsule, accent-filled when selected.
class SegmentButton final : public QAbstractButton {
public:
    // Keeps a pointer to the colours instead of a copy, so a change in the picker shows at the
    // segment's next repaint. What it points to must last for as long as the segment paints.
    SegmentButton(const QString& label, const ControlColours* colours, QWidget* parent)
        : QAbstractButton(parent), colours_(colours) {
        setText(label);
        setAccessibleName(label);
        setCheckable(true);
        // Focus comes by keyboard but not by a click, so the focus ring doesn't appear around a
        // segment picked with the mouse.
        setFocusPolicy(Qt::TabFocus);
        setFont(Typography::uiFont(TextStyle::body, ActiveTheme::isDark()));
    }
    QSize sizeHint() const override {
        // Leaves 14 pixels on each side of the label, with a floor for short ones: a label 50 wide
        // gives 78, one 30 wide gives 64.
        return {std::max(64, fontMetrics().horizontalAdvance(text()) + 28), 24};
    }

protected:
    // Left empty so that a click doesn't toggle the check mark, as QAbstractButton would. The
    // picker's refresh sets it from the binding instead, so clicking the selected segment can't
    // clear it.
    void nextCheckState() override {}
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isChecked())
            fillCapsule(painter, QRectF(rect()), colours_->accent);
        if (hasFocus()) {
            painter.setPen(QPen(colours_->accent, 2));
            painter.setBrush(Qt::NoBrush);
            // At the hinted height of 24 the inset leaves 22, and a radius of 11 is half of that,
            // so the ring follows the capsule's shape.
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 11, 11);
        }
        painter.setPen(isChecked() ? colours_->onAccent : colours_->ink);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    const ControlColours* colours_;
};

} // namespace

// Resolves the light or dark half of each token once. The result holds plain colours, so a change
// of theme or appearance needs a new one.
ControlColours ControlColours::of(const Palette::Theme& theme, bool dark) {
    const auto pick = [dark](const Palette::Token& token) { return ActiveTheme::rgb(dark ? token.dark : token.light); };
    return ControlColours{pick(theme.accent), pick(theme.onAccent), pick(theme.ink), pick(Palette::controlFill(theme))};
}

ControlColours ControlColours::active() {
    return of(ActiveTheme::current(), ActiveTheme::isDark());
}

// ----- SpectrumBar -----

SpectrumBar::SpectrumBar(std::optional<Palette::Packed> seed, Choose choose, QWidget* parent)
    : QWidget(parent), knob_(seed), choose_(std::move(choose)), colours_(ControlColours::active()) {
    // A static initialiser runs once per process, so further bars don't install the factory again.
    static const bool registered = [] {
        QAccessible::installFactory(spectrumBarAccessible);
        return true;
    }();
    (void)registered;
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Custom color"));
    // Placing the knob here gives accessibleValue a right answer even before the bar is first
    // shown.
    knob_.shown();
}

QSize SpectrumBar::sizeHint() const {
    return {300, int(SpectrumBarRules::height)};
}

QSize SpectrumBar::minimumSizeHint() const {
    // Room for the ring on both sides plus one pixel of track: 2 * 4 + 1 = 9.
    return {2 * ringRoom + 1, int(SpectrumBarRules::height)};
}

void SpectrumBar::setSeed(std::optional<Palette::Packed> seed) {
    // Handing an equal seed to seedChanged could pull the knob back from a colour the host hasn't
    // adopted, so it stops here.
    if (seed == knob_.seed())
        return;
    knob_.seedChanged(seed);
    update();
}

QString SpectrumBar::accessibleValue() const {
    return SpectrumBarRules::accessibleValue(knob_.position());
}

void SpectrumBar::setColours(const ControlColours& colours) {
    colours_ = colours;
    update();
}

// Runs after the knob has moved, so the repaint and the announcement happen even when there is no
// colour to adopt. The host comes last: if it answers with setSeed and the same colour, the knob
// already stands on that colour and stays put.
void SpectrumBar::apply(std::optional<Palette::Packed> chosen) {
    update();
    QAccessibleValueChangeEvent event(this, accessibleValue());
    QAccessible::updateAccessibility(&event);
    if (chosen && choose_)
        choose_(*chosen);
}

void SpectrumBar::increment() {
    // With no knob showing, the first step goes from 0.5 to 0.52. From 0.99 it stops at 1, because
    // moveTo clamps.
    apply(knob_.step(SpectrumBarRules::adjustStep));
}

void SpectrumBar::decrement() {
    apply(knob_.step(-SpectrumBarRules::adjustStep));
}

void SpectrumBar::showEvent(QShowEvent* event) {
    // Each show event places the knob from the seed again, so a position the user dragged to lasts
    // no longer than until the next one.
    knob_.shown();
    QWidget::showEvent(event);
}

void SpectrumBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // The track starts ringRoom pixels in, so both the width and x are measured from there: in a
    // widget 332 wide, x = 166 becomes 162 on a track of 324, which is position 0.5.
    const double barWidth = width() - 2 * ringRoom;
    apply(knob_.moveTo(SpectrumBarRules::positionAt(event->position().x() - ringRoom, barWidth)));
}

void SpectrumBar::mouseMoveEvent(QMouseEvent* event) {
    // A move event names no single button, so the held ones are tested instead. Qt keeps sending
    // moves to the widget that took the press, so a drag beyond either end arrives here and is
    // clamped to 0 or 1.
    if (!(event->buttons() & Qt::LeftButton))
        return QWidget::mouseMoveEvent(event);
    const double barWidth = width() - 2 * ringRoom;
    apply(knob_.moveTo(SpectrumBarRules::positionAt(event->position().x() - ringRoom, barWidth)));
}

void SpectrumBar::keyPressEvent(QKeyEvent* event) {
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    switch (event->key()) {
    case Qt::Key_Left: apply(knob_.step(rightToLeft ? SpectrumBarRules::keyStep : -SpectrumBarRules::keyStep)); break;
    case Qt::Key_Right: apply(knob_.step(rightToLeft ? -SpectrumBarRules::keyStep : SpectrumBarRules::keyStep)); break;
    default: QWidget::keyPressEvent(event);
    }
}

void SpectrumBar::focusInEvent(QFocusEvent* event) {
    update();
    QWidget::focusInEvent(event);
}

void SpectrumBar::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
}

void SpectrumBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double barWidth = width() - 2 * ringRoom;
    // Centres the track in the bar: (28 - 18) / 2 = 5 pixels above and below.
    const double top = (SpectrumBarRules::height - SpectrumBarRules::trackHeight) / 2;
    const QRectF track(ringRoom, top, barWidth, SpectrumBarRules::trackHeight);

    // The faint ink capsule goes down first and the gradient on top is one pixel smaller all
    // round, which leaves a thin rim visible.
    fillCapsule(painter, track, withAlpha(colours_.ink, 0.25));
    QLinearGradient gradient(track.left(), 0, track.right(), 0);
    const auto& stops = SpectrumBarRules::gradientStops();
    // Dividing by the number of gaps, 144, and not by the number of stops puts the last stop
    // exactly at 1.
    for (int i = 0; i < SpectrumBarRules::gradientStopCount; ++i)
        gradient.setColorAt(double(i) / (SpectrumBarRules::gradientStopCount - 1), ActiveTheme::rgb(stops[std::size_t(i)]));
    fillCapsule(painter, track.adjusted(1, 1, -1, -1), gradient);

    if (hasFocus()) {
        // The outline lies 3 pixels outside the track and its pen is 2 wide, so the ring covers
        // pixels 2 to 4 outwards. That leaves a gap of 2 and just fits within ringRoom, so raising
        // the pen width means raising ringRoom too.
        const QRectF ring = track.adjusted(-ringRoom + 1, -ringRoom + 1, ringRoom - 1, ringRoom - 1);
        painter.setPen(QPen(colours_.accent, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(ring, ring.height() / 2, ring.height() / 2);
    }

    // With no position, as when the seed lies off the spectrum, the bar is drawn without a knob.
    if (const std::optional<double> position = knob_.position()) {
        const double d = SpectrumBarRules::knobDiameter;
        const QRectF knob(ringRoom + SpectrumBarRules::knobLeft(*position, barWidth),
                          (SpectrumBarRules::height - d) / 2, d, d);
        // A soft shadow one pixel below, faded over two pixels.
        painter.setPen(Qt::NoPen);
        // Three faint ellipses, reaching 1, 0.5 and 0 pixels beyond the knob, lie on top of each
        // other. The shade is strongest where all of them overlap and fades outwards.
        for (int spread = 2; spread >= 0; --spread) {
            painter.setBrush(QColor(0, 0, 0, 22));
            painter.drawEllipse(knob.translated(0, 1).adjusted(-spread * 0.5, -spread * 0.5, spread * 0.5, spread * 0.5));
        }
        // The fill comes from the knob's position and not from the seed, so it follows a drag
        // before the host has answered.
        painter.setBrush(ActiveTheme::rgb(Palette::spectrumColor(*position)));
        painter.drawEllipse(knob);
        // The order matters: the dark line covers the outermost pixel of the white ring, leaving 2
        // of its 3 pixels white.
        ringInside(painter, knob, 3, Qt::white);
        ringInside(painter, knob, 1, QColor(0, 0, 0, 140));
    }
}

// ----- ThemeSwatch -----

namespace {
constexpr int swatchColumn = 64;
// Each diameter is 6 more than the one before, so each circle lies 3 pixels further out. With
// rings 2 wide drawn inside their circles, one clear pixel stays between disc, selection ring and
// focus ring, and both rings can show at once.
constexpr double discDiameter = 34;
constexpr double selectionDiameter = 40;
constexpr double focusDiameter = 46;
constexpr int nameGap = 5;
} // namespace

ThemeSwatch::ThemeSwatch(const QString& name, Palette::Packed colour, bool selected, std::function<void()> action,
                         QWidget* parent)
    : QAbstractButton(parent), name_(name), colour_(colour), colours_(ControlColours::active()) {
    setCheckable(true);
    setChecked(selected);
    setText(name);
    setAccessibleName(name + QStringLiteral(" theme"));
    setToolTip(name);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFont(Typography::uiFont(TextStyle::caption, ActiveTheme::isDark()));
    // Bound to clicked and not to toggled, so setSelected can change the check mark without
    // running the action.
    if (action)
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

void ThemeSwatch::setSelected(bool selected) {
    setChecked(selected);
    update();
}

void ThemeSwatch::setColours(const ControlColours& colours) {
    colours_ = colours;
    update();
}

QSize ThemeSwatch::sizeHint() const {
    return {swatchColumn, int(focusDiameter) + nameGap + fontMetrics().height()};
}

void ThemeSwatch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centring on half the largest diameter makes the focus ring touch the widget's top edge
    // without being cut, and the name's place below doesn't depend on which rings show.
    const QPointF centre(width() / 2.0, focusDiameter / 2);
    const auto circle = [&centre](double diameter) {
        return QRectF(centre.x() - diameter / 2, centre.y() - diameter / 2, diameter, diameter);
    };
    painter.setPen(Qt::NoPen);
    painter.setBrush(ActiveTheme::rgb(colour_));
    painter.drawEllipse(circle(discDiameter));
    ringInside(painter, circle(discDiameter), 1, withAlpha(colours_.ink, 0.25));
    if (isChecked())
        ringInside(painter, circle(selectionDiameter), 2, colours_.ink);
    if (hasFocus())
        ringInside(painter, circle(focusDiameter), 2, colours_.accent);

    painter.setPen(colours_.ink);
    const QRect nameRect(0, int(focusDiameter) + nameGap, width(), fontMetrics().height());
    // A name wider than the column ends in an ellipsis; the tool tip set in the constructor still
    // gives it whole.
    painter.drawText(nameRect, Qt::AlignHCenter | Qt::AlignTop,
                     fontMetrics().elidedText(name_, Qt::ElideRight, width()));
}

// ----- ThemedSegments -----

ThemedSegments::ThemedSegments(const QStringList& labels, Binding<int> selection, QWidget* parent)
    : QWidget(parent), selection_(std::move(selection)), colours_(ControlColours::active()) {
    auto* row = new QHBoxLayout(this);
    // The margin of 3 shows as a band of the capsule around the segments, making the picker 30
    // high for segments of 24.
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(2);
    for (int i = 0; i < labels.size(); ++i) {
        // Segments share the picker's own colours_ by address, so setColours has to assign into
        // that member and never swap it for another object.
        auto* segment = new SegmentButton(labels[i], &colours_, this);
        row->addWidget(segment, 0, Qt::AlignVCenter);
        connect(segment, &QAbstractButton::clicked, this, [this, i] {
            if (selection_.set)
                selection_.set(i);
            // Reads the selection back after writing it, so the picker shows what the binding
            // holds even if it kept another value. This call is also what moves the fill, as a
            // click alone doesn't check a segment.
            refresh();
        });
        segments_ << segment;
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    refresh();
}

void ThemedSegments::refresh() {
    // Without a getter, -1 matches no segment and none is filled; an index beyond the last label
    // has the same effect.
    const int selected = selection_.get ? selection_.get() : -1;
    for (int i = 0; i < segments_.size(); ++i)
        segments_[i]->setChecked(i == selected);
    update();
}

void ThemedSegments::setColours(const ControlColours& colours) {
    colours_ = colours;
    update();
    for (QAbstractButton* segment : segments_)
        segment->update();
}

void ThemedSegments::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    fillCapsule(painter, QRectF(rect()), colours_.controlFill);
}

// ----- ThemePreview -----

namespace {

QFont previewFont(TextStyle style, QFont::Weight weight, bool dark) {
    return Typography::uiFont(style, weight, dark);
}

// Keeps the size and weight of the interface font but replaces its families. The style hint lets
// Qt fall back to some serif face where no family goes by the name asked for.
QFont serifFont(TextStyle style, QFont::Weight weight, bool dark) {
    QFont font = previewFont(style, weight, dark);
    font.setFamilies({QStringLiteral("serif")});
    font.setStyleHint(QFont::Serif);
    return font;
}

// Built by one function for both sizeHint and paintEvent, so the heights measured are those of the
// fonts drawn.
struct PreviewFonts {
    QFont chip;
    QFont title;
    QFont serifTitle;
    QFont caption;
};

PreviewFonts previewFonts(bool dark) {
    return {previewFont(TextStyle::subheadline, QFont::DemiBold, dark), previewFont(TextStyle::title2, QFont::Medium, dark),
            serifFont(TextStyle::title2, QFont::DemiBold, dark), previewFont(TextStyle::caption, QFont::Normal, dark)};
}

constexpr int previewPadding = 10;
constexpr int previewGap = 8;

int chipHeight(const PreviewFonts& fonts) {
    return QFontMetrics(fonts.chip).height() + 6;
}

// Adds up 8 above, the title, a gap of 2, the caption and 8 below. The row code in paintEvent
// places its text with the same 8 and 2, so these numbers must change together.
int rowHeight(const QFont& title, const QFont& caption) {
    return 8 + QFontMetrics(title).height() + 2 + QFontMetrics(caption).height() + 8;
}

} // namespace

ThemePreview::ThemePreview(const Palette::Theme& theme, bool dark, QWidget* parent)
    : QWidget(parent), theme_(theme), dark_(dark) {
    setAccessibleName(dark ? QStringLiteral("Dark appearance preview") : QStringLiteral("Light appearance preview"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ThemePreview::setTheme(const Palette::Theme& theme) {
    if (theme == theme_)
        return;
    theme_ = theme;
    update();
}

QColor ThemePreview::colour(const Palette::Token& token) const {
    return ActiveTheme::rgb(dark_ ? token.dark : token.light);
}

QSize ThemePreview::sizeHint() const {
    const PreviewFonts fonts = previewFonts(dark_);
    // Follows paintEvent from top to bottom: padding, chips, gap, serif row, gap, plain row,
    // padding. Anything added to the painting must be added here, or the card's lower edge cuts
    // into it.
    const int height = previewPadding + chipHeight(fonts) + previewGap + rowHeight(fonts.serifTitle, fonts.caption) +
                       previewGap + rowHeight(fonts.title, fonts.caption) + previewPadding;
    return {240, height};
}

QSize ThemePreview::minimumSizeHint() const {
    // Only the width may shrink; the height stays that of the hint, because the rows have no
    // smaller form.
    return {160, sizeHint().height()};
}

void ThemePreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const PreviewFonts fonts = previewFonts(dark_);
    // Half a pixel in on each side puts the middle of the one pixel pen on the middle of a pixel,
    // which keeps the border sharp and inside the widget.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(colour(theme_.rule), 1));
    painter.setBrush(colour(theme_.paper));
    painter.drawRoundedRect(card, 8, 8);

    // Filter chips: the first shown selected.
    double x = previewPadding;
    double y = previewPadding;
    const int chipH = chipHeight(fonts);
    painter.setFont(fonts.chip);
    const QFontMetrics chipMetrics(fonts.chip);
    bool first = true;
    for (const QString& label : {QStringLiteral("Serif"), QStringLiteral("Sans"), QStringLiteral("Script")}) {
        const QRectF chip(x, y, chipMetrics.horizontalAdvance(label) + 16, chipH);
        const QRectF edge = chip.adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(colour(first ? theme_.accent : theme_.rule), 1));
        painter.setBrush(colour(first ? theme_.accent : theme_.surface));
        painter.drawRoundedRect(edge, edge.height() / 2, edge.height() / 2);
        painter.setPen(colour(first ? theme_.onAccent : theme_.ink));
        painter.drawText(chip, Qt::AlignCenter, label);
        // For a QRectF, right() is x plus width, so the gap is exactly 4: a chip at 10 that is 50
        // wide puts the next one at 64.
        x = chip.right() + 4;
        first = false;
    }
    y += chipH + previewGap;

    const double rowWidth = width() - 2 * previewPadding;
    // Captures y by reference and moves it down after drawing, so the order of the calls below is
    // the order of the rows on the card.
    const auto row = [&](const QFont& titleFont, const Palette::Token& fill, const QString& detail,
                         const Palette::Token& detailInk) {
        const int h = rowHeight(titleFont, fonts.caption);
        const QRectF box(previewPadding, y, rowWidth, h);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour(fill));
        painter.drawRoundedRect(box, 6, 6);
        const QFontMetrics titleMetrics(titleFont);
        painter.setFont(titleFont);
        painter.setPen(colour(theme_.ink));
        const QRectF titleRect(box.left() + 8, box.top() + 8, box.width() - 16, titleMetrics.height());
        painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                         titleMetrics.elidedText(QStringLiteral("Hamburgefonstiv"), Qt::ElideRight, int(titleRect.width())));
        painter.setFont(fonts.caption);
        painter.setPen(colour(detailInk));
        const QRectF detailRect(titleRect.left(), titleRect.bottom() + 2, titleRect.width(),
                                QFontMetrics(fonts.caption).height());
        painter.drawText(detailRect, Qt::AlignLeft | Qt::AlignVCenter, detail);
        y += h + previewGap;
    };
    row(fonts.serifTitle, theme_.selection, QStringLiteral("12 styles, Variable"), theme_.muted);
    row(fonts.title, theme_.surface, QStringLiteral("1 missing file"), theme_.review);
}

// ----- ScreenCappedScroll -----

ScreenCappedScroll::ScreenCappedScroll(QWidget* content, QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFixedWidth(ScreenCap::width);
    // The scroll area takes ownership of the content here.
    setWidget(content);
    // Gives the area a height right away; while the content height is 0, that is the full cap.
    resize();
}

// The available geometry leaves out space reserved by the system, such as a task bar. It is read
// afresh on each call: 1040 available pixels give 960, and no screen at all gives the fixed 820.
int ScreenCappedScroll::screenCap() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return ScreenCap::cap(screen ? std::optional<int>(screen->availableGeometry().height()) : std::nullopt);
}

void ScreenCappedScroll::setContentHeight(double height) {
    // Measuring the same height again sets no sizes, so it causes no further layout.
    if (height == contentHeight_)
        return;
    contentHeight_ = height;
    // The scroll area sizes its content to the viewport, no smaller than the
    // content's minimum: held at its measured height, a form taller than the
    // screen scrolls instead of squeezing its rows to their least.
    if (QWidget* content = widget())
        content->setMinimumHeight(int(std::ceil(height)));
    resize();
}

void ScreenCappedScroll::resize() {
    // Content 1200 high under a cap of 960 gives an area of 960 that scrolls, while content 500
    // high gives exactly 500 and needs no scroll bar.
    setFixedHeight(ScreenCap::height(contentHeight_, screenCap()));
}
