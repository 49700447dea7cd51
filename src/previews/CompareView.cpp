/*
 * Builds a bar of sample controls above a page that shows either an empty state or a grid of
 * panes, and keeps both in step with the settings and the model's compare list. An edit to a
 * control goes through change(), which alters settings_, writes it to the user defaults, then runs
 * updateBar() and refresh(). A model change goes straight to refresh(), which matches panes_ to
 * the compare list, lays out the grid and only then gives the panes their values, since the column
 * width comes from the layout. A resize rewraps the bar first and refreshes only when the computed
 * grid differs.
 */
#include "previews/CompareView.h"

#include "theme/ActiveTheme.h"
#include "theme/Icons.h"
#include "theme/Typography.h"
#include "model/AppModel.h"
#include "platform/UserDefaults.h"
#include "previews/ComparePane.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Replaces only the WindowText role, the one a QLabel draws its text in, and leaves the widget's
// other palette roles alone. The colour is fixed at the time of the call.
void colourText(QWidget* widget, const QColor& c) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, c);
    widget->setPalette(palette);
}

QLabel* mutedLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(Typography::uiFont(TextStyle::callout, ActiveTheme::isDark()));
    colourText(label, ActiveTheme::muted().color());
    return label;
}

// One segment of the layout picker. The selected one is filled with the
// accent colour and labelled in the on-accent colour, so it stands out in
// both appearances; colours are read when painting, so a new theme shows at
// the next repaint.
class Segment final : public QPushButton {
public:
    // The leading segment is rounded on the left, the other on the right. Being checkable lets
    // isChecked() choose the colours, while the button group in CompareView keeps just one segment
    // checked.
    Segment(const QString& text, bool leading, QWidget* parent) : QPushButton(text, parent), leading_(leading) {
        setCheckable(true);
        setCursor(Qt::ArrowCursor);
    }

    // Leaves 10 pixels on either side of the text and never goes below 22 in height: a font 13
    // high gives 22, one 16 high gives 24.
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + 20, std::max(metrics.height() + 8, 22)};
    }
    // The minimum equals the natural size, so a layout does not squeeze the label.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset centres the 1-wide outline on whole pixels, which keeps it sharp
        // and inside the widget.
        const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // Round only the outer corners: the two segments form one capsule.
        QPainterPath shape;
        const double radius = 5;
        // The rectangle runs one radius past the inner edge, so the clip below cuts off the
        // rounding there and leaves a straight side. For a leading segment 100 wide, the frame
        // ends at 99.5 and this shape at 104.5, with its right corners curving only beyond 99.5.
        const QRectF wide = leading_ ? frame.adjusted(0, 0, radius, 0) : frame.adjusted(-radius, 0, 0, 0);
        shape.addRoundedRect(wide, radius, radius);
        QPainterPath clip;
        clip.addRect(frame);
        shape = shape.intersected(clip);
        const bool on = isChecked();
        painter.fillPath(shape, on ? ActiveTheme::accent().color() : ActiveTheme::controlFill().color());
        painter.setPen(QPen(ActiveTheme::rule().color(), 1));
        painter.drawPath(shape);
        if (hasFocus()) {
            painter.setPen(QPen(ActiveTheme::accent().color(), 2));
            painter.drawPath(shape);
        }
        painter.setPen(on ? ActiveTheme::onAccent().color() : ActiveTheme::ink().color());
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    bool leading_;
};

} // namespace

