/*
 * Lays out the reference window as a family list beside a scrolling pane and keeps both in line
 * with its presenter. User actions go one way: list rows, the class picker, tag chips and buttons
 * call the presenter and do not store labels here. The presenter answers with changed(), which
 * runs refresh() over the list, header and editor, or specimenChanged(), which replaces only the
 * sheet. The widgets are built once in the constructor, but the presenter starts when the window
 * is first shown. Programmatic updates of the list and the picker block signals, so that a refresh
 * is not taken for a choice by the user.
 */
#include "app/ReferenceView.h"

#include "theme/ActiveTheme.h"
#include "theme/Controls.h"
#include "theme/Icons.h"
#include "theme/ThemeStyle.h"
#include "theme/Typography.h"
#include "browser/FlowLayout.h"
#include "browser/ViewParts.h"
#include "model/AppModel.h"
#include "records/Vocabulary.h"
#include "vision/VisionRequest.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

using ViewParts::label;

namespace {

// The values are page indexes of area_, so they must follow the order in which the constructor
// adds the pages: the editor is 0 and the message is 1.
enum Area { editorPage, messagePage };

// The outer width of the specimen, with its border of one pixel on each side; the picture itself
// gets at most 558.
constexpr int specimenWidth = 560;
constexpr int rowIconSide = 14;

// One row of the family list: the labelled mark, the name and the class.
class FamilyRow final : public QWidget {
public:
    explicit FamilyRow(const QString& name, QWidget* parent = nullptr) : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(6, 3, 8, 3);
        row->setSpacing(6);
        mark_ = new IconView(QStringLiteral("circle"), ActiveTheme::muted(), rowIconSide);
        name_ = label(name, TextStyle::body, ActiveTheme::ink());
        // Family names are data, so a name containing markup characters is shown as written and
        // not read as rich text.
        name_->setTextFormat(Qt::PlainText);
        // Ignoring the name's own width lets a long name be cut off by the row instead of widening
        // it and pushing the class out of view.
        name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        class_ = label(QString(), TextStyle::caption, ActiveTheme::muted());
        row->addWidget(mark_, 0, Qt::AlignVCenter);
        row->addWidget(name_, 1, Qt::AlignVCenter);
        row->addWidget(class_, 0, Qt::AlignVCenter);
    }

    // The row's label; on the selection's fill every part takes the
    // selection's text colour.
    void show(const std::optional<ReferenceSet::Label>& label, bool selected, const QColor& selectedText) {
        mark_->setName(label ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"));
        // Selection is tested first, so a selected row uses the selection's text colour whether
        // labelled or not; otherwise the accent marks a labelled family and the muted colour an
        // unlabelled one.
        mark_->setColour(selected ? selectedText : label ? QColor(ActiveTheme::accent()) : QColor(ActiveTheme::muted()));
        ViewParts::setTextColour(name_, selected ? selectedText : QColor(ActiveTheme::ink()));
        ViewParts::setTextColour(class_, selected ? selectedText : QColor(ActiveTheme::muted()));
        class_->setText(label ? label->familyClass : QString());
        // A hidden class takes no space in the layout, which leaves its width to the name.
        class_->setVisible(label.has_value());
    }

private:
    IconView* mark_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* class_ = nullptr;
};

// Reads the label for one row by name. The presenter's currentLabel() answers for the current
// family only, while the list needs every row.
std::optional<ReferenceSet::Label> labelOf(const ReferenceSet& set, const QString& name) {
    const auto found = set.labels.find(name);
    if (found == set.labels.end()) {
        return std::nullopt;
    }
    return found->second;
}

} // namespace

