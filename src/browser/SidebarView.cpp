/*
 * Builds the sidebar's column of place rows and filter sections and keeps it in step with the
 * model. Clicks, keys and menu items don't restyle the rows: they change the model or the view's
 * own local state, and the refresh that follows reads everything back. Model changes are gathered
 * into one refresh on a later turn of the event loop, while local state refreshes at once.
 * Collection and smart rows are held as pairs of a value and its widget, matched by id, and that
 * list must be brought up to date before a refresh can fill in the looks.
 */
#include "browser/SidebarView.h"

#include "theme/Controls.h"
#include "theme/Icons.h"
#include "browser/CollectionStyle.h"
#include "browser/CollectionStyleSheet.h"
#include "browser/FilterOrder.h"
#include "browser/SidebarFilters.h"
#include "browser/SidebarRows.h"
#include "browser/ViewColors.h"
#include "browser/ViewParts.h"
#include "model/AppModel.h"
#include "results/FamilyDrag.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

using Place = FamilyFilter::Place;


// A header row's title: subheadline, semibold and muted, lined up with the
// row titles.
QLabel* headerTitle(const QString& text, QWidget* parent) {
    QLabel* label = ViewParts::label(text, TextStyle::subheadline, QFont::DemiBold, ViewColors::muted(), parent);
    label->setAccessibleName(text);
    return label;
}

} // namespace

