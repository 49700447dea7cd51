/*
 * Formats values passed in as arguments into sentences, enable flags and picker rows, and keeps
 * nothing between calls. An empty optional means the line or message has nothing to say, so the
 * caller can hide it without inspecting text. Dollar amounts go through money, and batch estimates
 * through batchCost, so a report block and the confirmation quote the same figure for the same
 * inputs. The picker functions share the order of the built-in model list, which ties an index to
 * its row.
 */
#include "app/VisionTagsTexts.h"

#include <QHash>
#include <QSet>

#include <cmath>

namespace VisionTagsTexts {

// The branch tests the amount before rounding: 0.1234 gives "$0.123", 12.5 gives "$12.50", and
// 0.9996 still takes the three-decimal form and gives "$1.000".
QString money(double dollars) {
    // asprintf ignores the locale: the decimal mark is always a point.
    return dollars < 1 ? QString::asprintf("$%.3f", dollars) : QString::asprintf("$%.2f", dollars);
}

QString batchWord(qsizetype count) {
    return count == 1 ? QStringLiteral("batch") : QStringLiteral("batches");
}

QString pilotIntro(qsizetype referenceCount) {
    return QStringLiteral("Sends each of the %1 reference families as one request.").arg(referenceCount);
}

Line labeledLine(const ReferenceSet& reference) {
    const int labeled = reference.labeledCount();
    const auto total = reference.families.size();
    // An empty set would pass the first test as 0 == 0, so the second keeps "0 of 0 labeled" from
    // counting as good.
    return Line{QStringLiteral("%1 of %2 labeled").arg(labeled).arg(total), labeled == total && total != 0};
}

QString runPilotLabel(const VisionRequest::Model& model) {
    return QStringLiteral("Run Pilot on ") + model.label;
}

QString pendingLine(int pendingCount) {
    return QStringLiteral("%1 families have no vision tags yet.").arg(pendingCount);
}

std::optional<QString> approvedLine(const std::optional<QString>& approvedModelID) {
    if (!approvedModelID) {
        return std::nullopt;
    }
    // An id that names no built-in model is treated like no approval, because there is no label to
    // print for it.
    const std::optional<VisionRequest::Model> model = VisionRequest::Model::withID(*approvedModelID);
    if (!model) {
        return std::nullopt;
    }
    return QStringLiteral("Approved for ") + model->label + QStringLiteral(". New fonts go to it as they arrive.");
}

std::optional<QString> waitingLine(qsizetype batchCount) {
    if (batchCount == 0) {
        return std::nullopt;
    }
    return QStringLiteral("Waiting on %1 %2, saving results as they land.").arg(batchCount).arg(batchWord(batchCount));
}

Enables enables(const Inputs& in) {
    Enables out;
    // Saving a key depends on the typed text alone, so a run in progress does not block it.
    out.saveKey = !in.keyTextEmpty;
    out.runPilot = in.hasKey && !in.isRunning && in.hasReferenceFamilies;
    // The pilot must have been run on the chosen model, and with nothing pending there is nothing
    // to send.
    out.approve = in.hasKey && !in.isRunning && in.hasPilotForModel && in.pendingCount != 0;
    return out;
}

QString approveHelp(bool hasPilotForModel) {
    return hasPilotForModel ? QStringLiteral("Send every family without vision tags")
                            : QStringLiteral("Run the pilot on this model first");
}

namespace {

// The estimate of sending every pending family at the batch rate.
QString batchCost(std::optional<double> costPerFamily, int pendingCount) {
    // The factor 0.5 turns the standard rate into the batch rate: 0.01 per family with 300 pending
    // gives 0.01 * 0.5 * 300 = 1.5, shown as "$1.50". A missing cost counts as zero, so a caller
    // that must not show "$0.000" has to test for it first, as confirmation does.
    return money(costPerFamily.value_or(0) * 0.5 * pendingCount);
}

QString failuresLine(const std::map<QString, QString>& failures) {
    constexpr int shown = 4;
    QStringList entries;
    // The map keeps the names in ascending order.
    for (const auto& [name, text] : failures) {
        // Tested before appending, so a fifth failure ends the loop without being listed. The full
        // number still appears in the block's summary.
        if (entries.size() == shown) {
            break;
        }
        entries.append(name + QStringLiteral(": ") + text);
    }
    return QStringLiteral("Failures: ") + entries.join(QStringLiteral("; "));
}

} // namespace

ReportBlock reportBlock(const VisionRequest::Model& model, const PilotReport& report, const ReferenceSet& reference,
                        int pendingCount, std::optional<double> costPerFamily) {
    ReportBlock block;
    block.title = model.label;
    // Priced with batch off, since this is what the pilot itself used. The estimate further down
    // is the figure at the batch rate.
    const double cost =
        VisionRequest::cost(model, /*batch*/ false, VisionRequest::Usage{report.inputTokens, report.outputTokens});
    block.summary = QStringLiteral("%1 classified and %2 failed, for %3.")
                        .arg(report.results.size())
                        .arg(report.failures.size())
                        .arg(money(cost));
    block.tokens = QStringLiteral("Tokens used: %1 in and %2 out.").arg(report.inputTokens).arg(report.outputTokens);
    block.estimate = QStringLiteral("A batch of %1 families costs about %2.")
                         .arg(pendingCount)
                         .arg(batchCost(costPerFamily, pendingCount));

    const ReferenceScore::Scores scores = ReferenceScore::score(reference, report.results);
    // This test covers the tag lines too: with no class scored, the block carries no score lines
    // at all.
    if (scores.agreement.scored >= 1) {
        // A percent sign is a place marker only when a digit follows, so the ones after %3 and 95
        // stay as text. The 95 is written out while the verdict comes from classBar, so a change
        // to the bar has to touch both.
        block.scores.push_back(Line{QStringLiteral("Class matches your labels on %1 of %2 (%3%, bar 95%).")
                                        .arg(scores.agreement.agreed)
                                        .arg(scores.agreement.scored)
                                        .arg(percent(scores.agreement.rate())),
                                    scores.agreement.meets(classBar)});
        // The line order comes from scoredGroups, not from the map, and a group without a score is
        // left out.
        for (const TagGroup group : ReferenceScore::scoredGroups()) {
            const auto score = scores.groups.find(group);
            if (score == scores.groups.end()) {
                continue;
            }
            block.scores.push_back(Line{QStringLiteral("%1 tags score F1 %2% against a bar of 75%.")
                                            .arg(toString(group))
                                            .arg(percent(score->second.f1())),
                                        score->second.meets(tagBar)});
        }
    }
    if (!report.failures.empty()) {
        block.failures = failuresLine(report.failures);
    }
    return block;
}

Confirmation confirmation(int pendingCount, const VisionRequest::Model& selected, bool hasPilotForModel,
                          std::optional<double> costPerFamily) {
    Confirmation out;
    out.title = QStringLiteral("Send %1 families to %2?").arg(pendingCount).arg(selected.label);
    // Both conditions are needed, or the text would claim a pilot that was not run or quote a cost
    // of zero.
    if (hasPilotForModel && costPerFamily) {
        out.message = QStringLiteral("Based on the pilot, this costs about %1 at the batch rate. "
                                     "Pilot answers are reused where they match.")
                          .arg(batchCost(costPerFamily, pendingCount));
    }
    return out;
}

std::vector<PickerEntry> pickerEntries() {
    std::vector<PickerEntry> entries;
    for (const VisionRequest::Model& model : VisionRequest::Model::all()) {
        entries.push_back(PickerEntry{model.label, model.id});
    }
    return entries;
}

// The index is also the row in pickerEntries, because both walk the same model list in the same
// order.
std::optional<int> pickerIndex(const QString& modelID) {
    const std::vector<VisionRequest::Model>& models = VisionRequest::Model::all();
    for (std::size_t i = 0; i < models.size(); ++i) {
        if (models[i].id == modelID) {
            return static_cast<int>(i);
        }
    }
    return std::nullopt;
}

std::vector<FamilySummary> referenceFamilies(const ReferenceSet& reference,
                                             const std::vector<FamilySummary>& families) {
    // One pass over the library, which may hold tens of thousands of families.
    const QSet<QString> wanted(reference.families.begin(), reference.families.end());
    // Holds pointers into the caller's vector, which stays unchanged during this call. The
    // contains test below matters because insert would replace an earlier family of the same name.
    QHash<QString, const FamilySummary*> first;
    for (const FamilySummary& family : families) {
        if (wanted.contains(family.name) && !first.contains(family.name)) {
            first.insert(family.name, &family);
        }
    }
    std::vector<FamilySummary> found;
    // Walking the reference names sets the result's order: names B, A, C against a library of A,
    // B, A give B and then the first A. For C the lookup yields a null pointer, so it is skipped.
    for (const QString& name : reference.families) {
        if (const FamilySummary* family = first.value(name)) {
            found.push_back(*family);
        }
    }
    return found;
}

} // namespace VisionTagsTexts
