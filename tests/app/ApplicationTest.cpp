// The application as the program builds it: the application object, the
// model, the windows by id, the menus, and a run against a real library.

#include "app/RunningInstance.h"
#include "kestova/config.h"
#include "app/CSSExportView.h"
#include "app/ReferenceView.h"
#include "app/ContentView.h"
#include "app/DuplicatesView.h"
#include "app/KestovaApp.h"
#include "app/KestovaApplication.h"
#include "app/LibraryCommands.h"
#include "app/MainWindow.h"
#include "app/ProblemsView.h"
#include "app/ProgramCommands.h"
#include "app/Scenes.h"
#include "app/TopBar.h"
#include "browser/GlyphsView.h"
#include "model/AppModel.h"
#include "model/SuggestionEngine.h"
#include "paths/AppPaths.h"
#include "platform/UserDefaults.h"
#include "catalog/GoogleFonts.h"
#include "records/Features.h"
#include "suggestions/SuggestionsWindow.h"
#include "results/FamilyGridView.h"
#include "results/ResultsView.h"
#include "settings/PrivacyView.h"
#include "settings/SettingsView.h"

#include "TestHome.h"
#include "WindowWaits.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLocalSocket>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using testsupport::IsolatedTest;

namespace {

using testsupport::spinUntil;

// The cast is unchecked. It holds because main() below makes a KestovaApplication before the tests
// run.
KestovaApplication& application() {
    return *static_cast<KestovaApplication*>(QCoreApplication::instance());
}

// Gives each test its own settings and a program that is built only when first asked for. That
// delay lets a test store a library folder or other settings before the program starts and reads
// them.
class ApplicationTest : public IsolatedTest {
protected:
    // The base comes first because the settings path lies in the home it prepares.
    void SetUp() override {
        IsolatedTest::SetUp();
        defaults_ = std::make_unique<UserDefaults>(home().path("config/settings.json"));
    }
    // Taken down in the reverse order: the program refers to the settings object, so it has to go
    // before it, and the isolated home goes last.
    void TearDown() override {
        app_.reset();
        defaults_.reset();
        IsolatedTest::TearDown();
    }
    // The first call builds the program, so whatever must be in place at start-up has to be stored
    // earlier. A call after endApp() would build a new one.
    KestovaApp& app() {
        if (!app_)
            app_ = std::make_unique<KestovaApp>(application(), *defaults_);
        return *app_;
    }
    UserDefaults& defaults() { return *defaults_; }
    // Ends the program in the middle of a test, while the settings live on.
    void endApp() { app_.reset(); }
    // Waits until the window is really on screen, since keys, clicks and layout sizes mean little
    // before that.
    MainWindow* openMain() {
        auto* window = static_cast<MainWindow*>(app().scenes().open(QStringLiteral("main")));
        EXPECT_TRUE(testsupport::exposed(window));
        return window;
    }
    LibraryCommands* commands(MainWindow* window) { return window->findChild<LibraryCommands*>(); }
    // A library folder of two fixture families, chosen as the library.
    void useLibraryOfTwoFamilies() {
        // To be called before the first use of app(). A failed ASSERT in here leaves only this
        // helper, so the calling test goes on and fails later on its missing families.
        const QString library = home().path("Fonts");
        QDir().mkpath(library);
        ASSERT_TRUE(QFile::copy(testsupport::fixture("basic-regular.ttf"), library + "/Basic.ttf"));
        ASSERT_TRUE(QFile::copy(testsupport::fixture("monospaced.ttf"), library + "/Mono.ttf"));
        defaults().setValue(AppPaths::libraryRootKey, library);
    }

private:
    // Members are destroyed in reverse order, so the program still goes before the settings it
    // refers to if TearDown has not run.
    std::unique_ptr<UserDefaults> defaults_;
    std::unique_ptr<KestovaApp> app_;
};

} // namespace

TEST_F(ApplicationTest, StartUpSeedsTheLayoutAndStartsNoUpdater) {
    // Building the program is enough to seed the layout; no window has been opened when the stored
    // frames are checked.
    app();
    EXPECT_FALSE(app().updaterConfigured());
    EXPECT_EQ(defaults().value(QStringLiteral("NSSplitView Subview Frames main-AppWindow-1, SidebarNavigationSplitView"))
                  .toStringList()
                  .size(),
              2);
    MainWindow* window = openMain();
    // The sidebar takes its 260 when the screen leaves the detail column room.
    QSplitter* split = window->content()->splitter();
    // What is left for the sidebar once the handle and the smallest detail column are taken off.
    // With a split 700 wide, a handle of 1 and a detail minimum of 500, the room is 199 and the
    // sidebar gets that; with 800 the room is 299 and it gets its full 260.
    const int room = split->width() - split->handleWidth() - window->content()->detailColumn()->minimumSizeHint().width();
    EXPECT_EQ(split->sizes().front(), std::min(260, room));
    // Either place will do, as the support folder need not lie at the default path under the
    // test's home.
    EXPECT_TRUE(QDir(home().path(".local/share/kestova/crashes")).exists() ||
                QDir(AppPaths::supportFolder() + "/crashes").exists());
}

