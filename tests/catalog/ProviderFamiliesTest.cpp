/*
 * Turns hand-made catalog families into summary rows, tags and ids, and compares the results with
 * fixed expectations. Families pass through summaries together with the library's names, the
 * user's edits and the preview paths; search and the provider checks then work on the rows that
 * come out. Library names are matched in lower case, while edits are looked up by the exact family
 * name. Negative ids keep catalog rows apart from library rows, which the provider checks rely on.
 */
#include "catalog/ProviderFamilies.h"

#include <gmock/gmock.h>

using GoogleFonts::Family;
using testing::ElementsAre;

namespace {

// Starts a family with empty lists, so a test adds just the facts its expectation depends on.
Family family(const char* name, const char* category = "", QStringList fonts = {}) {
    Family f;
    f.family = QString::fromUtf8(name);
    f.category = QString::fromUtf8(category);
    f.fonts = std::move(fonts);
    f.classifications = QStringList();
    f.axes = QStringList();
    return f;
}

TagRow row(const char* tag, TagSource source, TagState state = TagState::automatic) {
    return TagRow{QString::fromUtf8(tag), source, state, std::nullopt};
}

// Added tags come first and removed ones second; swapping them would turn each expected state
// around.
TagFile::Edits edits(QStringList added, QStringList removed) { return TagFile::Edits{std::move(added), std::move(removed)}; }

} // namespace

TEST(ProviderFamilies, IdsAreNegativeAndIgnoreLetterCase) {
    // The literal pins the derivation itself. Comparing two computed ids would still pass if the
    // hash changed for both.
    EXPECT_EQ(ProviderFamilies::id(QStringLiteral("abc")), -836283172511581905LL);
    EXPECT_EQ(ProviderFamilies::id(QStringLiteral("ABC")), -836283172511581905LL);
    EXPECT_NE(ProviderFamilies::id(QStringLiteral("abd")), ProviderFamilies::id(QStringLiteral("abc")));
    // The sign has to hold for odd input as well, here an empty name and one with letters outside
    // ASCII.
    for (const char* name : {"", "Lora", "Noto Sans Ünïcode", "x"}) {
        EXPECT_LT(ProviderFamilies::id(QString::fromUtf8(name)), 0) << name;
    }
}

TEST(ProviderFamilies, RowsLeaveOutLibraryFamiliesAndCarryCatalogFacts) {
    // Three styles give a faceCount of 3; "400i" sets hasItalic, and it shares the Regular range
    // with "400", so two weight ranges remain.
    Family lora = family("Lora", "Serif", {"400", "400i", "700"});
    lora.popularity = 1;
    Family inter = family("Inter", "Sans Serif", {"100"});
    inter.axes = QStringList{QStringLiteral("wght")};
    const std::vector<Family> catalog{lora, inter};
    // The set holds "inter" while the catalog says "Inter": the name is lowered before the lookup,
    // so Inter gets no row.
    const QSet<QString> library{QStringLiteral("inter")};
    const QHash<QString, QString> previews{{QStringLiteral("Lora"), QStringLiteral("/p/Lora/Lora-Regular.ttf")}};

    const std::vector<FamilySummary> rows = ProviderFamilies::summaries(catalog, library, {}, previews);
    // Stops here on a wrong count, because rows[0] is read next.
    ASSERT_EQ(rows.size(), 1u);
    const FamilySummary& row = rows[0];
    EXPECT_EQ(row.id, ProviderFamilies::id(QStringLiteral("Lora")));
    EXPECT_EQ(row.name, QStringLiteral("Lora"));
    EXPECT_EQ(row.foundry, QStringLiteral("Google Fonts"));
    EXPECT_EQ(row.provider, QStringLiteral("Google Fonts"));
    EXPECT_EQ(row.faceCount, 3);
    EXPECT_EQ(row.repPath, QStringLiteral("/p/Lora/Lora-Regular.ttf"));
    EXPECT_TRUE(row.hasItalic);
    EXPECT_EQ(row.weightRanges, (TextSet{QStringLiteral("Bold"), QStringLiteral("Regular")}));
    EXPECT_EQ(row.familyClass, QStringLiteral("Serif"));
    EXPECT_EQ(row.classSource, TagSource::metadata);
    EXPECT_FALSE(row.needsReview);
    // A catalog row counts faces but no files, even when it has a preview path.
    EXPECT_EQ(row.fileCount, 0);

    // Without a preview the path stays empty; the library check still lists it.
    EXPECT_TRUE(ProviderFamilies::summaries(catalog, {}, {}, {})[1].repPath.isEmpty());
    // Unlike summaries, this keeps both families in catalog order and marks the one already in the
    // library.
    EXPECT_THAT(ProviderFamilies::inLibrary(catalog, library),
                ElementsAre(ProviderEntry{FontProvider::google, QStringLiteral("Lora"), false},
                            ProviderEntry{FontProvider::google, QStringLiteral("Inter"), true}));
}

