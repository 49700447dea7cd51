/*
 * Builds one collapsible filter section of the sidebar and keeps it in step with the shared state.
 * The section's id picks its body once, at construction: a foundry search with rows made on
 * demand, a character search with result lines, or a fixed list of option rows. Clicks and typing
 * write only to the sidebar's and the model's state, and refresh() reads that state back into the
 * widgets, so a state change shows once refresh() has run. A section also takes drops of other
 * sections' headers and turns them into a new order.
 */
#include "browser/SidebarFilters.h"

#include "theme/Icons.h"
#include "browser/OneLineLabel.h"
#include "browser/SidebarRows.h"
#include "browser/SidebarRules.h"
#include "browser/SidebarView.h"
#include "browser/ViewColors.h"
#include "browser/ViewParts.h"
#include "model/AppModel.h"
#include "records/Vocabulary.h"

#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Ids that need handling of their own. Any other id serves as the key of a group in the model's
// choices, filter and counts.
const QString classID = QStringLiteral("Class");
const QString foundryID = QStringLiteral("Foundry");
const QString glyphID = QStringLiteral("Glyph");

// A secondary line: subheadline, one line cut at its end, lined up with
// the row titles.
OneLineLabel* secondaryLabel(QWidget* parent, const QColor& colour) {
    auto* label = new OneLineLabel(QString(), ViewColors::font(TextStyle::subheadline), colour, parent);
    label->setContentsMargins(sidebarTextInset, 1, 6, 1);
    return label;
}

// The list is built on the first call and shared from then on, in the order the vocabulary gives.
const QStringList& classNames() {
    static const QStringList names = [] {
        QStringList list;
        for (const TagDefinition& definition : Vocabulary::definitions(TagGroup::classGroup)) {
            list.append(definition.name);
        }
        return list;
    }();
    return names;
}

} // namespace

QPushButton* makeLinkButton(const QString& text, QWidget* parent) {
    QPushButton* button = ViewParts::linkButton(text, TextStyle::subheadline, QFont::Normal, parent);
    // Without a focus policy a click leaves the keyboard focus where it was, for instance in a
    // search field.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

FilterSection::FilterSection(const QString& id, SidebarView& sidebar, QWidget* parent)
    : QWidget(parent), id_(id), sidebar_(sidebar) {
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    header_ = new SectionHeader(id, this);
    layout->addWidget(header_);
    content_ = new QWidget(this);
    // Starts closed; the refresh() at the end of the constructor opens it if the sidebar's set
    // holds this id.
    content_->setVisible(false);
    layout->addWidget(content_);
    connect(header_, &QAbstractButton::clicked, this, [this] {
        // Read before the change, because isOpen() looks in the same set that modify() is about to
        // edit.
        const bool open = !isOpen();
        sidebar_.openFilters.modify([&](QSet<QString>& ids) {
            if (open) {
                ids.insert(id_);
            } else {
                ids.remove(id_);
            }
        });
    });

    // The body must be built before refresh() runs, since refresh() uses the fields that the
    // matching build method fills.
    if (id == foundryID) {
        buildFoundry();
    } else if (id == glyphID) {
        buildGlyph();
    } else {
        buildOptions(id == classID ? classNames() : sidebar_.model().choices(id));
    }
    refresh();
}

bool FilterSection::isOpen() const {
    return sidebar_.openFilters.get().contains(id_);
}

// Follows shownRows_ and not rows_, which has no display order and may also hold hidden foundry
// rows kept for later.
QList<OptionRow*> FilterSection::optionRows() const {
    QList<OptionRow*> list;
    for (const QString& name : shownRows_) {
        list.append(rows_.value(name));
    }
    return list;
}

// Gives null for a row that exists but is not listed now, as well as for an unknown option.
OptionRow* FilterSection::optionRow(const QString& option) const {
    return shownRows_.contains(option) ? rows_.value(option) : nullptr;
}

QList<OneLineLabel*> FilterSection::glyphLines() const {
    QList<OneLineLabel*> shown;
    for (OneLineLabel* label : lineLabels_) {
        // isHidden() tells only whether the label itself was hidden, so lines in use still count
        // while the section or its window is out of sight.
        if (!label->isHidden()) {
            shown.append(label);
        }
    }
    return shown;
}

// Makes the row and files it in rows_ under its option. The caller still has to add it to the
// layout and to shownRows_.
OptionRow* FilterSection::makeOptionRow(const QString& option) {
    auto* row = new OptionRow(option, content_);
    row->setToolTip(SidebarRules::optionToolTip(option));
    connect(row, &QAbstractButton::clicked, this, [this, option] { press(option); });
    rows_.insert(option, row);
    return row;
}

// Changes the filter only. The row's chosen state is set from the filter by the next refresh, so
// the two cannot drift apart.
void FilterSection::press(const QString& option) {
    AppModel& model = sidebar_.model();
    if (id_ == classID) {
        model.toggleChoice(option, true);
    } else {
        model.filter.modify([&](FamilyFilter& filter) { filter.toggleChoice(id_, option, false); });
    }
}

// The options are fixed from here on; refreshOptions() changes only the state of these rows, never
// which ones there are.
void FilterSection::buildOptions(const QStringList& options) {
    rowsLayout_ = new QVBoxLayout(content_);
    rowsLayout_->setContentsMargins(0, 0, 0, 4);
    rowsLayout_->setSpacing(0);
    for (const QString& option : options) {
        rowsLayout_->addWidget(makeOptionRow(option));
        shownRows_.append(option);
    }
}

// Hands back the field and the clear button through its reference parameters, which are the
// caller's members. The caller must connect their signals after this call, as both pointers are
// null or unset before it.
QWidget* FilterSection::searchRow(const QString& icon, QLineEdit*& field, QToolButton*& clear,
                                  const QString& placeholder, const QString& accessibleName,
                                  const QString& clearName) {
    auto* row = new QWidget(content_);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(6, 2, 6, 2);
    layout->setSpacing(8);
    auto* glass = new IconView(icon, ViewColors::muted(), 14, row);
    glass->setFrame(QSize(20, 20));
    layout->addWidget(glass);
    field = new QLineEdit(row);
    field->setFrame(false);
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(accessibleName);
    field->setFont(ViewColors::font(TextStyle::callout));
    field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; }")
                             .arg(ViewColors::ink().name()));
    // The stretch gives the field all the width that the icon and the clear button leave.
    layout->addWidget(field, 1);
    clear = new QToolButton(row);
    clear->setAutoRaise(true);
    clear->setFocusPolicy(Qt::NoFocus);
    Icons::setIcon(clear, QStringLiteral("xmark.circle.fill"), ViewColors::muted(), 14);
    clear->setAccessibleName(clearName);
    clear->setStyleSheet(QStringLiteral("QToolButton { border: none; }"));
    layout->addWidget(clear);
    return row;
}

