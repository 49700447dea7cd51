/*
 * Draws and runs the dialog in which a collection gets its colour and icon. The constructor builds
 * two twelve-column grids of cells and connects each cell's click to chooseColor or chooseIcon.
 * These change only color_ or icon_ and call showChoices, which brings the cells, the header icon
 * and the Tab stops in line with the two values. Keyboard control runs beside this: a cell passes
 * its keys and focus changes to its ChoiceGrid, which picks the next cell and keeps one cell open
 * to Tab. The model hears of the choices in save alone.
 */
#include "browser/CollectionStyleSheet.h"

#include "theme/Icons.h"
#include "theme/Controls.h"
#include "browser/CollectionStyle.h"
#include "browser/OneLineLabel.h"
#include "browser/ViewColors.h"
#include "browser/ViewParts.h"
#include "model/AppModel.h"

#include <QApplication>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QGridLayout* grid() {
    auto* layout = new QGridLayout;
    layout->setHorizontalSpacing(CollectionStyleSheet::cellSpacing);
    layout->setVerticalSpacing(8);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    for (int column = 0; column < CollectionStyleSheet::columns; ++column) {
        // A fixed minimum keeps all twelve columns at cell width even where a grid has too few
        // cells to fill a row, so both grids line up.
        layout->setColumnMinimumWidth(column, CollectionStyleSheet::cellWidth);
    }
    return layout;
}

} // namespace

ChoiceCell::ChoiceCell(const QString& name, QWidget* parent) : QAbstractButton(parent) {
    setFixedSize(34, 32);
    // A new cell is out of the Tab order; ChoiceGrid::makeStop later opens one cell of the grid to
    // Tab.
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(name);
    // Checkable, so assistive technologies hear which cell is chosen.
    setCheckable(true);
}

void ChoiceCell::setChosen(bool chosen) {
    // The guard spares a repaint when showChoices sets every cell again. The checked state changes
    // only here, together with chosen_, and setChecked emits no clicked signal, so showing a
    // choice cannot start another one.
    if (chosen != chosen_) {
        chosen_ = chosen;
        setChecked(chosen);
        update();
    }
}

