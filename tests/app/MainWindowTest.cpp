#include "app/ContentView.h"
#include "app/DetailsPane.h"
#include "app/MainWindow.h"
#include "app/TitleBar.h"
#include "app/TopBar.h"
#include "app/WindowRules.h"
#include "browser/FamilyDetailView.h"
#include "theme/Controls.h"
#include "model/AppModel.h"
#include "paths/AppPaths.h"
#include "platform/UserDefaults.h"
#include "results/FamilyGridView.h"
#include "results/FamilyTable.h"
#include "results/ResultsView.h"
#include "theme/Themed.h"

#include "../model/ModelFixtures.h"
#include "TestHome.h"
#include "WindowWaits.h"

#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using testsupport::IsolatedTest;

namespace {

class MainWindowTest : public IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        defaults_ = std::make_unique<UserDefaults>(home().path("config/settings.json"));
        model_ = std::make_unique<AppModel>(*defaults_);
    }
    void TearDown() override {
        model_.reset();
        defaults_.reset();
        IsolatedTest::TearDown();
    }
    AppModel& model() { return *model_; }
    UserDefaults& defaults() { return *defaults_; }

private:
    std::unique_ptr<UserDefaults> defaults_;
    std::unique_ptr<AppModel> model_;
};

void key(QWidget* target, Qt::Key k) {
    QTest::keyClick(target, k);
}

} // namespace

TEST_F(MainWindowTest, SearchFieldEscapeClearsThenLeaves) {
    QWidget window;
    SearchCapsuleView search(model(), &window);
    window.show();
    ASSERT_TRUE(testsupport::active(&window));
    search.field()->clearFocus();
    EXPECT_EQ(search.placeholderText(), "Search");
    EXPECT_FALSE(search.expanded());

    search.field()->setFocus();
    EXPECT_TRUE(search.focused());
    EXPECT_EQ(search.placeholderText(), "Search families, foundries, styles, tags");
    QTest::keyClicks(search.field(), "gara");
    EXPECT_EQ(model().searchText(), "gara");
    EXPECT_TRUE(search.clearButtonShown());
    EXPECT_EQ(search.placeholderText(), "");

    key(search.field(), Qt::Key_Escape);
    EXPECT_EQ(model().searchText(), "");
    EXPECT_TRUE(search.field()->hasFocus()) << "the first Escape keeps the focus";
    key(search.field(), Qt::Key_Escape);
    EXPECT_FALSE(search.field()->hasFocus());
    EXPECT_FALSE(search.focused());
    EXPECT_FALSE(search.expanded());
    EXPECT_EQ(search.placeholderText(), "Search");

    // Text set elsewhere shows in the field; leaving with text keeps it wide.
    model().searchText.set("lob");
    EXPECT_EQ(search.field()->text(), "lob");
    EXPECT_TRUE(search.expanded());

    // Ctrl+. is the same way out.
    search.field()->setFocus();
    ASSERT_TRUE(search.field()->hasFocus());
    QTest::keyClick(search.field(), Qt::Key_Period, Qt::ControlModifier);
    EXPECT_EQ(model().searchText(), "");
    EXPECT_TRUE(search.field()->hasFocus());
    QTest::keyClick(search.field(), Qt::Key_Period, Qt::ControlModifier);
    EXPECT_FALSE(search.field()->hasFocus());
    EXPECT_EQ(search.field()->text(), "") << "no full stop typed";
}

