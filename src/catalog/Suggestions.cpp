/*
 * Reduces font families to a class and a set of descriptors, ranks the clusters a library leans
 * towards, and picks catalog families for each of them. profile() turns weighted members into
 * clusters and descriptor shares; rows() takes both, scores the catalog against them and words
 * each row through reason() and phrase(). Cluster::key() joins the two sides: profile() groups by
 * it and looks up penalties under it, so a change to its form orphans the penalties already
 * counted. The time is always passed in, never read from a clock.
 */
#include "catalog/Suggestions.h"

#include "catalog/Fnv1a.h"
#include "classify/LocalClass.h"
#include "filter/FamilyFilter.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace Suggestions {

namespace {

// Shared by the vocabulary and fallbackTraits(), so an unmeasured monospace family carries exactly
// the text that the clusters look for.
const QString monospaced = QStringLiteral("Monospaced");

bool isVocabulary(const QString& descriptor) { return descriptors().contains(descriptor); }

} // namespace

// --- Values -----------------------------------------------------------------

QJsonObject Traits::toJson() const {
    // The array is written even when it is empty, because fromJson() refuses an object without
    // one.
    QJsonObject object;
    if (familyClass) {
        object.insert(QStringLiteral("familyClass"), *familyClass);
    }
    QJsonArray list;
    for (const QString& descriptor : descriptors) {
        list.append(descriptor);
    }
    object.insert(QStringLiteral("descriptors"), list);
    return object;
}

std::optional<Traits> Traits::fromJson(const QJsonValue& value) {
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    Traits traits;
    const QJsonValue familyClass = object.value(QStringLiteral("familyClass"));
    // An absent or null class leaves the traits without one; a value of any other type rejects the
    // whole object rather than just the class.
    if (familyClass.isString()) {
        traits.familyClass = Text::nfc(familyClass.toString());
    } else if (!familyClass.isUndefined() && !familyClass.isNull()) {
        return std::nullopt;
    }
    const QJsonValue list = object.value(QStringLiteral("descriptors"));
    if (!list.isArray()) {
        return std::nullopt;
    }
    for (const QJsonValue& descriptor : list.toArray()) {
        if (!descriptor.isString()) {
            return std::nullopt;
        }
        // NFC makes composed and decomposed spellings of a text compare equal. Texts outside the
        // vocabulary are kept here; profile() is what keeps them from forming clusters.
        traits.descriptors.insert(Text::nfc(descriptor.toString()));
    }
    return traits;
}

QString Cluster::key() const { return descriptor ? familyClass + QLatin1Char('|') + *descriptor : familyClass; }

const QStringList& descriptors() {
    // The position in this list is the rank used by descriptorRank(), so reordering it changes
    // which of two equally scored clusters comes first.
    static const QStringList all{QStringLiteral("Geometric"),     QStringLiteral("Condensed"),
                                 QStringLiteral("Extended"),      monospaced,
                                 QStringLiteral("Tall x-height"), QStringLiteral("Small x-height"),
                                 QStringLiteral("All Caps")};
    return all;
}

int descriptorRank(const std::optional<QString>& descriptor) {
    // No descriptor and an unknown one both end as -1 and so rank behind the whole vocabulary:
    // "Geometric" gives 0, "All Caps" 6, none 7.
    const qsizetype index = descriptor ? descriptors().indexOf(*descriptor) : -1;
    return index < 0 ? int(descriptors().size()) : int(index);
}

// --- Traits -----------------------------------------------------------------

Traits traits(const FamilySummary& family, const TextSet& shapes) {
    // Starts from the measured shapes and adds to them. The tags and widths copied below are
    // spelled as in descriptors(); the comparison is exact, so a different spelling would never
    // form a cluster.
    Traits result{family.familyClass, shapes};
    for (const char* tag : {"Geometric", "Monospaced", "All Caps"}) {
        if (family.tags.contains(QString::fromLatin1(tag))) {
            result.descriptors.insert(QString::fromLatin1(tag));
        }
    }
    for (const char* width : {"Condensed", "Extended"}) {
        if (family.widthRanges.contains(QString::fromLatin1(width))) {
            result.descriptors.insert(QString::fromLatin1(width));
        }
    }
    return result;
}

