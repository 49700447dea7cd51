#pragma once

#include <QString>
#include <QStringList>

// The open panel of an import, described so that the windows can draw it and
// tests can answer it. It chooses files and folders, several at once.
struct ImportPanel {
    QString title;
    // The text of the button that confirms.
    QString prompt;
    QString message;
    // The folder the panel starts in; empty for the system's default.
    QString directory;
    // Name filters as the panel lists them ("Kind (*.a *.b)"), the first in
    // force; empty for every file. Folders are always shown.
    QStringList filters;

    bool operator==(const ImportPanel&) const = default;
};

// Runs the import panel. The main window provides one.
class ImportChooser {
public:
    virtual ~ImportChooser() = default;
    // The chosen files and folders in the panel's order; empty when cancelled.
    virtual QStringList chooseItems(const ImportPanel& panel) = 0;
};