// The settings are read in the initialiser list, so each control can be given its starting value
// before any signal is connected; setting up the bar therefore writes nothing back to the
// defaults.
CompareView::CompareView(AppModel& model, UserDefaults& defaults, QWidget* parent, PreviewQueue* queue,
                         PreviewCache* cache)
    : QWidget(parent), model_(model), defaults_(defaults), queue_(queue), cache_(cache),
      settings_(CompareLayout::Settings::read(defaults)) {
    const bool dark = ActiveTheme::isDark();
    const QFont callout = Typography::uiFont(TextStyle::callout, dark);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // The bar of sample settings, in five groups laid out in order on as
    // many lines as the width needs (see arrangeBar): nothing ever overlaps.
    auto* barHost = new QWidget(this);
    // Ignoring the horizontal hint lets the view become narrower than the bar's current lines;
    // arrangeBar() then wraps the groups to the width there is.
    barHost->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    barLines_ = new QVBoxLayout(barHost);
    barLines_->setContentsMargins(14, 10, 14, 10);
    barLines_->setSpacing(8);
    // Starts a new group and returns its row. The order of these calls matters, because
    // arrangeBar() picks out the text, size and scaling groups by their indexes 0, 1 and 2.
    const auto group = [&] {
        auto* host = new QWidget(barHost);
        auto* row = new QHBoxLayout(host);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        barGroups_.push_back(host);
        return row;
    };
    QHBoxLayout* bar = group();
    bar->addWidget(mutedLabel(QStringLiteral("Sample"), this));
    field_ = new QLineEdit(this);
    field_->setFont(callout);
    field_->setPlaceholderText(QStringLiteral("Sample text"));
    field_->setAccessibleName(QStringLiteral("Sample text"));
    // This minimum is part of the width arrangeBar() counts for the text group when it decides
    // where to wrap.
    field_->setMinimumWidth(160);
    field_->setMaximumWidth(320);
    field_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    field_->setText(settings_.text);
    // A sample longer than the field shows its beginning, not its end.
    field_->setCursorPosition(0);
    bar->addWidget(field_, 2);
    presets_ = new QToolButton(this);
    presets_->setAutoRaise(true);
    Icons::setIcon(presets_, QStringLiteral("text.badge.plus"), ActiveTheme::ink().color());
    presets_->setToolTip(QStringLiteral("Use a preset sample text"));
    presets_->setAccessibleName(QStringLiteral("Sample text presets"));
    presets_->setPopupMode(QToolButton::InstantPopup);
    presets_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    auto* menu = new QMenu(presets_);
    for (const PreviewPreset preset : allPreviewPresets()) {
        // setText() does not emit textEdited, so a preset has to call change() itself or the new
        // text would reach neither the settings nor the panes.
        menu->addAction(title(preset), this, [this, preset] {
            field_->setText(text(preset));
            field_->setCursorPosition(0);
            change([preset](CompareLayout::Settings& s) { s.text = text(preset); });
        });
    }
    presets_->setMenu(menu);
    bar->addWidget(presets_);
    bar = group();
    bar->addWidget(mutedLabel(QStringLiteral("Size"), this));
    slider_ = new QSlider(Qt::Horizontal, this);
    // QSlider holds integers, so it works in hundredths of a point: 48.5 points is 4850.
    slider_->setRange(static_cast<int>(CompareLayout::minimumSize * 100), static_cast<int>(CompareLayout::maximumSize * 100));
    // Clamping comes before the conversion and affects the slider's position only; settings_.size
    // keeps the value that was read.
    slider_->setValue(static_cast<int>(std::lround(std::clamp(settings_.size, CompareLayout::minimumSize, CompareLayout::maximumSize) * 100)));
    slider_->setMinimumWidth(60);
    slider_->setMaximumWidth(140);
    slider_->setAccessibleName(QStringLiteral("Sample size"));
    // Keys move whole points: 1 per arrow, 10 per page.
    slider_->setSingleStep(100);
    slider_->setPageStep(1000);
    bar->addWidget(slider_, 1);
    sizeLabel_ = new QLabel(this);
    sizeLabel_->setFont(callout);
    // A fixed width keeps the slider from shifting as the number of digits changes.
    sizeLabel_->setFixedWidth(28);
    sizeLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    colourText(sizeLabel_, ActiveTheme::ink().color());
    bar->addWidget(sizeLabel_);
    scaling_ = new QComboBox(this);
    scaling_->setFont(callout);
    scaling_->setAccessibleName(QStringLiteral("Scaling"));
    for (const PreviewScaling s : allPreviewScalings()) {
        // The raw string stored as item data links the picker to the settings: a choice writes it
        // to scalingRaw, and updateBar() looks the row up by it.
        scaling_->addItem(shortTitle(s), toString(s));
    }
    group()->addWidget(scaling_);
    auto* layout = group();
    // Without spacing the two segments touch and read as one capsule.
    layout->setSpacing(0);
    sideBySide_ = new Segment(QStringLiteral("Side by side"), true, this);
    stacked_ = new Segment(QStringLiteral("Stacked"), false, this);
    auto* segments = new QButtonGroup(this);
    for (QPushButton* segment : {sideBySide_, stacked_}) {
        segment->setFont(callout);
        segments->addButton(segment);
        layout->addWidget(segment);
    }
    segments->setExclusive(true);
    // The last group is still the layout one here; the next call to group() would change what
    // back() returns.
    barGroups_.back()->setAccessibleName(QStringLiteral("Layout"));
    addSelected_ = new QPushButton(QStringLiteral("Add Selected"), this);
    addSelected_->setFont(callout);
    addSelected_->setToolTip(QStringLiteral("Add the families selected in the library, up to four in all"));
    group()->addWidget(addSelected_);
    stack->addWidget(barHost);

    auto* rule = new QWidget(this);
    rule->setFixedHeight(1);
    rule->setAutoFillBackground(true);
    QPalette rulePalette = rule->palette();
    rulePalette.setColor(QPalette::Window, ActiveTheme::rule().color());
    rule->setPalette(rulePalette);
    stack->addWidget(rule);

    // The content: the empty state or the grid.
    content_ = new QStackedWidget(this);
    empty_ = new QWidget(content_);
    auto* emptyStack = new QVBoxLayout(empty_);
    emptyStack->setContentsMargins(24, 24, 24, 24);
    emptyStack->setSpacing(10);
    // This stretch and the equal one after the button centre the block vertically.
    emptyStack->addStretch(1);
    emptyTitle_ = new QLabel(empty_);
    emptyTitle_->setFont(Typography::uiFont(TextStyle::title3, QFont::DemiBold, dark));
    colourText(emptyTitle_, ActiveTheme::ink().color());
    emptyStack->addWidget(emptyTitle_, 0, Qt::AlignHCenter);
    emptyLine_ = new QLabel(empty_);
    emptyLine_->setFont(Typography::uiFont(TextStyle::body, dark));
    colourText(emptyLine_, ActiveTheme::muted().color());
    emptyStack->addWidget(emptyLine_, 0, Qt::AlignHCenter);
    emptyButton_ = new QPushButton(empty_);
    emptyStack->addWidget(emptyButton_, 0, Qt::AlignHCenter);
    emptyStack->addStretch(1);
    content_->addWidget(empty_);

    scroll_ = new QScrollArea(content_);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Made without a parent, since setWidget() below hands its ownership to the scroll area.
    gridHost_ = new QWidget;
    gridHost_->setAutoFillBackground(false);
    gridLayout_ = new QGridLayout(gridHost_);
    gridLayout_->setContentsMargins(static_cast<int>(CompareLayout::gridInset), static_cast<int>(CompareLayout::gridInset),
                                    static_cast<int>(CompareLayout::gridInset), static_cast<int>(CompareLayout::gridInset));
    gridLayout_->setSpacing(static_cast<int>(CompareLayout::gridSpacing));
    // Spare room goes below and to the right of the panes instead of spreading them apart.
    gridLayout_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    scroll_->setWidget(gridHost_);
    scroll_->viewport()->setAutoFillBackground(false);
    content_->addWidget(scroll_);
    stack->addWidget(content_, 1);

    // textEdited fires for the user's typing only, so text set from code does not come back
    // through change().
    connect(field_, &QLineEdit::textEdited, this,
            [this](const QString& value) { change([&](CompareLayout::Settings& s) { s.text = value; }); });
    connect(slider_, &QSlider::valueChanged, this,
            [this](int value) { change([&](CompareLayout::Settings& s) { s.size = value / 100.0; }); });
    // activated fires only for a choice by the user. With currentIndexChanged, the
    // setCurrentIndex() in updateBar() would call change() again.
    connect(scaling_, qOverload<int>(&QComboBox::activated), this, [this](int row) {
        const QString raw = scaling_->itemData(row).toString();
        change([&](CompareLayout::Settings& s) { s.scalingRaw = raw; });
    });
    // The segments listen to clicked, which setChecked() does not emit, so updateBar() can check
    // them without starting another edit.
    connect(sideBySide_, &QPushButton::clicked, this, [this] { change([](CompareLayout::Settings& s) { s.sideBySide = true; }); });
    connect(stacked_, &QPushButton::clicked, this, [this] { change([](CompareLayout::Settings& s) { s.sideBySide = false; }); });
    connect(addSelected_, &QPushButton::clicked, this, [this] { model_.addToCompare(model_.selectedFamilies()); });
    // With nothing being compared the selection becomes the list; otherwise it joins the families
    // already there.
    connect(emptyButton_, &QPushButton::clicked, this, [this] {
        const FamilyList selected = model_.selectedFamilies();
        if (model_.compareFamilies().empty()) {
            model_.compare(selected);
        } else {
            model_.addToCompare(selected);
        }
    });
    // The selection matters even when the list is unchanged, because it decides whether the add
    // buttons are enabled and which empty state applies.
    connect(&model_, &AppModel::changed, this, [this](ModelProperty property) {
        if (property == ModelProperty::compareIDs || property == ModelProperty::listed ||
            property == ModelProperty::selection) {
            refresh();
        }
    });
    // The groups must all exist by now: arrangeBar() reads the lines of groups 1 and 2 and the
    // last entry without checking for them.
    arrangeBar();
    updateBar();
    refresh();
}