// The fixed widgets come first, the observers next and the first fill last: refresh() uses the
// fixed place rows, the import row, both link buttons and sectionsLayout_ without testing for
// null.
SidebarView::SidebarView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setFocusPolicy(Qt::StrongFocus);
    // A child widget paints its palette's Window colour only with this on.
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, ViewColors::paper());
    setPalette(background);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so the rows stretch with the sidebar; with the
    // horizontal bar off there is no bar to reach anything wider.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A focused scroll area would use the arrow keys to scroll, and they would not reach
    // keyPressEvent() below.
    scroll_->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(scroll_);

    auto* content = new QWidget;
    content->setAutoFillBackground(true);
    content->setPalette(background);
    content->setFocusPolicy(Qt::ClickFocus);
    // A click on an empty part of the content gives the focus to the sidebar itself, so the arrow
    // keys work afterwards.
    content->setFocusProxy(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(8, 0, 8, 12);
    column->setSpacing(0);
    scroll_->setWidget(content);

    // The library header: "+" for a new collection, then "Library".
    auto* libraryHeader = new QWidget(content);
    auto* headerRow = new QHBoxLayout(libraryHeader);
    headerRow->setContentsMargins(6, 10, 6, 4);
    headerRow->setSpacing(8);
    newCollectionButton_ = new QPushButton(libraryHeader);
    newCollectionButton_->setFlat(true);
    newCollectionButton_->setFocusPolicy(Qt::NoFocus);
    newCollectionButton_->setFixedSize(20, 20);
    Icons::setIcon(newCollectionButton_, QStringLiteral("plus"), ViewColors::accent(), 14);
    newCollectionButton_->setToolTip(QStringLiteral("New collection"));
    newCollectionButton_->setAccessibleName(QStringLiteral("New collection"));
    newCollectionButton_->setStyleSheet(QStringLiteral("QPushButton { border: none; }"));
    connect(newCollectionButton_, &QPushButton::clicked, this, [this] {
        // This only puts a request in the model; the view opens no prompt of its own.
        model_.collectionPrompt.set(AppModel::CollectionPrompt{AppModel::CollectionPrompt::Kind::newCollection, {}, {}});
    });
    headerRow->addWidget(newCollectionButton_);
    headerRow->addWidget(headerTitle(QStringLiteral("Library"), libraryHeader));
    headerRow->addStretch(1);
    column->addWidget(libraryHeader);

    allRow_ = new PlaceRow(content);
    allRow_->setToolTip(QStringLiteral("Every family in the library"));
    // All is set outright instead of going through select(), so a second click asks for All again
    // and toggles nothing.
    connect(allRow_, &QAbstractButton::clicked, this, [this] {
        focusSidebar();
        setPlace(Place::all());
    });
    column->addWidget(allRow_);

    recentRow_ = new PlaceRow(content);
    recentRow_->setToolTip(SidebarRules::recentlyAddedHelp());
    connect(recentRow_, &QAbstractButton::clicked, this,
            [this] { select(Place::scope(FamilyFilter::recentlyAdded)); });
    column->addWidget(recentRow_);

    // Collection and smart rows get a layout of their own, so a row's index there equals its place
    // in the list; updatePlaceRowList() relies on that.
    placeRowsHolder_ = new QWidget(content);
    libraryLayout_ = new QVBoxLayout(placeRowsHolder_);
    libraryLayout_->setContentsMargins(0, 0, 0, 0);
    libraryLayout_->setSpacing(0);
    column->addWidget(placeRowsHolder_);

    catalogRow_ = new PlaceRow(content);
    catalogRow_->setToolTip(QStringLiteral("Free families from Google Fonts. Turning one on adds it to your library."));
    connect(catalogRow_, &QAbstractButton::clicked, this,
            [this] { select(Place::provider(toString(FontProvider::google))); });
    column->addWidget(catalogRow_);

    importRow_ = new ActionRow(QStringLiteral("arrow.down.to.line"), QStringLiteral("Import Library"), content);
    importRow_->setToolTip(QStringLiteral("Add font files or folders to your library"));
    connect(importRow_, &QAbstractButton::clicked, this, [this] { model_.chooseFilesToImport(); });
    column->addWidget(importRow_);

    // The filters header: a spacer under the icon column, "Filters", then
    // "Save" and "Clear" while they apply.
    auto* filtersHeader = new QWidget(content);
    auto* filtersRow = new QHBoxLayout(filtersHeader);
    filtersRow->setContentsMargins(6, 10, 6, 4);
    filtersRow->setSpacing(8);
    // The 20 matches the fixed width of the "+" button in the library header; change both
    // together.
    filtersRow->addSpacing(20);
    filtersRow->addWidget(headerTitle(QStringLiteral("Filters"), filtersHeader));
    filtersRow->addStretch(1);
    saveButton_ = makeLinkButton(QStringLiteral("Save"), filtersHeader);
    saveButton_->setToolTip(QStringLiteral("Save these filters and the search as a smart collection"));
    connect(saveButton_, &QPushButton::clicked, this, [this] { model_.smartPrompt.set(AppModel::SmartPrompt{}); });
    filtersRow->addWidget(saveButton_);
    clearButton_ = makeLinkButton(QStringLiteral("Clear"), filtersHeader);
    connect(clearButton_, &QPushButton::clicked, this, [this] { model_.resetFilter(); });
    filtersRow->addWidget(clearButton_);
    column->addWidget(filtersHeader);

    auto* sections = new QWidget(content);
    sectionsLayout_ = new QVBoxLayout(sections);
    sectionsLayout_->setContentsMargins(0, 0, 0, 0);
    sectionsLayout_->setSpacing(0);
    column->addWidget(sections);
    column->addStretch(1);

    // These cells belong to the view, so the model's changed signal doesn't cover them. Each
    // observer refreshes directly instead of queueing, so an opened section or a typed query shows
    // without waiting for the event loop.
    for (Local<QSet<QString>>* cell : {&openFilters}) {
        cell->observe([this](const QSet<QString>&) { refreshNow(); });
    }
    foundryQuery.observe([this](const QString&) { refreshNow(); });
    showAllFoundries.observe([this](const bool&) { refreshNow(); });
    // The colour-and-icon sheet shows over the sidebar's window while
    // styling holds a collection; closing it clears styling.
    styling.observe([this](const std::optional<CollectionFile::Collection>& collection) {
        // One sheet at a time: while styleSheet_ is set, a new value opens no second one. An empty
        // styling, as set when the sheet finishes, has nothing to show.
        if (!collection || styleSheet_) {
            return;
        }
        styleSheet_ = new CollectionStyleSheet(model_, *collection, window());
        styleSheet_->setAttribute(Qt::WA_DeleteOnClose);
        styleSheet_->setWindowModality(Qt::WindowModal);
        connect(styleSheet_, &QDialog::finished, this, [this] { styling.set(std::nullopt); });
        // open() returns at once, so the end of the dialog is heard through finished and not on
        // the next line.
        styleSheet_->open();
    });

    // Two kinds of change are told apart: those that can alter which rows exist or what values
    // they stand for, and those that alter only what the rows and sections show.
    connect(&model_, &ObservableObject::changed, this, [this](ModelProperty property) {
        switch (property) {
        case ModelProperty::collections:
        case ModelProperty::smartCollections:
            // The rows are matched to the model right away, so lookups by id and menus already see
            // a new name; only the looks wait for the refresh.
            updatePlaceRowList();
            scheduleRefresh();
            break;
        case ModelProperty::families:
        case ModelProperty::googleCatalog:
        case ModelProperty::visible:
        case ModelProperty::classCounts:
        case ModelProperty::groupCounts:
        case ModelProperty::foundries:
        case ModelProperty::filter:
        case ModelProperty::searchText:
        case ModelProperty::glyphText:
        case ModelProperty::glyphStatus:
        case ModelProperty::smartCounts:
        case ModelProperty::isReady:
        case ModelProperty::openFailure:
        case ModelProperty::needsLibraryFolder: scheduleRefresh(); break;
        default: break;
        }
    });

    // refresh() never creates place rows, so the list has to exist before it runs.
    updatePlaceRowList();
    refresh();
}

