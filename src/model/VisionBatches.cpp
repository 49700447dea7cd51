/*
 * Has a vision model classify font families and stores its answers in the library, either as a
 * full run sent in batches or as single messages for families still pending. runFullBatch sends
 * the families in chunks, records each batch in batchIDs_ and batchContents_, and leaves
 * collectBatches to poll until none is left; applyResults and requeue turn a batch back into queue
 * states of its families. classifyPending is the smaller route and does not start while a run or a
 * batch is open. Coroutines that use the controller after a co_await first check a QPointer to it,
 * since it may be gone by then.
 */
#include "model/VisionController.h"

#include "platform/UserDefaults.h"

#include <QPointer>
#include <QSet>

#include <optional>

namespace {

// Families per batch: 600 families go out as 250, 250 and 100. The drawn specimens of a chunk are
// held in memory until its batch is sent.
constexpr std::size_t chunkSize = 250;
// Failed checks of one batch's status, and failed downloads of one batch's
// results, in a row before the collection gives up on them.
constexpr int triesInARow = 5;
// Failed stores of one batch's results in a row before the collection ends,
// keeping the batch: a tags file that cannot be written stays so until the
// user does something about it.
constexpr int storeTriesInARow = 3;

// The tail every status of a store that failed ends with.
const QString fixIt = QStringLiteral("Fix it, then try again.");

// An error's sentence, ending with fixIt.
QString withFixIt(const QString& sentence) {
    QString text = sentence.trimmed();
    // Keeps the tail from being said twice when the error's own sentence already ends with it.
    if (text.endsWith(fixIt)) {
        return text;
    }
    if (!text.endsWith(QLatin1Char('.'))) {
        text += QLatin1Char('.');
    }
    // "Disk full" becomes "Disk full. Fix it, then try again."
    return text + QLatin1Char(' ') + fixIt;
}

// An error's sentence as a clause, without its closing full stop, to be
// followed by more of a sentence.
QString clause(const QString& sentence) {
    return sentence.endsWith(QLatin1Char('.')) ? sentence.chopped(1) : sentence;
}

// Whether downloading a batch's results cannot succeed by trying again: the
// address is one the key may not go to, or the service said no for good.
bool downloadCannotSucceed(const std::exception_ptr& error) {
    // Rethrowing is how the type behind an exception_ptr is found. The pointer must not be null,
    // so callers pass it only after seeing that an error is set.
    try {
        std::rethrow_exception(error);
    } catch (const ClaudeClient::ForeignAddress&) {
        return true;
    } catch (const VisionRequest::Failure& failure) {
        // A refused key is left out, so it goes through the counted tries like a lost connection
        // and does not end the batch at once.
        return failure.kind() == VisionRequest::Failure::Kind::http && !failure.isRetryable() &&
               !failure.isKeyRefused();
    } catch (...) {
        // An error of another type is taken as passing; the count of tries in collectBatches puts
        // the limit on it.
        return false;
    }
}

} // namespace

std::optional<double> VisionController::pilotCostPerFamily(const PilotReport& report) {
    const std::optional<VisionRequest::Model> model = VisionRequest::Model::withID(report.model);
    const int families = report.familyCount();
    // No price is given for a model id that is not known, and the second test keeps the division
    // below away from zero.
    if (!model || families < 1) {
        return std::nullopt;
    }
    // The tokens of the whole pilot are priced together and then shared out: a cost of 2.00 over
    // 40 families gives 0.05.
    return VisionRequest::cost(*model, false, VisionRequest::Usage{report.inputTokens, report.outputTokens}) / families;
}

