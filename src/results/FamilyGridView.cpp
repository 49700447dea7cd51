/*
 * Paints the list of visible families as rows or as a grid and turns mouse, keys and menus into
 * calls on the model. A change in the model either recomputes geometry_ and the scroll range in
 * relayout or repaints just the cells whose value differs. Painting stores in shown_ what was
 * drawn for each family, and that record decides later repaints and supplies an older picture
 * while a sample is not ready. Painting, clicks, tooltips and accessibility take their rectangles
 * from the same parts function, so they agree on where things are.
 */
#include "results/FamilyGridView.h"

#include "results/FamilyDrag.h"
#include "results/FamilyGridAccessible.h"

#include "platform/Perf.h"
#include "theme/Controls.h"
#include "theme/Icons.h"

#include <QApplication>
#include <QDrag>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {

using namespace ResultsLayout;
using FamilyCellText::Status;

constexpr double toggleWidth = 26;
constexpr double toggleHeight = 15;
constexpr double iconSize = Icons::barIconSide;
constexpr double headSpacing = 8;
constexpr double minimumSpacer = 6;
constexpr double statusSpacing = 6;

double textWidth(const QFont& font, const QString& text) { return QFontMetricsF(font).horizontalAdvance(text); }

} // namespace

// setStyle comes before the final relayout because it fills lines_, which the cell height is
// computed from. The samples are connected in two ways: a finished picture needs a repaint, while
// a reference width can change the number of columns and so needs a new layout.
FamilyGridView::FamilyGridView(AppModel& model, SampleSource& samples, QWidget* parent)
    : QAbstractScrollArea(parent), model_(model), samples_(&samples) {
    setObjectName(QStringLiteral("results"));
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Scroll bars always shown, whatever the desktop prefers.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    verticalScrollBar()->setSingleStep(24);
    viewport()->setMouseTracking(false);
    // Tells Qt not to clear the viewport first, which holds because paintEvent begins by filling
    // the dirty rectangle with the paper colour.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setStyle(ResultsStyle::current());
    FamilyGridAccessible::install();
    connect(&model_, &AppModel::changed, this, &FamilyGridView::modelChanged);
    connect(&samples, &SampleSource::sampleReady, viewport(), qOverload<>(&QWidget::update));
    connect(&samples, &SampleSource::referenceWidthReady, this, &FamilyGridView::relayout);
    relayout();
}

void FamilyGridView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    // A new theme or appearance reaches the list as a new palette.
    if (event->type() == QEvent::PaletteChange)
        setStyle(ResultsStyle::current());
}

// The head line must hold name, facts, switch and cloud mark, so it takes the tallest of them.
// Rounding up keeps whole pixels: a tallest part of 17.2 gives a line of 18. The new heights
// change the cell height, hence the relayout.
void FamilyGridView::setStyle(const ResultsStyle& style) {
    style_ = style;
    const double body = QFontMetricsF(style_.body).height();
    const double facts = QFontMetricsF(style_.subheadline).height();
    lines_.head = std::ceil(std::max({body, facts, toggleHeight, iconSize}));
    lines_.status = std::ceil(QFontMetricsF(style_.caption).height());
    relayout();
}

// A style with transient scroll bars lays them over the content, so the hint being set means they
// are not of the legacy kind.
bool FamilyGridView::legacyScrollers() const {
    return !QWidget::style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this);
}

// Recomputes everything that depends on width, mode, sample settings or number of families. The
// steps build on each other: the column count gives the preview width, and the cell height and
// columns give the geometry that the scroll range is taken from. Whatever changes one of these
// inputs must call this before geometry_ is used again.
void FamilyGridView::relayout() {
    const bool grid = model_.viewMode() == AppModel::ViewMode::grid;
    const double s = scrollerAllowance(legacyScrollers());
    const double w = width();
    int n = 1;
    if (grid) {
        const QString text = FamilyCellText::sampleText(model_.previewText());
        // The width of the sample text in ems; 4 stands in when the sample source no longer
        // exists.
        const double ems = samples_ ? samples_->referenceWidth(text) : 4;
        n = columnCount(w, s, model_.previewSize(), ems);
    }
    previewWidth_ = ResultsLayout::previewWidth(grid, w, s, n);
    const double h =
        cellHeight(grid, model_.rowDensity(), model_.previewSize(), model_.previewScaling(), lines_);
    geometry_ = Geometry::make(grid, w, viewport()->width(), s, n, int(model_.visible().size()), h);

    QScrollBar* bar = verticalScrollBar();
    const int viewportHeight = viewport()->height();
    bar->setPageStep(std::max(viewportHeight, 1));
    // Content 1000.2 high in a viewport of 600 gives 1001 - 600, a range of 0 to 401. Content
    // shorter than the viewport gives 0 to 0. Qt moves the current value into the new range, so a
    // list that shrinks cannot stay scrolled past its end.
    bar->setRange(0, std::max(0, int(std::ceil(geometry_.contentHeight())) - viewportHeight));
    viewport()->update();
}

