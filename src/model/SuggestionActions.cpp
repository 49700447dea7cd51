/*
 * Carries out the shelf's actions: hiding a family, adding one from the catalog to the library,
 * and undoing either. A dismissal goes to the store first, and the engine's copies are then
 * refreshed from it. An add is a coroutine that downloads, imports, looks the family up by name
 * and turns it on. The engine or the model may be destroyed while it is suspended, so guarded
 * pointers are tested before either is used again. Starting an add drops the undo of the last
 * dismissal, and a dismissal drops the undo of the last add.
 */
#include "model/SuggestionEngine.h"

#include "model/ScratchFolder.h"
#include "platform/Failure.h"

#include <QPointer>

#include <exception>

void SuggestionEngine::notForMe(const QString& family, const Suggestions::Cluster& cluster) {
    store().dismiss(family, cluster);
    copyDismissals();
    // One dismissal is remembered, so a second one replaces the first and the undo reaches back a
    // single step.
    lastDismissed_ = Dismissal{family, cluster};
    emit changed(Field::lastDismissed);
    assign(undoable_, std::optional<QString>(), Field::undoable);
    assign(message_, std::optional<QString>(QStringLiteral("Hid ") + family + QStringLiteral(" and will show fewer like it.")),
           Field::message);
}

void SuggestionEngine::undoNotForMe() {
    if (!lastDismissed_) {
        return;
    }
    // Copied before the reset, because the store still needs the family and the cluster. With the
    // field already empty, a repeated call returns at once.
    const Dismissal last = *lastDismissed_;
    lastDismissed_.reset();
    emit changed(Field::lastDismissed);
    store().undismiss(last.family, last.cluster);
    copyDismissals();
    assign(message_, std::optional<QString>(QStringLiteral("Brought ") + last.family + QStringLiteral(" back.")),
           Field::message);
}

// Empties the engine's copies directly instead of reading them back from the store. A copy that
// was already empty announces nothing.
void SuggestionEngine::bringBackAll() {
    store().resetDismissals();
    assign(dismissed_, QSet<QString>(), Field::dismissed);
    assign(penalties_, Suggestions::Penalties(), Field::penalties);
}

// The record is taken by value so that it stays in the coroutine's frame across the awaits; a
// reference could outlive the caller's object.
QCoro::Task<void> SuggestionEngine::add(GoogleFonts::Family record, AppModel& model) {
    const QString name = record.family;
    assign(undoable_, std::optional<QString>(), Field::undoable);
    lastDismissed_.reset();
    emit changed(Field::lastDismissed);
    // A new attempt clears the family's earlier failure. The test avoids a needless signal, since
    // modify() announces even when nothing changed.
    if (failures_.contains(name)) {
        modify(failures_, [&](auto& failures) { failures.remove(name); }, Field::failures);
    }
    modify(adding_, [&](auto& adding) { adding.insert(name); }, Field::adding);

    QPointer<SuggestionEngine> alive(this);
    QPointer<AppModel> modelAlive(&model);
    {
        // Lives until the end of this block, so the downloaded files are still there for the
        // import, and the early returns remove them too.
        const ScratchFolder scratch(QStringLiteral("kestova-suggestion-"));
        assign(message_, std::optional<QString>(QStringLiteral("Downloading ") + name), Field::message);

        QString folder;
        std::exception_ptr failure;
        try {
            QCoro::Task<QString> downloading = GoogleFonts::download(record, scratch.path(), endpoints());
            folder = co_await downloading;
        } catch (...) {
            // Kept for later, so that the check of the engine comes before any member is touched,
            // whether the download failed or not.
            failure = std::current_exception();
        }
        if (!alive) {
            co_return;
        }
        if (!failure && modelAlive) {
            QCoro::Task<void> importing = model.importFiles({folder});
            co_await importing;
            if (!alive) {
                co_return;
            }
            std::optional<FamilySummary> added;
            if (modelAlive) {
                QCoro::Task<FamilyList> finding = model.familiesNamed({name});
                const FamilyList found = co_await finding;
                if (!alive) {
                    co_return;
                }
                if (!found.empty()) {
                    added = found.front();
                }
            }
            // Stays false when the lookup found no family or the model is gone, which selects the
            // shorter message below.
            bool turnedOn = false;
            if (added && modelAlive) {
                // The model alerts when the family cannot be turned on.
                QCoro::Task<bool> turning = model.turnOnFamilies({*added}, false);
                turnedOn = co_await turning;
                if (!alive) {
                    co_return;
                }
            }
            if (turnedOn) {
                assign(message_,
                       std::optional<QString>(QStringLiteral("Added ") + name +
                                              QStringLiteral(" to your library and turned it on.")),
                       Field::message);
            } else {
                assign(message_, std::optional<QString>(QStringLiteral("Added ") + name + QStringLiteral(" to your library.")),
                       Field::message);
            }
            assign(undoable_, std::optional<QString>(name), Field::undoable);
        } else if (failure) {
            const QString description = describeError(failure);
            assign(message_, std::optional<QString>(QStringLiteral("Could not add ") + name + QStringLiteral(": ") + description),
                   Field::message);
            // The message is replaced by the next action, while this entry stays under the
            // family's name until it is added again.
            modify(failures_, [&](auto& failures) { failures.insert(name, QStringLiteral("Could not add: ") + description); },
                   Field::failures);
        }
    }
    modify(adding_, [&](auto& adding) { adding.remove(name); }, Field::adding);
}

QCoro::Task<void> SuggestionEngine::undoAdd(AppModel& model) {
    if (!undoable_) {
        co_return;
    }
    const QString name = *undoable_;
    // Cleared before the await, so a second call made while the files are being moved finds
    // nothing to undo.
    assign(undoable_, std::optional<QString>(), Field::undoable);
    QPointer<SuggestionEngine> alive(this);
    QCoro::Task<bool> undoing = model.undoAdd(name);
    const bool moved = co_await undoing;
    if (!alive) {
        co_return;
    }
    assign(message_,
           std::optional<QString>(moved ? QStringLiteral("Moved ") + name + QStringLiteral(" to the Trash.")
                                        : QStringLiteral("Could not move all of ") + name +
                                              QStringLiteral(" to the Trash. Check the library.")),
           Field::message);
}
