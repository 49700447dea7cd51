#pragma once

#include <QString>
#include <QStringList>

// The open panel the folder operations show, described so that the windows
// can draw it and tests can answer it.
struct FolderPanel {
    QString title;
    // The text of the button that confirms.
    QString prompt;
    QString message;
    // The folder the panel starts in.
    QString directory;
    bool canCreateFolders = false;
    bool allowsMultipleSelection = false;
};

// Runs a modal open panel for folders. The main window provides one; without
// one every panel counts as cancelled.
class FolderChooser {
public:
    virtual ~FolderChooser() = default;
    // The chosen folders in the panel's order; empty when cancelled.
    virtual QStringList chooseFolders(const FolderPanel& panel) = 0;
    // Shows a note about the folders just chosen and waits until it is read.
    virtual void explain(const QString& title, const QString& text) {
        (void)title;
        (void)text;
    }
};

// The desktop around the program as the folder operations use it: the file
// manager and the running application. The windows provide the real one; the
// defaults here show nothing, start our own executable and quit the event
// loop.
class DesktopShell {
public:
    virtual ~DesktopShell() = default;
    // Opens a file manager window with the item selected.
    virtual void revealInFileManager(const QString& path) { (void)path; }
    // Opens the folder itself in the file manager.
    virtual void openInFileManager(const QString& folder) { (void)folder; }
    // The program that a relaunch starts: our own executable.
    virtual QString executable() const;
    // Asks the application to quit the normal way.
    virtual void terminate();
};
