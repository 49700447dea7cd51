#pragma once

#include "duplicates/DuplicatePlan.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// What the Find Duplicates window says and decides, apart from its widgets.
namespace DuplicateTexts {

// The path kept in a group: the user's choice, else the suggested keep.
QString keptPath(const DuplicateFinder::Group& group, const DuplicateFinder::Keeps& keeps);

// What becomes of one file of a group. A file of another family or style
// than the group's keep is kept as well: it shares a name, not a design.
enum class RowState { keep, trash, stays, alsoKept };
RowState rowState(const DuplicateFinder::Group& group, const QString& path, const DuplicateFinder::Keeps& keeps,
                  const DuplicateFinder::Plan& plan);
// "Keep" (also for a file kept as another design), "Trash" or "Stays".
QString stateWord(RowState state);

// The choices that still fit after a scan: a choice survives only when a new
// group has exactly its id and holds a file with exactly its path.
DuplicateFinder::Keeps keepsAfterScan(const DuplicateFinder::Keeps& keeps,
                                      const std::vector<DuplicateFinder::Group>& groups);

// The bytes the plan frees: each removed path once, its size from its row.
std::int64_t freedBytes(const std::vector<DuplicateFinder::Group>& groups, const DuplicateFinder::Plan& plan);

// The line under the title, and whether it is the last removal's message
// (drawn in ink; the others are muted).
struct StatusLine {
    QString text;
    bool isMessage = false;
    bool operator==(const StatusLine&) const = default;
};
StatusLine statusLine(const std::optional<QString>& message, bool scanning,
                      const std::vector<DuplicateFinder::Group>& groups, const DuplicateFinder::Plan& plan);

// Why a file that is neither kept nor removed stays; none for no entry.
QString staySentence(const std::optional<DuplicateFinder::Stay>& stay);

// The path relative to the library folder when it lies inside it, else the
// full path with the home folder as "~".
QString displayPath(const QString& path, const std::optional<QString>& root, const QString& home);

// The family a row shows; "No family" for a face of none.
QString familyText(const DuplicateFinder::File& file);

// Size, modification date and glyph count of a file, in the user's locale.
QString details(const DuplicateFinder::File& file);
// The modification date in the locale's abbreviated style, without time.
QString abbreviatedDate(double secondsSince1970);

// "Move 3 to Trash…"
QString moveLabel(qsizetype removals);
// "Move 3 duplicates to the Trash?"
QString confirmTitle(qsizetype removals);
// The confirmation's message for a plan with this many stays entries.
QString confirmMessage(qsizetype stays);

// "Exact copies" or "Different versions".
QString groupKind(const DuplicateFinder::Group& group);
// The keep control's accessibility label.
QString keepLabel(bool isKeep);

} // namespace DuplicateTexts