// Escape on the empty search field leaves it, and the keys go back to the
// list that was the window's default focus: Down moves the selection at once.
TEST_F(MainWindowTest, LeavingTheSearchWithEscapeGivesTheKeysBackToTheList) {
    const auto row = modelfixtures::family;
    model().families.set({row(1, "Alpha"), row(2, "Beta"), row(3, "Gamma")});
    model().refilter();
    AppPaths::markWelcomeSeen(defaults());
    MainWindow window(model());
    window.resize(1366, 768);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(testsupport::active(&window));
    auto* results = window.content()->findChild<ResultsView*>();
    ASSERT_NE(results, nullptr);
    QLineEdit* search = window.content()->titleBar()->strip()->search()->field();
    for (const AppModel::ViewMode mode : {AppModel::ViewMode::rows, AppModel::ViewMode::list}) {
        SCOPED_TRACE(int(mode));
        model().viewMode.set(mode);
        QTest::mouseClick(search, Qt::LeftButton);
        ASSERT_TRUE(testsupport::waitFor([&] { return search->hasFocus(); }));
        QTest::keyClicks(search, "Al");
        ASSERT_EQ(model().searchText(), "Al");
        key(search, Qt::Key_Escape);
        ASSERT_TRUE(search->hasFocus()) << "the first Escape clears the text";
        key(search, Qt::Key_Escape);
        EXPECT_FALSE(search->hasFocus());
        QWidget* list = results->currentContent();
        ASSERT_TRUE(list == results->grid() || list == results->table());
        EXPECT_TRUE(testsupport::waitFor([&] { return list->hasFocus(); }))
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "no focus");
    }
    // In rows the arrows move through the list straight away.
    model().viewMode.set(AppModel::ViewMode::rows);
    model().selection.set({});
    model().focusedID.set(std::nullopt);
    QTest::mouseClick(search, Qt::LeftButton);
    key(search, Qt::Key_Escape);
    ASSERT_TRUE(testsupport::waitFor([&] { return results->grid()->hasFocus(); }));
    QTest::keyClick(window.windowHandle(), Qt::Key_Down);
    EXPECT_EQ(model().focusedID(), std::optional<FamilyID>(1));
}

TEST_F(MainWindowTest, TopBarFormsByWidthAndMode) {
    TopBar bar(model());
    bar.show();
    // Before a measurement the full form shows.
    struct Case {
        int width;
        bool compact;
    };
    for (const Case& c : {Case{639, true}, Case{640, false}, Case{900, false}, Case{500, true}}) {
        bar.resize(c.width, bar.height());
        EXPECT_EQ(bar.compact(), c.compact) << c.width;
        EXPECT_EQ(bar.previewLabel()->isVisibleTo(&bar), !c.compact) << c.width;
        EXPECT_EQ(bar.sizeLabel()->isVisibleTo(&bar), !c.compact) << c.width;
        EXPECT_EQ(bar.sizeValue()->isVisibleTo(&bar), !c.compact) << c.width;
        EXPECT_EQ(bar.textField()->minimumWidth(), c.compact ? 100 : 150);
    }
    model().previewSize.set(12.6);
    EXPECT_EQ(bar.sizeValue()->text(), "12 pt");
    model().previewSize.set(200);
    EXPECT_EQ(bar.sizeValue()->text(), "200 pt");
    EXPECT_EQ(bar.slider()->accessibleDescription(), "200 points");
    // Moving the slider writes the model.
    bar.slider()->setValue(3050);
    EXPECT_DOUBLE_EQ(model().previewSize(), 30.5);

    model().viewMode.set(AppModel::ViewMode::list);
    EXPECT_FALSE(bar.textField()->isVisibleTo(&bar));
    EXPECT_FALSE(bar.slider()->isVisibleTo(&bar));
    EXPECT_TRUE(bar.viewSwitch()->isVisibleTo(&bar));
    EXPECT_TRUE(bar.optionsButton()->isVisibleTo(&bar));
    // Neither switch button is selected in list mode; a click picks its layout.
    EXPECT_FALSE(bar.viewSwitch()->rowsButton()->fill().has_value());
    EXPECT_FALSE(bar.viewSwitch()->gridButton()->fill().has_value());
    QTest::mouseClick(bar.viewSwitch()->gridButton(), Qt::LeftButton);
    EXPECT_EQ(model().viewMode(), AppModel::ViewMode::grid);
    EXPECT_TRUE(bar.viewSwitch()->gridButton()->fill().has_value());
    EXPECT_TRUE(bar.textField()->isVisibleTo(&bar));
}