// Asks the index for queued ids on the worker, then picks those families from the host's current
// list. The result therefore follows the host's order, not the queue's, and an id the host no
// longer lists drops out. Without an open library, or when the query throws, the list is empty.
QCoro::Task<std::vector<FamilySummary>> VisionController::pendingFamilies(bool includeFailed) {
    const std::optional<Open> library = open();
    if (!library) {
        co_return std::vector<FamilySummary>{};
    }
    auto job = [includeFailed](Library& index) {
        std::vector<std::int64_t> ids = index.queuedFamilies(QueueState::pending);
        if (includeFailed) {
            const std::vector<std::int64_t> failed = index.queuedFamilies(QueueState::failed);
            ids.insert(ids.end(), failed.begin(), failed.end());
        }
        return ids;
    };
    std::vector<std::int64_t> ids;
    try {
        ids = co_await library->worker->run(std::move(job));
    } catch (...) {
        co_return std::vector<FamilySummary>{};
    }
    // A set makes each lookup below cheap, and an id found in both queue states counts once.
    const QSet<std::int64_t> wanted(ids.begin(), ids.end());
    std::vector<FamilySummary> families;
    for (const FamilySummary& family : library->host->families()) {
        if (wanted.contains(family.id)) {
            families.push_back(family);
        }
    }
    co_return families;
}

