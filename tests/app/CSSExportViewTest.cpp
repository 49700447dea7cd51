// The CSS export window over a real index of fixture fonts, with the real
// licence check and real files in a temporary folder.

#include "LibraryModelTest.h"

#include "app/CSSExportView.h"
#include "app/ProblemsView.h"

#include "FullDisk.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPromise>
#include <QPushButton>

#include <memory>

using namespace modelfixtures;

namespace {

// Face builds the test answers by hand, in the order it chooses.
struct HeldBuilds {
    // One call to the builder, with its arguments kept until the test answers it. QPromise can be
    // moved but not copied, so a shared pointer lets the lambda store it here and still take its
    // future afterwards.
    struct Build {
        QString family;
        std::vector<FaceDetail> faces;
        std::shared_ptr<QPromise<std::vector<WebFontFace>>> promise;
    };
    std::vector<Build> builds;

    // The returned function captures this, so the HeldBuilds object has to outlive the view that
    // calls it. Tests declare it before the view for that reason.
    CSSExportView::FaceBuilder builder() {
        return [this](QString family, std::vector<FaceDetail> faces) {
            auto promise = std::make_shared<QPromise<std::vector<WebFontFace>>>();
            // Started but not finished, so the future stays open and the view keeps loading until
            // answer() is called.
            promise->start();
            builds.push_back({family, faces, promise});
            return promise->future();
        };
    }
    // Completes the build at the given index with faces made from the arguments it was called
    // with. The index must belong to a call already received, so tests wait for builds to reach
    // the needed size first.
    void answer(std::size_t index) {
        std::vector<WebFontFace> built;
        for (const FaceDetail& face : builds[index].faces) {
            built.push_back(CSSExport::face(builds[index].family, face.path, int(face.faceIndex), face.postScriptName,
                                            face.style, face.weight, face.isItalic));
        }
        // The result goes in before finish(), because a finished future takes no more results.
        builds[index].promise->addResult(built);
        builds[index].promise->finish();
    }
};

// Indexes three families that differ in licence outcome: basic has none that is found, restricted
// forbids web use and licensed carries an open licence. Tests put a request into the model with
// exportCSS(), then call open() and wait with loaded() before reading rows or CSS.
class CSSExportViewTest : public LibraryModelTest {
protected:
    // The base set-up comes first, then the font files, then the indexing, and the lookups by
    // family name last, since they need an index that already holds the fonts.
    void SetUp() override {
        LibraryModelTest::SetUp();
        put(QStringLiteral("basic-regular.ttf"), QStringLiteral("Basic/Basic.ttf"));
        put(QStringLiteral("web-restricted.ttf"), QStringLiteral("Restricted/Restricted.ttf"));
        put(QStringLiteral("web-licensed.ttf"), QStringLiteral("Licensed/Licensed.ttf"));
        indexFolder();
        basic = family(QStringLiteral("Kestova Fix Basic"));
        restricted = family(QStringLiteral("Kestova Fix Restricted"));
        licensed = family(QStringLiteral("Kestova Fix Licensed"));
    }

    // Any change to panels has to be made before this call, which hands them to the view. The view
    // is really shown because isVisible() is false for a child of a hidden window, and several
    // tests check which parts are visible.
    std::unique_ptr<CSSExportView> open(CSSExportView::FaceBuilder builder = CSSExportView::onThreadPool()) {
        auto view = std::make_unique<CSSExportView>(model(), panels, std::move(builder));
        view->resize(900, 600);
        view->show();
        return view;
    }
    // Faces are built away from the caller by default, so nothing may be read from the view until
    // this returns true.
    bool loaded(CSSExportView& view) {
        return spinUntil([&] { return !view.isLoading(); });
    }

