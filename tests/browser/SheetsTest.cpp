// The smart-collection name sheet and the collection colour-and-icon sheet
// over a real model with a real collections file.
#include "../model/ModelTest.h"

#include "theme/Icons.h"
#include "browser/CollectionStyle.h"
#include "browser/CollectionStyleSheet.h"
#include "browser/OneLineLabel.h"
#include "browser/SmartCollectionNameSheet.h"
#include "browser/ViewColors.h"
#include "IconInk.h"
#include "WindowWaits.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QAccessible>
#include <QTest>

#include <algorithm>

using namespace modelfixtures;
using Collection = CollectionFile::Collection;

namespace {

// Gives each test a model whose collection store is a file under the test's home, holding the
// plain collection Favorites, the smart collection Serifs and one family. The sheets write through
// the model to that store, so the tests read results back from the model rather than from the
// sheet.
class SheetTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        AppModel& m = makeModel();
        // The store must be in place before the collections are created, since they are written
        // straight into it and not through the model.
        m.collectionStore = std::make_shared<CollectionStore>(home().path(QStringLiteral("data/collections.json")),
                                                              std::nullopt, std::nullopt);
        m.collectionStore->create(QStringLiteral("Favorites"), {});
        FamilyFilter serif;
        serif.classes = {QStringLiteral("Serif")};
        m.collectionStore->addSmartCollection(QStringLiteral("Serifs"), serif, QString());
        // The model learns of collections written directly to the store only through this reload,
        // which also yields the families to set. Without it the lookups below would not find them.
        m.families.set(m.reloadCollections({family(1, "Alpha")}));
    }

    // Takes the front entry, which is Serifs only until another smart collection is saved: a new
    // one goes to the front.
    const SmartCollection& serifs() { return model().smartCollections().front(); }

    // Returns a copy, so a value fetched before a save does not show the saved state; fetch it
    // again afterwards. An unknown name records a failure but lets the test go on with a default
    // collection.
    Collection collectionNamed(const QString& name) {
        for (const Collection& collection : model().collections()) {
            if (collection.name == name) {
                return collection;
            }
        }
        ADD_FAILURE() << "no collection " << name.toStdString();
        return {};
    }

    // The keyboard and focus checks need an active window. The assertion leaves only this helper
    // when it fails; the calling test still runs on.
    template <typename Sheet>
    static void showSheet(Sheet& sheet) {
        sheet.show();
        sheet.activateWindow();
        ASSERT_TRUE(testsupport::active(&sheet));
    }
};

} // namespace

