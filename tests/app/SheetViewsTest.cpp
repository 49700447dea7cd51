/*
 * Checks the small windows and overlays around the main view directly, without the presenter that
 * would normally raise them: the collection name sheet, the welcome, file drops, the toast, the
 * missing files banner and the problems sheet. The rules that need no window, such as name
 * clashes, button choices and the toast's position, are called as static functions with tables of
 * cases. The rest is built on the fixture's model, driven with clicks, keys or sent events, and
 * judged by both the widgets and the model. Several tests change a model value while the view
 * exists, to prove that the view follows it.
 */
#include "app/CollectionNameSheet.h"
#include "app/FileDrop.h"
#include "app/MissingBanner.h"
#include "app/ProblemsView.h"
#include "app/ToastView.h"
#include "app/WelcomeView.h"

#include "../model/ModelTest.h"

#include "model/FolderShell.h"
#include "settings/LaunchAtLogin.h"
#include "WindowWaits.h"

#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using Prompt = AppModel::CollectionPrompt;

CollectionFile::Collection collection(const QString& id, const QString& name) {
    CollectionFile::Collection c;
    c.id = id;
    c.name = name;
    return c;
}

// The id is made from the name, so Serifs gets S-Serifs and different names get different ids.
SmartCollection smart(const QString& name) {
    SmartCollection s;
    s.id = QStringLiteral("S-") + name;
    s.name = name;
    return s;
}

// Without an argument the prompt carries no families, which is the case of an empty new
// collection. The target stays unset.
Prompt newPrompt(QStringList families = {}) {
    Prompt prompt;
    prompt.kind = Prompt::Kind::newCollection;
    prompt.families = std::move(families);
    return prompt;
}

// The target is copied into the prompt. The name check uses it to leave the collection's own name
// out of the comparison.
Prompt renamePrompt(const CollectionFile::Collection& target) {
    Prompt prompt;
    prompt.kind = Prompt::Kind::rename;
    prompt.target = target;
    return prompt;
}

class SheetViewsTest : public modelfixtures::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        makeModel();
    }
};

// Remembers what the windows asked the file manager to show.
class RecordingShell final : public DesktopShell {
public:
    explicit RecordingShell(QStringList& revealed) : revealed_(revealed) {}
    void revealInFileManager(const QString& path) override { revealed_.append(path); }

private:
    // A reference, because the model takes the shell over while the test goes on reading its own
    // list. The list has to outlive the last reveal.
    QStringList& revealed_;
};

} // namespace

