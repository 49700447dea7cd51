/*
 * Picks a repeatable sample of font families for labelling, stores it with its labels as JSON, and
 * measures classifications against those labels. choose orders the families by a hash of their
 * names, walks the rows of quotas() and then fills the room that is left. encoded and decoded are
 * the two directions of the file format behind save and load. The ReferenceScore functions look
 * labels and answers up by family name and add up integer counts; rates are derived from the
 * counts on demand, and bars are judged on the counts themselves.
 */
#include "vision/ReferenceSet.h"

#include "classify/LocalClass.h"
#include "records/Text.h"
#include "store/DataFile.h"
#include "store/JsonRead.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

bool matches(const QRegularExpression& pattern, const QString& name) {
    return pattern.match(name).hasMatch();
}

QJsonArray toJson(const QStringList& texts) {
    QJsonArray array;
    for (const QString& text : texts) {
        array.append(text);
    }
    return array;
}

} // namespace

const std::vector<ReferenceSet::Quota>& ReferenceSet::quotas() {
    // The order of the rows matters: a family that passes several tests goes to the first row with
    // a place for it, so a serif family with "Script" in its name is normally taken as a script.
    // The quotas add up to 54, which leaves at least 6 of the default 60 places to the final fill.
    static const std::vector<Quota> rows{
        {8, [](const FamilySummary& f) { return isScriptLike(f.name); }},
        {8, [](const FamilySummary& f) { return isDisplayLike(f.name); }},
        {8, [](const FamilySummary& f) { return !f.familyClass.has_value(); }},
        {14, [](const FamilySummary& f) { return f.familyClass == QStringLiteral("Serif"); }},
        {12, [](const FamilySummary& f) { return f.familyClass == QStringLiteral("Sans Serif"); }},
        {4, [](const FamilySummary& f) { return f.tags.contains(QStringLiteral("Monospaced")); }},
    };
    return rows;
}

bool ReferenceSet::isScriptLike(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral("script|brush|hand|signature|callig|marker|pen\\b"),
                                            QRegularExpression::CaseInsensitiveOption |
                                                QRegularExpression::UseUnicodePropertiesOption);
    return matches(pattern, name);
}

bool ReferenceSet::isDisplayLike(const QString& name) {
    // The fragments match anywhere in the name and in any case, so "deco" finds both "Art Deco"
    // and "Decorative".
    static const QRegularExpression pattern(QStringLiteral("display|poster|headline|deco|stencil|inline|outline|shadow"),
                                            QRegularExpression::CaseInsensitiveOption |
                                                QRegularExpression::UseUnicodePropertiesOption);
    return matches(pattern, name);
}

// The hash spreads similar names apart yet depends on nothing but the name, so adding or removing
// a family does not change the relative order of the others.
QString ReferenceSet::orderKey(const QString& name) {
    return QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex());
}

ReferenceSet ReferenceSet::choose(const std::vector<FamilySummary>& families, int count) {
    struct Keyed {
        QString key;
        // Points into the caller's vector, which stays unchanged while choose runs; only names are
        // copied into the result.
        const FamilySummary* family;
    };
    std::vector<Keyed> sorted;
    sorted.reserve(families.size());
    for (const FamilySummary& family : families) {
        if (!LocalClass::isTestFontName(family.name)) {
            sorted.push_back({orderKey(family.name), &family});
        }
    }
    std::stable_sort(sorted.begin(), sorted.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });

    // A negative count is treated as 0 and gives an empty set.
    const auto limit = static_cast<qsizetype>(std::max(count, 0));
    QStringList chosen;
    QSet<QString> taken;
    for (const Quota& row : quotas()) {
        // A name is taken once, even if a list names it twice.
        QStringList collected;
        for (const Keyed& keyed : sorted) {
            if (collected.size() == row.quota) {
                break;
            }
            // A family that an earlier row took is passed over without using up this row's quota;
            // the walk goes on to the next candidate.
            if (!taken.contains(keyed.family->name) && !collected.contains(keyed.family->name) &&
                row.test(*keyed.family)) {
                collected.append(keyed.family->name);
            }
        }
        // With a count of 10 and enough candidates, the first row adds 8 names, the second only 2
        // of its 8, and the later rows none.
        const qsizetype room = std::max<qsizetype>(limit - chosen.size(), 0);
        for (qsizetype i = 0; i < std::min(collected.size(), room); ++i) {
            chosen.append(collected[i]);
        }
        for (const QString& name : std::as_const(chosen)) {
            taken.insert(name);
        }
    }
    // Starts again at the front of the order and applies no test, so places that a row could not
    // fill go to whichever families come first. With too few families the set stays smaller than
    // the limit.
    for (const Keyed& keyed : sorted) {
        if (chosen.size() >= limit) {
            break;
        }
        if (!taken.contains(keyed.family->name)) {
            chosen.append(keyed.family->name);
            taken.insert(keyed.family->name);
        }
    }
    return ReferenceSet{chosen, {}};
}

