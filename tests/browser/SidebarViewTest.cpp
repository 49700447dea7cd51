// The sidebar's widgets over a real model with a real collections file.
#include "../model/ModelTest.h"

#include "browser/CollectionStyleSheet.h"
#include "browser/OneLineLabel.h"
#include "browser/SidebarFilters.h"
#include "browser/SidebarRows.h"
#include "browser/SidebarView.h"
#include "browser/ViewColors.h"
#include "theme/ActiveTheme.h"
#include "theme/ThemeStore.h"
#include "theme/Themed.h"
#include "WindowWaits.h"
#include "IconInk.h"
#include "ThemeChange.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QAccessible>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <algorithm>

using namespace modelfixtures;
using Place = FamilyFilter::Place;
using Collection = CollectionFile::Collection;

namespace {

// A fixture family with its foundry set, for the tests that group families by foundry.
FamilySummary row(std::int64_t id, const QString& name, const QString& foundry = QStringLiteral("Unknown")) {
    FamilySummary family = modelfixtures::family(id, name);
    family.foundry = foundry;
    return family;
}

// Each test gets a model whose collections live in a file under the test's home folder. The view
// is made only when sidebar() is first called, so a test can fill the model beforehand or change
// it under a living view.
class SidebarTest : public ModelTest {
protected:
    // The base class goes first because home() and makeModel() belong to it. The store is in place
    // before a test makes a collection or a view.
    void SetUp() override {
        ModelTest::SetUp();
        AppModel& m = makeModel();
        m.collectionStore = std::make_shared<CollectionStore>(home().path(QStringLiteral("data/collections.json")),
                                                              std::nullopt, std::nullopt);
    }
    // The view is built on the model, so it has to go before the base class takes its own state
    // down.
    void TearDown() override {
        sidebar_.reset();
        ModelTest::TearDown();
    }

    // Families "F1".."Fn", the first `serif` of them serif.
    void setFamilies(int count, int serif = 0) {
        FamilyList rows;
        for (int i = 1; i <= count; ++i) {
            FamilySummary family = row(i, QStringLiteral("F%1").arg(i));
            if (i <= serif) {
                family.familyClass = QStringLiteral("Serif");
            }
            rows.push_back(family);
        }
        // The rows pass through reloadCollections() before they are set, so they match the
        // collections in the store, and refilter() then renews what the current filter leaves of
        // them.
        model().families.set(model().reloadCollections(rows));
        model().refilter();
    }

    // Writes straight to the store, which does not go through the model. The families are
    // therefore reloaded and refiltered here; without that the model would keep its old
    // collections.
    void makeCollection(const QString& name, const QStringList& families) {
        model().collectionStore->create(name, families);
        model().families.set(model().reloadCollections(model().families()));
        model().refilter();
    }

    // Returns a copy of the collection as it is at the time of the call. After a rename or a new
    // member, call it again instead of keeping the earlier copy. An unknown name records a failure
    // and gives an empty collection, so the test runs on.
    Collection collectionNamed(const QString& name) {
        for (const Collection& collection : model().collections()) {
            if (collection.name == name) {
                return collection;
            }
        }
        ADD_FAILURE() << "no collection " << name.toStdString();
        return {};
    }

    // Makes and shows the view on the first call and gives back the same one later. Each call also
    // refreshes it, so a test that changes the model afterwards must call refreshNow() or wait for
    // the event loop before it looks at the rows.
    SidebarView& sidebar() {
        if (!sidebar_) {
            sidebar_ = std::make_unique<SidebarView>(model());
            sidebar_->resize(260, 900);
            sidebar_->show();
            sidebar_->activateWindow();
            // The focus and key tests need an active window, so a failure here explains later
            // ones.
            EXPECT_TRUE(testsupport::active(sidebar_.get()));
        }
        sidebar_->refreshNow();
        return *sidebar_;
    }

    // Reads the place from the model and not from the rows, so the tests see what a click or key
    // really set.
    QString place() {
        const Place p = model().filter().place();
        switch (p.kind) {
        case Place::Kind::all: return "all";
        case Place::Kind::scope: return "scope:" + p.text;
        case Place::Kind::collection: return "collection:" + p.text;
        case Place::Kind::provider: return "provider:" + p.text;
        }
        return {};
    }

    // Separators are listed as "--" and disabled items end in " (off)". Because separators keep
    // their entry, an index into this list is also the index into menu.actions().
    static QStringList actions(QMenu& menu) {
        QStringList texts;
        for (QAction* action : menu.actions()) {
            texts.append(action->isSeparator() ? "--" : action->text() + (action->isEnabled() ? "" : " (off)"));
        }
        return texts;
    }