TEST(CollectionNameRules, TheNameCheck) {
    // The same word in two Unicode spellings: é as one code point, and e followed by a combining
    // accent. They look alike but differ in length, 4 against 5 code units, so a plain comparison
    // would miss the clash.
    const QString composed = QStringLiteral("Caf\u00e9");
    const QString decomposed = QStringLiteral("Cafe\u0301");
    const std::vector<CollectionFile::Collection> collections = {
        collection(QStringLiteral("F"), QStringLiteral("Favorites")),
        collection(QStringLiteral("C"), composed),
        collection(QStringLiteral("P"), QStringLiteral("  Padded  ")),
    };
    const std::vector<SmartCollection> smarts = {smart(QStringLiteral("Serifs"))};
    const QString clash = CollectionNameSheet::clashMessage;
    // A case without a problem expects nullopt. The rules it walks through: the typed name is
    // trimmed and compared without regard to case, with both kinds of collection, except for the
    // one being renamed. Stored names are compared as they are, so typing Padded does not clash
    // with the stored name that has spaces around it. A name of spaces alone is no clash either;
    // the sheet deals with emptiness through its button.
    struct Case {
        const char* name;
        QString typed;
        Prompt prompt;
        std::optional<QString> problem;
    };
    const Case cases[] = {
        {"trimmed, other case", QStringLiteral(" favorites "), newPrompt(), clash},
        {"a new name", QStringLiteral("Display"), newPrompt(), std::nullopt},
        {"own name recased", QStringLiteral("FAVORITES"), renamePrompt(collections[0]), std::nullopt},
        {"another's name on rename", QStringLiteral("favorites"), renamePrompt(collections[1]), clash},
        {"a smart collection's name", QStringLiteral("serifs"), newPrompt(), clash},
        {"a smart name on rename too", QStringLiteral("SERIFS"), renamePrompt(collections[0]), clash},
        {"decomposed equals composed", decomposed, newPrompt(), clash},
        {"accents count", QStringLiteral("Cafe"), newPrompt(), std::nullopt},
        {"stored names are not trimmed", QStringLiteral("Padded"), newPrompt(), std::nullopt},
        {"spaces only", QStringLiteral("   \n"), newPrompt(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CollectionNameSheet::nameProblem(c.typed, c.prompt, collections, smarts), c.problem);
    }
}

TEST(CollectionNameRules, TitlesAndTheFamiliesLine) {
    const auto target = collection(QStringLiteral("F"), QStringLiteral("Favorites"));
    EXPECT_EQ(CollectionNameSheet::title(newPrompt()), QStringLiteral("New Collection"));
    EXPECT_EQ(CollectionNameSheet::title(renamePrompt(target)), QStringLiteral("Rename Favorites"));
    EXPECT_EQ(CollectionNameSheet::confirmTitle(newPrompt()), QStringLiteral("Create"));
    EXPECT_EQ(CollectionNameSheet::confirmTitle(renamePrompt(target)), QStringLiteral("Rename"));
    // The line depends on how many families wait to be added: none gives no line, one is named,
    // and three are given as a number.
    EXPECT_EQ(CollectionNameSheet::familiesLine(newPrompt()), std::nullopt);
    EXPECT_EQ(CollectionNameSheet::familiesLine(newPrompt({QStringLiteral("Inter")})),
              QStringLiteral("Inter will be added to it."));
    EXPECT_EQ(CollectionNameSheet::familiesLine(newPrompt({"A", "B", "C"})),
              QStringLiteral("The 3 selected families will be added to it."));
    EXPECT_EQ(CollectionNameSheet::familiesLine(renamePrompt(target)), std::nullopt);
}

TEST_F(SheetViewsTest, TheCollectionNameSheetChecksAsYouTypeAndSavesOnce) {
    model().collectionStore =
        std::make_shared<CollectionStore>(home().path(QStringLiteral("data/collections.json")), std::nullopt, std::nullopt);
    // This collection is what the typed name will clash with further down.
    model().newCollection(QStringLiteral("Favorites"), {});
    ASSERT_EQ(model().collections().size(), 1u);

    CollectionNameSheet sheet(model(), newPrompt({QStringLiteral("Inter")}));
    sheet.show();
    ASSERT_TRUE(testsupport::active(&sheet));
    EXPECT_TRUE(sheet.nameField()->hasFocus());
    EXPECT_FALSE(sheet.confirmButton()->isEnabled()) << "empty";

    // The typed name differs from the stored one in case and in the spaces around it, so the clash
    // shows only if the sheet trims and ignores case while typing.
    QTest::keyClicks(sheet.nameField(), QStringLiteral(" favorites "));
    EXPECT_FALSE(sheet.confirmButton()->isEnabled());
    EXPECT_TRUE(sheet.problemLabel()->isVisible());
    EXPECT_EQ(sheet.problemLabel()->text(), CollectionNameSheet::clashMessage);
    QTest::keyClick(sheet.nameField(), Qt::Key_Return);
    EXPECT_TRUE(sheet.isVisible()) << "Return does nothing while the name clashes";
    EXPECT_EQ(model().collections().size(), 1u);

    // Replaces the whole text at once, so the sheet must react to changes of the field by code as
    // well as by keys.
    sheet.nameField()->setText(QStringLiteral("  Display  "));
    EXPECT_TRUE(sheet.confirmButton()->isEnabled());
    EXPECT_FALSE(sheet.problemLabel()->isVisible());
    QTest::keyClick(sheet.nameField(), Qt::Key_Return);
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    // The Return key has already saved and closed the sheet. A second save, as from a double
    // press, must add nothing: Favorites and Display make 2, and a repeat would make 3.
    sheet.save();
    ASSERT_EQ(model().collections().size(), 2u) << "saved once";
    const auto& made = model().collections();
    const auto display = std::find_if(made.begin(), made.end(), [](const auto& c) { return c.name == "Display"; });
    ASSERT_NE(display, made.end()) << "the trimmed name";
    EXPECT_EQ(display->families, QStringList{QStringLiteral("Inter")});
}

TEST_F(SheetViewsTest, RenamingStartsFromTheNameAndCancelChangesNothing) {
    model().collectionStore =
        std::make_shared<CollectionStore>(home().path(QStringLiteral("data/collections.json")), std::nullopt, std::nullopt);
    model().newCollection(QStringLiteral("Favorites"), {});
    // A copy, so the second sheet below can start from the same values whatever the model does in
    // between.
    const CollectionFile::Collection favorites = model().collections().at(0);

    CollectionNameSheet sheet(model(), renamePrompt(favorites));
    sheet.show();
    EXPECT_EQ(sheet.nameField()->text(), QStringLiteral("Favorites"));
    EXPECT_EQ(sheet.confirmButton()->text(), QStringLiteral("Rename"));
    // Apart from case this equals the name of a stored collection, but that collection is the one
    // being renamed, so the button stays enabled.
    sheet.nameField()->setText(QStringLiteral("FAVORITES"));
    EXPECT_TRUE(sheet.confirmButton()->isEnabled()) << "its own name in other letters";
    sheet.cancelButton()->click();
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
    EXPECT_EQ(model().collections().at(0).name, QStringLiteral("Favorites"));

    // A second sheet for the same collection, this time confirmed, shows that the unchanged name
    // above came from Cancel and not from a rename that never works.
    CollectionNameSheet again(model(), renamePrompt(favorites));
    again.show();
    again.nameField()->setText(QStringLiteral("FAVORITES"));
    again.confirmButton()->click();
    EXPECT_EQ(model().collections().at(0).name, QStringLiteral("FAVORITES"));
}

TEST_F(SheetViewsTest, WelcomeButtonsByState) {
    struct Case {
        bool needsFolder;
        std::optional<QString> samples;
        WelcomeView::Buttons buttons;
    };
    // The two flags stand for the samples button and the choose button. Choosing depends only on
    // the missing folder, while samples also need a path to them. With a folder in place both are
    // off, even when samples exist.
    const Case cases[] = {
        {true, QStringLiteral("/samples"), {true, true}},
        {true, std::nullopt, {false, true}},
        {false, QStringLiteral("/samples"), {false, false}},
        {false, std::nullopt, {false, false}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WelcomeView::buttons(c.needsFolder, c.samples), c.buttons) << c.needsFolder;
    }

    // A user with a library folder gets only "Get Started", which is also
    // what Return presses.
    model().needsLibraryFolder.set(false);
    // The samples path is given on purpose: the button has to stay hidden because a library folder
    // exists, not because there is nothing to offer.
    WelcomeView view(model(), QStringLiteral("/samples"));
    view.show();
    EXPECT_EQ(view.width(), 520) << "the card's width";
    EXPECT_FALSE(view.sampleButton()->isVisible());
    EXPECT_FALSE(view.chooseButton()->isVisible());
    EXPECT_TRUE(view.getStartedButton()->isVisible());
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(view.result(), QDialog::Accepted);

    model().needsLibraryFolder.set(true);
    WelcomeView first(model(), std::nullopt);
    first.show();
    EXPECT_FALSE(first.sampleButton()->isVisible());
    EXPECT_TRUE(first.chooseButton()->isVisible());

    // The program's icon heads the sheet, 88 pixels square, drawn.
    auto* icon = first.findChild<QLabel*>(QStringLiteral("applicationIcon"));
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(icon->isVisible());
    EXPECT_EQ(icon->size(), QSize(88, 88));
    const QImage drawn = icon->pixmap().toImage();
    // The image is measured in device pixels. On a screen with a ratio of 2 it is 176 wide, and
    // dividing by the ratio gives the 88 of the layout.
    EXPECT_EQ(drawn.size() / drawn.devicePixelRatio(), QSize(88, 88));
    // An opaque pixel in the middle proves that a picture was really drawn, since a blank
    // transparent pixmap of the right size would pass the check above.
    EXPECT_EQ(drawn.pixelColor(drawn.width() / 2, drawn.height() / 2).alpha(), 255);
}

TEST_F(SheetViewsTest, TheWelcomeOpensOnGetStarted) {
    // Keys a user presses first on the shown sheet: Space and Return get
    // started and leave the login item alone; Tab moves on from Get
    // Started to the switch, which Space then flips.
    struct Case {
        const char* what;
        std::vector<Qt::Key> keys;
        bool closed;
        bool loginOn;
    };
    const Case cases[] = {
        {"Space", {Qt::Key_Space}, true, false},
        {"Return", {Qt::Key_Return}, true, false},
        {"Tab then Space", {Qt::Key_Tab, Qt::Key_Space}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The login item outlives the view, and the last case turns it on. Each round starts from
        // off, and the line after the loop leaves it off for later tests.
        LaunchAtLogin::set(false);
        WelcomeView view(model(), QStringLiteral("/samples"));
        view.show();
        view.activateWindow();
        ASSERT_TRUE(testsupport::active(&view));
        // The keys reach the sheet once its window has handed them on.
        ASSERT_TRUE(spinUntil([&] { return QApplication::focusWidget() && QApplication::focusWidget()->window() == &view; }));
        EXPECT_EQ(QApplication::focusWidget(), view.getStartedButton());
        for (Qt::Key key : c.keys) {
            // The key goes to the window and not to a chosen widget, so the focus decides who gets
            // it. That is what the test is about: sent straight to the button, it would pass with
            // the wrong focus.
            QTest::keyClick(view.windowHandle(), key);
        }
        EXPECT_EQ(!view.isVisible(), c.closed);
        // A dialog that has not been closed also reports Rejected, as that is its starting value.
        // In the Tab case it means that the sheet is still open.
        EXPECT_EQ(view.result(), c.closed ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(LaunchAtLogin::isOn(), c.loginOn);
        EXPECT_EQ(view.loginSwitch()->isChecked(), c.loginOn);
    }
    LaunchAtLogin::set(false);
}

TEST_F(SheetViewsTest, TheLoginSwitchShowsTheRealStateAndAnyFailure) {
    WelcomeView view(model(), std::nullopt);
    view.show();
    EXPECT_FALSE(view.loginSwitch()->isChecked());
    // Every click is checked twice, on the stored login item and on the switch, because the switch
    // could change its look without any effect on the system.
    view.loginSwitch()->click();
    EXPECT_TRUE(LaunchAtLogin::isOn());
    EXPECT_TRUE(view.loginSwitch()->isChecked());
    EXPECT_FALSE(view.loginError()->isVisible());
    view.loginSwitch()->click();
    EXPECT_FALSE(LaunchAtLogin::isOn());

    // A folder that cannot be written: the failure is shown and the switch
    // falls back to off.
    const QString folder = QFileInfo(LaunchAtLogin::entryPath()).absolutePath();
    // Read and execute without write: the folder can be entered, but no file can be created in it,
    // so turning the item on fails. This relies on an ordinary user, as root ignores these bits.
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    view.loginSwitch()->click();
    EXPECT_FALSE(view.loginSwitch()->isChecked());
    EXPECT_TRUE(view.loginError()->isVisible());
    EXPECT_TRUE(view.loginError()->text().startsWith(QStringLiteral("The system would not change the login item: ")));
    // Write access comes back before the next click, so that this one succeeds and can clear the
    // message.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    view.loginSwitch()->click();
    EXPECT_TRUE(view.loginSwitch()->isChecked());
    EXPECT_FALSE(view.loginError()->isVisible()) << "cleared by the next change";
}

TEST_F(SheetViewsTest, FileDropsHandLocalFilesOverOnce) {
    QWidget window;
    window.resize(400, 300);
    window.show();
    std::vector<QStringList> imports;
    FileDrop drop(&window, [&imports](const QStringList& paths) { imports.push_back(paths); });

    QMimeData files;
    // One web link between two local paths. The drop is accepted for the sake of the local ones,
    // and the link is left out of the import.
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/fonts/A.otf")), QUrl(QStringLiteral("https://example.org/B.otf")),
                   QUrl::fromLocalFile(QStringLiteral("/fonts/Folder"))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    // The events go to the window and not to the FileDrop, which therefore has to be watching the
    // window it was given.
    QCoreApplication::sendEvent(&window, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(drop.isDropTarget());
    EXPECT_TRUE(drop.highlight()->isVisible());
    // The highlight lies over the window while files hover, so it must not catch mouse events
    // itself.
    EXPECT_TRUE(drop.highlight()->testAttribute(Qt::WA_TransparentForMouseEvents));

    QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &dropped);
    EXPECT_TRUE(dropped.isAccepted());
    EXPECT_FALSE(drop.highlight()->isVisible());
    ASSERT_EQ(imports.size(), 1u);
    // Both paths arrive in one call and in their order, and the folder is passed on as a path
    // without being opened up.
    EXPECT_EQ(imports[0], (QStringList{"/fonts/A.otf", "/fonts/Folder"}));

    // Hovering and leaving again: the highlight comes and goes, no import.
    QDragEnterEvent again(QPoint(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &again);
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(&window, &leave);
    EXPECT_FALSE(drop.highlight()->isVisible());
    EXPECT_EQ(imports.size(), 1u);

    // Text, or only web links, is refused: no highlight.
    QMimeData text;
    text.setText(QStringLiteral("kestova-families\nInter"));
    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("https://example.org/B.otf"))});
    for (QMimeData* refused : {&text, &web}) {
        QDragEnterEvent offer(QPoint(10, 10), Qt::CopyAction, refused, Qt::LeftButton, Qt::NoModifier);
        // Starts out refused, so an accepted event could only be the work of the code under test.
        offer.setAccepted(false);
        QCoreApplication::sendEvent(&window, &offer);
        EXPECT_FALSE(offer.isAccepted());
        EXPECT_FALSE(drop.isDropTarget());
    }
    EXPECT_EQ(imports.size(), 1u);
}

TEST_F(SheetViewsTest, TheToastLetsClicksThroughToTheListBeneath) {
    // The capsule is centred and ends 16 above the bottom edge: (400 - 100) / 2 = 150 and 300 - 30
    // - 16 = 254. With a width of 401 the half pixel is dropped, which gives 150 again.
    EXPECT_EQ(ToastView::capsuleRect(QSize(400, 300), QSize(100, 30)), QRect(150, 254, 100, 30));
    EXPECT_EQ(ToastView::capsuleRect(QSize(401, 100), QSize(100, 30)), QRect(150, 54, 100, 30));

    QWidget area;
    area.resize(400, 300);
    auto* layout = new QVBoxLayout(&area);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* list = new QListWidget(&area);
    // Enough rows to fill the area, so that there is one under the capsule near the bottom for the
    // click to select.
    for (int i = 0; i < 40; ++i) {
        list->addItem(QStringLiteral("Family %1").arg(i));
    }
    layout->addWidget(list);
    // Made after the list, so it is stacked above it. It is in no layout and has to follow the
    // size of the area by itself.
    ToastView toast(model(), &area);
    area.show();
    QStringList announced;
    QObject::connect(&model(), &AppModel::announcementRequested,
                     [&announced](const QString& line) { announced.append(line); });

    model().showToast(QStringLiteral("Turned on Inter"));
    EXPECT_EQ(toast.shownText(), QStringLiteral("Turned on Inter"));
    EXPECT_EQ(announced, QStringList{QStringLiteral("Turned on Inter")});
    EXPECT_EQ(toast.accessibleName(), QStringLiteral("Turned on Inter"));
    // The toast fades in, so its text is there before it is fully shown. The checks of its place
    // wait for the end of the fade.
    EXPECT_TRUE(testsupport::waitFor([&toast] { return toast.presence() >= 1.0; }));
    EXPECT_EQ(toast.geometry(), area.rect());

    const QPoint middle = ToastView::capsuleRect(area.size(), toast.capsuleSize()).center();
    // childAt passes over widgets that are transparent for the mouse. The toast covers the whole
    // area, so it would be the answer here if it took clicks.
    QWidget* under = area.childAt(middle);
    ASSERT_NE(under, nullptr);
    EXPECT_EQ(under, list->viewport()) << "the toast takes no clicks";
    // The point is in the coordinates of the area, while the click needs those of the viewport.
    QTest::mouseClick(under, Qt::LeftButton, Qt::NoModifier, under->mapFrom(&area, middle));
    EXPECT_NE(list->currentItem(), nullptr);

    // A new text replaces the shown one in place; no text lets it leave.
    model().showToast(QStringLiteral("Turned off Inter"));
    EXPECT_EQ(toast.shownText(), QStringLiteral("Turned off Inter"));
    model().toast.set(std::nullopt);
    // The text stays until the toast has faded out, so it does not vanish at the moment the
    // model's value is cleared.
    EXPECT_TRUE(testsupport::waitFor([&toast] { return !toast.shownText().has_value(); }));

    // Following the area's size.
    area.resize(500, 200);
    EXPECT_EQ(toast.geometry(), QRect(0, 0, 500, 200));
}

TEST_F(SheetViewsTest, TheMissingFilesBanner) {
    EXPECT_EQ(MissingBanner::text(1), QStringLiteral("1 active font files have moved or been deleted."));
    EXPECT_EQ(MissingBanner::text(12), QStringLiteral("12 active font files have moved or been deleted."));
    MissingBanner banner(model());
    EXPECT_FALSE(MissingBanner::shouldShow(model()));
    // The banner already exists at this point, so its text has to come from following the model
    // and not from its constructor.
    model().missingActive.set({QStringLiteral("/a.otf"), QStringLiteral("/b.otf")});
    EXPECT_TRUE(MissingBanner::shouldShow(model()));
    EXPECT_EQ(banner.textLabel()->text(), QStringLiteral("2 active font files have moved or been deleted."));
    // Repair with no library open does nothing and raises nothing.
    banner.repairButton()->click();
    EXPECT_EQ(model().errorMessage(), std::nullopt);
}

TEST_F(SheetViewsTest, TheProblemsSheet) {
    {
        ProblemsView empty(model());
        EXPECT_EQ(empty.size(), QSize(620, 420));
        // The sheet has not been shown yet, so isVisible would be false for every child. isHidden
        // tells which ones were hidden on purpose.
        EXPECT_TRUE(empty.list()->isHidden());
        ASSERT_FALSE(empty.emptyLabel()->isHidden());
        EXPECT_EQ(empty.emptyLabel()->text(), ProblemsView::emptyText);
        empty.show();
        QTest::keyClick(&empty, Qt::Key_Return);
        EXPECT_EQ(empty.result(), QDialog::Accepted) << "Done is the Return key";
    }
    QStringList revealed;
    // The model owns the recorder from here on, and the test reads the result through its own
    // list.
    model().desktop = std::make_unique<RecordingShell>(revealed);
    // More than 300 characters, far too long for a sheet 620 wide, so the path has to be
    // shortened.
    const QString longPath = QStringLiteral("/fonts/") + QString(300, QLatin1Char('x')) + QStringLiteral("/Broken.otf");
    model().problems.set({{longPath, QStringLiteral("unreadable")}, {QStringLiteral("/fonts/<b>Bad</b>.ttf"), QString()}});
    ProblemsView view(model());
    view.show();
    ASSERT_NE(view.list(), nullptr);
    ASSERT_EQ(view.list()->count(), 2);
    EXPECT_EQ(view.list()->item(0)->data(Qt::UserRole).toString(), longPath);
    QWidget* row = view.list()->itemWidget(view.list()->item(0));
    EXPECT_EQ(row->findChild<WrappingNameLabel*>()->text(), QStringLiteral("Broken.otf"));
    auto* path = row->findChild<MiddleElidedLabel*>();
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->text(), longPath);
    // What the label holds and what it draws are separate: text() keeps the full path, and only
    // shownText() has the ellipsis. The end survives, so the file name stays readable.
    EXPECT_TRUE(path->shownText().contains(QStringLiteral("…"))) << "shortened in the middle";
    EXPECT_TRUE(path->shownText().endsWith(QStringLiteral("Broken.otf")));
    QWidget* second = view.list()->itemWidget(view.list()->item(1));
    // The closing tag contains a slash, so the name starts after it: /fonts/<b>Bad</b>.ttf gives
    // b>.ttf. The leftover bracket must appear as it is.
    EXPECT_EQ(second->findChild<WrappingNameLabel*>()->text(), QStringLiteral("b>.ttf")) << "drawn as plain text";

    row->findChild<QPushButton*>()->click();
    // The file manager gets the full path, not the shortened one drawn in the row.
    EXPECT_EQ(revealed, QStringList{longPath});
    EXPECT_EQ(row->findChild<QPushButton*>()->text(), QStringLiteral("Show in Files"));
}

