/*
 * Turns font providers into their display text and back; reading compares against toString for
 * each listed provider, so both directions share one spelling.
 */
#include "model/CatalogTypes.h"

QString toString(FontProvider provider) {
    switch (provider) {
    case FontProvider::google: return QStringLiteral("Google Fonts");
    }
    return {};
}

std::optional<FontProvider> fontProviderFromString(const QString& text) {
    for (FontProvider provider : allFontProviders()) {
        if (toString(provider) == text) {
            return provider;
        }
    }
    return std::nullopt;
}

const std::array<FontProvider, 1>& allFontProviders() {
    static const std::array<FontProvider, 1> all{FontProvider::google};
    return all;
}
