// The Vision Tags window over a real index of fixture files and a reference
// set in the data folder, bound to a controller that records what it is
// asked.

#include "LibraryModelTest.h"

#include "app/VisionTagsControl.h"
#include "app/VisionTagsView.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace modelfixtures;

namespace {

// Drives the Vision Tags window through saving a key, running a pilot, and approving a full batch,
// with a controller that does no real work. The controller keeps its answers in public fields that
// the test sets directly, and records saved keys, pilot runs and full batches for the test to read
// back. The view asks it for state and is told to look again by the changed signal. Only the
// setters emit that signal, so a test that writes a field must cause it some other way. The steps
// build on each other: the pilot needs a key, and approval needs a report for the chosen model.
class RecordingVision final : public VisionTagsControl {
public:
    bool key = false;
    QString model = VisionRequest::Model::opus().id;
    // Stays empty through the test, which is why the approved label is expected to be hidden.
    std::optional<QString> approved;
    std::map<QString, PilotReport> reports;
    QString statusText;
    bool running = false;
    QStringList batches;
    std::vector<FamilySummary> pending;

    QStringList savedKeys;
    QStringList pilotRuns;
    int fullBatches = 0;

    bool hasKey() const override { return key; }
    QString modelID() const override { return model; }
    void setModelID(const QString& id) override {
        model = id;
        emit changed();
    }
    std::optional<QString> approvedModelID() const override { return approved; }
    const std::map<QString, PilotReport>& pilots() const override { return reports; }
    QString status() const override { return statusText; }
    bool isRunning() const override { return running; }
    QStringList batchIDs() const override { return batches; }
    // An id that names no known model falls back to Opus.
    VisionRequest::Model selectedModel() const override {
        return VisionRequest::Model::withID(model).value_or(VisionRequest::Model::opus());
    }
    std::optional<double> pilotCostPerFamily(const PilotReport& report) const override {
        // A report without families has no cost per family; any other gets the same flat figure.
        return report.familyCount() == 0 ? std::nullopt : std::optional<double>(0.02);
    }
    void refreshHasKey() override {}
    void saveKey(const QString& text) override {
        // The text is recorded as it came, before trimming, so two spaces appear in the list yet
        // leave no key set.
        savedKeys.append(text);
        key = !text.trimmed().isEmpty();
        emit changed();
    }
    void removeKey() override {
        key = false;
        emit changed();
    }
    QCoro::Task<void> runPilot(VisionRequest::Model chosen, std::vector<FamilySummary> families) override {
        QStringList names;
        for (const FamilySummary& family : families) {
            names.append(family.name);
        }
        // One entry per run, such as "id: A, B", so a single comparison covers both the model and
        // the families.
        pilotRuns.append(chosen.id + QStringLiteral(": ") + names.join(QStringLiteral(", ")));
        co_return;
    }
    QCoro::Task<void> runFullBatch() override {
        ++fullBatches;
        co_return;
    }
    QCoro::Task<std::vector<FamilySummary>> pendingFamilies(bool includeFailed) override {
        // The view must ask for failed families too. An ASSERT would not compile here, since it
        // uses a plain return, which a coroutine does not allow.
        EXPECT_TRUE(includeFailed);
        co_return pending;
    }
};

class VisionTagsViewTest : public LibraryModelTest {
protected:
    void SetUp() override {
        LibraryModelTest::SetUp();
        put(QStringLiteral("basic-regular.ttf"), QStringLiteral("Basic.ttf"));
        indexFolder();
        // Guards the front() below, which is undefined on an empty list.
        ASSERT_FALSE(model().families().empty());
        name = model().families().front().name;
    }