SidebarView::~SidebarView() = default;

CollectionStyleSheet* SidebarView::styleSheet() const {
    return styleSheet_;
}

// Found by id, so a rename doesn't lose the row. Null for an unknown id; the pointer is good only
// until the collection leaves the model, when updatePlaceRowList() deletes the row.
PlaceRow* SidebarView::collectionRow(const QString& id) const {
    for (const auto& [collection, row] : collectionRows_) {
        if (collection.id == id) {
            return row;
        }
    }
    return nullptr;
}

PlaceRow* SidebarView::smartRow(const QString& id) const {
    for (const auto& [smart, row] : smartRows_) {
        if (smart.id == id) {
            return row;
        }
    }
    return nullptr;
}

// Sections are made by rebuildSections() as their ids turn up in the order, so an id it has not
// met gives null.
FilterSection* SidebarView::section(const QString& id) const {
    const auto found = sections_.find(id);
    return found == sections_.end() ? nullptr : found->second;
}

// Read from the defaults on each call and not cached; shownOrder_ holds what the layout shows, and
// rebuildSections() compares the two.
QStringList SidebarView::filterOrder() const {
    return SidebarRules::filterOrder(FilterOrder::stored(model_.defaults()));
}

// The new order goes to the defaults, which no model property reports here, so the refresh is
// asked for by hand; it reads the order back through filterOrder().
void SidebarView::moveFilterSections(const std::set<int>& offsets, int destination) {
    FilterOrder::shared().move(model_.defaults(), offsets, destination);
    refreshNow();
}

void SidebarView::focusSidebar() {
    setFocus(Qt::MouseFocusReason);
}

// Only the model's filter is changed here. The selected looks follow from the filter notification,
// one scheduled refresh later.
void SidebarView::setPlace(const Place& place) {
    model_.filter.modify([&](FamilyFilter& filter) { filter.setPlace(place); });
}

// The outcome depends on the clicked place and the current one together. The catalog is entered
// through showGoogleFonts(), not by setting a place. Collection rows don't come this way; their
// click handlers toggle the place themselves.
void SidebarView::select(const Place& place) {
    focusSidebar();
    switch (SidebarRules::clickAction(place, model_.filter().place())) {
    case SidebarRules::PlaceAction::showCatalog: model_.showGoogleFonts(); break;
    case SidebarRules::PlaceAction::setAll: setPlace(Place::all()); break;
    case SidebarRules::PlaceAction::toggle:
        model_.filter.modify([&](FamilyFilter& filter) { filter.togglePlace(place); });
        break;
    }
}

// Walks names in the model's order, and smart collections are not stops. With collections Serif
// and Body the order is All, Recently Added, Serif, Body, then the catalog: +1 from Serif gives
// Body, and -1 from All stays at All. The result is true even when the step was clamped.
bool SidebarView::move(int step) {
    QStringList names;
    for (const CollectionFile::Collection& collection : model_.collections()) {
        names.append(collection.name);
    }
    const Place target = SidebarRules::moveTarget(SidebarRules::keyboardOrder(names), model_.filter().place(), step);
    // The catalog is entered the same way as by a click on its row, not through setPlace().
    if (SidebarRules::isCatalogPlace(target)) {
        model_.showGoogleFonts();
    } else {
        setPlace(target);
    }
    return true;
}

