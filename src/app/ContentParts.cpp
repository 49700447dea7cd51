/*
 * Creates the concrete views and hands them out as plain QWidget pointers, so callers need not
 * know their types. The sidebar and the family details pass requests for other windows on to the
 * window that holds them.
 */
#include "app/ContentParts.h"

#include "app/MissingBanner.h"
#include "app/ToastView.h"
#include "browser/FamilyDetailView.h"
#include "browser/SidebarView.h"
#include "model/AppModel.h"
#include "previews/PreviewView.h"
#include "results/PreviewSamples.h"
#include "results/ProviderBanner.h"
#include "results/ResultsView.h"
#include "settings/LinkViews.h"

namespace ContentParts {

QWidget* sidebar(AppModel& model, QWidget* parent) {
    auto* view = new SidebarView(model, parent);
    // "Export CSS…" opens the export window through the main window.
    QObject::connect(view, &SidebarView::openWindowRequested, view, [view](const QString& id) {
        // The window is looked up when the signal arrives, and its method is called by name, so
        // its type is not needed here. It must offer an invokable openWindow that takes a QString;
        // otherwise the call fails and nothing opens.
        QMetaObject::invokeMethod(view->window(), "openWindow", Q_ARG(QString, id));
    });
    return view;
}

QWidget* results(AppModel& model, QWidget* parent) {
    auto* view = new ResultsView(model, std::make_shared<PreviewSamples>(), parent);
    view->setLinkBanner(new LinkProgressView(model, LinkProgressView::Style::banner));
    view->setProviderBanner(new ProviderBanner(model));
    return view;
}

QWidget* familyDetail(AppModel& model, QWidget* parent) {
    auto* view = new FamilyDetailView(model);
    // The view is built without a parent; from here on a parent that is not null owns and deletes
    // it.
    view->setParent(parent);
    // "Show All" opens the glyph browser through the main window.
    view->openWindow = [view](const QString& id) {
        QMetaObject::invokeMethod(view->window(), "openWindow", Q_ARG(QString, id));
    };
    // Holds the model by reference, so the model must outlive the view.
    view->addCatalogFamilies = [&model](const QStringList& names) { model.addGoogleFamilies(names); };
    return view;
}

void showFamily(QWidget* detail, const FamilySummary& family) {
    // The cast gives null for a null pointer or another kind of widget, and the call then does
    // nothing.
    if (auto* view = qobject_cast<FamilyDetailView*>(detail))
        view->setFamily(family);
}

QWidget* missingBanner(AppModel& model, QWidget* parent) {
    return new MissingBanner(model, parent);
}

QWidget* toast(AppModel& model, QWidget* area) {
    return new ToastView(model, area);
}

std::vector<TopBarRules::Preset> samplePresets() {
    return {
        {QStringLiteral("Letter pairs"), QStringLiteral("AaBbCcDdEeFfGg")},
        {QStringLiteral("Test word"), QStringLiteral("Hamburgefonstiv")},
        {QStringLiteral("Pangram"), QStringLiteral("The quick brown fox jumps over the lazy dog")},
        {QStringLiteral("Alphabet"), QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz")},
        {QStringLiteral("Numbers and symbols"), QStringLiteral("0123456789 $%&@#!? ()[]{}")},
        {QStringLiteral("Paragraph"),
         QStringLiteral("Typography is the craft of arranging type so written language is legible, readable "
                        "and appealing when displayed.")},
    };
}

QStringList scalingTitles() {
    return {QStringLiteral("Same point size"), QStringLiteral("Even letter height"), QStringLiteral("Same width")};
}

} // namespace ContentParts
