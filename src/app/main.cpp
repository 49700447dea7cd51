/*
 * Starts the program, or passes the start to a copy already running and exits with 0 before a
 * window opens. Otherwise it listens for later starts, opens the main scene and runs the event
 * loop.
 */
#include "app/RunningInstance.h"
#include "app/KestovaApp.h"
#include "app/KestovaApplication.h"
#include "app/Scenes.h"
#include "kestova/config.h"
#include "paths/AppPaths.h"
#include "platform/Memory.h"

int main(int argc, char** argv) {
    Memory::fixAllocatorThresholds();
    KestovaApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral(KESTOVA_PRODUCT_NAME));
    QCoreApplication::setApplicationVersion(QStringLiteral(KESTOVA_VERSION));
    // A program already running takes this start as its activation.
    RunningInstance running(RunningInstance::defaultPath());
    if (running.handOff())
        return 0;
    running.listen();
    KestovaApp app(application, AppPaths::defaults());
    // Declared after running, app is destroyed first, and as the connection's context it takes the
    // connection with it.
    QObject::connect(&running, &RunningInstance::activated, &app, [&app] { app.activate(); });
    app.scenes().open(QStringLiteral("main"));
    return application.exec();
}
