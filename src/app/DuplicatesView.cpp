/*
 * Shows the groups of duplicate files, lets the user pick which copy to keep and moves the rest to
 * the Trash after a confirmation. A scan stores new groups, drops choices that no longer fit,
 * makes a plan from both and rebuilds the rows. Rows are built without their state; refresh()
 * fills it in from the groups, choices, plan and progress flags, so a change to those must be
 * followed by refresh(), and new groups by rebuildList(). A removal ends with another scan, so the
 * list shows what is left.
 */
#include "app/DuplicatesView.h"

#include "app/ProblemsView.h"
#include "app/SheetParts.h"
#include "app/SheetPresenter.h"
#include "theme/ActiveTheme.h"
#include "theme/Icons.h"
#include "theme/ThemeStyle.h"
#include "browser/ViewParts.h"
#include "model/AppModel.h"
#include "model/TaskHandle.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using ViewParts::label;

namespace {

QLabel* caption(const QString& text, QFont::Weight weight, const QColor& colour) {
    return label(text, TextStyle::caption, weight, colour);
}

// The values are indexes into the stacked widget. The constructor inserts the pages in this order,
// starting from an empty stack, so that each lands on its own number; refresh() selects pages by
// the same values.
enum Page { scanningPage, emptyPage, listPage };

} // namespace

DuplicatesView::DuplicatesView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    SheetParts::fillBackground(this, ActiveTheme::paper());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeHeader());
    layout->addWidget(ViewParts::divider());

    body_ = new QStackedWidget;
    body_->insertWidget(scanningPage, ViewParts::waitingMessage(QStringLiteral("Looking for duplicates")));
    body_->insertWidget(
        emptyPage,
        ViewParts::centredMessage({new IconView(QStringLiteral("checkmark.circle"), ActiveTheme::muted(), 30),
                 label(QStringLiteral("No duplicates found"), TextStyle::title3, QFont::DemiBold, ActiveTheme::ink()),
                 label(QStringLiteral("No two files in the library share the same bytes or the same PostScript name."),
                       TextStyle::body, ActiveTheme::muted())}));
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listContent_ = new QWidget;
    SheetParts::fillBackground(listContent_, ActiveTheme::paper());
    listLayout_ = new QVBoxLayout(listContent_);
    listLayout_->setContentsMargins(16, 12, 16, 16);
    listLayout_->setSpacing(6);
    scroll->setWidget(listContent_);
    body_->insertWidget(listPage, scroll);
    layout->addWidget(body_, 1);

    // Naming this view as the context ends the connection when the view is destroyed. Other model
    // properties are ignored here.
    connect(&model_, &AppModel::changed, this, [this](ModelProperty property) {
        if (property == ModelProperty::families) {
            familiesChanged();
        } else if (property == ModelProperty::root) {
            // Paths are shown relative to the library folder.
            rebuildList();
        }
    });
    // Comes after all the widgets are made, because the scan it can start calls refresh(), which
    // writes to the header and the page stack.
    familiesChanged();
    refresh();
}

QWidget* DuplicatesView::makeHeader() {
    const ViewParts::WindowHeader header = ViewParts::windowHeader(QStringLiteral("Find Duplicates"));
    QHBoxLayout* row = header.row;
    status_ = header.subtitle;
    // The status can be a long sentence or the message of a removal, so it wraps rather than
    // widening the window.
    status_->setWordWrap(true);

    scanAgain_ = new QPushButton(QStringLiteral("Scan Again"));
    connect(scanAgain_, &QPushButton::clicked, this, &DuplicatesView::startScan);
    row->addWidget(scanAgain_, 0, Qt::AlignVCenter);
    move_ = new QPushButton(DuplicateTexts::moveLabel(0));
    PrimaryButton::apply(move_);
    connect(move_, &QPushButton::clicked, this, &DuplicatesView::askToMove);
    row->addWidget(move_, 0, Qt::AlignVCenter);
    return header.widget;
}

// Only the number of families is compared. A signal that leaves 120 families at 120 starts
// nothing; one that makes them 121 starts a scan.
void DuplicatesView::familiesChanged() {
    const qsizetype count = qsizetype(model_.families().size());
    if (scanKey_ == count) {
        return;
    }
    // Stored before the scan starts, so another signal with the same count returns early while
    // that scan is still running.
    scanKey_ = count;
    // A new key starts another scan; one under way runs on and stores its
    // own result when it ends.
    startScan();
}

void DuplicatesView::startScan() {
    // The cancel token goes unused. scan() checks for itself, after its wait, whether the view
    // still exists.
    TaskHandle::start(this, [this](CancelToken) -> QCoro::Task<void> {
        QCoro::Task<void> task = scan();
        co_await task;
    });
}

