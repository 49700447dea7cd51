/*
 * Shows a font family's glyphs as a searchable, scrolling grid with a detail panel, and exposes
 * the cells in view to assistive technologies. A family change loads its faces, the chosen face is
 * read through reader_, and the result passes through refilter() into GlyphGrid and then
 * refresh(), which brings the widgets in line with the members. Two generation counters, one for
 * families and one for faces, let late answers be dropped. The grid deals in positions among the
 * shown glyphs and in glyph numbers; its shown_ turns the first into the second.
 */
#include "browser/GlyphsView.h"

#include "theme/ActiveTheme.h"
#include "theme/Icons.h"
#include "theme/Typography.h"
#include "browser/GlyphCanvas.h"
#include "browser/ViewParts.h"
#include "model/OffMainThread.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <qcoro/qcorofuture.h>

using ViewParts::label;

namespace {

QFont labelFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(int(Typography::pixelSize(TextStyle::caption)));
    return font;
}

// Hands the value label back through the reference, so that refreshDetail() can fill it later. The
// row has no parent until a layout takes it in.
QWidget* detailRow(const QString& name, QLabel*& value) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    QLabel* title = label(name, TextStyle::callout, ActiveTheme::muted());
    title->setFixedWidth(90);
    layout->addWidget(title);
    value = label(QString(), TextStyle::callout, ActiveTheme::ink());
    ViewParts::makeSelectable(value);
    layout->addWidget(value, 1);
    return row;
}

} // namespace

// ----- GlyphGrid -----

namespace {

// The grid's drawing surface; assistive technologies see its cells in view
// as buttons named by their glyph's description.
class GlyphGridViewport final : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};

// Relies on the viewport being a direct child of its GlyphGrid, as setViewport() arranges. Null
// when the viewport is gone or sits elsewhere, which the callers test for.
GlyphGrid* gridOf(QWidget* viewport) {
    return viewport ? qobject_cast<GlyphGrid*>(viewport->parentWidget()) : nullptr;
}

// One cell in view.
class GlyphCellAccessible final : public QAccessibleInterface {
public:
    // The cell is known by its glyph number, since its position changes when a search changes what
    // is shown. viewport_ is a QPointer, so a destroyed viewport reads as null.
    GlyphCellAccessible(QWidget* viewport, int glyph) : viewport_(viewport), glyph_(glyph) {}

    // A cell scrolled or filtered out of view has no position and so counts as invalid until it
    // comes back.
    bool isValid() const override { return position().has_value(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return viewport_ ? viewport_->window()->windowHandle() : nullptr; }
    QVector<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation) const override {
        return {};
    }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(viewport_); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text kind) const override {
        const GlyphGrid* grid = gridOf(viewport_);
        const auto at = position();
        if (!grid || !at || (kind != QAccessible::Name && kind != QAccessible::Help)) {
            return {};
        }
        return GlyphTexts::description(*grid->entryAt(*at));
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        const GlyphGrid* grid = gridOf(viewport_);
        const auto at = position();
        if (!grid || !at) {
            return {};
        }
        const QRect cell = grid->cellRect(*at);
        return QRect(viewport_->mapToGlobal(cell.topLeft()), cell.size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.selectable = true;
        const GlyphGrid* grid = gridOf(viewport_);
        state.selected = grid && grid->selected() == glyph_;
        return state;
    }

private:
    // Looks the glyph up among the cells in view now, a short linear search, so the answer follows
    // scrolling and searching without being notified. Returns nothing if the grid is gone or the
    // glyph is out of view.
    std::optional<qsizetype> position() const {
        const GlyphGrid* grid = gridOf(viewport_);
        if (!grid) {
            return std::nullopt;
        }
        const auto [first, last] = grid->inView();
        for (qsizetype at = first; at < last; ++at) {
            if (grid->shown()[std::size_t(at)] == glyph_) {
                return at;
            }
        }
        return std::nullopt;
    }

    QPointer<QWidget> viewport_;
    int glyph_;
};