    // The items of the menu that `press` opens and where it opens; none
    // when no menu opens.
    struct Opened {
        QStringList items;
        QPoint at;
    };
    // A menu that runs its own event loop keeps press() from returning until it closes. The timer
    // fires inside that loop, records the menu and closes it, which lets press() go on. A menu is
    // noticed only if events are handled before press() returns, as the timer ends with this
    // function.
    static std::optional<Opened> menuOpenedBy(const std::function<void()>& press) {
        std::optional<Opened> opened;
        QTimer look;
        look.setInterval(5);
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                // The items and the position are copied before the menu closes, since it may not
                // outlive that.
                opened = Opened{actions(*menu), menu->pos()};
                menu->close();
            }
        });
        look.start();
        press();
        return opened;
    }

    std::unique_ptr<SidebarView> sidebar_;
};

} // namespace

TEST_F(SidebarTest, RowCountsAreGroupedButReadPlain) {
    setFamilies(1234);
    SidebarView& view = sidebar();
    EXPECT_EQ(view.allRow()->look().count, "1,234");
    EXPECT_TRUE(view.allRow()->look().selected);
    EXPECT_EQ(view.allRow()->accessibleDescription(), "selected, 1234 families");
    EXPECT_EQ(view.allRow()->toolTip(), "Every family in the library");
    EXPECT_EQ(view.recentRow()->look().count, "0");
    EXPECT_EQ(view.recentRow()->accessibleDescription(), "0 families");
    EXPECT_EQ(view.recentRow()->toolTip(), "Added in the last 30 days");
    EXPECT_EQ(view.catalogRow()->look().count, "0") << "no catalog loaded";
    EXPECT_TRUE(view.catalogRow()->look().catalogMark);
}

TEST_F(SidebarTest, ClicksKeysAndEscapeMoveThePlace) {
    setFamilies(3);
    makeCollection("Favorites", {"F1"});
    SidebarView& view = sidebar();
    // A search and a class choice are set so that the end of the test can show that Escape resets
    // the place and nothing else.
    model().searchText.set("F");
    model().toggleChoice(QStringLiteral("Serif"), true);

    // Screen readers hear the selected row as checked, and only it.
    const auto readsChecked = [](QWidget* row) {
        return QAccessible::queryAccessibleInterface(row)->state().checked != 0;
    };
    EXPECT_TRUE(readsChecked(view.allRow()));
    QTest::mouseClick(view.recentRow(), Qt::LeftButton);
    EXPECT_EQ(place(), "scope:Recently Added");
    EXPECT_TRUE(view.hasFocus()) << "a click focuses the sidebar";
    // The click changes the model at once, but the focus ring and the checked state are read from
    // the rows, which follow on a refresh.
    view.refreshNow();
    EXPECT_TRUE(view.recentRow()->showsFocusRing());
    EXPECT_TRUE(readsChecked(view.recentRow()));
    EXPECT_FALSE(readsChecked(view.allRow()));
    QTest::mouseClick(view.recentRow(), Qt::LeftButton);
    EXPECT_EQ(place(), "all") << "Recently Added clicked twice";
    view.refreshNow();
    EXPECT_FALSE(readsChecked(view.recentRow()));
    EXPECT_TRUE(readsChecked(view.allRow()));

    // From All the first Down reaches Recently Added and the second the only collection,
    // Favorites.
    QTest::keyClick(&view, Qt::Key_Down);
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_EQ(place(), "collection:Favorites");
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_EQ(place(), "provider:Google Fonts");
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_EQ(place(), "provider:Google Fonts") << "the last place stays";

    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_EQ(place(), "all");
    EXPECT_EQ(model().searchText(), "F") << "Escape keeps the search";
    EXPECT_EQ(model().filter().classes, QSet<QString>{"Serif"}) << "and the choices";

    // All is the current place at this point, so its missing ring is due to the focus alone.
    view.clearFocus();
    view.refreshNow();
    EXPECT_FALSE(view.allRow()->showsFocusRing()) << "no ring without focus";
}

TEST_F(SidebarTest, TheImportRowFollowsTheLibrary) {
    SidebarView& view = sidebar();
    struct Case {
        bool ready;
        std::optional<AppModel::OpenFailure> failure;
        bool needsFolder;
        bool enabled;
    };
    // The second case is the enabled one; each of the others differs from it in a single input.
    const Case cases[] = {
        {false, std::nullopt, false, false},
        {true, std::nullopt, false, true},
        {true, AppModel::OpenFailure{"~/Fonts", false, true, false}, false, false},
        {true, std::nullopt, true, false},
    };
    for (const Case& c : cases) {
        // All three values are set in every round, so no case depends on what the one before it
        // left behind.
        model().isReady.set(c.ready);
        model().openFailure.set(c.failure);
        model().needsLibraryFolder.set(c.needsFolder);
        view.refreshNow();
        EXPECT_EQ(view.importRow()->isEnabled(), c.enabled);
    }
}

