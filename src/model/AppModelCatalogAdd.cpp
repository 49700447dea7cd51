#include "model/AppModel.h"

#include "catalog/GoogleFonts.h"
#include "model/ScratchFolder.h"

#include <QDir>
#include <QPointer>
#include <QUuid>

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

namespace {

// How many failure lines the alert of an add shows.
constexpr qsizetype failureLinesShown = 5;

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
    if (int(catalogRows.size()) <= googleAddsWithoutAsking) {
        addAndTurnOn(std::move(pending));
        return;
    }
    googleAddToConfirm.set(std::move(pending));
}

void AppModel::confirmGoogleAdd(const PendingGoogleAdd& pending) {
    addAndTurnOn(pending);
}

QCoro::Task<void> AppModel::addAndTurnOn(PendingGoogleAdd pending) {
    QPointer<AppModel> alive(this);
    QCoro::Task<FamilyList> adding = addGoogleFamilies(pending.names);
    const FamilyList added = co_await adding;
    if (alive && !added.empty()) {
        QCoro::Task<bool> turning = turnOnFamilies(added, pending.temporary);
        co_await turning;
    }
}

QCoro::Task<FamilyList> AppModel::familiesNamed(QStringList names) {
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

QCoro::Task<FamilyList> AppModel::addGoogleFamilies(QStringList names) {
    if (!root()) {
        errorMessage.set(QStringLiteral("Choose a fonts folder first. Google Fonts are added to it."));
        co_return FamilyList{};
    }
    std::vector<GoogleFonts::Family> picked;
    for (const GoogleFonts::Family& record : googleCatalog()) {
        if (names.contains(record.family, Qt::CaseInsensitive)) {
            picked.push_back(record);
        }
    }
    if (picked.empty()) {
        co_return FamilyList{};
    }
    QPointer<AppModel> alive(this);
    const GoogleFonts::Endpoints endpoints = GoogleFonts::endpoints(defaults());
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
    for (std::size_t i = 0; i < picked.size(); ++i) {
        const GoogleFonts::Family& record = picked[i];
        status.set(QStringLiteral("Downloading ") + record.family + QStringLiteral(" from Google Fonts (") +
                   QString::number(i + 1) + QStringLiteral(" of ") + count + QStringLiteral(")"));
        googleAddProgress.set(GoogleAddProgress{record.family, int(i) + 1, int(picked.size()), false});
        std::exception_ptr failure;
        try {
            QCoro::Task<QString> downloading = GoogleFonts::download(record, scratch.path(), endpoints);
            const QString folder = co_await downloading;
            downloaded.append(folder);
            downloadedNames.append(record.family);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!alive) {
            co_return FamilyList{};
        }
        if (failure) {
            failures.append(record.family + QStringLiteral(": ") + describeError(failure));
        }
    }

    if (!downloaded.isEmpty()) {
        googleAddProgress.set(GoogleAddProgress{downloadedNames.front(), 1, int(downloadedNames.size()), true});
        QCoro::Task<void> importing = importFiles(downloaded);
        co_await importing;
        if (!alive) {
            co_return FamilyList{};
        }
    }
    if (!failures.isEmpty()) {
        errorMessage.set(QStringLiteral("Some families could not be added:\n") +
                         failures.mid(0, failureLinesShown).join(QLatin1Char('\n')));
    }

    FamilyIDSet catalogIDs;
    QStringList pickedNames;
    for (const GoogleFonts::Family& record : picked) {
        catalogIDs.insert(ProviderFamilies::id(record.family));
        pickedNames.append(record.family);
    }
    FamilyList added;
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
            if (ProviderFamilies::id(family.name) == *focused) {
                focusedID.set(family.id);
                break;
            }
        }
    }
    const FamilyIDSet& selected = selection();
    if (std::any_of(selected.begin(), selected.end(), [&](FamilyID id) { return catalogIDs.contains(id); })) {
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

    if (added.size() == 1) {
        showToast(QStringLiteral("Added ") + added.front().name + QStringLiteral(" to your library from Google Fonts."));
    } else if (added.size() > 1) {
        showToast(QStringLiteral("Added ") + QString::number(added.size()) +
                  QStringLiteral(" families to your library from Google Fonts."));
    }
    co_return added;
}