// The first group changes how many cells there are or how large they are, so it needs a new
// layout. The second changes just what a cell shows, so geometry_ stays and the cells on screen
// are compared. A new model property that affects cells has to be added to one of the groups, or
// the view keeps its old picture.
void FamilyGridView::modelChanged(ModelProperty property) {
    switch (property) {
    case ModelProperty::visible:
    case ModelProperty::viewMode:
    case ModelProperty::previewText:
    case ModelProperty::previewSize:
    case ModelProperty::previewScaling:
    case ModelProperty::rowDensity: relayout(); break;
    case ModelProperty::selection:
    case ModelProperty::focusedID:
    case ModelProperty::activations:
    case ModelProperty::familyPaths:
    case ModelProperty::onlinePaths: refreshCells(); break;
    case ModelProperty::revealFamilyID: reveal(); break;
    default: break;
    }
}

double FamilyGridView::scrollY() const { return verticalScrollBar()->value(); }

// geometry_ works in content coordinates, with 0 at the top of the list. This subtracts the scroll
// position, and indexAt adds it back for the opposite direction.
QRectF FamilyGridView::viewportRect(int index) const { return geometry_.cellRect(index).translated(0, -scrollY()); }

std::optional<int> FamilyGridView::indexOf(FamilyID id) const {
    const FamilyRows& rows = model_.visible();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].id == id) {
            return int(i);
        }
    }
    return std::nullopt;
}

std::optional<int> FamilyGridView::indexAt(const QPoint& pos) const {
    return geometry_.indexAt(pos.x(), pos.y() + scrollY());
}

// Compares what each cell on screen showed when last painted with what it would show now, and
// repaints those that differ. A cell without a record has not been painted yet and is updated too.
// The test against rows.size() covers a geometry_ laid out for a longer list than the model holds
// at this moment.
void FamilyGridView::refreshCells() {
    const auto [first, end] = geometry_.indicesIn(scrollY(), scrollY() + viewport()->height());
    const FamilyRows& rows = model_.visible();
    const bool grid = geometry_.grid;
    for (int i = first; i < end && std::size_t(i) < rows.size(); ++i) {
        const FamilySummary& family = rows[std::size_t(i)];
        const auto found = shown_.find(family.id);
        if (found == shown_.end() ||
            found->second.value != FamilyCellValue::make(model_, family, previewWidth_, grid)) {
            viewport()->update(viewportRect(i).toAlignedRect());
        }
    }
}

void FamilyGridView::reveal() {
    const std::optional<FamilyID> id = model_.revealFamilyID();
    if (!id) {
        return;
    }
    scrollIntoView(*id, true);
    // Clears the request so that the same family can be asked for again later. It is cleared even
    // when the family is not in the list and nothing was scrolled. Should the clearing be
    // announced as a change, the empty id ends that call at the first test.
    model_.revealFamilyID.set(std::nullopt);
}

void FamilyGridView::scrollIntoView(FamilyID id, bool centre) {
    const std::optional<int> index = indexOf(id);
    if (!index) {
        return;
    }
    const QRectF rect = geometry_.cellRect(*index);
    const double height = viewport()->height();
    const double target = centre ? scrollToCentre(rect.top(), rect.bottom(), height)
                                 : scrollToShow(rect.top(), rect.bottom(), scrollY(), height);
    verticalScrollBar()->setValue(int(std::lround(target)));
}

// A family with a negative id and no path has no font file to plan a sample from, so the source is
// not asked and the plan stays empty. The text passed is the one request uses, so the counted
// characters are those of the drawn sample.
FamilyCellText::Status FamilyGridView::statusFor(const FamilyCellValue& value) {
    const bool typed = showTyped_.contains(value.family.id);
    std::optional<SamplePlan> plan;
    if (samples_ && !(value.family.id < 0 && value.family.repPath.isEmpty())) {
        plan = samples_->plan(value.family.repPath, value.family.repFaceIndex,
                              FamilyCellText::sampleText(value.previewText), typed);
    }
    return FamilyCellText::status(value.family, plan, typed);
}

FamilyCellText::Status FamilyGridView::statusOf(const FamilySummary& family) {
    return statusFor(FamilyCellValue::make(model_, family, previewWidth_, geometry_.grid));
}

