#pragma once

#include "model/PreviewSettings.h"
#include "model/TaskHandle.h"
#include "previews/Compare.h"
#include "records/LibraryRecords.h"

#include <QWidget>

#include <optional>
#include <vector>

class AppModel;
class CompareBlock;
class FittedLabel;
class PreviewQueue;
class PreviewCache;
class PreviewView;
class QComboBox;
class QGridLayout;
class QLabel;
class QToolButton;

// One family's card in the comparison window: its name with buttons that
// move it one place earlier or later or take it out of the comparison, its
// foundry and class, a style picker (two or more faces), a one-line preview,
// two sample blocks and a table of facts and measured proportions. It loads
// its family's faces and measures the face in use by itself. Main thread only.
class ComparePane final : public QWidget {
    Q_OBJECT
public:
    struct Values {
        FamilySummary family;
        int index = 0;
        int count = 0;
        QString text;
        double size = 56;
        PreviewScaling scaling = PreviewScaling::xHeight;
        double width = 300;
    };

    ComparePane(AppModel& model, QWidget* parent = nullptr, PreviewQueue* queue = nullptr,
                PreviewCache* cache = nullptr);
    ~ComparePane() override;

    // What the window hands the pane; the faces load again only for another family.
    void set(const Values& values);
    const Values& values() const { return values_; }

    // The faces of the family, as the faces task stores them; chooses the
    // representative face again.
    void setFaces(std::vector<FaceDetail> faces);
    const std::vector<FaceDetail>& faces() const { return faces_; }
    std::optional<std::int64_t> faceID() const { return faceID_; }
    // Chooses a style (the picker does this).
    void chooseFace(std::int64_t id);
    const std::optional<Compare::Metrics>& metrics() const { return metrics_; }
    // The family with the face in use as its representative face: what the
    // three samples draw.
    FamilySummary sampleFamily() const;

    // For tests and the screenshots: the controls.
    QLabel* nameLabel() const;
    QToolButton* earlierButton() const { return earlier_; }
    QToolButton* laterButton() const { return later_; }
    QToolButton* removeButton() const { return remove_; }
    QComboBox* stylePicker() const { return picker_; }
    PreviewView* preview() const { return preview_; }
    CompareBlock* paragraphBlock() const { return paragraph_; }
    CompareBlock* alphabetBlock() const { return alphabet_; }
    // The facts as shown: label and value.
    std::vector<std::pair<QString, QString>> shownFacts() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void loadFaces();
    void measure();
    void updateHeader();
    void updatePicker();
    void updateSamples();
    void updateFacts();

    AppModel& model_;
    Values values_;
    bool hasValues_ = false;
    std::vector<FaceDetail> faces_;
    std::optional<std::int64_t> faceID_;
    std::optional<Compare::Metrics> metrics_;
    QString measuredKey_;
    std::uint64_t measureGeneration_ = 0;
    TaskHandle facesTask_;

    FittedLabel* name_ = nullptr;
    QToolButton* earlier_ = nullptr;
    QToolButton* later_ = nullptr;
    QToolButton* remove_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QComboBox* picker_ = nullptr;
    PreviewView* preview_ = nullptr;
    CompareBlock* paragraph_ = nullptr;
    CompareBlock* alphabet_ = nullptr;
    QGridLayout* facts_ = nullptr;
    // Label and value of each row of facts, in order.
    std::vector<std::pair<QLabel*, QLabel*>> factRows_;
};
