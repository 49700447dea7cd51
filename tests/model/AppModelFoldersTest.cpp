/*
 * Drives the model's operations on library and watched folders: choosing, relaunching for another
 * folder, adopting the sample fonts, adding and stopping watched folders, and showing folders in
 * the file manager. A test puts fixture fonts in place, starts a model, gives it a scripted
 * chooser and a recording desktop, calls the operation and compares the model, the stored settings
 * and the log. Opening and syncing finish later, so the tests turn the event loop before they read
 * the resulting family list. The shared `root` names the library folder that the fixture works
 * with, so a test that moves the library sets it before placing fonts and launching.
 */
#include "LibraryFolderTest.h"

#include "library/LibraryDrop.h"
#include "library/SampleFonts.h"
#include "platform/FontRegistry.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

using namespace modelfixtures;
using namespace std::chrono_literals;

// Records what the folder operations ask of the desktop.
class RecordingDesktop final : public DesktopShell {
public:
    explicit RecordingDesktop(QStringList& log, QString program) : log_(log), program_(std::move(program)) {}
    void revealInFileManager(const QString& path) override { log_.append(QStringLiteral("reveal ") + path); }
    void openInFileManager(const QString& folder) override { log_.append(QStringLiteral("open ") + folder); }
    // The model starts this path when it relaunches, so a test picks a working script or a missing
    // file to steer success or failure.
    QString executable() const override { return program_; }
    // Quitting is noted and not carried out, so the test can still examine the model after a
    // relaunch.
    void terminate() override { log_.append(QStringLiteral("terminate")); }

private:
    // The list belongs to the fixture. Entries therefore outlive this object and add up when a
    // later answerWith call installs another desktop.
    QStringList& log_;
    QString program_;
};

// Adds a scripted chooser, a recording desktop and views of the stored settings to the folder
// fixture. Each test gets a fresh desktopLog, so an empty log means that nothing was asked of the
// desktop in the whole test.
class AppModelFoldersTest : public LibraryFolderTest {
protected:
    // Gives the model a chooser that answers with these folders and a
    // desktop that records; the relaunch starts `program`.
    AnsweringChooser& answerWith(const QStringList& folders, const QString& program = QStringLiteral("/nonexistent")) {
        auto chooser = std::make_unique<AnsweringChooser>();
        // An empty list stands for a cancelled panel. Tests may change the answer later through
        // the returned reference.
        chooser->answer = folders;
        // The reference is taken before ownership moves to the model. It stays valid until the
        // model's chooser is replaced, which the next answerWith call on the same model does.
        AnsweringChooser& held = *chooser;
        model().folderChooser = std::move(chooser);
        model().desktop = std::make_unique<RecordingDesktop>(desktopLog, program);
        return held;
    }

    QString folder(const char* name) {
        const QString path = QDir::homePath() + QLatin1Char('/') + QString::fromUtf8(name);
        // Creates missing parents too, so a name like "Fonts/Inner" works, and a folder that
        // exists already is no error.
        QDir().mkpath(path);
        return path;
    }

    // Reads the setting and not the model, because the two may differ: after a relaunch request
    // the setting names the new folder while the model keeps the old one. Empty when nothing is
    // stored.
    std::optional<QString> storedRoot() { return defaults().stringValue(AppPaths::libraryRootKey); }

    QStringList desktopLog;
};

