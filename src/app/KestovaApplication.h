#pragma once

#include <QApplication>
#include <QPointer>

class AppModel;
class QSocketNotifier;

// The application object, which also does what the application's delegate
// does elsewhere:
// - an exception that escapes an event handler is written as a crash report
//   ("Exception caught by Qt: ...") and then ends the program as an
//   uncaught exception would;
// - an alert window (a message box) opens with no control focused;
// - quitting runs the model's quit clean-up once, also when the program is
//   asked to end with SIGTERM (as at logout);
// - closing the last window quits.
class KestovaApplication final : public QApplication {
    Q_OBJECT
public:
    KestovaApplication(int& argc, char** argv);
    ~KestovaApplication() override;

    // The model whose quit clean-up runs at quit; held weakly, so it never
    // keeps the model alive. Without one, quitting cleans nothing up. A new
    // model has its own clean-up still to run.
    void setModel(AppModel* model);
    AppModel* model() const;

    // The quit clean-up: the model turns off the fonts that were on only
    // until quit. Runs at most once per model; quitting calls it.
    void runQuitCleanup();

    bool notify(QObject* receiver, QEvent* event) override;

    // True for a window that is an alert: a message box, or any class whose
    // name contains "Alert" (letter case counts).
    static bool isAlertWindow(const QObject* window);

private:
    void onTerminateRequest();

    // The model as a plain object, so this header needs no model header.
    QPointer<QObject> model_;
    bool cleanedUp_ = false;
    QSocketNotifier* terminateNotifier_ = nullptr;
};
