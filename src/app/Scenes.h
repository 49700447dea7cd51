#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class AppModel;

// The windows of the program by id. A single window is opened once and
// brought forward when it is asked for again; a window group opens a new
// window each time. Every window but the settings window is built inside the
// themed host. Windows of later parts of the program register here when they
// exist.
class Scenes final : public QObject {
    Q_OBJECT
public:
    struct Scene {
        QString id;
        QString title;
        bool single = true;
        // Built inside the themed host, so it follows the theme.
        bool themed = true;
        // The window gets the model; the privacy window works without one.
        bool needsModel = true;
        QSize minimumSize;
        // Makes the window's content; for a window group of the main kind the
        // factory may return a whole window.
        std::function<QWidget*(AppModel* model)> make;
        // Escape and Ctrl+W close it, as they close any tool window; not the
        // main windows.
        bool closesWithKeys = true;
    };
    using ValueFactory = std::function<QWidget*(AppModel* model, const QString& value)>;

    explicit Scenes(AppModel* model, QObject* parent = nullptr);
    // Closes the windows still open: they hold the model, which goes next.
    ~Scenes() override;

    void add(Scene scene);
    // A window opened with a value (a family name), whose content is made for
    // the value; one window per value, and opening a value again brings its
    // window forward. The scene's own factory is not used.
    void add(Scene scene, ValueFactory makeForValue);
    bool has(const QString& id) const;
    QStringList ids() const;

    // Opens the window, or brings the open one of a single window forward;
    // nothing for an unknown id. Gives the window.
    QWidget* open(const QString& id);
    // Opens the window of a scene that takes a value, for that value (an
    // empty value when the scene is opened without one).
    QWidget* open(const QString& id, const QString& value);
    // The open windows of an id.
    QList<QWidget*> windows(const QString& id) const;

signals:
    void opened(const QString& id, QWidget* window);

private:
    AppModel* model_;
    QHash<QString, Scene> scenes_;
    QHash<QString, ValueFactory> valueFactories_;
    QStringList order_;
    QHash<QString, QList<QPointer<QWidget>>> open_;
};
