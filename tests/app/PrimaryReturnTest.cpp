// Return and Enter press the primary button of every window that has one,
// typed on the shown window as a person types it; a text field that takes
// Return keeps it.

#include "LibraryModelTest.h"

#include "app/CSSExportView.h"
#include "app/ContentView.h"
#include "app/DuplicatesView.h"
#include "app/MainWindow.h"
#include "app/SheetPresenter.h"
#include "app/TitleBar.h"
#include "browser/FamilyDetailView.h"
#include "catalog/GoogleFonts.h"
#include "model/FolderShell.h"
#include "paths/AppPaths.h"
#include "results/EmptyResultsView.h"
#include "results/ResultsView.h"
#include "theme/Controls.h"
#include "WindowWaits.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

using namespace modelfixtures;

namespace {

class PrimaryReturnTest : public LibraryModelTest {
protected:
    // The shown window's button with this label.
    static QPushButton* button(QWidget* window, const QString& label) {
        for (QPushButton* b : window->findChildren<QPushButton*>())
            if (b->text() == label && b->isVisible())
                return b;
        return nullptr;
    }
    static bool shown(QWidget* window) {
        window->show();
        window->activateWindow();
        // The same guard as every wait here: a starved machine may take
        // seconds to hand the window its activation.
        return spinUntil([window] { return QApplication::activeWindow() == window; });
    }
};

} // namespace

