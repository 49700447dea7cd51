#pragma once

#include <QMainWindow>
#include <QMetaObject>
#include <QPointer>

class AppModel;
class ContentView;
class Themed;
class QScreen;

// The main window: its content follows the theme, its minimum size follows
// the details pane, and it is kept inside the visible area of its screen.
class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(AppModel& model, QWidget* parent = nullptr);

    ContentView* content() const;
    Themed* host() const { return host_; }

    // Fits the window into its screen's visible area now; not in full screen.
    void fitToScreen();
    // How often the fit actually moved or resized the window.
    int fits() const { return fits_; }
    bool resultsHaveFocus() const { return resultsHaveFocus_; }

signals:
    void resultsHaveFocusChanged(bool focused);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void applyMinimumSize();
    // After each build of the content: the sidebar's stored width, the
    // results' focus.
    void contentBuilt();
    void applySplit();
    void saveSplit();
    void watchScreen(QScreen* screen);

    AppModel& model_;
    Themed* host_;
    bool watching_ = false;
    int fits_ = 0;
    bool resultsHaveFocus_ = false;
    QMetaObject::Connection screenConnection_;
};
