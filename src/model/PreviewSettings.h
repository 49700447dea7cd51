#pragma once

#include <QString>

#include <array>
#include <optional>

// How sample text is shown everywhere: the scaling modes, the densities of
// the results list and the ready-made sample texts, with the texts menus and
// pickers show and the words under which the choices are stored. The model
// and the comparison window keep the chosen values; these hold no state.

// How each font is sized against the others; stored as its title.
enum class PreviewScaling { trueSize, xHeight, fitWidth };

// "True size", "Match x-height", "Fit width": the title and the stored word.
QString toString(PreviewScaling scaling);
// The scaling whose stored text equals the text exactly; nothing otherwise.
std::optional<PreviewScaling> previewScalingFromString(const QString& text);
const std::array<PreviewScaling, 3>& allPreviewScalings();
// The picker's label: "Same point size", "Even letter height", "Same width".
QString shortTitle(PreviewScaling scaling);
// The help tag of the mode.
QString help(PreviewScaling scaling);
// Height of a one-line preview as a multiple of its point size: a fitted
// sample may grow taller than its nominal size.
double heightFactor(PreviewScaling scaling);

// How tightly the results list is packed; stored as its title.
enum class RowDensity { compact, comfortable, roomy };

// "Compact", "Comfortable", "Roomy".
QString toString(RowDensity density);
std::optional<RowDensity> rowDensityFromString(const QString& text);
const std::array<RowDensity, 3>& allRowDensities();
// The factor on the height of a row's preview frame and bitmap (not on its
// point size).
double previewScale(RowDensity density);
// The row's padding in points.
double padding(RowDensity density);

// The ready-made sample texts; the text itself is the stored value.
enum class PreviewPreset { pairs, name, pangram, alphabet, numbers, paragraph };

// The sample text, such as "AaBbCcDdEeFfGg" for pairs.
QString text(PreviewPreset preset);
// The preset whose text equals the text exactly; nothing otherwise.
std::optional<PreviewPreset> previewPresetFromString(const QString& text);
const std::array<PreviewPreset, 6>& allPreviewPresets();
// The menu label, such as "Letter pairs".
QString title(PreviewPreset preset);
