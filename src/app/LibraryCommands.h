#pragma once

#include "app/AppRules.h"

#include <QHash>
#include <QKeySequence>
#include <QObject>
#include <QPointer>

#include <functional>

class AppModel;
class DesktopShell;
class ProgramCommands;
class QAction;
class QMenu;
class QMenuBar;
class Scenes;

// The menu bar's commands: the library commands in the File menu, the Help
// menu and the "Fonts" menu of the selected families. Each command calls a
// model operation, opens a window by its id, runs a panel or opens a folder;
// titles and enabled states follow the model.
class LibraryCommands final : public QObject {
    Q_OBJECT
public:
    // The File menu also shows the program's own commands (New Window,
    // Settings…, Quit), which answer from every window.
    LibraryCommands(AppModel& model, Scenes& scenes, DesktopShell& desktop, ProgramCommands& program, QMenuBar* bar,
                    QObject* parent = nullptr);

    // Command-A selects the shown families only while the results have focus.
    void setResultsHaveFocus(bool focused);

    // The file the tags are exported to; empty when the user cancels.
    std::function<QString()> chooseTagExportFile;

    // An action by its current title, for the windows' tests.
    QAction* action(const QString& title) const;
    QMenu* stopWatchingMenu() const { return stopWatching_; }
    CommandRules::State state() const;
    void refresh();

private:
    QAction* add(QMenu* menu, const QString& title, std::function<void()> run, const QKeySequence& shortcut = {});
    void openWindow(const QString& id);

    AppModel& model_;
    Scenes& scenes_;
    DesktopShell& desktop_;
    bool resultsHaveFocus_ = false;
    QList<QAction*> actions_;
    QMenu* stopWatching_ = nullptr;
    QAction* stopWatchingAction_ = nullptr;
    QStringList stopWatchingFolders_{QStringLiteral("\n")}; // none built yet
    QAction* showLibraryFolder_ = nullptr;
    QAction* watchAnother_ = nullptr;
    QAction* addCloud_ = nullptr;
    QAction* refreshLinked_ = nullptr;
    QAction* importOther_ = nullptr;
    QAction* exportCSS_ = nullptr;
    QAction* selectAll_ = nullptr;
    QAction* details_ = nullptr;
    QAction* showGlyphs_ = nullptr;
    QAction* saveSmart_ = nullptr;
    QAction* compareSelected_ = nullptr;
    QAction* showCompare_ = nullptr;
    QAction* reference_ = nullptr;
    QAction* duplicates_ = nullptr;
    QAction* vision_ = nullptr;
    QAction* browseGoogle_ = nullptr;
    QAction* addSelected_ = nullptr;
    QAction* privacy_ = nullptr;
};