// Computes the parts afresh from the current model and scroll position instead of remembering them
// from painting. The result is empty when the family is not in the visible list.
std::optional<FamilyGridView::CellParts> FamilyGridView::partsOf(FamilyID id) {
    const std::optional<int> index = indexOf(id);
    if (!index) {
        return std::nullopt;
    }
    const FamilyCellValue value =
        FamilyCellValue::make(model_, model_.visible()[std::size_t(*index)], previewWidth_, geometry_.grid);
    return parts(viewportRect(*index), value, statusFor(value));
}

// Lays out one cell in viewport coordinates. The head line is measured from the right edge inward,
// since switch and cloud mark have fixed sizes, and name and facts share what remains. Parts that
// are not shown keep their empty rectangles, which painting and hit tests check for.
FamilyGridView::CellParts FamilyGridView::parts(const QRectF& cell, const FamilyCellValue& value,
                                                 const Status& status) const {
    CellParts p;
    p.cell = cell;
    const CellSpacing spacing = cellSpacing(value.compact, value.density);
    const QRectF inner = cell.adjusted(spacing.horizontal, spacing.vertical, -spacing.horizontal, -spacing.vertical);

    // The head line: the name first, then the longest facts form that fits,
    // a spacer, the cloud mark and the switch at the trailing edge.
    const double headTop = inner.top();
    double trailing = inner.right();
    p.toggle = QRectF(trailing - toggleWidth, headTop + (lines_.head - toggleHeight) / 2, toggleWidth, toggleHeight);
    trailing = p.toggle.left() - headSpacing;
    if (value.online) {
        p.online = QRectF(trailing - iconSize, headTop + (lines_.head - iconSize) / 2, iconSize, iconSize);
        trailing = p.online.left() - headSpacing;
    }
    // The spacer of at least 6 between the facts and what follows.
    trailing -= minimumSpacer + headSpacing;
    const auto forms = FamilyCellText::factsForms(value.family.faceCount, value.family.tags.contains(
                                                                              QStringLiteral("Variable")),
                                                  value.activeState, value.temporary);
    // The name is given its width first; the facts keep at least room for
    // an ellipsis, their shortest form cut to it when nothing else fits.
    const double smallest = textWidth(style_.subheadline, QStringLiteral("\u2026"));
    const double room = std::max(0.0, trailing - inner.left());
    // With a room of 200 and an ellipsis 10 wide, a name of 150 gets its full width and leaves 200
    // - 150 - 8 = 42 for the facts. A name of 300 is held to 182, which leaves the facts exactly
    // the 10 of the ellipsis.
    const double nameWidth =
        std::min(textWidth(style_.body, value.family.name), std::max(0.0, room - headSpacing - smallest));
    p.name = QRectF(inner.left(), headTop, nameWidth, lines_.head);
    const double factsRoom = std::max(0.0, room - nameWidth - headSpacing);
    p.factsForm = FamilyCellText::chooseFacts(forms, factsRoom,
                                              [this](const QString& t) { return textWidth(style_.subheadline, t); });
    p.facts = QRectF(p.name.right() + headSpacing, headTop, factsRoom, lines_.head);

    const double sampleTop = headTop + lines_.head + spacing.between;
    p.sample = QRectF(inner.left(), sampleTop, std::max(0.0, value.previewWidth),
                      sampleHeight(value.previewSize, value.scaling, spacing.rowScale));
    if (status.kind != Status::Kind::none) {
        const double top = p.sample.bottom() + spacing.between;
        // A status without a button passes a width of 0 for it. The button rectangle is set just
        // when the returned width is above 0, so otherwise it stays empty and cannot be clicked.
        const StatusLine line =
            statusLine(inner.width(), textWidth(style_.caption, status.text),
                       status.button.isEmpty() ? 0 : textWidth(style_.caption, status.button), statusSpacing);
        p.status = QRectF(inner.left(), top, line.text, lines_.status);
        if (line.button > 0) {
            p.statusButton = QRectF(inner.left() + line.buttonLeft, top, line.button, lines_.status);
        }
    }
    return p;
}

// Describes the picture a cell needs. It is built both when a cell asks for its sample and when
// paintEvent lists the samples to keep, so both must come from the same stored value to match.
// Anything that changes the look of the sample belongs in here.
SampleRequest FamilyGridView::request(const FamilyCellValue& value) const {
    SampleRequest r;
    r.family = value.family;
    // The same text the status line counts: the first preset while the
    // typed one is empty.
    r.text = FamilyCellText::sampleText(value.previewText);
    r.size = value.previewSize;
    r.width = value.previewWidth;
    r.scaling = value.scaling;
    r.rowScale = cellSpacing(value.compact, value.density).rowScale;
    r.forceTyped = showTyped_.contains(value.family.id);
    r.shrinkToFit = value.compact;
    r.scale = devicePixelRatioF();
    r.dark = style_.dark;
    return r;
}