TEST_F(AppModelFoldersTest, ChoosingTheFirstFontsFolderOpensItAtOnce) {
    place("basic-regular.ttf", QStringLiteral("basic-regular.ttf"));
    // Started with false, the model has no library folder yet, so the choice below has no open
    // library to replace.
    AppModel& model = start(false);
    // A path with a step back in it is stored standardized.
    AnsweringChooser& chooser = answerWith({root + QStringLiteral("/Sub/..")});
    // The answer passes through Sub, so Sub has to exist before the panel returns it or the path
    // would lead nowhere.
    QDir().mkpath(root + QStringLiteral("/Sub"));

    model.chooseLibraryFolder();
    // An assertion, because the next line reads the first element and must not run on an empty
    // list.
    ASSERT_EQ(chooser.shown.size(), 1u);
    const FolderPanel& panel = chooser.shown[0];
    EXPECT_EQ(panel.title, QStringLiteral("Choose Fonts Folder"));
    EXPECT_EQ(panel.prompt, QStringLiteral("Choose"));
    EXPECT_EQ(panel.message, QStringLiteral("Pick the folder that holds your fonts, or make a new one. Fonts you "
                                            "import are copied into it."));
    EXPECT_EQ(panel.directory, QDir::homePath());
    EXPECT_TRUE(panel.canCreateFolders);
    EXPECT_FALSE(panel.allowsMultipleSelection);

    // From here to the status check the test does not turn the event loop, so the root, the
    // setting and the status must all have changed by the time the call returns.
    EXPECT_EQ(model.root(), root);
    EXPECT_EQ(storedRoot(), root);
    EXPECT_FALSE(model.needsLibraryFolder());
    EXPECT_EQ(model.status(), QStringLiteral("Opening library"));
    // The index and the watcher arrive later than the root, so both are awaited before the
    // families are read.
    EXPECT_TRUE(spinUntil([&] { return model.isReady() && model.watcher; }));
    settle();
    EXPECT_EQ(familyNames(), QStringList{QStringLiteral("Kestova Fix Basic")});
    EXPECT_FALSE(desktopLog.contains(QStringLiteral("terminate")));

    // The next panel starts beside the library folder; a cancelled one does
    // nothing.
    chooser.answer.clear();
    model.chooseLibraryFolder();
    // The library lies directly in the home folder, so its parent is the home folder, the same
    // value as for the first panel.
    EXPECT_EQ(chooser.shown.back().directory, QDir::homePath());
    EXPECT_EQ(model.root(), root);
    EXPECT_EQ(storedRoot(), root);
}

TEST_F(AppModelFoldersTest, AHealthyLibraryIgnoresItsOwnFolderAndRelaunchesForAnother) {
    place("basic-regular.ttf", QStringLiteral("basic-regular.ttf"));
    AppModel& model = start();
    // The relaunched program: a script whose path has a space in it, which
    // notes its arguments.
    const QString program = QDir::homePath() + QStringLiteral("/My Apps/kestova again");
    const QString note = QDir::homePath() + QStringLiteral("/relaunched.txt");
    // The script writes its argument count into the note file, so a start without arguments leaves
    // "started 0". The quotes around %1 keep a note path with spaces in one piece.
    testsupport::writeFile(program, QStringLiteral("#!/bin/sh\necho \"started $#\" > '%1'\n").arg(note).toUtf8());
    // Without the execute permission the script could not start, and the test would end up in the
    // failure branch of the relaunch.
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // useLibraryFolder is handed its folder directly, so no chooser answer is needed; what counts
    // here is the program path.
    answerWith({}, program);

    // The folder already open: nothing stored, nothing shown, no relaunch.
    defaults().remove(AppPaths::libraryRootKey);
    // The trailing slash makes the path differ as text while it names the same folder. The setting
    // was removed just before, because a needless write of the same value could not be noticed
    // otherwise.
    model.useLibraryFolder(root + QLatin1Char('/'));
    EXPECT_FALSE(storedRoot());
    EXPECT_TRUE(desktopLog.isEmpty());
    EXPECT_FALSE(model.errorMessage());

    // A font on only until quit goes off before the new instance starts.
    const QString basic = root + QStringLiteral("/basic-regular.ttf");
    // The last argument asks for activation until quit, which registers the file in the session
    // scope checked below. The rules test passes false there.
    model.setFileActive(true, {basic}, true);
    EXPECT_TRUE(spinUntil([&] { return model.activations().count(basic) == 1; }));
    ASSERT_TRUE(FontRegistry::registeredFile(basic, FontRegistry::Scope::session));

    const QString other = folder("Other Fonts");
    model.useLibraryFolder(other);
    EXPECT_EQ(storedRoot(), other);
    EXPECT_EQ(model.root(), root) << "this instance keeps its library until it quits";
    EXPECT_EQ(desktopLog, QStringList{QStringLiteral("terminate")});
    // Read before the event loop turns again, so the font must be off by the time useLibraryFolder
    // returns.
    EXPECT_FALSE(FontRegistry::registeredFile(basic, FontRegistry::Scope::session));
    EXPECT_TRUE(spinUntil([&] { return QFileInfo::exists(note); }));
    // The shell creates the file before echo writes to it, so the file may exist while still
    // empty. The content is therefore awaited separately from the existence.
    EXPECT_TRUE(spinUntil([&] { return testsupport::readFile(note) == "started 0\n"; }));
    // The settings file on disk already names the new folder.
    EXPECT_EQ(UserDefaults(defaults().filePath()).stringValue(AppPaths::libraryRootKey), other);
}

