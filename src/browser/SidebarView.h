#pragma once

#include "theme/Local.h"
#include "browser/SidebarRules.h"
#include "store/CollectionFile.h"
#include "store/SmartCollection.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class AppModel;
class ActionRow;
class CollectionStyleSheet;
class FilterSection;
class PlaceRow;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The left column of the main window: the library's places, the collections
// and smart collections, the catalog row and the import row, then the
// filter sections in the user's order. It keeps no copy of what the model
// holds: every refresh reads the model, and every change goes through it.
class SidebarView final : public QWidget {
    Q_OBJECT
public:
    // The stored order of the filter sections.
    static inline const QString orderKey = QStringLiteral("sidebarFilterOrder");

    explicit SidebarView(AppModel& model, QWidget* parent = nullptr);
    ~SidebarView() override;

    AppModel& model() const { return model_; }

    // The action of the Recently Added and catalog rows.
    void select(const FamilyFilter::Place& place);
    // One arrow-key step through the places; always handled.
    bool move(int step);
    // Stores the order after moving the sections at the offsets before the
    // one at destination.
    void moveFilterSections(const std::set<int>& offsets, int destination);
    // The section ids in the stored order.
    QStringList filterOrder() const;

    // The menus of a collection and a smart-collection row, built afresh.
    std::unique_ptr<QMenu> collectionMenu(const CollectionFile::Collection& collection);
    std::unique_ptr<QMenu> smartMenu(const SmartCollection& smart);

    // Reads the model again now instead of at the next turn of the loop.
    void refreshNow();

    // The view's own state.
    Local<QSet<QString>> openFilters{this, {}};
    Local<QString> foundryQuery{this, {}};
    Local<bool> showAllFoundries{this, false};
    // The collection whose colour-and-icon sheet is open.
    Local<std::optional<CollectionFile::Collection>> styling{this, std::nullopt};

    // The rows, for the window's tests and for screen readers.
    PlaceRow* allRow() const { return allRow_; }
    PlaceRow* recentRow() const { return recentRow_; }
    PlaceRow* catalogRow() const { return catalogRow_; }
    ActionRow* importRow() const { return importRow_; }
    PlaceRow* collectionRow(const QString& id) const;
    PlaceRow* smartRow(const QString& id) const;
    FilterSection* section(const QString& id) const;
    QPushButton* saveButton() const { return saveButton_; }
    QPushButton* clearButton() const { return clearButton_; }
    QPushButton* newCollectionButton() const { return newCollectionButton_; }
    // The colour-and-icon sheet while it is open.
    CollectionStyleSheet* styleSheet() const;

signals:
    // Asks the application to open one of its windows by id ("css-export").
    void openWindowRequested(const QString& id);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void scheduleRefresh();
    void refresh();
    void updatePlaceRowList();
    void rebuildSections();
    void updatePlaceRows();
    void updateFocusRings();
    void setPlace(const FamilyFilter::Place& place);
    void focusSidebar();
    void openMenu(PlaceRow* row, std::unique_ptr<QMenu> menu, const QPoint& at);
    bool openSelectedRowMenu();
    std::optional<CollectionFile::Collection> collectionWithID(const QString& id) const;
    std::optional<SmartCollection> smartWithID(const QString& id) const;

    AppModel& model_;
    bool refreshPending_ = false;

    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* libraryLayout_ = nullptr;
    QVBoxLayout* sectionsLayout_ = nullptr;
    QPushButton* newCollectionButton_ = nullptr;
    PlaceRow* allRow_ = nullptr;
    PlaceRow* recentRow_ = nullptr;
    PlaceRow* catalogRow_ = nullptr;
    ActionRow* importRow_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QPushButton* clearButton_ = nullptr;
    QWidget* placeRowsHolder_ = nullptr;
    std::vector<std::pair<CollectionFile::Collection, PlaceRow*>> collectionRows_;
    std::vector<std::pair<SmartCollection, PlaceRow*>> smartRows_;
    std::map<QString, FilterSection*> sections_;
    QStringList shownOrder_;
    QPointer<CollectionStyleSheet> styleSheet_;
};
