#pragma once

#include "records/Text.h"

#include <QString>

#include <array>
#include <optional>
#include <set>
#include <vector>

// Where a family's tag row comes from.
enum class TagSource { qem, name, vision, model, shape, metadata, facts };

// The state of a tag row. The stored word of `automatic` is "auto".
enum class TagState { automatic, added, removed };

QString toString(TagSource source);
std::optional<TagSource> tagSourceFromString(const QString& text);
const std::array<TagSource, 7>& allTagSources();

QString toString(TagState state);
std::optional<TagState> tagStateFromString(const QString& text);

// One tag of one family, as one source sees it.
struct TagRow {
    QString tag;
    TagSource source = TagSource::qem;
    TagState state = TagState::automatic;
    // Set on the on-device classifier's rows only.
    std::optional<double> confidence;

    bool operator==(const TagRow&) const = default;
};

// A set of tags, kept in code-point order.
using TagSet = std::set<QString, Text::CodePointLess>;

// A family's class, tags and review flag, worked out from its rows.
struct ResolvedTags {
    std::optional<QString> familyClass;
    // Absent exactly when familyClass is absent; qem when the user chose it.
    std::optional<TagSource> classSource;
    // Every tag the family shows, the class included.
    TagSet tags;
    bool needsReview = false;

    bool operator==(const ResolvedTags&) const = default;
};

namespace TagResolver {

// Resolves one family's rows (earlier rows win where two compete).
// classifyFailed: the family's vision classification failed. Pure; safe
// from any thread.
ResolvedTags resolve(const std::vector<TagRow>& rows, bool classifyFailed);

} // namespace TagResolver
