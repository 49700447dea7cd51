/*
 * Holds the tag vocabulary as a compiled-in table and answers questions about it. makeAll turns
 * the literal rows into definitions once, all() keeps that list in table order, and byName()
 * indexes copies of it for lookup by name. isClass reads the index, while definitions() scans the
 * list so that order survives. migrateClass uses a separate table of old class names and does not
 * consult the vocabulary.
 */
#include "records/Vocabulary.h"

#include "records/Text.h"

QString toString(TagGroup group) {
    switch (group) {
    case TagGroup::classGroup: return QStringLiteral("Class");
    case TagGroup::style: return QStringLiteral("Style");
    case TagGroup::use: return QStringLiteral("Use");
    case TagGroup::tone: return QStringLiteral("Tone");
    case TagGroup::format: return QStringLiteral("Format");
    }
    // Only a value outside the enumerators gets here, and it yields an empty string.
    return {};
}

std::optional<TagGroup> tagGroupFromString(const QString& text) {
    // Compares with the words toString gives, so "Class" is found and "class" is not.
    for (TagGroup group : allTagGroups()) {
        if (toString(group) == text) {
            return group;
        }
    }
    return std::nullopt;
}

const std::array<TagGroup, 5>& allTagGroups() {
    // The array size is part of the type: a new group needs the 5 changed here and in the header,
    // as well as a case in toString.
    static const std::array<TagGroup, 5> groups{TagGroup::classGroup, TagGroup::style, TagGroup::use,
                                                TagGroup::tone, TagGroup::format};
    return groups;
}

namespace Vocabulary {

namespace {
std::vector<TagDefinition> makeAll() {
    using G = TagGroup;
    // A plain row of literals keeps the table readable; the QString values are made in the loop
    // below.
    struct Row {
        const char* name;
        G group;
        bool isQems;
        const char* meaning;
    };
    // Row order is visible to callers through all() and definitions(), so moving a row changes
    // their lists. Names serve as keys in byName() and must be unique and in NFC, because isClass
    // retries a failed lookup with the normalised text.
    static const Row rows[] = {
        {"Serif", G::classGroup, false, "Letters with finishing strokes, slab serifs included."},
        {"Sans Serif", G::classGroup, true, "Text-like letters with no finishing strokes."},
        {"Handwritten", G::classGroup, false, "Looks written or drawn by hand, casual and irregular."},
        {"Script", G::classGroup, false, "Formal or brush lettering with connected or flowing strokes."},
        {"Geometric", G::style, true, "Built from circles and straight lines, with a round o and a simple a or g."},
        {"Swiss", G::style, true, "Neutral International Style grotesque in the manner of Helvetica or Univers."},
        {"Industrial", G::style, true, "Evokes signage, machinery or factories, often condensed and sturdy."},
        {"Technical", G::style, true, "Engineered look suited to data, code, diagrams or instruments."},
        {"Clean", G::style, true, "Uncluttered forms with little ornament or quirk."},
        {"Text", G::use, true, "Comfortable for paragraphs at 9 to 14 point."},
        {"Heading", G::use, true, "Works for section headings at about 18 to 36 point."},
        {"Headline", G::use, true, "Has the impact to carry a large single line at 48 point and up."},
        {"Screen", G::use, true,
         "Open shapes and sturdy details that hold up in interfaces and on low-resolution displays."},
        {"Book", G::use, true, "Suited to long reading in printed or digital books."},
        {"Magazine", G::use, true, "Has the editorial character for feature layouts in magazines."},
        {"Newspaper", G::use, true, "Economical and sturdy enough for narrow newspaper columns."},
        {"Newsletters", G::use, true, "Friendly and readable for short updates sent by email or print."},
        {"Manuals", G::use, true, "Clear at small sizes for instructions, tables and reference material."},
        {"Announcements", G::use, true, "Attention-getting for invitations, posters and event notices."},
        {"Legible", G::tone, true, "Letters are easy to tell apart, even small or at a glance."},
        {"Casual", G::tone, true, "Relaxed and informal."},
        {"Professional", G::tone, true, "Businesslike and trustworthy, fit for corporate use."},
        {"Serious", G::tone, true, "Sober and weighty, with no playfulness."},
        {"Serene", G::tone, true, "Calm and airy, with gentle curves and an even rhythm."},
        {"Sophisticated", G::tone, true, "Refined and elegant, with careful detail."},
        {"Monospaced", G::format, false, "The font is marked as fixed width, so its letters share one advance width."},
        {"Variable", G::format, false, "Has variation axes."},
        {"All Caps", G::format, false, "Lowercase letters are drawn as capitals, so it is meant for all-caps text."},
    };
    std::vector<TagDefinition> result;
    result.reserve(std::size(rows));
    for (const Row& row : rows) {
        result.push_back({QString::fromUtf8(row.name), row.group, row.isQems, QString::fromUtf8(row.meaning)});
    }
    return result;
}

// An entry with no value means a known class that was dropped, which differs from a name that is
// not in the table at all. migrateClass relies on that difference.
const QHash<QString, std::optional<QString>>& legacyClasses() {
    static const QHash<QString, std::optional<QString>> table{
        {QStringLiteral("Slab Serif"), QStringLiteral("Serif")},
        {QStringLiteral("Display"), std::nullopt},
        {QStringLiteral("Blackletter"), std::nullopt},
        {QStringLiteral("Decorative"), std::nullopt},
        {QStringLiteral("Symbol"), std::nullopt},
    };
    return table;
}
} // namespace

const std::vector<TagDefinition>& all() {
    // Function-local statics are built once, safely, by whichever thread
    // arrives first.
    static const std::vector<TagDefinition> table = makeAll();
    return table;
}

const QHash<QString, TagDefinition>& byName() {
    // The first call also builds all() if nothing has used it yet. A hash has no useful order, so
    // code that needs table order must go through all() instead.
    static const QHash<QString, TagDefinition> map = [] {
        QHash<QString, TagDefinition> result;
        for (const TagDefinition& definition : all()) {
            // A repeated name would replace the earlier definition here, while all() would still
            // list both.
            result.insert(definition.name, definition);
        }
        return result;
    }();
    return map;
}

// Returns fresh copies, so the caller may change or keep the result without touching the shared
// table.
std::vector<TagDefinition> definitions(TagGroup group) {
    std::vector<TagDefinition> result;
    for (const TagDefinition& definition : all()) {
        if (definition.group == group) {
            result.push_back(definition);
        }
    }
    return result;
}

bool isClass(const QString& tag) {
    const auto& map = byName();
    auto it = map.constFind(tag);
    // The text is tried as given first, and normalised only after a miss, which spares names
    // already in NFC the conversion. An unknown tag pays for both lookups.
    if (it == map.constEnd()) {
        it = map.constFind(Text::nfc(tag));
    }
    // Being in the vocabulary is not enough: "Text" is found, but its group is use, so the answer
    // is false.
    return it != map.constEnd() && it->group == TagGroup::classGroup;
}

std::optional<QString> migrateClass(const QString& name) {
    const auto& table = legacyClasses();
    const auto it = table.constFind(Text::nfc(name));
    if (it != table.constEnd()) {
        // The stored value is itself optional: "Slab Serif" returns "Serif", and "Display" returns
        // nothing.
        return *it;
    }
    // Gives back the caller's own text, not the normalised form used for the lookup, and does not
    // check that it names a current class.
    return name;
}

} // namespace Vocabulary
