#pragma once

#include "results/SampleSource.h"

#include "ModelTest.h"

#include <QColor>
#include <QImage>
#include <QMap>

namespace resultsfixtures {

// Samples for the list's tests: a plan per font path, one image for every
// request, and a fixed reference width. Asking with the typed text forced
// gives the typed text with every character the face lacks.
class FixedSamples final : public SampleSource {
public:
    QMap<QString, SamplePlan> plans;
    double ems = 5;
    QImage image;
    int requests = 0;
    std::vector<SampleRequest> asked;
    std::vector<SampleRequest> kept;

    std::optional<QImage> sample(const SampleRequest& request, bool) override {
        ++requests;
        asked.push_back(request);
        if (image.isNull()) {
            return std::nullopt;
        }
        return image;
    }
    void keepOnly(const std::vector<SampleRequest>& wanted) override { kept = wanted; }
    std::optional<SamplePlan> plan(const QString& path, qint64, const QString& text, bool forceTyped) override {
        if (!plans.contains(path)) {
            return std::nullopt;
        }
        SamplePlan plan = plans.value(path);
        if (forceTyped && plan.swapped) {
            plan.text = text;
            plan.swapped = false;
        }
        return plan;
    }
    double referenceWidth(const QString&) override { return ems; }
};

// A model over a real collections file in the test's home.
class CollectionsModelTest : public modelfixtures::ModelTest {
protected:
    AppModel& makeModelWithCollections() {
        AppModel& m = makeModel();
        m.collectionStore = std::make_shared<CollectionStore>(home().path(QStringLiteral("data/collections.json")),
                                                              std::nullopt, std::nullopt);
        return m;
    }
};

// n families "Family 1" ... with ids 1 ... n, each with one file.
inline FamilyList numbered(int n) {
    FamilyList rows;
    rows.reserve(std::size_t(n));
    for (int i = 1; i <= n; ++i) {
        FamilySummary row = modelfixtures::family(i, QStringLiteral("Family %1").arg(i, 5, 10, QLatin1Char('0')));
        row.repPath = QStringLiteral("/fonts/%1.ttf").arg(i);
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace resultsfixtures