ReferenceView::ReferenceView(AppModel& model, QWidget* parent) : QWidget(parent), presenter_(model) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Horizontal);
    // Neither side can be dragged down to nothing, so the list and the pane both stay reachable.
    split->setChildrenCollapsible(false);
    layout->addWidget(split);

    list_ = new QListWidget;
    list_->setMinimumWidth(240);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setUniformItemSizes(true);
    split->addWidget(list_);

    auto* pane = new QWidget;
    pane->setAutoFillBackground(true);
    QPalette paper = pane->palette();
    paper.setColor(QPalette::Window, ActiveTheme::paper());
    pane->setPalette(paper);
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(14);
    column->addWidget(makeHeader());
    area_ = new QStackedWidget;
    // The editor must be added before the message to match editorPage and messagePage.
    area_->addWidget(makeEditor());
    message_ = label(QString(), TextStyle::body, ActiveTheme::muted());
    message_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    area_->addWidget(message_);
    column->addWidget(area_);
    // The stretch takes up spare height, so the header and editor stay at the top of a tall
    // window.
    column->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(pane);
    scroll->setMinimumWidth(560);
    split->addWidget(scroll);
    // Extra width goes to the pane when the window grows, while the list keeps about the width it
    // has, 260 at first.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({260, 600});

    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        // The row is -1 when nothing is selected. The test also keeps the index within
        // listedNames_, whose order is that of the rows.
        if (row >= 0 && row < listedNames_.size()) {
            presenter_.select(listedNames_[row]);
        }
    });
    connect(&presenter_, &ReferencePresenter::changed, this, &ReferenceView::refresh);
    connect(&presenter_, &ReferencePresenter::specimenChanged, this, &ReferenceView::refreshSpecimen);
    // Fills the window before any data is there: the set is empty, so the header counts zero and
    // the message page is shown. The first sheet arrives through specimenChanged() once the
    // presenter has started.
    refresh();
}

// Builds the lines above the editor and keeps pointers to those that change. They start empty;
// refresh() fills them and hides the score and error lines that have nothing to say.
QWidget* ReferenceView::makeHeader() {
    auto* header = new QWidget;
    auto* lines = new QVBoxLayout(header);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(4);
    lines->addWidget(label(QStringLiteral("Reference set"), TextStyle::title2, QFont::DemiBold, ActiveTheme::ink()));
    count_ = label(QString(), TextStyle::body, ActiveTheme::ink());
    lines->addWidget(count_);
    lines->addWidget(label(QStringLiteral("Pick the class you would file it under."), TextStyle::body,
                           ActiveTheme::muted()));
    lines->addWidget(label(QStringLiteral("Then pick every tag that fits."), TextStyle::body, ActiveTheme::muted()));
    score_ = label(QString(), TextStyle::body, ActiveTheme::ink());
    abstained_ = label(QString(), TextStyle::body, ActiveTheme::muted());
    error_ = label(QString(), TextStyle::body, ActiveTheme::review());
    // The error carries a description of unknown length. Wrapping keeps it from forcing the pane
    // wider, and plain text shows it literally.
    error_->setWordWrap(true);
    error_->setTextFormat(Qt::PlainText);
    lines->addWidget(score_);
    lines->addWidget(abstained_);
    lines->addWidget(error_);
    return header;
}