// Presents the viewport as a list whose children are the cells in view. Child 0 is the first of
// them, so the same index means another glyph after scrolling; cells_ is keyed by glyph number for
// that reason.
class GlyphGridAccessible final : public QAccessibleWidget {
public:
    explicit GlyphGridAccessible(QWidget* viewport) : QAccessibleWidget(viewport, QAccessible::List) {}
    ~GlyphGridAccessible() override {
        // Registered cells sit in Qt's accessibility cache, which would keep them past the grid
        // unless they are removed by id.
        for (const auto& [glyph, id] : cells_) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }

    int childCount() const override {
        const GlyphGrid* grid = gridOf(widget());
        if (!grid) {
            return 0;
        }
        const auto [first, last] = grid->inView();
        return int(last - first);
    }
    QAccessibleInterface* child(int index) const override {
        const GlyphGrid* grid = gridOf(widget());
        if (!grid || index < 0 || index >= childCount()) {
            return nullptr;
        }
        const int glyph = grid->shown()[std::size_t(grid->inView().first + index)];
        // Each cell's interface is made once and kept while the grid lives.
        auto found = cells_.find(glyph);
        if (found == cells_.end()) {
            const QAccessible::Id id =
                QAccessible::registerAccessibleInterface(new GlyphCellAccessible(widget(), glyph));
            found = cells_.emplace(glyph, id).first;
        }
        return QAccessible::accessibleInterface(found->second);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (int i = 0; i < childCount(); ++i) {
            // Comparing pointers works because child() returns the same interface for the same
            // glyph; cells not yet asked for are created on the way.
            if (this->child(i) == child) {
                return i;
            }
        }
        return -1;
    }

private:
    mutable std::map<int, QAccessible::Id> cells_;
};

// Qt calls the factory with class names up an object's inheritance chain. The match rests on the
// class name that Q_OBJECT gives the viewport; null leaves other objects to their usual
// interfaces.
QAccessibleInterface* glyphGridFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("GlyphGridViewport") && object->isWidgetType()) {
        return new GlyphGridAccessible(static_cast<QWidget*>(object));
    }
    return nullptr;
}

} // namespace

GlyphGrid::GlyphGrid(QWidget* parent) : QAbstractScrollArea(parent) {
    // Factories are registered for the whole process, so a static initialiser installs this one
    // once, however many grids are made.
    static const bool installed = [] {
        QAccessible::installFactory(glyphGridFactory);
        return true;
    }();
    (void)installed;
    setViewport(new GlyphGridViewport(this));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Kept on so that the viewport's width, and with it the column count, does not change when the
    // content grows past one page.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setMouseTracking(false);
    verticalScrollBar()->setSingleStep(20);
}

// Each number in shown is used both as an index into entries and as the font's glyph number, so
// entry i must describe glyph i. The scroll range is set anew for the new row count; the scroll
// value stays unless it falls outside that range.
void GlyphGrid::setGlyphs(std::shared_ptr<const GlyphFont> font, std::shared_ptr<const std::vector<GlyphEntry>> entries,
                          std::vector<int> shown) {
    font_ = std::move(font);
    entries_ = std::move(entries);
    shown_ = std::move(shown);
    updateScrollRange();
    viewport()->update();
}

void GlyphGrid::setSelected(std::optional<int> glyph) {
    selected_ = glyph;
    viewport()->update();
}

GlyphTexts::GridLayout GlyphGrid::gridLayout() const {
    GlyphTexts::GridLayout layout;
    layout.width = viewport()->width();
    layout.count = qsizetype(shown_.size());
    layout.labelHeight = QFontMetricsF(labelFont()).height();
    return layout;
}

void GlyphGrid::updateScrollRange() {
    const GlyphTexts::GridLayout layout = gridLayout();
    verticalScrollBar()->setPageStep(viewport()->height());
    // Content of 276 in a viewport of 200 scrolls from 0 to 76; content that fits gives an empty
    // range. Rounding up keeps the last fraction of a pixel reachable.
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(layout.contentHeight())) - viewport()->height()));
}

void GlyphGrid::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
}

// Half-open: the second number is one past the last position in view. The accessibility classes
// index shown() with these positions without further checks, which holds because visible() caps
// both ends at the count.
std::pair<qsizetype, qsizetype> GlyphGrid::inView() const {
    if (!entries_) {
        return {0, 0};
    }
    return gridLayout().visible(verticalScrollBar()->value(), viewport()->height());
}

