/*
 * Keeps the controller's saved settings, API key, batches and running state, and runs pilots that
 * ask one model about chosen families one at a time. The constructor reads the saved state, but
 * work starts only with attach, which sets the host, loads the pilot reports and then either
 * collects saved batches or resumes the queue. The setters end in announce, and code that needs
 * the library gets it through open, which gives nothing while host or worker is lacking. facts,
 * specimenPNG, customID and answer are the shared pieces that requests and stored results are made
 * of.
 */
#include "model/VisionController.h"
#include "vision/SpecimenSheet.h"

#include "model/AppModel.h"
#include "model/OffMainThread.h"
#include "platform/UserDefaults.h"

#include <QDateTime>
#include <QPointer>
#include <QVariantMap>

#include <qcoro/qcorofuture.h>

namespace {

// The application model as the controller sees it. The model owns the
// controller, so it outlives this view of it.
class ModelHost final : public VisionHost {
public:
    explicit ModelHost(AppModel& model) : model_(&model) {}
    std::vector<FamilySummary> families() const override { return model_ ? model_->families() : FamilyList{}; }
    std::shared_ptr<LibraryWorker> worker() const override { return model_ ? model_->worker : nullptr; }
    void scheduleReload() override {
        if (model_) {
            model_->scheduleReload();
        }
    }
    QString dataDirectory() const override { return AppModel::dataDirectory(); }

private:
    // Turns null when the model is destroyed. The host is held by shared pointer and may last
    // longer, so calls that need the model test this first and otherwise give an empty list, no
    // worker or no reload.
    QPointer<AppModel> model_;
};

// The saved batch contents; one value of the wrong shape empties them all.
std::map<QString, VisionController::Contents> readContents(const QVariant& stored) {
    // The expected shape is a map from batch id to a map from custom id to a list of texts, as
    // saveBatches writes it.
    if (stored.typeId() != QMetaType::QVariantMap) {
        return {};
    }
    std::map<QString, VisionController::Contents> result;
    const QVariantMap batches = stored.toMap();
    for (auto batch = batches.begin(); batch != batches.end(); ++batch) {
        if (batch.value().typeId() != QMetaType::QVariantMap) {
            return {};
        }
        VisionController::Contents contents;
        const QVariantMap entries = batch.value().toMap();
        for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
            const std::optional<QStringList> texts = UserDefaults::stringList(entry.value());
            if (!texts) {
                return {};
            }
            contents[entry.key()] = *texts;
        }
        result[batch.key()] = std::move(contents);
    }
    return result;
}


QString nowStamp() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

} // namespace

VisionController::VisionController(UserDefaults& defaults, QObject* parent) : QObject(parent), defaults_(defaults) {
    // Without a saved choice the model is opus. The approved model gets no such default: until one
    // is saved, no family is classified in the background.
    modelID_ = defaults_.stringValue(modelKey).value_or(VisionRequest::Model::opus().id);
    approvedModelID_ = defaults_.stringValue(approvedModelKey);
    batchIDs_ = defaults_.stringListValue(batchesKey).value_or(QStringList{});
    batchContents_ = readContents(defaults_.value(contentsKey));
    // The sheet of the family's representative face, as the vision model sees it.
    drawSpecimen = [](const FamilySummary& family) -> std::optional<QByteArray> {
        // Captures nothing of the controller, because specimenPNG runs it off the main thread. An
        // empty result means no specimen, and callers then skip the family or list it as failed.
        const std::optional<QImage> sheet = Specimen::image(family.repPath, int(family.repFaceIndex), family.name);
        return sheet ? Specimen::png(*sheet) : std::nullopt;
    };
}

// ----- State -----

void VisionController::setModelID(const QString& id) {
    // Changes the selection only. Families classified in the background stay with the approved
    // model until the next full run.
    modelID_ = id;
    defaults_.setValue(modelKey, id);
    announce();
}

void VisionController::setStatus(const QString& text) {
    status_ = text;
    announce();
}

void VisionController::setRunning(bool running) {
    isRunning_ = running;
    announce();
}

void VisionController::setHasKey(bool value) {
    hasKey_ = value;
    announce();
}

std::optional<VisionController::Open> VisionController::open() const {
    if (!host_) {
        return std::nullopt;
    }
    std::shared_ptr<BasicLibraryWorker<Library>> worker = host_->worker();
    if (!worker) {
        return std::nullopt;
    }
    // Holding the worker by shared pointer keeps it alive while a coroutine waits for its job,
    // even if the host has moved on to another.
    return Open{host_, std::move(worker)};
}

std::optional<FamilySummary> VisionController::familyNamed(const QString& name) const {
    if (!host_) {
        return std::nullopt;
    }
    for (const FamilySummary& family : host_->families()) {
        // A plain search in which the first family of that name wins; the caller gets a copy.
        if (family.name == name) {
            return family;
        }
    }
    return std::nullopt;
}

// ----- Attaching, reports, key -----

void VisionController::attach(AppModel& model) {
    attach(std::make_shared<ModelHost>(model));
}

