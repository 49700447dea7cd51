/*
 * Brings Google Fonts families into the library and, on request, turns them on.
 * setActiveWithCatalog splits a choice into local families, which are switched directly, and
 * catalog families, which are added first, after a confirmation when there are many.
 * addGoogleFamilies downloads into a scratch folder, imports, finds the new library families by
 * name, moves focus and selection to them and tells the result. Each step needs the one before it,
 * and the model may vanish during a wait, so it is tested again after each.
 */
#include "model/AppModel.h"

#include "catalog/GoogleFonts.h"
#include "fonts/FontReader.h"
#include "library/Importer.h"
#include "model/ScratchFolder.h"

#include <QDir>
#include <QPointer>
#include <QUuid>

#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <utility>

namespace {

// How many failure lines the alert of an add shows.
constexpr qsizetype failureLinesShown = 5;

// What became of downloaded catalog families that are not in the library
// under their catalog names, in one sentence. `namedAs` holds, by catalog
// name, the family their files call themselves when that family is in the
// library.
QString missingSentence(const QStringList& missing, const std::map<QString, QString>& namedAs, bool turningOn) {
    const QString& first = missing.front();
    if (missing.size() > 1) {
        return QStringLiteral("The files of ") + first + QStringLiteral(" and ") + QString::number(missing.size() - 1) +
               QStringLiteral(" more call their families by other names or did not reach your library") +
               (turningOn ? QStringLiteral(", so they were not turned on.") : QStringLiteral("."));
    }
    // Only a single missing family is explained in detail: either its files' own family is in the
    // library, or nothing is known of it.
    const auto named = namedAs.find(first);
    if (named == namedAs.end()) {
        return first + QStringLiteral(" was downloaded, but no family of that name reached your library") +
               (turningOn ? QStringLiteral(", so nothing was turned on.") : QStringLiteral("."));
    }
    return first + QStringLiteral("\u2019s files call the family \u201C") + named->second +
           QStringLiteral("\u201D, so it is in your library under that name") +
           (turningOn ? QStringLiteral(" and was not turned on.") : QStringLiteral("."));
}

} // namespace

FamilyList AppModel::googleFamilies(const FamilyList& families) const {
    FamilyList rows;
    for (const FamilySummary& family : families) {
        if (ProviderFamilies::isGoogleFamily(family)) {
            rows.push_back(family);
        }
    }
    return rows;
}

// Local families are switched in either direction at once. Catalog families matter only when
// turning on, and they have to be downloaded before that can happen.
void AppModel::setActiveWithCatalog(bool on, const FamilyList& families, bool untilQuit) {
    FamilyList local;
    for (const FamilySummary& family : families) {
        if (ProviderFamilies::isLocal(family)) {
            local.push_back(family);
        }
    }
    const FamilyList catalogRows = googleFamilies(families);
    if (!local.empty()) {
        setActive(on, local, untilQuit);
    }
    // A catalog row is not in the library: there is nothing to turn off.
    if (!on || catalogRows.empty()) {
        return;
    }
    PendingGoogleAdd pending;
    pending.id = QUuid::createUuid();
    for (const FamilySummary& family : catalogRows) {
        pending.names.append(family.name);
    }
    pending.temporary = untilQuit;
    // Up to this many families are added right away. A larger number is put into
    // googleAddToConfirm, and nothing is downloaded until confirmGoogleAdd is called.
    if (int(catalogRows.size()) <= googleAddsWithoutAsking) {
        addAndTurnOn(std::move(pending));
        return;
    }
    googleAddToConfirm.set(std::move(pending));
}

void AppModel::confirmGoogleAdd(const PendingGoogleAdd& pending) {
    addAndTurnOn(pending);
}

// Takes the request by value, since the coroutine outlives the caller's object and still reads the
// temporary flag after the download.
QCoro::Task<void> AppModel::addAndTurnOn(PendingGoogleAdd pending) {
    QPointer<AppModel> alive(this);
    QCoro::Task<FamilyList> adding = addGoogleFamilies(pending.names, true);
    const FamilyList added = co_await adding;
    // An empty list means that nothing reached the library, so there is nothing to turn on.
    if (alive && !added.empty()) {
        QCoro::Task<bool> turning = turnOnFamilies(added, pending.temporary);
        co_await turning;
    }
}