TEST_F(AppModelFoldersTest, ANewLibraryFolderTakesAwayTheRulesThatHidTheOldFoldersFonts) {
    // The library in the user's fonts folder, which fontconfig reads by
    // itself: turning a font off there writes a rule that hides it.
    root = home().userFontsDir() + QStringLiteral("/Library");
    // Placed without a folder argument, a font goes below `root`, which is why `root` had to be
    // changed first.
    const QString basic = place("basic-regular.ttf", QStringLiteral("Basic.ttf"));
    // A watched folder that stays watched keeps its rule.
    const QString watched = home().userFontsDir() + QStringLiteral("/Watched");
    const QString mono = place("monospaced.ttf", QStringLiteral("Mono.ttf"), watched);
    // So does a folder of the old library that is watched from now on.
    const QString pair = place("collection.ttc", QStringLiteral("Kept/Pair.ttc"));
    AppPaths::setExtraFolders({watched}, defaults());
    AppModel& first = start();
    settle();
    // The fonts are turned on first so that turning them off is a real change. The wait that
    // follows keeps the second request from overtaking the first.
    first.setFileActive(true, {basic, mono, pair}, false);
    ASSERT_TRUE(spinUntil([&] {
        return first.activations().count(basic) == 1 && first.activations().count(mono) == 1 &&
               first.activations().count(pair) == 1;
    }));
    first.setFileActive(false, {basic, mono, pair}, false);
    ASSERT_TRUE(spinUntil([&] { return first.activations().empty(); }));
    // Shows that the rule really hides the font. Without this, finding the font in the list at the
    // end would prove nothing.
    ASSERT_FALSE(testsupport::fcList().contains(testsupport::basicName));

    // Another folder is chosen; the program that opens it next finds the
    // index made from the old one.
    const QString old = root;
    // Written before the launch, so that Kept already counts as watched when the next model
    // decides which rules to remove.
    AppPaths::setExtraFolders({watched, old + QStringLiteral("/Kept")}, defaults());
    root = folder("Other Fonts");
    place("cff-bold-italic.otf", QStringLiteral("Serif.otf"));
    QStringList toasts;
    // launch leaves opening the library to the test, which gives room to connect to the signal
    // before any toast can appear.
    AppModel& next = launch();
    QObject::connect(&next, &AppModel::changed, [&](ModelProperty property) {
        // Clearing a toast may signal as well, so changes that leave no toast are passed over.
        // Collecting them also catches a toast that a later one replaces.
        if (property == ModelProperty::toast && next.toast()) {
            toasts.append(*next.toast());
        }
    });
    finish(next.openLibrary());
    settle();
    // Three fonts were turned off, and two of them lie in folders that are still watched, so one
    // rule is removed and the text counts 1.
    EXPECT_EQ(toasts, QStringList{AppModel::rulesRemovedText(1, old)});
    EXPECT_EQ(next.errorMessage(), std::nullopt);
    // The comparison depends on order: the file below Library is expected before the one below
    // Watched.
    EXPECT_EQ(FontRegistry::rejectedFiles(), (QStringList{pair, mono}));
    const QStringList listed = testsupport::fcList();
    EXPECT_TRUE(listed.contains(testsupport::basicName)) << "the old folder's font is seen again";
    EXPECT_FALSE(listed.contains(QStringLiteral("KestovaFixMono-Regular")));
    EXPECT_FALSE(listed.contains(QStringLiteral("KestovaFixPair-Bold")));
    EXPECT_EQ(AppModel::rulesRemovedText(1, QStringLiteral("/f")),
              QStringLiteral("Kestova removed its rule that hid a font in /f, the previous library folder, so other "
                             "apps see it again."));
    EXPECT_EQ(AppModel::rulesRemovedText(3, QStringLiteral("/f")),
              QStringLiteral("Kestova removed its rules that hid 3 fonts in /f, the previous library folder, so "
                             "other apps see them again."));
}

