/*
 * Edits and resets tags, writes them to a file and prepares the CSS export. The sign of a family's
 * id decides the path: ids below zero are catalog families, whose tags are kept by name in the tag
 * store, and the others are library families, edited through the index and then refreshed by
 * patch. The plain methods check for a worker and start a coroutine. The coroutine runs the change
 * as a job on the worker and, if the model still exists, shows the error or refreshes the rows.
 */
#include "model/AppModel.h"

#include "store/DataFile.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <exception>
#include <iterator>

namespace {

QStringList namesOf(const FamilyList& families) {
    QStringList names;
    for (const FamilySummary& family : families) {
        names.append(family.name);
    }
    return names;
}

// The export could not be written; the description is the reason.
class ExportFailure final : public Failure {
public:
    using Failure::Failure;
};

} // namespace

// Splits a mixed selection, so one call can start two edits. For the ids -3, 5 and 8 the first
// goes to the catalog path by name, the other two to the index. The two edits succeed or fail
// apart from each other.
void AppModel::editTags(const QString& tag, bool add, const FamilyList& targets) {
    FamilyList catalogFamilies;
    FamilyList libraryFamilies;
    for (const FamilySummary& family : targets) {
        (family.id < 0 ? catalogFamilies : libraryFamilies).push_back(family);
    }
    if (!catalogFamilies.empty()) {
        editProviderTags(tag, add, catalogFamilies);
    }
    // Library families cannot be changed without an open index, so this part ends silently. The
    // catalog part has its own message for that case.
    if (libraryFamilies.empty() || !worker) {
        return;
    }
    applyTagEdit(tag, add, std::move(libraryFamilies));
}

// The parameters are taken by value because the caller does not wait: references to its arguments
// could be dead after the first suspension. Errors are shown from in here for the same reason.
QCoro::Task<void> AppModel::applyTagEdit(QString tag, bool add, FamilyList libraryFamilies) {
    if (!worker) {
        co_return;
    }
    QPointer<AppModel> alive(this);
    // A share of its own keeps this worker alive until the job is done, even if a reopening puts
    // another one into the member meanwhile.
    std::shared_ptr<LibraryWorker> current = worker;
    std::exception_ptr failure;
    try {
        auto job = [tag, add, libraryFamilies](Library& library) { library.setTag(tag, add, libraryFamilies); };
        co_await current->run(std::move(job));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) {
        co_return;
    }
    if (failure) {
        errorMessage.set(QStringLiteral("Could not change ") + tag + QStringLiteral(": ") + describeError(failure));
        co_return;
    }
    // Only the edited families are read again, not the whole list. This is reached after a
    // successful edit; a failed one leaves the rows as they were.
    std::vector<FamilyID> ids;
    for (const FamilySummary& family : libraryFamilies) {
        ids.push_back(family.id);
    }
    co_await patch(std::move(ids));
}

// Returns one tag of one family to its automatic value. Catalog families take the way through the
// tag store, library families the way through the index.
void AppModel::resetTag(const QString& tag, const FamilySummary& family) {
    if (family.id < 0) {
        setProviderClass(tag, family);
        return;
    }
    if (!worker) {
        return;
    }
    applyTagReset(tag, family);
}

QCoro::Task<void> AppModel::applyTagReset(QString tag, FamilySummary family) {
    if (!worker) {
        co_return;
    }
    QPointer<AppModel> alive(this);
    std::shared_ptr<LibraryWorker> current = worker;
    std::exception_ptr failure;
    try {
        auto job = [tag, family](Library& library) { library.saveTagEdits(tag, family); };
        co_await current->run(std::move(job));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) {
        co_return;
    }
    // A failed return to automatic is told like any failed tag edit; the
    // patch still runs, so the row shows what the index really holds.
    if (failure) {
        errorMessage.set(QStringLiteral("Could not change ") + tag + QStringLiteral(": ") + describeError(failure));
    }
    std::vector<FamilyID> ids{family.id};
    co_await patch(std::move(ids));
}

void AppModel::exportTags(const QString& path) {
    if (!worker) {
        return;
    }
    writeTagExport(path);
}

