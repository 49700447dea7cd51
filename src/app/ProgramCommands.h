#pragma once

#include <QObject>

#include <functional>

class QAction;
class QWidget;

// The commands of the program as a whole: New Window, Settings… and Quit.
// They answer their keys from every window and sheet of the program, not
// only from a main window: each is one action, added to every window and
// dialog as it is shown, and the main windows' File menus show the same
// actions.
class ProgramCommands final : public QObject {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> newWindow;
        std::function<void()> settings;
        std::function<void()> quit;
    };
    explicit ProgramCommands(Actions actions, QObject* parent = nullptr);
    ~ProgramCommands() override;

    QAction* newWindow() const { return newWindow_; }
    QAction* settings() const { return settings_; }
    QAction* quit() const { return quit_; }

    // Whether a shown widget is a window that takes the commands: a window
    // or a dialog, never a menu, a tool tip or another pop-up, which would
    // list them or close under them.
    static bool takesCommands(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addTo(QWidget* window);

    QAction* newWindow_;
    QAction* settings_;
    QAction* quit_;
};
