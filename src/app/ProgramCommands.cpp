#include "app/ProgramCommands.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QWidget>

namespace {

QAction* command(const QString& title, const QKeySequence& keys, std::function<void()> run, QObject* parent) {
    auto* action = new QAction(title, parent);
    action->setShortcut(keys);
    // Answers where the keyboard is: the window it is added to, when that
    // window is the active one.
    action->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(action, &QAction::triggered, parent, [run = std::move(run)] {
        if (run)
            run();
    });
    return action;
}

} // namespace

ProgramCommands::ProgramCommands(Actions actions, QObject* parent) : QObject(parent) {
    newWindow_ = command(QStringLiteral("New Window"), QKeySequence(Qt::CTRL | Qt::Key_N), std::move(actions.newWindow),
                         this);
    settings_ = command(QStringLiteral("Settings…"), QKeySequence(Qt::CTRL | Qt::Key_Comma),
                        std::move(actions.settings), this);
    quit_ = command(QStringLiteral("Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q), std::move(actions.quit), this);
    // Windows already shown take them now, later ones as they are shown.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible())
            addTo(window);
    qApp->installEventFilter(this);
}

ProgramCommands::~ProgramCommands() {
    if (qApp)
        qApp->removeEventFilter(this);
}

bool ProgramCommands::takesCommands(const QWidget* widget) {
    if (!widget || !widget->isWindow() || qobject_cast<const QMenu*>(widget))
        return false;
    switch (widget->windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Tool:
        return true;
    default:
        return false;
    }
}

bool ProgramCommands::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && watched->isWidgetType())
        addTo(static_cast<QWidget*>(watched));
    return QObject::eventFilter(watched, event);
}

void ProgramCommands::addTo(QWidget* window) {
    if (!takesCommands(window))
        return;
    // Adding an action a widget has already moves it to the end; nothing
    // else changes, and nothing is shown for it in a window.
    for (QAction* action : {newWindow_, settings_, quit_})
        if (!window->actions().contains(action))
            window->addAction(action);
}