TEST_F(PrimaryReturnTest, EveryWindowsPrimaryButtonAnswersReturnAndEnter) {
    const QString spare = put(QStringLiteral("basic-regular.ttf"), QStringLiteral("A/Basic.ttf"));
    put(QStringLiteral("basic-regular.ttf"), QStringLiteral("Basic.ttf"));
    indexFolder();
    model().isReady.set(true);
    const FamilySummary basic = family(QStringLiteral("Kestova Fix Basic"));

    struct Case {
        const char* name;
        // Makes the window in its state; gives it and the primary button's label.
        std::function<std::unique_ptr<QWidget>()> make;
        QString label;
        std::function<bool(QWidget*)> ready;
        // What the press did, where it is quick to see.
        std::function<bool()> done = nullptr;
    };
    CSSExportPanels panels;
    int savePanels = 0;
    int folderPanels = 0;
    panels.saveFile = [&](QWidget*) -> std::optional<QString> {
        ++savePanels;
        return std::nullopt;
    };
    panels.chooseFolder = [&](QWidget*, const FolderPanel&) -> std::optional<QString> {
        ++folderPanels;
        return std::nullopt;
    };
    QStringList added;
    const auto emptyState = [&](std::function<void()> state) {
        return [this, state]() -> std::unique_ptr<QWidget> {
            state();
            return std::make_unique<EmptyResultsView>(model());
        };
    };
    const Case cases[] = {
        {"Find Duplicates' Move",
         [&] { return std::unique_ptr<QWidget>(std::make_unique<DuplicatesView>(model())); },
         QStringLiteral("Move 1 to Trash\u2026"),
         [](QWidget* w) { return !static_cast<DuplicatesView*>(w)->isScanning(); }},
        {"Export CSS",
         [&] {
             model().exportCSS({basic}, std::nullopt);
             return std::unique_ptr<QWidget>(std::make_unique<CSSExportView>(model(), panels));
         },
         QString(), [](QWidget* w) { return !static_cast<CSSExportView*>(w)->isLoading(); }},
        {"no match: Clear Search", emptyState([this] {
             model().searchText.set(QStringLiteral("zzzz"));
             model().refilter();
         }),
         QStringLiteral("Clear Search"), nullptr, [this] { return model().searchText().isEmpty(); }},
        {"no match with filters: Clear Sidebar Filters", emptyState([this] {
             model().searchText.set(QStringLiteral("zzzz"));
             model().toggleChoice(QStringLiteral("Serif"), true);
             model().refilter();
         }),
         QStringLiteral("Clear Sidebar Filters"), nullptr, [this] { return !model().hasFilterConditions(); }},
        // Try Again opens the library again in the background: a new index,
        // a sync, then the folder watched. That work ends before the next
        // case, which it would otherwise change under its feet (and on a slow
        // machine it would run on into the next test of the process, over a
        // home that is gone).
        {"unreadable library: Try Again", emptyState([this] {
             model().openFailure.set(AppModel::OpenFailure{QStringLiteral("~/Fonts"), true, false, false});
         }),
         QStringLiteral("Try Again"), nullptr,
         [this] { return model().watcher != nullptr && model().syncsRunning == 0; }},
        {"the detail pane's Add to Library",
         [&] {
             FamilySummary catalog = modelfixtures::family(-5, QStringLiteral("Catalog Sans"));
             catalog.provider = QStringLiteral("Google Fonts");
             GoogleFonts::Family entry;
             entry.family = QStringLiteral("catalog sans");
             model().googleCatalog.set({entry});
             auto pane = std::make_unique<FamilyDetailView>(model());
             pane->addCatalogFamilies = [&](const QStringList& names) { added << names; };
             pane->setFamily(catalog);
             pane->resize(360, 700);
             return std::unique_ptr<QWidget>(std::move(pane));
         },
         QStringLiteral("Add to Library"),
         [](QWidget* w) { return !static_cast<FamilyDetailView*>(w)->loader().isLoading(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            std::unique_ptr<QWidget> window = c.make();
            window->resize(std::max(window->width(), 760), std::max(window->height(), 520));
            ASSERT_TRUE(shown(window.get()));
            if (c.ready) {
                ASSERT_TRUE(spinUntil([&] { return c.ready(window.get()); }));
            }
            QPushButton* primary = nullptr;
            if (c.label.isEmpty()) {
                primary = static_cast<CSSExportView*>(window.get())->primaryButton();
            } else {
                ASSERT_TRUE(spinUntil([&] { return (primary = button(window.get(), c.label)) != nullptr; }));
            }
            ASSERT_TRUE(primary->isEnabled());
            // Pressed, not clicked: an empty state's button goes with the
            // state it ends, within its own click.
            QSignalSpy pressed(primary, &QPushButton::pressed);
            QTest::keyClick(window->windowHandle(), key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
            EXPECT_EQ(pressed.count(), 1) << (key == Qt::Key_Enter ? "Enter" : "Return");
            if (c.done) {
                EXPECT_TRUE(spinUntil(c.done)) << (key == Qt::Key_Enter ? "Enter" : "Return");
            }
            // Nothing stays open over the next case.
            if (auto* duplicates = qobject_cast<DuplicatesView*>(window.get()); duplicates && duplicates->confirmation())
                duplicates->confirmation()->reject();
            model().searchText.set(QString());
            model().resetFilter();
            model().openFailure.set(std::nullopt);
            model().watcher.reset();
        }
    }
    // What the presses did: the confirmation of the move asked (and turned
    // down, so the spare copy is still there), the save panel of the export
    // shown, the catalog family asked for.
    EXPECT_TRUE(QFileInfo::exists(spare));
    EXPECT_EQ(savePanels + folderPanels, 2);
    EXPECT_EQ(added, (QStringList{"Catalog Sans", "Catalog Sans"}));
}

// In the main window, Return in the search field is the field's own: an empty
// result's Clear Search is pressed only once the focus has left the field.
TEST_F(PrimaryReturnTest, TheSearchFieldKeepsReturnInTheMainWindow) {
    put(QStringLiteral("basic-regular.ttf"), QStringLiteral("Basic.ttf"));
    indexFolder();
    model().isReady.set(true);
    AppPaths::markWelcomeSeen(defaults());
    MainWindow window(model());
    window.resize(1100, 700);
    ASSERT_TRUE(shown(&window));
    auto* search = window.findChild<SearchCapsuleView*>();
    ASSERT_NE(search, nullptr);
    search->field()->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(spinUntil([&] { return search->field()->hasFocus(); }));
    for (const char letter : {'z', 'z', 'z', 'z'})
        QTest::keyClick(window.windowHandle(), letter);
    ASSERT_EQ(model().searchText(), QStringLiteral("zzzz"));
    QPushButton* clear = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (clear = button(&window, QStringLiteral("Clear Search"))) != nullptr; }));
    QSignalSpy pressed(clear, &QPushButton::pressed);

    QTest::keyClick(window.windowHandle(), Qt::Key_Return);
    EXPECT_EQ(pressed.count(), 0) << "the field took Return";
    EXPECT_EQ(model().searchText(), QStringLiteral("zzzz"));

    // Tab leaves the field for the next control; Return then answers.
    QTest::keyClick(window.windowHandle(), Qt::Key_Tab);
    ASSERT_TRUE(spinUntil([&] { return !search->field()->hasFocus(); }));
    ASSERT_FALSE(ReturnKey::takenBy(QApplication::focusWidget()))
        << QApplication::focusWidget()->metaObject()->className();
    QTest::keyClick(window.windowHandle(), Qt::Key_Return);
    EXPECT_EQ(pressed.count(), 1);
    EXPECT_TRUE(spinUntil([&] { return model().searchText().isEmpty(); })) << "Clear Search did its work";
}

namespace {

// Counts the folder panels asked for and chooses none.
class CountingChooser final : public FolderChooser {
public:
    explicit CountingChooser(int& asked) : asked_(asked) {}
    QStringList chooseFolders(const FolderPanel&) override {
        ++asked_;
        return {};
    }

private:
    int& asked_;
};

} // namespace

