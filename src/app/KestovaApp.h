#pragma once

#include <QObject>

#include <memory>

class AppModel;
class KestovaApplication;
class LibraryCommands;
class MainWindow;
class ProgramCommands;
class Scenes;
class SystemDesktopShell;
class UserDefaults;

// The application: made once, before any window, it creates in order the
// model, the updater decision, crash capture and the theme store, seeds the
// main window's first layout, and declares the windows by id. Each main
// window gets the menu commands; the first one shown starts the model.
class KestovaApp final : public QObject {
public:
    KestovaApp(KestovaApplication& application, UserDefaults& defaults);
    ~KestovaApp() override;

    AppModel& model() { return *model_; }
    Scenes& scenes() { return *scenes_; }
    // Whether a software updater was configured and started (never on Debian).
    bool updaterConfigured() const { return updaterConfigured_; }

    // Runs the model's start-up, once per model however many main windows
    // open; true when this call started it.
    static bool startModel(AppModel& model);

    // The program is started again: its main window comes forward, or a new
    // one opens when the last was closed (other windows may still be open).
    void activate();

private:
    MainWindow* makeMainWindow();

    KestovaApplication& application_;
    std::unique_ptr<AppModel> model_;
    bool updaterConfigured_ = false;
    std::unique_ptr<SystemDesktopShell> desktop_;
    std::unique_ptr<Scenes> scenes_;
    std::unique_ptr<ProgramCommands> program_;
};
