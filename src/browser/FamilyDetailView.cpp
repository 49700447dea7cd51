#include "browser/FamilyDetailView.h"

#include "theme/ActiveTheme.h"
#include "theme/Icons.h"
#include "theme/ThemeStyle.h"
#include "theme/Typography.h"
#include "browser/DetailTexts.h"
#include "browser/FilterOrder.h"
#include "browser/FlowLayout.h"
#include "browser/ViewParts.h"
#include "results/FamilyCellText.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <utility>
#include <vector>

using ViewParts::label;

namespace {

// Takes a widget out of the pane at once; it is deleted once the event that
// may be running in it (a click on it) is over.
void discard(QWidget* widget) {
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

// Removes every child of a section; the section's layout stays.
void clearSection(QWidget* section) {
    QLayout* layout = section->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            discard(widget);
        } else if (QLayout* inner = item->layout()) {
            // Nested layouts hold widgets of the section; they go with it.
            while (QLayoutItem* child = inner->takeAt(0)) {
                if (child->widget()) {
                    discard(child->widget());
                }
                delete child;
            }
        }
        delete item;
    }
}

// A word-wrapped label of plain text that remembers the heights it gave: a
// pass of the pane's layouts asks each wrapped text for its height at the
// same width many times, and a selectable text is laid out anew for every
// answer.
class WrappedLabel final : public QLabel {
public:
    WrappedLabel(const QString& text, TextStyle style, QFont::Weight weight, const QColor& colour) {
        setTextFormat(Qt::PlainText);
        setText(text);
        setFont(Typography::uiFont(style, weight, ActiveTheme::isDark()));
        ViewParts::setTextColour(this, colour);
        setWordWrap(true);
    }
    WrappedLabel(const QString& text, TextStyle style, const QColor& colour)
        : WrappedLabel(text, style, Typography::defaultWeight(style), colour) {}

    int heightForWidth(int width) const override {
        if (text() != measuredText_) {
            measuredText_ = text();
            heights_.clear();
        }
        for (const auto& [measured, height] : heights_) {
            if (measured == width)
                return height;
        }
        const int height = QLabel::heightForWidth(width);
        if (heights_.size() == maxHeights)
            heights_.erase(heights_.begin());
        heights_.emplace_back(width, height);
        return height;
    }

protected:
    void changeEvent(QEvent* event) override {
        // What else the height follows: the font and the margins.
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange ||
            event->type() == QEvent::ContentsRectChange)
            heights_.clear();
        QLabel::changeEvent(event);
    }

private:
    static constexpr std::size_t maxHeights = 4;
    mutable QString measuredText_;
    mutable std::vector<std::pair<int, int>> heights_;
};

// Holds the given layouts while a batch of changes is made to the widgets
// they place. A widget shown lays out every layout above it at once, so a
// batch showing several widgets would lay out the whole pane as often; held,
// the layouts run once after the batch, from the requests the changes posted.
class LayoutHold {
public:
    explicit LayoutHold(std::vector<QLayout*> layouts) : layouts_(std::move(layouts)) {
        for (QLayout* layout : layouts_) {
            held_.push_back(layout->isEnabled());
            layout->setEnabled(false);
        }
    }
    ~LayoutHold() {
        for (std::size_t i = 0; i < layouts_.size(); ++i)
            layouts_[i]->setEnabled(held_[i]);
    }
    LayoutHold(const LayoutHold&) = delete;
    LayoutHold& operator=(const LayoutHold&) = delete;

private:
    std::vector<QLayout*> layouts_;
    std::vector<bool> held_;
};

QVBoxLayout* columnOf(QWidget* section) {
    return static_cast<QVBoxLayout*>(section->layout());
}

// The foundry and style text on one line when it fits the column, else on
// two lines.
class Subtitle final : public QWidget {
public:
    explicit Subtitle(QWidget* parent) : QWidget(parent) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(2);
        line_ = label(QString(), TextStyle::body, ActiveTheme::muted());
        foundry_ = new WrappedLabel(QString(), TextStyle::body, ActiveTheme::muted());
        styles_ = label(QString(), TextStyle::body, ActiveTheme::muted());
        // The one-line form never widens the pane; the two-line form sets
        // how narrow it may get.
        line_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        layout->addWidget(line_);
        layout->addWidget(foundry_);
        layout->addWidget(styles_);
    }

    void setFamily(const FamilySummary& family) {
        line_->setText(DetailTexts::subtitleLine(family));
        foundry_->setText(family.foundry);
        styles_->setText(DetailTexts::styleText(family));
        choose(width());
        updateGeometry();
    }

    QSize minimumSizeHint() const override {
        return QSize(std::max(foundry_->minimumSizeHint().width(), styles_->sizeHint().width()),
                     line_->sizeHint().height());
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // The other form is of another height: the header makes room for
        // it, or the rows below would be drawn over the second line.
        if (choose(event->size().width())) {
            updateGeometry();
        }
    }

private:
    // Shows the form that fits the width; true when that changed the form.
    bool choose(int width) {
        const bool fits = line_->fontMetrics().horizontalAdvance(line_->text()) <= width;
        const bool changed = line_->isHidden() == fits;
        line_->setVisible(fits);
        foundry_->setVisible(!fits);
        styles_->setVisible(!fits);
        return changed;
    }

    QLabel* line_;
    QLabel* foundry_;
    QLabel* styles_;
};

// A file path on at most two lines, shortened in the middle when longer;
// the whole path is its tooltip.
class PathLabel final : public QLabel {
public:
    PathLabel(QString path, QWidget* parent) : QLabel(parent), path_(std::move(path)) {
        setTextFormat(Qt::PlainText);
        setToolTip(path_);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        ViewParts::makeSelectable(this);
        layoutText(200);
    }

