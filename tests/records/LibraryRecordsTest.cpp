/*
 * Checks the library's plain value records and the small rules attached to them: how a weight maps
 * to a named range, how a family summary swaps its shown face under a weight filter, what counts
 * as a change in a sync report, and how tag details and queue states are identified. Tests with
 * many inputs walk a table, so a new case is a new entry. The weight filter and summary equality
 * tests both start from the family that regularFamily builds, so a change there reaches both.
 */
#include "records/LibraryRecords.h"

#include <gtest/gtest.h>

TEST(LibraryRecords, WeightRangesAndTheirTargets) {
    // Values sit on both sides of each boundary, and a boundary belongs to the heavier range:
    // -0.16 is Light but -0.15 is Regular, 0.149 is Regular but 0.15 is Bold, 0.49 is Bold but 0.5
    // is Black.
    const std::pair<double, const char*> names[] = {
        {-1.0, "Light"}, {-0.16, "Light"}, {-0.15, "Regular"}, {0.0, "Regular"}, {0.149, "Regular"},
        {0.15, "Bold"},  {0.49, "Bold"},   {0.5, "Black"},     {1.0, "Black"},
    };
    for (const auto& [weight, name] : names) {
        EXPECT_EQ(weightRangeName(weight), QString::fromUtf8(name)) << weight;
    }
    // The name must match exactly. An unknown name gives 0, which is also the target of Regular,
    // so the result alone can't tell the two apart.
    const std::pair<const char*, double> targets[] = {
        {"Light", -0.4}, {"Regular", 0}, {"Bold", 0.35}, {"Black", 0.62}, {"light", 0}, {"", 0}, {"Heavy", 0},
    };
    for (const auto& [name, target] : targets) {
        EXPECT_EQ(weightRangeTarget(QString::fromUtf8(name)), target) << name;
    }
}

namespace {

// The representative's path, name and hash repeat the Regular entry of weightFaces, so a filter on
// Regular has nothing to switch. Black has no entry, and Bold lies at index 2 of a collection, so
// a switch must carry the face index along.
FamilySummary regularFamily() {
    FamilySummary family;
    family.id = 3;
    family.name = QStringLiteral("Alpha");
    family.repPath = QStringLiteral("/f/Alpha-Regular.otf");
    family.repPostScriptName = QStringLiteral("Alpha-Regular");
    family.repHash = QStringLiteral("r");
    family.glyphCount = 200;
    family.shapeRatio = 0.5;
    family.repWeightRange = QStringLiteral("Regular");
    family.weightFaces = {
        {QStringLiteral("Light"), {QStringLiteral("/f/Alpha-Light.otf"), 0, QStringLiteral("Alpha-Light"), "l"}},
        {QStringLiteral("Regular"), {QStringLiteral("/f/Alpha-Regular.otf"), 0, QStringLiteral("Alpha-Regular"), "r"}},
        {QStringLiteral("Bold"), {QStringLiteral("/f/Alpha.ttc"), 2, QStringLiteral("Alpha-Bold"), "b"}},
    };
    return family;
}

} // namespace

TEST(LibraryRecords, FilteringByWeightSwitchesTheShownFace) {
    struct Case {
        const char* name;
        TextSet selected;
        std::optional<const char*> shownRange; // nothing: unchanged
    };
    const Case cases[] = {
        {"no filter", {}, std::nullopt},
        {"the fixed order decides, not the filter's", {"Bold", "Light"}, "Light"},
        {"the representative's range is chosen", {"Regular", "Bold"}, std::nullopt},
        {"a range with a face in a collection", {"Bold"}, "Bold"},
        {"a range the family lacks", {"Black"}, std::nullopt},
        {"an unknown name", {"Heavy"}, std::nullopt},
    };
    const FamilySummary family = regularFamily();
    for (const Case& c : cases) {
        const FamilySummary shown = family.forWeightRanges(c.selected);
        if (!c.shownRange) {
            EXPECT_EQ(shown, family) << c.name;
            continue;
        }
        const QString range = QString::fromUtf8(*c.shownRange);
        const PreviewFace& face = family.weightFaces.at(range);
        // Starting from a copy of the family means that only the five representative fields may
        // differ. For Bold they become /f/Alpha.ttc, index 2, Alpha-Bold, hash b and range Bold,
        // while the glyph count and shape ratio stay.
        FamilySummary expected = family;
        expected.repPath = face.path;
        expected.repFaceIndex = face.faceIndex;
        expected.repPostScriptName = face.postScriptName;
        expected.repHash = face.hash;
        expected.repWeightRange = range;
        EXPECT_EQ(shown, expected) << c.name;
    }

    FamilySummary withoutRange = family;
    withoutRange.repWeightRange.reset();
    EXPECT_EQ(withoutRange.forWeightRanges({"Regular"}).repPostScriptName, QStringLiteral("Alpha-Regular"))
        << "a representative outside the faces takes the chosen range's face";
    // The PostScript name is Alpha-Regular before and after, so this is the check that sees the
    // face being taken: the range goes from unset to Regular.
    EXPECT_EQ(withoutRange.forWeightRanges({"Regular"}).repWeightRange, QStringLiteral("Regular"));
}

