/*
 * Fills one window's menu bar with the File, Fonts and Help menus and keeps their entries in step
 * with the model. An entry runs a closure that calls the model, opens a window by its scene id, or
 * does both. State flows the other way: a change in the model, an opened scene or a move of the
 * focus calls refresh(), which has state() gather the facts, lets CommandRules decide, and writes
 * the answer to the actions. The constructor must create the actions before its first refresh(),
 * which uses them without a null check.
 */
#include "app/LibraryCommands.h"

#include "app/CrashLog.h"
#include "app/DesktopServices.h"
#include "app/ProblemReport.h"
#include "app/ProgramCommands.h"
#include "app/Scenes.h"
#include "model/AppModel.h"
#include "model/TaskHandle.h"
#include "store/RollingBackup.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>

namespace {

// The dialog starts in the home folder with a suggested file name. Cancelling it gives an empty
// string, which the Export Tags command takes as "do nothing".
QString tagExportFile(QWidget* parent) {
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Export Tags"),
                                        QDir::home().filePath(QStringLiteral("kestova-tags.json")),
                                        QStringLiteral("JSON (*.json)"));
}

} // namespace

// The model, the scenes and the desktop are held by reference and must outlive this object. The
// bar is used at once and must not be null.
LibraryCommands::LibraryCommands(AppModel& model, Scenes& scenes, DesktopShell& desktop, ProgramCommands& program,
                                 QMenuBar* bar, QObject* parent)
    : QObject(parent), model_(model), scenes_(scenes), desktop_(desktop) {
    // Held weakly, because the closure may outlive the bar; the dialog then opens without a
    // parent. The window is looked up at the time of the call, so it is the one the bar belongs to
    // then.
    QPointer<QMenuBar> barGuard(bar);
    chooseTagExportFile = [barGuard] { return tagExportFile(barGuard ? barGuard->window() : nullptr); };

    // ----- File -----
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    // The main windows are a group: New Window opens another, the way back
    // to the library after its window was closed beside another window.
    file->addAction(program.newWindow());
    file->addSeparator();
    add(file, QStringLiteral("Rescan Library"), [this] {
        // The task captures the model and not this object, which may go with its window while the
        // rescan is still running.
        TaskHandle::start(&model_, [model = &model_](CancelToken) -> QCoro::Task<void> {
            std::exception_ptr failure;
            try {
                co_await model->sync(QStringLiteral("Rescanning the library"), false);
            } catch (...) {
                failure = std::current_exception();
            }
            // A failed rescan is told like a failed open, never dropped.
            if (failure)
                model->showOpenFailure(failure);
        });
    }, QKeySequence(Qt::CTRL | Qt::Key_R));
    add(file, QStringLiteral("Show Problems"), [this] { model_.showProblems.set(true); });
    file->addSeparator();
    add(file, QStringLiteral("Change Library Folder…"), [this] { model_.chooseLibraryFolder(); });
    showLibraryFolder_ = add(file, QStringLiteral("Show Library Folder"), [this] { model_.revealLibraryFolder(); });
    watchAnother_ = add(file, QStringLiteral("Watch Another Folder…"), [this] { model_.addWatchedFolder(); });
    addCloud_ = add(file, QStringLiteral("Add Cloud Library from a Link…"), [this] { model_.showLinkSheet.set(true); });
    refreshLinked_ = add(file, QStringLiteral("Refresh Linked Libraries"), [this] { model_.refreshLinks(); });
    // The submenu starts empty and refresh() fills it. Its action does not come from add(), so
    // action() has to look at it separately.
    stopWatching_ = new QMenu(QStringLiteral("Stop Watching"), file);
    stopWatchingAction_ = file->addMenu(stopWatching_);
    file->addSeparator();
    importOther_ = add(file, QStringLiteral("Import from Another Font Manager…"), [this] { model_.importFromOtherManager(); });
    file->addSeparator();
    add(file, QStringLiteral("Export Tags…"), [this] {
        // An unset chooser counts as a cancelled dialog: the path is empty and nothing is
        // exported.
        const QString path = chooseTagExportFile ? chooseTagExportFile() : QString();
        if (!path.isEmpty())
            model_.exportTags(path);
    }, QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_E));
    exportCSS_ = add(file, QStringLiteral("Export CSS…"), [this] {
        // The selected families, or every visible one when none is selected.
        FamilyList families = model_.selectedFamilies();
        if (families.empty())
            families.assign(model_.visible().begin(), model_.visible().end());
        // The families are handed to the model before the window opens, so a newly built view
        // finds them there. With 3 families selected out of 40 shown, 3 are passed; with none
        // selected, all 40.
        model_.exportCSS(families, std::nullopt);
        openWindow(QStringLiteral("css-export"));
    });
    // The desktop's own settings and quit items, which an application menu
    // holds elsewhere.
    file->addSeparator();
    // These actions belong to the shared ProgramCommands and bypass add(), so they are put in
    // actions_ by hand for action() to find them.
    for (QAction* action : {program.settings(), program.quit()}) {
        file->addAction(action);
        actions_ << action;
    }

    // ----- Fonts -----
    QMenu* fonts = bar->addMenu(QStringLiteral("F&onts"));
    add(fonts, QStringLiteral("Show All Fonts"), [this] {
        model_.filter.modify([](FamilyFilter& filter) { filter.setPlace(FamilyFilter::Place::all()); });
    }, QKeySequence(Qt::CTRL | Qt::Key_0));
    fonts->addSeparator();
    add(fonts, QStringLiteral("Turn Selected On or Off"), [this] { model_.toggleSelectedFamilies(AppModel::ToggleTrigger::command); },
        QKeySequence(Qt::CTRL | Qt::Key_T));
    add(fonts, QStringLiteral("Turn Selected On Until Quit"),
        [this] { model_.setActive(true, model_.selectedFamilies(), true); });
    selectAll_ = add(fonts, QStringLiteral("Select All Shown"), [this] { model_.selectAll(); });
    fonts->addSeparator();
    // One entry both shows and hides the details; refresh() changes its title to match.
    details_ = add(fonts, QStringLiteral("Show Details"), [this] { model_.showDetail.set(!model_.showDetail()); },
                   QKeySequence(Qt::CTRL | Qt::Key_I));
    showGlyphs_ = add(fonts, QStringLiteral("Show Glyphs"), [this] {
        // The focused family wins over the selection: with A and B selected and C focused, C is
        // shown. Without a focus it is the first selected family, and with neither the command
        // does nothing.
        std::optional<FamilySummary> family = model_.focusedFamily();
        if (!family) {
            const FamilyList selected = model_.selectedFamilies();
            if (selected.empty())
                return;
            family = selected.front();
        }
        model_.showGlyphs(*family);
        openWindow(QStringLiteral("glyphs"));
    }, QKeySequence(Qt::ALT | Qt::CTRL | Qt::Key_G));
    fonts->addSeparator();
    add(fonts, QStringLiteral("New Collection…"), [this] {
        // The command only fills in a prompt and leaves it in the model; no collection is made
        // here. With nothing selected the prompt carries no family names.
        AppModel::CollectionPrompt prompt;
        prompt.kind = AppModel::CollectionPrompt::Kind::newCollection;
        for (const FamilySummary& family : model_.selectedFamilies())
            prompt.families << family.name;
        model_.collectionPrompt.set(prompt);
    }, QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_N));
    saveSmart_ = add(fonts, QStringLiteral("Save Filters as Smart Collection…"),
                     [this] { model_.smartPrompt.set(AppModel::SmartPrompt{}); });
    fonts->addSeparator();
    // The selection goes to the model first and the window opens after it. Show Compare below
    // opens the same window and leaves the compared families as they are.
    compareSelected_ = add(fonts, QStringLiteral("Compare Selected"), [this] {
        model_.compare(model_.selectedFamilies());
        openWindow(QStringLiteral("compare"));
    });
    showCompare_ = add(fonts, QStringLiteral("Show Compare"), [this] { openWindow(QStringLiteral("compare")); });
    fonts->addSeparator();
    reference_ = add(fonts, QStringLiteral("Label Reference Set"), [this] { openWindow(QStringLiteral("reference")); });
    duplicates_ = add(fonts, QStringLiteral("Find Duplicates…"), [this] { openWindow(QStringLiteral("duplicates")); });
    vision_ = add(fonts, QStringLiteral("Vision Tags"), [this] { openWindow(QStringLiteral("vision")); });
    fonts->addSeparator();
    browseGoogle_ = add(fonts, QStringLiteral("Browse Google Fonts"), [this] { model_.showGoogleFonts(); });
    addSelected_ = add(fonts, QStringLiteral("Add Selected to Library"), [this] {
        // The names are taken before the task starts and copied into it, so a later change of the
        // selection does not alter what is added. If googleFamilies leaves none of the selection,
        // no task starts.
        QStringList names;
        for (const FamilySummary& family : model_.googleFamilies(model_.selectedFamilies()))
            names << family.name;
        if (names.isEmpty())
            return;
        // The add reports its own progress and failures; nothing waits for it.
        TaskHandle::start(&model_, [model = &model_, names](CancelToken) -> QCoro::Task<void> {
            co_await model->addGoogleFamilies(names);
        });
    });

    // ----- Help -----
    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    privacy_ = add(help, QStringLiteral("Privacy Policy"), [this] { openWindow(QStringLiteral("privacy")); });
    help->addSeparator();
    add(help, QStringLiteral("Report a Problem…"), [] {
        // The newest crash report is passed along for the mail. An invalid or empty URL opens
        // nothing.
        const QUrl url = ProblemReport::mailURL(ProblemReport::newestCrashReport());
        if (url.isValid() && !url.isEmpty())
            QDesktopServices::openUrl(url);
    });
    add(help, QStringLiteral("Show Crash Reports"), [this] { openFolderCreatingIt(desktop_, CrashLog::folder()); });
    add(help, QStringLiteral("Show Tag and Collection Backups"),
        [this] { openFolderCreatingIt(desktop_, RollingBackup::directory()); });

    // Both connections have this object as context, so they end with it. Scenes matter as well as
    // the model, since refresh() asks which scene ids exist.
    connect(&model_, &AppModel::changed, this, [this] { refresh(); });
    connect(&scenes_, &Scenes::opened, this, [this] { refresh(); });
    refresh();
}