QCoro::Task<void> AppModel::writeTagExport(QString path) {
    if (!worker) {
        co_return;
    }
    QPointer<AppModel> alive(this);
    std::shared_ptr<LibraryWorker> current = worker;
    QByteArray bytes;
    std::exception_ptr failure;
    try {
        auto job = [](Library& library) {
            // Read the file again first: while it cannot be read the store
            // still holds what it read earlier, and exporting that would pass
            // off old data as the user's tags.
            TagStore& store = library.tagStore();
            // An exception from here leaves the job before anything is encoded, so the export ends
            // with a message and the target file is not touched.
            store.load();
            return store.file().encode();
        };
        bytes = co_await current->run(std::move(job));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) {
        co_return;
    }
    if (!failure) {
        QString reason;
        // The job only makes the bytes; the file is written here, after the model is known to
        // exist. The reason is wrapped as an exception so that a failed read and a failed write
        // share the message below.
        if (!DataFile::writeAtomically(path, bytes, &reason)) {
            failure = std::make_exception_ptr(ExportFailure(reason));
        }
    }
    if (failure) {
        errorMessage.set(QStringLiteral("Could not export tags: ") + describeError(failure));
        co_return;
    }
    // Only the last part of the path is shown: /home/me/tags.json gives "Exported tags to
    // tags.json".
    status.set(QStringLiteral("Exported tags to ") + QFileInfo(path).fileName());
}

// ----- Tag edits of catalog families -----

void AppModel::editProviderTags(const QString& tag, bool add, const FamilyList& catalogFamilies) {
    // Catalog tags are kept in the tag store, which the library owns, so even these edits need an
    // open library.
    if (!worker) {
        errorMessage.set(QStringLiteral("Open a fonts folder first. Tags are saved with your library."));
        return;
    }
    applyProviderTagEdit(tag, add, namesOf(catalogFamilies));
}

// Works with names alone, since catalog families have no row in the index. The store is changed
// inside a worker job because the library that owns it lives there.
QCoro::Task<void> AppModel::applyProviderTagEdit(QString tag, bool add, QStringList names) {
    if (!worker) {
        co_return;
    }
    QPointer<AppModel> alive(this);
    std::shared_ptr<LibraryWorker> current = worker;
    std::exception_ptr failure;
    try {
        auto job = [tag, add, names](Library& library) {
            if (add) {
                library.tagStore().addTag(tag, names);
            } else {
                library.tagStore().removeTag(tag, names);
            }
        };
        co_await current->run(std::move(job));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) {
        co_return;
    }
    if (failure) {
        errorMessage.set(QStringLiteral("Could not change ") + tag + QStringLiteral(": ") + describeError(failure));
        co_return;
    }
    // patch covers rows of the index only, so catalog rows are refreshed through this hook. It is
    // optional; without it the edit is stored and the rows stay as they are.
    if (neighbours().refreshProviderFamilies) {
        co_await neighbours().refreshProviderFamilies(*this);
    }
}

// Sets no class, whatever the name suggests: it resets the given tag for a catalog family, which
// is stored under its name.
void AppModel::setProviderClass(const QString& tag, const FamilySummary& family) {
    if (!worker) {
        return;
    }
    applyProviderTagReset(tag, family.name);
}

QCoro::Task<void> AppModel::applyProviderTagReset(QString tag, QString name) {
    if (!worker) {
        co_return;
    }
    QPointer<AppModel> alive(this);
    std::shared_ptr<LibraryWorker> current = worker;
    std::exception_ptr failure;
    try {
        auto job = [tag, name](Library& library) { library.tagStore().resetTag(tag, name); };
        co_await current->run(std::move(job));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) {
        co_return;
    }
    if (failure) {
        errorMessage.set(QStringLiteral("Could not change ") + tag + QStringLiteral(": ") + describeError(failure));
    }
    // Runs after a failed reset too, as in applyTagReset, so the rows show what the store holds. A
    // failed edit in applyProviderTagEdit returns before its refresh.
    if (neighbours().refreshProviderFamilies) {
        co_await neighbours().refreshProviderFamilies(*this);
    }
}

// Only files a request; nothing is written here. Catalog families are left out, and if no others
// remain there is no request at all.
void AppModel::exportCSS(const FamilyList& families, const std::optional<QString>& title) {
    FamilyList local;
    std::copy_if(families.begin(), families.end(), std::back_inserter(local),
                 [](const FamilySummary& family) { return family.id >= 0; });
    if (local.empty()) {
        return;
    }
    QString name;
    // A given title wins over the family names. Otherwise one family gives "A", two give "A and
    // B", and five give "A, B and 3 more", as the size less the two named ones is 3.
    if (title) {
        name = *title;
    } else if (local.size() == 1) {
        name = local[0].name;
    } else if (local.size() == 2) {
        name = local[0].name + QStringLiteral(" and ") + local[1].name;
    } else {
        name = local[0].name + QStringLiteral(", ") + local[1].name + QStringLiteral(" and ") +
               QString::number(local.size() - 2) + QStringLiteral(" more");
    }
    // local is moved away only here, after the name has been put together from its entries.
    cssExport.set(CSSExportRequest{name, std::move(local)});
}