// Settles what a pilot has already answered, sends the rest chunk by chunk, then collects.
// isRunning_ stays set through the collecting as well, which keeps clientForRun from allowing a
// second run and classifyPending from starting beside it. Returns after a failed alive check leave
// the flag alone, because the object that holds it is gone.
QCoro::Task<void> VisionController::runFullBatch() {
    const QPointer<VisionController> alive(this);
    const std::optional<Open> library = open();
    if (!library) {
        setStatus(QStringLiteral("Open a fonts folder first"));
        co_return;
    }
    std::optional<ClaudeClient> service = clientForRun();
    if (!service) {
        co_return;
    }
    const VisionRequest::Model model = selectedModel();
    // Starting a full run is what approves a model: classifyNewFamilies and resumeQueue ask
    // nothing without this id. It is saved too, so that the constructor finds it at the next
    // launch.
    approvedModelID_ = model.id;
    defaults_.setValue(approvedModelKey, model.id);
    setRunning(true);

    // With true, families whose earlier attempt failed are taken in again; the background route
    // passes false and leaves them alone.
    std::vector<FamilySummary> families = co_await pendingFamilies(true);
    if (!alive) {
        co_return;
    }

    // Answers of a pilot of this model and prompt are stored, not asked again.
    const auto pilot = pilots_.find(model.id);
    if (pilot != pilots_.end() && pilot->second.promptVersion == VisionRequest::promptVersion) {
        std::vector<std::pair<FamilySummary, TagFile::VisionResult>> reused;
        QSet<QString> names;
        for (const FamilySummary& family : families) {
            const auto entry = pilot->second.results.find(family.name);
            // The entry holds the repHash the family had during the pilot. If it differs now, the
            // old answer is not reused and the family is sent like the others.
            if (entry != pilot->second.results.end() && entry->second.hash == family.repHash) {
                const VisionRequest::Result result{entry->second.familyClass, entry->second.tags};
                reused.emplace_back(family, answer(result, entry->second.hash, entry->second.servedBy, model.id));
                names.insert(family.name);
            }
        }
        if (!reused.empty()) {
            auto job = [reused](Library& index) { index.storeVisionResults(reused); };
            QCoro::Task<void> store = library->worker->run(std::move(job));
            // attempt hands the error back as a value, so the alive check comes before either
            // outcome is dealt with.
            const std::exception_ptr error = (co_await attempt(std::move(store))).error;
            if (!alive) {
                co_return;
            }
            if (error) {
                // Nothing was stored, so nothing may be called tagged; sending
                // the families instead would pay again for answers in hand.
                setStatus(QStringLiteral("The pilot's answers could not be stored: ") + describeError(error));
                library->host->scheduleReload();
                setRunning(false);
                co_return;
            }
            // Comes after the store has succeeded, so a family leaves the list only once its
            // answer is kept.
            std::erase_if(families, [&names](const FamilySummary& family) { return names.contains(family.name); });
        }
    }
    // Also reached when the pilot's answers covered the whole list; the reload then brings the
    // tags just stored into view.
    if (families.empty()) {
        setStatus(QStringLiteral("Every family already has vision tags"));
        library->host->scheduleReload();
        setRunning(false);
        co_return;
    }

    const std::size_t total = families.size();
    std::size_t sent = 0;
    std::optional<QString> problem;
    for (std::size_t start = 0; start < total; start += chunkSize) {
        const std::size_t end = std::min(total, start + chunkSize);
        // sent counts families in accepted batches, not those tried. If 10 of the first 250 of 600
        // could not be drawn, sent is 240 and the second chunk shows 490 of 600.
        setStatus(QStringLiteral("Drawing specimens: ") + QString::number(sent + (end - start)) +
                  QStringLiteral(" of ") + QString::number(total));
        std::vector<std::pair<QString, QJsonObject>> requests;
        std::vector<FamilySummary> included;
        Contents contents;
        for (std::size_t i = start; i < end; ++i) {
            const FamilySummary& family = families[i];
            const std::optional<QByteArray> png = co_await specimenPNG(family);
            if (!alive) {
                co_return;
            }
            // A family without a specimen is left out of the batch and keeps its queue state, so a
            // later run finds it again.
            if (!png) {
                continue;
            }
            requests.emplace_back(customID(family.id), VisionRequest::body(model, *png, facts(family), false));
            // What applyResults needs when the answers come, perhaps after a restart: the name to
            // find the family by, and the hash to tell whether it has changed since. It relies on
            // exactly these two texts in this order.
            contents[customID(family.id)] = QStringList{family.name, family.repHash};
            included.push_back(family);
        }
        if (requests.empty()) {
            continue;
        }
        QCoro::Task<QString> send = service->createBatch(std::move(requests));
        Attempt<QString> created = co_await attempt(std::move(send));
        if (!alive) {
            co_return;
        }
        // A chunk that cannot be sent ends the sending but not the run: the loop is left, not the
        // function, so batches accepted earlier are still collected below.
        if (created.error) {
            const std::optional<VisionRequest::Failure> failure = VisionRequest::Failure::of(created.error);
            problem = failure && failure->isKeyRefused()
                          ? QStringLiteral("The API key was refused (") + failure->description() +
                                QStringLiteral("). Check the key and try again.")
                          : QStringLiteral("Batch could not be sent: ") + clause(describeError(created.error)) +
                                QStringLiteral(".");
            break;
        }
        const QString batchID = std::move(*created.value);
        sent += included.size();
        // The id and the contents are saved before the next co_await. A quit while the queue
        // states are being written then still leaves all that attach needs to collect the batch.
        batchContents_[batchID] = std::move(contents);
        batchIDs_.append(batchID);
        saveBatches();
        announce();
        auto job = [included, batchID, modelID = model.id](Library& index) {
            for (const FamilySummary& family : included) {
                // Submitted families no longer come up as pending, so classifyPending does not ask
                // about them a second time.
                index.setQueueState(family.id, QueueState::submitted, modelID, VisionRequest::promptVersion, batchID);
            }
        };
        try {
            co_await library->worker->run(std::move(job));
        } catch (...) {
            // The batch is saved; its families come back at the next launch.
        }
        if (!alive) {
            co_return;
        }
    }

    // Looks at the saved ids rather than at sent, so a batch kept from an earlier run is collected
    // too, even if this run sent none.
    if (!batchIDs_.isEmpty()) {
        co_await collectBatches();
        if (!alive) {
            co_return;
        }
        // collectBatches has written its own status by now, so the sending problem is said after
        // it or it would be lost.
        if (problem) {
            setStatus(*problem + QStringLiteral(" Batches already sent are collected."));
        }
    } else if (problem) {
        setStatus(*problem);
    }
    setRunning(false);
}

