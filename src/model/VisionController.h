#pragma once

#include "library/Library.h"
#include "model/LibraryWorker.h"
#include "model/Attempt.h"
#include "model/ModelNeighbours.h"
#include "records/LibraryRecords.h"
#include "vision/ClaudeClient.h"
#include "vision/PilotReport.h"
#include "vision/VisionRequest.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class UserDefaults;

// What the vision controller needs of the application model: its families,
// its library worker, a reload of the family list and its data folder.
class VisionHost {
public:
    virtual ~VisionHost() = default;
    virtual std::vector<FamilySummary> families() const = 0;
    // None while no library is open.
    virtual std::shared_ptr<BasicLibraryWorker<Library>> worker() const = 0;
    virtual void scheduleReload() = 0;
    virtual QString dataDirectory() const = 0;
};

// The state of online vision tagging and its operations: the chosen and the
// approved model, the API key, the pilot reports, the status line, and the
// message batches sent and not yet collected. Lives on the main thread, owned
// by the application model; every change is announced by changed(). Its
// tasks are never cancelled; they stop at their next step when the
// controller is gone.
class VisionController final : public QObject, public VisionControlling {
    Q_OBJECT
public:
    // Custom id to [family name, representative hash].
    using Contents = std::map<QString, QStringList>;
    using Draw = std::function<std::optional<QByteArray>(const FamilySummary&)>;

    static inline const QString modelKey = QStringLiteral("visionModel");
    static inline const QString approvedModelKey = QStringLiteral("visionApprovedModel");
    static inline const QString batchesKey = QStringLiteral("visionBatches");
    static inline const QString contentsKey = QStringLiteral("visionBatchContents");

    // Reads the four settings; touches neither the keyring nor any file.
    explicit VisionController(UserDefaults& defaults, QObject* parent = nullptr);

    // ----- State -----
    bool hasKey() const { return hasKey_; }
    const QString& modelID() const { return modelID_; }
    // Saved under "visionModel" on every assignment.
    void setModelID(const QString& id);
    const std::optional<QString>& approvedModelID() const { return approvedModelID_; }
    const std::map<QString, PilotReport>& pilots() const { return pilots_; }
    const QString& status() const { return status_; }
    bool isRunning() const { return isRunning_; }
    const QStringList& batchIDs() const { return batchIDs_; }
    const std::map<QString, Contents>& batchContents() const { return batchContents_; }

    // ----- Attaching, reports, key -----
    void attach(AppModel& model) override;
    void attach(std::shared_ptr<VisionHost> host);
    void loadPilots();
    VisionRequest::Model selectedModel() const;
    // A client with the saved key; none without one. Refreshes hasKey.
    std::optional<ClaudeClient> client();
    // The client for a run the user started: none, with the status saying
    // so, without a key; none while another run goes on.
    std::optional<ClaudeClient> clientForRun();
    void refreshHasKey();
    void saveKey(const QString& text);
    void removeKey();
    void saveBatches();

    static VisionRequest::Facts facts(const FamilySummary& family);
    // The family's specimen sheet as PNG, drawn off the main thread.
    QCoro::Task<std::optional<QByteArray>> specimenPNG(FamilySummary family) const;

    // ----- Batches and single requests -----
    static std::optional<double> pilotCostPerFamily(const PilotReport& report);
    QCoro::Task<std::vector<FamilySummary>> pendingFamilies(bool includeFailed);
    QCoro::Task<void> runFullBatch();
    void classifyNewFamilies(const QStringList& names) override;
    QCoro::Task<void> classifyPending(int limit);
    QCoro::Task<void> resumeQueue();
    QCoro::Task<void> collectBatches();
    QCoro::Task<void> runPilot(VisionRequest::Model model, std::vector<FamilySummary> families);

    // The custom id of a family's request: "f" and its row id.
    static QString customID(std::int64_t familyID);
    // The last six characters of a batch id.
    static QString tag(const QString& batchID);

    // ----- Seams for tests -----
    // Draws a family's specimen as PNG; runs off the main thread.
    Draw drawSpecimen;
    // Adjusts every client made (the address of a test's service, its waits).
    std::function<void(ClaudeClient&)> configureClient;
    // The wait between two passes of the batch collection.
    ClaudeClient::Sleep pause = ClaudeClient::timerSleep;

signals:
    void changed();

private:
    void setStatus(const QString& text);
    void setRunning(bool running);
    void setHasKey(bool value);
    void announce() { emit changed(); }
    // The application model's parts, or none when there is no library.
    struct Open {
        std::shared_ptr<VisionHost> host;
        std::shared_ptr<BasicLibraryWorker<Library>> worker;
    };
    std::optional<Open> open() const;
    std::optional<FamilySummary> familyNamed(const QString& name) const;
    TagFile::VisionResult answer(const VisionRequest::Result& result, const QString& hash,
                                 const std::optional<QString>& servedBy, const QString& fallbackModel) const;
    QCoro::Task<void> applyResults(QString batchID, QHash<QString, QJsonObject> results);
    QCoro::Task<void> requeue(QString batchID);
    QCoro::Task<void> markFailed(std::int64_t familyID, QString detail);
    void savePilot(const PilotReport& report);

    UserDefaults& defaults_;
    bool hasKey_ = false;
    QString modelID_;
    std::optional<QString> approvedModelID_;
    std::map<QString, PilotReport> pilots_;
    QString status_;
    bool isRunning_ = false;
    QStringList batchIDs_;
    std::map<QString, Contents> batchContents_;
    std::shared_ptr<VisionHost> host_;
};