// Lays out the parts around the foundry rows but makes no row; refreshFoundry() does that once it
// knows which foundries to list.
void FilterSection::buildFoundry() {
    auto* layout = new QVBoxLayout(content_);
    layout->setContentsMargins(0, 0, 0, 4);
    layout->setSpacing(0);
    layout->addWidget(searchRow(QStringLiteral("magnifyingglass"), queryField_, clearQueryButton_,
                                QStringLiteral("Find a foundry"), QStringLiteral("Find a foundry"),
                                QStringLiteral("Clear foundry search")));
    // textEdited fires only for the user's typing. The setText() in refreshFoundry() does not
    // raise it, so a refresh never writes back to the query.
    connect(queryField_, &QLineEdit::textEdited, this, [this](const QString& text) { sidebar_.foundryQuery.set(text); });
    connect(clearQueryButton_, &QToolButton::clicked, this, [this] { sidebar_.foundryQuery.set(QString()); });

    // The rows get a container of their own, so they can be taken out and added again without
    // moving the label and button below them.
    auto* rows = new QWidget(content_);
    rowsLayout_ = new QVBoxLayout(rows);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    layout->addWidget(rows);

    noMatchLabel_ = secondaryLabel(content_, ViewColors::muted());
    noMatchLabel_->setContentsMargins(6, 2, 6, 2);
    noMatchLabel_->setText(QStringLiteral("No foundry matches"));
    layout->addWidget(noMatchLabel_);

    showAllButton_ = makeLinkButton(QString(), content_);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(sidebarTextInset, 2, 6, 2);
    buttonRow->addWidget(showAllButton_);
    buttonRow->addStretch(1);
    layout->addLayout(buttonRow);
    connect(showAllButton_, &QPushButton::clicked, this,
            [this] { sidebar_.showAllFoundries.set(!sidebar_.showAllFoundries.get()); });
}

