#include "library/Library.h"

// The activations table follows what the program registered with the font
// registry; nothing here registers or unregisters a font. Each statement runs
// on its own, outside any transaction.

std::map<QString, Library::ActivationRecord> Library::activations() {
    std::map<QString, ActivationRecord> records;
    database_.query("SELECT path, scope, hash FROM activations", {}, [&](const SQLRow& row) {
        // A row with a scope this version does not know stays in the table,
        // unseen.
        if (const std::optional<Activation::Scope> scope = Activation::scopeFromString(row.text(1))) {
            records[row.text(0)] = ActivationRecord{*scope, row.text(2)};
        }
    });
    return records;
}

void Library::recordActivation(const QString& path, Activation::Scope scope) {
    const QString hash = database_.scalarText("SELECT hash FROM faces WHERE path = ? LIMIT 1", {path}).value_or(QString());
    database_.run("INSERT OR REPLACE INTO activations(path, scope, hash, time) VALUES(?,?,?,?)",
                  {path, Activation::toString(scope), hash, now()});
}

void Library::forgetActivation(const QString& path) {
    database_.run("DELETE FROM activations WHERE path = ?", {path});
}

void Library::withRecordedActivation(const QString& path, Activation::Scope scope,
                                     const std::function<void()>& action) {
    // The row is there before the registration, and a failed registration
    // leaves none.
    recordActivation(path, scope);
    try {
        action();
    } catch (...) {
        try {
            forgetActivation(path);
        } catch (...) {
            // The action's error is the one the caller needs to see.
        }
        throw;
    }
}
