#pragma once

#include "model/AppModel.h"
#include "results/FamilyMenu.h"
#include "results/SampleSource.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QStackedWidget;
class QVBoxLayout;
class EmptyResultsView;
class FamilyGridView;
class FamilyTable;
class FolderBanner;

// The centre column of the main window: the banners over the list, then the
// visible families as rows, a grid or a table, or the empty view when none is
// visible. It tells the window whether the list has keyboard focus, which
// scopes Select All.
class ResultsView final : public QWidget {
    Q_OBJECT
public:
    enum class Content { empty, table, grid };
    // What fills the list area: the empty view whatever the mode when nothing
    // is visible, else the table in list mode, else the scrolling grid.
    static Content content(bool visibleEmpty, AppModel::ViewMode mode);
    // The stale-list banner shows over a list that is not empty; an empty
    // list tells the story in the empty view instead.
    static bool showsFolderBanner(const std::optional<AppModel::OpenFailure>& failure, bool visibleEmpty);

    // samples: where the rows and grid cells get their samples; none: empty
    // frames.
    explicit ResultsView(AppModel& model, std::shared_ptr<SampleSource> samples = {}, QWidget* parent = nullptr);
    ~ResultsView() override;

    // True while the rows or grid have keyboard focus.
    bool resultsHaveFocus() const { return focused_; }

    // The catalog's banner, shown while the list shows a catalog; the
    // linked-library progress banner, shown while a refresh runs. Both
    // slots are empty until those parts set them.
    void setProviderBanner(QWidget* banner);
    void setLinkBanner(QWidget* banner);

    // What the family context menu reaches beyond the model.
    void setMenuServices(FamilyMenu::Services services) { services_ = std::move(services); }
    const FamilyMenu::Services& menuServices() const { return services_; }

    FamilyGridView* grid() const { return grid_; }
    FamilyTable* table() const { return table_; }
    EmptyResultsView* emptyView() const { return empty_; }
    QWidget* currentContent() const;
    FolderBanner* folderBanner() const { return folderBanner_; }
    // Where the rows and cells get their samples (none for an empty view).
    SampleSource* samples() const { return samples_.get(); }

signals:
    void resultsHaveFocusChanged(bool focused);

private:
    void update(ModelProperty property);
    void refresh();
    void setFocused(bool focused);
    void showMenu(const FamilySummary& family, const QPoint& globalPos);

    AppModel& model_;
    std::shared_ptr<SampleSource> samples_;
    QVBoxLayout* column_ = nullptr;
    FolderBanner* folderBanner_ = nullptr;
    QPointer<QWidget> providerBanner_;
    QPointer<QWidget> linkBanner_;
    QStackedWidget* stack_ = nullptr;
    EmptyResultsView* empty_ = nullptr;
    FamilyTable* table_ = nullptr;
    FamilyGridView* grid_ = nullptr;
    bool focused_ = false;
    FamilyMenu::Services services_;
};