int ReferenceSet::labeledCount() const {
    // Counts from the list instead of using the size of labels, since labels may hold names that
    // are not in families.
    return static_cast<int>(
        std::count_if(families.begin(), families.end(), [this](const QString& name) { return labels.contains(name); }));
}

QByteArray ReferenceSet::encoded() const {
    // Labels form an object keyed by family name, while families is written as an array because
    // its order has to survive.
    QJsonObject labelObjects;
    for (const auto& [name, label] : labels) {
        labelObjects.insert(name, QJsonObject{{QStringLiteral("familyClass"), label.familyClass},
                                              {QStringLiteral("tags"), toJson(label.tags)}});
    }
    return DataFile::encode(
        QJsonObject{{QStringLiteral("families"), toJson(families)}, {QStringLiteral("labels"), labelObjects}});
}

std::optional<ReferenceSet> ReferenceSet::decoded(const QByteArray& bytes) {
    const std::optional<QJsonObject> root = JsonRead::document(bytes, nullptr);
    if (!root) {
        return std::nullopt;
    }
    try {
        ReferenceSet set;
        set.families = JsonRead::strings(JsonRead::required(*root, QStringLiteral("families"), QStringLiteral("families")),
                                         QStringLiteral("families"));
        const QJsonObject labels = JsonRead::object(
            JsonRead::required(*root, QStringLiteral("labels"), QStringLiteral("labels")), QStringLiteral("labels"));
        for (auto it = labels.begin(); it != labels.end(); ++it) {
            const QString path = QStringLiteral("labels.") + it.key();
            const QJsonObject label = JsonRead::object(it.value(), path);
            // The class and the tags are only required to be text and a list of texts; they are
            // not compared with the vocabulary here.
            const QString familyClass = JsonRead::string(
                JsonRead::required(label, QStringLiteral("familyClass"), path + QStringLiteral(".familyClass")),
                path + QStringLiteral(".familyClass"));
            const QStringList tags = JsonRead::strings(
                JsonRead::required(label, QStringLiteral("tags"), path + QStringLiteral(".tags")),
                path + QStringLiteral(".tags"));
            set.labels.insert_or_assign(Text::nfc(it.key()), Label{familyClass, tags});
        }
        return set;
    } catch (const JsonRead::Error&) {
        return std::nullopt;
    }
}

std::optional<ReferenceSet> ReferenceSet::load(const QString& path) {
    const std::optional<QByteArray> bytes = DataFile::read(path);
    if (!bytes) {
        return std::nullopt;
    }
    return decoded(*bytes);
}

void ReferenceSet::save(const QString& path) const {
    DataFile::save(path, encoded());
}