TEST(LibraryRecords, SummaryEqualityCoversEveryField) {
    const FamilySummary family = regularFamily();
    // Each step starts again from an equal copy, so a single differing field has to break the
    // equality by itself.
    FamilySummary other = family;
    other.shapeRatio.reset();
    EXPECT_NE(other, family);
    other = family;
    other.collections.insert(QStringLiteral("Favorites"));
    EXPECT_NE(other, family);
    other = family;
    // An assigned provider, even a null string, must differ from the one regularFamily leaves
    // unset.
    other.provider = QString();
    EXPECT_NE(other, family);
}

TEST(LibraryRecords, TagDetailIdentity) {
    // The identity joins the tag and the source's word and leaves the state out. Added and removed
    // rows of one source therefore share an identity although they compare unequal.
    const TagDetail serifByName{QStringLiteral("Serif"), TagSource::name, TagState::automatic};
    const TagDetail serifByUser{QStringLiteral("Serif"), TagSource::qem, TagState::added};
    const TagDetail serifRemoved{QStringLiteral("Serif"), TagSource::qem, TagState::removed};
    EXPECT_EQ(serifByName.identity(), QStringLiteral("Serif|name"));
    EXPECT_NE(serifByName.identity(), serifByUser.identity());
    EXPECT_EQ(serifByUser.identity(), serifRemoved.identity());
    EXPECT_NE(serifByUser, serifRemoved);
}

TEST(LibraryRecords, ASyncChangedNothingOnlyWhenTheIndexIsUntouched) {
    // Files seen, time taken and unreadable folders describe the run itself, so values in them
    // still count as no change.
    SyncReport quiet;
    quiet.filesOnDisk = 120;
    quiet.seconds = 1.5;
    quiet.newFamilies = {};
    quiet.unreadableFolders = {QStringLiteral("/gone")};
    EXPECT_TRUE(quiet.changedNothing());
    // Pointers to members let the loop raise one counter at a time; a single 1 in any of these
    // five is enough to make the report a change.
    std::int64_t SyncReport::*const counts[] = {&SyncReport::added, &SyncReport::removed, &SyncReport::changedFamilies,
                                                &SyncReport::reconciledEdits, &SyncReport::datesFilled};
    for (auto count : counts) {
        SyncReport report = quiet;
        report.*count = 1;
        EXPECT_FALSE(report.changedNothing());
    }
}

TEST(LibraryRecords, QueueStatesConvertToAndFromTheirWords) {
    const std::pair<QueueState, const char*> states[] = {
        {QueueState::pending, "pending"},
        {QueueState::submitted, "submitted"},
        {QueueState::done, "done"},
        {QueueState::failed, "failed"},
    };
    for (const auto& [state, word] : states) {
        EXPECT_EQ(toString(state), QString::fromUtf8(word));
        EXPECT_EQ(queueStateFromString(QString::fromUtf8(word)), state);
        // A state hashes like its stored word, so changing either the word or the hash function
        // alone breaks this.
        EXPECT_EQ(qHash(state), qHash(QString::fromUtf8(word)));
    }
    // Parsing is exact: other capitals or a leading blank give no state rather than a default one.
    for (const char* other : {"Pending", "DONE", " done", "", "queued"}) {
        EXPECT_EQ(queueStateFromString(QString::fromUtf8(other)), std::nullopt) << other;
    }
}
