#pragma once

#include <QString>

#include <array>
#include <optional>

// The preview settings the model holds and saves for the views that draw
// sample text.

// How previews are scaled; stored as "True size", "Match x-height", "Fit width".
enum class PreviewScaling { trueSize, xHeight, fitWidth };

QString toString(PreviewScaling scaling);
// The scaling whose stored text equals the text exactly; nothing otherwise.
std::optional<PreviewScaling> previewScalingFromString(const QString& text);
const std::array<PreviewScaling, 3>& allPreviewScalings();

// The spacing of result rows; stored as "Compact", "Comfortable", "Roomy".
enum class RowDensity { compact, comfortable, roomy };

QString toString(RowDensity density);
std::optional<RowDensity> rowDensityFromString(const QString& text);
const std::array<RowDensity, 3>& allRowDensities();

// Sample texts offered for previews.
enum class PreviewPreset { pairs, name };

// "AaBbCcDdEeFfGg" for pairs, "Hamburgefonstiv" for name.
QString text(PreviewPreset preset);