TEST_F(SidebarTest, CollectionRowsCountWhatOtherFiltersLeave) {
    // Ten families with three serif ones: with the Serif choice below, the collection of all ten
    // shows 3 and hides 7.
    setFamilies(10, 3);
    QStringList all;
    for (int i = 1; i <= 10; ++i) {
        all.append(QStringLiteral("F%1").arg(i));
    }
    makeCollection("Everything", all);
    // The collection names a family that the library does not have. Its row counts library
    // families and not stored names, so it shows 0.
    makeCollection("Ghosts", {"Not here"});
    model().toggleChoice(QStringLiteral("Serif"), true);
    SidebarView& view = sidebar();

    PlaceRow* everything = view.collectionRow(collectionNamed("Everything").id);
    ASSERT_NE(everything, nullptr);
    EXPECT_EQ(everything->look().count, "3 of 10");
    EXPECT_EQ(everything->look().icon, "folder");
    EXPECT_EQ(everything->toolTip(),
              "Show only the families in this collection. Other filters are hiding 7 of its 10 families.");
    EXPECT_EQ(everything->accessibleDescription(), "3 of 10 families, the rest hidden by other filters");
    PlaceRow* ghosts = view.collectionRow(collectionNamed("Ghosts").id);
    EXPECT_EQ(ghosts->look().count, "0");

    // The click goes through the same toggle as the other places, so a second one returns to All.
    // The row object is the same after the refresh, which is why its pointer can be used again.
    QTest::mouseClick(everything, Qt::LeftButton);
    EXPECT_EQ(place(), "collection:Everything");
    view.refreshNow();
    EXPECT_TRUE(everything->look().selected);
    QTest::mouseClick(everything, Qt::LeftButton);
    EXPECT_EQ(place(), "all") << "clicked twice";
}

TEST_F(SidebarTest, CollectionRowsShowTheirColourAndIcon) {
    setFamilies(1);
    makeCollection("Red", {});
    // The file keeps names, not the drawn values: "red" and "bolt" come out of the row as a fixed
    // colour and the icon "zap". The store is written directly, hence the reload that follows.
    model().collectionStore->restyle(collectionNamed("Red").id, QStringLiteral("red"), QStringLiteral("bolt"));
    model().families.set(model().reloadCollections(model().families()));
    SidebarView& view = sidebar();
    const PlaceRow::Look look = view.collectionRow(collectionNamed("Red").id)->look();
    EXPECT_EQ(look.icon, "zap");
    EXPECT_EQ(look.tint, QColor(0xE5, 0x48, 0x4D));
}

TEST_F(SidebarTest, CollectionMenuFollowsTheSelection) {
    setFamilies(3);
    makeCollection("Favorites", {"F1"});
    makeCollection("Empty", {});
    SidebarView& view = sidebar();
    const Collection favorites = collectionNamed("Favorites");

    std::unique_ptr<QMenu> menu = view.collectionMenu(favorites);
    // With nothing selected the menu has no selection items and no separator, so Export CSS is at
    // index 0.
    EXPECT_EQ(actions(*menu), (QStringList{"Export CSS…", "Rename…", "Color and Icon…", "Delete Collection…"}));
    EXPECT_EQ(actions(*view.collectionMenu(collectionNamed("Empty"))).first(), "Export CSS… (off)");

    // Family 2 is F2, which is not in Favorites, so Remove is there but disabled.
    model().selection.set({2});
    menu = view.collectionMenu(favorites);
    EXPECT_EQ(actions(*menu), (QStringList{"Add Selected Families", "Remove Selected Families (off)", "--",
                                           "Export CSS…", "Rename…", "Color and Icon…", "Delete Collection…"}));
    // One member among the selected families is enough to enable Remove: F1 is in the collection
    // and F2 is not.
    model().selection.set({1, 2});
    menu = view.collectionMenu(favorites);
    EXPECT_EQ(actions(*menu)[1], "Remove Selected Families");

    // The message counts the selected families, not the new ones: F1 was a member already, yet it
    // says 2.
    menu->actions()[0]->trigger();
    EXPECT_EQ(model().status(), "Added 2 families to Favorites");

    QString opened;
    QObject::connect(&view, &SidebarView::openWindowRequested, [&](const QString& id) { opened = id; });
    // The selection items and the separator take indexes 0 to 2, so Export CSS is at 3. The
    // collection is looked up again so that the menu gets the members added above. The temporary
    // menu lives to the end of the statement, long enough for its action to run.
    view.collectionMenu(collectionNamed("Favorites"))->actions()[3]->trigger();
    EXPECT_EQ(opened, "css-export");
    ASSERT_TRUE(model().cssExport().has_value());
    EXPECT_EQ(model().cssExport()->title, "Collection Favorites");
    EXPECT_EQ(model().cssExport()->families.size(), 2u);

    // Delete is at index 6 while families are selected. The menu was built from the copy taken
    // before F2 was added, and the model is handed that same copy.
    view.collectionMenu(favorites)->actions()[6]->trigger();
    EXPECT_EQ(model().collectionToDelete(), favorites);
}

