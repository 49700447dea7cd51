#include "model/PreviewSettings.h"

QString toString(PreviewScaling scaling) {
    switch (scaling) {
    case PreviewScaling::trueSize: return QStringLiteral("True size");
    case PreviewScaling::xHeight: return QStringLiteral("Match x-height");
    case PreviewScaling::fitWidth: return QStringLiteral("Fit width");
    }
    return {};
}

std::optional<PreviewScaling> previewScalingFromString(const QString& text) {
    for (PreviewScaling scaling : allPreviewScalings()) {
        if (toString(scaling) == text) {
            return scaling;
        }
    }
    return std::nullopt;
}

const std::array<PreviewScaling, 3>& allPreviewScalings() {
    static const std::array<PreviewScaling, 3> all{PreviewScaling::trueSize, PreviewScaling::xHeight,
                                                   PreviewScaling::fitWidth};
    return all;
}

QString toString(RowDensity density) {
    switch (density) {
    case RowDensity::compact: return QStringLiteral("Compact");
    case RowDensity::comfortable: return QStringLiteral("Comfortable");
    case RowDensity::roomy: return QStringLiteral("Roomy");
    }
    return {};
}

std::optional<RowDensity> rowDensityFromString(const QString& text) {
    for (RowDensity density : allRowDensities()) {
        if (toString(density) == text) {
            return density;
        }
    }
    return std::nullopt;
}

const std::array<RowDensity, 3>& allRowDensities() {
    static const std::array<RowDensity, 3> all{RowDensity::compact, RowDensity::comfortable, RowDensity::roomy};
    return all;
}

QString text(PreviewPreset preset) {
    switch (preset) {
    case PreviewPreset::pairs: return QStringLiteral("AaBbCcDdEeFfGg");
    case PreviewPreset::name: return QStringLiteral("Hamburgefonstiv");
    }
    return {};
}