void VisionController::classifyNewFamilies(const QStringList& names) {
    if (!approvedModelID_ || !batchIDs_.isEmpty() || !client()) {
        return;
    }
    // Only the number of names matters; they are not looked up. Three new names allow 23 families,
    // which leaves room for 20 that were pending before.
    const int limit = int(names.size()) + 20;
    // The handle is dropped on purpose: the task runs on without it. The token goes unused because
    // classifyPending watches the controller through its own QPointer.
    TaskHandle::start(this, [this, limit](CancelToken) { return classifyPending(limit); });
}

// Started by attach when no batch is saved. Families still marked submitted then have no batch to
// wait for, so they go back to pending before up to 200 pending ones are classified.
QCoro::Task<void> VisionController::resumeQueue() {
    const QPointer<VisionController> alive(this);
    if (const std::optional<Open> library = open()) {
        auto job = [](Library& index) { index.requeueSubmitted(); };
        try {
            co_await library->worker->run(std::move(job));
        } catch (...) {
            // Left submitted; the next launch tries again.
        }
        if (!alive) {
            co_return;
        }
    }
    if (approvedModelID_) {
        co_await classifyPending(200);
    }
}

QCoro::Task<void> VisionController::classifyPending(int limit) {
    const QPointer<VisionController> alive(this);
    const std::optional<Open> library = open();
    if (!library) {
        co_return;
    }
    std::optional<ClaudeClient> service = client();
    // While a batch is open its collecting owns the status line, and during a run the flag belongs
    // to that run, so this returns without a word.
    if (!service || isRunning_ || !batchIDs_.isEmpty()) {
        co_return;
    }
    const std::optional<VisionRequest::Model> model =
        approvedModelID_ ? VisionRequest::Model::withID(*approvedModelID_) : std::nullopt;
    // Covers both no approval so far and a saved id that withID does not know.
    if (!model) {
        co_return;
    }
    std::vector<FamilySummary> families = co_await pendingFamilies(false);
    if (!alive) {
        co_return;
    }
    // A negative limit counts as zero. The cut keeps the front of the host's order; the rest stays
    // pending for a later call.
    if (families.size() > std::size_t(std::max(0, limit))) {
        families.resize(std::size_t(std::max(0, limit)));
    }
    if (families.empty()) {
        co_return;
    }
    setRunning(true);
    const int count = int(families.size());
    for (int k = 0; k < count; ++k) {
        const FamilySummary& family = families[std::size_t(k)];
        setStatus(QStringLiteral("Classifying new fonts: ") + QString::number(k + 1) + QStringLiteral(" of ") +
                  QString::number(count));
        const std::optional<QByteArray> png = co_await specimenPNG(family);
        if (!alive) {
            co_return;
        }
        if (!png) {
            continue;
        }
        const QJsonObject body = VisionRequest::body(*model, *png, facts(family), true);
        // C++ allows no co_await inside a catch handler, and marking a family needs one. The error
        // is therefore carried out of the handler and sorted below.
        std::exception_ptr error;
        try {
            const QJsonObject message = co_await service->message(body);
            if (!alive) {
                co_return;
            }
            const VisionRequest::Reply read = VisionRequest::reply(message);
            // The message arrived but holds no usable answer. That concerns this family alone, so
            // it is marked failed and the loop goes on.
            if (const auto* failure = std::get_if<VisionRequest::Failure>(&read.outcome)) {
                co_await markFailed(family.id, failure->description());
            } else {
                const TagFile::VisionResult stored =
                    answer(std::get<VisionRequest::Result>(read.outcome), family.repHash, read.model, model->id);
                auto job = [family, stored](Library& index) { index.storeVisionResult(family, stored); };
                co_await library->worker->run(std::move(job));
            }
        } catch (...) {
            error = std::current_exception();
        }
        if (!alive) {
            co_return;
        }
        if (!error) {
            continue;
        }
        const std::optional<VisionRequest::Failure> failure = VisionRequest::Failure::of(error);
        // Errors fall into three groups. A refused key stops the loop, since the next family would
        // meet the same refusal; a failure that is not retryable marks this family and goes on;
        // anything else, such as a lost connection, stops the loop and leaves this family and the
        // rest pending.
        if (failure && failure->isKeyRefused()) {
            setStatus(QStringLiteral("Vision paused: the API key was refused. Check it in Vision Tags."));
            break;
        }
        if (failure && !failure->isRetryable()) {
            co_await markFailed(family.id, failure->description());
            if (!alive) {
                co_return;
            }
            continue;
        }
        setStatus(QStringLiteral("Vision paused: ") + describeError(error));
        break;
    }
    // Runs after an early stop too, because families before it may already have new tags.
    library->host->scheduleReload();
    setRunning(false);
}