// Keys handled here leave the switch and are accepted. Others go to QWidget and return before
// accept(), so that a parent can still use them.
void SidebarView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Up: move(-1); break;
    case Qt::Key_Down: move(+1); break;
    case Qt::Key_Escape: setPlace(Place::all()); break;
    default:
        if (MenuKey::isShiftF10(event)) {
            MenuKey::request(this);
            break;
        }
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

// A keyboard request while no collection or smart row is selected, as with All, is ignored and so
// passes on to the parent widget.
void SidebarView::contextMenuEvent(QContextMenuEvent* event) {
    // The menu key asks for the menu of the row the keys are on; a right
    // click reaches the rows themselves.
    if (event->reason() == QContextMenuEvent::Keyboard && openSelectedRowMenu()) {
        event->accept();
        return;
    }
    event->ignore();
}

// Goes by the looks of the last refresh, not by the model, so the menu belongs to the row seen as
// selected. Collections are tried first and win if a smart row is selected too. The menu opens at
// the row's centre, as there is no pointer position to use.
bool SidebarView::openSelectedRowMenu() {
    for (const auto& [collection, row] : collectionRows_) {
        if (row->look().selected) {
            openMenu(row, collectionMenu(collection), row->rect().center());
            // The menu runs its own event loop, in which a model change may replace
            // collectionRows_. The loop must therefore end here and not step to the next element;
            // the smart loop below does the same.
            return true;
        }
    }
    for (const auto& [smart, row] : smartRows_) {
        if (row->look().selected) {
            openMenu(row, smartMenu(smart), row->rect().center());
            return true;
        }
    }
    return false;
}

// Takes over the menu, which has no parent, and deletes it on return. The call blocks until the
// menu closes, and the row is not used after that. The point is in the row's own coordinates.
void SidebarView::openMenu(PlaceRow* row, std::unique_ptr<QMenu> menu, const QPoint& at) {
    // Scroll first: the global position is worked out on the next line and would be off if the row
    // moved later.
    scroll_->ensureWidgetVisible(row, 0, 0);
    menu->exec(row->mapToGlobal(at));
}

void SidebarView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    updateFocusRings();
}

void SidebarView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    updateFocusRings();
}

// The sidebar holds the focus for all its place rows, so each is told when it comes or goes. The
// import row is no place and is left out. Rows made between two focus events get the state in
// updatePlaceRowList().
void SidebarView::updateFocusRings() {
    const bool focused = hasFocus();
    for (PlaceRow* row : {allRow_, recentRow_, catalogRow_}) {
        row->setSidebarFocused(focused);
    }
    for (const auto& entry : collectionRows_) {
        entry.second->setSidebarFocused(focused);
    }
    for (const auto& entry : smartRows_) {
        entry.second->setSidebarFocused(focused);
    }
}

// The actions hold copies of the selection and the collection, so they act on what the menu was
// built from even if the model changes while it is open. The caller owns the menu.
std::unique_ptr<QMenu> SidebarView::collectionMenu(const CollectionFile::Collection& collection) {
    auto menu = std::make_unique<QMenu>();
    QStringList selected;
    for (const FamilySummary& family : model_.selectedFamilies()) {
        selected.append(family.name);
    }
    // Both lists hold family names, so the comparison is by name and not by id.
    const SidebarRules::CollectionMenuState state = SidebarRules::collectionMenu(selected, collection.families);
    if (state.hasSelectionItems) {
        menu->addAction(QStringLiteral("Add Selected Families"), this,
                        [this, selected, collection] { model_.addToCollection(selected, collection); });
        QAction* remove = menu->addAction(QStringLiteral("Remove Selected Families"), this, [this, selected, collection] {
            model_.removeFromCollection(selected, collection);
        });
        remove->setEnabled(state.canRemove);
        menu->addSeparator();
    }
    QAction* exportCSS = menu->addAction(QStringLiteral("Export CSS…"), this, [this, collection] {
        // The model gets the collection before the window is asked for, so the request is in place
        // when the window opens.
        model_.exportCollectionCSS(collection);
        emit openWindowRequested(QStringLiteral("css-export"));
    });
    exportCSS->setEnabled(state.canExport);
    menu->addAction(QStringLiteral("Rename…"), this, [this, collection] {
        model_.collectionPrompt.set(AppModel::CollectionPrompt{AppModel::CollectionPrompt::Kind::rename, {}, collection});
    });
    // Setting styling is enough: its observer in the constructor opens the sheet.
    menu->addAction(QStringLiteral("Color and Icon…"), this, [this, collection] { styling.set(collection); });
    // Nothing is deleted here; the collection is only put forward in the model as the one to
    // delete.
    menu->addAction(QStringLiteral("Delete Collection…"), this,
                    [this, collection] { model_.collectionToDelete.set(collection); });
    return menu;
}

