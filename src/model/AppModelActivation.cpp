// Turning families and single files on and off, the toast, and the Space key
// of the results list.

#include "model/AppModel.h"

#include "fonts/FontRepair.h"
#include "model/LibraryJobs.h"
#include "platform/FontRegistry.h"

#include <QPointer>
#include <QTimer>

#include <time.h>

#include <chrono>

namespace {

bool isLibraryFamily(const FamilySummary& family) {
    return family.id >= 0;
}

// Seconds on a clock that keeps counting while the computer sleeps.
double bootSeconds() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

} // namespace

AppModel::ActiveState AppModel::activeState(const FamilySummary& family) const {
    if (!isLibraryFamily(family)) {
        return ActiveState::off;
    }
    const auto& paths = familyPaths();
    const auto found = paths.find(family.id);
    if (found == paths.end() || found->second.isEmpty()) {
        return ActiveState::off;
    }
    const auto& recorded = activations();
    qsizetype on = 0;
    for (const QString& path : found->second) {
        on += recorded.count(path) ? 1 : 0;
    }
    if (on == 0) {
        return ActiveState::off;
    }
    return on == found->second.size() ? ActiveState::on : ActiveState::partial;
}

bool AppModel::isOnUntilQuit(const FamilySummary& family) const {
    const auto& paths = familyPaths();
    const auto found = paths.find(family.id);
    if (found == paths.end()) {
        return false;
    }
    const auto& recorded = activations();
    for (const QString& path : found->second) {
        const auto record = recorded.find(path);
        if (record != recorded.end() && record->second.scope == Activation::Scope::session) {
            return true;
        }
    }
    return false;
}

void AppModel::setActive(bool on, const FamilyList& families, bool untilQuit) {
    const bool hasCatalogRows = std::any_of(families.begin(), families.end(),
                                            [](const FamilySummary& family) { return !isLibraryFamily(family); });
    if (hasCatalogRows) {
        if (setActiveWithProviders) {
            setActiveWithProviders(on, families, untilQuit);
            return;
        }
        setActiveWithCatalog(on, families, untilQuit);
        return;
    }

    if (!worker) {
        return;
    }
    startActivation(familyRequest(on, families, untilQuit));
}

AppModel::ActivationRequest AppModel::familyRequest(bool on, const FamilyList& families, bool untilQuit) const {
    ActivationRequest request;
    request.on = on;
    request.untilQuit = untilQuit;
    request.families = families;
    request.label = families.size() == 1
        ? families.front().name
        : QString::number(families.size()) + QStringLiteral(" families");
    request.plural = families.size() > 1;
    return request;
}

QCoro::Task<bool> AppModel::turnOnFamilies(FamilyList families, bool untilQuit) {
    if (!worker || families.empty()) {
        co_return false;
    }
    QCoro::Task<bool> applying = applyActivation(familyRequest(true, families, untilQuit));
    co_return co_await applying;
}

void AppModel::setFileActive(bool on, const QStringList& paths, bool untilQuit, std::optional<QString> label,
                             bool plural) {
    if (!worker) {
        return;
    }
    startActivation(ActivationRequest{paths, on, untilQuit, std::move(label), plural, {}});
}

void AppModel::startActivation(ActivationRequest request) {
    // Not held and not cancelled: two requests both run, one after the other
    // on the worker's queue.
    TaskHandle::start(this, [this, request = std::move(request)](CancelToken) mutable -> QCoro::Task<void> {
        QCoro::Task<bool> applying = applyActivation(std::move(request));
        co_await applying;
    });
}

namespace {

// What the activation job did: the files it acted on, one line per file that
// failed, and the names of the families it found no files for.
struct ActivationOutcome {
    QStringList paths;
    QStringList failures;
    QStringList withoutFiles;
};

} // namespace