const GlyphEntry* GlyphGrid::entryAt(qsizetype position) const {
    if (!entries_ || position < 0 || position >= qsizetype(shown_.size())) {
        return nullptr;
    }
    return &(*entries_)[std::size_t(shown_[std::size_t(position)])];
}

QRect GlyphGrid::cellRect(qsizetype position) const {
    return gridLayout().cell(position).translated(0, -verticalScrollBar()->value()).toAlignedRect();
}

std::optional<qsizetype> GlyphGrid::positionAt(QPoint point) const {
    return gridLayout().indexAt(QPointF(point.x(), point.y() + verticalScrollBar()->value()));
}

void GlyphGrid::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    lastPainted_ = 0;
    if (!font_ || !entries_) {
        return;
    }
    const GlyphTexts::GridLayout layout = gridLayout();
    const double top = verticalScrollBar()->value();
    // A face can hold thousands of glyphs; drawing just the rows in view ties the cost of a
    // repaint to the window's size.
    const auto [first, last] = layout.visible(top, viewport()->height());
    const QFont font = labelFont();
    const QColor ink = ActiveTheme::ink();
    const QColor muted = ActiveTheme::muted();
    for (qsizetype position = first; position < last; ++position) {
        const int glyph = shown_[std::size_t(position)];
        const GlyphEntry& entry = (*entries_)[std::size_t(glyph)];
        const QRectF cell = layout.cell(position).translated(0, -top);
        const bool selected = selected_ == glyph;
        const double border = selected ? 2 : 1;
        painter.setPen(QPen(selected ? QColor(ActiveTheme::accent()) : QColor(ActiveTheme::rule()), border));
        painter.setBrush(selected ? QColor(ActiveTheme::selection()) : QColor(ActiveTheme::surface()));
        // The pen straddles the path, so moving in by half its width keeps the border inside the
        // cell: 1 for the selected width of 2, 0.5 for 1.
        painter.drawRoundedRect(cell.adjusted(border / 2, border / 2, -border / 2, -border / 2), 6, 6);
        const QRectF inner = cell.adjusted(GlyphTexts::GridLayout::cellPadding, GlyphTexts::GridLayout::cellPadding,
                                           -GlyphTexts::GridLayout::cellPadding, -GlyphTexts::GridLayout::cellPadding);
        GlyphCanvas::draw(painter, *font_, unsigned(glyph),
                          QRectF(inner.left(), inner.top(), inner.width(), GlyphTexts::GridLayout::canvasHeight), ink);
        // The 4 is the gap that GridLayout::cellHeight() counts between canvas and label. The two
        // must change together, or the label runs into the cell's padding.
        const QRectF caption(inner.left(), inner.top() + GlyphTexts::GridLayout::canvasHeight + 4, inner.width(),
                             layout.labelHeight);
        painter.setFont(font);
        painter.setPen(selected ? ink : muted);
        // Elided in the middle, so both the start and the ending of a long label stay readable.
        // setFont() comes first because the painter's metrics follow its font.
        painter.drawText(caption, Qt::AlignCenter,
                         painter.fontMetrics().elidedText(entry.label(), Qt::ElideMiddle, int(caption.width())));
        ++lastPainted_;
    }
}

void GlyphGrid::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    if (const auto position = positionAt(event->position().toPoint())) {
        // A click between cells has no position and is ignored. The signal carries the glyph
        // number, which stays right if the search changes afterwards.
        emit glyphClicked(shown_[std::size_t(*position)]);
    }
}

