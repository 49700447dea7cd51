/*
 * Pins the fixed tag vocabulary: its rows and their order, the grouping, the exact-match lookups
 * and the conversion of class names. It also covers sorting text by code point. The expected
 * contents are written out here, so adding, renaming or moving a tag means changing the counts and
 * lists along with the table.
 */
#include "records/Text.h"
#include "records/Vocabulary.h"

#include <gtest/gtest.h>

#include <QSet>

#include <thread>
#include <vector>

TEST(Vocabulary, TableShape) {
    const auto& all = Vocabulary::all();
    ASSERT_EQ(all.size(), 28u);
    EXPECT_EQ(all.front().name, "Serif");
    EXPECT_EQ(all.back().name, "All Caps");

    // The sizes add up to the whole table: 4 + 5 + 10 + 6 + 3 = 28.
    const std::pair<TagGroup, int> sizes[] = {
        {TagGroup::classGroup, 4}, {TagGroup::style, 5}, {TagGroup::use, 10}, {TagGroup::tone, 6},
        {TagGroup::format, 3}};
    // Collects names across the groups to catch duplicates. If one name stood in two rows, the
    // total would still be 28 but this set would hold 27.
    QSet<QString> seen;
    size_t total = 0;
    for (auto [group, size] : sizes) {
        const auto rows = Vocabulary::definitions(group);
        EXPECT_EQ(int(rows.size()), size) << toString(group).toStdString();
        for (const auto& row : rows) {
            EXPECT_EQ(row.group, group);
            seen.insert(row.name);
        }
        total += rows.size();
    }
    EXPECT_EQ(total, 28u);
    EXPECT_EQ(seen.size(), 28);
    EXPECT_EQ(Vocabulary::byName().size(), 28);

    // Compared as a list, so the order of the rows within the group is fixed too, not only their
    // names.
    QStringList use;
    for (const auto& row : Vocabulary::definitions(TagGroup::use)) {
        use.append(row.name);
    }
    EXPECT_EQ(use, QStringList({"Text", "Heading", "Headline", "Screen", "Book", "Magazine", "Newspaper",
                                "Newsletters", "Manuals", "Announcements"}));
    QStringList format;
    for (const auto& row : Vocabulary::definitions(TagGroup::format)) {
        format.append(row.name);
    }
    EXPECT_EQ(format, QStringList({"Monospaced", "Variable", "All Caps"}));

    // The flag is false only for three classes and the Format tags.
    for (const auto& row : all) {
        // Sans Serif is the one class that carries the flag, which makes it true for 28 - 3 - 3 =
        // 22 rows.
        const bool expected = !(row.group == TagGroup::format || row.name == "Serif" ||
                                row.name == "Handwritten" || row.name == "Script");
        EXPECT_EQ(row.isQems, expected) << row.name.toStdString();
        EXPECT_TRUE(row.meaning.endsWith('.')) << row.name.toStdString();
    }
    EXPECT_EQ(Vocabulary::byName().value("Screen").meaning,
              "Open shapes and sturdy details that hold up in interfaces and on low-resolution displays.");
}

TEST(Vocabulary, GroupWords) {
    const std::pair<const char*, std::optional<TagGroup>> cases[] = {
        {"Class", TagGroup::classGroup}, {"Style", TagGroup::style}, {"Use", TagGroup::use},
        {"Tone", TagGroup::tone},         {"Format", TagGroup::format}, {"class", std::nullopt},
        {"", std::nullopt},               {"Format ", std::nullopt}};
    for (auto [word, group] : cases) {
        EXPECT_EQ(tagGroupFromString(QString::fromUtf8(word)), group) << word;
        // Only words that name a group are turned back into text; the rejected ones have no group
        // to convert.
        if (group) {
            EXPECT_EQ(toString(*group), QString::fromUtf8(word));
        }
    }
    EXPECT_EQ(allTagGroups().front(), TagGroup::classGroup);
    EXPECT_EQ(allTagGroups().back(), TagGroup::format);
}

TEST(Vocabulary, IsClass) {
    // The match is exact, so a lower-case spelling or a trailing blank is no class, and neither is
    // Slab Serif, although it contains the name of one.
    const std::pair<QString, bool> cases[] = {
        {"Serif", true},       {"Sans Serif", true},  {"Handwritten", true}, {"Script", true},
        {"serif", false},      {"sans serif", false}, {"Slab Serif", false}, {"Monospaced", false},
        {"", false},           {"Legible", false},    {"Serif ", false},     {"Fraktur", false},
    };
    for (const auto& [tag, expected] : cases) {
        EXPECT_EQ(Vocabulary::isClass(tag), expected) << tag.toStdString();
    }
}

TEST(Vocabulary, MigrateClass) {
    // There are three outcomes: Slab Serif becomes Serif, four names give no class at all, and
    // other names come back unchanged. The result need not be a class, as Monospaced and Fraktur
    // show, so a caller that needs one must still check with isClass.
    const std::pair<QString, std::optional<QString>> cases[] = {
        {"Slab Serif", QString("Serif")},
        {"Display", std::nullopt},
        {"Blackletter", std::nullopt},
        {"Decorative", std::nullopt},
        {"Symbol", std::nullopt},
        {"Serif", QString("Serif")},
        {"Monospaced", QString("Monospaced")},
        {"Fraktur", QString("Fraktur")},
        {"display", QString("display")},
        {"", QString("")},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(Vocabulary::migrateClass(name), expected) << name.toStdString();
    }
}

TEST(Vocabulary, FirstUseFromManyThreads) {
    std::vector<std::thread> threads;
    // Sized before the threads start and never resized, so each thread can write its own element
    // without a lock. The elements are read only after the joins.
    std::vector<int> counts(8, 0);
    for (int i = 0; i < 8; ++i) {
        // The index is copied because the loop goes on changing it while the thread runs; the
        // counts can be captured by reference since the threads are joined before they go out of
        // scope.
        threads.emplace_back([i, &counts] {
            for (const auto& row : Vocabulary::all()) {
                counts[i] += Vocabulary::isClass(row.name) ? 1 : 0;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (int count : counts) {
        EXPECT_EQ(count, 4);
    }
}

TEST(TextOrder, CodePointOrder) {
    // Capitals before lower case; a character above U+FFFF after U+FFFD
    // (UTF-16 order would put it first).
    QStringList texts{"b", "a", "B", "\uFFFD", QString::fromUcs4(U"\U0001F600"), "A", "ab", ""};
    // U+1F600 is stored as the pair D83D DE00, and D83D is below FFFD, so comparing 16-bit units
    // would swap the last two entries. A text also sorts before a longer one that it begins, as a
    // before ab.
    Text::sortByCodePoint(texts);
    EXPECT_EQ(texts, QStringList({"", "A", "B", "a", "ab", "b", "\uFFFD", QString::fromUcs4(U"\U0001F600")}));
}
