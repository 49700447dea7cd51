#include "app/KestovaApp.h"

#include "app/AppRules.h"
#include "app/CrashLog.h"
#include "app/CSSExportView.h"
#include "app/DesktopServices.h"
#include "app/DuplicatesView.h"
#include "app/KestovaApplication.h"
#include "app/LibraryCommands.h"
#include "app/MainWindow.h"
#include "app/ProgramCommands.h"
#include "app/ReferenceView.h"
#include "app/Scenes.h"
#include "app/VisionTagsView.h"
#include "kestova/config.h"
#include "theme/Icons.h"
#include "theme/ThemeStore.h"
#include "browser/GlyphsView.h"
#include "model/AppModel.h"
#include "model/CatalogNeighbours.h"
#include "model/VisionController.h"
#include "model/TaskHandle.h"
#include "previews/CompareView.h"
#include "previews/PreviewCache.h"
#include "records/Features.h"
#include "settings/PrivacyView.h"
#include "settings/SettingsView.h"
#include "suggestions/SuggestionsWindow.h"

#include <QApplication>
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QShowEvent>

namespace {

// A desktop shell for the model that asks the real desktop; the model owns
// its own object, this one forwards to the application's.
class ForwardingShell final : public DesktopShell {
public:
    explicit ForwardingShell(SystemDesktopShell& shell) : shell_(shell) {}
    void revealInFileManager(const QString& path) override { shell_.revealInFileManager(path); }
    void openInFileManager(const QString& folder) override { shell_.openInFileManager(folder); }

private:
    SystemDesktopShell& shell_;
};

const char* const startedProperty = "kestovaStartUpRan";

// Runs the start task the first time its window is shown.
class StartOnShow final : public QObject {
public:
    StartOnShow(KestovaApplication& app, AppModel& model, QObject* parent) : QObject(parent), app_(app), model_(model) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && !done_) {
            done_ = true;
            app_.setModel(&model_);
            KestovaApp::startModel(model_);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    KestovaApplication& app_;
    AppModel& model_;
    bool done_ = false;
};

} // namespace