TEST_F(SidebarTest, SmartRowsApplyAndTheirMenuFollowsTheFilters) {
    setFamilies(4, 2);
    FamilyFilter serif;
    serif.classes = {"Serif"};
    // Saves a smart collection for the Serif class, which the first two of the four families have.
    model().collectionStore->addSmartCollection("Serifs", serif, "");
    model().families.set(model().reloadCollections(model().families()));
    // The smart counts arrive some time after the reload, so the test waits for the expected 2
    // before it builds the view and reads the row.
    ASSERT_TRUE(spinUntil([&] { return model().smartCounts().value(model().smartCollections().front().id) == 2; }));
    SidebarView& view = sidebar();
    const SmartCollection smart = model().smartCollections().front();
    PlaceRow* smartRow = view.smartRow(smart.id);
    ASSERT_NE(smartRow, nullptr);
    EXPECT_EQ(smartRow->look().count, "2");
    EXPECT_EQ(smartRow->look().icon, "gearshape");
    EXPECT_EQ(smartRow->toolTip(), "Smart collection: Serif");
    EXPECT_FALSE(view.saveButton()->isVisibleTo(&view)) << "nothing to save";
    EXPECT_EQ(actions(*view.smartMenu(smart)),
              (QStringList{"Use Current Filters (off)", "--", "Rename…", "Delete Smart Collection…"}));

    // A smart row applies its stored filter to the model. That filter is then both the selected
    // row and something that can be saved, so the save button appears.
    QTest::mouseClick(smartRow, Qt::LeftButton);
    view.refreshNow();
    EXPECT_TRUE(smartRow->look().selected);
    EXPECT_EQ(smartRow->accessibleDescription(), "selected, 2 families");
    EXPECT_TRUE(view.saveButton()->isVisibleTo(&view));
    EXPECT_EQ(actions(*view.smartMenu(smart))[0], "Use Current Filters (off)") << "it is the one shown";

    // One more class makes the current filter differ from the stored one. The row loses its
    // selection, and replacing its filters with the current ones becomes possible.
    model().toggleChoice(QStringLiteral("Script"), true);
    view.refreshNow();
    EXPECT_FALSE(smartRow->look().selected);
    EXPECT_EQ(actions(*view.smartMenu(smart))[0], "Use Current Filters");

    QTest::mouseClick(view.saveButton(), Qt::LeftButton);
    ASSERT_TRUE(model().smartPrompt().has_value());
    EXPECT_EQ(model().smartPrompt()->id(), "new-smart");
    // Rename is at index 2, after Use Current Filters and the separator. Its prompt takes the
    // place of the one opened by the save button.
    view.smartMenu(smart)->actions()[2]->trigger();
    EXPECT_EQ(model().smartPrompt()->id(), "rename-smart-" + smart.id);
}

// Sections are looked up by id, so moving one changes its position but neither the object nor its
// open state.
TEST_F(SidebarTest, FilterSectionsFollowTheStoredOrderAndKeepTheirOpenState) {
    setFamilies(2, 1);
    SidebarView& view = sidebar();
    // Building the view reads the order, and with nothing stored it uses the default without
    // writing it back.
    EXPECT_FALSE(defaults().stringValue(SidebarView::orderKey).has_value()) << "reading writes nothing";
    FilterSection* classSection = view.section("Class");
    ASSERT_NE(classSection, nullptr);
    EXPECT_FALSE(classSection->isOpen());

    QTest::mouseClick(classSection->header(), Qt::LeftButton);
    EXPECT_TRUE(classSection->isOpen());
    // Moves Class from index 0 to the insertion point after the ninth section. The complete order
    // is stored, although nothing was stored before.
    view.moveFilterSections({0}, 9);
    EXPECT_EQ(defaults().stringValue(SidebarView::orderKey), "Format,Foundry,Weight,Width,Style,Tone,Use,Glyph,Class");
    EXPECT_EQ(view.section("Class"), classSection);
    EXPECT_TRUE(classSection->isOpen()) << "the open state is kept by id";

    OptionRow* serif = classSection->optionRow("Serif");
    ASSERT_NE(serif, nullptr);
    // One of the two families is serif.
    EXPECT_EQ(serif->count(), 1);
    EXPECT_FALSE(serif->toolTip().isEmpty());
    QTest::mouseClick(serif, Qt::LeftButton);
    view.refreshNow();
    EXPECT_TRUE(serif->isChosen());
    EXPECT_EQ(serif->accessibleDescription(), "selected, 1 families");
    EXPECT_EQ(classSection->header()->badge(), 1);
    EXPECT_TRUE(view.clearButton()->isVisibleTo(&view));

    // Another section's option is additive with the class.
    QTest::mouseClick(view.section("Format")->header(), Qt::LeftButton);
    // Choices in different sections are kept side by side: the click adds to the Format group and
    // leaves the class as it was.
    QTest::mouseClick(view.section("Format")->optionRow("Monospaced"), Qt::LeftButton);
    view.refreshNow();
    EXPECT_EQ(model().filter().groups.value("Format"), QSet<QString>{"Monospaced"});
    EXPECT_EQ(model().filter().classes, QSet<QString>{"Serif"});
    // The second click turns the option off again.
    QTest::mouseClick(view.section("Format")->optionRow("Monospaced"), Qt::LeftButton);
    view.refreshNow();
    EXPECT_EQ(view.section("Format")->header()->badge(), 0) << "an empty set, no badge";
    EXPECT_EQ(view.section("Format")->optionRow("Monospaced")->count(), 0) << "counts always show";

    // Clears the remaining class choice, and with nothing left to clear the button hides itself.
    QTest::mouseClick(view.clearButton(), Qt::LeftButton);
    view.refreshNow();
    EXPECT_TRUE(model().filter().classes.isEmpty());
    EXPECT_FALSE(view.clearButton()->isVisibleTo(&view));
}