TEST(ProviderFamilies, TagRowsAndUserEdits) {
    Family mono = family("Space Mono", "Monospace");
    mono.axes = QStringList{QStringLiteral("wght")};
    // The Monospace category becomes a fact rather than metadata, and having an axis is enough for
    // Variable.
    EXPECT_THAT(ProviderFamilies::tagRows(mono),
                ElementsAre(row("Monospaced", TagSource::facts), row("Variable", TagSource::facts)));
    // One tag may appear twice, since each source keeps its own row: the name first, then the
    // category.
    EXPECT_THAT(ProviderFamilies::tagRows(family("Open Sans", "Sans Serif")),
                ElementsAre(row("Sans Serif", TagSource::name), row("Sans Serif", TagSource::metadata)));

    EXPECT_TRUE(ProviderFamilies::editRows(std::nullopt).empty());
    // Rows come out sorted by tag. "Slab Serif" is folded into "Serif", "Display" yields no row,
    // and "Warm", both added and removed, counts as removed.
    EXPECT_THAT(ProviderFamilies::editRows(edits({"Geometric", "Slab Serif", "Display", "Warm"}, {"Warm", "Bold"})),
                ElementsAre(row("Bold", TagSource::qem, TagState::removed), row("Geometric", TagSource::qem, TagState::added),
                            row("Serif", TagSource::qem, TagState::added), row("Warm", TagSource::qem, TagState::removed)));

    // Category alone makes the class; the user's class edit wins over it.
    const Family hand = family("Caveat Brush", "Handwriting");
    auto rows = ProviderFamilies::summaries({hand}, {}, {}, {});
    EXPECT_EQ(rows[0].familyClass, QStringLiteral("Handwritten"));
    EXPECT_EQ(rows[0].classSource, TagSource::metadata);
    rows = ProviderFamilies::summaries({hand}, {}, {{QStringLiteral("Caveat Brush"), edits({"Script"}, {})}}, {});
    EXPECT_EQ(rows[0].familyClass, QStringLiteral("Script"));
    EXPECT_EQ(rows[0].classSource, TagSource::qem);
    // Edits are kept under the exact name.
    rows = ProviderFamilies::summaries({hand}, {}, {{QStringLiteral("caveat brush"), edits({"Script"}, {})}}, {});
    EXPECT_EQ(rows[0].familyClass, QStringLiteral("Handwritten"));

    EXPECT_THAT(ProviderFamilies::details({row("Serif", TagSource::name)}),
                ElementsAre(TagDetail{QStringLiteral("Serif"), TagSource::name, TagState::automatic}));
}

TEST(ProviderFamilies, SearchNeedsEveryWordInNameOrFoundry) {
    const std::vector<FamilySummary> rows =
        ProviderFamilies::summaries({family("OPEN SANS"), family("Lora"), family("Open Serif")}, {}, {}, {});
    // Expected ids are computed from names, and the set makes the order of hits irrelevant.
    const auto idOf = [](const char* name) { return ProviderFamilies::id(QString::fromUtf8(name)); };
    // Punctuation separates words, and each word may match in a different field: "open google"
    // finds "open" in the name and "google" in the foundry, which excludes Lora. Text without any
    // word must find nothing, although "every word matches" would be true of it.
    const struct {
        const char* text;
        std::set<std::int64_t> ids;
    } cases[] = {
        {"open, sans", {idOf("OPEN SANS")}},
        {"fonts", {idOf("OPEN SANS"), idOf("Lora"), idOf("Open Serif")}},
        {"open google", {idOf("OPEN SANS"), idOf("Open Serif")}},
        {" ,.; ", {}},
        {"", {}},
        {"lora sans", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProviderFamilies::search(QString::fromUtf8(c.text), rows), c.ids) << c.text;
    }
}

TEST(ProviderFamilies, ProviderPropertiesOfRows) {
    FamilySummary library;
    library.id = 4;
    EXPECT_TRUE(ProviderFamilies::isLocal(library));
    EXPECT_EQ(ProviderFamilies::fontProvider(library), std::nullopt);
    // A library font may come from the provider too. fontProvider goes by the provider's name,
    // while catalogProvider also wants a catalog row, so the two differ here.
    library.provider = QStringLiteral("Google Fonts");
    EXPECT_EQ(ProviderFamilies::fontProvider(library), FontProvider::google);
    EXPECT_EQ(ProviderFamilies::catalogProvider(library), std::nullopt);
    EXPECT_FALSE(ProviderFamilies::isGoogleFamily(library));

    FamilySummary catalogRow = ProviderFamilies::summaries({family("Lora")}, {}, {}, {})[0];
    EXPECT_TRUE(ProviderFamilies::isProviderFamily(catalogRow));
    EXPECT_EQ(ProviderFamilies::catalogProvider(catalogRow), FontProvider::google);
    EXPECT_TRUE(ProviderFamilies::isGoogleFamily(catalogRow));
    // The negative id alone is not enough: with an unknown provider name the row is no longer a
    // Google family.
    catalogRow.provider = QStringLiteral("Elsewhere");
    EXPECT_FALSE(ProviderFamilies::isGoogleFamily(catalogRow));
}