QCoro::Task<bool> AppModel::applyActivation(ActivationRequest request) {
    const std::shared_ptr<LibraryWorker> library = worker;
    if (!library) {
        co_return false;
    }
    QPointer<AppModel> alive(this);
    const Activation::Scope scope = request.untilQuit ? Activation::Scope::session : Activation::Scope::persistent;
    ActivationOutcome outcome;
    // A named job: a temporary with captures inside a co_await in a try
    // block is destroyed twice by this compiler.
    const QString prefix = root() ? *root() + QLatin1Char('/') : QString();
    auto job = [paths = request.paths, families = request.families, on = request.on, scope, wait = cloudWait,
                prefix](Library& index) {
        ActivationOutcome done;
        // The switches show what the rules file holds now, also when it was
        // edited or deleted by hand since.
        if (!prefix.isEmpty()) {
            try {
                LibraryJobs::followRules(index, prefix);
            } catch (...) {
                // The records stay as they were; the files are still switched.
            }
        }
        done.paths = paths;
        for (const FamilySummary& family : families) {
            QStringList files;
            try {
                files = LibraryJobs::familyFiles(index, family.id);
            } catch (...) {
                // Counted as a family without files; the alert says so.
            }
            if (files.isEmpty()) {
                done.withoutFiles.append(family.name);
            }
            done.paths += files;
        }
        done.failures = LibraryJobs::setActive(index, done.paths, on, scope, wait);
        return done;
    };
    try {
        outcome = co_await library->run(std::move(job));
    } catch (...) {
        // The job catches every error per file; nothing reaches here.
    }
    if (!alive) {
        co_return false;
    }
    request.paths = outcome.paths;
    QStringList lines;
    if (request.on) {
        for (const QString& name : outcome.withoutFiles) {
            lines.append(name + QStringLiteral(" could not be turned on: its files are not in the library yet."));
        }
    }
    lines += outcome.failures;
    if (!lines.isEmpty()) {
        errorMessage.set(lines.mid(0, 5).join(QLatin1Char('\n')));
    }
    co_await rereadActivations();
    if (!alive) {
        co_return false;
    }
    if (lines.isEmpty() && request.label && !request.paths.isEmpty()) {
        reportActivation(request);
    }
    co_return lines.isEmpty();
}

void AppModel::reportActivation(const ActivationRequest& request) {
    // The names other programs see: fontconfig's own reading of each file
    // (it names the instances of a variable font after their coordinates).
    const QSet<QString> available = FontRegistry::availablePostScriptNames();
    int listed = 0;
    for (const QString& path : request.paths) {
        for (const QString& name : FontRegistry::postScriptNamesIn(FontRepair::usableURL(path))) {
            listed += available.contains(name) ? 1 : 0;
        }
    }
    const QString& label = *request.label;
    const QString verb = request.plural ? QStringLiteral("are") : QStringLiteral("is");
    if (request.on) {
        if (listed == 0) {
            errorMessage.set(label
                             + QStringLiteral(" was turned on, but the system does not list it yet. Try turning it "
                                              "off and on again."));
        } else if (request.plural) {
            showToast(label + QLatin1Char(' ') + verb
                      + (request.untilQuit ? QStringLiteral(" on until Kestova quits.")
                                           : QStringLiteral(" on. Other apps can use them now.")));
        }
        return;
    }
    if (listed > 0) {
        showToast(label + QLatin1Char(' ') + verb
                  + QStringLiteral(" off here, but another copy is still installed on this computer."));
    } else if (request.plural) {
        showToast(label + QLatin1Char(' ') + verb + QStringLiteral(" off."));
    }
}

void AppModel::showToast(const QString& text) {
    toast.set(text);
    emit announcementRequested(text);
    // A later toast replaces the text and restarts the time.
    toastDeadline_ = bootSeconds() + toastSeconds;
    if (!toastTimerConnected_) {
        toastTimerConnected_ = true;
        toastTimer_.setSingleShot(true);
        toastTimer_.setTimerType(Qt::PreciseTimer);
        connect(&toastTimer_, &QTimer::timeout, this, &AppModel::toastTick);
    }
    toastTick();
}

void AppModel::toastTick() {
    const double left = toastDeadline_ - bootSeconds();
    if (left <= 0) {
        toast.set(std::nullopt);
        return;
    }
    // QTimer's clock stops while the computer sleeps: look again at least
    // every half second, so a toast whose time ran out during sleep goes
    // soon after waking.
    toastTimer_.start(std::chrono::milliseconds(qint64(std::min(left, 0.5) * 1000) + 1));
}

void AppModel::toggleSelectedFamilies(ToggleTrigger trigger) {
    FamilyList local;
    std::set<FontProvider> providers;
    for (const FamilySummary& family : selectedFamilies()) {
        if (isLibraryFamily(family)) {
            local.push_back(family);
        } else if (family.provider) {
            if (const std::optional<FontProvider> provider = fontProviderFromString(*family.provider)) {
                providers.insert(*provider);
            }
        }
    }
    if (!providers.empty()) {
        // The note names what the user pressed or chose, never another key.
        const QString what = trigger == ToggleTrigger::spaceKey ? QStringLiteral("Space")
                                                                : QStringLiteral("\u201CTurn Selected On or Off\u201D");
        showToast(providers == std::set<FontProvider>{FontProvider::google}
                      ? what + QStringLiteral(" only works on fonts already in your library. Use a row's switch to "
                                              "add it from Google Fonts.")
                      : what + QStringLiteral(" only works on fonts already in your library."));
    }
    if (local.empty()) {
        return;
    }
    const bool allOn = std::all_of(local.begin(), local.end(),
                                   [this](const FamilySummary& family) { return activeState(family) == ActiveState::on; });
    setActive(!allOn, local, false);
}