double weight(const FamilySummary& family, bool active, double now) {
    double result = active ? 3 : 1;
    if (FamilyFilter::isRecentlyAdded(family, now)) {
        result += 1;
    }
    if (!family.collections.empty()) {
        result += 1;
    }
    return result;
}

Traits fallbackTraits(const GoogleFonts::Family& record) {
    // A class declared by the family name wins over the one the category implies.
    const std::optional<QString> declared = LocalClass::declared(record.family);
    Traits traits;
    if (record.category == QStringLiteral("Serif")) {
        traits.familyClass = declared.value_or(QStringLiteral("Serif"));
    } else if (record.category == QStringLiteral("Sans Serif")) {
        traits.familyClass = declared.value_or(QStringLiteral("Sans Serif"));
    } else if (record.category == QStringLiteral("Handwriting")) {
        traits.familyClass = declared.value_or(QStringLiteral("Handwritten"));
    } else {
        // These categories imply no class of their own. A "Monospace" record whose name declares
        // none gets the descriptor but no class, and rows() then passes it over.
        traits.familyClass = declared;
        if (record.category == QStringLiteral("Monospace")) {
            traits.descriptors.insert(monospaced);
        }
    }
    return traits;
}

Profile profile(const std::vector<Member>& members, const Penalties& penalties, int limit, int minimumMembers) {
    double total = 0;
    std::map<QString, double, Text::CodePointLess> descriptorWeight;
    struct Score {
        Cluster cluster;
        double score = 0;
        int members = 0;
    };
    std::map<QString, Score, Text::CodePointLess> scores;
    const auto add = [&](const Cluster& cluster, double weight) {
        // The cluster is stored only the first time its key turns up; later members just add to
        // its score and count.
        Score& entry = scores.try_emplace(cluster.key(), Score{cluster, 0, 0}).first->second;
        entry.score += weight;
        entry.members += 1;
    };
    for (const Member& member : members) {
        // The total and the descriptor weights include members without a class, so the shares
        // describe the whole library even though such members join no cluster.
        total += member.weight;
        for (const QString& descriptor : member.traits.descriptors) {
            descriptorWeight[descriptor] += member.weight;
        }
        if (!member.traits.familyClass) {
            continue;
        }
        // The plain class gets half the weight, so a descriptor cluster overtakes it once it holds
        // more than half of the class's weight. Three serifs of weight 2, two of them condensed,
        // give "Serif" 3 and "Serif|Condensed" 4.
        add(Cluster{*member.traits.familyClass, std::nullopt}, member.weight / 2);
        for (const QString& descriptor : member.traits.descriptors) {
            if (isVocabulary(descriptor)) {
                add(Cluster{*member.traits.familyClass, descriptor}, member.weight);
            }
        }
    }

    std::vector<Score> kept;
    for (auto& [key, entry] : scores) {
        // Counts members, not weight: with a minimum of 2, a single family of weight 5 still makes
        // no cluster.
        if (entry.members < minimumMembers) {
            continue;
        }
        const auto penalty = penalties.find(key);
        if (penalty != penalties.end()) {
            // Each answer multiplies the score by 0.6, so 10 becomes 3.6 after two. A penalty only
            // moves a cluster down; it drops out only when the limit cuts it off.
            entry.score *= std::pow(penaltyFactor, double(penalty->second));
        }
        kept.push_back(entry);
    }
    std::sort(kept.begin(), kept.end(), [](const Score& a, const Score& b) {
        if (a.score != b.score) {
            return a.score > b.score;
        }
        const int rankA = descriptorRank(a.cluster.descriptor);
        const int rankB = descriptorRank(b.cluster.descriptor);
        if (rankA != rankB) {
            return rankA < rankB;
        }
        // Keys are unique here, so this last comparison leaves no ties and the order is the same
        // on every run.
        return Text::codePointLess(a.cluster.key(), b.cluster.key());
    });

    Profile result;
    // A negative limit is raised to 0 before the conversion, which would otherwise turn it into a
    // huge unsigned count.
    const std::size_t count = std::min(kept.size(), std::size_t(std::max(limit, 0)));
    for (std::size_t i = 0; i < count; ++i) {
        result.clusters.push_back(kept[i].cluster);
    }
    // Guards the division when there are no members. The shares need not add up to 1, since a
    // member counts under each descriptor it carries.
    if (total > 0) {
        for (const auto& [descriptor, weight] : descriptorWeight) {
            result.descriptorShare[descriptor] = weight / total;
        }
    }
    return result;
}