TEST_F(ApplicationTest, SingleWindowsOpenOnceMainWindowsAgainWithoutASecondStartUp) {
    int made = 0;
    // The window is registered again with a maker that counts its calls, so a window built twice
    // shows up as a number and not only as a second pointer.
    app().scenes().add(Scenes::Scene{QStringLiteral("compare"), QStringLiteral("Compare"), true, true, true,
                                     QSize(720, 520), [&](AppModel*) -> QWidget* {
                                         ++made;
                                         return new QWidget;
                                     }});
    QWidget* first = app().scenes().open(QStringLiteral("compare"));
    QWidget* second = app().scenes().open(QStringLiteral("compare"));
    EXPECT_EQ(first, second);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(app().scenes().windows(QStringLiteral("compare")).size(), 1);
    EXPECT_EQ(first->minimumSize(), QSize(720, 520));
    EXPECT_EQ(first->windowTitle(), "Compare");
    // An unknown id is answered with null, not with an empty window.
    EXPECT_EQ(app().scenes().open(QStringLiteral("no-such-window")), nullptr);

    // The privacy window is made without the model.
    AppModel* given = &app().model();
    app().scenes().add(Scenes::Scene{QStringLiteral("privacy"), QStringLiteral("Privacy Policy"), true, true, false,
                                     QSize(520, 480), [&](AppModel* model) -> QWidget* {
                                         // The variable starts out pointing at the real model, so
                                         // finding null in it afterwards proves both that the
                                         // maker ran and that it was given no model.
                                         given = model;
                                         return new QWidget;
                                     }});
    app().scenes().open(QStringLiteral("privacy"));
    EXPECT_EQ(given, nullptr);

    // Nothing before this opened a main window, so the hand-over and the start-up checked next
    // come from this call.
    openMain();
    EXPECT_EQ(application().model(), &app().model()) << "the first main window hands the model over";
    // startModel() tells by its result whether it did the starting, so false means the window had
    // already done it.
    EXPECT_FALSE(KestovaApp::startModel(app().model())) << "the start-up already ran";
    openMain();
    EXPECT_EQ(app().scenes().windows(QStringLiteral("main")).size(), 2);
    EXPECT_FALSE(KestovaApp::startModel(app().model()));
    // A model of its own starts once.
    AppModel other(defaults());
    EXPECT_TRUE(KestovaApp::startModel(other));
    EXPECT_FALSE(KestovaApp::startModel(other));
    // Lets the loading finish while this local model still exists; the outcome itself is not
    // checked.
    spinUntil([&] { return other.isReady(); });
}

TEST_F(ApplicationTest, SettingsAndPrivacyOpenFromTheirCommands) {
    MainWindow* window = openMain();
    LibraryCommands* menu = commands(window);
    QAction* settings = menu->action("Settings…");
    // An ASSERT, because the lines after it use the pointer.
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    ASSERT_TRUE(settings->isEnabled());
    settings->trigger();
    const QList<QWidget*> open = app().scenes().windows(QStringLiteral("settings"));
    ASSERT_EQ(open.size(), 1);
    // Not rebuilt on theme changes: the window is the view itself.
    EXPECT_NE(qobject_cast<SettingsView*>(open.front()), nullptr);
    // The second request must find the window already there.
    settings->trigger();
    EXPECT_EQ(app().scenes().windows(QStringLiteral("settings")).size(), 1);

    QAction* privacy = menu->action("Privacy Policy");
    ASSERT_TRUE(privacy->isEnabled());
    privacy->trigger();
    const QList<QWidget*> privacyWindows = app().scenes().windows(QStringLiteral("privacy"));
    ASSERT_EQ(privacyWindows.size(), 1);
    EXPECT_EQ(privacyWindows.front()->windowTitle(), QStringLiteral("Privacy Policy"));
    EXPECT_EQ(privacyWindows.front()->minimumSize(), QSize(520, 480));
    // Here the view sits inside a window, so it is searched for as a child, while the settings
    // window above is itself the view.
    EXPECT_NE(privacyWindows.front()->findChild<PrivacyView*>(), nullptr);
}

TEST_F(ApplicationTest, MenusFollowTheModel) {
    MainWindow* window = openMain();
    LibraryCommands* menu = commands(window);
    ASSERT_NE(menu, nullptr);
    // Waiting until the model is ready matters for the checks below: the import is disabled during
    // loading too, and then the missing folder would not be what is tested.
    ASSERT_TRUE(spinUntil([&] { return app().model().isReady(); }));
    // No library folder yet.
    EXPECT_FALSE(menu->action("Show Library Folder")->isEnabled());
    EXPECT_FALSE(menu->action("Watch Another Folder…")->isEnabled());
    EXPECT_FALSE(menu->action("Import from Another Font Manager…")->isEnabled());
    EXPECT_TRUE(menu->action("Change Library Folder…")->isEnabled());
    EXPECT_EQ(menu->action("Rescan Library")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
    EXPECT_EQ(menu->action("Export Tags…")->shortcut(), QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_E));
    EXPECT_EQ(menu->action("Show Glyphs")->shortcut(), QKeySequence(Qt::ALT | Qt::CTRL | Qt::Key_G));
    // With no watched folders and the feature off, these two entries are hidden and not merely
    // greyed out.
    EXPECT_FALSE(menu->action("Stop Watching")->isVisible());
    EXPECT_FALSE(menu->action("Vision Tags")->isVisible());

    // The details item follows the pane.
    QAction* details = menu->action("Show Details");
    ASSERT_NE(details, nullptr);
    // The pointer is kept from before the trigger because the title it was looked up by changes
    // with it.
    details->trigger();
    EXPECT_TRUE(app().model().showDetail());
    EXPECT_EQ(details->text(), "Hide Details");
    // The smallest size of the window while the details pane is shown.
    EXPECT_EQ(window->minimumSize(), QSize(740, 480));

    // Export Tags offers "kestova-tags.json"; a cancel writes nothing.
    QString asked;
    // Replaces the file dialog, which would wait for a person. The returned empty name stands for
    // a cancel, and the text set here shows that the command got as far as asking.
    menu->chooseTagExportFile = [&] {
        asked = QStringLiteral("kestova-tags.json");
        return QString();
    };
    menu->action("Export Tags…")->trigger();
    EXPECT_EQ(asked, "kestova-tags.json");
}