// The size slider from the keyboard: whole points per arrow, ten per page,
// the ends of the range at Home and End.
TEST_F(MainWindowTest, TheSizeSliderMovesInWholePointsFromTheKeyboard) {
    TopBar bar(model());
    bar.resize(900, bar.height());
    bar.show();
    ASSERT_TRUE(testsupport::active(&bar));
    bar.slider()->setFocus();
    model().previewSize.set(48);
    struct Step {
        Qt::Key key;
        double size;
    };
    const Step steps[] = {
        {Qt::Key_Right, 49}, {Qt::Key_Up, 50},    {Qt::Key_Left, 49},  {Qt::Key_Down, 48},
        {Qt::Key_PageUp, 58}, {Qt::Key_PageDown, 48}, {Qt::Key_End, 200}, {Qt::Key_PageUp, 200},
        {Qt::Key_Home, 12},  {Qt::Key_Left, 12},
    };
    for (const Step& step : steps) {
        QTest::keyClick(bar.slider(), step.key);
        EXPECT_DOUBLE_EQ(model().previewSize(), step.size) << QKeySequence(step.key).toString().toStdString();
        EXPECT_EQ(bar.sizeValue()->text(), QStringLiteral("%1 pt").arg(int(step.size)));
    }
}

// The switch shows the model's mode whatever is clicked, the chosen mode too.
TEST_F(MainWindowTest, ViewSwitchShowsOnlyTheModelsMode) {
    TopBar bar(model());
    bar.show();
    ASSERT_TRUE(testsupport::exposed(&bar));
    ViewModeToggle* toggle = bar.viewSwitch();
    struct Step {
        const char* click; // "rows" or "grid"
        AppModel::ViewMode mode;
    };
    model().viewMode.set(AppModel::ViewMode::rows);
    for (const Step& step : {Step{"rows", AppModel::ViewMode::rows}, Step{"rows", AppModel::ViewMode::rows},
                             Step{"grid", AppModel::ViewMode::grid}, Step{"grid", AppModel::ViewMode::grid},
                             Step{"rows", AppModel::ViewMode::rows}}) {
        const bool rows = std::string(step.click) == "rows";
        QTest::mouseClick(rows ? toggle->rowsButton() : toggle->gridButton(), Qt::LeftButton);
        ASSERT_EQ(model().viewMode(), step.mode) << step.click;
        const bool rowsShown = step.mode == AppModel::ViewMode::rows;
        EXPECT_EQ(toggle->rowsButton()->isChecked(), rowsShown) << step.click;
        EXPECT_EQ(toggle->gridButton()->isChecked(), !rowsShown) << step.click;
        EXPECT_EQ(toggle->rowsButton()->fill().has_value(), rowsShown) << step.click;
        EXPECT_EQ(toggle->gridButton()->fill().has_value(), !rowsShown) << step.click;
    }
}

TEST_F(MainWindowTest, OptionsMenuSetsTheModel) {
    TopBar bar(model());
    const auto titles = [](QMenu* menu) {
        QStringList out;
        for (QAction* action : menu->actions())
            if (action->isSeparator() && !action->text().isEmpty())
                out << action->text();
        return out;
    };
    std::unique_ptr<QMenu> menu(bar.buildMenu(nullptr));
    EXPECT_EQ(titles(menu.get()), (QStringList{"Sample Text", "Scaling", "Sort By", "Row Density"}));
    for (QAction* action : menu->actions())
        if (action->text() == "Pangram")
            action->trigger();
    EXPECT_EQ(model().previewText(), "The quick brown fox jumps over the lazy dog");
    EXPECT_EQ(bar.textField()->text(), "The quick brown fox jumps over the lazy dog");
    model().viewMode.set(AppModel::ViewMode::grid);
    menu.reset(bar.buildMenu(nullptr));
    EXPECT_EQ(titles(menu.get()), (QStringList{"Sample Text", "Scaling", "Sort By"}));
    for (QAction* action : menu->actions()) {
        if (action->text() == "Pangram") {
            EXPECT_TRUE(action->isChecked());
        }
        if (action->text() == "Most Styles")
            action->trigger();
    }
    EXPECT_EQ(model().sort(), FamilySort::styles);
}

