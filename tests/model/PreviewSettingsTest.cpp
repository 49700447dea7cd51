/*
 * Pins down the words, titles and numbers behind the preview settings. The first test sends each
 * listed value through its stored word and back, and feeds the readers words that are slightly
 * off. The other two walk fixed tables in step with the lists of values, so a changed order fails
 * just as a changed title or number does.
 */
#include "model/PreviewSettings.h"

#include <gtest/gtest.h>

TEST(PreviewSettingsTest, EveryStoredWordReadsBackAndNearMissesReadAsNothing) {
    // Round trips over the whole list catch a value whose word is written but not understood when
    // read.
    for (PreviewScaling s : allPreviewScalings()) {
        EXPECT_EQ(previewScalingFromString(toString(s)), s);
    }
    for (RowDensity d : allRowDensities()) {
        EXPECT_EQ(rowDensityFromString(toString(d)), d);
    }
    for (PreviewPreset p : allPreviewPresets()) {
        // Presets are read back from their sample text, not from their title, unlike the other two
        // settings.
        EXPECT_EQ(previewPresetFromString(text(p)), p);
    }
    // Reading is exact: wrong case in either word, a space at either end and an empty string each
    // give nothing rather than the nearest value.
    for (const char* word : {"match x-height", "Match X-height", " Match x-height", "Match x-height ", ""}) {
        EXPECT_EQ(previewScalingFromString(QString::fromUtf8(word)), std::nullopt) << word;
    }
    EXPECT_EQ(rowDensityFromString(QStringLiteral("roomy")), std::nullopt);
    EXPECT_EQ(previewPresetFromString(QStringLiteral("Hamburgefonstiv ")), std::nullopt);
}

TEST(PreviewSettingsTest, ScalingsInOrderWithTheirTitlesAndHeights) {
    struct Row {
        PreviewScaling scaling;
        const char* title;
        const char* shortTitle;
        // The expected result of heightFactor, compared for exact equality, so a value that is
        // merely close to 1.35 fails.
        double height;
    };
    const Row rows[] = {{PreviewScaling::trueSize, "True size", "Same point size", 1.35},
                        {PreviewScaling::xHeight, "Match x-height", "Even letter height", 1.35},
                        {PreviewScaling::fitWidth, "Fit width", "Same width", 2.0}};
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        // Ties the position in the list to the table row: index 1, for example, must be xHeight.
        EXPECT_EQ(allPreviewScalings()[i], rows[i].scaling);
        EXPECT_EQ(toString(rows[i].scaling), QString::fromUtf8(rows[i].title));
        EXPECT_EQ(shortTitle(rows[i].scaling), QString::fromUtf8(rows[i].shortTitle));
        EXPECT_EQ(heightFactor(rows[i].scaling), rows[i].height);
    }
    EXPECT_EQ(help(PreviewScaling::xHeight),
              "Resizes each font so its lowercase letters are the same height. Best for comparing fonts.");
}

TEST(PreviewSettingsTest, DensitiesAndPresetsInOrderWithTheirValues) {
    // The two numbers in a row are the preview scale and the padding: compact gives 0.85 and 3,
    // roomy gives 1.0 and 10.
    const std::array<std::tuple<RowDensity, const char*, double, double>, 3> densities{{
        {RowDensity::compact, "Compact", 0.85, 3},
        {RowDensity::comfortable, "Comfortable", 0.95, 6},
        {RowDensity::roomy, "Roomy", 1.0, 10},
    }};
    for (std::size_t i = 0; i < densities.size(); ++i) {
        const auto& [density, name, scale, pad] = densities[i];
        EXPECT_EQ(allRowDensities()[i], density);
        EXPECT_EQ(toString(density), QString::fromUtf8(name));
        EXPECT_EQ(previewScale(density), scale);
        EXPECT_EQ(padding(density), pad);
    }
    // The strings here are the titles. The sample texts, which serve as stored words, are checked
    // separately below for two presets.
    const std::array<std::pair<PreviewPreset, const char*>, 6> presets{{
        {PreviewPreset::pairs, "Letter pairs"},
        {PreviewPreset::name, "Test word"},
        {PreviewPreset::pangram, "Pangram"},
        {PreviewPreset::alphabet, "Alphabet"},
        {PreviewPreset::numbers, "Numbers and symbols"},
        {PreviewPreset::paragraph, "Paragraph"},
    }};
    for (std::size_t i = 0; i < presets.size(); ++i) {
        EXPECT_EQ(allPreviewPresets()[i], presets[i].first);
        EXPECT_EQ(title(presets[i].first), QString::fromUtf8(presets[i].second));
    }
    EXPECT_EQ(text(PreviewPreset::numbers), "0123456789 $%&@#!? ()[]{}");
    EXPECT_EQ(text(PreviewPreset::pangram), "The quick brown fox jumps over the lazy dog");
}