void VisionController::attach(std::shared_ptr<VisionHost> host) {
    // Has to come first: loadPilots needs the host's data directory, and the tasks below begin
    // running inside start and call open straight away.
    host_ = std::move(host);
    loadPilots();
    // Only one of the two may start. resumeQueue puts submitted families back to pending, which
    // would have them asked again while a saved batch still holds their answers.
    if (!batchIDs_.isEmpty()) {
        TaskHandle::start(this, [this](CancelToken) { return collectBatches(); });
    } else {
        TaskHandle::start(this, [this](CancelToken) { return resumeQueue(); });
    }
}

void VisionController::loadPilots() {
    if (!host_) {
        return;
    }
    const QString data = host_->dataDirectory();
    std::map<QString, PilotReport> found;
    for (const VisionRequest::Model& model : VisionRequest::Model::all()) {
        if (std::optional<PilotReport> report = PilotReport::load(PilotReport::path(data, model.id))) {
            found[model.id] = std::move(*report);
        }
    }
    // Replaces the whole map, so a report without a loadable file disappears from it.
    pilots_ = std::move(found);
    announce();
}

VisionRequest::Model VisionController::selectedModel() const {
    // A saved id that is no longer known falls back to opus instead of leaving no model.
    return VisionRequest::Model::withID(modelID_).value_or(VisionRequest::Model::opus());
}

std::optional<ClaudeClient> VisionController::client() {
    // The key is read anew for each client, so a changed key counts from the next run on, and
    // hasKey_ is brought up to date on the way.
    const std::optional<QString> key = KeychainKey::read();
    setHasKey(key.has_value());
    if (!key) {
        return std::nullopt;
    }
    ClaudeClient made(*key);
    // An optional hook that can adjust the client before its first use.
    if (configureClient) {
        configureClient(made);
    }
    return made;
}

void VisionController::refreshHasKey() {
    setHasKey(KeychainKey::read().has_value());
}

void VisionController::saveKey(const QString& text) {
    const QString key = text.trimmed();
    if (key.isEmpty()) {
        return;
    }
    // hasKey_ takes the outcome of the save, and the next line picks its message from it.
    setHasKey(KeychainKey::save(key));
    setStatus(hasKey_ ? QStringLiteral("API key saved in the keyring") : QStringLiteral("The keyring refused the key"));
}

void VisionController::removeKey() {
    KeychainKey::remove();
    setHasKey(false);
    setStatus(QStringLiteral("API key removed from the keyring"));
}

void VisionController::saveBatches() {
    // Ids and contents are written together and in full each time. An id restored without its
    // contents could not be matched to families again.
    defaults_.setValue(batchesKey, batchIDs_);
    QVariantMap stored;
    for (const auto& [batchID, contents] : batchContents_) {
        QVariantMap entries;
        for (const auto& [custom, texts] : contents) {
            entries.insert(custom, texts);
        }
        stored.insert(batchID, entries);
    }
    defaults_.setValue(contentsKey, stored);
}

VisionRequest::Facts VisionController::facts(const FamilySummary& family) {
    QStringList weights;
    // The fixed list sets the order, light to heavy, whatever order the family keeps its ranges
    // in. Ranges outside these four are left out.
    for (const char* range : {"Light", "Regular", "Bold", "Black"}) {
        if (family.weightRanges.count(QString::fromLatin1(range)) > 0) {
            weights.append(QString::fromLatin1(range));
        }
    }
    return VisionRequest::Facts{family.name,
                                family.foundry,
                                int(family.faceCount),
                                weights,
                                family.hasItalic,
                                family.tags.count(QStringLiteral("Monospaced")) > 0,
                                int(family.glyphCount),
                                family.shapeRatio};
}

QCoro::Task<std::optional<QByteArray>> VisionController::specimenPNG(FamilySummary family) const {
    if (!drawSpecimen) {
        co_return std::nullopt;
    }
    // The drawing works on copies of the function and the family, so it does not touch the
    // controller, which may be destroyed meanwhile. For the same reason nothing after the wait
    // reads a member.
    QFuture<std::optional<QByteArray>> drawing = offMainThread([draw = drawSpecimen, family] { return draw(family); });
    co_return co_await drawing;
}

QString VisionController::customID(std::int64_t familyID) {
    // Family 42 becomes "f42". The same text names the request and keys the saved contents, which
    // is how applyResults pairs an answer with its family.
    return QStringLiteral("f") + QString::number(familyID);
}

QString VisionController::tag(const QString& batchID) {
    // Shortens an id for status texts: "batch_0123456789" shows as "456789". An id of six
    // characters or fewer is shown whole.
    return batchID.right(6);
}

TagFile::VisionResult VisionController::answer(const VisionRequest::Result& result, const QString& hash,
                                               const std::optional<QString>& servedBy,
                                               const QString& fallbackModel) const {
    // Records the model that the reply names, and the fallback only if it names none.
    return TagFile::VisionResult{hash,          servedBy.value_or(fallbackModel), VisionRequest::promptVersion,
                                 result.familyClass, result.tags,                     nowStamp()};
}