// Works in a fixed order: the set of cells on screen is brought up to date, the cells touching the
// dirty rectangle are painted and recorded, then come the grid's outer lines and the focus frame
// on top, and last the sample source learns which requests still matter.
void FamilyGridView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.fillRect(event->rect(), style_.paper);
    const double top = scrollY();
    const FamilyRows& rows = model_.visible();
    const bool grid = geometry_.grid;

    // The cells on screen; only those are looked at.
    const auto [first, end] = geometry_.indicesIn(top, top + viewport()->height());
    updateVisibleSet(first, end);
    const QRect dirty = event->rect();
    for (int i = first; i < end; ++i) {
        const QRectF rect = viewportRect(i);
        if (!rect.intersects(dirty)) {
            continue;
        }
        const FamilySummary& family = rows[std::size_t(i)];
        Shown& shown = shown_[family.id];
        // This record is what refreshCells compares against later, so it has to be the very value
        // the cell is painted from.
        shown.value = FamilyCellValue::make(model_, family, previewWidth_, grid);
        const Status status = statusFor(shown.value);
        paintCell(painter, parts(rect, shown.value, status), shown, status);
    }

    if (grid && geometry_.count > 0) {
        // Lines along the grid's top and leading edges, just outside it; each
        // cell draws its own bottom and trailing lines.
        painter.setPen(Qt::NoPen);
        const double inset = geometry_.inset;
        const double right = inset + geometry_.columns * geometry_.cellWidth;
        const double bottom = inset + geometry_.rowCount() * geometry_.cellHeight;
        // With an inset of 12, the top line fills y from 11 to 12 and starts at x 11, so it also
        // covers the corner; the leading line starts below it at 12. Both move with the scroll
        // position.
        painter.fillRect(QRectF(inset - 1, inset - 1 - top, right - inset + 1, 1), style_.rule);
        painter.fillRect(QRectF(inset - 1, inset - top, 1, bottom - inset), style_.rule);
    }

    if (hasFocus()) {
        const QRectF edge = QRectF(viewport()->rect()).adjusted(1, 1, -1, -1);
        painter.setPen(QPen(style_.accent, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(edge);
    }

    if (samples_) {
        // Goes over the whole range on screen and not just the repainted part, so cells outside
        // the dirty rectangle keep their requests. Such a cell may have no record yet; find leaves
        // it out, where an index into shown_ would add an empty one.
        std::vector<SampleRequest> wanted;
        for (int i = first; i < end; ++i) {
            const auto found = shown_.find(rows[std::size_t(i)].id);
            if (found != shown_.end()) {
                wanted.push_back(request(found->second.value));
            }
        }
        samples_->keepOnly(wanted);
    }
    if (pageInterval_.open) {
        Perf::end("Results.page", pageInterval_);
    }
}

// Compares the families now on screen with those of the last painting and reports the difference
// for negative ids. If -5 and 7 were on screen and now -6 and 7 are, -6 is reported as shown and
// -5 as hidden, while 7 is not reported. The callbacks are optional.
void FamilyGridView::updateVisibleSet(int first, int end) {
    const FamilyRows& rows = model_.visible();
    QSet<FamilyID> now;
    now.reserve(end - first);
    for (int i = first; i < end; ++i) {
        const FamilySummary& family = rows[std::size_t(i)];
        now.insert(family.id);
        if (family.id < 0 && !onScreen_.contains(family.id) && onSampleShown) {
            onSampleShown(family);
        }
    }
    if (onSampleHidden) {
        for (FamilyID id : std::as_const(onScreen_)) {
            if (id < 0 && !now.contains(id)) {
                // The set holds just ids, so the family is looked up again; one that the model no
                // longer knows gets no hidden call.
                if (std::optional<FamilySummary> family = model_.family(id)) {
                    onSampleHidden(*family);
                }
            }
        }
    }
    // Cells that left the screen forget their pictures and their choice of
    // typed text, as a cell made again would.
    for (auto it = shown_.begin(); it != shown_.end();) {
        if (!now.contains(it->first)) {
            showTyped_.remove(it->first);
            it = shown_.erase(it);
        } else {
            ++it;
        }
    }
    // Has to come last, because both reports above still need the previous set.
    onScreen_ = std::move(now);
}

// Draws from the background up: fill, head line, switch, sample, status line, then the rules and
// marks, which therefore lie over everything else in the cell. The clip keeps a wide sample or a
// long text out of the neighbouring cells. A cell is a grid cell when its value is compact.
void FamilyGridView::paintCell(QPainter& painter, const CellParts& p, Shown& shown, const Status& status) {
    const FamilyCellValue& v = shown.value;
    const bool grid = v.compact;
    painter.save();
    painter.setClipRect(p.cell);

    switch (FamilyCellText::fill(v.selected, grid, style_.dark)) {
    case FamilyCellText::Fill::paper: painter.fillRect(p.cell, style_.paper); break;
    case FamilyCellText::Fill::selection: painter.fillRect(p.cell, style_.selection); break;
    case FamilyCellText::Fill::controlFill: painter.fillRect(p.cell, style_.controlFill); break;
    }

    // Name, truncated in the middle.
    painter.setFont(style_.body);
    painter.setPen(style_.muted);
    const QFontMetricsF nameMetrics(style_.body);
    const auto nameWidth = [&nameMetrics](const QString& t) { return nameMetrics.horizontalAdvance(t); };
    // parts makes the rectangle exactly as wide as the name when there is room. The extra half
    // pixel keeps such a name from being shortened because of rounding.
    painter.drawText(p.name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     FamilyCellText::elided(v.family.name, p.name.width() + 0.5, FamilyCellText::Elide::middle,
                                            nameWidth));

    // Facts: muted, the state words in ink.
    const auto forms = FamilyCellText::factsForms(v.family.faceCount,
                                                  v.family.tags.contains(QStringLiteral("Variable")), v.activeState,
                                                  v.temporary);
    const FamilyCellText::Facts& facts = forms[std::size_t(p.factsForm)];
    painter.setFont(style_.subheadline);
    painter.save();
    painter.setClipRect(p.facts.intersected(p.cell));
    // Lead and state words are drawn by separate calls because their colours differ. The separator
    // belongs to the lead, so the lead's measured width is also the offset at which the state
    // words begin.
    const QString lead = facts.state.isEmpty() ? facts.lead : facts.lead + QStringLiteral(" \u00B7 ");
    const QFontMetricsF factsMetrics(style_.subheadline);
    painter.drawText(p.facts, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     FamilyCellText::elided(lead, p.facts.width() + 0.5, FamilyCellText::Elide::end,
                                            [&factsMetrics](const QString& t) { return factsMetrics.horizontalAdvance(t); }));
    if (!facts.state.isEmpty()) {
        painter.setPen(style_.ink);
        const double offset = textWidth(style_.subheadline, lead);
        painter.drawText(p.facts.adjusted(offset, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         facts.state);
    }
    painter.restore();

    if (!p.online.isEmpty()) {
        Icons::paint(painter, p.online, QStringLiteral("icloud"), style_.muted);
    }

    // The switch.
    {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        const bool on = FamilyCellText::toggleShowsOn(v.activeState);
        const double radius = p.toggle.height() / 2;
        // Off, the track is outlined: its fill alone is close to a selected row's.
        painter.setPen(on ? QPen(Qt::NoPen) : QPen(style_.muted, 1));
        const QColor track = on ? style_.accent : style_.controlFill;
        painter.setBrush(track);
        // The 1 pixel outline is centred on the shape's edge, so pulling the shape in by 0.5 keeps
        // the outline inside the switch's rectangle.
        painter.drawRoundedRect(p.toggle.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        painter.setPen(Qt::NoPen);
        // The switch is 15 high, so the knob is 12 across with 1.5 free above and below. Off, it
        // starts 1.5 from the left edge; on, it starts at 26 - 1.5 - 12 = 12.5.
        const double knob = p.toggle.height() - 3;
        const double x = on ? p.toggle.right() - 1.5 - knob : p.toggle.left() + 1.5;
        painter.setBrush(switchKnob(track, on));
        painter.drawEllipse(QRectF(x, p.toggle.top() + 1.5, knob, knob));
        painter.restore();
    }

    // The sample: the ready image, else the last one stretched to the new
    // size about its leading middle, else nothing.
    std::optional<QImage> image = samples_ ? samples_->sample(request(v), !shown.image.isNull()) : std::nullopt;
    painter.save();
    painter.setClipRect(p.sample.intersected(p.cell));
    if (image && !image->isNull()) {
        // Kept with the size it was made for, so that it can be scaled if the preview size changes
        // before the next picture is ready.
        shown.image = *image;
        shown.imageSize = v.previewSize;
        // Image sizes are in device pixels: 96 pixels at a ratio of 2 are 48 units high, and half
        // of that is taken from the sample's middle to centre the picture.
        const double ratio = image->devicePixelRatio();
        const double h = image->height() / ratio;
        painter.drawImage(QPointF(p.sample.left(), p.sample.center().y() - h / 2), *image);
    } else if (!shown.image.isNull()) {
        // A picture made for size 48 and shown at 72 is drawn 1.5 times as large. Without a
        // recorded size it is drawn unscaled.
        const double k = shown.imageSize > 0 ? v.previewSize / shown.imageSize : 1;
        const double ratio = shown.image.devicePixelRatio();
        const double w = shown.image.width() / ratio * k;
        const double h = shown.image.height() / ratio * k;
        painter.drawImage(QRectF(p.sample.left(), p.sample.center().y() - h / 2, w, h), shown.image);
    }
    painter.restore();

    if (status.kind != Status::Kind::none) {
        painter.setFont(style_.caption);
        painter.setPen(style_.muted);
        // The text gives way to the button, ending in an ellipsis.
        const QFontMetricsF captionMetrics(style_.caption);
        painter.drawText(p.status, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         FamilyCellText::elided(status.text, p.status.width() + 0.5, FamilyCellText::Elide::end,
                                                [&captionMetrics](const QString& t) {
                                                    return captionMetrics.horizontalAdvance(t);
                                                }));
        if (!p.statusButton.isEmpty()) {
            painter.setPen(style_.accent);
            painter.drawText(p.statusButton, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, status.button);
        }
    }

    // Lines and the marks of focus and selection.
    const double mark = FamilyCellText::focusMark(grid, v.focused, v.selected);
    const QRectF c = p.cell;
    if (grid) {
        painter.fillRect(QRectF(c.left(), c.bottom() - 1, c.width(), 1), style_.rule);
        // One pixel shorter than the cell, since the bottom line already covers the corner.
        painter.fillRect(QRectF(c.right() - 1, c.top(), 1, c.height() - 1), style_.rule);
        if (mark > 0) {
            painter.setPen(QPen(style_.accent, mark));
            painter.setBrush(Qt::NoBrush);
            // A pen paints half its width on either side of its path. Moving the path in by half
            // the mark, 1.5 for a focused cell, keeps the whole border inside the cell.
            painter.drawRect(c.adjusted(mark / 2, mark / 2, -mark / 2, -mark / 2));
        }
    } else {
        painter.fillRect(QRectF(c.left(), c.bottom() - 1, c.width(), 1), style_.rule);
        if (mark > 0) {
            painter.fillRect(QRectF(c.left(), c.top(), mark, c.height()), style_.accent);
        }
    }
    painter.restore();
}

void FamilyGridView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

// Repaints everything instead of shifting pixels, because the focus frame stays fixed to the
// viewport while the cells move under it. The painting also brings the set of cells on screen up
// to date.
void FamilyGridView::scrollContentsBy(int, int) { viewport()->update(); }

// Shift+F10 is taken out first as a menu request. The other keys are translated by keyAction,
// which depends on the mode, the columns and whether anything is selected; what it does not handle
// is passed on at the end.
void FamilyGridView::keyPressEvent(QKeyEvent* event) {
    if (MenuKey::isShiftF10(event)) {
        MenuKey::request(this);
        event->accept();
        return;
    }
    // From a paging key to the end of the painting that shows the new rows;
    // a key at the end of the list paints nothing, and the next key starts
    // over.
    if (event->key() == Qt::Key_PageDown || event->key() == Qt::Key_PageUp) {
        if (pageInterval_.open) {
            Perf::end("Results.page", pageInterval_);
        }
        pageInterval_ = Perf::begin("Results.page");
    }
    const KeyResult result = keyAction(event->key(), geometry_.grid, geometry_.columns, !model_.selection().isEmpty());
    switch (result.action) {
    case KeyAction::move:
        model_.moveSelection(result.step);
        // The model decides where the focus lands, so the family to scroll to is read back after
        // the move and not worked out from the step.
        if (const std::optional<FamilyID> focused = model_.focusedID()) {
            scrollIntoView(*focused, false);
        }
        break;
    case KeyAction::toggleSelected: model_.toggleSelectedFamilies(AppModel::ToggleTrigger::spaceKey); break;
    case KeyAction::toggleDetails: model_.showDetail.set(!model_.showDetail()); break;
    case KeyAction::none: break;
    }
    if (result.handled) {
        event->accept();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    // Left, Right and Space that meant nothing here are left to the parent and not to the scroll
    // area, which has its own handling for arrow keys.
    case Qt::Key_Space: event->ignore(); return;
    default: QAbstractScrollArea::keyPressEvent(event);
    }
}

// A press is just remembered; the click takes effect on release, so a drag can start without
// changing the selection first. The family's id is stored and not its index, because the list may
// change before the release.
void FamilyGridView::mousePressEvent(QMouseEvent* event) {
    press_.reset();
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const std::optional<int> index = indexAt(event->position().toPoint());
    if (!index) {
        return;
    }
    press_ = Press{model_.visible()[std::size_t(*index)].id, event->position().toPoint(), event->modifiers()};
}

void FamilyGridView::mouseMoveEvent(QMouseEvent* event) {
    if (!press_ || !(event->buttons() & Qt::LeftButton)) {
        return;
    }
    if ((event->position().toPoint() - press_->at).manhattanLength() < QApplication::startDragDistance()) {
        return;
    }
    const FamilyID id = press_->id;
    // Cleared before the drag starts, so a later release is not also taken as a click.
    press_.reset();
    if (std::optional<FamilySummary> family = model_.family(id)) {
        startDrag(*family);
    }
}

void FamilyGridView::mouseReleaseEvent(QMouseEvent* event) {
    if (!press_ || event->button() != Qt::LeftButton) {
        return;
    }
    const Press press = *press_;
    press_.reset();
    const std::optional<int> index = indexAt(event->position().toPoint());
    // The release counts as a click just when it lands on the family that was pressed, even if
    // that family has moved to another index meanwhile.
    if (!index || model_.visible()[std::size_t(*index)].id != press.id) {
        return;
    }
    // A copy and not a reference, since the calls below change the model and may replace its rows.
    const FamilySummary family = model_.visible()[std::size_t(*index)];
    const std::optional<CellParts> p = partsOf(family.id);
    const QPointF at = event->position();
    // The target is 2 larger on every side than the drawn switch, so 26 by 15 becomes 30 by 19. It
    // is tested before selection, so using the switch does not select the family.
    if (p && p->toggle.adjusted(-2, -2, 2, 2).contains(at)) {
        model_.setActive(!FamilyCellText::toggleShowsOn(model_.activeState(family)), {family});
        return;
    }
    if (p && !p->statusButton.isEmpty() && p->statusButton.contains(at)) {
        // remove returns false when the id was not in the set, so these lines flip the choice
        // between typed text and the font's own characters.
        if (!showTyped_.remove(family.id)) {
            showTyped_.insert(family.id);
        }
        viewport()->update(p->cell.toAlignedRect());
        return;
    }
    model_.select(family.id, event->modifiers());
    model_.showDetail.set(true);
}

void FamilyGridView::contextMenuEvent(QContextMenuEvent* event) {
    if (!onContextMenu) {
        return;
    }
    if (event->reason() == QContextMenuEvent::Keyboard) {
        // The menu key asks for the focused family's menu, not the one that
        // happens to lie in the middle of the list; it opens by its cell.
        const std::optional<FamilyID> focused = model_.focusedID();
        const std::optional<int> index = focused ? indexOf(*focused) : std::nullopt;
        if (!index) {
            return;
        }
        // Scrolling comes before the position is computed, because viewportRect depends on the
        // scroll position. A focused family that was out of view would otherwise open its menu
        // away from its cell.
        scrollIntoView(*focused, false);
        onContextMenu(model_.visible()[std::size_t(*index)],
                      viewport()->mapToGlobal(viewportRect(*index).center().toPoint()));
        return;
    }
    const std::optional<int> index = indexAt(event->pos());
    if (!index) {
        return;
    }
    onContextMenu(model_.visible()[std::size_t(*index)], event->globalPos());
}

// The cells are not widgets, so tooltips are chosen here from the parts under the pointer. A place
// without help hides the tooltip that is still showing, and true tells Qt that the event is done.
bool FamilyGridView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const std::optional<int> index = indexAt(help->pos());
        QString text;
        if (index) {
            const FamilySummary& family = model_.visible()[std::size_t(*index)];
            if (const std::optional<CellParts> p = partsOf(family.id)) {
                if (p->toggle.contains(help->pos())) {
                    text = FamilyCellText::toggleHelp(family, model_.activeState(family),
                                                      model_.isOnUntilQuit(family));
                } else if (!p->online.isEmpty() && p->online.contains(help->pos())) {
                    text = FamilyCellText::onlineHelp();
                }
            }
        }
        if (text.isEmpty()) {
            QToolTip::hideText();
        } else {
            QToolTip::showText(help->globalPos(), text, viewport());
        }
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void FamilyGridView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // The focus frame runs along all four edges, so the whole viewport is repainted.
    viewport()->update();
    emit focusChanged(true);
}

void FamilyGridView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    // A menu opened over the window borrows the keys and gives them back:
    // the list keeps its focus meanwhile, so the open menu shows the
    // shortcuts that belong to it.
    if (event->reason() == Qt::PopupFocusReason) {
        return;
    }
    viewport()->update();
    emit focusChanged(false);
}

void FamilyGridView::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    relayout();
    takeFocusIfFree();
}