void ChoiceCell::keyPressEvent(QKeyEvent* event) {
    // The keypad flag is masked out because keypad Enter carries it, as do the arrow keys on
    // macOS. Any other modifier leaves the key to the base class.
    if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // Return chooses the focused cell, as it presses a focused button;
        // the sheet's Save takes Return from everywhere else.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        // At an edge step returns this same cell: the focus stays, but the key is still consumed.
        // Otherwise QAbstractButton would apply its own arrow handling and could move the focus
        // elsewhere.
        if (ChoiceCell* next = grid_ ? grid_->step(this, event->key()) : nullptr) {
            // setFocus works on a cell whose policy is NoFocus; that cell's focusInEvent then
            // makes it the Tab stop.
            next->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    QAbstractButton::keyPressEvent(event);
}

void ChoiceCell::focusInEvent(QFocusEvent* event) {
    if (grid_) {
        // With the focused cell as the only stop, the next Tab finds no other cell in this grid
        // and leaves it.
        grid_->makeStop(this);
    }
    QAbstractButton::focusInEvent(event);
    update();
}

void ChoiceCell::focusOutEvent(QFocusEvent* event) {
    // Leaving the grid (not the window): Tab comes back to the chosen cell.
    if (grid_ && event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason) {
        // Qt has already moved the application's focus widget when it sends this event, so on an
        // arrow step stopAtChosen sees the neighbour cell focused and changes nothing.
        grid_->stopAtChosen();
    }
    QAbstractButton::focusOutEvent(event);
    update();
}

void ChoiceCell::paintFocusRing(QPainter& painter) const {
    if (!hasFocus()) {
        return;
    }
    QPainterPath ring;
    // Inset by 1 with a pen 2 wide, the stroke covers the outermost 2 pixels and is not clipped by
    // the widget's edge.
    ring.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    painter.strokePath(ring, QPen(ViewColors::accent(), 2));
}

// The order of the calls is the order step moves in, so cells must be added row by row as they are
// laid out. The grid only points to the cells; their parent widget owns them.
void ChoiceGrid::add(ChoiceCell* cell) {
    cell->setGrid(this);
    cells_.push_back(cell);
}

bool ChoiceGrid::contains(const QWidget* widget) const {
    return std::find(cells_.begin(), cells_.end(), widget) != cells_.end();
}

// Works on positions in cells_, not on geometry: a row is columns_ consecutive cells. A null
// result tells keyPressEvent that the key is not a move.
ChoiceCell* ChoiceGrid::step(ChoiceCell* from, int key) const {
    const auto at = std::find(cells_.begin(), cells_.end(), from);
    if (at == cells_.end()) {
        return nullptr;
    }
    const int index = int(at - cells_.begin());
    const int last = int(cells_.size()) - 1;
    // In a right-to-left layout the cells are mirrored, so Left has to go to the higher index.
    const int forward = from->isRightToLeft() ? -1 : 1;
    int to = index;
    switch (key) {
    case Qt::Key_Left: to = index - forward; break;
    // Left and Right run on across row ends: with 12 columns, Right from index 11 gives 12, the
    // first cell of the next row.
    case Qt::Key_Right: to = index + forward; break;
    case Qt::Key_Up: to = index - columns_; break;
    case Qt::Key_Down: to = index + columns_; break;
    case Qt::Key_Home: to = 0; break;
    case Qt::Key_End: to = last; break;
    default: return nullptr;
    }
    // With 20 cells in 12 columns, Down from 5 gives 17, while Down from 10 gives 22, past the
    // last index 19, and stays on 10.
    return to < 0 || to > last ? from : cells_[std::size_t(to)];
}

void ChoiceGrid::makeStop(ChoiceCell* cell) {
    for (ChoiceCell* each : cells_) {
        each->setFocusPolicy(each == cell ? Qt::TabFocus : Qt::NoFocus);
    }
}

void ChoiceGrid::stopAtChosen() {
    // While a cell of the grid has the focus it must remain the stop, even if another one is
    // chosen; focusOutEvent calls this again when the focus leaves.
    if (cells_.empty() || contains(QApplication::focusWidget())) {
        return;
    }
    const auto chosen = std::find_if(cells_.begin(), cells_.end(), [](ChoiceCell* c) { return c->isChosen(); });
    // Without a chosen cell, as when the stored colour matches no preset, the first cell is the
    // stop, so the keyboard can still reach the grid.
    makeStop(chosen != cells_.end() ? *chosen : cells_.front());
}

ColorSwatch::ColorSwatch(const QColor& colour, const QString& name, QWidget* parent)
    : ChoiceCell(name, parent), colour_(colour) {}

void ColorSwatch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour_);
    painter.drawEllipse(centre, 11, 11);
    if (isChosen()) {
        // A 30-pixel ring stroked inside its edge.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(ViewColors::accent(), 2));
        // Radius 14 with a pen 2 wide covers radii 13 to 15, which leaves a gap of 2 around the
        // disc of radius 11 and fits the cell's height of 32.
        painter.drawEllipse(centre, 14, 14);
    }
    paintFocusRing(painter);
}

IconCell::IconCell(const QString& icon, QWidget* parent) : ChoiceCell(icon, parent), icon_(icon) {}

void IconCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath cell;
    if (isChosen()) {
        cell.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(cell, ViewColors::selection());
    } else {
        // The half-pixel inset puts the 1-pixel outline on whole pixels inside the cell; the
        // filled shape above needs none.
        cell.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        painter.strokePath(cell, QPen(ViewColors::rule(), 1));
    }
    const QPointF centre = QRectF(rect()).center();
    Icons::paint(painter, QRectF(centre.x() - 8, centre.y() - 8, 16, 16), icon_,
                 isChosen() ? ViewColors::accent() : ViewColors::ink());
    paintFocusRing(painter);
}

