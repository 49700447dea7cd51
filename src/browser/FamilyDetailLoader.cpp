/*
 * Loads what the detail pane shows for one family, step by step, and emits changed after each step
 * so that the pane can fill in gradually. load starts a coroutine under a new generation number;
 * after each wait the coroutine stops if the loader is gone or a newer load has begun.
 */
#include "browser/FamilyDetailLoader.h"

#include "browser/DetailTexts.h"
#include "model/OffMainThread.h"

#include <QPointer>

#include <qcoro/qcorofuture.h>

FamilyDetailLoader::Readers FamilyDetailLoader::Readers::onThreadPool() {
    Readers readers;
    // Path and index are captured by value because the work runs later on another thread.
    readers.axes = [](QString path, int faceIndex) {
        return offMainThread([path, faceIndex] { return FontAxes::axes(path, faceIndex); });
    };
    readers.names = [](QString path, int faceIndex) {
        return offMainThread([path, faceIndex] { return FaceNames::licenseAndCopyright(path, faceIndex); });
    };
    return readers;
}

FamilyDetailLoader::FamilyDetailLoader(AppModel& model, Readers readers, QObject* parent)
    : QObject(parent), model_(model), readers_(std::move(readers)) {}

void FamilyDetailLoader::load(const FamilySummary& family) {
    if (family_ && *family_ == family) {
        return;
    }
    family_ = family;
    generation_ += 1;
    loading_ = true;
    // The user's settings for the previous family are reset at once, while its loaded data stays
    // until run replaces each part.
    data_.axisValues.clear();
    data_.licenseExpanded = false;
    emit changed(Part::axisValues | Part::licenseExpanded);
    run(family, generation_);
}

void FamilyDetailLoader::setAxisValues(AxisValues values) {
    if (values == data_.axisValues) {
        return;
    }
    data_.axisValues = std::move(values);
    emit changed(Part::axisValues);
}

void FamilyDetailLoader::setLicenseExpanded(bool expanded) {
    if (expanded == data_.licenseExpanded) {
        return;
    }
    data_.licenseExpanded = expanded;
    emit changed(Part::licenseExpanded);
}

// The family is taken by value so that it lives in the coroutine across every wait.
QCoro::Task<void> FamilyDetailLoader::run(FamilySummary family, std::uint64_t generation) {
    QPointer<FamilyDetailLoader> alive(this);

    std::vector<FaceDetail> faces = co_await model_.faces(family);
    // alive must be tested first, since isCurrent is called on the loader itself. The result is
    // stored only after this check, so an outdated run cannot overwrite newer data.
    if (!alive || !isCurrent(generation)) {
        co_return;
    }
    data_.faces = std::move(faces);
    emit changed(Part::faces);

    // The face is a copy, so it outlasts a change of data_.faces during the wait for its axes.
    if (const std::optional<FaceDetail> face = DetailTexts::variableFace(family, data_.faces)) {
        std::vector<VariationAxis> axes = co_await readers_.axes(face->path, int(face->faceIndex));
        if (!alive || !isCurrent(generation)) {
            co_return;
        }
        data_.axes = std::move(axes);
        data_.axesPath = face->path;
        data_.axesFaceIndex = face->faceIndex;
    } else {
        data_.axes.clear();
        data_.axesPath.clear();
        data_.axesFaceIndex = -1;
    }
    emit changed(Part::axes);

    std::vector<TagDetail> rows = co_await model_.tagRows(family);
    if (!alive || !isCurrent(generation)) {
        co_return;
    }
    data_.tagRows = std::move(rows);
    emit changed(Part::tagRows);

    const FaceNames::LicenseAndCopyright texts = co_await readers_.names(family.repPath, int(family.repFaceIndex));
    if (!alive || !isCurrent(generation)) {
        co_return;
    }
    data_.license = texts.license;
    data_.copyright = texts.copyright;
    // Only a run that is still current gets here; one that was overtaken leaves loading_ set for
    // its successor.
    loading_ = false;
    emit changed(Part::texts);
}