// Wraps the groups greedily in two passes, first working out a line number for each, then
// rebuilding the rows if those numbers changed. Its cost on an ordinary resize is just the first
// pass.
void CompareView::arrangeBar() {
    // Each group goes on the current line while it fits, else it starts the
    // next one; the text and size groups count at their smallest, the
    // pickers and the button at their natural size.
    const QMargins margins = barLines_->contentsMargins();
    const int room = width() - margins.left() - margins.right();
    const int spacing = 10;
    std::vector<int> lines;
    int line = 0;
    int used = 0;
    for (std::size_t i = 0; i < barGroups_.size(); ++i) {
        const int wide = i < 2 ? barGroups_[i]->minimumSizeHint().width() : barGroups_[i]->sizeHint().width();
        if (i > 0 && used + spacing + wide > room) {
            ++line;
            used = wide;
        } else {
            used += (i > 0 ? spacing : 0) + wide;
        }
        lines.push_back(line);
    }
    // barLineOf_ starts out empty, so the first call does build the rows.
    if (lines == barLineOf_) {
        return;
    }
    barLineOf_ = lines;
    // takeAt() hands over ownership, so the items must be deleted here. A row layout is its own
    // item, and deleting it leaves the group widgets alive as children of the bar.
    while (QLayoutItem* item = barLines_->takeAt(0)) {
        if (QLayout* row = item->layout()) {
            while (QLayoutItem* inner = row->takeAt(0)) {
                delete inner; // the widget stays
            }
        }
        delete item;
    }
    // Line numbers never decrease from one group to the next, so the last one is the highest.
    for (int l = 0; l <= lines.back(); ++l) {
        auto* row = new QHBoxLayout;
        row->setSpacing(spacing);
        for (std::size_t i = 0; i < barGroups_.size(); ++i) {
            if (lines[i] != l) {
                continue;
            }
            // The flexible space before the pickers, when they share the line
            // of the size.
            if (i == 2 && lines[1] == l) {
                row->addStretch(1);
            }
            row->addWidget(barGroups_[i], i == 0 ? 1 : 0);
        }
        if (!(lines[1] == l && lines[2] == l)) {
            row->addStretch(1);
        }
        barLines_->addLayout(row);
    }
}