TEST_F(MainWindowTest, DetailsPaneWidthAndDrags) {
    model().showDetail.set(true);
    DetailColumn column(model());
    column.resize(1000, 600);
    column.show();
    DetailsPane* pane = column.detailsPane();
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->width(), 360) << "first launch";
    EXPECT_EQ(pane->hintText(), "No families to show.");

    pane->dragMoved(-1000);
    EXPECT_EQ(defaults().doubleValue(DetailsPane::widthKey), 560.0);
    pane->dragMoved(-50); // still measured from the width when the drag began
    EXPECT_EQ(defaults().doubleValue(DetailsPane::widthKey), 410.0);
    pane->dragEnded();
    EXPECT_FALSE(pane->dragStart().has_value());
    // A new drag starts from the stored width.
    pane->dragMoved(1000);
    EXPECT_EQ(defaults().doubleValue(DetailsPane::widthKey), 300.0);
    pane->dragMoved(20);
    EXPECT_EQ(defaults().doubleValue(DetailsPane::widthKey), 390.0);
    pane->dragEnded();
    QCoreApplication::processEvents();
    EXPECT_EQ(pane->width(), 390);
    // In a narrow column the pane gives way only after the results did, and
    // not below 230.
    column.resize(300, 600);
    EXPECT_EQ(pane->width(), 230);
    // A stored width below the minimum reads as 230.
    defaults().setValue(DetailsPane::widthKey, 100.0);
    EXPECT_EQ(pane->preferredWidth(), 230);
}

TEST_F(MainWindowTest, DetailsPaneHandsOneDetailViewEachFamily) {
    const auto row = modelfixtures::family;
    model().families.set({row(1, "Alpha"), row(2, "Beta")});
    model().refilter();
    model().showDetail.set(true);
    model().focusedID.set(1);
    DetailColumn column(model());
    column.resize(1000, 600);
    column.show();
    auto* view = column.detailsPane()->findChild<FamilyDetailView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->family()->name, "Alpha");

    // Another family, then a new summary of it: the same view shows both.
    model().focusedID.set(2);
    EXPECT_EQ(column.detailsPane()->findChild<FamilyDetailView*>(), view);
    EXPECT_EQ(view->family()->name, "Beta");
    FamilyList changed = model().families();
    changed[1].tags.insert("Casual");
    model().families.set(changed);
    model().refilter();
    EXPECT_EQ(view->family()->tags.count("Casual"), 1u);

    // "Show All" asks the window for the glyph browser.
    MainWindow window(model());
    QStringList requested;
    QObject::connect(&window, &MainWindow::windowRequested, [&](const QString& id) { requested.append(id); });
    QMetaObject::invokeMethod(&window, "openWindow", Q_ARG(QString, QStringLiteral("glyphs")));
    EXPECT_EQ(requested, QStringList{"glyphs"});
}

TEST_F(MainWindowTest, ANarrowedDetailsPaneMakesRoomForTheSubtitlesSecondLine) {
    FamilySummary alpha = modelfixtures::family(1, "Alpha");
    alpha.foundry = "Kestova";
    alpha.faceCount = 3;
    alpha.fileCount = 3;
    model().families.set({alpha});
    model().refilter();
    model().showDetail.set(true);
    model().focusedID.set(1);
    defaults().setValue(DetailsPane::widthKey, DetailsPaneRules::dragMaximum);
    // Shown at the pane's widest with the subtitle on one line, then
    // narrowed with the window as a user does: the style text takes a line
    // of its own and the state row below moves down instead of being drawn
    // over it.
    DetailColumn column(model());
    column.resize(1200, 600);
    column.show();
    ASSERT_TRUE(testsupport::exposed(&column));
    auto* view = column.detailsPane()->findChild<FamilyDetailView*>();
    ASSERT_NE(view, nullptr);
    QWidget* header = view->section("header");
    const auto shown = [header](const QString& text) -> QLabel* {
        for (QLabel* label : header->findChildren<QLabel*>()) {
            if (label->isVisibleTo(header) && label->text() == text)
                return label;
        }
        return nullptr;
    };
    const auto place = [header](QWidget* widget) { return QRect(widget->mapTo(header, QPoint()), widget->size()); };
    const auto texts = [header] {
        QStringList all;
        for (QLabel* label : header->findChildren<QLabel*>())
            if (label->isVisibleTo(header))
                all.append(label->text());
        return all.join("|").toStdString() + " " + std::to_string(header->width());
    };
    ASSERT_TRUE(testsupport::spinUntil([&] { return shown("Kestova \u00B7 3 styles in 3 files") != nullptr; })) << texts();
    column.resize(500, 600);
    ASSERT_TRUE(testsupport::spinUntil([&] { return shown("3 styles in 3 files") != nullptr; })) << texts();
    QLabel* styles = shown("3 styles in 3 files");
    QLabel* state = header->findChild<QLabel*>("state");
    ASSERT_NE(state, nullptr);
    // The layouts settle in turns.
    testsupport::spinUntil([&] { return place(styles).bottom() < place(state).top(); });
    EXPECT_LT(place(styles).bottom(), place(state).top());
    EXPECT_LT(place(shown("Kestova")).bottom(), place(styles).top());
}