bool GlyphGrid::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip && entries_) {
        const auto* help = static_cast<QHelpEvent*>(event);
        if (const auto position = positionAt(help->pos())) {
            const GlyphEntry& entry = (*entries_)[std::size_t(shown_[std::size_t(*position)])];
            QToolTip::showText(help->globalPos(), GlyphTexts::description(entry), viewport(), cellRect(*position));
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// ----- GlyphsView -----

GlyphsView::Reader GlyphsView::onThreadPool() {
    return [](QString path, int faceIndex) {
        // The path is captured by value because the work can outlive this call. A font that cannot
        // be opened yields an empty entry list, not a null one.
        return offMainThread([path, faceIndex] {
            FaceRead read;
            std::shared_ptr<GlyphFont> font = GlyphFont::open(path, faceIndex);
            read.entries = std::make_shared<const std::vector<GlyphEntry>>(
                font ? GlyphCatalog::entries(font->face()) : std::vector<GlyphEntry>{});
            read.font = std::move(font);
            return read;
        });
    };
}

GlyphsView::GlyphsView(AppModel& model, Reader reader, QWidget* parent)
    : QWidget(parent), model_(model), reader_(std::move(reader)) {
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ActiveTheme::paper());
    setPalette(palette);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* symbol = new IconView(QStringLiteral("character"), ActiveTheme::muted(), 30);
    noFamily_ = ViewParts::centredMessage({symbol,
                         label(QStringLiteral("No family chosen"), TextStyle::title3, QFont::DemiBold, ActiveTheme::ink()),
                         label(QStringLiteral("Right-click a family and choose Show Glyphs."), TextStyle::body,
                               ActiveTheme::muted())});
    layout->addWidget(noFamily_);

    shown_ = new QWidget;
    auto* column = new QVBoxLayout(shown_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());
    column->addWidget(ViewParts::divider());
    column->addWidget(makeBody(), 1);
    column->addWidget(makeDetail());
    layout->addWidget(shown_);

    // With this as context, the connection ends with the view. The call to familyChanged() below
    // picks up a family chosen before the view was made, and comes last because it touches widgets
    // of the header, body and detail panel.
    connect(&model_, &AppModel::changed, this, [this](ModelProperty property) {
        if (property == ModelProperty::glyphFamily) {
            familyChanged();
        }
    });
    familyChanged();
}

QWidget* GlyphsView::makeHeader() {
    const ViewParts::WindowHeader parts = ViewParts::windowHeader(QString());
    QWidget* header = parts.widget;
    QHBoxLayout* row = parts.row;
    name_ = parts.title;
    subtitle_ = parts.subtitle;
    subtitle_->setObjectName(QStringLiteral("subtitle"));

    picker_ = new QComboBox;
    picker_->setAccessibleName(QStringLiteral("Style"));
    // Its natural width, up to 220: a longer subtitle after a search takes
    // its room from the titles, never from the style's name.
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    picker_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    picker_->setMaximumWidth(220);
    // activated comes from the user's choice, not from setCurrentIndex(), so refresh() can set the
    // index without starting another load.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        const QVariant id = picker_->itemData(index);
        if (id.isValid()) {
            chooseFace(id.toLongLong());
        }
    });
    row->addWidget(picker_);

    auto* field = new QWidget;
    field->setObjectName(QStringLiteral("searchField"));
    field->setFixedSize(260, 30);
    field->setStyleSheet(QStringLiteral("#searchField { background: %1; border-radius: 15px; }")
                             .arg(QColor(ActiveTheme::controlFill()).name()));
    auto* fieldRow = new QHBoxLayout(field);
    fieldRow->setContentsMargins(10, 0, 10, 0);
    fieldRow->setSpacing(6);
    fieldRow->addWidget(new IconView(QStringLiteral("magnifyingglass"), ActiveTheme::muted()));
    search_ = new QLineEdit;
    search_->setFrame(false);
    search_->setPlaceholderText(QStringLiteral("Character, U+00E9 or glyph name"));
    search_->setAccessibleName(QStringLiteral("Find a glyph"));
    search_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; }")
                               .arg(QColor(ActiveTheme::ink()).name()));
    // textEdited, unlike textChanged, stays quiet when setQuery() writes the field itself, so the
    // two do not call each other in a loop.
    connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) { setQuery(text); });
    search_->installEventFilter(this);
    fieldRow->addWidget(search_, 1);
    clear_ = ViewParts::iconButton(QStringLiteral("xmark.circle.fill"), ActiveTheme::muted(), QString());
    clear_->setAccessibleName(QStringLiteral("Clear glyph search"));
    connect(clear_, &QToolButton::clicked, this, [this] { setQuery(QString()); });
    fieldRow->addWidget(clear_);
    row->addWidget(field);
    return header;
}