// Runs in two halves around the wait for the model. The first clears the last message and shows
// the waiting page; the second replaces the results and shows them. The old groups and plan stay
// in place until the new rows arrive.
QCoro::Task<void> DuplicatesView::scan() {
    QPointer<DuplicatesView> alive(this);
    scanning_ = true;
    message_.reset();
    refresh();
    QCoro::Task<std::vector<DuplicateFinder::Group>> reading = model_.duplicateRows();
    std::vector<DuplicateFinder::Group> groups = co_await reading;
    // The view can be destroyed during the wait. The guard is a local of the coroutine, so it can
    // still be read then, while touching a member would be an error.
    if (!alive) {
        co_return;
    }
    groups_ = std::move(groups);
    // The order matters: choices are first reduced to those the new groups still hold, and the
    // plan is then made from the new groups and the remaining choices. A plan made earlier could
    // name files from the previous scan.
    keeps_ = DuplicateTexts::keepsAfterScan(keeps_, groups_);
    plan_ = model_.planDuplicates(groups_, keeps_);
    // Cleared before the rebuild, whose closing refresh() would otherwise stay on the waiting
    // page.
    scanning_ = false;
    rebuildList();
}

// Removes what the current plan names, scans again and then shows the model's closing line. While
// the removal itself runs, working_ disables both header buttons.
QCoro::Task<void> DuplicatesView::remove() {
    QPointer<DuplicatesView> alive(this);
    working_ = true;
    refresh();
    QCoro::Task<QString> removing = model_.removeDuplicates(groups_, keeps_, plan_);
    const QString line = co_await removing;
    if (!alive) {
        co_return;
    }
    // No refresh() is needed here, because scan() calls it as it starts.
    working_ = false;
    QCoro::Task<void> rescan = scan();
    co_await rescan;
    // The rescan is a second wait, during which the view can also go away, so the guard is tested
    // again.
    if (!alive) {
        co_return;
    }
    // After the rescan, which cleared the message when it started.
    message_ = line;
    refresh();
}

// Replaces any earlier choice for the group and plans again over all groups, as a file can belong
// to several. The rows are refreshed, not rebuilt: a rebuild would delete the very button whose
// click is being handled, and the list's widgets with it.
void DuplicatesView::chooseKeep(const QString& groupID, const QString& path) {
    keeps_.insert(groupID, path);
    plan_ = model_.planDuplicates(groups_, keeps_);
    refresh();
}

void DuplicatesView::askToMove() {
    // Planned afresh so that the counts in the question come from the current groups and choices.
    // The refresh keeps the button's number in step with them.
    plan_ = model_.planDuplicates(groups_, keeps_);
    refresh();
    // Nothing is asked when the plan removes no file, or while an earlier confirmation is still
    // recorded.
    if (plan_.removals.isEmpty() || confirmation_) {
        return;
    }
    QMessageBox* box = plainMessageBox(this, DuplicateTexts::confirmTitle(plan_.removals.size()),
                                       DuplicateTexts::confirmMessage(plan_.stays.size()));
    box->setIcon(QMessageBox::Warning);
    QPushButton* moveButton = box->addButton(QStringLiteral("Move to Trash"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Cancel is both the default and the escape button, so neither Return on the opened box nor
    // Escape moves any file.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // open() below returns at once, so the answer arrives through this signal. The captured button
    // is only compared by address, never used, and any other button leaves the files alone.
    connect(box, &QMessageBox::buttonClicked, this, [this, moveButton](QAbstractButton* clicked) {
        if (clicked != moveButton) {
            return;
        }
        TaskHandle::start(this, [this](CancelToken) -> QCoro::Task<void> {
            QCoro::Task<void> task = remove();
            co_await task;
        });
    });
    confirmation_ = box;
    box->open();
}

void DuplicatesView::rebuildList() {
    // The entries point at widgets deleted just below, so they go first.
    rows_.clear();
    while (QLayoutItem* item = listLayout_->takeAt(0)) {
        // An item taken from the layout belongs to the caller and doesn't own its widget, so both
        // are deleted; a section takes its rows along as children. For the stretch at the end
        // widget() is null, and deleting null does nothing.
        delete item->widget();
        delete item;
    }
    for (const DuplicateFinder::Group& group : groups_) {
        listLayout_->addWidget(makeSection(group));
    }
    // Takes up the spare height, so that a short list stays at the top instead of spreading out.
    listLayout_->addStretch(1);
    // New rows have no icon, state word or reason yet; this fills them in.
    refresh();
}

QWidget* DuplicatesView::makeSection(const DuplicateFinder::Group& group) {
    auto* section = new QWidget;
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 8, 0, 4);
    column->setSpacing(6);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(4, 0, 4, 0);
    header->setSpacing(8);
    QLabel* title = label(group.title, TextStyle::headline, ActiveTheme::ink());
    header->addWidget(title, 0, Qt::AlignVCenter);
    header->addWidget(caption(DuplicateTexts::groupKind(group), QFont::Normal, ActiveTheme::muted()), 0,
                      Qt::AlignVCenter);
    header->addStretch(1);
    column->addLayout(header);

    // The rows on a raised card, as an inset list draws its sections.
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("duplicateCard"));
    // The selector names the card alone. A bare rule would pass down to the child widgets and draw
    // a border around each label.
    card->setStyleSheet(QStringLiteral("#duplicateCard { background: %1; border: 1px solid %2; border-radius: 8px; }")
                            .arg(QColor(ActiveTheme::surface()).name(), QColor(ActiveTheme::rule()).name()));
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(12, 6, 12, 6);
    rows->setSpacing(0);
    for (std::size_t i = 0; i < group.files.size(); ++i) {
        // Dividers go between rows only: three files get two.
        if (i > 0) {
            rows->addWidget(ViewParts::divider());
        }
        rows->addWidget(makeRow(group, group.files[i]));
    }
    column->addWidget(card);
    return section;
}