// A row says its reason when the sheet's explanation does not: a name to
// change, for one.
TEST_F(SheetViewsTest, AProblemRowSaysWhatTheSheetDoesNot) {
    // The doubled backslash puts a real backslash, x, E and 9 into the path. The row has to show
    // these four characters unchanged.
    const QString renamed = QStringLiteral("/fonts/caf\\xE9.ttf");
    model().problems.set({{QStringLiteral("/fonts/Broken.otf"), LibraryProblem::engineReason()},
                          {renamed, LibraryProblem::fileNameReason()}});
    ProblemsView view(model());
    view.show();
    ASSERT_EQ(view.list()->count(), 2);
    QWidget* broken = view.list()->itemWidget(view.list()->item(0));
    // Looked up by object name, since a row has other labels too. A null result means that the
    // label was never made, not just that it is hidden.
    EXPECT_EQ(broken->findChild<QLabel*>(QStringLiteral("problemReason")), nullptr);
    QWidget* latin = view.list()->itemWidget(view.list()->item(1));
    EXPECT_EQ(latin->findChild<WrappingNameLabel*>()->text(), QStringLiteral("caf\\xE9.ttf"));
    auto* reason = latin->findChild<QLabel*>(QStringLiteral("problemReason"));
    ASSERT_NE(reason, nullptr);
    EXPECT_EQ(reason->text(), LibraryProblem::fileNameReason());
    EXPECT_TRUE(reason->isVisible());
}

