#pragma once

#include <QHash>
#include <QString>

#include <array>
#include <optional>
#include <vector>

// The groups of the tag vocabulary, in the order every list of groups uses.
enum class TagGroup { classGroup, style, use, tone, format };

// The stored word of a group ("Class", "Style", ...).
QString toString(TagGroup group);
// The group whose stored word is exactly the text (letter case counts).
std::optional<TagGroup> tagGroupFromString(const QString& text);
// The five groups in order.
const std::array<TagGroup, 5>& allTagGroups();

// One tag the program knows.
struct TagDefinition {
    QString name;
    TagGroup group = TagGroup::classGroup;
    bool isQems = false;
    QString meaning;

    bool operator==(const TagDefinition&) const = default;
};

// The fixed tag vocabulary, compiled in. Every function is safe from any
// thread: the tables are built once, on first use, and never change.
namespace Vocabulary {

// The 28 tags in table order; per-group lists and the classification
// request follow this order.
const std::vector<TagDefinition>& all();
// Tag name to its definition.
const QHash<QString, TagDefinition>& byName();
// The tags of one group, in table order.
std::vector<TagDefinition> definitions(TagGroup group);
// True for the four class tags only. Letter case counts; composed and
// decomposed forms of the same letters are equal.
bool isClass(const QString& tag);
// Class names that older stored data may hold: "Slab Serif" becomes
// "Serif", the dropped classes give nothing, any other text comes back as is.
std::optional<QString> migrateClass(const QString& name);

} // namespace Vocabulary