    FamilySummary basic;
    FamilySummary restricted;
    FamilySummary licensed;
    CSSExportPanels panels;
};

TEST_F(CSSExportViewTest, ShowsEachFamilysLicenceAndTheStyleSheetForTheOptions) {
    // Without a title of its own the request is named after its families: the first two by name
    // and the rest as a number, here 3 - 2 = 1 more.
    model().exportCSS({basic, restricted, licensed}, std::nullopt);
    auto view = open();
    ASSERT_TRUE(loaded(*view));
    EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("Kestova Fix Basic, Kestova Fix Restricted and 1 more"));
    // An assertion and not an expectation, because the rows are indexed up to 2 below.
    ASSERT_EQ(view->familyRows().size(), 3u);
    const auto& rows = view->familyRows();
    EXPECT_EQ(rows[0].id, basic.id);
    EXPECT_EQ(rows[0].summary->text(), QStringLiteral("No license found that allows web use"));
    EXPECT_EQ(rows[0].row->toolTip(), QStringLiteral("1 styles, 1 in a format browsers load"));
    EXPECT_EQ(rows[1].summary->text(), QStringLiteral("License does not allow web use"));
    // The reason label exists just for the restricted family. The assertion guards the dereference
    // on the next line.
    ASSERT_NE(rows[1].reason, nullptr);
    EXPECT_TRUE(rows[1].reason->text().contains(QStringLiteral("fsType 2")));
    EXPECT_EQ(rows[2].summary->text(), QStringLiteral("Apache License, web use allowed"));
    EXPECT_EQ(rows[2].reason, nullptr);

    // The restricted face is left out; the unknown one is written and warned of.
    EXPECT_TRUE(view->leftOutSection()->isVisible());
    EXPECT_EQ(view->result().skipped.size(), 1u);
    // The one family counted is basic. The restricted face is not written, and the licensed one
    // has a known licence.
    EXPECT_EQ(view->warningLabel()->text(), QStringLiteral("Check the license of 1 family before you publish."));
    EXPECT_TRUE(view->styleSheetText()->toPlainText().contains(QStringLiteral("url(\"fonts/Basic.ttf\")")));
    EXPECT_FALSE(view->styleSheetText()->toPlainText().contains(QStringLiteral("Kestova Fix Restricted")));
    EXPECT_TRUE(view->copyButton()->isEnabled());
    EXPECT_TRUE(view->primaryButton()->isEnabled());

    // Including the restricted face empties the left-out section and adds the family to the CSS,
    // but its row still says web use is not allowed: the licence text does not depend on the
    // option.
    view->setIncludeRestricted(true);
    EXPECT_FALSE(view->leftOutSection()->isVisible());
    EXPECT_TRUE(view->styleSheetText()->toPlainText().contains(QStringLiteral("Kestova Fix Restricted")));
    EXPECT_EQ(view->familyRows()[1].summary->text(), QStringLiteral("License does not allow web use"));

    // With file addresses no fonts are copied, so the button saves a single CSS file and the name
    // of the fonts folder has no use. Switching back brings the earlier folder name with it.
    view->setRelative(false);
    EXPECT_EQ(view->primaryButton()->text(), QStringLiteral("Save CSS\u2026"));
    EXPECT_FALSE(view->folderField()->isVisible());
    EXPECT_TRUE(view->styleSheetText()->toPlainText().contains(QStringLiteral("url(\"file://")));
    view->setRelative(true);
    EXPECT_EQ(view->primaryButton()->text(), QStringLiteral("Export to Folder\u2026"));
    EXPECT_EQ(view->folderField()->text(), QStringLiteral("fonts"));

    // A cleared folder gives bare file names.
    view->folderField()->clear();
    // QLineEdit::clear() emits textChanged but not textEdited, which Qt keeps for edits by the
    // user, so the test emits it by hand to act as one.
    emit view->folderField()->textEdited(QString());
    EXPECT_TRUE(view->styleSheetText()->toPlainText().contains(QStringLiteral("url(\"Basic.ttf\")")));
}