// Builds the fixed parts of a row: path, details, family, style and "On". The parts that depend on
// the choices and the plan are left blank and recorded in rows_ for refresh().
QWidget* DuplicatesView::makeRow(const DuplicateFinder::Group& group, const DuplicateFinder::File& file) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 6, 0, 6);
    line->setSpacing(10);

    Row parts;
    parts.groupID = group.id;
    parts.path = file.path;
    parts.keep = new QToolButton;
    parts.keep->setAutoRaise(true);
    parts.keep->setIconSize(QSize(Icons::barIconSide + 2, Icons::barIconSide + 2));
    parts.keep->setCursor(Qt::PointingHandCursor);
    // No chrome, but a ring when the keyboard reaches it: the sheet's
    // border: none took the style's focus frame away.
    parts.keep->setStyleSheet(QStringLiteral("QToolButton { border: 2px solid transparent; border-radius: 6px; "
                                             "background: transparent; } "
                                             "QToolButton:focus { border-color: %1; }")
                                  .arg(QColor(ActiveTheme::accent()).name()));
    // Copies for the click handlers, which outlive this call. References into the group would
    // dangle once a scan replaces groups_.
    const QString groupID = group.id;
    const QString path = file.path;
    connect(parts.keep, &QToolButton::clicked, this, [this, groupID, path] { chooseKeep(groupID, path); });
    line->addWidget(parts.keep, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* shownPath =
        new MiddleElidedLabel(DuplicateTexts::displayPath(file.path, model_.root(), QDir::homePath()));
    shownPath->setFont(Typography::uiFont(TextStyle::body, ActiveTheme::isDark()));
    ViewParts::setTextColour(shownPath, ActiveTheme::ink());
    texts->addWidget(shownPath);
    texts->addWidget(caption(DuplicateTexts::details(file), QFont::Normal, ActiveTheme::muted()));
    // Empty until refresh() knows whether the file stays and why.
    parts.stay = caption(QString(), QFont::Normal, ActiveTheme::ink());
    parts.stay->setWordWrap(true);
    texts->addWidget(parts.stay);
    line->addLayout(texts, 1);

    // The family and style columns: what a person needs to see that two
    // files sharing a name are, or are not, the same font.
    auto* family = new MiddleElidedLabel(DuplicateTexts::familyText(file));
    family->setElideMode(Qt::ElideRight);
    family->setFont(Typography::uiFont(TextStyle::body, ActiveTheme::isDark()));
    ViewParts::setTextColour(family, file.family.isEmpty() ? ActiveTheme::muted() : ActiveTheme::ink());
    family->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    family->setFixedWidth(150);
    parts.family = family;
    line->addWidget(family, 0, Qt::AlignVCenter);
    auto* style = new MiddleElidedLabel(file.style);
    style->setElideMode(Qt::ElideRight);
    style->setFont(Typography::uiFont(TextStyle::body, ActiveTheme::isDark()));
    ViewParts::setTextColour(style, ActiveTheme::muted());
    style->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    style->setFixedWidth(90);
    parts.style = style;
    line->addWidget(style, 0, Qt::AlignVCenter);

    // "On" and the state word take the same width in every row, so that the
    // family and style columns line up down the list.
    QLabel* on = caption(file.isActive ? QStringLiteral("On") : QString(), QFont::DemiBold, ActiveTheme::ink());
    // The width is measured from the word itself, so a file that is off still leaves the same gap.
    on->setFixedWidth(on->fontMetrics().horizontalAdvance(QStringLiteral("On")));
    line->addWidget(on, 0, Qt::AlignVCenter);
    parts.state = caption(QString(), QFont::DemiBold, ActiveTheme::ink());
    int stateWidth = 0;
    // The fourth state, alsoKept, can be left out because its word is the same as that of keep.
    // The widest word sets the width.
    for (const auto state : {DuplicateTexts::RowState::keep, DuplicateTexts::RowState::trash, DuplicateTexts::RowState::stays}) {
        stateWidth = std::max(stateWidth, parts.state->fontMetrics().horizontalAdvance(DuplicateTexts::stateWord(state)));
    }
    parts.state->setFixedWidth(stateWidth);
    line->addWidget(parts.state, 0, Qt::AlignVCenter);
    parts.show = ViewParts::linkButton(QStringLiteral("Show"), TextStyle::body);
    parts.show->setAccessibleDescription(QStringLiteral("Show in Files"));
    connect(parts.show, &QPushButton::clicked, this, [this, path] {
        // Without a desktop object the click does nothing.
        if (model_.desktop) {
            model_.desktop->revealInFileManager(path);
        }
    });
    line->addWidget(parts.show, 0, Qt::AlignVCenter);
    // Stored as a copy once its widget pointers are set. The widgets belong to the row, so rows_
    // is valid only as long as the list isn't rebuilt.
    rows_.push_back(parts);
    return row;
}

