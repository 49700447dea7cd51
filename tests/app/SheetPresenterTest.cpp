/*
 * Checks the presenter that shows one dialog at a time over a main window, by setting values on
 * the model and watching which dialog follows. A test makes a presenter with present(), sets a
 * model value, gets the dialog from shown(), closes it and lets waitClosed() run the event loop
 * before it reads the model again. Closing a dialog must clear the value that asked for it, which
 * most of the tests check at their end. The fixture shares one raw presenter pointer, so a test
 * that wants a second presenter deletes the first.
 */
#include "app/CollectionNameSheet.h"
#include "app/ProblemsView.h"
#include "app/SheetPresenter.h"
#include "app/WelcomeView.h"

#include "../model/ModelTest.h"

#include "paths/AppPaths.h"
#include "WindowWaits.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using Presentation = SheetPresenter::Presentation;

namespace {

class SheetPresenterTest : public modelfixtures::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        makeModel();
        window = std::make_unique<QWidget>();
        window->resize(800, 600);
        window->show();
    }
    void TearDown() override {
        // Undoes SetUp in reverse. The pointer is cleared rather than deleted, and the window goes
        // while the model and settings of the base fixture still exist.
        presenter = nullptr;
        window.reset();
        ModelTest::TearDown();
    }

    // By default the welcome is marked as seen before the presenter is made, so tests of other
    // dialogs start with nothing due. The new pointer overwrites the old one without deleting it.
    SheetPresenter& present(bool welcomeSeen = true) {
        if (welcomeSeen) {
            AppPaths::markWelcomeSeen(defaults());
        }
        presenter = new SheetPresenter(window.get(), model(), defaults(), std::nullopt);
        return *presenter;
    }

    // Waits until the presenter shows this presentation and gives its dialog.
    template <typename Dialog = QDialog>
    Dialog* shown(Presentation presentation) {
        // The result is null both after a timeout and when the dialog is of another class than
        // Dialog. Neither ends the test here, so callers check the pointer with an ASSERT before
        // they use it.
        const bool up = testsupport::waitFor([&] { return presenter->current() == presentation; });
        EXPECT_TRUE(up) << "presentation " << int(presentation) << " not shown";
        return up ? qobject_cast<Dialog*>(presenter->currentDialog()) : nullptr;
    }

    // A dialog may need some turns of the event loop to go, so this waits instead of looking once.
    // A timeout is recorded as a failure but the test goes on.
    void waitClosed() {
        EXPECT_TRUE(testsupport::waitFor([&] { return presenter->currentDialog() == nullptr; }));
    }

    // Finds the label by the object name Qt gives it inside the message box, so the tests read
    // what is drawn and not just what was set. A missing label gives an empty string, the same as
    // a label without text.
    static QString informativeText(QMessageBox* box) {
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        return label ? label->text() : QString();
    }

    std::unique_ptr<QWidget> window;
    SheetPresenter* presenter = nullptr;
};

// Each call gives a fresh id, so a test can tell whether the value that comes back is the one it
// set. A count of 3 gives Family 0, Family 1 and Family 2.
PendingGoogleAdd pendingAdd(int count) {
    PendingGoogleAdd pending;
    pending.id = QUuid::createUuid();
    for (int i = 0; i < count; ++i) {
        pending.names.append(QStringLiteral("Family %1").arg(i));
    }
    return pending;
}

} // namespace