// Creates an entry and records it in actions_, where action() finds it by title. An empty shortcut
// is not set. The closure is moved into the connection and lives as long as that does.
QAction* LibraryCommands::add(QMenu* menu, const QString& title, std::function<void()> run,
                              const QKeySequence& shortcut) {
    QAction* action = menu->addAction(title);
    if (!shortcut.isEmpty())
        action->setShortcut(shortcut);
    connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
    actions_ << action;
    return action;
}

void LibraryCommands::openWindow(const QString& id) {
    scenes_.open(id);
}

// Compares with the text an action has now. Two titles, those of the details entry and of the add
// entry, are rewritten by refresh(), so a caller must ask for the current one. The first match is
// returned, or null when there is none.
QAction* LibraryCommands::action(const QString& title) const {
    for (QAction* action : actions_)
        if (action->text() == title)
            return action;
    if (stopWatchingAction_ && stopWatchingAction_->text() == title)
        return stopWatchingAction_;
    return nullptr;
}

void LibraryCommands::setResultsHaveFocus(bool focused) {
    // A repeated report of the same focus ends here and spares a full refresh.
    if (resultsHaveFocus_ == focused)
        return;
    resultsHaveFocus_ = focused;
    refresh();
}

// Gathers plain values and decides nothing itself; which entries are on, and under what titles, is
// settled in CommandRules. It only reads the model, so it can be called at any time.
CommandRules::State LibraryCommands::state() const {
    CommandRules::Inputs in;
    in.hasLibraryFolder = model_.root().has_value();
    in.linkRefreshRunning = model_.linkProgress().has_value();
    in.hasLinkedLibraries = !model_.linkedLibraries().empty();
    in.isReady = model_.isReady();
    in.openFailed = model_.openFailure().has_value();
    in.needsLibraryFolder = model_.needsLibraryFolder();
    in.selectionEmpty = model_.selection().empty();
    in.visibleEmpty = model_.visible().size() == 0;
    in.showDetail = model_.showDetail();
    in.hasFocusedFamily = model_.focusedFamily().has_value();
    // An empty selection skips the lookup of families and leaves both counts at zero.
    const FamilyList selected = in.selectionEmpty ? FamilyList{} : model_.selectedFamilies();
    in.selectedCount = int(selected.size());
    // Counts the selected families that have a provider. With 5 selected, 2 of them with a
    // provider, selectedCount is 5 and catalogSelectedCount is 2.
    for (const FamilySummary& family : selected)
        if (family.provider)
            ++in.catalogSelectedCount;
    in.canSaveSmartCollection = model_.canSaveSmartCollection();
    // A setting that was never stored counts as off.
    in.visionTags = model_.defaults().boolValue(QStringLiteral("visionTags")).value_or(false);
    in.resultsHaveFocus = resultsHaveFocus_;
    in.watchedFolders = model_.extraRoots();
    in.home = QDir::homePath();
    return CommandRules::state(in);
}

