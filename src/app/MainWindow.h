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
public:
    explicit MainWindow(AppModel& model, QWidget* parent = nullptr);

    ContentView* content() const;
    Themed* host() const { return host_; }

    // Fits the window into its screen's visible area now; not in full screen.
    void fitToScreen();
    // How often the fit actually moved or resized the window.
    int fits() const { return fits_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void applyMinimumSize();
    void watchScreen(QScreen* screen);

    AppModel& model_;
    Themed* host_;
    bool watching_ = false;
    int fits_ = 0;
    QMetaObject::Connection screenConnection_;
};