void FilterSection::buildGlyph() {
    auto* layout = new QVBoxLayout(content_);
    layout->setContentsMargins(0, 0, 0, 4);
    layout->setSpacing(0);
    layout->addWidget(searchRow(QStringLiteral("character.magnify"), glyphField_, clearGlyphButton_,
                                QStringLiteral("Character or U+00E9"),
                                QStringLiteral("Find families with a character"),
                                QStringLiteral("Clear glyph search")));
    glyphField_->setToolTip(QStringLiteral(
        "Type or paste characters, or a code point such as U+2192. A family must have all of them."));
    connect(glyphField_, &QLineEdit::textEdited, this,
            [this](const QString& text) { sidebar_.model().glyphText.set(text); });
    connect(clearGlyphButton_, &QToolButton::clicked, this, [this] { sidebar_.model().glyphText.set(QString()); });

    statusLine_ = new QWidget(content_);
    auto* statusLayout = new QHBoxLayout(statusLine_);
    statusLayout->setContentsMargins(sidebarTextInset, 2, 6, 2);
    statusLayout->setSpacing(6);
    spinner_ = new QProgressBar(statusLine_);
    // An equal minimum and maximum turns the bar into a busy indicator with no percentage.
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(14, 6);
    statusLayout->addWidget(spinner_);
    statusLabel_ = secondaryLabel(statusLine_, ViewColors::muted());
    statusLabel_->setContentsMargins(0, 0, 0, 0);
    statusLayout->addWidget(statusLabel_, 1);
    layout->addWidget(statusLine_);

    auto* lines = new QWidget(content_);
    linesLayout_ = new QVBoxLayout(lines);
    linesLayout_->setContentsMargins(0, 0, 0, 0);
    linesLayout_->setSpacing(1);
    // A fixed pool of labels, made once and hidden. refreshGlyph() fills as many as it needs, so
    // no label is created or deleted while the user types.
    for (int i = 0; i < SidebarRules::glyphLineCap; ++i) {
        OneLineLabel* label = secondaryLabel(lines, ViewColors::muted());
        label->setVisible(false);
        linesLayout_->addWidget(label);
        lineLabels_.append(label);
    }
    layout->addWidget(lines);
    resultLabel_ = secondaryLabel(content_, ViewColors::ink());
    layout->addWidget(resultLabel_);
}

void FilterSection::refresh() {
    const AppModel& model = sidebar_.model();
    const bool open = isOpen();
    // The header is updated even when the section is closed, so its count of choices stays
    // current.
    header_->setState(open, SidebarRules::chosenCount(id_, model.filter(), model.glyphQuery().empty()));
    content_->setVisible(open);
    // A closed body keeps its old contents, and the refresh that opens it brings it up to date.
    if (!open) {
        return;
    }
    if (id_ == foundryID) {
        refreshFoundry();
    } else if (id_ == glyphID) {
        refreshGlyph();
    } else {
        refreshOptions();
    }
}

void FilterSection::refreshOptions() {
    const AppModel& model = sidebar_.model();
    const FamilyFilter& filter = model.filter();
    // Class choices and counts live in their own members of the filter and the model, not under a
    // group key.
    if (id_ == classID) {
        const ChoiceCounts& counts = model.classCounts();
        for (const QString& option : shownRows_) {
            rows_.value(option)->setState(filter.classes.contains(option), counts.value(option));
        }
        return;
    }
    // A group with no entry gives an empty set, so its rows all show as not chosen.
    const QSet<QString> chosen = filter.groups.value(id_);
    const ChoiceCounts counts = model.groupCounts().value(id_);
    for (const QString& option : shownRows_) {
        rows_.value(option)->setState(chosen.contains(option), counts.value(option));
    }
}