    QSize sizeHint() const override { return QSize(100, fontMetrics().lineSpacing() * lineCount_); }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        layoutText(std::max(event->size().width(), 40));
    }

private:
    void layoutText(int width) {
        const QFontMetrics metrics = fontMetrics();
        const QString shown = metrics.elidedText(path_, Qt::ElideMiddle, 2 * width - 8);
        // Break where the first line is full, anywhere in the path.
        int split = shown.size();
        for (int i = 1; i <= shown.size(); ++i) {
            if (metrics.horizontalAdvance(shown.left(i)) > width) {
                split = i - 1;
                break;
            }
        }
        const int lines = split < shown.size() ? 2 : 1;
        const QString text = lines == 2 ? shown.left(split) + QLatin1Char('\n') + shown.mid(split) : shown;
        if (text != this->text()) {
            setText(text);
        }
        if (lines != lineCount_) {
            lineCount_ = lines;
            updateGeometry();
        }
    }

    QString path_;
    int lineCount_ = 1;
};

// A label and a value in one row: the label 110 wide, the value selectable
// and wrapping; a trailing widget follows the value.
QWidget* infoRow(const QString& name, const QString& value, QWidget* trailing = nullptr) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    QLabel* title = label(name, TextStyle::callout, ActiveTheme::muted());
    title->setFixedWidth(110);
    title->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(title, 0, Qt::AlignTop);
    QLabel* text = new WrappedLabel(value, TextStyle::callout, ActiveTheme::ink());
    // Level with its label however many lines the row is given.
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A long word (a PostScript name) is cut at the pane's edge rather than
    // widening the pane.
    text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    ViewParts::makeSelectable(text);
    text->setObjectName(QStringLiteral("value"));
    text->setAccessibleName(name);
    if (trailing) {
        text->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        layout->addWidget(text, 0, Qt::AlignTop);
        layout->addWidget(trailing, 0, Qt::AlignTop);
        layout->addStretch(1);
    } else {
        layout->addWidget(text, 1, Qt::AlignTop);
    }
    row->setObjectName(name);
    return row;
}

} // namespace


PreviewRequest FamilyDetailView::defaultStyleSample(const FamilySummary& family, const QString& text) {
    PreviewRequest request;
    request.family = family;
    request.text = text;
    request.size = 26;
    request.width = 280;
    request.scaling = PreviewScaling::trueSize;
    return request;
}

FamilyDetailView::FamilyDetailView(AppModel& model, FamilyDetailLoader::Readers readers, QWidget* parent)
    : QScrollArea(parent), model_(model), loader_(model, std::move(readers)) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ActiveTheme::paper());
    palette.setColor(QPalette::Base, ActiveTheme::paper());
    setPalette(palette);
    setAutoFillBackground(true);

    content_ = new QWidget;
    content_->setAutoFillBackground(true);
    content_->setPalette(palette);
    stack_ = new QVBoxLayout(content_);
    stack_->setContentsMargins(16, 16, 16, 16);
    stack_->setSpacing(18);
    header_ = makeSection("header", 4);
    classSection_ = makeSection("class", 6);
    tagsSection_ = makeSection("tags", 10);
    axisSlot_ = makeSection("axes", 0);
    styles_ = makeSection("styles", 8);
    info_ = makeSection("info", 6);
    files_ = makeSection("files", 6);
    stack_->addStretch(1);
    setWidget(content_);
    makeHeader();
    makeClass();
    makeTags();
    columnOf(styles_)->addWidget(label(QStringLiteral("Styles"), TextStyle::headline, ActiveTheme::ink()));
    // The rows lie at fixed places in a list of their full height, each
    // made the first time it comes near the view.
    styleList_ = new QWidget(styles_);
    styleList_->setObjectName(QStringLiteral("styleList"));
    styleList_->setFixedHeight(0);
    columnOf(styles_)->addWidget(styleList_);
    makeInfo();
    axisSlot_->hide();
    files_->hide();
    for (QWidget* section : {header_, classSection_, tagsSection_, styles_, info_})
        section->hide();

    // Samples are made as their rows come into view.
    content_->installEventFilter(this);
    viewport()->installEventFilter(this);
    styleList_->installEventFilter(this);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &FamilyDetailView::scheduleSamples);

    connect(&loader_, &FamilyDetailLoader::changed, this, &FamilyDetailView::loaded);
    connect(&FilterOrder::shared(), &FilterOrder::changed, this, [this](const UserDefaults* defaults) {
        if (defaults == &model_.defaults())
            orderTags();
    });
    connect(&model_, &AppModel::changed, this, [this](ModelProperty property) {
        if (!family_)
            return;
        switch (property) {
        case ModelProperty::activations:
        case ModelProperty::familyPaths:
            updateState();
            updateSwitches();
            break;
        case ModelProperty::onlinePaths:
            updateFiles();
            break;
        case ModelProperty::previewText:
            updateSampleRequests();
            if (axisSection_) {
                axisSection_->refresh();
            }
            break;
        case ModelProperty::googleCatalog:
            updateHeader();
            break;
        default:
            break;
        }
    });
}

QWidget* FamilyDetailView::makeSection(const char* name, int spacing) {
    auto* section = new QWidget(content_);
    section->setObjectName(QString::fromLatin1(name));
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    stack_->addWidget(section);
    return section;
}

std::vector<QLayout*> FamilyDetailView::heldLayouts() const {
    std::vector<QLayout*> layouts{stack_};
    for (QWidget* section : {header_, classSection_, tagsSection_, axisSlot_, styles_, info_, files_})
        layouts.push_back(section->layout());
    return layouts;
}

QWidget* FamilyDetailView::section(const char* name) const {
    return content_->findChild<QWidget*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
}