TEST_F(AppModelFoldersTest, ARelaunchThatCannotStartKeepsTheChoiceAndSaysSo) {
    place("basic-regular.ttf", QStringLiteral("basic-regular.ttf"));
    AppModel& model = start();
    // Nothing exists at this path, so starting the new instance fails.
    answerWith({}, QDir::homePath() + QStringLiteral("/missing/kestova"));
    const QString other = folder("Other");
    model.useLibraryFolder(other);
    EXPECT_EQ(model.errorMessage(), QStringLiteral("The new folder is saved. Quit and reopen Kestova to open it."));
    EXPECT_EQ(storedRoot(), other);
    // Quitting is requested after a successful start and not before, so a failed one leaves the
    // user with a running program and a saved choice.
    EXPECT_TRUE(desktopLog.isEmpty()) << "the program keeps running";
}

TEST_F(AppModelFoldersTest, AFolderChosenWhileTheBannerShowsOpensAtOnce) {
    place("basic-regular.ttf", QStringLiteral("basic-regular.ttf"));
    start();
    // The index made by the first start still lists this font while the folder has lost it. The
    // second start meets that mismatch and reports an open failure instead of emptying the list.
    QFile::remove(root + QStringLiteral("/basic-regular.ttf"));
    AppModel& model = start();
    ASSERT_TRUE(model.openFailure());
    ASSERT_TRUE(model.recoveryTask.isHeld());
    answerWith({});

    const QString other = folder("Other");
    place("monospaced.ttf", QStringLiteral("monospaced.ttf"), other);
    model.useLibraryFolder(other);
    EXPECT_EQ(model.status(), QStringLiteral("Opening library"));
    EXPECT_FALSE(model.openFailure());
    // The recovery task waits for the old folder, so it has to end together with the failure when
    // another folder takes over.
    EXPECT_FALSE(model.recoveryTask.isHeld());
    EXPECT_EQ(model.root(), other);
    EXPECT_EQ(storedRoot(), other);
    // Waiting until no sync runs keeps the family list from being read halfway through.
    EXPECT_TRUE(spinUntil([&] { return model.isReady() && model.watcher && model.syncsRunning == 0; }));
    settle();
    EXPECT_TRUE(familyNames().contains(QStringLiteral("Kestova Fix Mono")));
    // With no working library open there is nothing to relaunch for: the same instance moves to
    // the new folder, and neither a quit nor a file manager is asked for.
    EXPECT_TRUE(desktopLog.isEmpty());
}

