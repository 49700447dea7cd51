/*
 * Keeps the recipes for the program's windows by id, and builds windows from them or brings open
 * ones forward. add() stores a scene, optionally with a factory that takes a value. open() first
 * looks for a window to reuse, otherwise makes one, applies the scene's settings, records it in
 * open_ and emits opened(). The windows delete themselves on close, so open_ holds guarded
 * pointers that turn null, and windows() skips those.
 */
#include "app/Scenes.h"

#include "app/WindowFitter.h"
#include "theme/Themed.h"

#include <QKeyEvent>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

// Closes a tool window on Ctrl+W, and on an Escape that nothing inside the
// window answered (an open menu or a field's completion takes its own).
class CloseKeys final : public QObject {
public:
    // The window is the parent, so this object lives exactly as long as the window it watches
    // needs it and has no other owner.
    explicit CloseKeys(QWidget* window) : QObject(window), window_(window) {
        auto* close = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), window);
        close->setContext(Qt::WindowShortcut);
        connect(close, &QShortcut::activated, window, &QWidget::close);
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_ || event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad flag is masked out before the test, so Escape closes with or without it,
        // while Shift+Escape or Ctrl+Escape passes on to the window.
        if (key->key() != Qt::Key_Escape || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        window_->close();
        return true;
    }

private:
    QWidget* window_;
};

} // namespace

Scenes::Scenes(AppModel* model, QObject* parent) : QObject(parent), model_(model) {}

Scenes::~Scenes() {
    // Deleting a window nulls its guarded pointer in place, so the lists keep their length while
    // they are walked. Entries already null are harmless to delete.
    for (const QList<QPointer<QWidget>>& windows : std::as_const(open_))
        for (const QPointer<QWidget>& window : windows)
            delete window.data();
}

void Scenes::add(Scene scene) {
    // Adding an id again replaces its scene but keeps its first place in the order.
    if (!scenes_.contains(scene.id))
        order_ << scene.id;
    // The id is copied first because the scene is moved from in the next statement.
    const QString id = scene.id;
    scenes_.insert(id, std::move(scene));
}

void Scenes::add(Scene scene, ValueFactory makeForValue) {
    valueFactories_.insert(scene.id, std::move(makeForValue));
    add(std::move(scene));
}

bool Scenes::has(const QString& id) const {
    return scenes_.contains(id);
}

QStringList Scenes::ids() const {
    return order_;
}

QList<QWidget*> Scenes::windows(const QString& id) const {
    QList<QWidget*> out;
    for (const QPointer<QWidget>& window : open_.value(id))
        if (window)
            out << window.data();
    return out;
}

QWidget* Scenes::open(const QString& id) {
    return open(id, QString());
}

QWidget* Scenes::open(const QString& id, const QString& value) {
    const auto it = scenes_.constFind(id);
    if (it == scenes_.constEnd())
        return nullptr;
    const Scene& scene = *it;
    static const char* valueProperty = "sceneValue";
    const ValueFactory makeForValue = valueFactories_.value(id);
    if (makeForValue) {
        for (QWidget* window : windows(id)) {
            if (window->property(valueProperty).toString() == value) {
                window->show();
                window->raise();
                window->activateWindow();
                return window;
            }
        }
    }
    // A scene with a value factory also gets here when no window matched the value, so it needs
    // single to be false for windows of different values to be open together.
    if (scene.single) {
        const QList<QWidget*> existing = windows(id);
        if (!existing.isEmpty()) {
            QWidget* window = existing.front();
            window->show();
            window->raise();
            window->activateWindow();
            return window;
        }
    }
    AppModel* model = scene.needsModel ? model_ : nullptr;
    QWidget* window = nullptr;
    std::function<QWidget*(AppModel*)> make = scene.make;
    if (makeForValue) {
        make = [makeForValue, value](AppModel* model) { return makeForValue(model, value); };
    }
    if (scene.themed) {
        window = new Themed([make, model]() -> QWidget* { return make(model); });
    } else {
        window = make(model);
    }
    if (!window)
        return nullptr;
    // setParent() also hides the widget, which does no harm here because show() comes at the end.
    if (!window->isWindow() || window->parentWidget())
        window->setParent(nullptr, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    // The search at the top of this method compares this property to find the window of a value
    // again.
    if (makeForValue)
        window->setProperty(valueProperty, value);
    if (!scene.title.isEmpty())
        window->setWindowTitle(scene.title);
    // A window opened for a value may name it in its title.
    if (auto* themed = qobject_cast<Themed*>(window); themed && makeForValue && themed->content() &&
                                                      !themed->content()->windowTitle().isEmpty())
        window->setWindowTitle(themed->content()->windowTitle());
    if (scene.minimumSize.isValid())
        window->setMinimumSize(scene.minimumSize);
    // Every window stays inside the visible area of its screen, its frame
    // included; the main window brings its own fitter.
    if (!window->findChild<WindowFitter*>(QString(), Qt::FindDirectChildrenOnly))
        new WindowFitter(window);
    if (scene.closesWithKeys)
        new CloseKeys(window);
    // Drops the entries of windows closed since, so the list does not grow with each opening.
    open_[id].removeAll(QPointer<QWidget>());
    open_[id].append(window);
    window->show();
    emit opened(id, window);
    return window;
}