// Builds the controls once for all families; moving to another family only changes their contents
// in refresh() and refreshSpecimen().
QWidget* ReferenceView::makeEditor() {
    auto* editor = new QWidget;
    auto* column = new QVBoxLayout(editor);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    name_ = label(QString(), TextStyle::title3, QFont::DemiBold, ActiveTheme::ink());
    name_->setTextFormat(Qt::PlainText);
    column->addWidget(name_);

    specimen_ = new QLabel;
    // The border is part of the label's size, so refreshSpecimen() adds two pixels each way to the
    // picture. The white ground does not follow the theme.
    specimen_->setStyleSheet(QStringLiteral("QLabel { border: 1px solid %1; background: white; }")
                                 .arg(QColor(ActiveTheme::rule()).name()));
    specimen_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    column->addWidget(specimen_, 0, Qt::AlignLeft);

    auto* classRow = new QHBoxLayout;
    classRow->setSpacing(8);
    classRow->addWidget(label(QStringLiteral("Class"), TextStyle::body, ActiveTheme::ink()));
    classPicker_ = new QComboBox;
    classPicker_->setMaximumWidth(280);
    // "Choose" must stay at index 0, where refresh() points when there is no label. Its data is
    // the empty text, which chooseClass() ignores, so picking it does not remove a label.
    classPicker_->addItem(ReferenceTexts::chooseEntry, QString());
    for (const QString& name : VisionRequest::classNames()) {
        classPicker_->addItem(name, name);
    }
    classPicker_->setAccessibleName(QStringLiteral("Class"));
    // The wheel on its way down the pane leaves the label alone.
    WheelGuard::scrollPastUnlessFocused(classPicker_);
    classRow->addWidget(classPicker_);
    classRow->addStretch(1);
    column->addLayout(classRow);
    // The activated signal comes from the user's choice and not from setCurrentIndex(), so showing
    // another family does not write its class back. The item's data is passed on, not its
    // position.
    connect(classPicker_, &QComboBox::activated, this,
            [this](int index) { presenter_.chooseClass(classPicker_->itemData(index).toString()); });

    // The chips follow the scored groups and the vocabulary, so a new tag there appears here
    // without a change to this code.
    for (const TagGroup group : ReferenceScore::scoredGroups()) {
        auto* box = new QVBoxLayout;
        box->setSpacing(4);
        box->addWidget(label(toString(group), TextStyle::caption, QFont::DemiBold, ActiveTheme::muted()));
        auto* chips = new QWidget;
        auto* flow = new FlowLayout(5, chips);
        flow->setContentsMargins(0, 0, 0, 0);
        for (const TagDefinition& definition : Vocabulary::definitions(group)) {
            auto* chip = new Chip(definition.name);
            chip->setLook(Chip::Look::labelling);
            chip->setToolTip(definition.meaning);
            flow->addWidget(chip);
            // The tag's name is the only key, with no group in it, so names have to differ across
            // the groups: a repeated one would replace the earlier chip here and leave it without
            // updates.
            chips_.insert(definition.name, chip);
            // The name is copied into the handler, because the loop's reference is gone by the
            // time of a click.
            connect(chip, &Chip::clicked, this, [this, name = definition.name] { presenter_.toggleTag(name); });
        }
        box->addWidget(chips);
        column->addLayout(box);
    }

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    previous_ = new QPushButton(QStringLiteral("Previous"));
    next_ = new QPushButton(QStringLiteral("Next"));
    PrimaryButton::apply(next_);
    buttons->addWidget(previous_);
    buttons->addWidget(next_);
    buttons->addStretch(1);
    column->addLayout(buttons);
    // Both buttons rely on step() for the limits: at the first or last family a click leaves the
    // current one in place.
    connect(previous_, &QPushButton::clicked, this, [this] { presenter_.step(-1); });
    connect(next_, &QPushButton::clicked, this, [this] { presenter_.step(1); });
    return editor;
}

// Starting here puts off reading the set until the window is opened. Later showings call start()
// again, which returns at once.
void ReferenceView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    presenter_.start();
}

bool ReferenceView::showsEditor() const {
    return area_->currentIndex() == editorPage;
}

// Brings the rows, the selection and the marks in line with the presenter. Rows are rebuilt only
// when the names differ; a changed label or selection just repaints the rows that exist, which
// spares the widgets and the scroll position.
void ReferenceView::refreshList() {
    const ReferenceSet& set = presenter_.set();
    // Clearing the list and setting the row both change the current row. Unblocked, that would
    // call select() during the refresh and could move the current family or start another refresh
    // inside this one.
    const QSignalBlocker blocker(list_);
    if (listedNames_ != set.families) {
        list_->clear();
        listedNames_ = set.families;
        for (const QString& name : listedNames_) {
            auto* item = new QListWidgetItem(list_);
            auto* row = new FamilyRow(name);
            // A widget set on an item does not size it, so the row's own height is handed over.
            item->setSizeHint(row->sizeHint());
            // The item has no text of its own, since the name is drawn by the row widget; this
            // gives assistive tools something to read.
            item->setData(Qt::AccessibleTextRole, name);
            list_->setItemWidget(item, row);
        }
    }
    // Without a current name, or with one not in the list, the result is -1, which leaves no row
    // current and none painted as selected.
    const qsizetype at = presenter_.current() ? listedNames_.indexOf(*presenter_.current()) : -1;
    list_->setCurrentRow(static_cast<int>(at));
    const QColor selectedText = list_->palette().color(QPalette::HighlightedText);
    for (int i = 0; i < list_->count(); ++i) {
        // FamilyRow has no Q_OBJECT macro, so qobject_cast cannot be used on it.
        if (auto* row = dynamic_cast<FamilyRow*>(list_->itemWidget(list_->item(i)))) {
            row->show(labelOf(set, listedNames_[i]), i == at, selectedText);
        }
    }
}