TEST_F(AppModelFoldersTest, ANewlyChosenFolderStartsFromAnEmptyList) {
    // The last folder's index, then a relaunch into a folder chosen since.
    place("basic-regular.ttf", QStringLiteral("basic-regular.ttf"));
    // Fills the index from the first folder, which is the stale content that the cases below must
    // not show.
    start();
    ASSERT_EQ(familyNames(), QStringList{QStringLiteral("Kestova Fix Basic")});
    struct Case {
        const char* name;
        const char* fixture; // placed in the new folder, unless null
        QStringList families;
    };
    // The order matters. The cases share one index, and the last one leaves Kestova Fix Mono in it
    // for the check after the loop.
    const Case cases[] = {
        {"an empty folder", nullptr, {}},
        {"a folder with other fonts", "monospaced.ttf", {QStringLiteral("Kestova Fix Mono")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString chosen = folder(c.name);
        if (c.fixture) {
            place(c.fixture, QStringLiteral("font.ttf"), chosen);
        }
        defaults().setValue(AppPaths::libraryRootKey, chosen);
        root = chosen;
        AppModel& model = launch();
        QStringList seen;
        QObject::connect(&model, &AppModel::changed, [&](ModelProperty property) {
            if (property == ModelProperty::families) {
                // Names from each change are added up, so a stale family that shows for a moment
                // is caught even when the final list is right.
                seen += familyNames();
            }
        });
        finish(model.openLibrary());
        settle();
        // An empty folder next to a filled index looks like a library whose fonts vanished. It is
        // no failure here, because the index was made from another folder.
        EXPECT_FALSE(model.openFailure()) << "not the saved list of a drive that is still connecting";
        EXPECT_EQ(familyNames(), c.families);
        EXPECT_FALSE(seen.contains(QStringLiteral("Kestova Fix Basic"))) << "the last folder's list never shows";
        EXPECT_TRUE(model.isReady());
    }
    // The folder the index now holds keeps its guard: when its fonts vanish,
    // the saved list stays until the user clears it.
    QFile::remove(root + QStringLiteral("/font.ttf"));
    AppModel& again = start();
    ASSERT_TRUE(again.openFailure());
    EXPECT_TRUE(again.openFailure()->isEmpty);
    EXPECT_EQ(familyNames(), QStringList{QStringLiteral("Kestova Fix Mono")});
}

TEST_F(AppModelFoldersTest, TheFolderPanelRefusesTooBroadFoldersAndExplainsFoldersOtherAppsRead) {
    place("basic-regular.ttf", QStringLiteral("basic-regular.ttf"));
    AppModel& model = start();
    const QString scanned = QDir::homePath() + QStringLiteral("/.local/share/fonts");
    QDir().mkpath(scanned);
    // The case for the user's fonts folder rests on the data home lying inside the test's home, so
    // this is confirmed before the cases run.
    ASSERT_EQ(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/fonts"), scanned);
    struct Case {
        const char* name;
        QString chosen;
        std::optional<QString> toast;
        bool explained;
        bool stored;
    };
    const Case cases[] = {
        {"the home folder", QDir::homePath(), LibraryDrop::tooBroadChoiceMessage, false, false},
        {"the root folder", QStringLiteral("/"), LibraryDrop::tooBroadChoiceMessage, false, false},
        {"a system folder", QStringLiteral("/usr"), LibraryDrop::tooBroadChoiceMessage, false, false},
        {"a folder of its own", folder("Type"), std::nullopt, false, true},
        {"the user's fonts folder", scanned, std::nullopt, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the open library's folder, because an accepted choice overwrites
        // the setting. A refused one such as /usr must leave `root` stored.
        defaults().setValue(AppPaths::libraryRootKey, root);
        model.toast.set(std::nullopt);
        // An accepted choice tries to relaunch, and the default program path cannot start, so an
        // error message may be left from the case before.
        model.errorMessage.set(std::nullopt);
        // A new chooser for each case lets its count of explanations start at zero.
        AnsweringChooser& chooser = answerWith({c.chosen});
        model.chooseLibraryFolder();
        EXPECT_EQ(model.toast(), c.toast);
        EXPECT_EQ(storedRoot(), c.stored ? c.chosen : root);
        EXPECT_EQ(chooser.explained.size(), c.explained ? 1 : 0);
        // A failed expectation does not stop the test, so the list is checked again before its
        // first element is read.
        if (c.explained && !chooser.explained.isEmpty()) {
            EXPECT_EQ(chooser.explained.front(),
                      QStringLiteral("Other apps already see these fonts\nOther apps find the fonts in fonts by "
                                     "themselves, because the system reads fonts from there. Kestova turns these "
                                     "fonts off and on with font configuration rules of its own; the files stay "
                                     "where they are."));
        }
    }
    // A watched folder inside the user's fonts folder gets the same note.
    AnsweringChooser& chooser = answerWith({folder(".local/share/fonts/Collected")});
    model.addWatchedFolder();
    EXPECT_EQ(chooser.explained.size(), 1);
    // This replaces the model's chooser, so the earlier reference must not be used after this
    // point.
    AnsweringChooser& plain = answerWith({folder("Elsewhere")});
    model.addWatchedFolder();
    EXPECT_TRUE(plain.explained.isEmpty());
}

TEST_F(AppModelFoldersTest, SampleFontsBecomeTheLibraryFolder) {
    // The copy needs a source, so the test stops here if the sample fonts cannot be found.
    ASSERT_TRUE(SampleFonts::folder()) << "the build ships the sample fonts";
    AppModel& model = start(false);
    answerWith({});

    // A file where the samples' folder would go: the copy fails and says why.
    const QString samples = AppPaths::supportFolder() + QStringLiteral("/Sample Fonts");
    testsupport::writeFile(samples, "in the way");
    model.useSampleFonts();
    ASSERT_TRUE(model.toast());
    // The fixed start is compared and the reason after it is left open.
    EXPECT_TRUE(model.toast()->startsWith(QStringLiteral("Kestova could not copy the sample fonts: ")));
    // A failed copy must not leave a half-adopted library: no root is set, and the user is still
    // asked for a folder.
    EXPECT_FALSE(model.root());
    EXPECT_TRUE(model.needsLibraryFolder());

    QFile::remove(samples);
    // The same model tries again after the failure, so the first attempt must not have left
    // anything that blocks the second.
    model.useSampleFonts();
    EXPECT_EQ(model.root(), samples);
    EXPECT_EQ(storedRoot(), samples);
    EXPECT_TRUE(spinUntil([&] { return model.isReady() && model.watcher && model.syncsRunning == 0; }));
    settle();
    EXPECT_FALSE(model.families().empty());
    EXPECT_FALSE(model.openFailure());
}

TEST_F(AppModelFoldersTest, AddingWatchedFoldersKeepsOnlyNewOnesAndSaysWhich) {
    place("basic-regular.ttf", QStringLiteral("basic-regular.ttf"));
    AppModel& model = start();
    // One chooser serves all the cases and just its answer changes, so its list of shown panels
    // grows and the last one can be examined after the loop.
    AnsweringChooser& chooser = answerWith({});
    const QString alpha = folder("Alpha");
    const QString beta = folder("Beta");
    const QString gamma = folder("Gamma");
    place("monospaced.ttf", QStringLiteral("monospaced.ttf"), gamma);

    struct Case {
        const char* name;
        QStringList chosen;
        QStringList watched;
        const char* toast; // none: no toast
    };
    // The cases build on each other: what the first adds is still watched in the second. Of Beta
    // and Gamma chosen there, one is new, so the toast gives its name, while two new folders are
    // given as a count.
    const std::vector<Case> cases{
        {"two new", {alpha, beta}, {alpha, beta}, "Watching 2 folders"},
        {"one already watched and one new", {beta, gamma}, {alpha, beta, gamma}, "Watching Gamma"},
        {"the library folder", {root}, {alpha, beta, gamma}, "That folder is already part of the library or watched."},
        {"inside it", {folder("Fonts/Inner")}, {alpha, beta, gamma},
         "That folder is already part of the library or watched."},
        {"containing it", {QDir::homePath()}, {alpha, beta, gamma},
         "That folder is already part of the library or watched."},
        {"cancelled", {}, {alpha, beta, gamma}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        chooser.answer = c.chosen;
        model.toast.set(std::nullopt);
        model.addWatchedFolder();
        EXPECT_EQ(model.extraRoots(), c.watched);
        // The key is spelled out, so a renamed key, which would lose the folders users have
        // stored, fails here.
        EXPECT_EQ(defaults().stringListValue(QStringLiteral("extraFolders")).value_or(QStringList{}), c.watched);
        EXPECT_EQ(model.toast(), c.toast ? std::optional<QString>(QString::fromUtf8(c.toast)) : std::nullopt);
        // Lets the work started by this case finish before the next one changes the list again.
        settle();
    }
    const FolderPanel& panel = chooser.shown.back();
    EXPECT_EQ(panel.title, QStringLiteral("Watch Another Folder"));
    EXPECT_EQ(panel.prompt, QStringLiteral("Watch"));
    EXPECT_EQ(panel.message, QStringLiteral("Fonts in this folder and its subfolders appear in Kestova. Kestova "
                                            "reads it and never changes it."));
    EXPECT_EQ(panel.directory, QDir::homePath());
    // Both flags are the reverse of the library panel's: several folders can be picked at once,
    // and new ones cannot be made.
    EXPECT_FALSE(panel.canCreateFolders);
    EXPECT_TRUE(panel.allowsMultipleSelection);
    EXPECT_TRUE(familyNames().contains(QStringLiteral("Kestova Fix Mono")));
}

TEST_F(AppModelFoldersTest, StoppingAWatchedFolderRewritesTheListAndEndsItsPoll) {
    place("basic-regular.ttf", QStringLiteral("basic-regular.ttf"));
    const QString alpha = folder("Alpha");
    const QString beta = folder("Beta");
    place("monospaced.ttf", QStringLiteral("monospaced.ttf"), beta);
    // Stored before the start, so the model begins with both folders watched.
    defaults().setValue(QStringLiteral("extraFolders"), QStringList{alpha, beta});
    AppModel& model = start();
    answerWith({});
    ASSERT_TRUE(familyNames().contains(QStringLiteral("Kestova Fix Mono")));
    // The poll is started for Alpha, which stays watched, while Beta is the folder being stopped.
    // Stopping a different folder ends the poll all the same.
    model.startWatchedFolderRecovery({alpha});
    ASSERT_TRUE(model.extraRecoveryTask.isHeld());

    model.stopWatching(beta);
    EXPECT_FALSE(model.extraRecoveryTask.isHeld());
    EXPECT_EQ(model.extraRoots(), QStringList{alpha});
    EXPECT_EQ(defaults().stringListValue(QStringLiteral("extraFolders")), QStringList{alpha});
    EXPECT_EQ(model.toast(), QStringLiteral("Stopped watching Beta. Its fonts left the list; the files are untouched."));
    EXPECT_EQ(model.status(), QStringLiteral("Reading the watched folders"));
    // The toast and the status come at once, but the family leaves the list after the sync, so
    // this has to be awaited.
    EXPECT_TRUE(spinUntil([&] { return !familyNames().contains(QStringLiteral("Kestova Fix Mono")); }));
    EXPECT_TRUE(QFileInfo::exists(beta + QStringLiteral("/monospaced.ttf")));

    // A folder that is not watched still gets its toast.
    model.stopWatching(folder("Never"));
    EXPECT_EQ(model.extraRoots(), QStringList{alpha});
    EXPECT_EQ(model.toast(), QStringLiteral("Stopped watching Never. Its fonts left the list; the files are untouched."));
}

TEST_F(AppModelFoldersTest, TheFileManagerShowsTheLibraryFolderAndItsParent) {
    // Without a library folder both calls must do nothing, which the empty log shows.
    AppModel& model = launch(false);
    answerWith({});
    model.revealLibraryFolder();
    model.openPrivacySettings();
    EXPECT_TRUE(desktopLog.isEmpty());

    AppModel& withFolder = launch();
    // The new model needs its own recording desktop. It writes to the same list, which is still
    // empty at this point.
    answerWith({});
    withFolder.revealLibraryFolder();
    // What this opens is the parent of the library folder in the file manager, here the home
    // folder.
    withFolder.openPrivacySettings();
    EXPECT_EQ(desktopLog, (QStringList{QStringLiteral("reveal ") + root, QStringLiteral("open ") + QDir::homePath()}));
}

} // namespace