TEST_F(MainWindowTest, DeleteSheetRunsOnlyFromItsButton) {
    int deletes = 0;
    {
        DeleteSheet sheet("Delete “Display”?", "The collection is removed.", "Delete Collection", [&] { ++deletes; });
        sheet.show();
        ASSERT_TRUE(testsupport::active(&sheet));
        QCoreApplication::processEvents();
        EXPECT_EQ(sheet.width(), 440);
        EXPECT_FALSE(sheet.deleteButton()->hasFocus());
        EXPECT_FALSE(sheet.cancelButton()->hasFocus());
        key(&sheet, Qt::Key_Return);
        EXPECT_EQ(deletes, 0);
        EXPECT_TRUE(sheet.isVisible());
        key(&sheet, Qt::Key_Escape);
        EXPECT_EQ(deletes, 0);
        EXPECT_FALSE(sheet.isVisible());
    }
    DeleteSheet sheet("Delete?", "Gone for good.", "Delete", [&] { ++deletes; });
    sheet.show();
    QTest::mouseClick(sheet.deleteButton(), Qt::LeftButton);
    EXPECT_EQ(deletes, 1);
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_FALSE(sheet.isVisible());
}

TEST_F(MainWindowTest, FrameTogglesAndTheContentEdge) {
    MainWindow window(model());
    window.resize(1200, 800);
    window.show();
    ASSERT_TRUE(testsupport::exposed(&window));
    ContentView* content = window.content();
    ASSERT_NE(content, nullptr);
    // The search capsule begins at the detail column's edge.
    const double edge = model().contentLeft();
    EXPECT_GT(edge, 200);
    SearchCapsuleView* search = content->titleBar()->strip()->search();
    EXPECT_NEAR(search->mapTo(&window, QPoint(0, 0)).x(), edge, 1);

    // Hiding the sidebar moves the edge; the capsule then sits 8 after the button.
    content->toggleSidebar();
    EXPECT_EQ(content->columns(), SidebarColumns::Visibility::detailOnly);
    QCoreApplication::processEvents();
    EXPECT_LT(model().contentLeft(), 10);
    EXPECT_DOUBLE_EQ(model().searchInset(), 8);
    content->toggleSidebar();
    EXPECT_EQ(content->columns(), SidebarColumns::Visibility::all);

    // The details toggle.
    IconButton* details = content->titleBar()->detailsToggle();
    EXPECT_EQ(details->accessibleName(), "Show Details");
    EXPECT_EQ(details->toolTip(), "Open the details panel");
    EXPECT_EQ(window.minimumSize(), QSize(620, 480));
    QTest::mouseClick(details, Qt::LeftButton);
    EXPECT_TRUE(model().showDetail());
    EXPECT_EQ(details->accessibleName(), "Hide Details");
    EXPECT_EQ(details->toolTip(), "Close the details panel");
    EXPECT_NE(content->detailColumn()->detailsPane(), nullptr);
    // 740 at least, more where the sidebar, the compact top bar and the pane
    // need it.
    EXPECT_EQ(window.minimumSize(),
              QSize(std::max(740, window.host()->minimumSizeHint().width()), 480));
    EXPECT_GT(window.minimumWidth(), 740) << "the sidebar, 370 of top bar and the pane";

    // The rule under the top bar is left out in grid mode.
    auto* results = static_cast<ResultsColumn*>(content->detailColumn()->resultsColumn());
    EXPECT_TRUE(results->rule()->isVisibleTo(results));
    model().viewMode.set(AppModel::ViewMode::grid);
    EXPECT_FALSE(results->rule()->isVisibleTo(results));
}