TEST_F(CSSExportViewTest, FamiliesWithoutReadableFacesLeaveNothingToExport) {
    // Without the worker the model has nothing to read faces from, so both families keep a row but
    // get no faces.
    model().worker.reset();
    model().exportCSS({basic, licensed}, QStringLiteral("Collection Picks"));
    auto view = open();
    ASSERT_TRUE(loaded(*view));
    EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("Collection Picks"));
    ASSERT_EQ(view->familyRows().size(), 2u);
    // This family has an open licence in its font file, but with no face read there is nothing to
    // judge, and the result is the same as for an unknown licence.
    EXPECT_EQ(view->familyRows()[1].summary->text(), QStringLiteral("No license found that allows web use"));
    EXPECT_EQ(view->familyRows()[1].row->toolTip(), QStringLiteral("0 styles, 0 in a format browsers load"));
    // The text box holds a placeholder here and not CSS, which is why copying and exporting are
    // both disabled below.
    EXPECT_EQ(view->styleSheetText()->toPlainText(), CSSExportTexts::emptyStyleSheet);
    EXPECT_FALSE(view->leftOutSection()->isVisible());
    EXPECT_FALSE(view->copyButton()->isEnabled());
    EXPECT_FALSE(view->primaryButton()->isEnabled());
}

TEST_F(CSSExportViewTest, AReplacedRequestIsNeverOverwrittenByTheStaleLoad) {
    HeldBuilds held;
    model().exportCSS({basic}, std::nullopt);
    auto view = open(held.builder());
    // The builder may be called only after the event loop has run, so the test waits for the call
    // before it relies on builds[0].
    ASSERT_TRUE(spinUntil([&] { return held.builds.size() == 1; }));
    EXPECT_TRUE(view->isLoading());

    // Replaces the request while the first build is still unanswered. The title is checked before
    // the event loop runs again, so it must not wait for the faces.
    model().exportCSS({licensed}, std::nullopt);
    EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("Kestova Fix Licensed")) << "the header shows it at once";
    ASSERT_TRUE(spinUntil([&] { return held.builds.size() == 2; }));

    // The first request's faces arrive late: dropped, and still loading.
    held.answer(0);
    QCoreApplication::processEvents();
    // The condition is never true, so this simply runs the event loop for 50 ms. Checking straight
    // after answer(0) would prove little, because the stale result might not have been delivered
    // yet.
    spinUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_TRUE(view->isLoading());
    EXPECT_TRUE(view->faces().empty());

    held.answer(1);
    ASSERT_TRUE(loaded(*view));
    ASSERT_EQ(view->faces().size(), 1u);
    EXPECT_EQ(view->faces()[0].family, QStringLiteral("Kestova Fix Licensed"));

    // The same request again reads nothing and keeps the message.
    view->copyCSS();
    model().exportCSS({licensed}, std::nullopt);
    QCoreApplication::processEvents();
    // Still two builds, so the repeated request did not start a third one.
    EXPECT_EQ(held.builds.size(), 2u);
    EXPECT_EQ(view->message(), QStringLiteral("Copied the CSS."));
}