namespace ReferenceScore {

double Agreement::rate() const {
    // The cast comes before the division; in integers 19 / 20 would be 0.
    return scored == 0 ? 0 : static_cast<double>(agreed) / scored;
}

namespace {

// numerator / denominator ≥ barPercent / 100, in integers; never for an
// empty denominator.
bool reaches(long long numerator, long long denominator, int barPercent) {
    // Multiplying across avoids a rounded quotient: 19 of 20 against 95 compares 1900 with 1900
    // and passes, 18 of 20 compares 1800 with 1900 and fails.
    return denominator > 0 && numerator * 100 >= static_cast<long long>(barPercent) * denominator;
}

} // namespace

bool Agreement::meets(int barPercent) const {
    return reaches(agreed, scored, barPercent);
}

double GroupScore::precision() const {
    return predicted == 0 ? 0 : static_cast<double>(truePositives) / predicted;
}

double GroupScore::recall() const {
    return labelled == 0 ? 0 : static_cast<double>(truePositives) / labelled;
}

double GroupScore::f1() const {
    // Widened before the addition so that two large int counts cannot overflow.
    const long long sum = static_cast<long long>(predicted) + labelled;
    return sum == 0 ? 0 : 2.0 * truePositives / static_cast<double>(sum);
}

bool GroupScore::meets(int barPercent) const {
    // Applies the bar to the F1 as one fraction. With 3 true positives, 4 predicted and 5 labelled
    // it is 6 / 9, and against 75 the test compares 600 with 675 and fails.
    return reaches(2LL * truePositives, static_cast<long long>(predicted) + labelled, barPercent);
}

long long percent(double fraction) {
    // Rounded for display, so it must not decide a bar: 947 of 1000 shows as 95, yet meets(95) is
    // false.
    return std::llround(fraction * 100);
}

const std::array<TagGroup, 3>& scoredGroups() {
    static const std::array<TagGroup, 3> groups{TagGroup::style, TagGroup::use, TagGroup::tone};
    return groups;
}

std::optional<QString> classKey(const std::optional<QString>& name) {
    // An empty optional equals neither name, so it falls through to nullopt without a check of its
    // own.
    if (name == QStringLiteral("Serif")) {
        return QStringLiteral("serif");
    }
    if (name == QStringLiteral("Sans Serif")) {
        return QStringLiteral("sans");
    }
    return std::nullopt;
}

Agreement localAgreement(const ReferenceSet& set, const std::map<QString, std::optional<QString>>& calls) {
    Agreement agreement;
    for (const QString& name : set.families) {
        const auto label = set.labels.find(name);
        // Skipped before the call is looked up, so these families count neither as scored nor as
        // abstained.
        if (label == set.labels.end() || label->second.familyClass == QStringLiteral("Display")) {
            continue;
        }
        const auto call = calls.find(name);
        // A family missing from calls, a call without a class and a call of another class all end
        // up as nullopt. They raise abstained and leave the rate alone: for three "Serif" labels
        // called "Serif", "Sans Serif" and nothing, scored is 2, agreed 1, abstained 1 and the
        // rate 0.5.
        const std::optional<QString> callKey = call == calls.end() ? std::nullopt : classKey(call->second);
        if (!callKey) {
            ++agreement.abstained;
            continue;
        }
        ++agreement.scored;
        // A label that is neither serif nor sans has no key, so a serif or sans call on it is
        // scored as a disagreement.
        if (classKey(label->second.familyClass) == callKey) {
            ++agreement.agreed;
        }
    }
    return agreement;
}

Scores score(const ReferenceSet& set, const std::map<QString, ReferenceSet::Label>& answers) {
    // The tag names of each scored group, used to split a family's mixed tag list by group; a tag
    // found in none of them does not count.
    std::map<TagGroup, QSet<QString>> vocabulary;
    for (const TagGroup group : scoredGroups()) {
        for (const TagDefinition& definition : Vocabulary::definitions(group)) {
            vocabulary[group].insert(definition.name);
        }
    }
    const auto within = [](const QSet<QString>& group, const QStringList& tags) {
        // A set, so that a tag listed twice is counted once.
        QSet<QString> inGroup;
        for (const QString& tag : tags) {
            if (group.contains(tag)) {
                inGroup.insert(tag);
            }
        }
        return inGroup;
    };

    Scores scores;
    for (const QString& name : set.families) {
        const auto label = set.labels.find(name);
        if (label == set.labels.end()) {
            continue;
        }
        const auto answer = answers.find(name);
        // Leaves before the tag sums, so the labels of an unanswered family do not lower the
        // recall.
        if (answer == answers.end()) {
            ++scores.agreement.abstained;
            continue;
        }
        ++scores.agreement.scored;
        // Compares the full class names, not the keys of classKey, so labels other than serif and
        // sans are scored here too.
        if (answer->second.familyClass == label->second.familyClass) {
            ++scores.agreement.agreed;
        }
        for (const TagGroup group : scoredGroups()) {
            const QSet<QString> predicted = within(vocabulary[group], answer->second.tags);
            const QSet<QString> labelled = within(vocabulary[group], label->second.tags);
            GroupScore& running = scores.groups[group];
            // intersect changes the set it is called on, hence the copy; predicted is still needed
            // whole for the next sum. Predicted {A, B} against labelled {B, C} adds 1, 2 and 2.
            // Since the sums run over all scored families, one with many tags weighs more than one
            // with few.
            running.truePositives += static_cast<int>(QSet<QString>(predicted).intersect(labelled).size());
            running.predicted += static_cast<int>(predicted.size());
            running.labelled += static_cast<int>(labelled.size());
        }
    }
    return scores;
}

} // namespace ReferenceScore