    QString name;
};

TEST_F(VisionTagsViewTest, KeyPilotAndFullBatchGoThroughTheController) {
    // Two names, one of them absent from the library and only the other labeled: this gives "1 of
    // 2 labeled" and leaves one family for the pilot.
    ReferenceSet reference{{QStringLiteral("Not In The Library"), name}, {}};
    reference.labels[name] = {QStringLiteral("Sans Serif"), {}};
    reference.save(AppModel::dataDirectory() + QStringLiteral("/reference-set.json"));

    // Declared before the view, so the view is destroyed first and its controller outlives it.
    RecordingVision vision;
    vision.pending = model().families();
    auto view = std::make_unique<VisionTagsView>(model(), vision);
    view->resize(640, 520);
    view->show();
    // The pending families come from a coroutine, so their count is waited for.
    ASSERT_TRUE(spinUntil([&] { return view->pendingCount() == 1; }));

    // No key: the masked field, and nothing can run.
    EXPECT_TRUE(view->keyField()->isVisible());
    EXPECT_EQ(view->keyField()->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(view->savedKeyRow()->isVisible());
    EXPECT_FALSE(view->saveKeyButton()->isEnabled());
    for (QPushButton* button : view->pilotButtons()) {
        EXPECT_FALSE(button->isEnabled());
    }
    EXPECT_FALSE(view->approveButton()->isEnabled());
    EXPECT_EQ(view->labeledLabel()->text(), QStringLiteral("1 of 2 labeled"));

    // A key of spaces still goes to the controller, and the field empties.
    QTest::keyClicks(view->keyField(), QStringLiteral("  "));
    // The button goes by the raw text, not the trimmed text, so spaces are enough to enable it.
    ASSERT_TRUE(view->saveKeyButton()->isEnabled());
    QTest::mouseClick(view->saveKeyButton(), Qt::LeftButton);
    EXPECT_EQ(vision.savedKeys, QStringList{QStringLiteral("  ")});
    EXPECT_TRUE(view->keyField()->text().isEmpty());
    EXPECT_TRUE(view->keyText().isEmpty());
    QTest::keyClicks(view->keyField(), QStringLiteral("sk-test"));
    QTest::mouseClick(view->saveKeyButton(), Qt::LeftButton);
    EXPECT_TRUE(view->savedKeyRow()->isVisible());
    EXPECT_FALSE(view->keyField()->isVisible());

    // The pilot runs on the reference families that are in the library.
    ASSERT_EQ(view->pilotButtons().size(), 2u);
    // The second button is Haiku's. It runs its own model, although the controller's chosen model
    // is still Opus.
    ASSERT_TRUE(view->pilotButtons()[1]->isEnabled());
    EXPECT_FALSE(view->approveButton()->isEnabled());
    EXPECT_EQ(view->approveButton()->toolTip(), QStringLiteral("Run the pilot on this model first"));
    QTest::mouseClick(view->pilotButtons()[1], Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !vision.pilotRuns.isEmpty(); }));
    EXPECT_EQ(vision.pilotRuns, QStringList{QStringLiteral("claude-haiku-5-5: ") + name});

    // A report for the chosen model: its block shows and the batch can go.
    PilotReport report;
    report.model = VisionRequest::Model::haiku().id;
    report.inputTokens = 2000;
    report.outputTokens = 100;
    // The class equals the reference label saved at the top, which yields the 1 of 1 match
    // expected below.
    report.results[name] = {QStringLiteral("h"), QStringLiteral("Sans Serif"), {}, std::nullopt};
    vision.reports[report.model] = report;
    vision.batches = {QStringLiteral("b1"), QStringLiteral("b2")};
    vision.statusText = QStringLiteral("Pilot finished");
    // Setting the index in code does not emit activated, so the signal is sent by hand as a user's
    // choice would. The view then sets the model, and the resulting changed signal also brings in
    // the report, batches and status written above.
    view->modelPicker()->setCurrentIndex(1);
    emit view->modelPicker()->activated(1);
    EXPECT_EQ(vision.model, QStringLiteral("claude-haiku-5-5"));
    EXPECT_TRUE(view->reportLines().contains(QStringLiteral("Class matches your labels on 1 of 1 (100%, bar 95%).")));
    EXPECT_EQ(view->waitingLabel()->text(), QStringLiteral("Waiting on 2 batches, saving results as they land."));
    EXPECT_EQ(view->statusLabel()->text(), QStringLiteral("Pilot finished"));
    EXPECT_FALSE(view->approvedLabel()->isVisible());
    ASSERT_TRUE(view->approveButton()->isEnabled());

    // Closing the confirmation any other way sends nothing.
    QTest::mouseClick(view->approveButton(), Qt::LeftButton);
    // The click returns with the dialog still open, so the confirmation must not block in an event
    // loop of its own.
    ASSERT_TRUE(view->confirmation());
    EXPECT_TRUE(view->isConfirming());
    EXPECT_EQ(view->confirmation()->text(), QStringLiteral("Send 1 families to Claude Haiku 5.5?"));
    view->confirmation()->reject();
    ASSERT_TRUE(spinUntil([&] { return !view->isConfirming(); }));
    EXPECT_EQ(vision.fullBatches, 0);

    QTest::mouseClick(view->approveButton(), Qt::LeftButton);
    ASSERT_TRUE(view->confirmation());
    QAbstractButton* send = nullptr;
    for (QAbstractButton* button : view->confirmation()->buttons()) {
        // The button is found by its label, so changing that wording fails the null check below.
        if (button->text() == QStringLiteral("Approve and Send")) {
            send = button;
        }
    }
    ASSERT_NE(send, nullptr);
    QTest::mouseClick(send, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return vision.fullBatches == 1 && !view->isConfirming(); }));

    // While a run goes on, every run button waits; the picker stays usable.
    vision.running = true;
    // The field was written directly, so the signal is what makes the view read it again.
    emit vision.changed();
    EXPECT_FALSE(view->approveButton()->isEnabled());
    EXPECT_FALSE(view->pilotButtons()[0]->isEnabled());
    EXPECT_TRUE(view->modelPicker()->isEnabled());
}

} // namespace