std::unique_ptr<QMenu> SidebarView::smartMenu(const SmartCollection& smart) {
    auto menu = std::make_unique<QMenu>();
    QAction* use = menu->addAction(QStringLiteral("Use Current Filters"), this,
                                   [this, smart] { model_.updateSmartCollection(smart); });
    // Decided once, while the menu is built; an open menu doesn't follow later filter changes.
    use->setEnabled(
        SidebarRules::canUseCurrentFilters(model_.canSaveSmartCollection(), model_.isSmartCollectionShown(smart)));
    menu->addSeparator();
    menu->addAction(QStringLiteral("Rename…"), this, [this, smart] {
        model_.smartPrompt.set(AppModel::SmartPrompt{AppModel::SmartPrompt::Kind::rename, smart});
    });
    menu->addAction(QStringLiteral("Delete Smart Collection…"), this,
                    [this, smart] { model_.smartToDelete.set(smart); });
    return menu;
}

// Returns a copy, because the action it is fetched for can change the model and so replace
// collectionRows_ while it runs. Empty when the collection has gone, and callers then do nothing.
std::optional<CollectionFile::Collection> SidebarView::collectionWithID(const QString& id) const {
    for (const auto& entry : collectionRows_) {
        if (entry.first.id == id) {
            return entry.first;
        }
    }
    return std::nullopt;
}

std::optional<SmartCollection> SidebarView::smartWithID(const QString& id) const {
    for (const auto& entry : smartRows_) {
        if (entry.first.id == id) {
            return entry.first;
        }
    }
    return std::nullopt;
}

