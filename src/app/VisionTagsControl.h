#pragma once

#include "records/LibraryRecords.h"
#include "vision/PilotReport.h"
#include "vision/VisionRequest.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <map>
#include <optional>
#include <vector>

// The vision controller as the Vision Tags window uses it: the state the
// window shows and the operations its buttons call. Main thread only.
class VisionTagsControl : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether the keyring holds an API key, as last seen.
    virtual bool hasKey() const = 0;
    // The model chosen for pilots and batches; the picker writes it.
    virtual QString modelID() const = 0;
    virtual void setModelID(const QString& id) = 0;
    virtual std::optional<QString> approvedModelID() const = 0;
    // Model id to its pilot report.
    virtual const std::map<QString, PilotReport>& pilots() const = 0;
    virtual QString status() const = 0;
    // A pilot, a full batch or the one-by-one classification runs.
    virtual bool isRunning() const = 0;
    // Batches sent and not yet collected.
    virtual QStringList batchIDs() const = 0;
    // The built-in model of modelID, or the default model.
    virtual VisionRequest::Model selectedModel() const = 0;
    // What one family costs at the standard rate, judged from the report.
    virtual std::optional<double> pilotCostPerFamily(const PilotReport& report) const = 0;

    virtual void refreshHasKey() = 0;
    virtual void saveKey(const QString& text) = 0;
    virtual void removeKey() = 0;
    virtual QCoro::Task<void> runPilot(VisionRequest::Model model, std::vector<FamilySummary> families) = 0;
    // Approves the chosen model and sends every family without vision tags.
    virtual QCoro::Task<void> runFullBatch() = 0;
    virtual QCoro::Task<std::vector<FamilySummary>> pendingFamilies(bool includeFailed) = 0;

signals:
    // Any of the state above changed.
    void changed();
};