// Brings the header, the visible page and the existing rows in line with the current state. It
// creates and deletes no rows, which lets a row's own click handler lead here.
void DuplicatesView::refresh() {
    const DuplicateTexts::StatusLine line = DuplicateTexts::statusLine(message_, scanning_, groups_, plan_);
    status_->setText(line.text);
    ViewParts::setTextColour(status_, line.isMessage ? ActiveTheme::ink() : ActiveTheme::muted());
    scanAgain_->setEnabled(!scanning_ && !working_);
    move_->setText(DuplicateTexts::moveLabel(plan_.removals.size()));
    move_->setEnabled(!plan_.removals.isEmpty() && !working_);
    // A running scan wins over the results, so the waiting page shows even while groups from the
    // last scan are still held.
    body_->setCurrentIndex(scanning_ ? scanningPage : groups_.empty() ? emptyPage : listPage);

    // Spares a search through all groups for each row. The pointers are used only within this
    // call, during which groups_ doesn't change.
    QHash<QString, const DuplicateFinder::Group*> byID;
    for (const DuplicateFinder::Group& group : groups_) {
        byID.insert(group.id, &group);
    }
    for (Row& row : rows_) {
        const DuplicateFinder::Group* group = byID.value(row.groupID);
        // A row whose group is no longer in groups_ has nothing to be drawn from and is left as it
        // is.
        if (!group) {
            continue;
        }
        const DuplicateTexts::RowState state = DuplicateTexts::rowState(*group, row.path, keeps_, plan_);
        const bool isKeep = state == DuplicateTexts::RowState::keep;
        // Noted on the button, so a change of theme draws it again in the new
        // theme's colour.
        Icons::setIcon(row.keep, isKeep ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                       isKeep ? ActiveTheme::ink() : ActiveTheme::muted(), Icons::barIconSide + 2);
        row.keep->setAccessibleName(DuplicateTexts::keepLabel(isKeep));
        row.keep->setToolTip(DuplicateTexts::keepLabel(isKeep));
        row.state->setText(DuplicateTexts::stateWord(state));
        ViewParts::setTextColour(row.state,
                                 state == DuplicateTexts::RowState::trash ? ActiveTheme::review() : ActiveTheme::ink());
        const bool stays = state == DuplicateTexts::RowState::stays || state == DuplicateTexts::RowState::alsoKept;
        const auto stay = plan_.stays.constFind(row.path);
        // A file that stays without an entry in the plan passes on no reason, which staySentence()
        // words as being marked Keep in another group. Kept and removed files get an empty text.
        row.stay->setText(stays ? DuplicateTexts::staySentence(stay != plan_.stays.constEnd()
                                                                   ? std::optional(*stay)
                                                                   : std::nullopt)
                                : QString());
        // A hidden label takes no room in the layout, so rows without a reason stay one line
        // shorter.
        row.stay->setVisible(stays);
    }
}
