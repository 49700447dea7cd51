// The table in the main window, used with the mouse as a person uses it: a
// right-click on a row that is not selected opens its menu at once, while the
// details pane takes the row in.

#include "LibraryModelTest.h"

#include "app/MainWindow.h"
#include "browser/FamilyDetailView.h"
#include "paths/AppPaths.h"
#include "results/FamilyTable.h"
#include "WindowWaits.h"

#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QWindow>

namespace {

class TableMenuTest : public modelfixtures::LibraryModelTest {};

TEST_F(TableMenuTest, ARightClickOnAnotherRowOpensItsMenuAtOnce) {
    put(QStringLiteral("basic-regular.ttf"), QStringLiteral("Basic.ttf"));
    put(QStringLiteral("monospaced.ttf"), QStringLiteral("Mono.ttf"));
    indexFolder();
    model().isReady.set(true);
    model().viewMode.set(AppModel::ViewMode::list);
    AppPaths::markWelcomeSeen(defaults());
    MainWindow window(model());
    window.resize(1366, 768);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(testsupport::active(&window));
    auto* table = window.findChild<FamilyTable*>();
    ASSERT_TRUE(table && table->isVisible());
    ASSERT_EQ(table->model()->rowCount(), 2);
    FamilyDetailView* details = nullptr;

    // The press and release reach the window as the window system sends them.
    const auto rowInWindow = [&](int row) {
        return table->viewport()->mapTo(&window, table->visualRect(table->model()->index(row, 0)).center());
    };
    const auto shows = [&](int row) {
        const QString name = table->model()->index(row, 0).data().toString();
        details = window.findChild<FamilyDetailView*>();
        return details && details->isVisible() && details->family() && details->family()->name == name &&
               !details->loader().isLoading();
    };
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, rowInWindow(0));
    ASSERT_TRUE(spinUntil([&] { return shows(0); }));

    QTest::mousePress(window.windowHandle(), Qt::RightButton, {}, rowInWindow(1));
    QTest::mouseRelease(window.windowHandle(), Qt::RightButton, {}, rowInWindow(1));
    ASSERT_TRUE(spinUntil([&] { return shows(1); })) << "the row became the selection";
    QCoreApplication::processEvents();
    QPointer<QMenu> menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu) << "the menu is open";
    EXPECT_TRUE(menu->isVisible());
    EXPECT_FALSE(menu->actions().isEmpty());
    menu->close();
}

} // namespace