void FamilyGridView::takeFocusIfFree() {
    // The list is the window's default focus, but never takes it from
    // another control: keys typed there must not reach the list.
    const QWidget* current = window()->focusWidget();
    // A bar button that the window's activation gave the focus was not
    // chosen by anyone: the list is still the default.
    const auto* button = dynamic_cast<const IconButton*>(current);
    // The list takes the focus when no widget has it, when the holder is this list, the window
    // itself or a hidden widget, or when it is a bar button that nobody chose. Any other visible
    // control keeps it.
    if (current == nullptr || current == this || current == window() || !current->isVisible() ||
        (button && !button->focusChosen())) {
        setFocus(Qt::OtherFocusReason);
    }
}

// The model names the families that an action on this one applies to. Their names are packed in
// the marked form that FamilyDrag::names reads back on a drop.
QString FamilyGridView::dragText(const FamilySummary& family) const {
    const FamilyList targets = model_.targetFamilies(family);
    QStringList names;
    names.reserve(qsizetype(targets.size()));
    for (const FamilySummary& target : targets) {
        names.append(target.name);
    }
    return FamilyDrag::text(names);
}

QMimeData* FamilyGridView::dragData(const FamilySummary& family) const {
    auto* data = new QMimeData;
    data->setText(dragText(family));
    return data;
}