QWidget* GlyphsView::makeBody() {
    // refresh() uses the Body value as the page index, so the pages must be added in the enum's
    // order: reading 0, grid 1, noMatch 2, unreadable 3.
    body_ = new QStackedWidget;
    body_->addWidget(ViewParts::waitingMessage(QStringLiteral("Reading glyphs")));

    grid_ = new GlyphGrid;
    connect(grid_, &GlyphGrid::glyphClicked, this, &GlyphsView::chooseGlyph);
    body_->addWidget(grid_);

    noMatchTitle_ = label(QString(), TextStyle::title3, QFont::DemiBold, ActiveTheme::ink());
    auto* clearSearch = new QPushButton(QStringLiteral("Clear Search"));
    connect(clearSearch, &QPushButton::clicked, this, [this] { setQuery(QString()); });
    body_->addWidget(ViewParts::centredMessage({noMatchTitle_,
                              label(QStringLiteral("Type a character, a code point such as U+00E9, or part of a glyph name."),
                                    TextStyle::body, ActiveTheme::muted()),
                              clearSearch}));

    unreadableMessage_ = label(QString(), TextStyle::body, ActiveTheme::muted());
    body_->addWidget(ViewParts::centredMessage(
        {label(GlyphTexts::unreadableTitle(), TextStyle::title3, QFont::DemiBold, ActiveTheme::ink()), unreadableMessage_}));
    return body_;
}

QWidget* GlyphsView::makeDetail() {
    detail_ = new QWidget;
    auto* outer = new QVBoxLayout(detail_);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(ViewParts::divider());
    auto* panel = new QWidget;
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(20);
    canvas_ = new GlyphCanvasView;
    row->addWidget(canvas_);
    auto* facts = new QVBoxLayout;
    facts->setSpacing(6);
    detailTitle_ = label(QString(), TextStyle::headline, ActiveTheme::ink());
    ViewParts::makeSelectable(detailTitle_);
    facts->addWidget(detailTitle_);
    pointsRow_ = detailRow(QStringLiteral("Code points"), points_);
    nameRow_ = detailRow(QStringLiteral("Glyph name"), glyphName_);
    facts->addWidget(pointsRow_);
    facts->addWidget(nameRow_);
    facts->addWidget(detailRow(QStringLiteral("Glyph ID"), glyphID_));
    copyRow_ = new QWidget;
    auto* copyLayout = new QHBoxLayout(copyRow_);
    copyLayout->setContentsMargins(0, 4, 0, 0);
    copyLayout->setSpacing(10);
    auto* copy = new QPushButton(QStringLiteral("Copy Character"));
    connect(copy, &QPushButton::clicked, this, &GlyphsView::copyCharacter);
    copyLayout->addWidget(copy);
    copiedLabel_ = label(QStringLiteral("Copied"), TextStyle::callout, ActiveTheme::ink());
    copyLayout->addWidget(copiedLabel_);
    copyLayout->addStretch(1);
    facts->addWidget(copyRow_);
    facts->addStretch(1);
    row->addLayout(facts, 1);
    outer->addWidget(panel);
    return detail_;
}

void GlyphsView::familyChanged() {
    const std::optional<FamilySummary>& family = model_.glyphFamily();
    // Comes before the id check, so that a new name for the same family still reaches the header.
    refresh();
    const std::optional<std::int64_t> id = family ? std::optional(family->id) : std::nullopt;
    // A family with the same id keeps its faces and selection. While the generation is 0 the call
    // goes through even if there is no family and both ids are empty, so the first call sets the
    // view up.
    if (id == familyID_ && familyGeneration_ > 0) {
        return;
    }
    familyID_ = id;
    // Raised even when the family is gone, which makes a loadFamily() still waiting for faces drop
    // its answer.
    familyGeneration_ += 1;
    if (!family) {
        faces_.clear();
        faceID_.reset();
        faceChanged();
        return;
    }
    loadFamily(*family);
}