KestovaApp::KestovaApp(KestovaApplication& application, UserDefaults& defaults)
    : application_(application) {
    // 1. The application object is the delegate and exists already.
    // 2. The one model; it touches no library file yet.
    ModelNeighbours neighbours = CatalogNeighbours::make();
    neighbours.makeVision = [&defaults] { return std::make_unique<VisionController>(defaults); };
    model_ = std::make_unique<AppModel>(defaults, std::move(neighbours));
    desktop_ = std::make_unique<SystemDesktopShell>();
    model_->desktop = std::make_unique<ForwardingShell>(*desktop_);
    model_->folderChooser = std::make_unique<DialogFolderChooser>();
    model_->importChooser = std::make_unique<DialogImportChooser>();
    // 3. The updater: the build carries no updater information, so nothing
    // starts (Debian ships the program without one).
    updaterConfigured_ = UpdaterRule::configured(QVariantMap());
    // 4. Crash capture, before any window.
    CrashLog::install();
    // 5. The theme store: the stored theme is active before any view is built;
    // previews drawn in the old theme's ink go when it is replaced.
    ThemeStore::shared().setThemeReplaced([] { PreviewCache::shared().clear(); });
    // 6. The main window's first layout.
    SplitFrames::seedIfAbsent(defaults);
    // Every window shows the program's icon; the desktop entry of the same id
    // names the program to the desktop.
    QApplication::setWindowIcon(Icons::application());
    QGuiApplication::setDesktopFileName(QStringLiteral(KESTOVA_APP_ID));

    scenes_ = std::make_unique<Scenes>(model_.get());
    scenes_->add(Scenes::Scene{QStringLiteral("main"), QStringLiteral("Kestova"), /*single*/ false,
                               /*themed: the window hosts its own themed content*/ false, true, QSize(),
                               [this](AppModel*) -> QWidget* { return makeMainWindow(); }, /*closesWithKeys*/ false});
    scenes_->add(Scenes::Scene{QStringLiteral("glyphs"), QStringLiteral("Glyphs"), /*single*/ true, /*themed*/ true,
                               true, QSize(620, 480),
                               [](AppModel* model) -> QWidget* { return new GlyphsView(*model); }});
    scenes_->add(Scenes::Scene{CompareView::sceneID, QStringLiteral("Compare"), /*single*/ true, /*themed*/ true,
                               true, CompareView::minimumWindowSize, [](AppModel* model) -> QWidget* {
                                   return new CompareView(*model, model->defaults());
                               }});
    scenes_->add(Scenes::Scene{QStringLiteral("duplicates"), QStringLiteral("Find Duplicates"), /*single*/ true,
                               /*themed*/ true, true, QSize(680, 480),
                               [](AppModel* model) -> QWidget* { return new DuplicatesView(*model); }});
    scenes_->add(Scenes::Scene{QStringLiteral("css-export"), QStringLiteral("Export CSS"), /*single*/ true,
                               /*themed*/ true, true, QSize(760, 520),
                               [](AppModel* model) -> QWidget* { return new CSSExportView(*model); }});
    scenes_->add(Scenes::Scene{QStringLiteral("vision"), QStringLiteral("Vision Tags"), /*single*/ true,
                               /*themed*/ true, true, QSize(640, 520), [](AppModel* model) -> QWidget* {
                                   auto* vision = dynamic_cast<VisionController*>(model->vision.get());
                                   return vision ? new VisionTagsView(*model, *vision) : nullptr;
                               }});
    scenes_->add(Scenes::Scene{ReferenceView::sceneID, QStringLiteral("Reference Set"), /*single*/ true,
                               /*themed*/ true, true, QSize(860, 600),
                               [](AppModel* model) -> QWidget* { return new ReferenceView(*model); }});
    scenes_->add(Scenes::Scene{QStringLiteral("privacy"), QStringLiteral("Privacy Policy"), /*single*/ true,
                               /*themed*/ true, /*needsModel*/ false, QSize(520, 480),
                               [](AppModel*) -> QWidget* { return new PrivacyView; }});
    // The Settings window follows the theme in place: a rebuild would end a
    // drag on its colour bar.
    scenes_->add(Scenes::Scene{QStringLiteral("settings"), QStringLiteral("Settings"), /*single*/ true,
                               /*themed*/ false, true, QSize(),
                               [](AppModel* model) -> QWidget* { return new SettingsView(*model); }});
    // New Window, Settings… and Quit answer from every window and sheet.
    ProgramCommands::Actions program;
    program.newWindow = [this] { scenes_->open(QStringLiteral("main")); };
    program.settings = [this] { scenes_->open(QStringLiteral("settings")); };
    program.quit = [] { QApplication::closeAllWindows(); };
    program_ = std::make_unique<ProgramCommands>(std::move(program));
    // Suggestions of catalog families: no command opens this window, and in a
    // build without the feature it shows nothing.
    scenes_->add(Scenes::Scene{QString::fromLatin1(SuggestionsWindow::sceneID), QStringLiteral("For You"),
                               /*single*/ false, /*themed*/ true, true, QSize(680, 480), nullptr},
                 [](AppModel* model, const QString& value) -> QWidget* {
                     if (!Features::suggestions())
                         return new QWidget;
                     return new SuggestionsWindow(*model, value);
                 });
}

KestovaApp::~KestovaApp() = default;

bool KestovaApp::startModel(AppModel& model) {
    if (model.property(startedProperty).toBool())
        return false;
    model.setProperty(startedProperty, true);
    TaskHandle::start(&model, [m = &model](CancelToken) -> QCoro::Task<void> { co_await m->openLibrary(); });
    return true;
}

void KestovaApp::activate() {
    const QList<QWidget*> windows = scenes_->windows(QStringLiteral("main"));
    if (windows.isEmpty()) {
        scenes_->open(QStringLiteral("main"));
        return;
    }
    QWidget* window = windows.front();
    if (window->isMinimized())
        window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
}

MainWindow* KestovaApp::makeMainWindow() {
    auto* window = new MainWindow(*model_);
    auto* commands = new LibraryCommands(*model_, *scenes_, *desktop_, *program_, window->menuBar(), window);
    FamilyMenu::Services services;
    services.openWindow = [scenes = scenes_.get()](const QString& id) { scenes->open(id); };
    services.addGoogleFamilies = [model = model_.get()](const QStringList& names) { model->addGoogleFamilies(names); };
    window->setMenuServices(std::move(services));
    QObject::connect(window, &MainWindow::resultsHaveFocusChanged, commands, &LibraryCommands::setResultsHaveFocus);
    QObject::connect(window, &MainWindow::windowRequested, window, [this](const QString& id) { scenes_->open(id); });
    if (auto* chooser = dynamic_cast<DialogFolderChooser*>(model_->folderChooser.get()))
        chooser->setParent(window);
    if (auto* chooser = dynamic_cast<DialogImportChooser*>(model_->importChooser.get()))
        chooser->setParent(window);
    // The start task: when the window is first shown, the application object
    // gets the model for its quit clean-up, and the model starts up once.
    window->installEventFilter(new StartOnShow(application_, *model_, window));
    return window;
}