TEST_F(ApplicationTest, FindDuplicatesAndExportCSSOpenTheirWindows) {
    MainWindow* window = openMain();
    LibraryCommands* menu = commands(window);
    // Nothing is visible or selected yet: nothing to export.
    EXPECT_FALSE(menu->action("Export CSS…")->isEnabled());
    // Unlike the export, looking for duplicates needs no visible or selected family.
    ASSERT_TRUE(menu->action("Find Duplicates…")->isEnabled());
    menu->action("Find Duplicates…")->trigger();
    const QList<QWidget*> duplicates = app().scenes().windows(QStringLiteral("duplicates"));
    ASSERT_EQ(duplicates.size(), 1);
    EXPECT_EQ(duplicates[0]->windowTitle(), QStringLiteral("Find Duplicates"));
    EXPECT_EQ(duplicates[0]->minimumSize(), QSize(680, 480));
    EXPECT_NE(duplicates[0]->findChild<DuplicatesView*>(), nullptr);

    // Opened by its id, because its command is disabled in this empty state.
    QWidget* css = app().scenes().open(QStringLiteral("css-export"));
    ASSERT_NE(css, nullptr);
    EXPECT_EQ(css->windowTitle(), QStringLiteral("Export CSS"));
    EXPECT_EQ(css->minimumSize(), QSize(760, 520));
    EXPECT_NE(css->findChild<CSSExportView*>(), nullptr);
    EXPECT_EQ(app().scenes().open(QStringLiteral("css-export")), css) << "one window for every request";

    QWidget* reference = app().scenes().open(QStringLiteral("reference"));
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(reference->windowTitle(), QStringLiteral("Reference Set"));
    EXPECT_EQ(reference->minimumSize(), QSize(860, 600));
    EXPECT_NE(reference->findChild<ReferenceView*>(), nullptr);
}

TEST_F(ApplicationTest, WindowsStillOpenCloseWithTheProgramBeforeTheirModelGoes) {
    // QPointer turns null when its widget is deleted, which is how the test can look at the
    // windows after the program has gone.
    QPointer<QWidget> main = openMain();
    QPointer<QWidget> duplicates = app().scenes().open(QStringLiteral("duplicates"));
    QPointer<QWidget> privacy = app().scenes().open(QStringLiteral("privacy"));
    ASSERT_TRUE(main && duplicates && privacy);
    // Gives the window fresh layout work just before the end, so that something may still be
    // pending when the model is destroyed.
    main->resize(main->width() + 40, main->height());
    // Ends the program with three windows open; they have to be deleted along with it and before
    // the model they use.
    endApp();
    EXPECT_TRUE(!main && !duplicates && !privacy);
    // Events still queued for the windows must not reach a model that has gone.
    QCoreApplication::processEvents();
}

TEST_F(ApplicationTest, ExportCSSTakesTheSelectionElseEveryVisibleFamily) {
    useLibraryOfTwoFamilies();
    MainWindow* window = openMain();
    AppModel& model = app().model();
    // Loading runs through the event loop, and a ready model is not enough: both rows must be
    // shown, since the export below counts visible families.
    ASSERT_TRUE(spinUntil([&] { return model.isReady() && model.visible().size() == 2; }));
    QAction* exportCSS = commands(window)->action("Export CSS…");
    ASSERT_TRUE(exportCSS->isEnabled());

    exportCSS->trigger();
    ASSERT_TRUE(model.cssExport());
    EXPECT_EQ(model.cssExport()->families.size(), 2u) << "nothing selected: every visible family";
    const QList<QWidget*> windows = app().scenes().windows(QStringLiteral("css-export"));
    ASSERT_EQ(windows.size(), 1);
    auto* view = windows[0]->findChild<CSSExportView*>();
    ASSERT_NE(view, nullptr);
    // Two names are joined by "and", in the order in which the list shows them.
    EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("Kestova Fix Basic and Kestova Fix Mono"));

    // Without a modifier the click replaces the selection, leaving exactly one family for the
    // second request.
    model.select(model.visible()[1].id, Qt::NoModifier);
    exportCSS->trigger();
    ASSERT_EQ(model.cssExport()->families.size(), 1u);
    EXPECT_EQ(model.cssExport()->families[0].id, model.visible()[1].id);
    EXPECT_EQ(app().scenes().windows(QStringLiteral("css-export")), windows) << "the same window, forward";
    // Looked up again so the checks hold whether the window kept its view or was given a new one.
    view = windows[0]->findChild<CSSExportView*>();
    // The request fills the view's faces after the trigger has returned, so counting them at once
    // could still see the earlier state.
    ASSERT_TRUE(spinUntil([&] { return !view->isLoading(); }));
    EXPECT_EQ(view->titleLabel()->text(), model.visible()[1].name);
    EXPECT_EQ(view->faces().size(), 1u);
}

TEST_F(ApplicationTest, CompareSelectedTakesTwoToFourFamiliesAndAddSelectedNeedsCatalogRows) {
    // Stored before the window opens, so the two families are there from the start and the only
    // open question is how many are selected.
    useLibraryOfTwoFamilies();
    MainWindow* window = openMain();
    AppModel& model = app().model();
    ASSERT_TRUE(spinUntil([&] { return model.isReady() && model.visible().size() == 2; }));
    QAction* compare = commands(window)->action("Compare Selected");
    QAction* addSelected = commands(window)->action("Add Selected to Library");

    model.select(model.visible()[0].id, Qt::NoModifier);
    EXPECT_FALSE(compare->isEnabled()) << "one family is nothing to compare";
    // Shift extends the selection from the row chosen before, which makes two families without
    // dropping the first.
    model.select(model.visible()[1].id, Qt::ShiftModifier);
    ASSERT_EQ(model.selectedFamilies().size(), 2u);
    ASSERT_TRUE(compare->isEnabled());
    // Comparing and adding follow different rules: both rows count for the comparison, but neither
    // comes from the catalog.
    EXPECT_FALSE(addSelected->isEnabled()) << "library families only: nothing to add";

    compare->trigger();
    EXPECT_EQ(app().scenes().windows(QStringLiteral("compare")).size(), 1);
}