// --- Rows -----------------------------------------------------------------------

QString phrase(const QString& familyClass, const std::optional<QString>& descriptor) {
    QString noun;
    if (familyClass == QStringLiteral("Serif")) {
        noun = QStringLiteral("serifs");
    } else if (familyClass == QStringLiteral("Sans Serif")) {
        noun = QStringLiteral("sans");
    } else if (familyClass == QStringLiteral("Handwritten")) {
        noun = QStringLiteral("handwritten faces");
    } else if (familyClass == QStringLiteral("Script")) {
        noun = QStringLiteral("scripts");
    } else {
        // Any other class is used in lower case as it stands, with no plural made.
        noun = familyClass.toLower();
    }
    if (!descriptor) {
        return noun;
    }
    // The x-height descriptors read naturally only after the noun, as in "sans with a tall
    // x-height"; the rest go in front, as in "geometric sans".
    if (*descriptor == QStringLiteral("Tall x-height")) {
        return noun + QStringLiteral(" with a tall x-height");
    }
    if (*descriptor == QStringLiteral("Small x-height")) {
        return noun + QStringLiteral(" with a small x-height");
    }
    if (*descriptor == QStringLiteral("All Caps")) {
        return QStringLiteral("all-caps ") + noun;
    }
    return descriptor->toLower() + QLatin1Char(' ') + noun;
}

QString reason(const QString& familyClass, const std::optional<QString>& descriptor, int count,
               const std::optional<QString>& seed) {
    const QString counted = count == 1 ? QStringLiteral("Here is 1 you don't have.")
                                       : QStringLiteral("Here are ") + QString::number(count) + QStringLiteral(" you don't have.");
    const QString words = phrase(familyClass, descriptor);
    if (seed) {
        return QStringLiteral("Like ") + *seed + QStringLiteral(": ") + words + QStringLiteral(". ") + counted;
    }
    // For "Sans Serif" with "Geometric" and a count of 3: "You use a lot of geometric sans. Here
    // are 3 you don't have."
    return QStringLiteral("You use a lot of ") + words + QStringLiteral(". ") + counted;
}