CollectionStyleSheet::CollectionStyleSheet(AppModel& model, CollectionFile::Collection collection, QWidget* parent)
    : QDialog(parent), model_(model), collection_(std::move(collection)) {
    // The width follows from the grid: 12 * 34 + 11 * 6 + 40 = 514, where 40 is the left and right
    // margin of 20 set below. Changing one without the other makes the cells miss the edges.
    setFixedWidth(sheetWidth);
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, ViewColors::surface());
    setPalette(background);

    // The choices start from what the collection stores, older names under
    // their current ones.
    color_ = CollectionStyle::initialColor(collection_.color);
    icon_ = CollectionStyle::initialIcon(collection_.icon);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    headerIcon_ = new IconView(CollectionStyle::icon(icon_), ViewColors::muted(), 16, this);
    headerIcon_->setFrame(QSize(20, 20));
    auto* iconBox = new QWidget(this);
    iconBox->setFixedWidth(20);
    auto* iconBoxLayout = new QHBoxLayout(iconBox);
    iconBoxLayout->setContentsMargins(0, 0, 0, 0);
    iconBoxLayout->addWidget(headerIcon_);
    header->addWidget(iconBox);
    const QFont headline = ViewColors::font(TextStyle::headline);
    auto* name = new OneLineLabel(collection_.name, headline, ViewColors::ink(), this);
    header->addWidget(name, 1);
    column->addLayout(header);

    column->addWidget(ViewParts::label(QStringLiteral("Color"), TextStyle::subheadline, QFont::DemiBold, ViewColors::ink(), this));
    QGridLayout* colours = grid();
    // The Default swatch must come first: showChoices takes index 0 as "no colour" and finds
    // preset i at index i + 1.
    auto* byDefault = new ColorSwatch(ViewColors::muted(), QStringLiteral("Default"), this);
    connect(byDefault, &QAbstractButton::clicked, this, [this] { chooseColor(std::nullopt); });
    swatches_.push_back(byDefault);
    for (const Palette::Preset& preset : CollectionStyle::colors()) {
        auto* swatch = new ColorSwatch(QColor::fromRgb(QRgb(0xFF000000u | preset.seed)), preset.name, this);
        // The lower-case name is the form that is stored and that showChoices compares with. The
        // click handler captures it by value because it runs long after this loop.
        const QString stored = preset.name.toLower();
        connect(swatch, &QAbstractButton::clicked, this, [this, stored] { chooseColor(stored); });
        swatches_.push_back(swatch);
    }
    colourGrid_ = new ChoiceGrid(columns, this);
    for (std::size_t i = 0; i < swatches_.size(); ++i) {
        // Index 14 lands in row 1, column 2. ChoiceGrid gets the same column count, so Up and Down
        // match what is on screen.
        colours->addWidget(swatches_[i], int(i) / columns, int(i) % columns);
        colourGrid_->add(swatches_[i]);
    }
    column->addLayout(colours);

    column->addWidget(ViewParts::label(QStringLiteral("Icon"), TextStyle::subheadline, QFont::DemiBold, ViewColors::ink(), this));
    QGridLayout* icons = grid();
    iconGrid_ = new ChoiceGrid(columns, this);
    for (const QString& iconName : CollectionStyle::icons()) {
        auto* cell = new IconCell(iconName, this);
        connect(cell, &QAbstractButton::clicked, this, [this, iconName] { chooseIcon(iconName); });
        // The size before push_back is the new cell's index, so the cell is placed first and
        // appended after.
        icons->addWidget(cell, int(iconCells_.size()) / columns, int(iconCells_.size()) % columns);
        iconCells_.push_back(cell);
        iconGrid_->add(cell);
    }
    column->addLayout(icons);

    const SheetButtons buttons = sheetButtons(this, QStringLiteral("Save"));
    cancelButton_ = buttons.cancel;
    saveButton_ = buttons.confirm;
    connect(saveButton_, &QPushButton::clicked, this, &CollectionStyleSheet::save);
    column->addLayout(buttons.row);

    // Needs the header icon, the swatches and both grids to exist. It also sets each grid's first
    // Tab stop, without which no cell would take Tab.
    showChoices();
    // The sheet opens on its main action, so Return saves at once; Tab
    // goes on to the colours.
    saveButton_->setFocus(Qt::OtherFocusReason);
}

void CollectionStyleSheet::chooseColor(const std::optional<QString>& name) {
    color_ = name;
    showChoices();
}

void CollectionStyleSheet::chooseIcon(const QString& name) {
    icon_ = CollectionStyle::iconChoice(name);
    showChoices();
}

void CollectionStyleSheet::showChoices() {
    swatches_.front()->setChosen(!color_.has_value());
    const auto& colors = CollectionStyle::colors();
    for (std::size_t i = 0; i < colors.size(); ++i) {
        swatches_[i + 1]->setChosen(color_ && *color_ == colors[i].name.toLower());
    }
    // Compares the resolved icon name, not icon_ itself, because icon_ may be empty and a cell can
    // still match the icon that is then shown.
    const QString shown = CollectionStyle::icon(icon_);
    for (IconCell* cell : iconCells_) {
        cell->setChosen(cell->icon() == shown);
    }
    headerIcon_->setName(shown);
    headerIcon_->setColour(CollectionStyle::color(color_).value_or(ViewColors::muted()));
    // Both calls look for the chosen cell, so they must follow the setChosen calls above.
    colourGrid_->stopAtChosen();
    iconGrid_->stopAtChosen();
}

void CollectionStyleSheet::save() {
    // collection_ is still as it was passed to the constructor; the new choices travel beside it.
    model_.restyleCollection(collection_, color_, icon_);
    accept();
}