TEST_F(ApplicationTest, StopWatchingListsEachFolderWithTheHomeAsTilde) {
    const QString library = home().path("Fonts");
    QDir().mkpath(library);
    QFile::copy(testsupport::fixture("basic-regular.ttf"), library + "/Basic.ttf");
    // One watched folder inside the home and one given by the test's own path, so the menu has a
    // shortened title to show beside the other.
    const QString inHome = QDir::homePath() + "/More Fonts";
    const QString outside = home().path("elsewhere/Type");
    QDir().mkpath(inHome);
    QDir().mkpath(outside);
    defaults().setValue(AppPaths::libraryRootKey, library);
    // The folders are stored before the program is built, so it starts out watching them.
    AppPaths::setExtraFolders({inHome, outside}, defaults());
    MainWindow* window = openMain();
    ASSERT_TRUE(spinUntil([&] { return app().model().isReady(); }));
    LibraryCommands* menu = commands(window);
    QAction* submenu = menu->action("Stop Watching");
    ASSERT_NE(submenu, nullptr);
    EXPECT_TRUE(submenu->isVisible());
    QStringList titles;
    for (QAction* item : menu->stopWatchingMenu()->actions())
        titles << item->text();
    EXPECT_EQ(titles.size(), 2);
    EXPECT_EQ(titles.front(), "~/More Fonts");
    // The expected title is worked out from the path, since whether this folder also lies under
    // the home depends on where the test runs.
    EXPECT_EQ(titles.back(), QDir::cleanPath(outside).replace(QDir::homePath(), "~"));
    // Choosing an entry stops watching that folder. The menu is checked only after the model has
    // dropped it, because the entries follow the model.
    menu->stopWatchingMenu()->actions().front()->trigger();
    ASSERT_TRUE(spinUntil([&] { return app().model().extraRoots().size() == 1; }));
    EXPECT_EQ(menu->stopWatchingMenu()->actions().size(), 1);
}

TEST_F(ApplicationTest, CommandASelectsTextInAFieldAndFamiliesOnlyInTheResults) {
    MainWindow* window = openMain();
    LibraryCommands* menu = commands(window);
    QLineEdit* field = window->content()->findChild<TopBar*>()->textField();
    field->setText("Hamburgefonstiv");
    field->setFocus();
    // Taking the focus may select the text by itself, and then the check after the key would pass
    // without the key having done anything.
    field->deselect();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(field->selectedText(), "Hamburgefonstiv");
    EXPECT_TRUE(app().model().selection().empty());
    // While the list lacks the focus the command carries no shortcut at all, so Ctrl+A reaches the
    // text field and is not taken by the menu.
    EXPECT_TRUE(menu->action("Select All Shown")->shortcut().isEmpty());
    // Tells the menu directly that the results have the keys, which leaves real focus changes out
    // of this test.
    menu->setResultsHaveFocus(true);
    EXPECT_EQ(menu->action("Select All Shown")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_A));
}

// The Fonts menu opened from the menu bar while the list has the keys shows
// Select All Shown with its shortcut; opened from a text field, without it.
TEST_F(ApplicationTest, TheOpenFontsMenuShowsSelectAllsShortcutWhileTheListHasTheKeys) {
    useLibraryOfTwoFamilies();
    MainWindow* window = openMain();
    ASSERT_TRUE(spinUntil([&] { return app().model().visible().size() == 2; }));
    window->activateWindow();
    ASSERT_TRUE(testsupport::active(window));
    LibraryCommands* menu = commands(window);
    QAction* selectAll = menu->action("Select All Shown");
    QMenuBar* bar = window->menuBar();
    QAction* fonts = nullptr;
    // The menu is found by its title, in which the ampersand marks the letter for the keyboard.
    for (QAction* action : bar->actions())
        if (action->text() == "F&onts")
            fonts = action;
    ASSERT_NE(fonts, nullptr);
    auto* results = window->content()->findChild<ResultsView*>();
    ASSERT_NE(results, nullptr);
    QLineEdit* field = window->content()->findChild<TopBar*>()->textField();
    struct Case {
        const char* name;
        QWidget* focus;
        QKeySequence shown;
    };
    // The same menu is opened from both places, so only the widget that had the focus can explain
    // a different shortcut.
    const Case cases[] = {{"the list", results->grid(), QKeySequence(Qt::CTRL | Qt::Key_A)},
                          {"a text field", field, QKeySequence()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.focus->setFocus(Qt::MouseFocusReason);
        // The focus has to be settled before the click, since it is what the shortcut is decided
        // by.
        ASSERT_TRUE(spinUntil([&] { return c.focus->hasFocus(); }));
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(fonts).center());
        ASSERT_TRUE(spinUntil([] { return QApplication::activePopupWidget() != nullptr; }));
        // Read while the menu is open: opening it must not make the list look as if it had lost
        // the keys.
        EXPECT_EQ(selectAll->shortcut(), c.shown);
        // The menu is closed before the next case, because an open popup would catch the next
        // click.
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
        ASSERT_TRUE(spinUntil([] { return QApplication::activePopupWidget() == nullptr; }));
    }
}