void LibraryCommands::refresh() {
    const CommandRules::State s = state();
    showLibraryFolder_->setEnabled(s.showLibraryFolder);
    watchAnother_->setEnabled(s.watchAnotherFolder);
    addCloud_->setEnabled(s.addCloudLibrary);
    refreshLinked_->setEnabled(s.refreshLinkedLibraries);
    importOther_->setEnabled(s.importFromOtherManager);
    // An entry that opens a window needs its scene declared as well as the rule's consent;
    // otherwise it stays grey.
    exportCSS_->setEnabled(s.exportCSS && scenes_.has(QStringLiteral("css-export")));
    showGlyphs_->setEnabled(s.showGlyphs && scenes_.has(QStringLiteral("glyphs")));
    saveSmart_->setEnabled(s.saveSmartCollection);
    compareSelected_->setEnabled(s.compareSelected && scenes_.has(QStringLiteral("compare")));
    showCompare_->setEnabled(scenes_.has(QStringLiteral("compare")));
    reference_->setEnabled(scenes_.has(QStringLiteral("reference")));
    duplicates_->setEnabled(scenes_.has(QStringLiteral("duplicates")));
    // This entry disappears when the rule says no, while the others are only greyed out.
    vision_->setVisible(s.visionTagsShown);
    vision_->setEnabled(scenes_.has(QStringLiteral("vision")));
    privacy_->setEnabled(scenes_.has(QStringLiteral("privacy")));
    addSelected_->setText(s.addSelectedTitle);
    addSelected_->setEnabled(s.addSelectedToLibrary);
    details_->setText(s.detailsTitle);
    // An empty sequence gives Ctrl+A back to the widget that has the focus; the entry itself can
    // still be chosen from the menu.
    selectAll_->setShortcut(s.selectAllShortcut ? QKeySequence(Qt::CTRL | Qt::Key_A) : QKeySequence());

    stopWatchingAction_->setVisible(!s.stopWatching.isEmpty());
    const QStringList folders = model_.extraRoots();
    // The submenu is rebuilt only when the list of folders differs from the last one built. The
    // refreshes for other changes leave its items, and a menu that may be open, untouched.
    if (folders == stopWatchingFolders_)
        return;
    stopWatchingFolders_ = folders;
    // Clearing deletes the old items, as the submenu owns them, and their connections go with
    // them.
    stopWatching_->clear();
    // Folder and title are paired by position, so CommandRules must keep the order of
    // watchedFolders. The shorter list sets the end: 3 folders with 2 titles give 2 items.
    for (int i = 0; i < folders.size() && i < s.stopWatching.size(); ++i) {
        const QString folder = folders[i];
        QAction* item = stopWatching_->addAction(s.stopWatching[i]);
        // The item captures a copy of the folder's path, so it stops the right folder whatever its
        // title says and however the list changes later.
        connect(item, &QAction::triggered, this, [this, folder] { model_.stopWatching(folder); });
    }
}
