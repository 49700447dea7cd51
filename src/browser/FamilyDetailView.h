#pragma once

#include "browser/AxisPanel.h"
#include "browser/FamilyDetailLoader.h"
#include "model/AppModel.h"

#include <QPointer>
#include <QScrollArea>

#include <functional>
#include <optional>

class QVBoxLayout;

// The detail column of the main window: everything about one family. A
// header with its name, foundry, style count and on/off state; its class and
// tags; the variable-axis panel of a variable face; its styles with samples
// and switches; its font facts with copyright and licence; and its files.
// The same pane is handed each new family; every action goes through the
// model.
class FamilyDetailView final : public QScrollArea {
    Q_OBJECT
public:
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
    // Makes the sample of one style row: the family with the face's file as
    // its representative face, and the sample text. None: no sample.
    std::function<QWidget*(const FamilySummary& family, const QString& text)> stylePreview;

    // The sections, for tests and the screenshots.
    QWidget* section(const char* name) const;
    AxisSection* axisSection() const { return axisSection_; }

private:
    void rebuild();
    void rebuildHeader();
    void rebuildClass();
    void rebuildTags();
    void rebuildAxes();
    void rebuildStyles();
    void rebuildInfo();
    void rebuildFiles();
    QWidget* makeSection(const char* name, int spacing);

    AppModel& model_;
    FamilyDetailLoader loader_;
    std::optional<FamilySummary> family_;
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
};