TEST_F(MainWindowTest, WindowFitMovesOnlyWhatLiesOutside) {
    MainWindow window(model());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    window.setGeometry(screen.x() + 10, screen.y() + 10, 640, 480);
    window.show();
    ASSERT_TRUE(testsupport::exposed(&window));
    EXPECT_EQ(window.fits(), 0) << "a window already inside is not touched";
    window.move(screen.right() - 100, screen.bottom() - 100);
    window.fitToScreen();
    EXPECT_EQ(window.fits(), 1);
    EXPECT_TRUE(screen.contains(window.frameGeometry())) << "moved back inside";
    window.fitToScreen();
    EXPECT_EQ(window.fits(), 1);
}

// A size applied after the window was fitted (a window manager granting a
// request made before it framed the window) that is larger than the visible
// area is fitted again at once; one just the visible area's size is left to
// the user.
TEST_F(MainWindowTest, AWindowGrownPastTheScreenAfterItsFitIsFittedAgain) {
    MainWindow window(model());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    window.setGeometry(screen.x() + 10, screen.y() + 10, 640, 480);
    window.show();
    ASSERT_TRUE(testsupport::exposed(&window));
    const int fits = window.fits();
    window.resize(screen.width() + 200, screen.height() + 100);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_GT(window.fits(), fits);
    EXPECT_TRUE(screen.contains(window.frameGeometry()));

    // Fitted, it is exactly the size of the visible area, which is not past
    // it: moved partly out by the user, it stays where it was put.
    ASSERT_EQ(window.frameGeometry().size(), screen.size());
    const int fitted = window.fits();
    const QPoint put = window.pos() + QPoint(20, 40);
    window.move(put);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(window.pos(), put);
    EXPECT_EQ(window.fits(), fitted);
}

namespace {

TEST_F(MainWindowTest, TheResultsMenuOpensWindowsThroughTheWindowsServices) {
    MainWindow window(model());
    QStringList opened;
    FamilyMenu::Services services;
    services.openWindow = [&](const QString& id) { opened.append(id); };
    window.setMenuServices(services);
    auto* results = window.findChild<ResultsView*>();
    ASSERT_NE(results, nullptr);
    ASSERT_TRUE(results->menuServices().openWindow);
    results->menuServices().openWindow(QStringLiteral("glyphs"));
    EXPECT_EQ(opened, QStringList{"glyphs"});
}

} // namespace

// The compact top bar keeps its controls' least widths, and the window's
// minimum width follows from them: at the window's least width the field and
// the slider are still 100 wide, with the sidebar and the details pane shown
// or hidden, in every view mode.
TEST_F(MainWindowTest, TheCompactTopBarKeepsItsMinimumsAndTheWindowFollows) {
    AppPaths::markWelcomeSeen(defaults());
    MainWindow window(model());
    window.resize(760, 600);
    window.show();
    ASSERT_TRUE(testsupport::exposed(&window));
    ContentView* content = window.content();
    TopBar* bar = content->detailColumn()->findChild<TopBar*>();
    ASSERT_NE(bar, nullptr);
    struct Case {
        bool details;
        bool sidebar;
        AppModel::ViewMode mode;
    };
    for (const Case& c : {Case{true, true, AppModel::ViewMode::rows}, Case{true, false, AppModel::ViewMode::grid},
                          Case{false, true, AppModel::ViewMode::rows}, Case{false, false, AppModel::ViewMode::list}}) {
        SCOPED_TRACE(testing::Message() << "details " << c.details << ", sidebar " << c.sidebar);
        model().showDetail.set(c.details);
        model().viewMode.set(c.mode);
        if ((content->columns() == SidebarColumns::Visibility::all) != c.sidebar)
            content->toggleSidebar();
        // The minimum follows once the layout has settled; the window is
        // then made as narrow as it goes.
        ASSERT_TRUE(testsupport::waitFor([&] {
            window.resize(1, 600);
            QCoreApplication::processEvents();
            return window.width() == window.minimumWidth() &&
                   window.minimumWidth() == std::max(c.details ? 740 : 620, window.host()->minimumSizeHint().width());
        }));
        // At least 640 is never the least width: the bar is compact there.
        ASSERT_TRUE(testsupport::waitFor([&] { return bar->compact(); })) << bar->width();
        const bool list = c.mode == AppModel::ViewMode::list;
        EXPECT_GE(bar->width(), TopBarRules::minimumWidth(list, bar->viewSwitch()->width(), bar->optionsButton()->width()));
        if (!list) {
            EXPECT_GE(bar->textField()->width(), 100);
            EXPECT_GE(bar->slider()->width(), 100);
        }
        // Nothing of the bar lies outside it.
        const QRect menu = bar->optionsButton()->geometry();
        EXPECT_LE(menu.right(), bar->width() - 14);
    }
}

