#pragma once

#include "model/FolderShell.h"
#include "model/ImportChooser.h"

#include <QPointer>
#include <QWidget>

// The desktop the model's folder operations use: the file manager through
// the freedesktop file-manager interface (falling back to opening the parent
// folder) and the desktop's default handler for folders.
class SystemDesktopShell final : public DesktopShell {
public:
    void revealInFileManager(const QString& path) override;
    void openInFileManager(const QString& folder) override;
};

// Folder panels shown as the desktop's folder dialog over the main window.
class DialogFolderChooser final : public FolderChooser {
public:
    explicit DialogFolderChooser(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }
    QStringList chooseFolders(const FolderPanel& panel) override;
    void explain(const QString& title, const QString& text) override;

private:
    QPointer<QWidget> parent_;
};

// The import panel: Qt's own file dialog, over the main window, in which
// files and folders alike can be chosen, several at once.
class DialogImportChooser final : public ImportChooser {
public:
    explicit DialogImportChooser(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }
    QStringList chooseItems(const ImportPanel& panel) override;

private:
    QPointer<QWidget> parent_;
};

// Creates the folder (and its parents; failures ignored) and opens it in the
// file manager.
void openFolderCreatingIt(DesktopShell& shell, const QString& folder);
