#pragma once

#include "catalog/CatalogRecord.h"
#include "records/LibraryRecords.h"
#include "records/Text.h"

#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

class ClassModel;
namespace FontFace {
class Face;
}

// The core of the suggestions of catalog families that resemble the user's
// fonts: traits of families, the profile of a library, and the rows of
// catalog families that match it. Keeps no state; touches only the fonts and
// files it is handed.
namespace Suggestions {

// A family reduced to one class and a few shape descriptors.
struct Traits {
    std::optional<QString> familyClass;
    TextSet descriptors;

    bool operator==(const Traits&) const = default;

    // {"familyClass" (left out when absent), "descriptors"}.
    QJsonObject toJson() const;
    // Strict: "descriptors" must be an array of texts, "familyClass" a text,
    // absent or null.
    static std::optional<Traits> fromJson(const QJsonValue& value);
};

// One library family taking part in a profile.
struct Member {
    QString name;
    Traits traits;
    double weight = 0;

    bool operator==(const Member&) const = default;
};

struct Cluster {
    QString familyClass;
    std::optional<QString> descriptor;

    bool operator==(const Cluster&) const = default;

    // "Sans Serif", or "Sans Serif|Geometric" with a descriptor.
    QString key() const;
};

struct Profile {
    // Best first.
    std::vector<Cluster> clusters;
    // Descriptor to the share of the total weight of the members that carry it.
    std::map<QString, double, Text::CodePointLess> descriptorShare;

    bool operator==(const Profile&) const = default;
    bool isEmpty() const { return clusters.empty(); }
};

// One shelf row: up to perRow catalog families of one cluster, best first.
struct Row {
    Cluster cluster;
    std::vector<GoogleFonts::Family> families;
    QString reason;

    bool operator==(const Row&) const = default;
    QString id() const { return cluster.key(); }
};

// Cluster key to the number of "Not for me" answers that hit it.
using Penalties = std::map<QString, std::int64_t, Text::CodePointLess>;

// The descriptor vocabulary; its order is the rank in tie-breaks.
const QStringList& descriptors();
// A descriptor's rank, 7 for any other text and for none.
int descriptorRank(const std::optional<QString>& descriptor);

inline constexpr double tallRatio = 0.74;
inline constexpr double smallRatio = 0.62;
inline constexpr double penaltyFactor = 0.6;
inline constexpr int perRow = 5;

// --- Traits ---

// A library family: its class, its tag and width descriptors and the shapes
// measured on its representative face.
Traits traits(const FamilySummary& family, const TextSet& shapes);
// 1 to 5: 3 when active, else 1; 1 more when recently added, 1 more when in
// a collection. now: seconds since 1970.
double weight(const FamilySummary& family, bool active, double now);

// "Tall x-height", "Small x-height" and "Geometric" as the face shows them;
// only for the classes "Serif" and "Sans Serif". The face is opened at 100.
TextSet shapeDescriptors(const FontFace::Face& font, const std::optional<QString>& familyClass);
std::optional<double> xHeightRatio(const FontFace::Face& font);
std::optional<QString> xHeightDescriptor(double ratio);
// Whether the "o" is drawn with strokes of even thickness.
bool isGeometric(const FontFace::Face& font);

// A downloaded catalog font file, measured; nothing when it cannot be read.
// The classifier is used when it is given.
std::optional<Traits> traits(const QString& file, const GoogleFonts::Family& record, const ClassModel* classifier);
// A catalog family that has not been measured, from its record alone.
Traits fallbackTraits(const GoogleFonts::Family& record);

// The clusters the members favour, best first, at most limit of them.
Profile profile(const std::vector<Member>& members, const Penalties& penalties, int limit, int minimumMembers);

// --- Rows ---

// One row per cluster (in order) of catalog families the user does not
// have, did not dismiss and was not shown in an earlier row. traits are the
// known catalog traits by exact name; library names are compared in lower
// case, dismissed names exactly. now: seconds since 1970.
std::vector<Row> rows(const std::vector<Cluster>& clusters,
                      const std::map<QString, double, Text::CodePointLess>& descriptorShare,
                      const std::vector<GoogleFonts::Family>& catalog, const QHash<QString, Traits>& traits,
                      const QSet<QString>& library, const QSet<QString>& dismissed, const std::optional<QString>& seed,
                      double now, int perRow);

QString reason(const QString& familyClass, const std::optional<QString>& descriptor, int count,
               const std::optional<QString>& seed);
QString phrase(const QString& familyClass, const std::optional<QString>& descriptor);
// 1 for a "yyyy-MM-dd" date today or later, falling to 0 at 365 days; 0
// for a text that is not such a date.
double freshness(const QString& lastModified, double now);
// A value in [0, 1) that stays the same for a name all day.
double dailyJitter(const QString& name, std::int64_t day);
// Noto families with more than two words are left out unless they are
// "Noto Sans/Serif Mono/Display".
bool isExcludedNoto(const QString& name);

} // namespace Suggestions