QList<QWidget*> FamilyDetailView::styleRows() const {
    QList<QWidget*> result;
    for (const StyleRow& row : rows_)
        result.append(row.row);
    return result;
}

QList<PreviewView*> FamilyDetailView::samples() const {
    QList<PreviewView*> result;
    for (const StyleRow& row : rows_)
        result.append(row.sample);
    return result;
}

void FamilyDetailView::setFamily(const FamilySummary& family) {
    if (family_ && *family_ == family) {
        return;
    }
    const LayoutHold hold(heldLayouts());
    family_ = family;
    facesPending_ = true;
    // What the summary alone says shows at once; the loader clears the axis
    // values and collapses the licence, and the lists keep the previous
    // family's values until replaced.
    for (QWidget* section : {header_, classSection_, tagsSection_, styles_, info_})
        section->show();
    updateHeader();
    updateClass();
    updateTags();
    updateInfo();
    loader_.load(family);
}

void FamilyDetailView::loaded(FamilyDetailLoader::Parts parts) {
    if (!family_) {
        return;
    }
    const LayoutHold hold(heldLayouts());
    using Part = FamilyDetailLoader::Part;
    if (parts & (Part::faces | Part::axes))
        updateAxes();
    if (parts & Part::faces) {
        facesPending_ = false;
        updateStyles();
        updateFiles();
    }
    if (parts & Part::tagRows)
        updateTags();
    if (parts & (Part::faces | Part::texts | Part::licenseExpanded))
        updateInfo();
}

// ----- header -----

void FamilyDetailView::makeHeader() {
    ++builds_[QStringLiteral("header")];
    QVBoxLayout* column = columnOf(header_);
    name_ = new WrappedLabel(QString(), TextStyle::title2, QFont::DemiBold, ActiveTheme::ink());
    name_->setObjectName(QStringLiteral("name"));
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(name_);
    subtitle_ = new Subtitle(header_);
    column->addWidget(subtitle_);

    // A family of the library: its state and switch.
    localPart_ = new QWidget;
    auto* local = new QVBoxLayout(localPart_);
    local->setContentsMargins(0, 0, 0, 0);
    local->setSpacing(4);
    auto* stateRow = new QWidget;
    auto* rowLayout = new QHBoxLayout(stateRow);
    rowLayout->setContentsMargins(0, 4, 0, 0);
    state_ = label(QString(), TextStyle::body, ActiveTheme::ink());
    state_->setObjectName(QStringLiteral("state"));
    rowLayout->addWidget(state_);
    rowLayout->addStretch(1);
    // The same switch as the results list's: on while any file is on, so
    // one click on a partly-on family turns all of it off.
    familySwitch_ = new MiniSwitch;
    familySwitch_->setObjectName(QStringLiteral("familySwitch"));
    connect(familySwitch_, &MiniSwitch::clicked, this, [this] {
        if (!family_)
            return;
        const bool shownOn = FamilyCellText::toggleShowsOn(model_.activeState(*family_));
        model_.setActive(!shownOn, {*family_});
        // The switch shows what the model records, not what was asked.
        updateState();
    });
    rowLayout->addWidget(familySwitch_);
    local->addWidget(stateRow);
    auto* buttons = new QWidget;
    auto* flow = new FlowLayout(10, buttons);
    flow->setContentsMargins(0, 4, 0, 0);
    QPushButton* untilQuit = ViewParts::smallButton(QStringLiteral("Turn On Until Quit"));
    connect(untilQuit, &QPushButton::clicked, this, [this] {
        if (family_)
            model_.setActive(true, {*family_}, true);
    });
    flow->addWidget(untilQuit);
    local->addWidget(buttons);
    column->addWidget(localPart_);

    // A family of the font catalog.
    catalogPart_ = new QWidget;
    auto* catalog = new QVBoxLayout(catalogPart_);
    catalog->setContentsMargins(0, 0, 0, 0);
    catalog->setSpacing(4);
    QLabel* from = new WrappedLabel(QStringLiteral("From Google Fonts, not in your library"), TextStyle::callout,
                                    QFont::DemiBold, ActiveTheme::ink());
    from->setContentsMargins(0, 4, 0, 0);
    catalog->addWidget(from);
    designers_ = label(QString(), TextStyle::body, ActiveTheme::muted());
    designers_->setObjectName(QStringLiteral("designers"));
    designers_->setContentsMargins(0, 4, 0, 0);
    // One line, cut at the pane's edge.
    designers_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    catalog->addWidget(designers_);
    auto* catalogButtons = new QWidget;
    auto* catalogFlow = new FlowLayout(10, catalogButtons);
    catalogFlow->setContentsMargins(0, 4, 0, 0);
    QPushButton* add = ViewParts::smallButton(QStringLiteral("Add to Library"));
    PrimaryButton::apply(add);
    connect(add, &QPushButton::clicked, this, [this] {
        if (family_ && addCatalogFamilies) {
            addCatalogFamilies({family_->name});
        }
    });
    catalogFlow->addWidget(add);
    QPushButton* addOn = ViewParts::smallButton(QStringLiteral("Add and Turn On"));
    connect(addOn, &QPushButton::clicked, this, [this] {
        if (family_)
            model_.setActive(true, {*family_});
    });
    catalogFlow->addWidget(addOn);
    catalog->addWidget(catalogButtons);
    column->addWidget(catalogPart_);
}

void FamilyDetailView::updateHeader() {
    const FamilySummary& family = *family_;
    name_->setText(family.name);
    static_cast<Subtitle*>(subtitle_)->setFamily(family);
    const bool local = DetailTexts::isLocal(family);
    localPart_->setVisible(local);
    catalogPart_->setVisible(!local);
    if (local) {
        updateState();
        return;
    }
    std::optional<QString> designers;
    if (const auto entry = DetailTexts::googleFamily(family, model_.googleCatalog()))
        designers = DetailTexts::designersLine(entry->designers);
    designers_->setText(designers.value_or(QString()));
    designers_->setVisible(designers.has_value());
}