TEST_F(SheetViewsTest, TheProblemsSheetFollowsTheProblemsAndWrapsLongNames) {
    const QString first = QStringLiteral("/fonts/First.otf");
    ProblemsView view(model());
    view.show();
    ASSERT_TRUE(testsupport::exposed(&view));
    EXPECT_TRUE(view.list()->isHidden());

    // Problems found while the sheet is open show at once; rows of files
    // still listed stay, and fixed files leave.
    const QString longName = QStringLiteral("/fonts/deep/") + QString(240, QLatin1Char('w')) + QStringLiteral(".otf");
    const QString third = QStringLiteral("/fonts/Third.ttf");
    model().problems.set({{first, QString()}});
    ASSERT_FALSE(view.list()->isHidden());
    EXPECT_TRUE(view.emptyLabel()->isHidden());
    ASSERT_EQ(view.list()->count(), 1);
    // The address of the row is remembered to prove that updates keep the widget. A list rebuilt
    // from scratch would show the same text in a new row and fail the comparisons below.
    QWidget* firstRow = view.list()->itemWidget(view.list()->item(0));
    model().problems.set({{first, QString()}, {longName, QString()}, {third, QString()}});
    ASSERT_EQ(view.list()->count(), 3);
    EXPECT_EQ(view.list()->itemWidget(view.list()->item(0)), firstRow);
    model().problems.set({{first, QString()}, {longName, QString()}});
    ASSERT_EQ(view.list()->count(), 2);
    EXPECT_EQ(view.list()->itemWidget(view.list()->item(0)), firstRow);
    EXPECT_EQ(view.list()->item(1)->data(Qt::UserRole).toString(), longName);

    // A long name wraps within its row; every row is as wide as the list and
    // every "Show in Files" button lies inside it, at the row's end.
    QCoreApplication::processEvents();
    // Taken after the event loop has run, so that the layout has settled. It is the width of the
    // viewport, the part of the list where rows are drawn.
    const int width = view.list()->viewport()->width();
    QWidget* longRow = view.list()->itemWidget(view.list()->item(1));
    auto* name = longRow->findChild<WrappingNameLabel*>();
    EXPECT_GT(name->lineCount(), 1);
    // The row has to be at least as high as the wrapped name needs at its present width, or the
    // lower lines would be cut off.
    EXPECT_GE(longRow->height(), name->heightForWidth(name->width()));
    for (int i = 0; i < view.list()->count(); ++i) {
        QWidget* row = view.list()->itemWidget(view.list()->item(i));
        EXPECT_LE(row->width(), width) << i;
        auto* reveal = row->findChild<QPushButton*>();
        // The button's position is relative to its own parent, so it is mapped to the viewport
        // before it is compared. With a viewport 600 wide, the right edge has to lie between 588
        // and 600.
        const QRect button(reveal->mapTo(view.list()->viewport(), QPoint(0, 0)), reveal->size());
        EXPECT_LE(button.right(), width) << i;
        EXPECT_GE(button.right(), width - 12) << i;
    }
    EXPECT_FALSE(view.list()->horizontalScrollBar()->isVisible());

    // Back to no problems while the sheet is open: the list gives way to the empty text again.
    model().problems.set({});
    EXPECT_TRUE(view.list()->isHidden());
    EXPECT_FALSE(view.emptyLabel()->isHidden());
}