// The old rows are indexed by id, each current collection takes its row out or gets a new one, and
// what stays in the index has lost its collection. With old rows A, B, C and a model of C, D, A,
// the rows C and A are kept, D is made and B is removed.
void SidebarView::updatePlaceRowList() {
    // Rows stay while their collection does, so a rename, a drop or a new
    // collection keeps the other rows as they are. A row's actions read its
    // collection by id when they run, never a copy from when it was made.
    std::map<QString, PlaceRow*> collectionRowsByID;
    for (const auto& [collection, row] : collectionRows_) {
        collectionRowsByID.emplace(collection.id, row);
    }
    std::map<QString, PlaceRow*> smartRowsByID;
    for (const auto& [smart, row] : smartRows_) {
        smartRowsByID.emplace(smart.id, row);
    }
    const auto takeRow = [](std::map<QString, PlaceRow*>& rows, const QString& id) -> PlaceRow* {
        const auto found = rows.find(id);
        if (found == rows.end()) {
            return nullptr;
        }
        PlaceRow* row = found->second;
        // Taking the entry out is what leaves only orphaned rows in the map for the removal
        // further down.
        rows.erase(found);
        return row;
    };

    std::vector<std::pair<CollectionFile::Collection, PlaceRow*>> collectionRows;
    for (const CollectionFile::Collection& collection : model_.collections()) {
        PlaceRow* row = takeRow(collectionRowsByID, collection.id);
        if (!row) {
            row = new PlaceRow(placeRowsHolder_);
            const QString id = collection.id;
            connect(row, &QAbstractButton::clicked, this, [this, id] {
                focusSidebar();
                // The filter knows a collection by name while the row knows it by id, so the name
                // is looked up at the click; one stored earlier would be wrong after a rename.
                if (const std::optional<CollectionFile::Collection> current = collectionWithID(id)) {
                    model_.filter.modify(
                        [&](FamilyFilter& filter) { filter.togglePlace(Place::collection(current->name)); });
                }
            });
            // With this policy a right click is emitted as a signal by the row, with a point in
            // the row's coordinates, as openMenu() expects, and doesn't go to the sidebar's
            // contextMenuEvent().
            row->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(row, &QWidget::customContextMenuRequested, this, [this, row, id](const QPoint& at) {
                if (const std::optional<CollectionFile::Collection> current = collectionWithID(id)) {
                    openMenu(row, collectionMenu(*current), at);
                }
            });
            // Families dragged from the results list join the collection.
            row->setDropHandler([this, id](const QStringList& texts) {
                const std::optional<CollectionFile::Collection> current = collectionWithID(id);
                // If the collection has gone, the answer is false and the model is not touched.
                return current && FamilyDrag::drop(model_, texts, *current);
            });
            // updateFocusRings() runs on focus events only, so a row made while the sidebar has
            // the focus must be told now.
            row->setSidebarFocused(hasFocus());
        }
        // A kept widget is paired with the fresh value; this is how a rename reaches
        // collectionWithID().
        collectionRows.emplace_back(collection, row);
    }
    std::vector<std::pair<SmartCollection, PlaceRow*>> smartRows;
    for (const SmartCollection& smart : model_.smartCollections()) {
        PlaceRow* row = takeRow(smartRowsByID, smart.id);
        if (!row) {
            row = new PlaceRow(placeRowsHolder_);
            const QString id = smart.id;
            connect(row, &QAbstractButton::clicked, this, [this, id] {
                focusSidebar();
                if (const std::optional<SmartCollection> current = smartWithID(id)) {
                    // A smart collection is handed to the model whole, not toggled as a place like
                    // an ordinary collection.
                    model_.applySmartCollection(*current);
                }
            });
            row->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(row, &QWidget::customContextMenuRequested, this, [this, row, id](const QPoint& at) {
                if (const std::optional<SmartCollection> current = smartWithID(id)) {
                    openMenu(row, smartMenu(*current), at);
                }
            });
            row->setSidebarFocused(hasFocus());
        }
        smartRows.emplace_back(smart, row);
    }

    // Later, not now: the change may come from a row's own drop or menu.
    for (auto& rows : {collectionRowsByID, smartRowsByID}) {
        for (const auto& entry : rows) {
            // Out of the layout and hidden at once, so the row is gone from view although the
            // object lives on until the event loop deletes it.
            libraryLayout_->removeWidget(entry.second);
            entry.second->hide();
            entry.second->deleteLater();
        }
    }
    // With the old lists replaced, no later loop or lookup can reach a row that is waiting for
    // deletion.
    collectionRows_ = std::move(collectionRows);
    smartRows_ = std::move(smartRows);

    // The layout follows the model's order; rows already in place stay.
    std::vector<PlaceRow*> order;
    for (const auto& entry : collectionRows_) {
        order.push_back(entry.second);
    }
    for (const auto& entry : smartRows_) {
        order.push_back(entry.second);
    }
    for (std::size_t i = 0; i < order.size(); ++i) {
        // A new row has index -1 and so is inserted too. For a layout of A, C and an order of C,
        // D, A: C moves to 0, giving C, A; D goes in at 1, giving C, D, A; A is then at 2 and
        // stays.
        if (libraryLayout_->indexOf(order[i]) != int(i)) {
            libraryLayout_->removeWidget(order[i]);
            libraryLayout_->insertWidget(int(i), order[i]);
        }
    }
}

// Does nothing while the order is unchanged, so ordinary refreshes leave the layout alone.
// Sections are made once and reused in later orders, which keeps their widgets through a move.
void SidebarView::rebuildSections() {
    const QStringList order = filterOrder();
    if (order == shownOrder_) {
        return;
    }
    for (const QString& id : order) {
        if (!sections_.count(id)) {
            sections_[id] = new FilterSection(id, *this, sectionsLayout_->parentWidget());
        }
        // Every section is taken out before any is added back, so that appending them in turn
        // yields the new order. Removing doesn't delete the widget, and does nothing for one just
        // made.
        sectionsLayout_->removeWidget(sections_[id]);
    }
    for (const QString& id : order) {
        sectionsLayout_->addWidget(sections_[id]);
    }
    shownOrder_ = order;
}

// Turns a burst of notifications into one refresh. If filter, visible and groupCounts change in
// the same turn, the first sets the flag and starts the timer, and the other two return early.
void SidebarView::scheduleRefresh() {
    if (refreshPending_) {
        return;
    }
    refreshPending_ = true;
    // With the view as context object, the call is dropped if the view is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // refreshNow() may have run in the meantime and cleared the flag; the queued call then has
        // nothing left to do.
        if (refreshPending_) {
            refresh();
        }
    });
}

void SidebarView::refreshNow() {
    refresh();
}