// The summary is taken by value: the coroutine uses it after the wait, when the model may have
// moved on to another family. The task starts at once and runs on although familyChanged() drops
// its handle.
QCoro::Task<void> GlyphsView::loadFamily(FamilySummary family) {
    const std::uint64_t generation = familyGeneration_;
    QPointer<GlyphsView> alive(this);
    std::vector<FaceDetail> faces = co_await model_.faces(family);
    // alive is tested first, since familyGeneration_ must not be read through a deleted view.
    if (!alive || generation != familyGeneration_) {
        co_return;
    }
    faces_ = std::move(faces);
    const std::optional<std::int64_t> first = GlyphTexts::initialFace(family, faces_);
    picker_->clear();
    for (const FaceDetail& face : faces_) {
        picker_->addItem(GlyphTexts::faceTitle(face), QVariant::fromValue<qlonglong>(face.id));
    }
    faceID_ = first;
    faceChanged();
}

void GlyphsView::chooseFace(std::int64_t id) {
    // Choosing the current style again would otherwise lose the selected glyph and read the file
    // anew.
    if (faceID_ == id) {
        return;
    }
    faceID_ = id;
    faceChanged();
}

// Common end of a family change and a style choice. It drops the selection, a glyph number that
// belongs to the old face, and then either empties the view or starts a read. The new generation
// makes reads still under way stale in both cases.
void GlyphsView::faceChanged() {
    selectedGlyph_.reset();
    copied_ = false;
    faceGeneration_ += 1;
    const FaceDetail* face = nullptr;
    for (const FaceDetail& candidate : faces_) {
        if (faceID_ == candidate.id) {
            face = &candidate;
        }
    }
    if (!face) {
        font_.reset();
        entries_.reset();
        withCharacter_ = 0;
        // Cleared here because a read still under way will be dropped and so cannot clear it
        // itself.
        loading_ = false;
        refilter();
        return;
    }
    // Set and refreshed before the read starts, so the reading page is up while it runs; font_ and
    // entries_ keep the old face until the answer arrives.
    loading_ = true;
    refresh();
    loadFace(face->id, faceGeneration_);
}

QCoro::Task<void> GlyphsView::loadFace(std::int64_t id, std::uint64_t generation) {
    // Path and index are copied out before the wait, as faces_ may be replaced during it.
    QString path;
    int faceIndex = 0;
    for (const FaceDetail& face : faces_) {
        if (face.id == id) {
            path = face.path;
            faceIndex = int(face.faceIndex);
        }
    }
    QPointer<GlyphsView> alive(this);
    // The read is not cancelled by a newer choice; its answer is dropped
    // when another face has been chosen since.
    const FaceRead read = co_await reader_(path, faceIndex);
    if (!alive || generation != faceGeneration_) {
        co_return;
    }
    font_ = read.font;
    entries_ = read.entries ? read.entries : std::make_shared<const std::vector<GlyphEntry>>();
    withCharacter_ = 0;
    for (const GlyphEntry& entry : *entries_) {
        withCharacter_ += entry.points.empty() ? 0 : 1;
    }
    loading_ = false;
    refilter();
}

void GlyphsView::setQuery(const QString& query) {
    if (query == query_) {
        return;
    }
    query_ = query;
    // While the user types, the field already holds this text; setting it again would move the
    // cursor to the end.
    if (search_->text() != query) {
        search_->setText(query);
    }
    refilter();
}