TEST_F(SidebarTest, TheFoundryListIsCappedAndSearchable) {
    FamilyList rows;
    for (int i = 1; i <= 13; ++i) {
        // Thirteen foundries with one family each, one more than the capped list shows. The padded
        // numbers keep their order by name equal to their order by number.
        rows.push_back(row(i, QStringLiteral("F%1").arg(i), QStringLiteral("Foundry %1").arg(i, 2, 10, QLatin1Char('0'))));
    }
    model().families.set(rows);
    // The list of foundries is a value of its own in the model and is not filled by setting the
    // families, so it is collected from the same rows here.
    model().foundries.set([&] {
        QStringList names;
        for (const FamilySummary& family : rows) {
            names.append(family.foundry);
        }
        return names;
    }());
    model().refilter();
    SidebarView& view = sidebar();
    // Opens the section through the view's state instead of a click on its header.
    view.openFilters.set({"Foundry"});
    FilterSection* foundry = view.section("Foundry");
    EXPECT_EQ(foundry->optionRows().size(), 12);
    EXPECT_EQ(foundry->showAllButton()->text(), "Show all 13");
    QTest::mouseClick(foundry->showAllButton(), Qt::LeftButton);
    EXPECT_EQ(foundry->optionRows().size(), 13);
    EXPECT_EQ(foundry->showAllButton()->text(), "Show fewer");

    // The blanks are trimmed, so "13" is searched for and only Foundry 13 has it. The list follows
    // the typing without a refresh from the test.
    QTest::keyClicks(foundry->queryField(), "  13 ");
    EXPECT_EQ(foundry->optionRows().size(), 1);
    EXPECT_FALSE(foundry->showAllButton()->isVisibleTo(foundry));
    EXPECT_TRUE(foundry->clearQueryButton()->isVisibleTo(foundry));
    // The field now holds "  13 x". Trimming leaves the inner blank, and no foundry contains "13
    // x".
    QTest::keyClicks(foundry->queryField(), "x");
    EXPECT_TRUE(foundry->noMatchLabel()->isVisibleTo(foundry));
    // Clearing the query does not undo Show all: the thirteen rows are back, not the capped
    // twelve.
    QTest::mouseClick(foundry->clearQueryButton(), Qt::LeftButton);
    EXPECT_EQ(foundry->optionRows().size(), 13) << "back to the uncapped list";
    EXPECT_FALSE(foundry->clearQueryButton()->isVisibleTo(foundry));
}

TEST_F(SidebarTest, TheGlyphSectionShowsTheCodePointsAndTheResult) {
    setFamilies(2);
    SidebarView& view = sidebar();
    view.openFilters.set({"Glyph"});
    FilterSection* glyph = view.section("Glyph");
    // The code and the seven letters make more code points than can be listed, so the section
    // shows six lines and the first one is the code's character.
    QTest::keyClicks(glyph->glyphField(), "u+00e9 abcdefg");
    EXPECT_EQ(model().glyphText(), "u+00e9 abcdefg");
    view.refreshNow();
    const QList<OneLineLabel*> lines = glyph->glyphLines();
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[0]->text(), "\u00e9  U+00E9  Latin Small Letter E With Acute");
    // The badge is 1 for any text and does not count its characters.
    EXPECT_EQ(glyph->header()->badge(), 1);
    EXPECT_FALSE(glyph->resultLabel()->isVisibleTo(glyph)) << "no search has ended (no library)";

    // While a status is set, the section shows it in place of the code points.
    model().glyphStatus.set(QStringLiteral("Reading the characters of 12 fonts"));
    view.refreshNow();
    EXPECT_TRUE(glyph->statusLine()->isVisibleTo(glyph));
    EXPECT_EQ(glyph->statusLabel()->text(), "Reading the characters of 12 fonts");
    EXPECT_TRUE(glyph->glyphLines().isEmpty());

    model().glyphStatus.set(std::nullopt);
    // Stands in for a finished search by putting one family into the filter's matches. The text
    // has several code points, so the result reads "all of them" even for a single family.
    model().filter.modify([](FamilyFilter& f) { f.glyphMatches = FamilyIDSet{1}; });
    view.refreshNow();
    EXPECT_EQ(glyph->resultLabel()->text(), "1 family has all of them");

    // Clearing empties the model's text as well as the badge, not just the field.
    QTest::mouseClick(glyph->clearGlyphButton(), Qt::LeftButton);
    view.refreshNow();
    EXPECT_EQ(model().glyphText(), "");
    EXPECT_EQ(glyph->header()->badge(), 0);
}