void FilterSection::refreshFoundry() {
    const AppModel& model = sidebar_.model();
    const QSet<QString> chosen = model.filter().groups.value(foundryID);
    const ChoiceCounts counts = model.groupCounts().value(foundryID);
    const QString& query = sidebar_.foundryQuery.get();
    // Set only when different: setText() moves the cursor to the end, which would disturb someone
    // typing in the middle of the text.
    if (queryField_->text() != query) {
        queryField_->setText(query);
    }
    clearQueryButton_->setVisible(!query.isEmpty());

    // Two steps: first the foundries that may be listed at all, then the cut by the query and by
    // the show-all switch.
    const QStringList candidates =
        SidebarRules::foundryCandidates(model.foundries(), counts, chosen, model.visible().empty());
    const SidebarRules::FoundryRows shown =
        SidebarRules::foundryRows(candidates, chosen, query, sidebar_.showAllFoundries.get());
    // The layout is touched only when the names or their order change. Going from A, B, C to B, D
    // takes out and hides all three, puts B back, makes D, and keeps A and C hidden in rows_ as
    // long as the model still lists them.
    if (shown.rows != shownRows_) {
        for (const QString& name : shownRows_) {
            if (OptionRow* row = rows_.value(name)) {
                rowsLayout_->removeWidget(row);
                row->hide();
            }
        }
        for (const QString& name : shown.rows) {
            OptionRow* row = rows_.value(name);
            if (!row) {
                row = makeOptionRow(name);
            }
            // Adding to this layout also moves a new row from content_ to the rows' container.
            rowsLayout_->addWidget(row);
            row->show();
        }
        // Rows of foundries no longer listed go; the others wait to be shown again.
        for (auto it = rows_.begin(); it != rows_.end();) {
            if (!shown.rows.contains(it.key()) && !model.foundries().contains(it.key())) {
                // The delete waits for the event loop, so a row whose own click led to this
                // refresh is not destroyed while its signal is still running.
                it.value()->deleteLater();
                // erase() returns the next entry, which is why the loop header has no step of its
                // own.
                it = rows_.erase(it);
            } else {
                ++it;
            }
        }
        // Replaced only now, because the loop that hides the old rows needs the former list.
        shownRows_ = shown.rows;
    }
    // Chosen marks and counts can change while the list stays the same, so this runs on each
    // refresh. Every shown name has a row by this point.
    for (const QString& name : shownRows_) {
        rows_.value(name)->setState(chosen.contains(name), counts.value(name));
    }
    noMatchLabel_->setVisible(shown.noMatch);
    showAllButton_->setVisible(shown.toggleText.has_value());
    if (shown.toggleText) {
        showAllButton_->setText(*shown.toggleText);
    }
}

void FilterSection::refreshGlyph() {
    AppModel& model = sidebar_.model();
    const QString& text = model.glyphText();
    if (glyphField_->text() != text) {
        glyphField_->setText(text);
    }
    clearGlyphButton_->setVisible(!text.isEmpty());

    const std::optional<QString>& status = model.glyphStatus();
    statusLine_->setVisible(status.has_value());
    // A status takes the place of the results: the lines and the result are hidden, and the rest
    // is skipped until a refresh finds no status.
    if (status) {
        statusLabel_->setText(*status);
        for (OneLineLabel* label : lineLabels_) {
            label->setVisible(false);
        }
        resultLabel_->setVisible(false);
        return;
    }
    const std::vector<std::uint32_t> query = model.glyphQuery();
    const std::vector<SidebarRules::GlyphLine> lines = SidebarRules::glyphLines(query);
    // Walks the labels, not the lines. With two lines, labels 0 and 1 are filled and the others
    // hidden, which also clears away lines of a longer earlier query.
    for (int i = 0; i < lineLabels_.size(); ++i) {
        OneLineLabel* label = lineLabels_[i];
        if (std::size_t(i) < lines.size()) {
            label->setText(lines[std::size_t(i)].text);
            label->setToolTip(lines[std::size_t(i)].toolTip);
            label->setVisible(true);
        } else {
            label->setVisible(false);
        }
    }
    const std::optional<QString> result = SidebarRules::glyphResult(query, model.filter().glyphMatches);
    resultLabel_->setVisible(result.has_value());
    resultLabel_->setText(result.value_or(QString()));
}

// Only a drag that carries a section header's format is accepted; a widget that refuses the enter
// event gets no drop.
void FilterSection::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasFormat(SectionHeader::dragType)) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void FilterSection::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasFormat(SectionHeader::dragType)) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void FilterSection::dropEvent(QDropEvent* event) {
    if (!event->mimeData()->hasFormat(SectionHeader::dragType)) {
        event->ignore();
        return;
    }
    // The payload is the id of the dragged section as UTF-8, looked up in the current order.
    const QString moved = QString::fromUtf8(event->mimeData()->data(SectionHeader::dragType));
    const QStringList order = sidebar_.filterOrder();
    const int from = int(order.indexOf(moved));
    const int here = int(order.indexOf(id_));
    // indexOf() gives -1 for an id that is not in the order, and such a drop changes nothing.
    if (from < 0 || here < 0) {
        event->ignore();
        return;
    }
    // The middle is that of the whole section, open body included. At a height of 40, a drop at y
    // 30 counts as below and one at 20 as above.
    const bool below = event->position().y() > height() / 2.0;
    // The target is a gap in the order as it stands before the move. With A, B, C, dropping A on
    // the lower half of B passes from 0 and target 2; the lower half of C gives 3, the end of the
    // list.
    sidebar_.moveFilterSections({from}, here + (below ? 1 : 0));
    event->acceptProposedAction();
}