void FamilyDetailView::updateState() {
    if (!family_ || !DetailTexts::isLocal(*family_))
        return;
    const FamilySummary& family = *family_;
    const AppModel::ActiveState state = model_.activeState(family);
    const bool untilQuit = model_.isOnUntilQuit(family);
    state_->setText(DetailTexts::stateLabel(state, untilQuit));
    familySwitch_->setChecked(FamilyCellText::toggleShowsOn(state));
    familySwitch_->setToolTip(FamilyCellText::toggleHelp(family, state, untilQuit));
    familySwitch_->setAccessibleName(FamilyCellText::toggleAccessibleName(family));
}

// ----- class -----

void FamilyDetailView::makeClass() {
    ++builds_[QStringLiteral("class")];
    QVBoxLayout* column = columnOf(classSection_);
    column->addWidget(label(QStringLiteral("Class"), TextStyle::headline, ActiveTheme::ink()));
    auto* chips = new QWidget;
    auto* flow = new FlowLayout(5, chips);
    for (const QString& name : AppModel::tagNames()) {
        auto* chip = new Chip(name);
        chip->setCheckable(true);
        chip->setAccessibleName(QStringLiteral("Class ") + name);
        connect(chip, &Chip::clicked, this, [this, name] {
            if (family_)
                model_.editTags(name, true, {*family_});
        });
        flow->addWidget(chip);
        classChips_.emplace_back(name, chip);
    }
    column->addWidget(chips);

    noClass_ = label(QString(), TextStyle::callout, ActiveTheme::muted());
    column->addWidget(noClass_);
    classSourceRow_ = new QWidget;
    auto* layout = new QHBoxLayout(classSourceRow_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    classSource_ = label(QString(), TextStyle::callout, ActiveTheme::muted());
    classSource_->setObjectName(QStringLiteral("classSource"));
    layout->addWidget(classSource_);
    useAutomatic_ = ViewParts::linkButton(QStringLiteral("Use automatic"), TextStyle::callout);
    connect(useAutomatic_, &QPushButton::clicked, this, [this] {
        if (family_ && family_->familyClass)
            model_.resetTag(*family_->familyClass, *family_);
    });
    layout->addWidget(useAutomatic_);
    layout->addStretch(1);
    column->addWidget(classSourceRow_);
}

void FamilyDetailView::updateClass() {
    const FamilySummary& family = *family_;
    for (const auto& [name, chip] : classChips_) {
        const bool selected = family.familyClass == name;
        chip->setOn(selected);
        chip->setChecked(selected);
    }
    const DetailTexts::ClassLine line = DetailTexts::classLine(family);
    noClass_->setVisible(line.kind == DetailTexts::ClassLine::Kind::noClass);
    classSourceRow_->setVisible(line.kind == DetailTexts::ClassLine::Kind::source);
    if (line.kind == DetailTexts::ClassLine::Kind::noClass)
        noClass_->setText(line.text);
    else if (line.kind == DetailTexts::ClassLine::Kind::source)
        classSource_->setText(line.text);
    useAutomatic_->setVisible(line.kind == DetailTexts::ClassLine::Kind::source && line.useAutomatic);
}

// ----- tags -----

void FamilyDetailView::makeTags() {
    ++builds_[QStringLiteral("tags")];
    QVBoxLayout* column = columnOf(tagsSection_);
    column->addWidget(label(QStringLiteral("Tags"), TextStyle::headline, ActiveTheme::ink()));
    auto* hint = new QWidget;
    auto* hintLayout = new QVBoxLayout(hint);
    hintLayout->setContentsMargins(0, 0, 0, 0);
    hintLayout->setSpacing(1);
    for (const QString& line :
         {QStringLiteral("Click a tag to add or remove it."), QStringLiteral("Reruns never undo your choices.")}) {
        QLabel* text = new WrappedLabel(line, TextStyle::caption, ActiveTheme::muted());
        hintLayout->addWidget(text);
    }
    column->addWidget(hint);
    tagBlocks_ = new QVBoxLayout;
    tagBlocks_->setContentsMargins(0, 0, 0, 0);
    tagBlocks_->setSpacing(10);
    column->addLayout(tagBlocks_);

    for (const TagGroup group : DetailTexts::tagGroups(QString())) {
        auto* block = new QWidget;
        block->setObjectName(toString(group));
        auto* blockLayout = new QVBoxLayout(block);
        blockLayout->setContentsMargins(0, 0, 0, 0);
        blockLayout->setSpacing(4);
        blockLayout->addWidget(label(toString(group), TextStyle::caption, QFont::DemiBold, ActiveTheme::muted()));
        auto* chips = new QWidget;
        auto* flow = new FlowLayout(5, chips);
        for (const TagDefinition& definition : Vocabulary::definitions(group)) {
            auto* chip = new Chip(definition.name);
            chip->setObjectName(definition.name);
            chip->setAccessibleName(definition.name);
            const QString tag = definition.name;
            connect(chip, &Chip::clicked, this, [this, chip, tag] {
                if (family_)
                    model_.editTags(tag, !chip->isOn(), {*family_});
            });
            // "Go back to automatic" for a tag the user set or removed.
            chip->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(chip, &Chip::customContextMenuRequested, this, [this, chip, tag](const QPoint& at) {
                if (!family_ || !DetailTexts::tagChip(tag, *family_, loader_.data().tagRows).userRow)
                    return;
                QMenu menu;
                QAction* back = menu.addAction(QStringLiteral("Go back to automatic"));
                const FamilySummary family = *family_;
                connect(back, &QAction::triggered, this, [this, family, tag] { model_.resetTag(tag, family); });
                menu.exec(chip->mapToGlobal(at));
            });
            flow->addWidget(chip);
            tagChips_.emplace_back(tag, chip);
        }
        blockLayout->addWidget(chips);
        tagBlocks_->addWidget(block);
        tagGroups_.emplace_back(group, block);
    }
    orderTags();
}

void FamilyDetailView::orderTags() {
    // The groups follow the sidebar's order; the blocks move, none is made.
    const std::vector<TagGroup> order = DetailTexts::tagGroups(FilterOrder::stored(model_.defaults()));
    std::vector<QWidget*> blocks;
    for (const TagGroup group : order) {
        for (const auto& [shown, block] : tagGroups_) {
            if (shown == group)
                blocks.push_back(block);
        }
    }
    bool same = int(blocks.size()) == tagBlocks_->count();
    for (int i = 0; same && i < tagBlocks_->count(); ++i)
        same = tagBlocks_->itemAt(i)->widget() == blocks[std::size_t(i)];
    if (same)
        return;
    for (QWidget* block : blocks)
        tagBlocks_->removeWidget(block);
    for (QWidget* block : blocks)
        tagBlocks_->addWidget(block);
}

void FamilyDetailView::updateTags() {
    const FamilySummary& family = *family_;
    const std::vector<TagDetail>& rows = loader_.data().tagRows;
    for (const auto& [tag, chip] : tagChips_) {
        const DetailTexts::TagChip state = DetailTexts::tagChip(tag, family, rows);
        chip->setOn(state.isOn);
        chip->setUserMark(state.userRow.has_value());
        chip->setStruckThrough(state.struckThrough());
        chip->setToolTip(state.help(Vocabulary::byName().value(tag).meaning));
        chip->setAccessibleDescription(state.isOn ? QStringLiteral("on") : QStringLiteral("off"));
    }
}

// ----- axes -----

void FamilyDetailView::updateAxes() {
    const FamilyDetailData& data = loader_.data();
    const std::optional<FaceDetail> face = DetailTexts::variableFace(*family_, data.faces);
    // The axes show only for the face they were read from.
    const bool shows = face && !data.axes.empty() && data.axesPath == face->path &&
                       data.axesFaceIndex == face->faceIndex;
    if (!shows) {
        if (axisSection_) {
            clearSection(axisSlot_);
            axisSection_ = nullptr;
        }
        axisSlot_->hide();
        return;
    }
    if (axisSection_ && axisSection_->path() == face->path && axisSection_->faceIndex() == face->faceIndex &&
        axisSection_->axes() == data.axes) {
        axisSection_->refresh();
        axisSlot_->show();
        return;
    }
    ++builds_[QStringLiteral("axes")];
    clearSection(axisSlot_);
    Binding<AxisValues> values{[this] { return loader_.data().axisValues; },
                               [this](AxisValues values) {
                                   const QSignalBlocker quiet(&loader_);
                                   loader_.setAxisValues(std::move(values));
                               }};
    axisSection_ = new AxisSection(family_->name, face->path, face->faceIndex, data.axes, std::move(values),
                                   [this] { return model_.previewText(); }, axisRenderer, axisSlot_);
    columnOf(axisSlot_)->addWidget(axisSection_);
    axisSlot_->show();
}

// ----- styles -----

QString FamilyDetailView::sampleText() const {
    return model_.previewText().isEmpty() ? QStringLiteral("AaBbCcDdEeFfGg") : model_.previewText();
}

void FamilyDetailView::updateStyles() {
    const FamilySummary& family = *family_;
    const bool local = DetailTexts::isLocal(family);
    // Rows are kept per face: a face shown before keeps its row, its sample
    // and its switch; the rows of new faces are made when they come near
    // the view.
    std::vector<StyleRow> old = std::move(rows_);
    rows_.clear();
    rows_.reserve(loader_.data().faces.size());
    bool added = false;
    for (const FaceDetail& face : loader_.data().faces) {
        const auto found = std::find_if(old.begin(), old.end(), [&](const StyleRow& row) {
            return row.row && row.face.id == face.id && bool(row.toggle) == local;
        });
        StyleRow row;
        if (found != old.end()) {
            row = *found;
            found->row = nullptr;
        } else {
            added = true;
        }
        const bool sameFile = row.face.path == face.path && row.face.faceIndex == face.faceIndex;
        row.face = face;
        if (row.row) {
            fillRow(row);
            if (row.sample && !sameFile)
                row.sample->setRequest(styleSample(DetailTexts::withFace(family, face), sampleText()));
        }
        rows_.push_back(row);
    }
    bool removed = false;
    for (StyleRow& gone : old) {
        if (!gone.row)
            continue;
        removed = true;
        // Kept for the rows of the next faces made: handing a row a new face
        // costs a small part of making it.
        if (spareRows_.size() < maxSpareRows) {
            gone.row->hide();
            spareRows_.push_back(gone);
        } else {
            discard(gone.row);
        }
    }
    if (added || removed)
        ++builds_[QStringLiteral("styles")];
    shownSampleText_ = sampleText();
    placeRows();
    updateSwitches();
    scheduleSamples();
}

void FamilyDetailView::fillRow(StyleRow& row) {
    row.name->setText(DetailTexts::displayName(row.face));
    if (row.toggle) {
        row.toggle->setToolTip(DetailTexts::switchHelp(row.face));
        row.toggle->setAccessibleName(DetailTexts::switchLabel(*family_, row.face));
    }
}

void FamilyDetailView::makeRow(std::size_t index) {
    StyleRow& row = rows_[index];
    const bool local = DetailTexts::isLocal(*family_);
    const auto spare = std::find_if(spareRows_.begin(), spareRows_.end(),
                                    [&](const StyleRow& kept) { return bool(kept.toggle) == local; });
    if (spare != spareRows_.end()) {
        const FaceDetail face = row.face;
        row = *spare;
        spareRows_.erase(spare);
        row.face = face;
        row.row->setObjectName(QStringLiteral("style-") + QString::number(face.id));
        if (row.sample)
            row.sample->setRequest(styleSample(DetailTexts::withFace(*family_, face), shownSampleText_));
        if (row.toggle) {
            row.toggle->setChecked(model_.activations().count(face.path) > 0);
            orderSwitch(index);
        }
        fillRow(row);
        row.row->setGeometry(0, int(index) * (rowHeight_ + rowSpacing), styleList_->width(), rowHeight_);
        row.row->show();
        return;
    }
    row.row = new QWidget(styleList_);
    row.row->setObjectName(QStringLiteral("style-") + QString::number(row.face.id));
    // The row holds its divider: fewer widgets side by side in the section
    // make its layout cheaper.
    auto* column = new QVBoxLayout(row.row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* layout = new QHBoxLayout;
    layout->setSpacing(10);
    column->addLayout(layout);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    row.name = label(QString(), TextStyle::callout, QFont::Medium, ActiveTheme::ink());
    // A long name is cut at the row's edge rather than widening the pane.
    row.name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    names->addWidget(row.name);
    // Made inside its row: shown on its own it would be a window of its own
    // for a moment, which closes any open menu.
    row.slot = new QWidget(row.row);
    row.slot->setObjectName(QStringLiteral("sample"));
    auto* slotLayout = new QVBoxLayout(row.slot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    if (sampleHeight_ > 0)
        row.slot->setFixedHeight(sampleHeight_);
    row.slot->setVisible(bool(styleSample));
    names->addWidget(row.slot);
    layout->addLayout(names, 1);
    if (local) {
        row.toggle = new MiniSwitch;
        row.toggle->setObjectName(QStringLiteral("switch"));
        connect(row.toggle, &MiniSwitch::clicked, this, [this, toggle = row.toggle] {
            for (const StyleRow& shown : rows_) {
                if (shown.toggle != toggle)
                    continue;
                const bool active = model_.activations().count(shown.face.path) > 0;
                model_.setFileActive(!active, {shown.face.path});
                break;
            }
            // The switch shows what the model records, not what was asked.
            updateSwitches();
        });
        layout->addWidget(row.toggle, 0, Qt::AlignVCenter);
        row.toggle->installEventFilter(this);
        row.toggle->setChecked(model_.activations().count(row.face.path) > 0);
        orderSwitch(index);
    }
    // A palette fill, not a style sheet: a sheet per row costs more than the
    // rest of the row.
    row.divider = ViewParts::divider(row.row);
    column->addWidget(row.divider);
    fillRow(row);
    ++rowsMade_;
    if (rowHeight_ == 0) {
        if (styleSample) {
            makeSample(row);
        }
        // Every row has the height of the first: the list takes its full
        // height at once, so the scroll range does not change as rows are
        // made.
        rowHeight_ = row.row->sizeHint().height();
    }
    row.row->setGeometry(0, int(index) * (rowHeight_ + rowSpacing), styleList_->width(), rowHeight_);
    row.row->show();
}

void FamilyDetailView::orderSwitch(std::size_t index) {
    // The keyboard goes through the switches in the rows' order, however the
    // rows came to be made.
    QWidget* toggle = rows_[index].toggle;
    for (std::size_t before = index; before-- > 0;) {
        if (rows_[before].toggle) {
            QWidget::setTabOrder(rows_[before].toggle, toggle);
            break;
        }
    }
    for (std::size_t after = index + 1; after < rows_.size(); ++after) {
        if (rows_[after].toggle) {
            QWidget::setTabOrder(toggle, rows_[after].toggle);
            break;
        }
    }
}

void FamilyDetailView::placeRows() {
    const int pitch = rowHeight_ + rowSpacing;
    const int height = rows_.empty() || rowHeight_ == 0 ? 0 : int(rows_.size()) * pitch - rowSpacing;
    if (styleList_->minimumHeight() != height || styleList_->maximumHeight() != height)
        styleList_->setFixedHeight(height);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].row)
            rows_[i].row->setGeometry(0, int(i) * pitch, styleList_->width(), rowHeight_);
    }
}