// The path for every edit from the bar. The edit runs before this returns, so callers may capture
// locals by reference, and it must come first because the steps after it read settings_.
void CompareView::change(const std::function<void(CompareLayout::Settings&)>& edit) {
    edit(settings_);
    settings_.write(defaults_);
    updateBar();
    refresh();
}

// Leaves the text field and the slider's value alone: they are where those edits come from, and
// resetting the text while someone types would move the cursor.
void CompareView::updateBar() {
    sizeLabel_->setText(CompareLayout::sizeText(settings_.size));
    slider_->setAccessibleDescription(CompareLayout::sizeAccessibleValue(settings_.size));
    // An unknown raw value gives -1, which leaves the picker with no row chosen.
    const int row = scaling_->findData(settings_.scalingRaw);
    scaling_->setCurrentIndex(row);
    scaling_->setToolTip(help(settings_.scaling()));
    // An exclusive group ignores the unchecking of its checked button, so both calls are needed:
    // on a change to stacked the first does nothing, and the second checks stacked_, which
    // unchecks the other.
    sideBySide_->setChecked(settings_.sideBySide);
    stacked_->setChecked(!settings_.sideBySide);
}

bool CompareView::showsGrid() const { return content_->currentWidget() == scroll_; }

// Brings the whole content in line with the model and settings_. It can run at any time after
// construction and keeps the panes of families that stay in the list.
void CompareView::refresh() {
    const FamilyList shown = model_.compareFamilies();
    const FamilyList selected = model_.selectedFamilies();
    addSelected_->setEnabled(model_.canAddToCompare(selected));

    // Only the visible page is chosen here. The steps below run in both cases, so a list that has
    // become empty still drops its panes.
    if (const auto state = CompareLayout::emptyState(static_cast<int>(shown.size()), selected.empty())) {
        emptyTitle_->setText(state->title);
        emptyLine_->setText(state->line);
        emptyButton_->setVisible(state->button.has_value());
        emptyButton_->setText(state->button.value_or(QString()));
        emptyButton_->setEnabled(model_.canAddToCompare(selected));
        content_->setCurrentWidget(empty_);
    } else {
        content_->setCurrentWidget(scroll_);
    }

    // Panes by family id: new ones made, gone ones dropped, the rest kept.
    std::vector<std::int64_t> order;
    for (const FamilySummary& family : shown) {
        order.push_back(family.id);
    }
    for (auto it = panes_.begin(); it != panes_.end();) {
        if (std::find(order.begin(), order.end(), it->first) == order.end()) {
            // Later, not now: the pane's own remove button may be what
            // asked; out of sight at once.
            gridLayout_->removeWidget(it->second);
            it->second->hide();
            it->second->deleteLater();
            // erase() returns the next entry; the erased iterator can no longer be advanced.
            it = panes_.erase(it);
        } else {
            ++it;
        }
    }
    for (const FamilySummary& family : shown) {
        if (panes_.find(family.id) == panes_.end()) {
            panes_[family.id] = new ComparePane(model_, gridHost_, queue_, cache_);
        }
    }
    order_ = order;
    // Must come before the loop below, which passes on the column width computed here, and after
    // order_ and panes_ have been brought up to date.
    layoutGrid();
    for (std::size_t i = 0; i < shown.size(); ++i) {
        ComparePane::Values values;
        values.family = shown[i];
        values.index = static_cast<int>(i);
        values.count = static_cast<int>(shown.size());
        values.text = settings_.paneText();
        values.size = settings_.size;
        values.scaling = settings_.scaling();
        values.width = grid_.columnWidth;
        // Each shown family has a pane by this point, so the lookup does not insert a null one.
        panes_[shown[i].id]->set(values);
    }
}