// Shows the drag picture and runs the drag until the button is released. The count on the picture
// follows the same rule as dragCount in FamilyCellValue: the size of the selection if this family
// belongs to it, else 1.
void FamilyGridView::startDrag(const FamilySummary& family) {
    const bool selected = model_.selection().contains(family.id);
    const int count = selected ? int(model_.selection().size()) : 1;
    const QString label = FamilyCellText::dragLabel(family.name, count);

    // A capsule of the name or the count, on the accent colour.
    const QFontMetricsF metrics(style_.body);
    const QSizeF size(std::ceil(metrics.horizontalAdvance(label) + 20), std::ceil(metrics.height() + 10));
    const qreal ratio = devicePixelRatioF();
    // The pixmap is made in device pixels and then told its ratio, so drawing still uses logical
    // units: a capsule of 100 by 30 at a ratio of 2 gets 200 by 60 pixels and stays sharp.
    QPixmap pixmap((size * ratio).toSize());
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the drag.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(style_.accent);
        painter.drawRoundedRect(QRectF(QPointF(0, 0), size), size.height() / 2, size.height() / 2);
        painter.setPen(style_.onAccent);
        painter.setFont(style_.body);
        painter.drawText(QRectF(QPointF(0, 0), size), Qt::AlignCenter, label);
    }

    auto* drag = new QDrag(this);
    // The drag takes ownership of the data, so it is not deleted here.
    drag->setMimeData(dragData(family));
    drag->setPixmap(pixmap);
    drag->setHotSpot(QPoint(int(size.width() / 2), int(size.height() / 2)));
    drag->exec(Qt::CopyAction);
}