// Finds library families by name without regard to case, and reloads the library once if a name is
// missing. Names that are still missing after that are simply absent from the result.
QCoro::Task<FamilyList> AppModel::familiesNamed(QStringList names) {
    // Reads the current families at each call, which is why it can be used again after the reload.
    // The reference to the names holds, as they live in the coroutine's frame.
    const auto collect = [this, &names] {
        FamilyList found;
        for (const FamilySummary& family : families()) {
            if (names.contains(family.name, Qt::CaseInsensitive)) {
                found.push_back(family);
            }
        }
        return found;
    };
    FamilyList found = collect();
    const bool allFound = std::all_of(names.begin(), names.end(), [&found](const QString& name) {
        return std::any_of(found.begin(), found.end(), [&name](const FamilySummary& family) {
            return family.name.compare(name, Qt::CaseInsensitive) == 0;
        });
    });
    // Without a worker there is nothing to reload from, so what was found is returned, even if
    // incomplete.
    if (allFound || !worker) {
        co_return found;
    }
    QPointer<AppModel> alive(this);
    QCoro::Task<void> reloading = reload();
    co_await reloading;
    if (!alive) {
        co_return FamilyList{};
    }
    co_return collect();
}

// Returns the library families found under the picked names, or an empty list if the add cannot
// start or the model goes away. The flag turningOn changes only the wording of the closing
// message; the caller does the turning on.
QCoro::Task<FamilyList> AppModel::addGoogleFamilies(QStringList names, bool turningOn) {
    if (!root()) {
        errorMessage.set(QStringLiteral("Choose a fonts folder first. Google Fonts are added to it."));
        co_return FamilyList{};
    }
    std::vector<GoogleFonts::Family> picked;
    for (const GoogleFonts::Family& record : googleCatalog()) {
        // The picked records follow the order of the catalog, not that of the names, and names the
        // catalog lacks drop out.
        if (names.contains(record.family, Qt::CaseInsensitive)) {
            picked.push_back(record);
        }
    }
    if (picked.empty()) {
        co_return FamilyList{};
    }
    QPointer<AppModel> alive(this);
    const GoogleFonts::Endpoints endpoints = GoogleFonts::endpoints(defaults());
    // Has to stay until the end of the coroutine: the import reads from it, and so does the later
    // look into files whose family was not found.
    const ScratchFolder scratch(QStringLiteral("kestova-google-"));
    googleAddsRunning_ += 1;
    // Ends the progress shown when the last running add ends, however it ends.
    const std::shared_ptr<void> ending(nullptr, [this, alive](void*) {
        if (alive) {
            googleAddsRunning_ -= 1;
            if (googleAddsRunning_ == 0) {
                googleAddProgress.set(std::nullopt);
            }
        }
    });

    QStringList downloaded;
    QStringList downloadedNames;
    QStringList failures;
    const QString count = QString::number(picked.size());
    // One family after another. A failure is noted and the loop goes on, so one bad download does
    // not cost the rest.
    for (std::size_t i = 0; i < picked.size(); ++i) {
        const GoogleFonts::Family& record = picked[i];
        status.set(QStringLiteral("Downloading ") + record.family + QStringLiteral(" from Google Fonts (") +
                   QString::number(i + 1) + QStringLiteral(" of ") + count + QStringLiteral(")"));
        googleAddProgress.set(GoogleAddProgress{record.family, int(i) + 1, int(picked.size()), false});
        std::exception_ptr failure;
        try {
            QCoro::Task<QString> downloading = GoogleFonts::download(record, scratch.path(), endpoints);
            const QString folder = co_await downloading;
            // Appended together with the name below, only after success, so both lists share their
            // indexes. The search for missing families relies on that.
            downloaded.append(folder);
            downloadedNames.append(record.family);
        } catch (...) {
            failure = std::current_exception();
        }
        // Tested after success and failure alike, and before describeError and the next round
        // touch the model.
        if (!alive) {
            co_return FamilyList{};
        }
        if (failure) {
            failures.append(record.family + QStringLiteral(": ") + describeError(failure));
        }
    }

    if (!downloaded.isEmpty()) {
        // The last value marks the import, which handles all the folders in one go, so the
        // position stays at 1.
        googleAddProgress.set(GoogleAddProgress{downloadedNames.front(), 1, int(downloadedNames.size()), true});
        QCoro::Task<void> importing = importFiles(downloaded);
        co_await importing;
        if (!alive) {
            co_return FamilyList{};
        }
    }
    if (!failures.isEmpty()) {
        // With eight failures the first five are listed and the others left out.
        errorMessage.set(QStringLiteral("Some families could not be added:\n") +
                         failures.mid(0, failureLinesShown).join(QLatin1Char('\n')));
    }

    FamilyIDSet catalogIDs;
    QStringList pickedNames;
    for (const GoogleFonts::Family& record : picked) {
        // The ids the picked families had as catalog rows, needed to recognize them in the focus
        // and the selection.
        catalogIDs.insert(ProviderFamilies::id(record.family));
        pickedNames.append(record.family);
    }
    FamilyList added;
    // If no download succeeded, the list stays empty, and neither a search nor a reload is made.
    if (!downloaded.isEmpty()) {
        QCoro::Task<FamilyList> finding = familiesNamed(pickedNames);
        added = co_await finding;
        if (!alive) {
            co_return FamilyList{};
        }
    }

    // The focus and the selection move from the catalog rows to the library
    // families that took their place.
    if (const std::optional<FamilyID> focused = focusedID(); focused && catalogIDs.contains(*focused)) {
        for (const FamilySummary& family : added) {
            // The catalog id is worked out again from the library family's name, which links the
            // new row to the one that had the focus.
            if (ProviderFamilies::id(family.name) == *focused) {
                focusedID.set(family.id);
                break;
            }
        }
    }
    const FamilyIDSet& selected = selection();
    // A selection without any of the picked catalog rows is left alone, so the user's choice is
    // not changed by an add made elsewhere.
    if (std::any_of(selected.begin(), selected.end(), [&](FamilyID id) { return catalogIDs.contains(id); })) {
        // Built apart and set once. From a selection of local L and catalog rows A and B, with
        // only A added, it becomes L and the library's A; B drops out.
        FamilyIDSet next;
        for (const FamilyID id : selected) {
            if (!catalogIDs.contains(id)) {
                next.insert(id);
            }
        }
        for (const FamilySummary& family : added) {
            next.insert(family.id);
        }
        selection.set(std::move(next));
    }

    // Downloaded families that are not in the library under their catalog
    // names: their files name another family, or were in the library already.
    QStringList missing;
    for (const QString& name : downloadedNames) {
        if (std::none_of(added.begin(), added.end(), [&name](const FamilySummary& family) {
                return family.name.compare(name, Qt::CaseInsensitive) == 0;
            })) {
            missing.append(name);
        }
    }
    // The family each such download's files call themselves, read on the
    // worker from the downloads, which are still there.
    std::map<QString, QString> filesFamily;
    if (!missing.isEmpty() && worker) {
        QStringList folders;
        for (const QString& name : missing) {
            // Goes from the name to its download folder by the index the two lists share.
            folders.append(downloaded[downloadedNames.indexOf(name)]);
        }
        // Captures copies, as the job runs on the worker while the coroutine waits.
        auto job = [folders, missing](Library&) {
            std::map<QString, QString> found;
            for (qsizetype i = 0; i < folders.size(); ++i) {
                for (const QString& file : Importer::fontFiles({folders[i]})) {
                    const FileRecord record = FontReader::readFile(file, FontReader::DiskEntry{});
                    // The first file whose first face has a family name decides, and the remaining
                    // files of that folder are not read. A folder without such a file gets no
                    // entry.
                    if (!record.faces.empty() && !record.faces.front().family.isEmpty()) {
                        found.emplace(missing[i], record.faces.front().family);
                        break;
                    }
                }
            }
            return found;
        };
        try {
            filesFamily = co_await worker->run(std::move(job));
        } catch (...) {
            // Told without the name, then.
        }
        if (!alive) {
            co_return FamilyList{};
        }
    }
    std::map<QString, QString> namedAs;
    for (const auto& [name, family] : filesFamily) {
        const FamilyList& all = families();
        const auto found = std::find_if(all.begin(), all.end(), [&family](const FamilySummary& candidate) {
            return candidate.name.compare(family, Qt::CaseInsensitive) == 0;
        });
        // Kept only if the library holds that family now, and with the library's spelling, so the
        // message names a row the user can find.
        if (found != all.end()) {
            namedAs.emplace(name, found->name);
        }
    }

    QString told;
    if (added.size() == 1) {
        told = QStringLiteral("Added ") + added.front().name + QStringLiteral(" to your library from Google Fonts.");
    } else if (added.size() > 1) {
        told = QStringLiteral("Added ") + QString::number(added.size()) +
               QStringLiteral(" families to your library from Google Fonts.");
    }
    if (!missing.isEmpty()) {
        const QString sentence = missingSentence(missing, namedAs, turningOn);
        // Both parts can apply: with one family added and one missing, the toast has the two
        // sentences in a row.
        told = told.isEmpty() ? sentence : told + QLatin1Char(' ') + sentence;
    }
    // Empty when every download failed; the error message has already told that.
    if (!told.isEmpty()) {
        showToast(told);
    }
    co_return added;
}
