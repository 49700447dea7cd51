/*
 * Builds the bar of preview controls above the results and keeps it in step with the model. Edits
 * in the field, slider and menu write the model's properties; the model's change signal then runs
 * refresh, which brings the widgets back in line with it. A resize stores the new width in
 * barWidth_, whose observer runs the same refresh to choose the compact or full form. Because
 * refresh can be set off by the bar's own controls, it writes to the field and slider only when
 * they differ from the model.
 */
#include "app/TopBar.h"

#include "app/ContentParts.h"
#include "app/TitleBar.h"
#include "app/WindowRules.h"
#include "theme/ActiveTheme.h"
#include "theme/Controls.h"
#include "theme/Typography.h"
#include "model/AppModel.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QSlider>

#include <cmath>

namespace {

QLabel* mutedLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ActiveTheme::muted());
    label->setPalette(palette);
    // The fixed width policy keeps the label at the width of its text, so a narrow row takes space
    // from the other controls.
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    return label;
}

// A value that is not in the list counts as the first entry.
int indexOf(const auto& all, const auto& value) {
    for (int i = 0; i < int(all.size()); ++i)
        if (all[i] == value)
            return i;
    return 0;
}

} // namespace

TopBar::TopBar(AppModel& model, QWidget* parent) : QWidget(parent), model_(model), barWidth_(this, 0) {
    setFont(Typography::uiFont(TextStyle::callout, ActiveTheme::isDark()));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(10);

    // The label and field share one parent, so list mode can hide them together; the size controls
    // below are grouped the same way.
    previewGroup_ = new QWidget(this);
    auto* preview = new QHBoxLayout(previewGroup_);
    preview->setContentsMargins(0, 0, 0, 0);
    preview->setSpacing(6);
    previewLabel_ = mutedLabel(QStringLiteral("Preview"), previewGroup_);
    text_ = new QLineEdit(previewGroup_);
    text_->setPlaceholderText(QStringLiteral("Preview text"));
    text_->setAccessibleName(QStringLiteral("Preview text"));
    text_->setText(model_.previewText());
    // A field is filled with the control colour, on paper as on any panel.
    QPalette fieldPalette = text_->palette();
    fieldPalette.setColor(QPalette::Base, ActiveTheme::controlFill());
    text_->setPalette(fieldPalette);
    preview->addWidget(previewLabel_);
    preview->addWidget(text_);
    row->addWidget(previewGroup_);

    sizeGroup_ = new QWidget(this);
    auto* size = new QHBoxLayout(sizeGroup_);
    size->setContentsMargins(0, 0, 0, 0);
    size->setSpacing(6);
    sizeLabel_ = mutedLabel(QStringLiteral("Size"), sizeGroup_);
    slider_ = new QSlider(Qt::Horizontal, sizeGroup_);
    // The slider holds integers, so sizes go through sliderValue, with sliderScale steps to a
    // point. Its ends stand for 12 and 200 points.
    slider_->setRange(TopBarRules::sliderValue(12), TopBarRules::sliderValue(200));
    slider_->setAccessibleName(QStringLiteral("Preview size"));
    slider_->setFocusPolicy(Qt::StrongFocus);
    // Keys move whole points: 1 per arrow, 10 per page.
    slider_->setSingleStep(TopBarRules::sliderScale);
    slider_->setPageStep(10 * TopBarRules::sliderScale);
    value_ = new QLabel(sizeGroup_);
    // A fixed width keeps the slider from shifting as the number gains or loses digits.
    value_->setFixedWidth(44);
    value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    size->addWidget(sizeLabel_);
    size->addWidget(slider_);
    size->addWidget(value_);
    row->addWidget(sizeGroup_);

    // The stretch takes the spare width and pushes the switch and the options button to the
    // trailing end.
    row->addStretch(1);
    switch_ = new ViewModeToggle(model_, this);
    row->addWidget(switch_);
    options_ = new IconButton(QStringLiteral("ellipsis"), QSize(26, 22), this);
    options_->setIconColour(ActiveTheme::ink());
    options_->setToolTip(QStringLiteral("More options: sample text, scaling, sort and row density"));
    options_->setAccessibleName(QStringLiteral("More preview options"));
    options_->setFocusPolicy(Qt::TabFocus);
    row->addWidget(options_);

    // textEdited fires for the user's typing but not for setText, so refresh can fill the field
    // without writing to the model again.
    connect(text_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.previewText.set(text); });
    connect(slider_, &QSlider::valueChanged, this, [this](int value) {
        const double size = TopBarRules::sizeFromSlider(value);
        // A step of the slider that stands for the size already set writes nothing.
        if (TopBarRules::sliderValue(model_.previewSize()) != value)
            model_.previewSize.set(size);
    });
    connect(options_, &IconButton::clicked, this, [this] {
        QMenu* menu = buildMenu(this);
        // popup returns at once, so the menu has to delete itself on closing; otherwise each
        // opening would leave another one behind as a child of the bar.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(options_->mapToGlobal(QPoint(0, options_->height())));
    });
    // Sort, scaling and density are left out because they show only in the menu, which reads them
    // each time it is built.
    connect(&model_, &AppModel::changed, this, [this](ModelProperty property) {
        if (property == ModelProperty::previewText || property == ModelProperty::previewSize ||
            property == ModelProperty::viewMode)
            refresh();
    });
    barWidth_.observe([this](const double&) { refresh(); });
    // Sets visibility, limits and the size text once, before any change has been signalled.
    refresh();
}