// Tab reaches every control of the window's bars: the sidebar and details
// toggles, the view switch and the options menu; Space presses each.
TEST_F(MainWindowTest, TabReachesTheViewSwitchTheOptionsAndBothPaneToggles) {
    AppPaths::markWelcomeSeen(defaults());
    MainWindow window(model());
    window.resize(1200, 800);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(testsupport::active(&window));
    ContentView* content = window.content();
    TitleBar* title = content->titleBar();
    TopBar* bar = content->detailColumn()->findChild<TopBar*>();
    // Activating the window chooses no bar button: none shows the ring, and
    // the results may still take the focus as the window's default.
    if (auto* button = dynamic_cast<IconButton*>(QApplication::focusWidget())) {
        EXPECT_FALSE(button->focusChosen()) << button->accessibleName().toStdString();
    }
    QLineEdit* search = title->strip()->search()->field();
    search->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(testsupport::waitFor([&] { return search->hasFocus(); }));

    // Round the window once with Tab.
    QList<QWidget*> visited;
    for (int i = 0; i < 60; ++i) {
        QTest::keyClick(window.windowHandle(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        if (now == search)
            break;
        visited << now;
    }
    for (QWidget* wanted : std::initializer_list<QWidget*>{title->strip()->sidebarButton(), title->detailsToggle(),
                                                           bar->viewSwitch()->rowsButton(), bar->viewSwitch()->gridButton(),
                                                           bar->optionsButton()}) {
        EXPECT_TRUE(visited.contains(wanted)) << wanted->accessibleName().toStdString();
    }
    EXPECT_LT(visited.indexOf(bar->viewSwitch()->gridButton()), visited.indexOf(bar->optionsButton()))
        << "the switch, then the menu, in the bar's order";

    const auto tabTo = [&](QWidget* target) {
        for (int i = 0; i < 60 && QApplication::focusWidget() != target; ++i)
            QTest::keyClick(window.windowHandle(), Qt::Key_Tab);
        return QApplication::focusWidget() == target;
    };
    const auto space = [&] { QTest::keyClick(window.windowHandle(), Qt::Key_Space); };

    ASSERT_TRUE(tabTo(bar->viewSwitch()->gridButton()));
    space();
    EXPECT_EQ(model().viewMode(), AppModel::ViewMode::grid);
    ASSERT_TRUE(tabTo(bar->viewSwitch()->rowsButton()));
    space();
    EXPECT_EQ(model().viewMode(), AppModel::ViewMode::rows);

    ASSERT_TRUE(tabTo(bar->optionsButton()));
    EXPECT_TRUE(bar->optionsButton()->focusChosen()) << "reached with Tab, it shows its ring";
    space();
    ASSERT_TRUE(testsupport::waitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }));
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    ASSERT_TRUE(testsupport::waitFor([] { return QApplication::activePopupWidget() == nullptr; }));

    const bool detailShown = model().showDetail();
    ASSERT_TRUE(tabTo(title->detailsToggle()));
    space();
    EXPECT_NE(model().showDetail(), detailShown);

    ASSERT_TRUE(tabTo(title->strip()->sidebarButton()));
    space();
    EXPECT_EQ(content->columns(), SidebarColumns::Visibility::detailOnly);
    EXPECT_TRUE(title->strip()->sidebarButton()->hasFocus()) << "the focus stays on the toggle";
    space();
    EXPECT_EQ(content->columns(), SidebarColumns::Visibility::all);
}