TEST_F(SheetTest, NameClashes) {
    Collection plain;
    plain.id = "C1";
    plain.name = "Favorites";
    SmartCollection mine;
    mine.id = "S1";
    mine.name = "Serifs";
    SmartCollection other;
    other.id = "S2";
    other.name = "Monos";
    const std::vector<Collection> collections{plain};
    const std::vector<SmartCollection> smart{mine, other};
    const QString taken = "There is already a collection with that name.";
    struct Case {
        const char* what;
        QString name;
        // Id of the smart collection being renamed, or nullopt when naming a new one. It exempts
        // that one collection only: "SERIFS" is free for S1, yet "favorites" still clashes for S1
        // because the plain collection holds it.
        std::optional<QString> own;
        std::optional<QString> clash;
    };
    const Case cases[] = {
        {"a free name", "Scripts", std::nullopt, std::nullopt},
        {"a plain collection's name in other case", "FAVORITES", std::nullopt, taken},
        {"the same when renaming", "favorites", QString("S1"), taken},
        {"blanks around play no part", "  monos \n", std::nullopt, taken},
        {"a smart collection's own name when renaming", "Serifs", QString("S1"), std::nullopt},
        {"its own name in other case", "SERIFS", QString("S1"), std::nullopt},
        {"another's own name when new", "serifs", std::nullopt, taken},
        {"blanks only", "   ", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The check is static and gets both lists as arguments, so the fixture's own collections
        // play no part here.
        EXPECT_EQ(SmartCollectionNameSheet::nameClash(c.name, collections, smart, c.own), c.clash);
    }
}

TEST_F(SheetTest, ANewSmartCollectionIsSavedUnderTheTrimmedName) {
    AppModel& m = model();
    // Filter and search are set before the sheet is built, as its summary line describes them and
    // the save stores them.
    m.filter.modify([](FamilyFilter& f) { f.classes.insert("Script"); });
    m.searchText.set("Brush");
    SmartCollectionNameSheet sheet(m, AppModel::SmartPrompt{});
    showSheet(sheet);
    EXPECT_EQ(sheet.width(), 380);
    EXPECT_EQ(sheet.titleLabel()->text(), "Save Filters as Smart Collection");
    EXPECT_EQ(sheet.summaryLabel()->text(), "Script; search: Brush");
    EXPECT_TRUE(sheet.nameField()->hasFocus());
    EXPECT_FALSE(sheet.saveButton()->isEnabled());

    // These blanks stay in the field, so the next keys make it "   FAVORITES". That still clashes,
    // because blanks around a name are ignored.
    QTest::keyClicks(sheet.nameField(), "   ");
    EXPECT_FALSE(sheet.saveButton()->isEnabled()) << "blanks only";
    EXPECT_FALSE(sheet.clashLabel()->isVisibleTo(&sheet));

    QTest::keyClicks(sheet.nameField(), "FAVORITES");
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
    EXPECT_TRUE(sheet.clashLabel()->isVisibleTo(&sheet));
    EXPECT_EQ(sheet.clashLabel()->text(), "There is already a collection with that name.");
    QTest::keyClick(sheet.nameField(), Qt::Key_Return);
    EXPECT_TRUE(sheet.isVisible()) << "Return on a disabled Save does nothing";
    EXPECT_EQ(m.smartCollections().size(), 1u);

    // Typing appends to what is there, so the clashing name has to go first. " Brushes " is then
    // stored without its blanks.
    sheet.nameField()->clear();
    QTest::keyClicks(sheet.nameField(), " Brushes ");
    EXPECT_TRUE(sheet.saveButton()->isEnabled());
    QTest::keyClick(sheet.nameField(), Qt::Key_Return);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    ASSERT_EQ(m.smartCollections().size(), 2u);
    EXPECT_EQ(m.smartCollections().front().name, "Brushes");
    EXPECT_EQ(m.smartCollections().front().search, "Brush");
    EXPECT_EQ(m.status(), "Saved the current filters as Brushes");
}

// No filter and no search is set here. Save is enabled all the same, since the button depends on
// the name; the model refuses the save, and the reason arrives in its error message after the
// sheet has closed.
TEST_F(SheetTest, ARefusedSaveStillClosesTheSheetAndAlerts) {
    AppModel& m = model();
    SmartCollectionNameSheet sheet(m, AppModel::SmartPrompt{});
    showSheet(sheet);
    QTest::keyClicks(sheet.nameField(), "Everything");
    QTest::mouseClick(sheet.saveButton(), Qt::LeftButton);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(m.errorMessage(), "Could not save the smart collection: Choose a filter or type a search first. An "
                                "empty smart collection would show every family.");
}

TEST_F(SheetTest, RenamingStartsFromTheNameAndMayChangeItsCase) {
    AppModel& m = model();
    // A rename prompt carries the collection to rename. The sheet takes its title, starting text
    // and own id from it, and has no summary label, so that accessor returns null.
    SmartCollectionNameSheet sheet(m, AppModel::SmartPrompt{AppModel::SmartPrompt::Kind::rename, serifs()});
    showSheet(sheet);
    EXPECT_EQ(sheet.titleLabel()->text(), "Rename Serifs");
    EXPECT_EQ(sheet.summaryLabel(), nullptr);
    EXPECT_EQ(sheet.nameField()->text(), "Serifs");
    EXPECT_EQ(sheet.saveButton()->text(), "Rename");
    sheet.nameField()->setText("SERIFS");
    EXPECT_TRUE(sheet.saveButton()->isEnabled()) << "its own name raises no clash";
    QTest::keyClick(sheet.nameField(), Qt::Key_Return);
    EXPECT_EQ(m.smartCollections().front().name, "SERIFS");
}

TEST_F(SheetTest, EscapeClosesWithoutSaving) {
    AppModel& m = model();
    // With a filter set and a free name typed, a save would succeed, so the unchanged count shows
    // that Escape itself prevented it.
    m.filter.modify([](FamilyFilter& f) { f.classes.insert("Script"); });
    SmartCollectionNameSheet sheet(m, AppModel::SmartPrompt{});
    showSheet(sheet);
    QTest::keyClicks(sheet.nameField(), "Scripts");
    QTest::keyClick(sheet.nameField(), Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
    EXPECT_EQ(m.smartCollections().size(), 1u);
}

// Each case stores a colour and icon, opens the sheet, clicks if asked to, checks what is marked
// as chosen, then saves with Return and reads the collection back.
TEST_F(SheetTest, TheStyleSheetStartsFromTheStoredNamesAndSavesWhatItShows) {
    struct Case {
        const char* what;
        std::optional<QString> color, icon;
        // May be null, for cases that save without touching a cell.
        std::function<void(CollectionStyleSheet&)> clicks;
        // Index into the swatches, where 0 is Default. A stored colour that matches no swatch
        // exactly, such as "Tomato" with its capital, also shows as Default.
        int chosenSwatch;
        QString chosenIcon;
        // What the store holds after saving, which can differ from what it held before: "red"
        // comes back as "tomato" and "bolt" as "zap". Default is stored as nullopt. Folder is
        // stored as nullopt when it was clicked or no icon was set, but by name when it stands in
        // for an unknown icon.
        std::optional<QString> savedColor, savedIcon;
    };
    const Case cases[] = {
        {"an older colour and icon", "red", "bolt", nullptr, 1, "zap", "tomato", "zap"},
        {"a colour with capitals and no icon", "Tomato", std::nullopt, nullptr, 0, "folder", std::nullopt,
         std::nullopt},
        {"an icon outside the set", std::nullopt, "rocketship", nullptr, 0, "folder", std::nullopt, "folder"},
        {"clicking folder and Default",
         "sky",
         "star",
         [](CollectionStyleSheet& sheet) {
             QTest::mouseClick(sheet.iconCells()[0], Qt::LeftButton);
             QTest::mouseClick(sheet.swatches()[0], Qt::LeftButton);
         },
         0, "folder", std::nullopt, std::nullopt},
        {"clicking a colour and an icon",
         std::nullopt,
         std::nullopt,
         [](CollectionStyleSheet& sheet) {
             // The last swatch of 12 and the last icon of 48, so the far ends of both grids are
             // covered.
             QTest::mouseClick(sheet.swatches()[11], Qt::LeftButton);
             QTest::mouseClick(sheet.iconCells()[47], Qt::LeftButton);
         },
         11, "flower-2", "magenta", "flower-2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppModel& m = model();
        // The cases share one model, so each overwrites both values left by the one before;
        // nullopt clears a value. The reload that follows lets the sheet start from the new ones.
        m.collectionStore->restyle(collectionNamed("Favorites").id, c.color, c.icon);
        m.families.set(m.reloadCollections(m.families()));
        CollectionStyleSheet sheet(m, collectionNamed("Favorites"));
        showSheet(sheet);
        if (c.clicks) {
            c.clicks(sheet);
        }
        // Screen readers hear the same choice as checked.
        const auto readsChecked = [](QWidget* cell) {
            return QAccessible::queryAccessibleInterface(cell)->state().checked != 0;
        };
        // Comparing every cell with the expected index also proves that no second cell is marked.
        for (std::size_t i = 0; i < sheet.swatches().size(); ++i) {
            EXPECT_EQ(sheet.swatches()[i]->isChosen(), int(i) == c.chosenSwatch) << i;
            EXPECT_EQ(readsChecked(sheet.swatches()[i]), int(i) == c.chosenSwatch) << i;
        }
        for (IconCell* cell : sheet.iconCells()) {
            EXPECT_EQ(cell->isChosen(), cell->icon() == c.chosenIcon) << cell->icon().toStdString();
            EXPECT_EQ(readsChecked(cell), cell->icon() == c.chosenIcon) << cell->icon().toStdString();
        }
        EXPECT_EQ(sheet.headerIcon()->name(), c.chosenIcon);
        QTest::keyClick(&sheet, Qt::Key_Return);
        EXPECT_FALSE(sheet.isVisible()) << "Return saves and closes";
        const Collection stored = collectionNamed("Favorites");
        EXPECT_EQ(stored.color, c.savedColor);
        EXPECT_EQ(stored.icon, c.savedIcon);
    }
}

TEST_F(SheetTest, EscapeLeavesTheLookAsItWas) {
    AppModel& m = model();
    CollectionStyleSheet sheet(m, collectionNamed("Favorites"));
    showSheet(sheet);
    // A real change is made first, so that Escape has something to discard: the header shows the
    // new colour while the stored one stays unset.
    QTest::mouseClick(sheet.swatches()[4], Qt::LeftButton);
    EXPECT_EQ(sheet.headerIcon()->colour(), QColor(0x8D, 0xB6, 0x00)) << "the header follows at once";
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(collectionNamed("Favorites").color, std::nullopt);
}

TEST_F(SheetTest, TheStyleSheetLaysOutTwelveColumnsEvenWithoutIcons) {
    CollectionStyleSheet sheet(model(), collectionNamed("Favorites"));
    showSheet(sheet);
    EXPECT_EQ(sheet.width(), 514);
    ASSERT_EQ(sheet.swatches().size(), 12u);
    ASSERT_EQ(sheet.iconCells().size(), 48u);
    EXPECT_EQ(sheet.iconCells()[12]->x(), sheet.iconCells()[0]->x()) << "the thirteenth starts the second row";
    // A cell 34 wide and a gap of 6 make 40. Downwards a cell 32 high and a gap of 8 make 40 as
    // well, and index 47 lies in the fourth row, three steps below the first.
    EXPECT_EQ(sheet.iconCells()[1]->x() - sheet.iconCells()[0]->x(), 40);
    EXPECT_EQ(sheet.iconCells()[47]->y() - sheet.iconCells()[0]->y(), 3 * 40) << "four rows 8 apart";

    // A cell whose artwork is missing keeps its size, fill and outline.
    IconCell missing(QStringLiteral("no-such-icon"));
    missing.setChosen(true);
    EXPECT_FALSE(Icons::lucideName("no-such-icon").has_value());
    EXPECT_EQ(missing.size(), QSize(34, 32));
    const QImage drawn = missing.grab().toImage();
    // The grabbed image is measured in device pixels, so the expected size is scaled by the ratio:
    // 68 by 64 at a ratio of 2.
    EXPECT_EQ(drawn.size(), QSize(34, 32) * missing.devicePixelRatio());
}

// One long walk in which each step starts from the focus and choice the previous one left, so
// steps cannot be moved or removed alone. It keeps apart the focused cell, which arrows move, and
// the chosen cell, which Space, Return or a click sets.
TEST_F(SheetTest, TheStyleIsChosenFromTheKeyboard) {
    AppModel& m = model();
    m.collectionStore->restyle(collectionNamed("Favorites").id, QStringLiteral("sky"), QStringLiteral("star"));
    m.families.set(m.reloadCollections(m.families()));
    CollectionStyleSheet sheet(m, collectionNamed("Favorites"));
    showSheet(sheet);
    const auto& swatches = sheet.swatches();
    const auto& icons = sheet.iconCells();
    const auto press = [&sheet](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Sent to the window rather than to a widget, so Qt passes each key to whichever widget
        // has the focus, as with real typing.
        QTest::keyClick(sheet.windowHandle(), key, modifiers);
    };
    const auto focus = [] { return QApplication::focusWidget(); };
    const auto chosenSwatch = [&swatches]() -> QWidget* {
        for (ColorSwatch* swatch : swatches) {
            if (swatch->isChosen()) {
                return swatch;
            }
        }
        return nullptr;
    };
    ColorSwatch* sky = nullptr;
    for (ColorSwatch* swatch : swatches) {
        if (swatch->accessibleName() == "Sky") {
            sky = swatch;
        }
    }
    ASSERT_NE(sky, nullptr);
    ASSERT_EQ(chosenSwatch(), sky);
    const std::size_t skyAt = std::size_t(std::find(swatches.begin(), swatches.end(), sky) - swatches.begin());
    // The walk needs room on both sides: Right must have a swatch to go to, and the swatch before
    // Sky must not be the first, or Home would have nowhere to move.
    ASSERT_GT(skyAt, 1u);
    ASSERT_LT(skyAt + 1, swatches.size());

    // The keys reach the sheet once its window has handed them on.
    ASSERT_TRUE(testsupport::spinUntil([&] { return focus() && focus()->window() == &sheet; }));
    EXPECT_EQ(focus(), sheet.saveButton()) << "the sheet opens on Save";
    press(Qt::Key_Tab);
    EXPECT_EQ(focus(), sky) << "Tab reaches the colours at the chosen one";

    // Arrows move without choosing; Space chooses, and the header follows.
    press(Qt::Key_Right);
    EXPECT_EQ(focus(), swatches[skyAt + 1]);
    EXPECT_EQ(chosenSwatch(), sky);
    press(Qt::Key_Space);
    EXPECT_EQ(chosenSwatch(), swatches[skyAt + 1]);
    EXPECT_TRUE(sheet.isVisible());
    // Default takes swatch 0 but is not in the colour list, so swatch skyAt + 1 shows the list's
    // entry skyAt.
    EXPECT_EQ(sheet.headerIcon()->colour(), QColor(QRgb(0xFF000000u | CollectionStyle::colors()[skyAt].seed)));

    // A focused cell shows a ring in the accent colour at its edge; the
    // same cell without the focus has none.
    const auto edge = [](QWidget* cell) {
        const QImage image = cell->grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        // A point 1.5 logical pixels in from the left edge, halfway down. The image is in device
        // pixels, so at a ratio of 2 this reads column 3.
        return image.pixelColor(int(1.5 * ratio), image.height() / 2);
    };
    EXPECT_TRUE(testsupport::nearColour(edge(swatches[skyAt + 1]), ViewColors::accent()));
    // Two steps, from skyAt + 1 past Sky to skyAt - 1. The swatch left behind is still the chosen
    // one, so the missing ring shows that it marks focus and not choice.
    press(Qt::Key_Left);
    press(Qt::Key_Left);
    EXPECT_EQ(focus(), swatches[skyAt - 1]);
    EXPECT_FALSE(testsupport::nearColour(edge(swatches[skyAt + 1]), ViewColors::accent()));
    press(Qt::Key_Up);
    EXPECT_EQ(focus(), swatches[skyAt - 1]) << "one row: up stays";
    press(Qt::Key_Home);
    EXPECT_EQ(focus(), swatches[0]);
    press(Qt::Key_Left);
    EXPECT_EQ(focus(), swatches[0]) << "the edge holds the focus";

    // Tab leaves the colours from wherever the arrows took it, to the
    // chosen icon; Return there chooses too and leaves the sheet open.
    press(Qt::Key_Tab);
    EXPECT_EQ(focus(), icons[1]) << "star";
    press(Qt::Key_Down);
    // Down moves one row of twelve, from 1 to 13.
    EXPECT_EQ(focus(), icons[13]);
    press(Qt::Key_End);
    // End goes to the last cell of the whole grid; the end of this row would be 23.
    EXPECT_EQ(focus(), icons[47]);
    press(Qt::Key_Return);
    EXPECT_TRUE(icons[47]->isChosen());
    EXPECT_TRUE(sheet.isVisible()) << "Return on a cell chooses it";
    EXPECT_EQ(sheet.headerIcon()->name(), "flower-2");
    // Up leads from 47 to 35, and Home then to the very first cell, not to 24 where that row
    // starts.
    press(Qt::Key_Up);
    press(Qt::Key_Home);
    EXPECT_EQ(focus(), icons[0]);
    EXPECT_TRUE(icons[47]->isChosen());
    press(Qt::Key_Tab);
    EXPECT_EQ(focus(), sheet.cancelButton());
    press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(focus(), icons[47]) << "back into the icons at the chosen one, not the last visited";
    press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(focus(), swatches[skyAt + 1]);

    // A click chooses without taking the focus.
    QTest::mouseClick(swatches[0], Qt::LeftButton);
    EXPECT_EQ(focus(), swatches[skyAt + 1]);
    EXPECT_EQ(chosenSwatch(), swatches[0]);
    // Space acts on the focused swatch, not the clicked one, so it brings back the colour chosen
    // before the click.
    press(Qt::Key_Space);
    EXPECT_EQ(chosenSwatch(), swatches[skyAt + 1]);

    // Each group of cells is a single Tab stop: the icons, then Cancel, then Save. Return on Save
    // closes the sheet, whereas on a cell it only chooses.
    press(Qt::Key_Tab);
    press(Qt::Key_Tab);
    press(Qt::Key_Tab);
    EXPECT_EQ(focus(), sheet.saveButton());
    press(Qt::Key_Return);
    EXPECT_FALSE(sheet.isVisible());
    const Collection stored = collectionNamed("Favorites");
    EXPECT_EQ(stored.color, CollectionStyle::colors()[skyAt].name.toLower());
    EXPECT_EQ(stored.icon, "flower-2");
}
