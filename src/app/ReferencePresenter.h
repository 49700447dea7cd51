#pragma once

#include "model/TaskHandle.h"
#include "records/LibraryRecords.h"
#include "vision/ReferenceSet.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>

class AppModel;

// What the reference window says, apart from its widgets.
namespace ReferenceTexts {

// "12 of 60 labeled."
QString labeledLine(const ReferenceSet& set);
// The two score lines; nothing before any family was scored.
struct ScoreLines {
    QString agreement;
    // The rate reaches the 95 % bar (inclusive): the line is in ink, else in
    // the review colour.
    bool reachesBar = false;
    QString abstained;

    bool operator==(const ScoreLines&) const = default;
};
std::optional<ScoreLines> scoreLines(const std::optional<ReferenceScore::Agreement>& score);

inline const QString chooseEntry = QStringLiteral("Choose");
inline const QString classFirst = QStringLiteral("Choose a class first, then the tags.");
inline const QString chooseFamily = QStringLiteral("Choose a family on the left to label it.");
inline const QString chosenLater = QStringLiteral("The set is chosen once the library loads.");
// "Could not save labels: " and the error's sentence.
QString saveFailed(const QString& description);

} // namespace ReferenceTexts

// The state and operations of the reference window: the set being labelled,
// the family being labelled, its specimen sheet, the local score and the
// last problem. The set lives in "reference-set.json" in the data folder; it
// is chosen once, when the library first has families, and written after
// every change. Main thread only.
class ReferencePresenter final : public QObject {
    Q_OBJECT
public:
    explicit ReferencePresenter(AppModel& model, QObject* parent = nullptr);
    ~ReferencePresenter() override;

    static constexpr const char* fileName = "reference-set.json";
    QString referencePath() const;

    const ReferenceSet& set() const { return set_; }
    const std::optional<QString>& current() const { return current_; }
    const std::optional<QImage>& specimen() const { return specimen_; }
    const std::optional<ReferenceScore::Agreement>& localScore() const { return localScore_; }
    const std::optional<QString>& saveError() const { return saveError_; }
    // The library family of the current name (the first of that name).
    std::optional<FamilySummary> currentFamily() const;
    // The label of the current family, if it has one.
    std::optional<ReferenceSet::Label> currentLabel() const;
    // A load of the set is under way.
    bool isLoading() const { return loading_; }
    // The specimen being drawn is for the current family.
    bool isDrawing() const { return drawing_; }

    // Reads the set now and again whenever the number of library families
    // changes.
    void start();

    // Makes a family of the set the current one (the list's selection).
    void select(const std::optional<QString>& name);
    // Moves to the previous (-1) or next (+1) family; nothing at the ends.
    void step(int offset);
    // Gives the current family this class, keeping its tags; the empty text
    // ("Choose") changes nothing.
    void chooseClass(const QString& familyClass);
    // Adds or removes a tag of the current family's label.
    void toggleTag(const QString& tag);

    // The task of reading or choosing the set.
    QCoro::Task<void> loadSet();
    // Writes the set and updates the error; then scores again.
    void saveSet();
    QCoro::Task<void> scoreLocal();

signals:
    // Any of the state changed.
    void changed();
    // The current family or its specimen changed.
    void specimenChanged();

private:
    void setCurrent(std::optional<QString> name);
    void showSpecimen();
    void familiesChanged();

    AppModel& model_;
    ReferenceSet set_;
    std::optional<QString> current_;
    std::optional<QImage> specimen_;
    std::optional<ReferenceScore::Agreement> localScore_;
    std::optional<QString> saveError_;
    // The set holds changes that the file does not have (the last write
    // failed); a new read of the file must not replace them.
    bool unsaved_ = false;
    bool loading_ = false;
    bool drawing_ = false;
    bool started_ = false;
    std::optional<std::size_t> familyCount_;
    TaskHandle loadTask_;
    TaskHandle scoreTask_;
    // Counts the specimens asked for; a drawing is kept only while it is the
    // last one asked for.
    std::uint64_t specimenGeneration_ = 0;
};
