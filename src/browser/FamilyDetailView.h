#pragma once

#include "browser/AxisPanel.h"
#include "browser/FamilyDetailLoader.h"
#include "model/AppModel.h"
#include "previews/PreviewView.h"
#include "records/Vocabulary.h"

#include <QHash>
#include <QPointer>
#include <QScrollArea>

#include <functional>
#include <optional>
#include <vector>

class Chip;
class MiniSwitch;
class QFrame;
class QLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The detail column of the main window: everything about one family. A
// header with its name, foundry, style count and on/off state; its class and
// tags; the variable-axis panel of a variable face; its styles with samples
// and switches; its font facts with copyright and licence; and its files.
// The same pane is handed each new family; every action goes through the
// model. Each section updates in place from the data it shows, so focus,
// scroll position and rendered samples stay; style rows are kept per face,
// and a row and its sample are made only when the row first comes into view
// (or near it), so a family of many styles costs what one screenful does.
class FamilyDetailView final : public QScrollArea {
    Q_OBJECT
public:
    // How far beyond the visible rows style rows and their samples are made
    // ahead, in pixels.
    static constexpr int sampleMargin = 200;
    // The space between two style rows.
    static constexpr int rowSpacing = 8;

    explicit FamilyDetailView(AppModel& model,
                              FamilyDetailLoader::Readers readers = FamilyDetailLoader::Readers::onThreadPool(),
                              QWidget* parent = nullptr);

    // Shows a family; a summary different in any field loads again.
    void setFamily(const FamilySummary& family);
    const std::optional<FamilySummary>& family() const { return family_; }
    FamilyDetailLoader& loader() { return loader_; }
    const FamilyDetailLoader& loader() const { return loader_; }

    // Opens a window of the program by its id ("glyphs").
    std::function<void(const QString& id)> openWindow;
    // Adds catalog families to the library by name.
    std::function<void(const QStringList& names)> addCatalogFamilies;
    // Draws the variable-axis panel's sample.
    AxisSection::Renderer axisRenderer = AxisSection::previewRenderer();
    // The sample of one style row: the family with the face's file as its
    // representative face and the sample text, drawn through the shared
    // preview queue and cache. None: no samples.
    std::function<PreviewRequest(const FamilySummary& family, const QString& text)> styleSample = defaultStyleSample;
    // 26 points in 280, at true size.
    static PreviewRequest defaultStyleSample(const FamilySummary& family, const QString& text);

    // The sections, for tests and the screenshots.
    QWidget* section(const char* name) const;
    AxisSection* axisSection() const { return axisSection_; }
    // How often a section's widgets were made (anew), and how many style
    // samples were made: what a load or a change costs.
    int builds(const QString& section) const { return builds_.value(section); }
    int samplesMade() const { return samplesMade_; }
    // How many style rows were made.
    int rowsMade() const { return rowsMade_; }
    // The style rows made so far, in the order of the faces (null for rows
    // not yet near the view).
    QList<QWidget*> styleRows() const;
    // The style samples made so far, in row order (null for rows not yet in view).
    QList<PreviewView*> samples() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct StyleRow {
        FaceDetail face;
        QWidget* row = nullptr;
        QLabel* name = nullptr;
        QWidget* slot = nullptr;
        PreviewView* sample = nullptr;
        MiniSwitch* toggle = nullptr;
        QFrame* divider = nullptr;
    };

    void loaded(FamilyDetailLoader::Parts parts);
    void makeHeader();
    void makeClass();
    void makeTags();
    void makeInfo();
    void updateHeader();
    void updateState();
    void updateClass();
    void updateTags();
    void orderTags();
    void updateAxes();
    void updateStyles();
    void updateSwitches();
    void fillRow(StyleRow& row);
    void makeRow(std::size_t index);
    void orderSwitch(std::size_t index);
    void placeRows();
    void updateSampleRequests();
    void fitContent();
    void scheduleSamples();
    void placeSamples();
    void makeSample(StyleRow& row);
    void updateInfo();
    void updateFiles();
    void makeFileRows();
    QWidget* makeSection(const char* name, int spacing);
    // The layouts of the pane's column and its sections, held while a new
    // family or new data is put in.
    std::vector<QLayout*> heldLayouts() const;
    QString sampleText() const;

    AppModel& model_;
    FamilyDetailLoader loader_;
    std::optional<FamilySummary> family_;
    // The family was handed over and its faces have not arrived yet.
    bool facesPending_ = false;
    QWidget* content_ = nullptr;
    QVBoxLayout* stack_ = nullptr;
    QWidget* header_ = nullptr;
    QWidget* classSection_ = nullptr;
    QWidget* tagsSection_ = nullptr;
    QWidget* axisSlot_ = nullptr;
    QWidget* styles_ = nullptr;
    QWidget* info_ = nullptr;
    QWidget* files_ = nullptr;
    QPointer<AxisSection> axisSection_;

    // header
    QLabel* name_ = nullptr;
    QWidget* subtitle_ = nullptr;
    QWidget* localPart_ = nullptr;
    QLabel* state_ = nullptr;
    MiniSwitch* familySwitch_ = nullptr;
    QWidget* catalogPart_ = nullptr;
    QLabel* designers_ = nullptr;
    // class
    std::vector<std::pair<QString, Chip*>> classChips_;
    QLabel* noClass_ = nullptr;
    QWidget* classSourceRow_ = nullptr;
    QLabel* classSource_ = nullptr;
    QPushButton* useAutomatic_ = nullptr;
    // tags
    QVBoxLayout* tagBlocks_ = nullptr;
    std::vector<std::pair<TagGroup, QWidget*>> tagGroups_;
    std::vector<std::pair<QString, Chip*>> tagChips_;
    // styles
    QWidget* styleList_ = nullptr;
    std::vector<StyleRow> rows_;
    // Rows of faces no longer shown, hidden, for the next faces' rows.
    static constexpr std::size_t maxSpareRows = 40;
    std::vector<StyleRow> spareRows_;
    int sampleHeight_ = 0;
    int rowHeight_ = 0;
    bool samplesScheduled_ = false;
    // The rows in the margin around the view are made on the next pass.
    bool marginDue_ = false;
    QString shownSampleText_;
    // info
    QHash<QString, QWidget*> infoRows_;
    QPushButton* showAllGlyphs_ = nullptr;
    QLabel* licenseTitle_ = nullptr;
    QLabel* license_ = nullptr;
    QPushButton* licenseToggle_ = nullptr;
    // files
    QStringList shownFiles_;
    bool filesPending_ = false;

    QHash<QString, int> builds_;
    int samplesMade_ = 0;
    int rowsMade_ = 0;
};
