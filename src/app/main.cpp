#include "app/KestovaApp.h"
#include "app/KestovaApplication.h"
#include "app/Scenes.h"
#include "kestova/config.h"
#include "paths/AppPaths.h"

int main(int argc, char** argv) {
    KestovaApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral(KESTOVA_PRODUCT_NAME));
    QCoreApplication::setApplicationVersion(QStringLiteral(KESTOVA_VERSION));
    KestovaApp app(application, AppPaths::defaults());
    app.scenes().open(QStringLiteral("main"));
    return application.exec();
}