TEST_F(CSSExportViewTest, CopySaveAndExportReportWhatTheyDid) {
    const QString out = home().path(QStringLiteral("Out"));
    QDir().mkpath(out);
    // What the two panels will answer. The lambdas hold these by reference, so each step can set a
    // new answer after the view has been opened; an empty optional stands for a cancelled panel.
    std::optional<QString> saveAnswer;
    std::optional<QString> folderAnswer;
    FolderPanel shownPanel;
    panels.saveFile = [&](QWidget*) { return saveAnswer; };
    panels.chooseFolder = [&](QWidget*, const FolderPanel& panel) {
        shownPanel = panel;
        return folderAnswer;
    };
    model().exportCSS({basic}, std::nullopt);
    auto view = open();
    ASSERT_TRUE(loaded(*view));

    view->copyCSS();
    EXPECT_EQ(QApplication::clipboard()->text(), view->result().css);
    EXPECT_EQ(view->message(), QStringLiteral("Copied the CSS."));
    EXPECT_EQ(view->messageLabel()->text(), QStringLiteral("Copied the CSS."));

    // Save, with file addresses.
    view->setRelative(false);
    view->saveCSS(); // cancelled
    // Cancelling leaves the message of the copy before it in place.
    EXPECT_EQ(view->message(), QStringLiteral("Copied the CSS."));
    saveAnswer = out + QStringLiteral("/fonts.css");
    // Relative paths are off at this point, so the primary button takes the save route and asks
    // saveFile.
    view->primaryButton()->click();
    EXPECT_EQ(view->message(), QStringLiteral("Saved fonts.css."));
    QFile saved(*saveAnswer);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(saved.readAll()), view->result().css);
    // The folder "missing" does not exist. Saving has to fail with a message and leave no file
    // behind.
    saveAnswer = out + QStringLiteral("/missing/fonts.css");
    view->saveCSS();
    ASSERT_TRUE(view->message());
    EXPECT_TRUE(view->message()->startsWith(QStringLiteral("Could not save the CSS: "))) << view->message()->toStdString();
    EXPECT_FALSE(QFileInfo::exists(*saveAnswer));

    // A full disk: the failure is told and the saved file keeps its bytes.
    saveAnswer = out + QStringLiteral("/fonts.css");
    view->saveCSS();
    EXPECT_EQ(view->message(), QStringLiteral("Saved fonts.css."));
    {
        // The disk counts as full until this block ends, so the checks after it run under normal
        // conditions again.
        const testsupport::FullDisk full;
        view->saveCSS();
    }
    ASSERT_TRUE(view->message());
    EXPECT_TRUE(view->message()->startsWith(QStringLiteral("Could not save the CSS: "))) << view->message()->toStdString();
    {
        QFile kept(*saveAnswer);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(kept.readAll()), view->result().css);
    }
    // Hidden files are listed too, so a temporary file left by the failed save would show up here.
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("fonts.css")});

    // Export into a project folder.
    view->setRelative(true);
    view->exportToFolder(); // cancelled
    // The panel was shown before it was cancelled, so its prompt and message can be checked
    // although nothing was exported. The old failure message stays.
    EXPECT_EQ(shownPanel.prompt, QStringLiteral("Export"));
    EXPECT_TRUE(shownPanel.canCreateFolders);
    EXPECT_TRUE(shownPanel.message.endsWith(QStringLiteral("into its fonts folder.")));
    EXPECT_TRUE(view->message()->startsWith(QStringLiteral("Could not save the CSS: ")));
    const QString site = out + QStringLiteral("/site");
    QDir().mkpath(site);
    folderAnswer = site;
    view->primaryButton()->click();
    // The message uses the last part of the chosen path, "site", and counts one font file for the
    // one face.
    EXPECT_EQ(view->message(), QStringLiteral("Exported fonts.css and 1 font file to site."));
    EXPECT_TRUE(QFileInfo::exists(site + QStringLiteral("/fonts/Basic.ttf")));
    EXPECT_TRUE(QFileInfo::exists(site + QStringLiteral("/fonts.css")));

    // A style sheet of other text there: nothing written, the clash named.
    QFile other(site + QStringLiteral("/fonts.css"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly | QIODevice::Truncate));
    other.write("/* someone else's */\n");
    // Closing flushes the text to disk, so that the export compares against the foreign content.
    // Basic.ttf is still in the fonts folder from the export before, yet just fonts.css is named
    // as a clash.
    other.close();
    view->exportToFolder();
    EXPECT_EQ(view->message(), QStringLiteral("The folder already has different files named fonts.css. Nothing was "
                                              "written. Choose an empty folder, or move those files first."));
}