// Runs on every changed() and sets everything except the specimen from the presenter's state, so
// it needs no knowledge of what changed. The list and header come first because they apply even
// when there is no family to edit.
void ReferenceView::refresh() {
    refreshList();
    const ReferenceSet& set = presenter_.set();
    count_->setText(ReferenceTexts::labeledLine(set));

    const std::optional<ReferenceTexts::ScoreLines> lines = ReferenceTexts::scoreLines(presenter_.localScore());
    score_->setVisible(lines.has_value());
    abstained_->setVisible(lines.has_value());
    if (lines) {
        score_->setText(lines->agreement);
        ViewParts::setTextColour(score_, lines->reachesBar ? ActiveTheme::ink() : ActiveTheme::review());
        abstained_->setText(lines->abstained);
    }
    error_->setVisible(presenter_.saveError().has_value());
    error_->setText(presenter_.saveError().value_or(QString()));

    const std::optional<FamilySummary> family = presenter_.currentFamily();
    // This also covers a name that is in the set but not in the library: there is nothing to draw,
    // so the message replaces the editor although its row stays selected.
    if (!family) {
        area_->setCurrentIndex(messagePage);
        message_->setText(set.families.isEmpty() ? ReferenceTexts::chosenLater : ReferenceTexts::chooseFamily);
        return;
    }
    area_->setCurrentIndex(editorPage);
    name_->setText(family->name);
    const std::optional<ReferenceSet::Label> label = presenter_.currentLabel();
    const int index = label ? classPicker_->findData(label->familyClass) : 0;
    {
        const QSignalBlocker blocker(classPicker_);
        // A class the picker does not offer gives -1 from findData(), which becomes 0 and shows
        // "Choose". The stored label is not touched by this.
        classPicker_->setCurrentIndex(std::max(index, 0));
    }
    for (auto it = chips_.begin(); it != chips_.end(); ++it) {
        // The chips mirror the stored label, not the clicks. With no label they are all set to
        // off, also after toggleTag() has refused a tag for want of a class.
        it.value()->setOn(label && label->tags.contains(it.key()));
    }
}

// Shows the presenter's sheet, or hides the label when there is none, so no empty frame stands
// there while a new sheet is being drawn. The test for a null image also keeps the division by its
// width from meeting zero.
void ReferenceView::refreshSpecimen() {
    const std::optional<QImage>& sheet = presenter_.specimen();
    if (!sheet || sheet->isNull()) {
        specimen_->clear();
        specimen_->hide();
        return;
    }
    // Half its pixel size, kept in proportion, never wider than the column.
    const double scale = std::min(0.5, static_cast<double>(specimenWidth - 2) / sheet->width());
    // A sheet 1000 pixels wide is halved to 500, as 558/1000 is above 0.5. One of 1400 by 700
    // would be 700 wide at half size, so 558/1400 applies and gives 558 by 279.
    const QSize shown(qRound(sheet->width() * scale), qRound(sheet->height() * scale));
    const qreal ratio = devicePixelRatioF();
    // The picture is scaled to device pixels and then marked with the ratio. On a screen of ratio
    // 2, a shown width of 500 gets 1000 pixels and still takes up 500, so the letters stay sharp.
    QPixmap pixmap = QPixmap::fromImage(
        sheet->scaled(shown * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(ratio);
    specimen_->setPixmap(pixmap);
    // Two more pixels each way make room for the border: 558 by 279 gives a label of 560 by 281.
    specimen_->setFixedSize(shown + QSize(2, 2));
    specimen_->show();
}