TEST_F(SidebarTest, ColorAndIconOpensTheStyleSheetUntilItCloses) {
    setFamilies(1);
    makeCollection("Favorites", {});
    SidebarView& view = sidebar();
    // Without a selection the menu starts with Export CSS, so Color and Icon is at index 2.
    view.collectionMenu(collectionNamed("Favorites"))->actions()[2]->trigger();
    ASSERT_TRUE(view.styling.get().has_value());
    ASSERT_NE(view.styleSheet(), nullptr);
    // Rejecting the sheet is enough to reset the state that opened it, with no refresh or wait in
    // between.
    view.styleSheet()->reject();
    EXPECT_FALSE(view.styling.get().has_value()) << "closing the sheet clears styling";
}

TEST_F(SidebarTest, ADraggedFilterSectionLandsWhereItIsDropped) {
    setFamilies(2, 1);
    SidebarView& view = sidebar();
    // Drops a section's header drag on another section, in its upper or
    // lower half, as the mouse does.
    auto dropOn = [&](const QString& moved, const QString& target, bool lowerHalf) {
        FilterSection* section = view.section(target);
        EXPECT_NE(section, nullptr);
        if (section == nullptr) {
            return;
        }
        QMimeData mime;
        // The drag carries the id of the moved section as UTF-8 under the header's own type.
        mime.setData(SectionHeader::dragType, moved.toUtf8());
        // In a section 30 pixels high the two points are y = 1 and y = 29, well inside the upper
        // and the lower half.
        const int height = std::max(section->height(), 2);
        const QPointF at(10, lowerHalf ? height - 1 : 1);
        // The enter event comes first, as in a real drag. Both events are sent directly and
        // handled before the call returns, so the mime data on the stack lives long enough.
        QDragEnterEvent enter(at.toPoint(), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(section, &enter);
        QDropEvent drop(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // Starts the event as refused, so that only the section itself can make it accepted.
        drop.setAccepted(false);
        QCoreApplication::sendEvent(section, &drop);
        EXPECT_TRUE(drop.isAccepted());
    };
    const QStringList start = view.filterOrder();
    ASSERT_GE(start.size(), 3);
    // One place down: dropped on the lower half of the section below it.
    dropOn(start[0], start[1], true);
    // The lower half means after the target: the first section goes behind the second, which swaps
    // the two.
    QStringList expected = start;
    expected.swapItemsAt(0, 1);
    EXPECT_EQ(view.filterOrder(), expected);
    // A drop is stored at once, as the ids joined with commas.
    EXPECT_EQ(defaults().stringValue(SidebarView::orderKey), expected.join(','));
    // And back up: dropped on the upper half of the section above it.
    dropOn(start[0], start[1], false);
    EXPECT_EQ(view.filterOrder(), start);
    // Dropped on its own lower half, a section stays where it is.
    dropOn(start[2], start[2], true);
    EXPECT_EQ(view.filterOrder(), start);
}

// A payload is taken when its first line is the marker and at least one family name follows, one
// per line. Anything else must leave the collection as it was.
TEST_F(SidebarTest, CollectionRowsTakeDraggedFamiliesButNoOtherText) {
    setFamilies(3);
    makeCollection("Favorites", {});
    SidebarView& view = sidebar();
    PlaceRow* favorites = view.collectionRow(collectionNamed("Favorites").id);
    ASSERT_TRUE(favorites->acceptDrops());
    // Sends an enter and a drop to the row and returns whether the row accepted the drop; the
    // event is set to refused beforehand so that the answer is the row's own.
    auto drop = [&](const QString& text) {
        QMimeData mime;
        mime.setText(text);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(favorites, &enter);
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        event.setAccepted(false);
        QCoreApplication::sendEvent(favorites, &event);
        return event.isAccepted();
    };
    EXPECT_FALSE(drop(QStringLiteral("F1\nF2"))) << "plain text is refused";
    // The marker is right but no name follows it, so there is nothing to add.
    EXPECT_FALSE(drop(QStringLiteral("kestova-families\n"))) << "a payload without names";
    EXPECT_TRUE(collectionNamed("Favorites").families.isEmpty());
    EXPECT_TRUE(drop(QStringLiteral("kestova-families\nF1\nF2")));
    EXPECT_EQ(collectionNamed("Favorites").families, (QStringList{"F1", "F2"}));
    EXPECT_EQ(model().status(), "Added 2 families to Favorites");
    // An id that no smart collection has gives a null row.
    EXPECT_FALSE(view.smartRow("none"));
}

// A change of the collections keeps the rows that stay: their look follows,
// and what a kept row does reads its collection as it is now.
TEST_F(SidebarTest, CollectionRowsStayInPlaceThroughDropsRenamesAndNewCollections) {
    setFamilies(3);
    makeCollection("Favorites", {});
    makeCollection("Later", {"F3"});
    SidebarView& view = sidebar();
    const QString id = collectionNamed("Favorites").id;
    // A QPointer becomes null when its widget is deleted, so a row that was thrown away and built
    // anew shows up as null and not as a dangling pointer.
    const QPointer<PlaceRow> favorites = view.collectionRow(id);
    const QPointer<PlaceRow> later = view.collectionRow(collectionNamed("Later").id);
    ASSERT_TRUE(favorites && later);

    // These changes go through the model while the view is open, and the test never calls
    // refreshNow(): the rows have to follow by themselves as events are handled.
    model().addToCollection({"F1", "F2"}, collectionNamed("Favorites"));
    ASSERT_TRUE(spinUntil([&] { return favorites && favorites->look().count == "2"; }));
    model().renameCollection(collectionNamed("Favorites"), QStringLiteral("Best"));
    ASSERT_TRUE(spinUntil([&] { return favorites && favorites->look().title == "Best"; }));
    // Alpha is made last but sorts first, so its new row has to go in above the kept ones.
    makeCollection("Alpha", {"F1"});
    ASSERT_TRUE(spinUntil([&] { return view.collectionRow(collectionNamed("Alpha").id) != nullptr; }));
    // Rows let go of would go at the next turn of the loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(favorites && later) << "rows were made again";
    EXPECT_EQ(view.collectionRow(id), favorites.data());

    // The rows stand in the collections' order: Alpha, Best, Later.
    PlaceRow* alpha = view.collectionRow(collectionNamed("Alpha").id);
    // Positions are settled by the layout, which may run later than the making of the row, so the
    // order is waited for.
    ASSERT_TRUE(spinUntil([&] { return alpha->y() < favorites->y() && favorites->y() < later->y(); }));

    // The row was made while the collection was still called Favorites. A name remembered from
    // then would set a place that is gone.
    QTest::mouseClick(favorites, Qt::LeftButton);
    EXPECT_EQ(place(), "collection:Best") << "the click reads the new name";

    model().deleteCollection(collectionNamed("Later"));
    // A removed row is deleted some time after the change, so the test waits for the pointer to
    // clear.
    ASSERT_TRUE(testsupport::waitFor([&] { return later.isNull(); }));
    EXPECT_EQ(view.collectionRow(id), favorites.data());
}

// The menu key (as the window system sends it: to the window, which hands it
// to the focused widget) and Shift+F10 open the menu of the row the keys are
// on, by that row, with the items a right click on it shows; rows without a
// menu open none.
TEST_F(SidebarTest, TheMenuKeyAndShiftF10OpenTheMenuOfTheRowTheKeysAreOn) {
    setFamilies(4, 2);
    makeCollection("Favorites", {"F1"});
    FamilyFilter serif;
    serif.classes = {"Serif"};
    model().collectionStore->addSmartCollection("Serifs", serif, "");
    model().families.set(model().reloadCollections(model().families()));
    SidebarView& view = sidebar();
    // The sidebar is a window of its own here, so it has a native window that can be sent events.
    QWindow* window = view.windowHandle();
    view.setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(spinUntil([&] { return view.hasFocus(); }));

    const std::function<void()> menuKey = [&] {
        // A keyboard menu event made with empty positions says nothing about where the menu
        // belongs, so the view has to find the place from the current row.
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(), QPoint(), Qt::NoModifier);
        QCoreApplication::sendEvent(window, &menu);
    };
    const std::function<void()> shiftF10 = [&] { QTest::keyClick(window, Qt::Key_F10, Qt::ShiftModifier); };
    // Returns a function that clicks on the given row. The row is captured by value because this
    // parameter is gone by the time the function runs.
    const auto rightClick = [&](PlaceRow* row) {
        return [&, row] {
            // The press is sent to the window, so the centre of the row is converted to the view's
            // coordinates.
            const QPoint at = row->mapTo(&view, row->rect().center());
            QTest::mousePress(window, Qt::RightButton, {}, at);
            QTest::mouseRelease(window, Qt::RightButton, {}, at);
        };
    };
    // True when the menu's top left corner lies within the row, both measured on the screen.
    const auto byRow = [](PlaceRow* row, const QPoint& at) {
        return QRect(row->mapToGlobal(QPoint(0, 0)), row->size()).contains(at);
    };

    EXPECT_FALSE(menuOpenedBy(menuKey)) << "All has no menu";
    EXPECT_FALSE(menuOpenedBy(shiftF10));
    EXPECT_FALSE(menuOpenedBy([&] { QTest::keyClick(window, Qt::Key_F10); })) << "F10 alone";

    // Two steps down from All, past Recently Added, reach Favorites.
    QTest::keyClick(window, Qt::Key_Down);
    QTest::keyClick(window, Qt::Key_Down);
    ASSERT_EQ(place(), "collection:Favorites");
    view.refreshNow();
    PlaceRow* favorites = view.collectionRow(collectionNamed("Favorites").id);
    // The expected items come from the view's own menu builder, so this test checks which menu
    // opens and need not repeat its labels.
    const QStringList collectionItems = actions(*view.collectionMenu(collectionNamed("Favorites")));
    std::optional<Opened> clicked = menuOpenedBy(rightClick(favorites));
    ASSERT_TRUE(clicked) << "a right click opens the row's menu";
    EXPECT_EQ(clicked->items, collectionItems);
    for (const std::function<void()>& press : {menuKey, shiftF10}) {
        const std::optional<Opened> opened = menuOpenedBy(press);
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened->items, collectionItems);
        EXPECT_TRUE(byRow(favorites, opened->at)) << "the menu opens by the row";
        // The window takes the keys back from the closed menu when the
        // window system says it is active again, which a busy machine may
        // say a little later.
        EXPECT_TRUE(spinUntil([&] { return view.hasFocus(); })) << "the keys stay in the sidebar";
    }

    const SmartCollection smart = model().smartCollections().front();
    PlaceRow* serifs = view.smartRow(smart.id);
    // A smart collection sets choices and not a place, so the place stays "all" while the smart
    // row is the selected one. The menu keys must go by the selected row here, since All has no
    // menu.
    QTest::mouseClick(serifs, Qt::LeftButton);
    view.refreshNow();
    ASSERT_TRUE(serifs->look().selected);
    ASSERT_EQ(place(), "all");
    const QStringList smartItems = actions(*view.smartMenu(smart));
    clicked = menuOpenedBy(rightClick(serifs));
    ASSERT_TRUE(clicked);
    EXPECT_EQ(clicked->items, smartItems);
    for (const std::function<void()>& press : {menuKey, shiftF10}) {
        const std::optional<Opened> opened = menuOpenedBy(press);
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened->items, smartItems);
        EXPECT_TRUE(byRow(serifs, opened->at));
    }
}