// ----- Collecting batches -----

QCoro::Task<void> VisionController::requeue(QString batchID) {
    // Puts the families of a batch back to pending. It finds them through batchContents_, so it
    // has to run before the batch is dropped there; a batch without saved contents changes
    // nothing.
    const std::optional<Open> library = open();
    const auto found = batchContents_.find(batchID);
    if (!library || found == batchContents_.end()) {
        co_return;
    }
    std::vector<std::int64_t> ids;
    for (const auto& [custom, texts] : found->second) {
        if (texts.isEmpty()) {
            continue;
        }
        // The first text is the family's name. A family that has left the library is passed over.
        if (const std::optional<FamilySummary> family = familyNamed(texts.first())) {
            ids.push_back(family->id);
        }
    }
    auto job = [ids](Library& index) {
        for (const std::int64_t id : ids) {
            index.setQueueState(id, QueueState::pending, std::nullopt, std::nullopt, std::nullopt);
        }
    };
    try {
        co_await library->worker->run(std::move(job));
    } catch (...) {
        // Left submitted; the next launch without batches requeues them.
    }
}

// Sorts the families of an ended batch into stored, failed and requeued, then writes all three in
// one worker job. Errors are not caught here: collectBatches counts them as failed stores and
// drops the batch only when this has returned normally.
QCoro::Task<void> VisionController::applyResults(QString batchID, QHash<QString, QJsonObject> results) {
    const std::optional<Open> library = open();
    if (!library) {
        throw Failure(QStringLiteral("No fonts folder is open."));
    }
    const auto found = batchContents_.find(batchID);
    const Contents contents = found == batchContents_.end() ? Contents{} : found->second;
    std::vector<std::pair<FamilySummary, TagFile::VisionResult>> stored;
    std::vector<std::pair<std::int64_t, QString>> failed;
    std::vector<std::int64_t> requeued;
    for (const auto& [custom, texts] : contents) {
        // Saved contents may come back with lists of any length, so the size is checked before
        // both texts are read by index.
        if (texts.size() != 2) {
            continue;
        }
        const std::optional<FamilySummary> family = familyNamed(texts[0]);
        if (!family) {
            continue;
        }
        const QString& hash = texts[1];
        // The family has changed since its specimen was drawn, or the results hold no line for it.
        // Neither is a failure of the family, so it simply waits to be asked again.
        if (family->repHash != hash || !results.contains(custom)) {
            requeued.push_back(family->id);
            continue;
        }
        const QJsonObject line = results.value(custom);
        const QJsonValue type = line.value(QStringLiteral("type"));
        const QJsonValue message = line.value(QStringLiteral("message"));
        if (type == QJsonValue(QStringLiteral("succeeded")) && message.isObject()) {
            const VisionRequest::Reply read = VisionRequest::reply(message.toObject());
            if (const auto* failure = std::get_if<VisionRequest::Failure>(&read.outcome)) {
                failed.emplace_back(family->id, failure->description());
            } else {
                stored.emplace_back(*family,
                                    answer(std::get<VisionRequest::Result>(read.outcome), hash, read.model, modelID_));
            }
        } else {
            // The type becomes the reason kept with the family: "expired" reads "Batch request
            // expired". Without a text there it reads "Batch request failed".
            failed.emplace_back(family->id, QStringLiteral("Batch request ") +
                                                (type.isString() ? type.toString() : QStringLiteral("failed")));
        }
    }
    auto job = [stored, failed, requeued](Library& index) {
        // The answers go first. If storing them throws, the queue states below are not touched and
        // the whole batch is tried again.
        index.storeVisionResults(stored);
        for (const auto& [id, detail] : failed) {
            index.setQueueState(id, QueueState::failed, std::nullopt, std::nullopt, detail);
        }
        for (const std::int64_t id : requeued) {
            index.setQueueState(id, QueueState::pending, std::nullopt, std::nullopt, std::nullopt);
        }
    };
    co_await library->worker->run(std::move(job));
}