void FamilyDetailView::updateSwitches() {
    const auto& activations = model_.activations();
    for (const StyleRow& row : rows_) {
        if (row.toggle)
            row.toggle->setChecked(activations.count(row.face.path) > 0);
    }
}

void FamilyDetailView::updateSampleRequests() {
    if (!family_ || sampleText() == shownSampleText_)
        return;
    shownSampleText_ = sampleText();
    for (StyleRow& row : rows_) {
        if (row.sample)
            row.sample->setRequest(styleSample(DetailTexts::withFace(*family_, row.face), shownSampleText_));
    }
}

void FamilyDetailView::scheduleSamples() {
    if (samplesScheduled_)
        return;
    samplesScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        samplesScheduled_ = false;
        placeSamples();
    });
}

void FamilyDetailView::makeSample(StyleRow& row) {
    row.sample = new PreviewView;
    row.sample->setRequest(styleSample(DetailTexts::withFace(*family_, row.face), shownSampleText_));
    row.slot->layout()->addWidget(row.sample);
    ++samplesMade_;
    if (sampleHeight_ == 0) {
        // Every sample has the height of the first.
        sampleHeight_ = row.sample->sizeHint().height();
        row.slot->setFixedHeight(sampleHeight_);
    }
}

void FamilyDetailView::placeSamples() {
    if (!family_ || rows_.empty() || !isVisible())
        return;
    if (rowHeight_ == 0) {
        // The first row sets every row's height; the rest wait for the
        // layout that height gives.
        makeRow(0);
        placeRows();
        scheduleSamples();
        return;
    }
    // The list just resized has no place until the layouts run: the content
    // takes the height it needs (the scroll area gives it that soon after;
    // squeezed, the list would crowd into view), then the section places it.
    QLayout* layout = content_->layout();
    const int needed = layout->hasHeightForWidth() ? layout->totalHeightForWidth(content_->width())
                                                   : layout->totalSizeHint().height();
    if (content_->height() < needed)
        content_->resize(content_->width(), needed);
    layout->activate();
    styles_->layout()->activate();
    const int scroll = verticalScrollBar()->value();
    const int viewBottom = scroll + viewport()->height() + sampleMargin;
    if (filesPending_ && files_->isVisibleTo(content_) && files_->y() <= viewBottom)
        makeFileRows();
    // The rows in view are made first; those in the margin around it on the
    // next turn, so what shows does not wait for what may come into view.
    const bool withMargin = marginDue_;
    marginDue_ = false;
    const int listTop = styleList_->mapTo(content_, QPoint(0, 0)).y();
    const auto made = [&](int top, int bottom, bool make) {
        if (bottom < 0 || top >= styleList_->height())
            return true;
        const int pitch = rowHeight_ + rowSpacing;
        const auto first = std::size_t(std::max(0, top / pitch));
        const auto last = std::min(rows_.size() - 1, std::size_t(std::max(0, bottom / pitch)));
        bool all = true;
        for (std::size_t i = first; i <= last; ++i) {
            if (rows_[i].row && (rows_[i].sample || !styleSample))
                continue;
            all = false;
            if (!make)
                continue;
            if (!rows_[i].row)
                makeRow(i);
            if (!rows_[i].sample && styleSample)
                makeSample(rows_[i]);
        }
        return all;
    };
    const int viewTop = scroll - listTop;
    made(viewTop, viewTop + viewport()->height(), true);
    if (!made(viewTop - sampleMargin, viewBottom - listTop, withMargin) && !withMargin) {
        marginDue_ = true;
        scheduleSamples();
    }
}

