/*
 * Turns plain values about a shelf or its window into the words and choices that widgets show. No
 * function here keeps state or touches a widget, so a result follows from the arguments and, in
 * missingNote, from the predicate passed in. A card's note takes two steps: sampleScalars reduces
 * the sample to distinct scalars, then missingNote counts those the font lacks. The shelf's main
 * area takes two as well: block picks the case and blockLine gives its words.
 */
#include "suggestions/SuggestionTexts.h"

#include "model/Observation.h"
#include "render/TextLine.h"

#include <QSet>

#include <algorithm>

namespace ShelfRules {

QString sampleText(const QString& previewText) {
    const QString trimmed = previewText.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("Hamburgefonstiv") : trimmed;
}

std::vector<char32_t> sampleScalars(const QString& sample) {
    std::vector<char32_t> scalars;
    QSet<char32_t> seen;
    // Going through UCS-4 makes a character outside the Basic Multilingual Plane one scalar
    // instead of two surrogates, so the counts shown later are right. For example, "Aa a" with a
    // trailing newline yields A and a: the space and the newline are dropped, and the second a has
    // been seen.
    for (const char32_t scalar : sample.toUcs4()) {
        if (scalar <= 31 || TextLines::isWhiteSpace(scalar) || seen.contains(scalar)) {
            continue;
        }
        seen.insert(scalar);
        scalars.push_back(scalar);
    }
    return scalars;
}

std::optional<QString> missingNote(const std::vector<char32_t>& scalars, const std::function<bool(char32_t)>& has) {
    // With scalars A, B and C and a font that lacks only C, this counts 1 and the note reads
    // "Missing 1 of 3 characters". An empty list counts 0, so it gives no note.
    const auto missing = std::count_if(scalars.begin(), scalars.end(), [&](char32_t scalar) { return !has(scalar); });
    if (missing == 0) {
        return std::nullopt;
    }
    return QStringLiteral("Missing %1 of %2 characters").arg(missing).arg(scalars.size());
}

Block block(const BlockInputs& inputs) {
    // The order of these tests is the rule. Rows win even while the catalog is loading, and an
    // empty catalog is settled before the profile is looked at: with both empty and nothing
    // loading, the answer is failure, not noProfile.
    if (inputs.hasRows) {
        return Block::rows;
    }
    if (inputs.catalogEmpty) {
        return inputs.loadingCatalog ? Block::loading : Block::failure;
    }
    if (inputs.profileEmpty) {
        return Block::noProfile;
    }
    return inputs.checking ? Block::checking : Block::nothingNew;
}

QString blockLine(Block block, bool hasSeed) {
    switch (block) {
    case Block::noProfile:
        return hasSeed ? QStringLiteral("This family has no class yet to match on.")
                       : QStringLiteral("Add a few more fonts to see suggestions here.");
    case Block::checking: return QStringLiteral("Checking catalog fonts against your library.");
    case Block::nothingNew: return QStringLiteral("Nothing new to suggest right now.");
    // These blocks have no muted line. Naming them instead of using a default lets the compiler
    // warn when a new Block value is not handled.
    case Block::rows:
    case Block::loading:
    case Block::failure: break;
    }
    return {};
}

Undo undoButton(bool undoable, bool lastDismissed) {
    if (undoable) {
        return Undo::add;
    }
    return lastDismissed ? Undo::notForMe : Undo::none;
}

QString undoHelp(Undo undo) {
    switch (undo) {
    case Undo::add: return QStringLiteral("Turn it off and move the files Add copied to the Trash");
    case Undo::notForMe: return QStringLiteral("Show it again and restore the row's weight");
    case Undo::none: break;
    }
    return {};
}

bool canAdd(const QString& family, const QSet<QString>& adding, bool hasLibraryFolder) {
    return hasLibraryFolder && !adding.contains(family);
}

std::optional<QString> hiddenButton(qsizetype hidden) {
    if (hidden <= 0) {
        return std::nullopt;
    }
    return QStringLiteral("Show %1 hidden").arg(hidden);
}

QString checkingLine(const QString& family) {
    return QStringLiteral("Checking ") + family + QStringLiteral(" from the catalog");
}

QString addHelp(const QString& family) {
    return QStringLiteral("Adds ") + family + QStringLiteral(" to your library and turns it on");
}

QString notForMeHelp(const QString& family) {
    return QStringLiteral("Hide ") + family + QStringLiteral(" and show fewer like this row. Undo is offered below.");
}

QString previewPlaceholder(bool backgroundSpecimens) {
    return backgroundSpecimens ? QStringLiteral("Preview on its way") : QStringLiteral("Previews are off in Settings");
}

} // namespace ShelfRules

namespace SuggestionsWindowRules {

QString title(const QString& seedName) {
    return seedName.isEmpty() ? QStringLiteral("For You") : QStringLiteral("More Like ") + seedName;
}

std::optional<FamilySummary> seed(const std::vector<FamilySummary>& families, const QString& seedName) {
    // No seed has two meanings: an empty name asks for the whole library, while a name without a
    // match is a family that is gone. Callers must look at the name to tell them apart.
    if (seedName.isEmpty()) {
        return std::nullopt;
    }
    for (const FamilySummary& family : families) {
        if (canonicallyEqual(family.name, seedName)) {
            return family;
        }
    }
    return std::nullopt;
}

QString goneLine(const QString& seedName) { return seedName + QStringLiteral(" is no longer in your library."); }

QString forYouValue(bool open) { return open ? QStringLiteral("shown") : QStringLiteral("hidden"); }

QString forYouHelp(bool open) {
    return open ? QStringLiteral("Hide suggestions from your library")
                : QStringLiteral("Show Google Fonts picked to match the fonts you own");
}

} // namespace SuggestionsWindowRules
