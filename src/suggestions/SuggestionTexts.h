#pragma once

#include "records/LibraryRecords.h"

#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

// What the suggestion shelf, the suggestions window and the For You section
// show, apart from their widgets.
namespace ShelfRules {

// The cards' sample: the preview text without white space at its ends, or
// "Hamburgefonstiv" when nothing is left.
QString sampleText(const QString& previewText);
// The distinct scalars of the sample that a font must draw: neither white
// space nor control characters, in their first order.
std::vector<char32_t> sampleScalars(const QString& sample);
// "Missing n of m characters" when the font lacks some of the scalars;
// nothing when it has them all or there are none.
std::optional<QString> missingNote(const std::vector<char32_t>& scalars, const std::function<bool(char32_t)>& has);

// The main block of a shelf: the first that applies.
enum class Block { rows, loading, failure, noProfile, checking, nothingNew };
struct BlockInputs {
    bool hasRows = false;
    bool catalogEmpty = true;
    bool loadingCatalog = false;
    bool profileEmpty = true;
    bool checking = false;
};
Block block(const BlockInputs& inputs);
// The muted line of noProfile, checking and nothingNew; empty for the others.
QString blockLine(Block block, bool hasSeed);

// The button of the undo bar: the last Add comes before the last Not for me.
enum class Undo { none, add, notForMe };
Undo undoButton(bool undoable, bool lastDismissed);
QString undoHelp(Undo undo);

// "Add and Turn On" (and Return on a card) acts while the family is not
// being added and a library folder is open.
bool canAdd(const QString& family, const QSet<QString>& adding, bool hasLibraryFolder);

// "Show N hidden" while at least one family is hidden.
std::optional<QString> hiddenButton(qsizetype hidden);
QString checkingLine(const QString& family);
QString addHelp(const QString& family);
QString notForMeHelp(const QString& family);
// The card's preview line without a specimen font.
QString previewPlaceholder(bool backgroundSpecimens);

} // namespace ShelfRules

namespace SuggestionsWindowRules {

// "More Like " and the family, or "For You" without one.
QString title(const QString& seedName);
// The library family named exactly so (canonically equal, letter case
// counts); nothing for an empty name or a family that is gone.
std::optional<FamilySummary> seed(const std::vector<FamilySummary>& families, const QString& seedName);
QString goneLine(const QString& seedName);

// The For You section's header button.
QString forYouValue(bool open);
QString forYouHelp(bool open);

} // namespace SuggestionsWindowRules