void FamilyDetailView::fitContent() {
    // The scroll area sizes its content by the height the content wants at
    // its preferred width; wrapped texts (info values, the licence) need the
    // height for the width they are shown at, or they are cut or padded.
    QLayout* layout = content_->layout();
    if (!layout->hasHeightForWidth())
        return;
    const int height = layout->totalHeightForWidth(viewport()->width());
    if (content_->minimumHeight() != height)
        content_->setMinimumHeight(height);
}

bool FamilyDetailView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        // The rows beside a focused switch are made, so Tab and Backtab
        // reach the next style's switch, not what follows the list.
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            if (rows_[i].toggle != watched)
                continue;
            if (i > 0 && !rows_[i - 1].row)
                makeRow(i - 1);
            if (i + 1 < rows_.size() && !rows_[i + 1].row)
                makeRow(i + 1);
            scheduleSamples();
            break;
        }
    }
    if (watched == styleList_ && event->type() == QEvent::Resize) {
        placeRows();
        scheduleSamples();
    }
    if ((watched == content_ && event->type() == QEvent::LayoutRequest) ||
        (watched == viewport() && event->type() == QEvent::Resize)) {
        fitContent();
    }
    if ((watched == content_ && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize)) ||
        (watched == viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))) {
        scheduleSamples();
    }
    return QScrollArea::eventFilter(watched, event);
}