double freshness(const QString& lastModified, double now) {
    const QDate date = QDate::fromString(lastModified, QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid()) {
        return 0;
    }
    // The date is taken as midnight UTC, matching the UTC seconds in now.
    const double seconds = double(QDateTime(date, QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch());
    const double age = now - seconds;
    // Falls in a straight line: 73 days old gives 1 - 0.2 = 0.8. The cap keeps a future date from
    // scoring above 1.
    const double score = std::min(1 - age / 86400 / 365, 1.0);
    return score < 0 ? 0 : score;
}

double dailyJitter(const QString& name, std::int64_t day) {
    // The day is part of the hashed text, so the value changes with it without anything being
    // stored. A remainder of 1234 gives 0.1234.
    return double(fnv1a((name + QLatin1Char('#') + QString::number(day)).toUtf8()) % 10000) / 10000.0;
}

bool isExcludedNoto(const QString& name) {
    const QStringList words = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Only names starting "Noto Sans" or "Noto Serif" can be excluded: "Noto Sans Thai" is, while
    // "Noto Sans" and "Noto Color Emoji" stay.
    if (words.size() <= 2 || words[0] != QStringLiteral("Noto") ||
        (words[1] != QStringLiteral("Sans") && words[1] != QStringLiteral("Serif"))) {
        return false;
    }
    return !(words.size() == 3 && (words[2] == QStringLiteral("Mono") || words[2] == QStringLiteral("Display")));
}

std::vector<Row> rows(const std::vector<Cluster>& clusters,
                      const std::map<QString, double, Text::CodePointLess>& descriptorShare,
                      const std::vector<GoogleFonts::Family>& catalog, const QHash<QString, Traits>& traits,
                      const QSet<QString>& library, const QSet<QString>& dismissed, const std::optional<QString>& seed,
                      double now, int perRow) {
    QSet<QString> lowered;
    for (const QString& name : library) {
        lowered.insert(name.toLower());
    }

    QHash<QString, double> popularity;
    std::vector<const GoogleFonts::Family*> byPopularity;
    byPopularity.reserve(catalog.size());
    for (const GoogleFonts::Family& family : catalog) {
        byPopularity.push_back(&family);
    }
    // A smaller popularity number means more popular. The sort is stable, so equal numbers keep
    // their catalog order.
    std::stable_sort(byPopularity.begin(), byPopularity.end(),
                     [](const auto* a, const auto* b) { return a->popularity < b->popularity; });
    const std::size_t n = byPopularity.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Popularity becomes a rank from 1 down to 0: five families get 1, 0.75, 0.5, 0.25 and 0.
        // A lone family gets 1 outright, as the formula would divide by zero.
        popularity.insert(byPopularity[i]->family, n == 1 ? 1.0 : 1.0 - double(i) / double(n - 1));
    }

    // Whole days since 1970, so the jitter changes at midnight UTC, not at local midnight.
    const auto day = std::int64_t(std::trunc(now / 86400));
    // Gathered from all clusters up front, so a plain class row also leaves out families that
    // belong to a descriptor row further down.
    std::vector<Cluster> descriptorClusters;
    std::copy_if(clusters.begin(), clusters.end(), std::back_inserter(descriptorClusters),
                 [](const Cluster& cluster) { return cluster.descriptor.has_value(); });
    QSet<QString> shown;

    std::vector<Row> result;
    for (const Cluster& cluster : clusters) {
        struct Candidate {
            const GoogleFonts::Family* family;
            double score;
        };
        std::vector<Candidate> candidates;
        for (const GoogleFonts::Family& family : catalog) {
            if (shown.contains(family.family) || dismissed.contains(family.family) ||
                lowered.contains(family.family.toLower()) || isExcludedNoto(family.family)) {
                continue;
            }
            const auto known = traits.constFind(family.family);
            // Measured traits replace the fallback entirely; the two are never merged.
            const Traits found = known != traits.constEnd() ? *known : fallbackTraits(family);
            if (!found.familyClass || *found.familyClass != cluster.familyClass) {
                continue;
            }
            if (cluster.descriptor) {
                if (!found.descriptors.contains(*cluster.descriptor)) {
                    continue;
                }
            } else if (std::any_of(descriptorClusters.begin(), descriptorClusters.end(), [&](const Cluster& other) {
                           return other.familyClass == cluster.familyClass && found.descriptors.contains(*other.descriptor);
                       })) {
                // With "Serif" and "Serif|Condensed" both asked for, a condensed serif is kept out
                // of the plain row even if the condensed row has no room for it.
                continue;
            }
            double score = 0;
            for (const QString& descriptor : found.descriptors) {
                const auto share = descriptorShare.find(descriptor);
                score += share == descriptorShare.end() ? 0 : share->second;
            }
            // Adds to the summed shares of the family's descriptors. Popularity 1, freshness 0.5
            // and jitter 0.2 add 0.8 + 0.2 + 0.07 = 1.07; the jitter can reorder close scores from
            // day to day but adds less than 0.35.
            score += 0.8 * popularity.value(family.family, 0) + 0.4 * freshness(family.lastModified, now) +
                     0.35 * dailyJitter(family.family, day);
            candidates.push_back({&family, score});
        }
        std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
            if (a.score != b.score) {
                return a.score > b.score;
            }
            return Text::codePointLess(a.family->family, b.family->family);
        });
        const std::size_t count = std::min(candidates.size(), std::size_t(std::max(perRow, 0)));
        // A cluster without candidates gives no row, so the result can be shorter than the cluster
        // list and must not be matched to it by index.
        if (count == 0) {
            continue;
        }
        Row row{cluster, {}, {}};
        for (std::size_t i = 0; i < count; ++i) {
            row.families.push_back(*candidates[i].family);
            // Only families that made the cut are marked; those left over can still appear in a
            // later row they match.
            shown.insert(candidates[i].family->family);
        }
        // The count is of the families in this row, not of all that matched.
        row.reason = reason(cluster.familyClass, cluster.descriptor, int(count), seed);
        result.push_back(std::move(row));
    }
    return result;
}

} // namespace Suggestions