bool TopBar::compact() const {
    return TopBarRules::compact(barWidth_.get());
}

// The width depends on the view mode, so refresh must call updateGeometry when the mode changes.
// It is rounded up so that no fraction of a pixel is lost.
QSize TopBar::minimumSizeHint() const {
    const bool list = model_.viewMode() == AppModel::ViewMode::list;
    const double width = TopBarRules::minimumWidth(list, switch_->sizeHint().width(), options_->sizeHint().width());
    return QSize(int(std::ceil(width)), QWidget::minimumSizeHint().height());
}

void TopBar::refresh() {
    const bool list = model_.viewMode() == AppModel::ViewMode::list;
    const bool isCompact = compact();
    // Must come before setVisible, as it compares the old state with the new mode: equal values
    // mean the group is about to flip. isVisibleTo gives the right answer even while the bar
    // itself is not yet on screen.
    if (previewGroup_->isVisibleTo(this) == list)
        updateGeometry(); // the least width follows the mode
    previewGroup_->setVisible(!list);
    sizeGroup_->setVisible(!list);
    previewLabel_->setVisible(!isCompact);
    sizeLabel_->setVisible(!isCompact);
    value_->setVisible(!isCompact);
    text_->setMinimumWidth(isCompact ? 100 : 150);
    text_->setMaximumWidth(220);
    slider_->setMinimumWidth(isCompact ? 100 : 34);
    slider_->setMaximumWidth(isCompact ? 160 : 120);
    // Full: the slider gives way first; compact: it holds its room.
    slider_->setSizePolicy(isCompact ? QSizePolicy::Expanding : QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Each keystroke comes back here through the model. Setting the same text again would send the
    // cursor to the end while the user types in the middle.
    if (text_->text() != model_.previewText())
        text_->setText(model_.previewText());
    const double size = model_.previewSize();
    if (TopBarRules::sliderValue(size) != slider_->value()) {
        // Blocked so that following the model doesn't run the handler that writes the size back to
        // it.
        const QSignalBlocker block(slider_);
        slider_->setValue(TopBarRules::sliderValue(size));
    }
    slider_->setAccessibleDescription(TopBarRules::sizeAccessibleValue(size));
    // Set even when the slider stays put, since a size can change by less than one slider step.
    value_->setText(TopBarRules::sizeLabel(size));
}

// Gathers the current choices as positions in their lists, lets TopBarRules::menu arrange them in
// sections, and turns each item into a checkable action. Items are later found by section and item
// number, so the sections must come as presets, scalings, sorts, densities, each in the order of
// its list.
QMenu* TopBar::buildMenu(QWidget* parent) {
    TopBarRules::MenuState state;
    state.previewText = model_.previewText();
    state.presets = ContentParts::samplePresets();
    state.scalings = ContentParts::scalingTitles();
    state.scaling = indexOf(allPreviewScalings(), model_.previewScaling());
    for (const FamilySort sort : allFamilySorts())
        state.sorts << toString(sort);
    state.sort = indexOf(allFamilySorts(), model_.sort());
    for (const RowDensity density : allRowDensities())
        state.densities << toString(density);
    state.density = indexOf(allRowDensities(), model_.rowDensity());
    state.rowsMode = model_.viewMode() == AppModel::ViewMode::rows;

    auto* menu = new QMenu(parent);
    const auto sections = TopBarRules::menu(state);
    for (std::size_t s = 0; s < sections.size(); ++s) {
        if (s > 0)
            menu->addSeparator();
        menu->addSection(sections[s].title);
        // One exclusive group per section keeps a single tick in each, without the sections
        // affecting one another.
        auto* group = new QActionGroup(menu);
        group->setExclusive(true);
        for (std::size_t i = 0; i < sections[s].items.size(); ++i) {
            QAction* action = menu->addAction(sections[s].items[i].title);
            action->setCheckable(true);
            action->setChecked(sections[s].items[i].checked);
            group->addAction(action);
            // The action fires after this method has returned, so the numbers and the presets are
            // captured by copy; a reference to state would dangle by then.
            connect(action, &QAction::triggered, this, [this, s, i, presets = state.presets] {
                switch (s) {
                case 0: model_.previewText.set(presets[i].text); break;
                case 1: model_.previewScaling.set(allPreviewScalings()[i]); break;
                case 2: model_.sort.set(allFamilySorts()[i]); break;
                default: model_.rowDensity.set(allRowDensities()[i]); break;
                }
            });
        }
    }
    return menu;
}

void TopBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A change of height alone leaves the stored width as it is and causes no refresh.
    if (barWidth_.get() != width())
        barWidth_.set(width());
}

void TopBar::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), ActiveTheme::paper().color());
}