// ----- info -----

void FamilyDetailView::makeInfo() {
    ++builds_[QStringLiteral("info")];
    QVBoxLayout* column = columnOf(info_);
    column->addWidget(label(QStringLiteral("Font info"), TextStyle::headline, ActiveTheme::ink()));
    showAllGlyphs_ = ViewParts::linkButton(QStringLiteral("Show All"), TextStyle::callout);
    showAllGlyphs_->setToolTip(QStringLiteral("Browse every glyph in this family"));
    connect(showAllGlyphs_, &QPushButton::clicked, this, [this] {
        if (!family_)
            return;
        model_.showGlyphs(*family_);
        if (openWindow) {
            openWindow(QStringLiteral("glyphs"));
        }
    });
    for (const QString& name :
         {QStringLiteral("PostScript name"), QStringLiteral("Glyphs"), QStringLiteral("Weights"),
          QStringLiteral("Widths"), QStringLiteral("Italic"), QStringLiteral("H stem ratio"),
          QStringLiteral("OS/2 class"), QStringLiteral("PANOSE"), QStringLiteral("Copyright")}) {
        QWidget* row = infoRow(name, QString(), name == QStringLiteral("Glyphs") ? showAllGlyphs_ : nullptr);
        column->addWidget(row);
        infoRows_.insert(name, row);
    }
    licenseTitle_ = label(QStringLiteral("License"), TextStyle::caption, QFont::DemiBold, ActiveTheme::muted());
    column->addWidget(licenseTitle_);
    license_ = new WrappedLabel(QString(), TextStyle::caption, ActiveTheme::ink());
    license_->setObjectName(QStringLiteral("license"));
    license_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ViewParts::makeSelectable(license_);
    column->addWidget(license_);
    licenseToggle_ = ViewParts::linkButton(QStringLiteral("Show all"), TextStyle::caption, QFont::DemiBold);
    licenseToggle_->setObjectName(QStringLiteral("licenseToggle"));
    connect(licenseToggle_, &QPushButton::clicked, this,
            [this] { loader_.setLicenseExpanded(!loader_.data().licenseExpanded); });
    // At the leading edge, under the text it opens.
    column->addWidget(licenseToggle_, 0, Qt::AlignLeft);
}