// Gives the ids in list order for the range that painting covers, which makes the position in this
// list the child index for accessibility. The size test matters when the model already has fewer
// rows than geometry_ was laid out for.
std::vector<FamilyID> FamilyGridView::accessibleCells() const {
    const auto [first, end] = geometry_.indicesIn(scrollY(), scrollY() + viewport()->height());
    const FamilyRows& rows = model_.visible();
    std::vector<FamilyID> ids;
    for (int i = first; i < end && std::size_t(i) < rows.size(); ++i) {
        ids.push_back(rows[std::size_t(i)].id);
    }
    return ids;
}

// Answers just for cells on screen; for others the empty result makes their accessible interface
// invalid. The label uses the longest facts form, whatever form fits in the drawn cell. A family
// "Abc" with 4 styles that is on reads "Abc, 4 styles · On, Abc active, on".
std::optional<FamilyGridView::AccessibleCell> FamilyGridView::accessibleCell(FamilyID id) {
    const std::vector<FamilyID> onScreen = accessibleCells();
    if (std::find(onScreen.begin(), onScreen.end(), id) == onScreen.end()) {
        return std::nullopt;
    }
    const std::optional<CellParts> p = partsOf(id);
    const std::optional<FamilySummary> family = model_.family(id);
    if (!p || !family) {
        return std::nullopt;
    }
    const FamilyCellValue value = FamilyCellValue::make(model_, *family, previewWidth_, geometry_.grid);
    const auto forms = FamilyCellText::factsForms(family->faceCount, family->tags.contains(QStringLiteral("Variable")),
                                                  value.activeState, value.temporary);
    const QString toggle = FamilyCellText::toggleAccessibleName(*family) +
                           (FamilyCellText::toggleShowsOn(value.activeState) ? QStringLiteral(", on")
                                                                             : QStringLiteral(", off"));
    return AccessibleCell{family->name + QStringLiteral(", ") + forms[0].text() + QStringLiteral(", ") + toggle,
                          p->cell.toAlignedRect(), value.selected, value.focused};
}