void SidebarView::refresh() {
    // Cleared before the work, so a change reported during the refresh can schedule another
    // instead of being lost.
    refreshPending_ = false;
    updatePlaceRows();
    saveButton_->setVisible(model_.canSaveSmartCollection());
    clearButton_->setVisible(model_.hasFilterConditions());
    // Must come before the loop, so that sections made just now are filled in the same pass.
    rebuildSections();
    for (const auto& entry : sections_) {
        entry.second->refresh();
    }
}

void SidebarView::updatePlaceRows() {
    const Place current = model_.filter().place();
    const QHash<QString, ChoiceCounts>& groupCounts = model_.groupCounts();

    auto placeLook = [](bool selected, const QString& icon, const QString& title, std::int64_t count) {
        PlaceRow::Look look;
        look.icon = icon;
        look.selected = selected;
        look.title = title;
        look.count = SidebarRules::groupedCount(count);
        return look;
    };
    // The shown text and the spoken value come from the same number, so the two cannot disagree. A
    // selected row with 1234 shows the count with the user's digit grouping and reads "selected,
    // 1234 families".
    const auto setRow = [](PlaceRow* row, const PlaceRow::Look& look, std::int64_t count) {
        row->setLook(look);
        row->setAccessibilityValue(SidebarRules::accessibilityValue(look.selected, count));
    };

    const std::int64_t libraryCount = std::int64_t(model_.families().size());
    setRow(allRow_, placeLook(current == Place::all(), QStringLiteral("books.vertical"), QStringLiteral("All"), libraryCount),
           libraryCount);
    // A group that is missing from the counts yields an empty ChoiceCounts, so the lookup needs no
    // test of its own.
    const std::int64_t recentCount = groupCounts.value(FamilyFilter::libraryGroup).value(FamilyFilter::recentlyAdded);
    setRow(recentRow_,
           placeLook(current == Place::scope(FamilyFilter::recentlyAdded), QStringLiteral("clock"),
                     FamilyFilter::recentlyAdded, recentCount),
           recentCount);
    const QString google = toString(FontProvider::google);
    const std::int64_t catalogCount = std::int64_t(model_.googleCatalog().size());
    // The icon name stays empty; catalogMark is set for this row instead.
    PlaceRow::Look catalogLook = placeLook(current == Place::provider(google), QString(), google, catalogCount);
    catalogLook.catalogMark = true;
    setRow(catalogRow_, catalogLook, catalogCount);

    // Worked out on each refresh, which is why isReady, openFailure and needsLibraryFolder
    // schedule one.
    importRow_->setEnabled(SidebarRules::importEnabled(model_.isReady(), model_.openFailure().has_value(),
                                                       model_.needsLibraryFolder()));

    if (!collectionRows_.empty()) {
        // Counting goes through the families of the whole library, so it is done once for all
        // rows, and not at all without collections.
        const QHash<QString, int> libraryCounts = SidebarRules::libraryCounts(model_.families());
        const ChoiceCounts visibleCounts = groupCounts.value(FamilyFilter::collectionsGroup);
        for (const auto& [collection, row] : collectionRows_) {
            const bool selected = current == Place::collection(collection.name);
            // The order matters: visible first, then library. Both are int, so a swap would still
            // compile. With 3 visible of 8 in the library, hidesSome() is true.
            const SidebarRules::CollectionCount count{visibleCounts.value(collection.name),
                                                      libraryCounts.value(collection.name)};
            // Filled by hand and not through placeLook() and setRow(), because the text, the help
            // and the spoken value all come from the pair of counts, not from a single number.
            PlaceRow::Look look;
            look.icon = CollectionStyle::icon(collection.icon);
            look.tint = CollectionStyle::color(collection.color);
            look.selected = selected;
            look.title = collection.name;
            look.count = count.text();
            row->setLook(look);
            row->setToolTip(count.help());
            row->setAccessibilityValue(count.accessibilityValue(selected));
        }
    }
    const QHash<QString, int>& smartCounts = model_.smartCounts();
    for (const auto& [smart, row] : smartRows_) {
        const int count = smartCounts.value(smart.id);
        // Selection is asked of the model, not read from the current place, since a smart
        // collection stands for a whole set of filters. An id without a count shows 0.
        PlaceRow::Look look = placeLook(model_.isSmartCollectionShown(smart), QStringLiteral("gearshape"), smart.name, count);
        setRow(row, look, count);
        row->setToolTip(SidebarRules::smartHelp(smart.summary()));
    }
}