void FamilyDetailView::updateInfo() {
    const FamilySummary& family = *family_;
    const FamilyDetailData& data = loader_.data();
    // Only what differs is set: each new text measures itself again.
    const auto set = [this](const QString& name, const std::optional<QString>& value) {
        QWidget* row = infoRows_.value(name);
        if (value) {
            auto* text = row->findChild<QLabel*>(QStringLiteral("value"));
            if (text->text() != *value)
                text->setText(*value);
        }
        if (row->isVisibleTo(info_) != value.has_value())
            row->setVisible(value.has_value());
    };
    set(QStringLiteral("PostScript name"), family.repPostScriptName);
    set(QStringLiteral("Glyphs"), QString::number(family.glyphCount));
    showAllGlyphs_->setVisible(!DetailTexts::catalogProvider(family));
    set(QStringLiteral("Weights"), DetailTexts::weightsText(family.weightRanges));
    set(QStringLiteral("Widths"), DetailTexts::widthsText(family.widthRanges));
    set(QStringLiteral("Italic"), family.hasItalic ? QStringLiteral("Yes") : QStringLiteral("No"));
    set(QStringLiteral("H stem ratio"), family.shapeRatio ? std::optional(DetailTexts::stemRatioText(*family.shapeRatio))
                                                          : std::nullopt);
    const std::optional<FaceDetail> face = DetailTexts::representativeFace(family, data.faces);
    std::optional<QString> os2Class;
    std::optional<QString> panose;
    if (face) {
        os2Class = DetailTexts::os2ClassText(face->os2Class);
        panose = DetailTexts::panoseText(face->panoseFamily, face->panoseSerif);
    } else if (facesPending_ && DetailTexts::isLocal(family)) {
        // A library family's rows stay, blank, until its faces arrive, so
        // the pane does not close up and open again around them.
        os2Class = QString();
        panose = QString();
    }
    set(QStringLiteral("OS/2 class"), os2Class);
    set(QStringLiteral("PANOSE"), panose);
    set(QStringLiteral("Copyright"), data.copyright.isEmpty() ? std::nullopt : std::optional(data.copyright));

    const bool hasLicense = !data.license.isEmpty();
    const bool isLong = hasLicense && DetailTexts::licenseIsLong(data.license);
    licenseTitle_->setVisible(hasLicense);
    license_->setVisible(hasLicense);
    licenseToggle_->setVisible(isLong);
    if (license_->text() != data.license)
        license_->setText(data.license);
    const bool cut = isLong && !data.licenseExpanded;
    const int maximum = cut ? 3 * license_->fontMetrics().lineSpacing() : QWIDGETSIZE_MAX;
    if (license_->maximumHeight() != maximum)
        license_->setMaximumHeight(maximum);
    licenseToggle_->setText(data.licenseExpanded ? QStringLiteral("Show less") : QStringLiteral("Show all"));
}

// ----- files -----

void FamilyDetailView::updateFiles() {
    const FamilySummary& family = *family_;
    if (!DetailTexts::isLocal(family)) {
        files_->hide();
        return;
    }
    const QStringList paths = DetailTexts::listedPaths(loader_.data().faces);
    const QStringList online = model_.cloudPaths(paths);
    const auto& onlinePaths = model_.onlinePaths();
    // The rows are made again only when what they show differs.
    QStringList shown = paths;
    shown.append(QStringLiteral("|"));
    shown.append(online);
    for (const QString& path : paths) {
        if (onlinePaths.contains(path))
            shown.append(QStringLiteral("online:") + path);
    }
    files_->show();
    if (shown == shownFiles_)
        return;
    shownFiles_ = shown;
    // The rows are made when the list comes near the view: below the styles
    // of a large family it is far from it, and a row per file costs as much
    // as the rest of the pane.
    filesPending_ = true;
    ++builds_[QStringLiteral("files")];
    clearSection(files_);
    columnOf(files_)->addWidget(label(QStringLiteral("Files"), TextStyle::headline, ActiveTheme::ink()));
    scheduleSamples();
}

void FamilyDetailView::makeFileRows() {
    filesPending_ = false;
    const QStringList paths = DetailTexts::listedPaths(loader_.data().faces);
    const QStringList online = model_.cloudPaths(paths);
    const auto& onlinePaths = model_.onlinePaths();
    QVBoxLayout* column = columnOf(files_);
    if (!online.isEmpty()) {
        auto* banner = new QWidget;
        banner->setObjectName(QStringLiteral("online"));
        auto* layout = new QHBoxLayout(banner);
        layout->setContentsMargins(0, 0, 0, 0);
        QLabel* message = label(DetailTexts::onlineMessage(online.size()), TextStyle::caption, ActiveTheme::ink());
        message->setWordWrap(true);
        layout->addWidget(message, 1);
        QPushButton* download = ViewParts::smallButton(QStringLiteral("Download"));
        connect(download, &QPushButton::clicked, this, [this, online] { model_.downloadCloudFiles(online); });
        layout->addWidget(download);
        column->addWidget(banner);
    }
    for (const QString& path : paths) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("file"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        if (onlinePaths.contains(path)) {
            auto* cloud = new IconView(QStringLiteral("icloud"), ActiveTheme::muted());
            cloud->setToolTip(QStringLiteral("Online only"));
            layout->addWidget(cloud);
        }
        auto* text = new PathLabel(path, row);
        text->setFont(Typography::uiFont(TextStyle::caption, ActiveTheme::isDark()));
        ViewParts::setTextColour(text, ActiveTheme::ink());
        layout->addWidget(text, 1);
        QToolButton* reveal = ViewParts::iconButton(QStringLiteral("folder"), ActiveTheme::ink(),
                                                    QStringLiteral("Show in Files"));
        connect(reveal, &QToolButton::clicked, this, [this, path] { model_.desktop->revealInFileManager(path); });
        layout->addWidget(reveal);
        column->addWidget(row);
    }
}
