#pragma once

#include "records/LibraryRecords.h"
#include "vision/PilotReport.h"
#include "vision/ReferenceSet.h"
#include "vision/VisionRequest.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// What the Vision Tags window says and which of its buttons work, from the
// controller's state, the reference set and the pilot reports. Pure: the
// window only puts these on screen.
namespace VisionTagsTexts {

inline const QString title = QStringLiteral("Vision tags");
inline const QStringList introLines{
    QStringLiteral("Claude reads a rendered specimen of each family."),
    QStringLiteral("It picks the class and tags from your list."),
    QStringLiteral("Font files never leave this computer."),
};

inline const QString keyBoxTitle = QStringLiteral("API key");
inline const QString keySaved = QStringLiteral("Saved in the keyring");
inline const QString keyPlaceholder = QStringLiteral("Paste an Anthropic API key");
inline const QString saveKeyButton = QStringLiteral("Save Key");
inline const QString removeKeyButton = QStringLiteral("Remove Key");

inline const QString pilotBoxTitle = QStringLiteral("Pilot on the reference set");
inline const QString labelFirst = QStringLiteral("Label them first, so accuracy can be measured.");

inline const QString fullBoxTitle = QStringLiteral("Full library");
inline const QString pickerTitle = QStringLiteral("Model");
inline const QString approveButton = QStringLiteral("Approve and Run Full Batch…");
inline const QString sendButton = QStringLiteral("Approve and Send");

// The class bar and the tag bar, both inclusive.
using ReferenceScore::classBar;
using ReferenceScore::tagBar;

// Dollars with three decimals below one dollar and two from one dollar up.
QString money(double dollars);
using ReferenceScore::percent;
// "batch" for one, "batches" otherwise.
QString batchWord(qsizetype count);

// A line whose colour says whether it meets its mark: ink when good, the
// review colour otherwise.
struct Line {
    QString text;
    bool good = true;
    bool operator==(const Line&) const = default;
};

QString pilotIntro(qsizetype referenceCount);
// "N of M labeled", good only when every family has a label and there is one.
Line labeledLine(const ReferenceSet& reference);
QString runPilotLabel(const VisionRequest::Model& model);
QString pendingLine(int pendingCount);
// "Approved for …" when the id names a built-in model.
std::optional<QString> approvedLine(const std::optional<QString>& approvedModelID);
// "Waiting on N batch(es), …" while batches are out.
std::optional<QString> waitingLine(qsizetype batchCount);

// What the enable rules read.
struct Inputs {
    bool hasKey = false;
    bool isRunning = false;
    // Some reference family is in the library.
    bool hasReferenceFamilies = false;
    // A pilot report exists for the chosen model.
    bool hasPilotForModel = false;
    int pendingCount = 0;
    bool keyTextEmpty = true;
};
struct Enables {
    bool saveKey = false;
    bool runPilot = false;
    bool approve = false;
    bool operator==(const Enables&) const = default;
};
Enables enables(const Inputs& inputs);
// The help of the approve button.
QString approveHelp(bool hasPilotForModel);

// The lines shown under the pilot buttons for one model's report.
struct ReportBlock {
    QString title;
    QString summary;
    QString tokens;
    QString estimate;
    // The class line and one line per scored tag group; empty when no
    // labelled family got an answer.
    std::vector<Line> scores;
    // The first four failures by family name.
    std::optional<QString> failures;
    bool operator==(const ReportBlock&) const = default;
};
// costPerFamily: the controller's standard-rate cost of one family judged
// from this report, if any.
ReportBlock reportBlock(const VisionRequest::Model& model, const PilotReport& report, const ReferenceSet& reference,
                        int pendingCount, std::optional<double> costPerFamily);

// The full-batch confirmation; the message only with a cost to show.
struct Confirmation {
    QString title;
    std::optional<QString> message;
    bool operator==(const Confirmation&) const = default;
};
Confirmation confirmation(int pendingCount, const VisionRequest::Model& selected, bool hasPilotForModel,
                          std::optional<double> costPerFamily);

// The model picker: one entry per built-in model, in order.
struct PickerEntry {
    QString label;
    QString id;
    bool operator==(const PickerEntry&) const = default;
};
std::vector<PickerEntry> pickerEntries();
// The entry that shows the id; none when no built-in model has it.
std::optional<int> pickerIndex(const QString& modelID);

// For each reference name in order, the first library family of that name;
// names without one are skipped.
std::vector<FamilySummary> referenceFamilies(const ReferenceSet& reference,
                                             const std::vector<FamilySummary>& families);

} // namespace VisionTagsTexts
