/*
 * Drives a complete main window over the fixture's model and checks how the two follow each other.
 * The tests set model values or send drag events to widgets, then look at the presenter's current
 * sheet, the banner, the drop target or the collections. Closing a sheet is checked in the other
 * direction, by what it writes back to the defaults or the model. Results that may arrive through
 * the event loop are awaited, while direct reactions are checked at once.
 */
#include "app/ContentView.h"
#include "app/FileDrop.h"
#include "app/MainWindow.h"
#include "app/MissingBanner.h"
#include "app/SheetPresenter.h"
#include "app/ToastView.h"
#include "app/WelcomeView.h"
#include "browser/SidebarRows.h"
#include "browser/SidebarView.h"
#include "browser/SmartCollectionNameSheet.h"

#include "../model/ModelFixtures.h"
#include "../model/ModelTest.h"

#include "paths/AppPaths.h"
#include "WindowWaits.h"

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
    // Nothing has marked the welcome as seen in this test, so the window presents it unasked.
    ASSERT_TRUE(testsupport::waitFor([&] { return window.presenter()->current() == SheetPresenter::Presentation::welcome; }));
    EXPECT_NE(qobject_cast<WelcomeView*>(window.presenter()->currentDialog()), nullptr);
    window.presenter()->currentDialog()->reject();
    // Rejecting the welcome is enough to record it as seen; the wait allows that to happen after
    // the dialog closes.
    EXPECT_TRUE(testsupport::waitFor([&] { return AppPaths::welcomeSeen(defaults()); }));

    ContentView* content = window.content();
    auto* banner = content->findChild<MissingBanner*>();
    ASSERT_NE(banner, nullptr);
    EXPECT_FALSE(banner->isVisible());
    // There is no wait after this, so the banner has to appear within the set() call itself.
    model().missingActive.set({QStringLiteral("/gone.otf")});
    EXPECT_TRUE(banner->isVisible());

    auto* toast = content->findChild<ToastView*>();
    ASSERT_NE(toast, nullptr);
    // A child's geometry is in its parent's coordinates, so equality with the parent's rect means
    // it fills the parent exactly.
    EXPECT_EQ(toast->geometry(), toast->parentWidget()->rect()) << "covers the results";

    // A drop anywhere on the window reaches the file drop.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(home().path(QStringLiteral("Dropped/A.otf")))});
    QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(window.fileDrop()->isDropTarget());
    // Leaving without a drop must also clear the target, or the window would stay highlighted.
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(&window, &leave);
    EXPECT_FALSE(window.fileDrop()->isDropTarget());
}

TEST_F(MainWindowSheetsTest, TheSmartPromptShowsTheNameSheetUntilItCloses) {
    // Done before the window exists, because otherwise the welcome would be presented, as in the
    // test above.
    AppPaths::markWelcomeSeen(defaults());
    MainWindow window(model());
    window.show();
    // An empty prompt is enough: the optional holding a value is what asks for the sheet.
    model().smartPrompt.set(AppModel::SmartPrompt{});
    ASSERT_TRUE(testsupport::waitFor([&] { return window.presenter()->current() == SheetPresenter::Presentation::smartName; }));
    auto* sheet = qobject_cast<SmartCollectionNameSheet*>(window.presenter()->currentDialog());
    ASSERT_NE(sheet, nullptr);
    sheet->reject();
    // Closing the sheet must also empty the prompt, so that the model no longer asks for a name.
    EXPECT_TRUE(testsupport::waitFor([&] { return !model().smartPrompt().has_value(); }));
    EXPECT_NE(window.content()->findChild<SidebarView*>(), nullptr) << "the sidebar stands in its column";
}

// A collection row takes only the program's own family drag; files dragged
// over it go on to the window, which imports them as anywhere else.
TEST_F(MainWindowSheetsTest, FilesDroppedOnACollectionRowReachTheImportAndFamiliesTheCollection) {
    AppPaths::markWelcomeSeen(defaults());
    model().collectionStore = std::make_shared<CollectionStore>(home().path(QStringLiteral("data/collections.json")),
                                                                std::nullopt, std::nullopt);
    model().collectionStore->create(QStringLiteral("Favorites"), {});
    // reloadCollections takes the family list and returns the one to publish, so its result goes
    // straight into families; refilter then follows on the new list.
    model().families.set(model().reloadCollections(
        {modelfixtures::family(1, QStringLiteral("F1")), modelfixtures::family(2, QStringLiteral("F2"))}));
    model().refilter();
    MainWindow window(model());
    window.resize(1100, 700);
    window.show();
    ASSERT_TRUE(testsupport::exposed(&window));
    auto* sidebar = window.content()->findChild<SidebarView*>();
    ASSERT_NE(sidebar, nullptr);
    // Returns a fresh copy on each call, so the checks after a drop see the collection as it is
    // then.
    const auto favorites = [&] { return model().collections().front(); };
    PlaceRow* row = sidebar->collectionRow(favorites().id);
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(testsupport::waitFor([&] { return row->isVisible(); }));

    // Enter, move and drop over the row's middle, as a drag does.
    const auto dragOver = [&](const QMimeData& data) {
        const QPoint at = row->rect().center();
        // Qt offers the enter event to the row and then up through its parents, and sends the move
        // and drop to the widget that accepted it. The enter must therefore come first, though all
        // three are sent to the row.
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(row, &enter);
        QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(row, &move);
        // Read between move and drop, while the drag is still over the window.
        const bool highlighted = window.fileDrop()->isDropTarget();
        QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(row, &drop);
        // Drag events start out ignored, so acceptance here comes from a widget that took them.
        // The first value needs both enter and drop accepted.
        return std::pair{enter.isAccepted() && drop.isAccepted(), highlighted};
    };

    // A font file, as the file manager offers it: its URL and its path as text.
    const QString file = home().path(QStringLiteral("Downloads/New.otf"));
    testsupport::writeFile(file, QByteArray("not read here"));
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(file)});
    // With text present as well, the row cannot tell a family drag merely by the data having text.
    files.setText(file);
    const auto [filesTaken, filesHighlighted] = dragOver(files);
    EXPECT_TRUE(filesTaken) << "the window takes the files";
    EXPECT_TRUE(filesHighlighted) << "the whole window is the target, not the row";
    EXPECT_TRUE(favorites().families.isEmpty());
    // Without a library folder the import says what it needs.
    EXPECT_TRUE(testsupport::waitFor([&] { return model().toast().has_value(); }));

    QMimeData families;
    // The first line marks the text as a family drag and the following lines name one family each,
    // so this drops F1 and F2.
    families.setText(QStringLiteral("kestova-families\nF1\nF2"));
    const auto [familiesTaken, familiesHighlighted] = dragOver(families);
    EXPECT_TRUE(familiesTaken);
    // The row takes this drag itself, so the window's file drop never becomes the target.
    EXPECT_FALSE(familiesHighlighted);
    EXPECT_EQ(favorites().families, (QStringList{"F1", "F2"}));
}