// The whole program on a library folder of fixture fonts: the list fills,
// the switch turns a family on for other programs, a family turned on until
// quit is off again after quitting.
TEST_F(ApplicationTest, EndToEndTurnOnThroughTheSwitchAndQuitCleanly) {
    useLibraryOfTwoFamilies();

    MainWindow* window = openMain();
    AppModel& model = app().model();
    ASSERT_TRUE(spinUntil([&] { return model.isReady() && model.visible().size() == 2; }));
    // Returns a copy of the row, so the ids stay usable when the list changes later. A missing
    // name is recorded as a failure and answered with an empty summary, which lets the test run on
    // to its own checks.
    const auto family = [&](const QString& name) {
        for (const auto& row : model.visible())
            if (row.name == name)
                return row;
        ADD_FAILURE() << "no family " << name.toStdString();
        return FamilySummary{};
    };
    const FamilySummary basic = family("Kestova Fix Basic");
    const FamilySummary mono = family("Kestova Fix Mono");

    auto* grid = window->content()->findChild<FamilyGridView*>();
    ASSERT_NE(grid, nullptr);
    // The grid has parts to report only once it has laid out the row; the click below needs the
    // place of its switch.
    ASSERT_TRUE(spinUntil([&] { return grid->partsOf(basic.id).has_value(); }));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->partsOf(basic.id)->toggle.center().toPoint());
    // The switch has taken effect when the model lists the family as active; the click alone does
    // not prove it.
    ASSERT_TRUE(spinUntil([&] { return model.activeFamilies().contains(basic.id); }));
    // Asks the font list as other programs see it, independently of the model.
    EXPECT_TRUE(testsupport::fcList().contains("KestovaFixBasic-Regular"));

    // On until quit, from the Fonts menu.
    model.select(mono.id, Qt::NoModifier);
    commands(window)->action("Turn Selected On Until Quit")->trigger();
    // Both families are now on, one for good and one until quit, so the quit has something to keep
    // and something to undo.
    ASSERT_TRUE(spinUntil([&] { return model.activeFamilies().contains(mono.id); }));
    EXPECT_TRUE(testsupport::fcList().contains("KestovaFixMono-Regular"));

    // Quit from the File menu closes the window, which quits; the clean-up
    // turns the until-quit family off.
    QAction* quit = commands(window)->action("Quit");
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    // The trigger waits in the queue until exec() below is running. Called directly, it would ask
    // to quit an event loop that had not started.
    QTimer::singleShot(0, quit, &QAction::trigger);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    // Taken once after the loop has ended, so both checks look at the same state.
    const QStringList listed = testsupport::fcList();
    EXPECT_TRUE(listed.contains("KestovaFixBasic-Regular")) << "turned on for good, it stays on";
    EXPECT_FALSE(listed.contains("KestovaFixMono-Regular"));
}

// The platform is set before the application object, which reads it when built; the last argument
// 0 keeps a platform already chosen by the caller. Google Mock also sets up Google Test and
// removes its own flags before Qt sees the arguments. Tests written further down still run, since
// they are registered before main() starts.
int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleMock(&argc, argv);
    // One application object serves the whole run, as Qt allows only one at a time; the tests
    // build their own KestovaApp on top of it.
    KestovaApplication application(argc, argv);
    return RUN_ALL_TESTS();
}

TEST_F(ApplicationTest, TheSuggestionsWindowShowsOnlyWithTheFeatureAndNoCommandOpensIt) {
    // Nothing answers for the catalog: the window's shelf asks no real service.
    AppPaths::defaults().setValue(GoogleFonts::catalogOriginKey, QStringLiteral("https://127.0.0.1:9"));
    MainWindow* window = openMain();
    // Looks through the actions below the window by their titles, so a command added in a submenu
    // would be found too.
    for (const QAction* action : window->findChildren<QAction*>()) {
        for (const char* word : {"For You", "More Like", "Suggest"}) {
            EXPECT_FALSE(action->text().contains(QString::fromUtf8(word))) << action->text().toStdString();
        }
    }

    // Even with the feature off the window can be opened by its id, but the suggestions view is
    // not in it.
    Features::setSuggestionsForTesting(false);
    QWidget* off = app().scenes().open(QStringLiteral("suggestions"), QStringLiteral("Basic"));
    ASSERT_NE(off, nullptr);
    EXPECT_EQ(off->findChild<SuggestionsWindow*>(), nullptr);

    Features::setSuggestionsForTesting(true);
    // Without a name the window is the general one; with a family's name it becomes a window for
    // that family.
    QWidget* forYou = app().scenes().open(QStringLiteral("suggestions"));
    ASSERT_NE(forYou, nullptr);
    EXPECT_NE(forYou->findChild<SuggestionsWindow*>(), nullptr);
    EXPECT_EQ(forYou->windowTitle(), "For You");
    EXPECT_EQ(forYou->minimumSize(), QSize(680, 480));
    QWidget* quill = app().scenes().open(QStringLiteral("suggestions"), QStringLiteral("Quill"));
    ASSERT_NE(quill, nullptr);
    // The windows are told apart by the name they are opened for, so the general one and a
    // family's are both open at once.
    EXPECT_NE(quill, forYou);
    EXPECT_EQ(quill->windowTitle(), "More Like Quill");
    EXPECT_EQ(app().scenes().open(QStringLiteral("suggestions"), QStringLiteral("Quill")), quill)
        << "one window per family";
    // The shelves ask for the catalog; nothing answers, and the failure is told.
    const SuggestionEngine& engine = SuggestionEngine::shared();
    // The request must have ended before its result is read, since no problem is known while it is
    // still loading.
    EXPECT_TRUE(testsupport::waitFor([&engine] { return !engine.loadingCatalog(); }));
    EXPECT_TRUE(engine.catalogProblem().has_value());
}