bool GlyphsView::eventFilter(QObject* watched, QEvent* event) {
    // Escape in a search with text clears it, as in the main window's search,
    // instead of reaching the window (which closes on an Escape no control
    // takes). With the field empty it goes on as before.
    if (watched == search_ && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
            !query_.isEmpty()) {
            event->accept();
            // ShortcutOverride comes first, and accepting it makes Qt deliver Escape as a key
            // press instead of a shortcut. The query is cleared on the key press alone; cleared
            // earlier, it would be empty by then and the Escape would go on to the window.
            if (event->type() == QEvent::KeyPress) {
                setQuery(QString());
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void GlyphsView::refilter() {
    std::vector<int> shown;
    // An empty query shows glyphs 0 to size - 1, any other those the filter returns. query_
    // outlives a face change, so a new face comes up filtered by the text still in the field.
    if (entries_) {
        if (query_.isEmpty()) {
            shown.resize(entries_->size());
            for (std::size_t i = 0; i < shown.size(); ++i) {
                shown[i] = int(i);
            }
        } else {
            for (const GlyphEntry& entry : GlyphQuery::filter(*entries_, query_)) {
                shown.push_back(entry.id);
            }
        }
    }
    // The grid comes before refresh(), which counts the shown glyphs through it for the subtitle
    // and the page.
    grid_->setGlyphs(font_, entries_, std::move(shown));
    refresh();
}

void GlyphsView::chooseGlyph(int glyph) {
    selectedGlyph_ = glyph;
    copied_ = false;
    refresh();
}

void GlyphsView::copyCharacter() {
    if (!selectedGlyph_ || !entries_ || *selectedGlyph_ >= int(entries_->size())) {
        return;
    }
    const std::optional<QString> text = GlyphTexts::copyText((*entries_)[std::size_t(*selectedGlyph_)]);
    if (!text) {
        return;
    }
    QApplication::clipboard()->clear();
    QApplication::clipboard()->setText(*text);
    // Stays set until another glyph is clicked or the face changes, and brings up the Copied label
    // through refresh().
    copied_ = true;
    refresh();
}

GlyphTexts::Body GlyphsView::body() const {
    return GlyphTexts::body(loading_, font_ != nullptr, qsizetype(grid_->shown().size()), glyphCount());
}

QString GlyphsView::subtitle() const {
    return GlyphTexts::subtitle(loading_, glyphCount(), withCharacter_, qsizetype(grid_->shown().size()), query_);
}

// Writes the current state into the widgets and leaves the view's own state members alone, so
// callers update those and the grid's glyphs first. Without a family it stops after swapping in
// the noFamily_ message.
void GlyphsView::refresh() {
    const std::optional<FamilySummary>& family = model_.glyphFamily();
    noFamily_->setVisible(!family);
    shown_->setVisible(family.has_value());
    if (!family) {
        return;
    }
    name_->setText(family->name);
    subtitle_->setText(subtitle());
    picker_->setVisible(faces_.size() >= 2);
    for (int i = 0; i < picker_->count(); ++i) {
        if (faceID_ && picker_->itemData(i).toLongLong() == *faceID_) {
            picker_->setCurrentIndex(i);
        }
    }
    clear_->setVisible(!query_.isEmpty());
    const GlyphTexts::Body state = body();
    body_->setCurrentIndex(int(state));
    if (state == GlyphTexts::Body::noMatch) {
        noMatchTitle_->setText(GlyphTexts::noMatchTitle(query_));
    }
    if (state == GlyphTexts::Body::unreadable) {
        // The order matters: a negative family id wins even when the model has no worker, and the
        // font engine is named when neither applies.
        const GlyphTexts::Unreadable why = family->id < 0 ? GlyphTexts::Unreadable::catalogFamily
                                           : !model_.worker ? GlyphTexts::Unreadable::noLibrary
                                                            : GlyphTexts::Unreadable::fontEngine;
        unreadableMessage_->setText(GlyphTexts::unreadableMessage(why));
    }
    grid_->setSelected(selectedGlyph_);
    refreshDetail();
}

void GlyphsView::refreshDetail() {
    // Not tied to the search: a selected glyph that a query hides keeps its panel. faceChanged()
    // empties the selection, which hides the panel while a new face is read.
    const bool shows = font_ && entries_ && selectedGlyph_ && *selectedGlyph_ < int(entries_->size());
    detail_->setVisible(shows);
    if (!shows) {
        return;
    }
    const GlyphEntry& entry = (*entries_)[std::size_t(*selectedGlyph_)];
    canvas_->show(font_, unsigned(entry.id));
    detailTitle_->setText(GlyphTexts::detailTitle(entry));
    pointsRow_->setVisible(!entry.points.empty());
    points_->setText(GlyphTexts::codePoints(entry));
    nameRow_->setVisible(entry.name.has_value());
    glyphName_->setText(entry.name.value_or(QString()));
    glyphID_->setText(QString::number(entry.id));
    copyRow_->setVisible(!entry.points.empty());
    copiedLabel_->setVisible(copied_);
}

#include "GlyphsView.moc"