// Polls the saved batches in passes until none is left. It ends sooner when the key is refused,
// when one batch cannot be checked five times in a row, or when one batch's results cannot be
// stored three times in a row; the batches not yet dropped then stay saved.
QCoro::Task<void> VisionController::collectBatches() {
    const QPointer<VisionController> alive(this);
    const std::optional<Open> library = open();
    if (!library) {
        co_return;
    }
    std::optional<ClaudeClient> service = client();
    if (!service) {
        co_return;
    }
    // Failures in a row for each batch, one count for each step that can fail. Success in a step
    // erases its count, and being local they start from zero at each call.
    std::map<QString, int> tries;
    std::map<QString, int> downloads;
    std::map<QString, int> stores;
    if (batchIDs_.isEmpty()) {
        setStatus(QStringLiteral("Vision tags are up to date"));
        co_return;
    }
    // Drops a handled batch and saves at once, so a quit in the middle of a
    // pass cannot apply its results twice or forget that it was handled.
    const auto drop = [this](const QString& batchID) {
        batchContents_.erase(batchID);
        batchIDs_.removeAll(batchID);
        saveBatches();
        announce();
    };
    for (;;) {
        std::optional<QString> note;
        // A copy, because drop removes ids from batchIDs_ during the loop. It also keeps the
        // batchID reference valid after its entry there is gone.
        const QStringList snapshot = batchIDs_;
        for (const QString& batchID : snapshot) {
            QCoro::Task<ClaudeClient::BatchStatus> check = service->batchStatus(batchID);
            Attempt<ClaudeClient::BatchStatus> status = co_await attempt(std::move(check));
            if (!alive) {
                co_return;
            }
            const std::exception_ptr error = status.error;
            if (const std::optional<ClaudeClient::BatchStatus>& checked = status.value) {
                tries.erase(batchID);
                // Errors count as answers here: 240 succeeded and 6 errored show as "246
                // answered".
                const qint64 answered =
                    checked->counts.value(QStringLiteral("succeeded")) + checked->counts.value(QStringLiteral("errored"));
                setStatus(QStringLiteral("Batch ") + tag(batchID) + QStringLiteral(": ") + checked->processingStatus +
                          QStringLiteral(", ") + QString::number(answered) + QStringLiteral(" answered"));
                note.reset();
                if (checked->processingStatus != QStringLiteral("ended")) {
                    continue;
                }
                QCoro::Task<QHash<QString, QJsonObject>> download = service->batchResults(*checked);
                Attempt<QHash<QString, QJsonObject>> results = co_await attempt(std::move(download));
                if (!alive) {
                    co_return;
                }
                if (results.error) {
                    const QString description = clause(describeError(results.error));
                    const bool forGood = downloadCannotSucceed(results.error);
                    const int failures = ++downloads[batchID];
                    // Failures one to four leave the batch for the next pass and the fifth gives
                    // it up. An error that is final gives it up the first time.
                    if (!forGood && failures < triesInARow) {
                        note = QStringLiteral("Could not download the results of batch ") + tag(batchID) +
                               QStringLiteral(": ") + description + QStringLiteral(". Trying again.");
                        setStatus(*note);
                        continue;
                    }
                    // The batch ends without its answers: asking again would
                    // go on for ever, here and at every launch.
                    co_await requeue(batchID);
                    if (!alive) {
                        co_return;
                    }
                    // Only after requeue, which reads the contents that this erases.
                    drop(batchID);
                    downloads.erase(batchID);
                    note = QStringLiteral("Could not download the results of batch ") + tag(batchID) +
                           (forGood ? QString()
                                    : QStringLiteral(" after ") + QString::number(triesInARow) + QStringLiteral(" tries")) +
                           QStringLiteral(": ") + description + QStringLiteral(". Its families are queued again.");
                    setStatus(*note);
                    continue;
                }
                downloads.erase(batchID);
                QCoro::Task<void> apply = applyResults(batchID, std::move(*results.value));
                const std::exception_ptr storeError = (co_await attempt(std::move(apply))).error;
                if (!alive) {
                    co_return;
                }
                if (storeError) {
                    // Not collected: its answers are not stored yet.
                    const QString description = withFixIt(describeError(storeError));
                    // The first two failures wait for the next pass and the third ends the
                    // collecting. The downloaded results are not kept in between, so each new try
                    // checks and downloads the batch again.
                    if (++stores[batchID] < storeTriesInARow) {
                        note = QStringLiteral("Could not store the results of batch ") + tag(batchID) +
                               QStringLiteral(", so Kestova tries again in 30 seconds: ") + description;
                        setStatus(*note);
                        continue;
                    }
                    // Trying for ever would hold the buttons and start again
                    // at every launch; the batch is kept for a later run.
                    saveBatches();
                    // Other batches may have been stored before this one failed, and their tags
                    // should show.
                    library->host->scheduleReload();
                    setStatus(QStringLiteral("Could not store the results of batch ") + tag(batchID) +
                              QStringLiteral(" after ") + QString::number(storeTriesInARow) +
                              QStringLiteral(" tries, so it is kept to be collected later: ") + description);
                    co_return;
                }
                stores.erase(batchID);
                drop(batchID);
                continue;
            }

            const std::optional<VisionRequest::Failure> failure = VisionRequest::Failure::of(error);
            const QString description = clause(describeError(error));
            // Not counted as a try: waiting does not mend a refused key, so the collecting stops
            // at once with all remaining batches kept.
            if (failure && failure->isKeyRefused()) {
                setStatus(QStringLiteral("The API key was refused (") + description +
                          QStringLiteral("). The batches are kept and are collected once the key works."));
                co_return;
            }
            // The service does not know the batch, so no later check can bring its answers. Its
            // families are queued again at once, without further tries.
            if (failure && failure->kind() == VisionRequest::Failure::Kind::http && failure->status() == 404) {
                co_await requeue(batchID);
                if (!alive) {
                    co_return;
                }
                drop(batchID);
                note = QStringLiteral("Batch ") + tag(batchID) +
                       QStringLiteral(" no longer exists at Anthropic. Its families are queued again.");
                continue;
            }
            const int failures = ++tries[batchID];
            note = QStringLiteral("Could not check batch ") + tag(batchID) + QStringLiteral(": ") + description +
                   QStringLiteral(". Trying again.");
            setStatus(*note);
            // Five failed checks in a row of one batch end the whole collecting, not just the work
            // on that batch.
            if (failures >= triesInARow) {
                setStatus(QStringLiteral("Could not check batch ") + tag(batchID) + QStringLiteral(" after ") +
                          QString::number(triesInARow) + QStringLiteral(" tries: ") + description +
                          QStringLiteral(". It is kept and checked again at the next launch."));
                co_return;
            }
        }
        saveBatches();
        library->host->scheduleReload();
        if (batchIDs_.isEmpty()) {
            // If the last batch was given up in this pass, the note says so in place of "up to
            // date".
            setStatus(note.value_or(QStringLiteral("Vision tags are up to date")));
            co_return;
        }
        // The message about a failed store names these 30 seconds, so the two have to change
        // together.
        co_await pause(30);
        if (!alive) {
            co_return;
        }
    }
}