// Closing the main window beside another window leaves the program running:
// a later start hands over its activation and the main window comes back, and
// File > New Window opens another from the keyboard.
TEST_F(ApplicationTest, AClosedMainWindowComesBackOnActivationAndNewWindowOpensAnother) {
    // No welcome sheet over the window.
    AppPaths::markWelcomeSeen(defaults());
    // Opened first, so that closing the main windows later does not close the last window of the
    // program.
    QPointer<QWidget> privacy = app().scenes().open(QStringLiteral("privacy"));
    ASSERT_TRUE(privacy && testsupport::exposed(privacy));
    QPointer<QWidget> main = openMain();
    ASSERT_TRUE(main);

    // New Window answers its shortcut on the shown main window.
    QMenu* file = static_cast<MainWindow*>(main.data())->menuBar()->actions().front()->menu();
    ASSERT_EQ(file->actions().front()->text(), "New Window");
    EXPECT_EQ(file->actions().front()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
    main->activateWindow();
    ASSERT_TRUE(testsupport::active(main));
    // Sent to the native window, not to a widget, so the key takes the way of a real one and has
    // to be recognised as a shortcut.
    QTest::keyClick(main->windowHandle(), Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(spinUntil([&] { return app().scenes().windows(QStringLiteral("main")).size() == 2; }));
    const QList<QWidget*> mains = app().scenes().windows(QStringLiteral("main"));
    // Runs over a list fetched beforehand, which closing the windows does not change.
    for (QWidget* window : mains)
        window->close();
    ASSERT_TRUE(spinUntil([&] { return app().scenes().windows(QStringLiteral("main")).isEmpty(); }));
    ASSERT_TRUE(privacy) << "the other window stays";

    // A second start of the program, through the real socket.
    const QString path = home().runtimeDir() + QStringLiteral("/activate-test");
    RunningInstance running(path);
    ASSERT_TRUE(running.listen());
    // The test makes this connection itself. Naming the program as the receiver ends the
    // connection when the program goes.
    QObject::connect(&running, &RunningInstance::activated, &app(), [this] { app().activate(); });
    // -1 means the other thread has not finished; afterwards it holds 1 for a successful hand-over
    // and 0 for none.
    std::atomic<int> handedOff{-1};
    // The hand-over waits for the running side to read its word, and that side answers from this
    // thread's event loop. Run here it would wait for itself, so it gets a thread of its own.
    std::thread second([&] { handedOff = RunningInstance(path).handOff() ? 1 : 0; });
    // Kept in a variable and checked after the join: an ASSERT failing here would leave the test
    // with the thread still joinable, and destroying such a thread ends the whole process.
    const bool back = spinUntil([&] { return app().scenes().windows(QStringLiteral("main")).size() == 1; });
    // The second start ends once the running program has read its word.
    spinUntil([&] { return handedOff != -1; });
    second.join();
    EXPECT_TRUE(back) << "a main window opens again";
    EXPECT_EQ(handedOff, 1);
    // Activated again with the window there: it comes forward, no second one.
    app().activate();
    // activate() is called directly this time, without the socket, as only its effect on an open
    // window is in question.
    EXPECT_EQ(app().scenes().windows(QStringLiteral("main")).size(), 1);

    // Nothing listens at a path without a server: the start runs on its own.
    EXPECT_FALSE(RunningInstance(home().runtimeDir() + QStringLiteral("/nobody")).handOff());
    // An instance without a path, which is what a missing runtime folder leads to, has nobody to
    // hand over to either.
    EXPECT_FALSE(RunningInstance(QString()).handOff());
}

// The socket through which a second start hands over is the user's alone,
// and only the program's own word brings a window forward: a client that
// writes anything else is let go without it.
TEST_F(ApplicationTest, TheActivationSocketIsTheUsersAndAnswersOnlyItsWord) {
    const QString path = home().runtimeDir() + QStringLiteral("/activate-word");
    RunningInstance running(path);
    ASSERT_TRUE(running.listen());
    // The bits for group and others together, so one comparison with zero covers all six.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                      QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(QFileInfo(path).permissions() & others, QFile::Permissions()) << "owner only";
    int activations = 0;
    QObject::connect(&running, &RunningInstance::activated, [&] { ++activations; });
    // Two near misses of "activate": the first differs in the case of one letter and the second
    // contains it whole, so comparing without case or searching within the text would let one of
    // them through.
    for (const QByteArray& word : {QByteArrayLiteral("activatE\n"), QByteArrayLiteral("deactivate\n")}) {
        QLocalSocket client;
        client.connectToServer(path);
        ASSERT_TRUE(spinUntil([&] { return client.state() == QLocalSocket::ConnectedState; }));
        client.write(word);
        // The program reads as many bytes as its word has and hangs up.
        ASSERT_TRUE(spinUntil([&] { return client.state() == QLocalSocket::UnconnectedState; })) << word.data();
        // Checked after the program has hung up, when it has finished with the client and a wrong
        // activation would have been counted.
        EXPECT_EQ(activations, 0) << word.data();
    }
    // The same server must still answer a proper start after refusing the two clients; otherwise
    // the zero counts above could come from a server that never answers.
    std::atomic<int> handedOff{-1};
    std::thread second([&] { handedOff = RunningInstance(path).handOff() ? 1 : 0; });
    // An EXPECT, so that a timeout still leads on to the join.
    EXPECT_TRUE(spinUntil([&] { return activations == 1 && handedOff != -1; }));
    second.join();
    EXPECT_EQ(handedOff, 1);
}

// The socket lives only in an absolute runtime folder that exists; without
// one the program runs on its own rather than making a socket elsewhere.
TEST_F(ApplicationTest, TheActivationSocketLivesOnlyInTheRuntimeFolder) {
    // Remembered because the cases overwrite the variable for the whole process; the last line of
    // the test puts it back for those that follow.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct Case {
        const char* what;
        QByteArray folder;
        QString path;
    };
    // The relative folder does exist, so that row shows that existing is not enough, and the
    // missing one shows that being absolute is not enough.
    const Case cases[] = {
        {"the runtime folder", runtime,
         QString::fromUtf8(runtime) + QStringLiteral("/" KESTOVA_APP_ID ".activate")},
        {"none", QByteArray(), QString()},
        {"a relative folder that exists", QByteArrayLiteral("."), QString()},
        {"a folder that does not exist", runtime + "/missing", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The row called "none" sets the variable to an empty value; it does not remove it.
        qputenv("XDG_RUNTIME_DIR", c.folder);
        EXPECT_EQ(RunningInstance::defaultPath(), c.path);
    }
    qputenv("XDG_RUNTIME_DIR", runtime);
}

// Every window but the main ones closes with Escape and with Ctrl+W, typed on
// the shown window wherever it put the focus; the main window keeps Escape.
TEST_F(ApplicationTest, ToolWindowsCloseWithEscapeAndControlW) {
    useLibraryOfTwoFamilies();
    QPointer<QWidget> main = openMain();
    ASSERT_TRUE(main);
    // Both families are loaded first, so the windows opened below find a filled library.
    ASSERT_TRUE(spinUntil([&] { return app().model().families().size() == 2; }));
    struct Key {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const Key keys[] = {{"Escape", Qt::Key_Escape, Qt::NoModifier}, {"Ctrl+W", Qt::Key_W, Qt::ControlModifier}};
    for (const char* id : {"compare", "duplicates", "css-export", "vision", "settings", "privacy"}) {
        for (const Key& key : keys) {
            SCOPED_TRACE(std::string(id) + " " + key.name);
            // Opened anew for each key, as the key before it has closed the window.
            QPointer<QWidget> window = app().scenes().open(QString::fromLatin1(id));
            ASSERT_TRUE(window);
            window->activateWindow();
            // Keys are typed only once the window is active, because shortcuts are matched against
            // the active window.
            ASSERT_TRUE(testsupport::active(window));
            QTest::keyClick(window->windowHandle(), key.key, key.modifiers);
            // The pointer turns null only when the window is deleted, so one that was merely
            // hidden would fail here.
            ASSERT_TRUE(testsupport::waitFor([&] { return window.isNull(); }));
            EXPECT_TRUE(app().scenes().windows(QString::fromLatin1(id)).isEmpty());
        }
    }
    main->activateWindow();
    ASSERT_TRUE(testsupport::active(main));
    QTest::keyClick(main->windowHandle(), Qt::Key_Escape);
    // Gives a close that was only queued the chance to happen before the window is looked at.
    QCoreApplication::processEvents();
    EXPECT_TRUE(main && main->isVisible()) << "Escape leaves the main window open";
}

// An Escape that something inside a tool window answers is that control's:
// the open list of a menu closes and the window stays; the next Escape,
// which nothing inside takes, closes the window.
TEST_F(ApplicationTest, AnEscapeTakenInsideAToolWindowLeavesItOpen) {
    useLibraryOfTwoFamilies();
    ASSERT_TRUE(openMain());
    ASSERT_TRUE(spinUntil([&] { return app().model().families().size() == 2; }));
    QPointer<QWidget> window = app().scenes().open(ReferenceView::sceneID);
    ASSERT_TRUE(window);
    auto* view = window->findChild<ReferenceView*>();
    ASSERT_NE(view, nullptr);
    // The picker can take the focus only when it is shown, and the editor around it appears after
    // the window does.
    ASSERT_TRUE(spinUntil([&] { return view->showsEditor() && view->classPicker()->isVisible(); }));
    window->activateWindow();
    ASSERT_TRUE(testsupport::active(window));

    // The class menu opened from the keyboard, and Escape typed in its list.
    QComboBox* picker = view->classPicker();
    picker->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(spinUntil([&] { return picker->hasFocus(); }));
    // F4 opens the list of a combo box that has the focus.
    QTest::keyClick(window->windowHandle(), Qt::Key_F4);
    ASSERT_TRUE(spinUntil([] { return QApplication::activePopupWidget() != nullptr; }));
    // Sent to the open list, which is where a key pressed at this moment would go.
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([] { return QApplication::activePopupWidget() == nullptr; }));
    // If the same Escape had also queued a close of the window, it would take effect here and the
    // next check would see it.
    QCoreApplication::processEvents();
    ASSERT_TRUE(window) << "the menu's Escape left the window open";
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(picker->currentText(), QStringLiteral("Choose")) << "and chose nothing";

    // With the list closed, nothing inside answers the key, so this one reaches the window.
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(testsupport::waitFor([&] { return window.isNull(); }));
}

// Escape in the glyph window's search clears the search first, as in the
// main window's; the window closes on the next Escape, which nothing takes.
TEST_F(ApplicationTest, AnEscapeInTheGlyphSearchClearsItBeforeClosingTheWindow) {
    useLibraryOfTwoFamilies();
    ASSERT_TRUE(openMain());
    ASSERT_TRUE(spinUntil([&] { return app().model().families().size() == 2; }));
    // Tells the model which family to show before the window opens on it.
    app().model().showGlyphs(app().model().families().front());
    QPointer<QWidget> window = app().scenes().open(QStringLiteral("glyphs"));
    ASSERT_TRUE(window);
    auto* view = window->findChild<GlyphsView*>();
    ASSERT_NE(view, nullptr);
    window->activateWindow();
    ASSERT_TRUE(testsupport::active(window));
    QTest::mouseClick(view->searchField(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return view->searchField()->hasFocus(); }));
    QTest::keyClicks(view->searchField(), "zz");
    // Makes sure there is something to clear; with an empty search the first Escape would rightly
    // close the window.
    ASSERT_EQ(view->query(), "zz");

    // Sent to the window and not to the field, so the way from one to the other is part of the
    // test.
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    ASSERT_TRUE(window) << "the Escape cleared the search and left the window open";
    EXPECT_TRUE(window->isVisible());
    // The view's query and the field's text are checked separately, since one could be cleared and
    // the other left behind.
    EXPECT_EQ(view->query(), "");
    EXPECT_EQ(view->searchField()->text(), "");
    // The focus stays in the field, so the second Escape starts from the same place and differs
    // only in finding the search empty.
    EXPECT_TRUE(view->searchField()->hasFocus());

    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(testsupport::waitFor([&] { return window.isNull(); }));
}

namespace {

// The shown windows and dialogs of the program.
QList<QWidget*> shownWindows() {
    // Windows that are closed but not yet deleted are left out by the visibility test, and helper
    // widgets by the question whether they take the program's commands.
    QList<QWidget*> out;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && ProgramCommands::takesCommands(widget))
            out << widget;
    return out;
}

} // namespace

