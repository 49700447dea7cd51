#pragma once

#include "catalog/CatalogRecord.h"
#include "records/LibraryRecords.h"
#include "records/TagModel.h"
#include "store/TagStore.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

// One catalog family as its provider offers it.
struct ProviderEntry {
    FontProvider provider = FontProvider::google;
    QString remoteID;
    // The library has a family of the same name (letter case ignored).
    bool inLibrary = false;

    bool operator==(const ProviderEntry&) const = default;
};

// The catalog's families as rows of the same type as the library's, with
// negative ids that a name keeps across launches. Pure.
namespace ProviderFamilies {

// The rows of the catalog, in catalog order, without the families the
// library has. libraryNames are lowercased; edits are keyed by the catalog's
// exact name; previews map safe folder names to preview files.
std::vector<FamilySummary> summaries(const std::vector<GoogleFonts::Family>& catalog, const QSet<QString>& libraryNames,
                                     const QMap<QString, TagFile::Edits>& edits,
                                     const QHash<QString, QString>& previews);

// Always negative; names that differ only in letter case share an id.
std::int64_t id(const QString& familyName);

std::vector<TagRow> tagRows(const GoogleFonts::Family& family);
// The user's edits as rows, sorted by tag; a tag both added and removed
// gives only its removal.
std::vector<TagRow> editRows(const std::optional<TagFile::Edits>& edits);
std::vector<TagDetail> details(const std::vector<TagRow>& rows);

// The ids of the rows whose name or foundry holds every word of the text.
std::set<std::int64_t> search(const QString& text, const std::vector<FamilySummary>& rows);

std::vector<ProviderEntry> inLibrary(const std::vector<GoogleFonts::Family>& catalog, const QSet<QString>& libraryNames);

// What a row says about its provider.
bool isLocal(const FamilySummary& family);
bool isProviderFamily(const FamilySummary& family);
std::optional<FontProvider> fontProvider(const FamilySummary& family);
// fontProvider of a catalog row; none for a library family.
std::optional<FontProvider> catalogProvider(const FamilySummary& family);
bool isGoogleFamily(const FamilySummary& family);

} // namespace ProviderFamilies