TEST_F(SheetPresenterTest, TheWelcomeShowsOnceAndAnyCloseMarksItSeen) {
    struct Case {
        const char* how;
        std::function<void(WelcomeView*)> close;
    };
    const Case cases[] = {
        {"Get Started", [](WelcomeView* view) { view->getStartedButton()->click(); }},
        {"Return", [](WelcomeView* view) { QTest::keyClick(view, Qt::Key_Return); }},
        {"Escape", [](WelcomeView* view) { QTest::keyClick(view, Qt::Key_Escape); }},
        {"the window's close", [](WelcomeView* view) { view->close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // The round before left the welcome marked as seen, so the mark is removed before the next
        // presenter is made. In the first round the presenter is null and deleting it does
        // nothing.
        defaults().remove(QStringLiteral("welcomeSeen"));
        delete presenter;
        present(false);
        ASSERT_TRUE(presenter->showWelcome());
        WelcomeView* welcome = shown<WelcomeView>(Presentation::welcome);
        ASSERT_NE(welcome, nullptr);
        EXPECT_EQ(welcome->windowModality(), Qt::WindowModal) << "a sheet of the main window";
        c.close(welcome);
        waitClosed();
        EXPECT_TRUE(AppPaths::welcomeSeen(defaults()));
        // Asking a second time returns false, since the close just tested has stored the mark.
        EXPECT_FALSE(presenter->showWelcome());
    }
    // Seen: a new main window shows no welcome.
    delete presenter;
    present(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(presenter->due(), std::nullopt);
    EXPECT_EQ(presenter->currentDialog(), nullptr);
}

TEST_F(SheetPresenterTest, PresentationsDueAtOnceShowInTurn) {
    // Both values are set before the event loop runs, so both are due together. The problems sheet
    // comes first although the error was set first: the presenter's own order decides, not the
    // order of setting.
    present();
    model().errorMessage.set(QStringLiteral("The file could not be read."));
    model().showProblems.set(true);
    auto* problems = shown<ProblemsView>(Presentation::problems);
    ASSERT_NE(problems, nullptr);
    EXPECT_EQ(presenter->due(), Presentation::problems);
    EXPECT_TRUE(model().errorMessage().has_value()) << "waits for the window to be free";

    problems->doneButton()->click();
    auto* alert = shown<QMessageBox>(Presentation::error);
    ASSERT_NE(alert, nullptr);
    EXPECT_FALSE(model().showProblems());
    EXPECT_EQ(alert->text(), QStringLiteral("Something went wrong"));
    EXPECT_EQ(informativeText(alert), QStringLiteral("The file could not be read."));

    // A presentation that becomes due while another is up waits its turn.
    model().collectionPrompt.set(AppModel::CollectionPrompt{});
    // Gives the presenter a chance to react to the prompt. Without this turn the next check would
    // pass even if the prompt replaced the alert a moment later.
    QCoreApplication::processEvents();
    EXPECT_EQ(presenter->current(), Presentation::error);
    alert->button(QMessageBox::Ok)->click();
    auto* sheet = shown<CollectionNameSheet>(Presentation::collectionName);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(model().errorMessage(), std::nullopt);
    QTest::keyClick(sheet, Qt::Key_Escape);
    waitClosed();
    EXPECT_FALSE(model().collectionPrompt().has_value());
}

TEST_F(SheetPresenterTest, TheErrorAlertShowsTheMessageWordForWord) {
    present();
    // The first message holds markup and quotes that rich text would swallow or restyle. The
    // second is empty but still a value, so it must raise an alert too: what counts is that the
    // optional is set, not that it has text.
    for (const QString& message : {QStringLiteral("<b>Bold?</b> & \"quoted\""), QString()}) {
        model().errorMessage.set(message);
        auto* alert = shown<QMessageBox>(Presentation::error);
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(informativeText(alert), message);
        if (!message.isEmpty()) {
            auto* label = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
        // Closing it any way clears the message.
        alert->reject();
        waitClosed();
        EXPECT_EQ(model().errorMessage(), std::nullopt);
    }
}

TEST_F(SheetPresenterTest, ManyCatalogFamiliesAskFirstAndConfirmWithTheValueShown) {
    std::vector<PendingGoogleAdd> confirmed;
    present().setConfirmGoogleAdd([&confirmed](const PendingGoogleAdd& pending) { confirmed.push_back(pending); });

    // Kept in a variable so that its id and names can be compared with what the callback receives.
    const PendingGoogleAdd six = pendingAdd(6);
    model().googleAddToConfirm.set(six);
    auto* box = shown<QMessageBox>(Presentation::googleAdd);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Add 6 families from Google Fonts?"));
    EXPECT_EQ(informativeText(box), QStringLiteral("Each one downloads and is copied into your library folder. "
                                                   "You can move them to the Trash afterward."));
    QPushButton* add = nullptr;
    // The count is part of the button's label, so finding the button by its text also checks that
    // the label follows the number of names.
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == QStringLiteral("Add 6")) {
            add = qobject_cast<QPushButton*>(button);
        }
    }
    ASSERT_NE(add, nullptr);
    add->click();
    waitClosed();
    ASSERT_EQ(confirmed.size(), 1u);
    EXPECT_EQ(confirmed[0].id, six.id);
    EXPECT_EQ(confirmed[0].names, six.names);
    EXPECT_FALSE(model().googleAddToConfirm().has_value());

    // Cancelling starts nothing.
    model().googleAddToConfirm.set(pendingAdd(7));
    box = shown<QMessageBox>(Presentation::googleAdd);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Add 7 families from Google Fonts?"));
    QTest::keyClick(box, Qt::Key_Escape);
    waitClosed();
    // Still the one entry from the first round: Escape cleared the request without calling the
    // callback.
    EXPECT_EQ(confirmed.size(), 1u);
    EXPECT_FALSE(model().googleAddToConfirm().has_value());
}

TEST_F(SheetPresenterTest, DeleteConfirmationsTakeTheirTextsAndTheItemShown) {
    CollectionFile::Collection collection;
    collection.id = QStringLiteral("C1");
    // The spaces and quotes are part of the name and go into the title unchanged. The space before
    // the name and the name's own leading space make two in a row, and its trailing space ends up
    // before the question mark.
    collection.name = QStringLiteral(" \"Old\" faces ");
    SmartCollection named;
    named.name = QStringLiteral("Serifs");
    EXPECT_EQ(SheetPresenter::collectionDeleteTexts(collection),
              (SheetPresenter::DeleteTexts{QStringLiteral("Delete the collection  \"Old\" faces ?"),
                                           QStringLiteral("The fonts stay in your library, only the collection goes away."),
                                           QStringLiteral("Delete Collection")}));
    EXPECT_EQ(SheetPresenter::smartDeleteTexts(named),
              (SheetPresenter::DeleteTexts{QStringLiteral("Delete the smart collection Serifs?"),
                                           QStringLiteral("Only the saved filters go away, your fonts are untouched."),
                                           QStringLiteral("Delete Smart Collection")}));

    model().collectionStore =
        std::make_shared<CollectionStore>(home().path(QStringLiteral("data/collections.json")), std::nullopt, std::nullopt);
    // The entry is added to the store directly, so the model learns of it only through the reload
    // that follows.
    const SmartCollection smart = model().collectionStore->addSmartCollection(QStringLiteral("Serifs"), {}, QStringLiteral("serif"));
    model().reloadCollections({});
    ASSERT_EQ(model().smartCollections().size(), 1u);

    std::vector<SheetPresenter::DeleteTexts> asked;
    std::function<void()> confirm;
    // Stands in for the real sheet: it records the texts and keeps the deletion, so the test
    // decides when it runs. The dialog gets the given parent.
    present().setDeleteSheetFactory([&](QWidget* parent, const SheetPresenter::DeleteTexts& texts,
                                        std::function<void()> run) {
        asked.push_back(texts);
        confirm = std::move(run);
        return new QDialog(parent);
    });
    model().smartToDelete.set(smart);
    QDialog* sheet = shown(Presentation::smartDelete);
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, QStringLiteral("Delete the smart collection Serifs?"));
    // The deletion takes the smart collection the sheet was made for.
    confirm();
    sheet->accept();
    waitClosed();
    EXPECT_TRUE(model().smartCollections().empty());
    EXPECT_FALSE(model().smartToDelete().has_value());

    // Without a sheet of its own, a plain confirmation that Escape cancels.
    delete presenter;
    present();
    // This collection was never put in a store. The test cancels, so only the request on the model
    // has to go.
    model().collectionToDelete.set(collection);
    auto* box = shown<QMessageBox>(Presentation::collectionDelete);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Delete the collection  \"Old\" faces ?"));
    QTest::keyClick(box, Qt::Key_Escape);
    waitClosed();
    EXPECT_FALSE(model().collectionToDelete().has_value());
}

TEST_F(SheetPresenterTest, ASheetWithNoMakerIsClearedAndOneClearedElsewhereCloses) {
    present();
    // Nothing here has told the presenter how to build these two sheets. It has to drop the
    // requests, or they would stay due and hold up what comes after.
    model().showLinkSheet.set(true);
    model().smartPrompt.set(AppModel::SmartPrompt{});
    EXPECT_TRUE(testsupport::waitFor([&] { return !model().showLinkSheet() && !model().smartPrompt().has_value(); }));
    EXPECT_EQ(presenter->currentDialog(), nullptr);

    model().showProblems.set(true);
    // A QPointer turns null when its object is destroyed, so the last check can tell a deleted
    // sheet from one that is merely hidden.
    QPointer<ProblemsView> problems = shown<ProblemsView>(Presentation::problems);
    ASSERT_FALSE(problems.isNull());
    model().showProblems.set(false);
    waitClosed();
    EXPECT_TRUE(testsupport::waitFor([&] { return problems.isNull(); }));
}
