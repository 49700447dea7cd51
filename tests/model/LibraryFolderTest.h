#pragma once

#include "ModelTest.h"

#include "paths/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

namespace modelfixtures {

// Remembers what the vision controller was told.
class RecordingVision final : public VisionControlling {
public:
    explicit RecordingVision(std::vector<QStringList>& told, int& attached) : told_(told), attached_(attached) {}
    void attach(AppModel&) override { attached_ += 1; }
    void classifyNewFamilies(const QStringList& names) override { told_.push_back(names); }

private:
    std::vector<QStringList>& told_;
    int& attached_;
};

// Answers the open panels with prepared folders and remembers each panel.
class AnsweringChooser final : public FolderChooser {
public:
    QStringList answer;
    std::vector<FolderPanel> shown;
    // The notes shown after a panel: title, a line feed, text.
    QStringList explained;
    QStringList chooseFolders(const FolderPanel& panel) override {
        shown.push_back(panel);
        return answer;
    }
    void explain(const QString& title, const QString& text) override {
        explained.append(title + QLatin1Char('\n') + text);
    }
};

template <typename T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
};

template <>
struct Outcome<void> {
    std::exception_ptr error;
    bool done = false;
};

// Awaits the task and keeps what it ended with.
template <typename T>
QCoro::Task<void> collect(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
        } else {
            outcome->value.emplace(co_await task);
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

// A model on a real library folder ("~/Fonts") with real fixture fonts, a
// real index in the private application support folder and a real watcher.
class LibraryFolderTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        root = QDir::homePath() + QStringLiteral("/Fonts");
        QDir().mkpath(root);
    }

    void TearDown() override {
        // Give back every permission taken away, so the folder can go.
        for (const QString& folder : locked) {
            ::chmod(QFile::encodeName(folder).constData(), 0755);
        }
        ModelTest::TearDown();
    }

    // A copy of a fixture font inside the folder (the library folder unless
    // given).
    QString place(const char* fixtureName, const QString& relative, const QString& folder = {}) {
        const QString path = (folder.isEmpty() ? root : folder) + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).path());
        EXPECT_TRUE(QFile::copy(testsupport::fixture(QString::fromUtf8(fixtureName)), path)) << path.toStdString();
        return path;
    }

    // A model made the way the program makes it at launch, with the library
    // folder saved (unless there is none) and its status texts recorded.
    AppModel& launch(bool withFolder = true) {
        if (withFolder) {
            defaults().setValue(AppPaths::libraryRootKey, root);
        }
        visionTold.clear();
        visionAttached = 0;
        providersStarted = 0;
        ModelNeighbours neighbours;
        neighbours.startProviders = [this](AppModel&) { providersStarted += 1; };
        neighbours.makeVision = [this] { return std::make_unique<RecordingVision>(visionTold, visionAttached); };
        neighbours.providerTagDetails = [](AppModel&, const FamilySummary& family) {
            return std::vector<TagDetail>{TagDetail{QStringLiteral("Catalog ") + family.name, TagSource::facts,
                                                    TagState::automatic}};
        };
        AppModel& made = makeModel(std::move(neighbours));
        statuses.clear();
        QObject::connect(&made, &AppModel::changed, [this, &made](ModelProperty property) {
            if (property == ModelProperty::status) {
                statuses.append(made.status());
            }
        });
        return made;
    }

    // Launches and runs the start-up to its end.
    AppModel& start(bool withFolder = true) {
        AppModel& made = launch(withFolder);
        finish(made.openLibrary());
        if (made.watcher) {
            EXPECT_TRUE(watching(made));
        }
        return made;
    }

    // The watcher walks the folders on its own thread; changes a test makes
    // next must find every folder watched. Call after each new watcher.
    bool watching(AppModel& model) {
        return spinUntil([&model] {
            return model.watcher && (!model.watcher->isRunning() || model.watcher->isWatching());
        });
    }

    // Runs the task to its end, turning the event loop meanwhile, and gives
    // back its value or throws its error.
    template <typename T>
    T finish(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::milliseconds(15000)) {
        auto outcome = std::make_shared<Outcome<T>>();
        collect(std::move(task), outcome);
        if (!spinUntil([&outcome] { return outcome->done; }, limit)) {
            throw std::runtime_error("the task did not end in time");
        }
        if (outcome->error) {
            std::rethrow_exception(outcome->error);
        }
        if constexpr (!std::is_void_v<T>) {
            return std::move(*outcome->value);
        }
    }

    // Waits until no sync runs and none is due.
    void settle() {
        EXPECT_TRUE(spinUntil([this] { return model().syncsRunning == 0 && !model().syncWanted; }));
        QCoreApplication::processEvents();
        EXPECT_TRUE(spinUntil([this] { return model().syncsRunning == 0 && !model().syncWanted; }));
    }

    QStringList familyNames() {
        QStringList names;
        for (const FamilySummary& family : model().families()) {
            names.append(family.name);
        }
        return names;
    }

    std::optional<FamilyID> idOf(const QString& name) {
        for (const FamilySummary& family : model().families()) {
            if (family.name == name) {
                return family.id;
            }
        }
        return std::nullopt;
    }

    // Takes every permission away from a folder; false when permissions do
    // not hold for this process (root with the power to override them).
    bool lock(const QString& folder) {
        QDir().mkpath(folder);
        ::chmod(QFile::encodeName(folder).constData(), 0);
        locked.append(folder);
        return ::access(QFile::encodeName(folder).constData(), R_OK) != 0;
    }

    void unlock(const QString& folder) { ::chmod(QFile::encodeName(folder).constData(), 0755); }

    QString root;
    QStringList locked;
    QStringList statuses;
    std::vector<QStringList> visionTold;
    int visionAttached = 0;
    int providersStarted = 0;
};

} // namespace modelfixtures