// At first start the window opens with the search field unfocused: Return
// takes the welcome's Get Started, then the empty list's Choose Folder.
TEST_F(PrimaryReturnTest, AtFirstStartReturnGoesFromGetStartedToChooseFolder) {
    int panels = 0;
    model().folderChooser = std::make_unique<CountingChooser>(panels);
    model().needsLibraryFolder.set(true);
    model().isReady.set(true);
    MainWindow window(model());
    window.resize(1100, 700);
    // Shown, and first activated once the welcome has gone, as at a first start.
    window.show();
    ASSERT_TRUE(testsupport::exposed(&window));
    auto* search = window.findChild<SearchCapsuleView*>();
    ASSERT_NE(search, nullptr);

    QPointer<QDialog> welcome;
    ASSERT_TRUE(spinUntil([&] {
        welcome = window.presenter()->currentDialog();
        return welcome && welcome->isVisible();
    }));
    welcome->activateWindow();
    ASSERT_TRUE(testsupport::active(welcome));
    QTest::keyClick(welcome->windowHandle(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return !welcome || !welcome->isVisible(); })) << "Get Started closed the welcome";

    window.activateWindow();
    ASSERT_TRUE(testsupport::active(&window));
    EXPECT_FALSE(search->field()->hasFocus()) << "the search field starts unfocused";
    QPushButton* choose = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (choose = button(&window, QStringLiteral("Choose Folder\u2026"))) != nullptr; }));
    QTest::keyClick(window.windowHandle(), Qt::Key_Return);
    EXPECT_TRUE(spinUntil([&] { return panels == 1; })) << "Return pressed Choose Folder";
    EXPECT_FALSE(search->field()->hasFocus());
}

// Try Again and Clear List end the state they are in; the focus stays with
// the list rather than going to the search field, so Return keeps reaching
// the main button of what shows next ("Nothing matches" here).
TEST_F(PrimaryReturnTest, AfterTryAgainAndClearListTheSearchFieldStaysUnfocused) {
    put(QStringLiteral("basic-regular.ttf"), QStringLiteral("Basic.ttf"));
    indexFolder();
    model().isReady.set(true);
    AppPaths::markWelcomeSeen(defaults());
    MainWindow window(model());
    window.resize(1100, 700);
    ASSERT_TRUE(shown(&window));
    auto* search = window.findChild<SearchCapsuleView*>();
    ASSERT_NE(search, nullptr);

    for (const QString& label : {QStringLiteral("Clear List"), QStringLiteral("Try Again")}) {
        SCOPED_TRACE(label.toStdString());
        model().openFailure.set(AppModel::OpenFailure{QStringLiteral("~/Fonts"), false, false, true});
        QPushButton* pressedButton = nullptr;
        ASSERT_TRUE(spinUntil([&] { return (pressedButton = button(&window, label)) != nullptr; }));
        QTest::mouseClick(pressedButton, Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] {
            return !model().openFailure() && model().isReady() && model().syncsRunning == 0 &&
                   model().families().size() == 1 && button(&window, label) == nullptr;
        }));
        QCoreApplication::processEvents();
        EXPECT_FALSE(search->field()->hasFocus());

        model().searchText.set(QStringLiteral("zzzz"));
        model().refilter();
        QPushButton* clear = nullptr;
        ASSERT_TRUE(spinUntil([&] { return (clear = button(&window, QStringLiteral("Clear Search"))) != nullptr; }));
        QTest::keyClick(window.windowHandle(), Qt::Key_Return);
        EXPECT_TRUE(spinUntil([&] { return model().searchText().isEmpty(); })) << "Return pressed Clear Search";
    }
}

// The same in the empty view: Try Again replaces the failure with the state
// that follows (an empty library here), and Return presses its main button.
TEST_F(PrimaryReturnTest, AfterTryAgainInTheEmptyViewReturnReachesTheNextMainButton) {
    indexFolder();
    model().isReady.set(true);
    AppPaths::markWelcomeSeen(defaults());
    model().openFailure.set(AppModel::OpenFailure{QStringLiteral("~/Fonts"), false, true, false});
    MainWindow window(model());
    window.resize(1100, 700);
    ASSERT_TRUE(shown(&window));
    auto* search = window.findChild<SearchCapsuleView*>();
    ASSERT_NE(search, nullptr);

    QPushButton* tryAgain = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (tryAgain = button(&window, QStringLiteral("Try Again"))) != nullptr; }));
    QTest::mouseClick(tryAgain, Qt::LeftButton);
    QPushButton* import = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        return !model().openFailure() && model().isReady() && model().syncsRunning == 0 &&
               (import = button(&window, QStringLiteral("Import Fonts\u2026"))) != nullptr;
    }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(search->field()->hasFocus());
    QSignalSpy pressed(import, &QPushButton::pressed);
    QTest::keyClick(window.windowHandle(), Qt::Key_Return);
    EXPECT_EQ(pressed.count(), 1);
}