// The sidebar's own icons take the colours of a new appearance: an icon left
// in the old colour can vanish into the new background (with the white theme
// colour the accent is dark in the light appearance and light in the dark).
TEST_F(SidebarTest, TheIconsOfTheSidebarFollowTheAppearance) {
    // Declared first, so it is destroyed last, after the host and the store.
    const testsupport::StandardThemeAfter restore;
    ThemeStore store(defaults());
    ASSERT_TRUE(testsupport::chooseRedLightTheme(store));
    // The view is built by the host from this function, not by sidebar(), so that it lives under a
    // theme that can change.
    Themed host([&] { return new SidebarView(model()); }, store);
    host.resize(260, 900);
    host.show();
    // The cast is sound because the function given to the host returns a SidebarView.
    auto* view = static_cast<SidebarView*>(host.content());
    view->openFilters.set({"Foundry"});
    FilterSection* foundry = view->section("Foundry");
    ASSERT_NE(foundry, nullptr);
    // Takes the first tool button inside the section, which has to be the search field's clear
    // button.
    auto* clear = foundry->findChild<QToolButton*>();
    ASSERT_NE(clear, nullptr);

    // Reduces an icon, drawn at 14 pixels, to the colour of its ink so that it can be compared
    // with a theme colour.
    const auto drawn = [](const QIcon& icon) { return testsupport::inkOf(icon.pixmap(14)); };
    const auto near = testsupport::nearColour;
    EXPECT_TRUE(near(drawn(view->newCollectionButton()->icon()), ViewColors::accent()));
    // The colour functions answer for the appearance of the moment, so the light values are kept
    // before it changes.
    const QColor lightAccent = ViewColors::accent();
    const QColor lightMuted = ViewColors::muted();

    const qint64 revision = store.revision();
    store.setAppearance(ThemeStore::Appearance::dark);
    // The new appearance is applied later. The revision must have passed the one noted above and
    // nothing may still be waiting, or the icons could be read too early.
    ASSERT_TRUE(testsupport::waitFor([&] { return store.revision() > revision && !store.applyPending(); }));
    // If the dark colours were close to the light ones, an icon left in its old colour would pass
    // the checks below.
    ASSERT_FALSE(near(ViewColors::accent(), lightAccent));
    ASSERT_FALSE(near(ViewColors::muted(), lightMuted));
    EXPECT_TRUE(near(drawn(view->newCollectionButton()->icon()), ViewColors::accent())) << "New collection";
    EXPECT_TRUE(near(drawn(clear->icon()), ViewColors::muted())) << "the foundry search's clear button";
}
