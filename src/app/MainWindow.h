#pragma once

#include "results/FamilyMenu.h"

#include <QMainWindow>
#include <QMetaObject>
#include <QPointer>

class AppModel;
class ContentView;
class FileDrop;
class SheetPresenter;
class Themed;
class WindowFitter;

// The main window: its content follows the theme, its minimum size follows
// the details pane, and it is kept inside the visible area of its screen.
// Files dropped anywhere on it are imported, and it presents its sheets.
class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(AppModel& model, QWidget* parent = nullptr);

    ContentView* content() const;
    Themed* host() const { return host_; }
    // Shows the window's sheets and alerts; the program gives it the sheets
    // that other parts own.
    SheetPresenter* presenter() const { return presenter_; }
    FileDrop* fileDrop() const { return drop_; }

    // Fits the window into its screen's visible area now; not in full screen.
    void fitToScreen();
    // How often the fit actually moved or resized the window.
    int fits() const;
    bool resultsHaveFocus() const { return resultsHaveFocus_; }
    // What the family context menu of the results reaches beyond the model;
    // kept across rebuilds of the content.
    void setMenuServices(FamilyMenu::Services services);

    // A view inside the window asks for a window of the program by its id
    // ("glyphs"); the application opens it.
    Q_INVOKABLE void openWindow(const QString& id) { emit windowRequested(id); }

signals:
    void resultsHaveFocusChanged(bool focused);
    void windowRequested(const QString& id);

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void applyMinimumSize();
    // After each build of the content: the sidebar's stored width, the
    // results' focus.
    void contentBuilt();
    void applySplit();
    void saveSplit();

    AppModel& model_;
    Themed* host_ = nullptr;
    SheetPresenter* presenter_ = nullptr;
    FileDrop* drop_ = nullptr;
    WindowFitter* fitter_ = nullptr;
    bool splitAfterShow_ = false;
    bool resultsHaveFocus_ = false;
    FamilyMenu::Services menuServices_;
};