QCoro::Task<void> VisionController::markFailed(std::int64_t familyID, QString detail) {
    const std::optional<Open> library = open();
    if (!library) {
        co_return;
    }
    auto job = [familyID, detail](Library& index) {
        index.setQueueState(familyID, QueueState::failed, std::nullopt, std::nullopt, detail);
    };
    try {
        co_await library->worker->run(std::move(job));
    } catch (...) {
        // The family keeps its state; nothing else depends on the mark.
    }
}

// ----- Pilot runs -----

void VisionController::savePilot(const PilotReport& report) {
    // The caller reports a failure; the report is shown either way.
    if (host_) {
        report.save(PilotReport::path(host_->dataDirectory(), report.model));
    }
}

std::optional<ClaudeClient> VisionController::clientForRun() {
    std::optional<ClaudeClient> service = client();
    if (!service) {
        setStatus(QStringLiteral("Add an API key first"));
        return std::nullopt;
    }
    // Returns without a status, so the progress line of the run under way is not overwritten.
    if (isRunning_) {
        return std::nullopt;
    }
    return service;
}

// Asks about the families one after another and gathers everything in a report; nothing goes into
// the library here. A later full run of the same model and prompt version can store these answers
// instead of paying for them again. The arguments are taken by value because the coroutine needs
// them after its caller has gone on.
QCoro::Task<void> VisionController::runPilot(VisionRequest::Model model, std::vector<FamilySummary> families) {
    const QPointer<VisionController> alive(this);
    std::optional<ClaudeClient> service = clientForRun();
    if (!service) {
        co_return;
    }
    setRunning(true);

    PilotReport report;
    report.model = model.id;
    report.date = nowStamp();
    report.promptVersion = VisionRequest::promptVersion;
    const int count = int(families.size());
    for (int i = 0; i < count; ++i) {
        const FamilySummary& family = families[size_t(i)];
        setStatus(QStringLiteral("Pilot on ") + model.label + QStringLiteral(": ") + QString::number(i + 1) +
                  QStringLiteral(" of ") + QString::number(count));
        const std::optional<QByteArray> png = co_await specimenPNG(family);
        if (!alive) {
            co_return;
        }
        if (!png) {
            report.failures[family.name] = QStringLiteral("Specimen could not be drawn");
            continue;
        }
        const QJsonObject body = VisionRequest::body(model, *png, facts(family), true);
        QCoro::Task<QJsonObject> ask = service->message(body);
        const Attempt<QJsonObject> sent = co_await attempt(std::move(ask));
        if (!alive) {
            co_return;
        }
        const std::exception_ptr& error = sent.error;
        const std::optional<QJsonObject>& message = sent.value;
        if (error) {
            report.failures[family.name] = describeError(error);
            const std::optional<VisionRequest::Failure> failure = VisionRequest::Failure::of(error);
            // With a refused key the remaining families are not asked, and they appear neither
            // among the results nor among the failures. Any other error costs just the one family.
            if (failure && failure->isKeyRefused()) {
                break;
            }
            continue;
        }
        const VisionRequest::Reply read = VisionRequest::reply(*message);
        // Added before the outcome is looked at, so a reply without a usable answer still counts
        // towards the cost that pilotCostPerFamily works out.
        report.inputTokens += read.usage.inputTokens;
        report.outputTokens += read.usage.outputTokens;
        if (const auto* failure = std::get_if<VisionRequest::Failure>(&read.outcome)) {
            report.failures[family.name] = failure->description();
        } else {
            const auto& result = std::get<VisionRequest::Result>(read.outcome);
            // The hash is kept so that runFullBatch can tell whether the answer still fits the
            // family.
            report.results[family.name] = PilotReport::Entry{family.repHash, result.familyClass, result.tags, read.model};
        }
    }

    const auto earlier = pilots_.find(model.id);
    // A pilot without a single answer does not replace an earlier one that has some, since those
    // can still be reused by a full run. One failure is quoted as the reason.
    if (report.results.empty() && earlier != pilots_.end() && !earlier->second.results.empty()) {
        QString text = QStringLiteral("Pilot on ") + model.label + QStringLiteral(" got no answers");
        if (!report.failures.empty()) {
            text += QStringLiteral(": ") + report.failures.begin()->second;
        }
        setStatus(text + QStringLiteral(". The earlier report is kept."));
        setRunning(false);
        co_return;
    }
    QString saveProblem;
    try {
        savePilot(report);
    } catch (const std::exception&) {
        saveProblem = describeError(std::current_exception());
    }
    // Done even if saving threw, so the report can be shown and reused in this session.
    pilots_[model.id] = report;
    QString text = QStringLiteral("Pilot on ") + model.label + QStringLiteral(" finished: ") +
                   QString::number(report.results.size()) + QStringLiteral(" classified, ") +
                   QString::number(report.failures.size()) + QStringLiteral(" failed");
    if (!saveProblem.isEmpty()) {
        // Said rather than lost: the report lives only until the program quits.
        text += QStringLiteral(". The report could not be saved: ") + saveProblem;
    }
    setStatus(text);
    setRunning(false);
}