TEST_F(CSSExportViewTest, TheExportPanelShowsItsMessage) {
    // Uses the real dialogs here, where the other tests put in lambdas or open no panel.
    panels = CSSExportPanels::dialogs();
    model().exportCSS({basic}, std::nullopt);
    auto view = open();
    ASSERT_TRUE(loaded(*view));
    view->setFolder(QStringLiteral("web fonts"));

    // Looks at the panel once it is up, then cancels it.
    QString title;
    QString message;
    bool messageShown = false;
    // The click below does not return while the modal panel is open, so the test cannot look at it
    // afterwards. A timer started beforehand fires inside the panel's own event loop and does the
    // looking there.
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) {
            return;
        }
        // Stopped once the panel has been found, so a timer still active after the click means
        // that no panel appeared.
        look.stop();
        title = dialog->windowTitle();
        if (auto* label = dialog->findChild<QLabel*>(QStringLiteral("panelMessage"))) {
            message = label->text();
            // Visibility is read before reject(), which hides the dialog and its label with it.
            messageShown = label->isVisible();
        }
        dialog->reject();
    });
    look.start();
    view->primaryButton()->click();
    EXPECT_FALSE(look.isActive()) << "no panel came up";
    EXPECT_EQ(message, QStringLiteral("Choose the web project folder. Kestova writes fonts.css there and copies the "
                                      "fonts into its web fonts folder."));
    EXPECT_TRUE(messageShown);
    EXPECT_EQ(title, QStringLiteral("Export CSS"));
    EXPECT_FALSE(view->message().has_value()) << "a cancelled panel changes nothing";
}

TEST_F(CSSExportViewTest, AnExportOntoALinkShowsTheClashAndWritesNothingThroughIt) {
    const QString site = home().path(QStringLiteral("site"));
    // Nothing exists at this path, so the link made below dangles. QFileInfo::exists() follows
    // links and would report such a link as absent, so a plain existence test would miss the
    // clash.
    const QString elsewhere = home().path(QStringLiteral("elsewhere/fonts.css"));
    QDir().mkpath(site);
    ASSERT_TRUE(QFile::link(elsewhere, site + QStringLiteral("/fonts.css")));
    panels.chooseFolder = [&](QWidget*, const FolderPanel&) { return std::optional<QString>(site); };
    model().exportCSS({basic}, std::nullopt);
    auto view = open();
    ASSERT_TRUE(loaded(*view));
    view->primaryButton()->click();
    EXPECT_EQ(view->message(), QStringLiteral("The folder already has different files named fonts.css. Nothing was "
                                              "written. Choose an empty folder, or move those files first."));
    EXPECT_FALSE(QFileInfo::exists(elsewhere));
    // The clash stops the export before the fonts folder is made, so the project folder is left as
    // it was.
    EXPECT_FALSE(QFileInfo::exists(site + QStringLiteral("/fonts")));
}

TEST_F(CSSExportViewTest, AFamilyOfSeveralWidthsGetsOneReachableRulePerWidth) {
    put(QStringLiteral("width-condensed.ttf"), QStringLiteral("Width/Condensed.ttf"));
    put(QStringLiteral("width-expanded.ttf"), QStringLiteral("Width/Expanded.ttf"));
    // The two files were added after SetUp() had indexed the folder, so it has to be indexed again
    // before the family can be found.
    indexFolder();
    model().exportCSS({family(QStringLiteral("Kestova Fix Width"))}, std::nullopt);
    auto view = open();
    ASSERT_TRUE(loaded(*view));
    const QString css = view->styleSheetText()->toPlainText();
    // Both fonts have weight 400 and normal style. Without font-stretch the two rules would
    // describe the same face, and a browser would use the later one, leaving the first font out of
    // reach.
    EXPECT_EQ(css.count(QStringLiteral("@font-face")), 2) << css.toStdString();
    // The expected text runs over several lines on purpose: it ties the width to its own file and
    // would not match if the two were swapped.
    EXPECT_TRUE(css.contains(QStringLiteral("src: url(\"fonts/Condensed.ttf\") format(\"truetype\");\n  font-weight: 400;\n"
                                            "  font-style: normal;\n  font-stretch: condensed;")))
        << css.toStdString();
    EXPECT_TRUE(css.contains(QStringLiteral("src: url(\"fonts/Expanded.ttf\") format(\"truetype\");\n  font-weight: 400;\n"
                                            "  font-style: normal;\n  font-stretch: expanded;")))
        << css.toStdString();
}

} // namespace
