#pragma once

#include "browser/FaceNames.h"
#include "fonts/FontAxes.h"
#include "model/AppModel.h"
#include "records/LibraryRecords.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// What the detail pane knows of its family beyond the summary. Each part
// keeps the previous family's value until the load replaces it.
struct FamilyDetailData {
    std::vector<FaceDetail> faces;
    std::vector<TagDetail> tagRows;
    QString license;
    QString copyright;
    bool licenseExpanded = false;
    std::vector<VariationAxis> axes;
    // The file and face index the axes were read from.
    QString axesPath;
    std::int64_t axesFaceIndex = -1;
    AxisValues axisValues;
};

// Loads a family's faces, axes, tag rows and licence texts for the detail
// pane, one step after another. Each new family starts a new run and makes
// the one before it stale: a stale run writes nothing more, however late
// its answers come.
class FamilyDetailLoader final : public QObject {
    Q_OBJECT
public:
    // The parts of the data; each change names the parts it replaced, so
    // the pane updates only the sections that show them.
    enum class Part {
        faces = 0x1,
        axes = 0x2,
        tagRows = 0x4,
        texts = 0x8, // licence and copyright
        axisValues = 0x10,
        licenseExpanded = 0x20,
    };
    Q_DECLARE_FLAGS(Parts, Part)

    // The two reads of font files; each runs off the main thread.
    struct Readers {
        std::function<QFuture<std::vector<VariationAxis>>(QString path, int faceIndex)> axes;
        std::function<QFuture<FaceNames::LicenseAndCopyright>(QString path, int faceIndex)> names;

        // Reads the files on the shared thread pool.
        static Readers onThreadPool();
    };

    explicit FamilyDetailLoader(AppModel& model, Readers readers = Readers::onThreadPool(),
                                QObject* parent = nullptr);

    // Starts a run for the family unless it is the one loaded last (equal in
    // every field).
    void load(const FamilySummary& family);

    const FamilyDetailData& data() const { return data_; }
    // For the pane's own state: the axis values and the licence's expansion.
    void setAxisValues(AxisValues values);
    void setLicenseExpanded(bool expanded);

    // True while the latest run has steps left.
    bool isLoading() const { return loading_; }

signals:
    // These parts of the data changed.
    void changed(FamilyDetailLoader::Parts parts);

private:
    QCoro::Task<void> run(FamilySummary family, std::uint64_t generation);
    bool isCurrent(std::uint64_t generation) const { return generation == generation_; }

    AppModel& model_;
    Readers readers_;
    FamilyDetailData data_;
    std::optional<FamilySummary> family_;
    std::uint64_t generation_ = 0;
    bool loading_ = false;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(FamilyDetailLoader::Parts)