// New Window, Settings… and Quit answer their keys in every window of the
// program and in the first-start sheet, pressed on the window in front as a
// person presses them.
TEST_F(ApplicationTest, TheProgramsKeysAnswerInEveryWindowAndSheet) {
    // These are ids of windows, except "welcome", which bringForward() below turns into the
    // first-start sheet.
    const QStringList fronts = {QStringLiteral("welcome"),  QStringLiteral("main"),       QStringLiteral("compare"),
                                QStringLiteral("vision"),   QStringLiteral("settings"),   QStringLiteral("duplicates"),
                                QStringLiteral("glyphs"),   QStringLiteral("css-export"), QStringLiteral("reference"),
                                QStringLiteral("privacy")};
    // Counts only visible main windows, so one that is closed and waiting for deletion does not
    // upset the comparison.
    const auto visibleMains = [this] {
        int n = 0;
        for (QWidget* window : app().scenes().windows(QStringLiteral("main")))
            n += window->isVisible() ? 1 : 0;
        return n;
    };
    // Every window closed and gone, as the event loop leaves them, so the
    // next case opens its windows afresh.
    const auto closeAll = [] {
        QApplication::closeAllWindows();
        const bool closed = spinUntil([] { return shownWindows().isEmpty(); });
        // Deferred deletions wait for an event loop of the right level, which the test is not
        // running, so they are carried out by hand. Without this a closed window could still be
        // found under its id by the next case.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return closed;
    };
    // The window in front: one opened by its id, or the first-start sheet
    // over a new main window.
    const auto bringForward = [this](const QString& id) -> QWidget* {
        QWidget* front = nullptr;
        if (id == QStringLiteral("welcome")) {
            // Taking the mark back makes the new main window show the sheet again, which an
            // earlier round may have marked as seen.
            defaults().setValue(QStringLiteral("welcomeSeen"), false);
            app().scenes().open(QStringLiteral("main"));
            // The assignment inside the condition is intended: it keeps the sheet that was found
            // as the window in front.
            spinUntil([&front] { return (front = QApplication::activeModalWidget()) != nullptr; });
        } else {
            // The mark is set before opening, so that no sheet covers the window and takes its
            // keys.
            AppPaths::markWelcomeSeen(defaults());
            front = app().scenes().open(id);
        }
        if (!front)
            return nullptr;
        front->show();
        front->raise();
        front->activateWindow();
        // A window that did not become active is reported as null, so the caller stops at its
        // ASSERT and does not type into the wrong window.
        return testsupport::active(front) ? front : nullptr;
    };

    // Each key gets its own freshly opened window, because each of them changes which windows are
    // open.
    for (const QString& id : fronts) {
        SCOPED_TRACE(id.toStdString());
        QWidget* front = bringForward(id);
        ASSERT_NE(front, nullptr);
        // The starting number differs: it is 1 for the main window and the sheet but 0 for a tool
        // window alone, so only the increase is compared.
        const int mains = visibleMains();
        QTest::keyClick(front->windowHandle(), Qt::Key_N, Qt::ControlModifier);
        EXPECT_TRUE(spinUntil([&] { return visibleMains() == mains + 1; })) << "Ctrl+N";
        ASSERT_TRUE(closeAll());

        front = bringForward(id);
        ASSERT_NE(front, nullptr);
        QTest::keyClick(front->windowHandle(), Qt::Key_Comma, Qt::ControlModifier);
        EXPECT_TRUE(spinUntil([this] {
            const QList<QWidget*> settings = app().scenes().windows(QStringLiteral("settings"));
            // When the settings window is itself in front it is already open, and the count of 1
            // then says that the key made no second one.
            return settings.size() == 1 && settings.front()->isVisible();
        })) << "Ctrl+,";
        ASSERT_TRUE(closeAll());

        front = bringForward(id);
        ASSERT_NE(front, nullptr);
        QTest::keyClick(front->windowHandle(), Qt::Key_Q, Qt::ControlModifier);
        EXPECT_TRUE(spinUntil([] { return shownWindows().isEmpty(); })) << "Ctrl+Q";
        // Nothing is shown any more at this point; the call still carries out the pending
        // deletions before the next id.
        ASSERT_TRUE(closeAll());
    }
}

