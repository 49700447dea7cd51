#pragma once

#include "ModelFixtures.h"

#include "model/AppModel.h"
#include "platform/UserDefaults.h"
#include "store/TagStore.h"

#include "TestHome.h"
#include "SpinUntil.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace modelfixtures {

// What a model announced, in order: 'w' before a change, 'c' after it.
class Announcements final {
public:
    explicit Announcements(AppModel& model) {
        QObject::connect(&model, &AppModel::willChange, [this](ModelProperty p) { events.push_back({'w', p}); });
        QObject::connect(&model, &AppModel::changed, [this](ModelProperty p) { events.push_back({'c', p}); });
    }
    // How many changes of the property were announced (before and after
    // each counted once).
    int of(ModelProperty property) const {
        int before = 0;
        int after = 0;
        for (const auto& [kind, p] : events) {
            if (p == property) {
                (kind == 'w' ? before : after) += 1;
            }
        }
        EXPECT_EQ(before, after) << "every change is announced before and after";
        return after;
    }
    void clear() { events.clear(); }

    std::vector<std::pair<char, ModelProperty>> events;
};

// A model over the settings of a private home, with an optional open index.
class ModelTest : public testsupport::IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        defaults_ = std::make_unique<UserDefaults>(defaultsPath());
    }
    void TearDown() override {
        model_.reset();
        defaults_.reset();
        IsolatedTest::TearDown();
    }

    UserDefaults& defaults() { return *defaults_; }
    QString defaultsPath() { return home().path(QStringLiteral("config/settings.json")); }
    // Reads the settings file again, as a new process would.
    void reopenDefaults() {
        model_.reset();
        defaults_ = std::make_unique<UserDefaults>(defaultsPath());
    }

    AppModel& makeModel(ModelNeighbours neighbours = {}) {
        model_ = std::make_unique<AppModel>(*defaults_, std::move(neighbours));
        return *model_;
    }
    AppModel& model() { return *model_; }

    // Opens a real index in the private home and gives it to the model.
    void openIndex() {
        auto tags = std::make_unique<TagStore>(home().path(QStringLiteral("data/tags.json")), std::nullopt,
                                               std::nullopt);
        auto library = std::make_unique<Library>(home().path(QStringLiteral("data/library.sqlite")), std::move(tags));
        model_->worker = LibraryWorker::make(std::move(library));
    }

    // Turns the event loop until the condition holds. The limit only ends a
    // case that would never finish; on a loaded machine states come late.
    static bool spinUntil(const std::function<bool()>& done,
                          std::chrono::milliseconds limit = std::chrono::milliseconds(60000)) {
        return testsupport::spinUntil(done, limit);
    }

private:
    std::unique_ptr<UserDefaults> defaults_;
    std::unique_ptr<AppModel> model_;
};

} // namespace modelfixtures