// Fills the grid row by row: with 2 columns, pane 3 goes to row 1, column 1. Each id in order_
// must have a pane, and columns must be at least 1 when there are any.
void CompareView::layoutGrid() {
    grid_ = CompareLayout::grid(width(), static_cast<int>(order_.size()), settings_.sideBySide);
    for (std::size_t i = 0; i < order_.size(); ++i) {
        ComparePane* pane = panes_[order_[i]];
        // A pane kept from before may have moved to another cell, so its old place is given up
        // first.
        gridLayout_->removeWidget(pane);
        gridLayout_->addWidget(pane, static_cast<int>(i) / grid_.columns, static_cast<int>(i) % grid_.columns,
                               Qt::AlignTop | Qt::AlignLeft);
        pane->setFixedWidth(static_cast<int>(std::lround(grid_.columnWidth)));
        pane->show();
    }
}

// at() throws for an id without a pane; refresh() prevents that by updating order_ and panes_
// together.
std::vector<ComparePane*> CompareView::panes() const {
    std::vector<ComparePane*> inOrder;
    for (const std::int64_t id : order_) {
        inOrder.push_back(panes_.at(id));
    }
    return inOrder;
}

void CompareView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrangeBar();
    const CompareLayout::Grid before = grid_;
    // A full refresh is needed instead of layoutGrid() alone, because the panes are also told
    // their width through their values.
    if (CompareLayout::grid(width(), static_cast<int>(order_.size()), settings_.sideBySide) != before) {
        refresh();
    }
}

void CompareView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ActiveTheme::paper().color());
}
