#include "app/ContentView.h"
#include "app/FileDrop.h"
#include "app/MainWindow.h"
#include "app/MissingBanner.h"
#include "app/SheetPresenter.h"
#include "app/ToastView.h"
#include "app/WelcomeView.h"
#include "browser/SidebarView.h"
#include "browser/SmartCollectionNameSheet.h"

#include "../model/ModelTest.h"

#include "paths/AppPaths.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

class MainWindowSheetsTest : public modelfixtures::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        makeModel();
    }
};

} // namespace

TEST_F(MainWindowSheetsTest, TheMainWindowCarriesTheBannerToastDropAndSheets) {
    MainWindow window(model());
    window.resize(1100, 700);
    window.show();
    ASSERT_NE(window.presenter(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.presenter()->current() == SheetPresenter::Presentation::welcome; }));
    EXPECT_NE(qobject_cast<WelcomeView*>(window.presenter()->currentDialog()), nullptr);
    window.presenter()->currentDialog()->reject();
    EXPECT_TRUE(QTest::qWaitFor([&] { return AppPaths::welcomeSeen(defaults()); }));

    ContentView* content = window.content();
    auto* banner = content->findChild<MissingBanner*>();
    ASSERT_NE(banner, nullptr);
    EXPECT_FALSE(banner->isVisible());
    model().missingActive.set({QStringLiteral("/gone.otf")});
    EXPECT_TRUE(banner->isVisible());

    auto* toast = content->findChild<ToastView*>();
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->geometry(), toast->parentWidget()->rect()) << "covers the results";

    // A drop anywhere on the window reaches the file drop.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(home().path(QStringLiteral("Dropped/A.otf")))});
    QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(window.fileDrop()->isDropTarget());
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(&window, &leave);
    EXPECT_FALSE(window.fileDrop()->isDropTarget());
}

TEST_F(MainWindowSheetsTest, TheSmartPromptShowsTheNameSheetUntilItCloses) {
    AppPaths::markWelcomeSeen(defaults());
    MainWindow window(model());
    window.show();
    model().smartPrompt.set(AppModel::SmartPrompt{});
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.presenter()->current() == SheetPresenter::Presentation::smartName; }));
    auto* sheet = qobject_cast<SmartCollectionNameSheet*>(window.presenter()->currentDialog());
    ASSERT_NE(sheet, nullptr);
    sheet->reject();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model().smartPrompt().has_value(); }));
    EXPECT_NE(window.content()->findChild<SidebarView*>(), nullptr) << "the sidebar stands in its column";
}
