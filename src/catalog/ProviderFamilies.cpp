/*
 * Turns the catalog's families into summary rows that can stand beside the library's own. Families
 * the library already has are skipped; for each other one, the tags derived from the catalog and
 * the user's edits are joined into one list, which the resolver settles into a class and tags. The
 * functions work on their arguments alone and share no state. The sign of a row's id ties them
 * together: id() makes it negative, and the predicates at the end read it to tell a catalog row
 * from a library one.
 */
#include "catalog/ProviderFamilies.h"

#include "catalog/Fnv1a.h"
#include "classify/LocalClass.h"
#include "library/Library.h"
#include "records/Text.h"
#include "records/Vocabulary.h"

#include <map>

namespace ProviderFamilies {

namespace {

TagRow autoRow(QString tag, TagSource source) { return TagRow{std::move(tag), source, TagState::automatic, std::nullopt}; }

TextSet toTextSet(const QSet<QString>& set) { return TextSet(set.begin(), set.end()); }

} // namespace

// The zero byte keeps provider and name apart, so that two different pairs cannot run together
// into the same bytes. Setting the top two bits leaves 62 bits of the inverted hash and puts the
// result between -2^62 and -1. A change to any step here gives the families new ids.
std::int64_t id(const QString& familyName) {
    QByteArray bytes = toString(FontProvider::google).toUtf8();
    bytes.append('\0');
    bytes.append(familyName.toLower().toUtf8());
    return static_cast<std::int64_t>(~fnv1a(bytes) | (std::uint64_t(3) << 62));
}

std::vector<TagRow> tagRows(const GoogleFonts::Family& family) {
    std::vector<TagRow> rows;
    // A name row and a metadata row may both be pushed, even with different classes; choosing
    // between them is left to the resolver.
    if (const std::optional<QString> declared = LocalClass::declared(family.family)) {
        rows.push_back(autoRow(*declared, TagSource::name));
    }
    if (const std::optional<QString> familyClass = family.familyClass()) {
        rows.push_back(autoRow(*familyClass, TagSource::metadata));
    }
    if (family.isMonospaced()) {
        rows.push_back(autoRow(QStringLiteral("Monospaced"), TagSource::facts));
    }
    if (family.axes && !family.axes->isEmpty()) {
        rows.push_back(autoRow(QStringLiteral("Variable"), TagSource::facts));
    }
    return rows;
}

std::vector<TagRow> editRows(const std::optional<TagFile::Edits>& edits) {
    if (!edits) {
        return {};
    }
    std::map<QString, TagState, Text::CodePointLess> states;
    // Removed comes second so that it overwrites added. The key is the migrated class, so this
    // also holds when two older names lead to one class; a tag that migrates to nothing is
    // dropped.
    for (const auto& [tags, state] : {std::pair{&edits->added, TagState::added}, std::pair{&edits->removed, TagState::removed}}) {
        for (const QString& tag : *tags) {
            if (const std::optional<QString> migrated = Vocabulary::migrateClass(tag)) {
                states[*migrated] = state;
            }
        }
    }
    std::vector<TagRow> rows;
    rows.reserve(states.size());
    for (const auto& [tag, state] : states) {
        rows.push_back(TagRow{tag, TagSource::qem, state, std::nullopt});
    }
    return rows;
}

std::vector<TagDetail> details(const std::vector<TagRow>& rows) {
    std::vector<TagDetail> result;
    result.reserve(rows.size());
    for (const TagRow& row : rows) {
        result.push_back(TagDetail{row.tag, row.source, row.state});
    }
    return result;
}

std::vector<FamilySummary> summaries(const std::vector<GoogleFonts::Family>& catalog, const QSet<QString>& libraryNames,
                                     const QMap<QString, TagFile::Edits>& edits,
                                     const QHash<QString, QString>& previews) {
    const QString provider = toString(FontProvider::google);
    std::vector<FamilySummary> rows;
    rows.reserve(catalog.size());
    for (const GoogleFonts::Family& family : catalog) {
        // The lookups in this loop use three spellings of the name: lowercase here, the exact name
        // for the edits and safeName for the previews.
        if (libraryNames.contains(family.family.toLower())) {
            continue;
        }
        std::vector<TagRow> tags = tagRows(family);
        const auto edit = edits.constFind(family.family);
        const std::vector<TagRow> edited =
            editRows(edit == edits.constEnd() ? std::nullopt : std::optional<TagFile::Edits>(*edit));
        tags.insert(tags.end(), edited.begin(), edited.end());
        const ResolvedTags resolved = TagResolver::resolve(tags, false);

        FamilySummary row;
        row.id = id(family.family);
        row.name = family.family;
        // With the provider as foundry, search() matches on the provider's name too.
        row.foundry = provider;
        row.faceCount = family.styleCount();
        row.repPath = previews.value(GoogleFonts::safeName(family.family));
        row.familyClass = resolved.familyClass;
        row.classSource = resolved.classSource;
        row.tags = resolved.tags;
        row.hasItalic = family.hasItalic();
        row.weightRanges = toTextSet(family.weightRanges());
        row.provider = provider;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::set<std::int64_t> search(const QString& text, const std::vector<FamilySummary>& rows) {
    const QStringList words = Library::searchWords(text);
    // Without this return a text with no words would match every row, since all_of is true for an
    // empty list.
    if (words.isEmpty()) {
        return {};
    }
    std::set<std::int64_t> ids;
    for (const FamilySummary& row : rows) {
        // Each word may be found in either field and in any order, so the words "sans" and "open"
        // match "Open Sans".
        const bool all = std::all_of(words.begin(), words.end(), [&](const QString& word) {
            return row.name.contains(word, Qt::CaseInsensitive) || row.foundry.contains(word, Qt::CaseInsensitive);
        });
        if (all) {
            ids.insert(row.id);
        }
    }
    return ids;
}

std::vector<ProviderEntry> inLibrary(const std::vector<GoogleFonts::Family>& catalog, const QSet<QString>& libraryNames) {
    std::vector<ProviderEntry> entries;
    entries.reserve(catalog.size());
    for (const GoogleFonts::Family& family : catalog) {
        entries.push_back({FontProvider::google, family.family, libraryNames.contains(family.family.toLower())});
    }
    return entries;
}

bool isLocal(const FamilySummary& family) { return family.id >= 0; }
bool isProviderFamily(const FamilySummary& family) { return family.id < 0; }

std::optional<FontProvider> fontProvider(const FamilySummary& family) {
    return family.provider ? fontProviderFromString(*family.provider) : std::nullopt;
}

// The id is tested first because a library row may name a provider as well.
std::optional<FontProvider> catalogProvider(const FamilySummary& family) {
    return isProviderFamily(family) ? fontProvider(family) : std::nullopt;
}

// An empty optional is never equal to a value, so a row without a provider gives false.
bool isGoogleFamily(const FamilySummary& family) { return catalogProvider(family) == FontProvider::google; }

} // namespace ProviderFamilies