// Turning a catalog family on from the keyboard says why nothing happened,
// naming the key that was pressed: Space in the results, the command's name
// for its own key.
TEST_F(ApplicationTest, TheCatalogNoteNamesTheKeyThatWasPressed) {
    useLibraryOfTwoFamilies();
    AppPaths::markWelcomeSeen(defaults());
    MainWindow* window = openMain();
    AppModel& model = app().model();
    ASSERT_TRUE(spinUntil([&] { return model.isReady() && model.visible().size() == 2; }));
    // A catalog family made up by hand and put straight into the model, so the test asks no
    // service for it.
    FamilySummary catalog;
    catalog.id = -7;
    catalog.name = QStringLiteral("Catalog Sans");
    catalog.foundry = QStringLiteral("Unknown");
    catalog.faceCount = 1;
    catalog.provider = QStringLiteral("Google Fonts");
    model.providerFamilies.set({catalog});
    model.selection.set({catalog.id});
    // Confirms that the model finds the made-up family behind the selected id; without it the keys
    // below would act on an empty selection.
    ASSERT_EQ(model.selectedFamilies().size(), 1u);
    window->activateWindow();
    ASSERT_TRUE(testsupport::active(window));

    QTest::keyClick(window->windowHandle(), Qt::Key_T, Qt::ControlModifier);
    // The command's own key leads to its menu title in quotation marks.
    EXPECT_EQ(model.toast(), QStringLiteral("\u201CTurn Selected On or Off\u201D only works on fonts already in your "
                                            "library. Use a row's switch to add it from Google Fonts."));

    auto* grid = window->content()->findChild<FamilyGridView*>();
    ASSERT_NE(grid, nullptr);
    // Space belongs to the results only while they have the focus, so the focus is moved there
    // before the key is typed.
    grid->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(spinUntil([&] { return grid->hasFocus(); }));
    QTest::keyClick(window->windowHandle(), Qt::Key_Space);
    // The second note has replaced the first, and only the name of the key differs between them.
    EXPECT_EQ(model.toast(), QStringLiteral("Space only works on fonts already in your library. Use a row's switch "
                                            "to add it from Google Fonts."));
}
