// Draws the program's windows as a person sees them and writes a PNG of each
// into a folder: the evidence scripts/screenshot collects under a virtual
// display. Not part of the program a user runs.

#include "theme/ActiveTheme.h"
#include "settings/LinkViews.h"
#include "settings/PrivacyView.h"
#include "settings/SettingsView.h"
#include "theme/Icons.h"
#include "theme/ThemeStore.h"
#include "theme/ThemeStyle.h"
#include "theme/Themed.h"
#include "theme/Typography.h"
#include "app/KestovaApp.h"
#include "app/KestovaApplication.h"
#include "app/ContentView.h"
#include "app/MainWindow.h"
#include "browser/CollectionStyleSheet.h"
#include "browser/SidebarRows.h"
#include "browser/SidebarView.h"
#include "browser/SmartCollectionNameSheet.h"
#include "previews/CompareBlock.h"
#include "previews/ComparePane.h"
#include "previews/CompareView.h"
#include "previews/PreviewCache.h"
#include "previews/PreviewQueue.h"
#include "previews/PreviewView.h"
#include "app/CollectionNameSheet.h"
#include "app/CSSExportView.h"
#include "app/DuplicatesView.h"
#include "app/ReferenceView.h"
#include "app/ProblemsView.h"
#include "app/Scenes.h"
#include "app/SheetPresenter.h"
#include "app/VisionTagsView.h"
#include "app/WelcomeView.h"
#include "library/SampleFonts.h"
#include "browser/FamilyDetailView.h"
#include "browser/GlyphsView.h"
#include "catalog/GoogleFonts.h"
#include "model/SuggestionEngine.h"
#include "records/Features.h"
#include "suggestions/SuggestionsWindow.h"
#include "model/AppModel.h"
#include "paths/AppPaths.h"
#include "vision/PilotReport.h"
#include "vision/ReferenceSet.h"
#include "results/PreviewSamples.h"
#include "results/ProviderBanner.h"
#include "results/ResultsView.h"

#include "CatalogServer.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <qcoro/qcorotask.h>

#include <cstdio>
#include <functional>
#include <algorithm>
#include <optional>
#include <utility>

namespace {

void waitUntil(const std::function<bool()>& done) {
    const QDeadlineTimer limit(10000);
    while (!done() && !limit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    QCoreApplication::processEvents();
}

QLabel* label(const QString& text, TextStyle style, const QColor& colour, QWidget* parent) {
    auto* out = new QLabel(text, parent);
    out->setTextFormat(Qt::PlainText);
    out->setFont(Typography::uiFont(style, ActiveTheme::isDark()));
    QPalette p = out->palette();
    p.setColor(QPalette::WindowText, colour);
    out->setPalette(p);
    return out;
}

// One colour of the theme: a rounded swatch with its name and value.
class Swatch final : public QWidget {
public:
    Swatch(const DynamicColor& colour, const QString& title, QWidget* parent) : QWidget(parent), colour_(colour) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 44, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(label(title, TextStyle::caption, ActiveTheme::ink(), this));
        const Palette::Packed value = ActiveTheme::isDark() ? colour.dark : colour.light;
        layout->addWidget(
            label(QStringLiteral("#%1").arg(value, 6, 16, QLatin1Char('0')).toUpper(), TextStyle::caption2,
                  ActiveTheme::muted(), this));
        setFixedWidth(76);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(ActiveTheme::rule().color(), 1));
        painter.setBrush(colour_.color());
        painter.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, 38), 7, 7);
    }

private:
    DynamicColor colour_;
};

// The theme's colours, text styles, buttons and icons in one window.
class ThemeSampler final : public QWidget {
public:
    ThemeSampler() {
        setWindowTitle(QStringLiteral("Theme"));
        setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 20, 24, 24);
        layout->setSpacing(14);
        layout->addWidget(label(ActiveTheme::isDark() ? QStringLiteral("Theme, dark") : QStringLiteral("Theme, light"),
                                TextStyle::title1, ActiveTheme::ink(), this));

        auto* swatches = new QHBoxLayout;
        swatches->setSpacing(8);
        const std::pair<DynamicColor, const char*> colours[] = {
            {ActiveTheme::paper(), "paper"},         {ActiveTheme::surface(), "surface"},
            {ActiveTheme::ink(), "ink"},             {ActiveTheme::muted(), "muted"},
            {ActiveTheme::rule(), "rule"},           {ActiveTheme::accent(), "accent"},
            {ActiveTheme::onAccent(), "onAccent"},   {ActiveTheme::selection(), "selection"},
            {ActiveTheme::review(), "review"},       {ActiveTheme::controlFill(), "controlFill"},
            {ActiveTheme::focusFill(), "focusFill"}, {ActiveTheme::accentWash(), "accentWash"},
            {ActiveTheme::placeholder(), "placeholder"},
        };
        for (const auto& [colour, name] : colours)
            swatches->addWidget(new Swatch(colour, QString::fromLatin1(name), this));
        swatches->addStretch();
        layout->addLayout(swatches);

        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(10);
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
        auto* primary = new QPushButton(QStringLiteral("Choose Folder…"), this);
        auto* pressed = new QPushButton(QStringLiteral("Pressed"), this);
        auto* disabled = new QPushButton(QStringLiteral("Disabled"), this);
        for (QPushButton* b : {primary, pressed, disabled})
            PrimaryButton::apply(b);
        pressed->setDown(true);
        disabled->setEnabled(false);
        for (QPushButton* b : {cancel, primary, pressed, disabled})
            buttons->addWidget(b);
        buttons->addStretch();
        layout->addLayout(buttons);

        const std::pair<TextStyle, const char*> styles[] = {
            {TextStyle::largeTitle, "Large title 26"}, {TextStyle::title1, "Title 22"},
            {TextStyle::title2, "Title 2, 17"},      {TextStyle::title3, "Title 3, 15"},
            {TextStyle::headline, "Headline 13"},    {TextStyle::body, "Body 13: the quick brown fox"},
            {TextStyle::callout, "Callout 12"},      {TextStyle::subheadline, "Subheadline 11"},
            {TextStyle::caption, "Caption 10"},
        };
        auto* text = new QHBoxLayout;
        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        for (const auto& [style, sample] : styles)
            column->addWidget(label(QString::fromUtf8(sample), style, ActiveTheme::ink(), this));
        column->addWidget(label(QStringLiteral("Muted secondary text"), TextStyle::body, ActiveTheme::muted(), this));
        column->addWidget(label(QStringLiteral("Needs review"), TextStyle::body, ActiveTheme::review(), this));
        text->addLayout(column);
        text->addStretch();
        layout->addLayout(text);

        // Every icon at the bar size, then one icon at several sizes.
        auto* icons = new QGridLayout;
        icons->setSpacing(8);
        const QStringList names = Icons::names();
        const int columns = 24;
        for (int i = 0; i < names.size(); ++i) {
            auto* view = new IconView(names[i], i % 7 == 0 ? ActiveTheme::accent() : ActiveTheme::ink(),
                                      Icons::barIconSide, this);
            view->setFrame(QSize(20, 20));
            view->setToolTip(names[i]);
            icons->addWidget(view, i / columns, i % columns);
        }
        layout->addLayout(icons);
        auto* sizes = new QHBoxLayout;
        for (const int side : {12, 14, 16, 20, 28, 40}) {
            auto* view = new IconView(QStringLiteral("magnifyingglass"), ActiveTheme::muted(), side, this);
            view->setFrame(QSize(side, side));
            sizes->addWidget(view);
        }
        sizes->addStretch();
        layout->addLayout(sizes);
        layout->addStretch();
    }
};

// A labelled reference set of the sample families and a pilot report of one
// model on it, where the vision controller reads them: the Vision Tags
// window then shows a report as after a real pilot.
void writeVisionFiles() {
    const QString data = AppModel::dataDirectory();
    const QString serif = QStringLiteral("Serif");
    const QString sans = QStringLiteral("Sans Serif");
    ReferenceSet reference;
    reference.families = {QStringLiteral("Cantarell"), QStringLiteral("Comic Neue"), QStringLiteral("EB Garamond"),
                          QStringLiteral("JetBrains Mono"), QStringLiteral("Lobster Two")};
    reference.labels[QStringLiteral("Cantarell")] = {sans, {QStringLiteral("Clean"), QStringLiteral("Screen")}};
    reference.labels[QStringLiteral("Comic Neue")] = {QStringLiteral("Handwritten"), {QStringLiteral("Casual")}};
    reference.labels[QStringLiteral("EB Garamond")] = {serif, {QStringLiteral("Book"), QStringLiteral("Text")}};
    reference.labels[QStringLiteral("JetBrains Mono")] = {sans, {QStringLiteral("Technical")}};
    reference.save(QDir(data).filePath(QStringLiteral("reference-set.json")));

    PilotReport report;
    report.model = QStringLiteral("claude-haiku-5-5");
    report.date = QStringLiteral("2026-12-17T09:00:00Z");
    report.promptVersion = 3;
    report.inputTokens = 7412;
    report.outputTokens = 388;
    report.results[QStringLiteral("Cantarell")] = {QString(), sans, {QStringLiteral("Clean"), QStringLiteral("Screen")}, report.model};
    report.results[QStringLiteral("Comic Neue")] = {QString(), QStringLiteral("Handwritten"), {QStringLiteral("Casual")}, report.model};
    report.results[QStringLiteral("EB Garamond")] = {QString(), serif, {QStringLiteral("Book")}, report.model};
    report.failures[QStringLiteral("JetBrains Mono")] = QStringLiteral("The answer did not match the tag list: Code is not a use tag");
    report.failures[QStringLiteral("Lobster Two")] = QStringLiteral("HTTP 529: Overloaded");
    report.save(PilotReport::path(data, report.model));
}

// Closes a window and lets it go at once, so that opening its id again
// makes a new one instead of finding the one about to be deleted.
void dismiss(QWidget* window) {
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool save(QWidget& window, const QString& folder, const QString& name) {
    window.show();
    waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); });
    // Layouts settle in turns (a pane's content, then the scroll areas in it).
    for (int turn = 0; turn < 5; ++turn) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
    // A first drawing asks for the samples on screen; they are drawn once
    // they are ready.
    window.grab();
    PreviewQueue::shared().waitForDone(20000);
    QCoreApplication::processEvents();
    // The results list starts a cell's new picture after its resting pause:
    // wait for every one asked for, drawing again as they arrive, so no
    // cell is caught showing its older picture.
    std::vector<const PreviewSamples*> lists;
    for (const ResultsView* view : window.findChildren<ResultsView*>()) {
        if (const auto* samples = dynamic_cast<const PreviewSamples*>(view->samples()))
            lists.push_back(samples);
    }
    // A preview view, too, shows its older picture, stretched, until the
    // image for its new key is in the store after its pause.
    const auto previewsDrawn = [&] {
        const QList<PreviewView*> views = window.findChildren<PreviewView*>();
        return std::all_of(views.begin(), views.end(), [](PreviewView* view) {
            return !view->isVisible() || view->loader().key().isEmpty() ||
                   !PreviewCache::shared().image(view->loader().key()).isNull();
        });
    };
    for (int turn = 0; turn < 3; ++turn) {
        waitUntil([&] {
            return previewsDrawn() && std::all_of(lists.begin(), lists.end(), [](const PreviewSamples* list) {
                       return list->pending() == 0;
                   });
        });
        window.grab();
        PreviewQueue::shared().waitForDone(20000);
        QCoreApplication::processEvents();
    }
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    const bool ok = window.grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

// The main window's sheets and alert, each as it opens, and the window with
// the missing-files banner and a toast.
bool saveSheets(MainWindow& window, AppModel& model, const QString& folder, const QString& tone) {
    bool ok = true;
    // The welcome of the first run is shown by the window itself; close it
    // so that it does not stand over the others.
    if (QDialog* first = window.presenter()->currentDialog())
        first->reject();
    const auto sheet = [&](QDialog* dialog, const QString& name) {
        ok = save(*dialog, folder, QStringLiteral("sheet-%1-%2").arg(name, tone)) && ok;
        dialog->reject();
        delete dialog;
    };
    const bool needed = model.needsLibraryFolder();
    model.needsLibraryFolder.set(true);
    sheet(new WelcomeView(model, SampleFonts::folder(), &window), QStringLiteral("welcome"));
    model.needsLibraryFolder.set(needed);

    const std::vector<LibraryProblem> problems = model.problems();
    sheet(new ProblemsView(model, &window), QStringLiteral("problems-empty"));
    model.problems.set({{QStringLiteral("/home/user/Fonts/Display/Broken Grotesk Bold.otf"), QString()},
                        {QStringLiteral("/home/user/Fonts/") + QStringLiteral("A very long folder/").repeated(12) +
                             QStringLiteral("Truncated.ttf"),
                         QString()},
                        // A name with nowhere to break but anywhere.
                        {QStringLiteral("/home/user/Fonts/Archive/KestovaExperimentalDisplayCondensedExtraBold"
                                        "ItalicAlternateSwashesVersion3DraftDoNotDistribute.otf"),
                         QString()}});
    sheet(new ProblemsView(model, &window), QStringLiteral("problems"));
    model.problems.set(problems);

    AppModel::CollectionPrompt prompt;
    prompt.families = {QStringLiteral("Inter"), QStringLiteral("Lora"), QStringLiteral("Space Mono")};
    auto* naming = new CollectionNameSheet(model, prompt, &window);
    naming->nameField()->setText(QStringLiteral(" favorites "));
    sheet(naming, QStringLiteral("collection-name"));

    QMessageBox* alert = plainMessageBox(&window, SheetPresenter::errorTitle,
                                         QStringLiteral("Could not make the collection: the collections file is "
                                                        "not valid JSON. Nothing was saved."));
    alert->setIcon(QMessageBox::Warning);
    alert->addButton(QMessageBox::Ok);
    sheet(alert, QStringLiteral("alert"));

    // The sidebar's sheets: naming a smart collection with a name in use,
    // and the colour and icon of a collection that stores older names.
    const FamilyFilter chosen = model.filter();
    model.filter.modify([](FamilyFilter& filter) {
        filter.classes = {QStringLiteral("Serif")};
        filter.groups[QStringLiteral("Weight")] = {QStringLiteral("Bold")};
    });
    auto* smartName = new SmartCollectionNameSheet(model, AppModel::SmartPrompt{}, &window);
    smartName->nameField()->setText(QStringLiteral("Favorites"));
    sheet(smartName, QStringLiteral("smart-name"));
    CollectionFile::Collection styled;
    styled.id = QStringLiteral("screenshot");
    styled.name = QStringLiteral("Favorites");
    styled.color = QStringLiteral("red");
    styled.icon = QStringLiteral("bolt");
    sheet(new CollectionStyleSheet(model, styled, &window), QStringLiteral("collection-style"));

    // The sidebar with its sections open and a glyph search.
    if (auto* sidebar = window.content()->findChild<SidebarView*>()) {
        sidebar->openFilters.set({QStringLiteral("Class"), QStringLiteral("Foundry"), QStringLiteral("Weight"),
                                  QStringLiteral("Glyph")});
        model.glyphText.set(QStringLiteral("\u00e9 U+2192"));
        waitUntil([&] { return model.filter().glyphMatches.has_value() && !model.glyphStatus().has_value(); });
        sidebar->refreshNow();
        ok = save(window, folder, QStringLiteral("main-sidebar-open-%1").arg(tone)) && ok;
        model.glyphText.set(QString());
        sidebar->openFilters.set({});
    }
    model.filter.set(chosen);

    // The add-link sheet with a link typed, and the link progress banner.
    auto* linking = new AddLinkSheet(model, &window);
    linking->linkField()->setText(QStringLiteral("https://github.com/owner/type-specimens"));
    sheet(linking, QStringLiteral("add-link"));
    model.linkProgress.set(QStringLiteral("owner/type-specimens: Downloaded 12 of 48"));
    ok = save(window, folder, QStringLiteral("main-link-progress-%1").arg(tone)) && ok;
    model.linkProgress.set(std::nullopt);

    model.missingActive.set({QStringLiteral("/gone/A.otf"), QStringLiteral("/gone/B.otf")});
    model.showToast(QStringLiteral("Turned on 3 families"));
    const QDeadlineTimer settled(400);
    waitUntil([&] { return settled.hasExpired(); });
    ok = save(window, folder, QStringLiteral("main-banner-toast-%1").arg(tone)) && ok;
    model.missingActive.set({});
    // A toast longer than the results column: the outcome of refreshing
    // four linked libraries, wrapped inside the column.
    model.showToast(QStringLiteral(
        "Added 4 families. type-foundry/display-fonts: 2 added, 0 updated, 0 removed. type-foundry/text-fonts: 1 "
        "added, 3 updated, 0 removed. https://fonts.example.org/archive/: 0 added, 0 updated, 1 removed. "
        "s3://fontsbucket/: 1 added, 0 updated, 0 removed."));
    const QDeadlineTimer wrapped(400);
    waitUntil([&] { return wrapped.hasExpired(); });
    ok = save(window, folder, QStringLiteral("main-long-toast-%1").arg(tone)) && ok;
    model.toast.set(std::nullopt);
    return ok;
}

// The catalog the harness serves in place of the real service: families of
// Debian's font packages, the sample families among them, each with its
// styles and its makers as its own files name them.
void serveCatalog(testsupport::CatalogServer& server) {
    struct Family {
        const char* name;
        const char* category;
        QStringList designers;
        QStringList styles;
        const char* file;
    };
    const QStringList regularBold{QStringLiteral("400"), QStringLiteral("700")};
    const QStringList fourStyles{QStringLiteral("400"), QStringLiteral("400i"), QStringLiteral("700"),
                                 QStringLiteral("700i")};
    const Family families[] = {
        {"Lato", "Sans Serif", {QStringLiteral("Lukasz Dziedzic")},
         {QStringLiteral("100"), QStringLiteral("300"), QStringLiteral("400"), QStringLiteral("400i"),
          QStringLiteral("700"), QStringLiteral("900")},
         "/usr/share/fonts/truetype/lato/Lato-Regular.ttf"},
        {"Open Sans", "Sans Serif", {}, fourStyles, "/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf"},
        {"Vollkorn", "Serif", {QStringLiteral("Friedrich Althausen")}, fourStyles,
         "/usr/share/fonts/truetype/vollkorn/Vollkorn-Regular.ttf"},
        {"Quicksand", "Sans Serif", {}, {QStringLiteral("300"), QStringLiteral("400"), QStringLiteral("500"),
                                         QStringLiteral("700")},
         "/usr/share/fonts/truetype/quicksand/Quicksand-Regular.ttf"},
        {"Dancing Script", "Handwriting", {QStringLiteral("Pablo Impallari")}, regularBold,
         "/usr/share/fonts/opentype/dancingscript/DancingScript-Regular.otf"},
        {"Lobster Two", "Display", {QStringLiteral("Pablo Impallari")}, fourStyles,
         "/usr/share/fonts/opentype/lobstertwo/LobsterTwo-Regular.otf"},
        {"EB Garamond", "Serif", {QStringLiteral("Georg Duffner")}, fourStyles,
         "/usr/share/fonts/opentype/ebgaramond/EBGaramond12-Regular.otf"},
        {"Cantarell", "Sans Serif", {QStringLiteral("Dave Crossland")}, regularBold,
         "/usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf"},
        {"JetBrains Mono", "Monospace", {QStringLiteral("JetBrains")}, fourStyles,
         "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf"},
    };
    std::vector<std::string> catalog;
    int popularity = 1;
    for (const Family& family : families) {
        catalog.push_back(testsupport::CatalogServer::entry(family.name, popularity++, family.category,
                                                            family.designers, family.styles));
        const QString file = QString::fromUtf8(family.file);
        server.setFiles(family.name, {{file.section(QLatin1Char('/'), -1).toStdString(), file.toStdString()}});
    }
    server.setCatalog(catalog);
}

// The suggestions, with the feature turned on for the drawing: the window
// for the whole library and for one family, and the For You section, once
// the background tagger has fetched the shown families' specimens.
bool saveSuggestions(KestovaApp& app, AppModel& model, const QString& folder, const QString& tone) {
    Features::setSuggestionsForTesting(true);
    SuggestionEngine& engine = SuggestionEngine::shared();
    engine.setSleep([](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; });
    const auto settled = [&] {
        waitUntil([&] { return !engine.catalog().empty() && !engine.loadingCatalog(); });
        waitUntil([&] { return !engine.taggerRunning(); });
        const QDeadlineTimer redraw(300);
        waitUntil([&] { return redraw.hasExpired(); });
    };
    bool ok = true;
    QString seed;
    for (const FamilySummary& family : model.families()) {
        if (family.familyClass) {
            seed = family.name;
            break;
        }
    }
    for (const QString& value : {QString(), seed}) {
        QWidget* window = app.scenes().open(QStringLiteral("suggestions"), value);
        window->resize(960, 720);
        window->show();
        settled();
        const QString name = value.isEmpty() ? QStringLiteral("suggestions-for-you-%1").arg(tone)
                                             : QStringLiteral("suggestions-more-like-%1").arg(tone);
        ok = save(*window, folder, name) && ok;
        if (value.isEmpty()) {
            // A family hidden: the undo bar and the count of hidden families.
            const std::vector<Suggestions::Row> rows = engine.rows(model, std::nullopt);
            if (!rows.empty() && !rows[0].families.empty()) {
                engine.notForMe(rows[0].families[0].family, rows[0].cluster);
                ok = save(*window, folder, QStringLiteral("suggestions-hidden-%1").arg(tone)) && ok;
                engine.undoNotForMe();
            }
        }
        dismiss(window);
    }
    Themed section([&model]() -> QWidget* { return new GoogleForYouShelf(model); });
    section.resize(960, 480);
    section.show();
    settled();
    ok = save(section, folder, QStringLiteral("suggestions-section-%1").arg(tone)) && ok;
    section.close();
    Features::setSuggestionsForTesting(false);
    return ok;
}

// The catalog in the main window: the provider banner while the catalog
// fails and while it loads, then its rows with their previews, and the
// detail pane of a family that is not in the library.
bool saveCatalog(MainWindow& window, AppModel& model, testsupport::CatalogServer& server, const QString& folder,
                 const QString& tone) {
    auto* sidebar = window.content()->findChild<SidebarView*>();
    auto* banner = window.content()->findChild<ProviderBanner*>();
    if (!sidebar || !banner) {
        std::printf("FAILED the catalog: no sidebar or banner\n");
        return false;
    }
    bool ok = true;
    const AppModel::ViewMode mode = model.viewMode();
    model.viewMode.set(AppModel::ViewMode::rows);
    model.showDetail.set(false);
    // Nothing in memory, so a failed load shows as failed.
    model.applyGoogleCatalog({});
    QCoro::waitFor(model.refreshProviderFamilies());
    model.refilter();
    const auto state = [&] { return model.googleLoad().state; };

    server.setMetadataStatus(503);
    sidebar->catalogRow()->click();
    waitUntil([&] { return state() == ProviderLoad::State::failed; });
    ok = save(window, folder, QStringLiteral("catalog-failed-%1").arg(tone)) && ok;

    // Try Again while the service holds its answer.
    server.setMetadataStatus(200);
    server.hold(true, false);
    banner->button()->click();
    waitUntil([&] { return state() == ProviderLoad::State::loading; });
    ok = save(window, folder, QStringLiteral("catalog-loading-%1").arg(tone)) && ok;
    server.hold(false, false);

    // The rows, once every preview shown has arrived.
    waitUntil([&] { return state() == ProviderLoad::State::loaded && !model.providerFamilies().empty(); });
    waitUntil([&] {
        for (const FamilySummary& row : model.visible()) {
            if (row.id < 0 && row.repPath.isEmpty())
                return false;
        }
        return !model.visible().empty();
    });
    ok = save(window, folder, QStringLiteral("catalog-rows-%1").arg(tone)) && ok;

    // A family of the catalog that is not in the library, in the detail pane.
    for (const FamilySummary& row : model.visible()) {
        if (row.name == QStringLiteral("Lato"))
            model.focusedID.set(row.id);
    }
    model.showDetail.set(true);
    waitUntil([&] {
        const auto* pane = window.findChild<FamilyDetailView*>();
        return pane && !pane->loader().isLoading();
    });
    ok = save(window, folder, QStringLiteral("catalog-details-%1").arg(tone)) && ok;

    model.showDetail.set(false);
    model.focusedID.set(std::nullopt);
    model.filter.modify([](FamilyFilter& filter) { filter.setPlace(FamilyFilter::Place::all()); });
    model.viewMode.set(mode);
    return ok;
}

} // namespace

// One family in the detail pane, light and dark, once the samples of the
// style rows in view are drawn; then scrolled to its last styles.
bool saveDetailsOf(MainWindow& window, AppModel& model, ThemeStore& store, const QString& name, const QString& prefix,
                   const QString& folder) {
    if (QDialog* first = window.presenter()->currentDialog())
        first->reject();
    std::optional<std::int64_t> id;
    waitUntil([&] {
        for (const FamilySummary& row : model.visible()) {
            if (row.name == name)
                id = row.id;
        }
        return id.has_value();
    });
    if (!id) {
        std::printf("FAILED the details of %s: no such family\n", qPrintable(name));
        return false;
    }
    model.focusedID.set(*id);
    model.showDetail.set(true);
    bool ok = true;
    for (const auto appearance : {ThemeStore::Appearance::light, ThemeStore::Appearance::dark}) {
        store.setAppearance(appearance);
        waitUntil([&] { return !store.applyPending(); });
        const QString tone = ThemeStore::toString(appearance).toLower();
        auto* pane = window.findChild<FamilyDetailView*>();
        waitUntil([&] { return pane && !pane->loader().isLoading() && !pane->samples().isEmpty() && pane->samples()[0]; });
        if (!pane)
            return false;
        pane->verticalScrollBar()->setValue(pane->widget()->findChild<QWidget*>(QStringLiteral("styles"))->y());
        ok = save(window, folder, QStringLiteral("%1-details-styles-%2").arg(prefix, tone)) && ok;
        pane->verticalScrollBar()->setValue(pane->verticalScrollBar()->maximum());
        ok = save(window, folder, QStringLiteral("%1-details-end-%2").arg(prefix, tone)) && ok;
        pane->verticalScrollBar()->setValue(0);
        ok = save(window, folder, QStringLiteral("%1-details-top-%2").arg(prefix, tone)) && ok;
    }
    return ok;
}

// The first families of the list, at most count of them, for the windows
// that compare families.
FamilyList firstShown(AppModel& model, std::size_t count) {
    FamilyList shown;
    for (std::size_t i = 0; i < model.visible().size() && shown.size() < count; ++i) {
        if (const auto family = model.family(model.visible()[i].id))
            shown.push_back(*family);
    }
    return shown;
}

// The comparison window: empty, one family, two and four side by side, four
// stacked; light and dark.
bool saveCompare(KestovaApp& app, ThemeStore& store, const QString& folder) {
    AppModel& model = app.model();
    const FamilyList shown = firstShown(model, 4);
    bool ok = true;
    for (const auto appearance : {ThemeStore::Appearance::light, ThemeStore::Appearance::dark}) {
        store.setAppearance(appearance);
        waitUntil([&] { return !store.applyPending(); });
        const QString tone = ThemeStore::toString(appearance).toLower();
        QWidget* window = app.scenes().open(QStringLiteral("compare"));
        window->resize(1180, 820);
        const auto view = [&] { return window->findChild<CompareView*>(); };
        const auto settled = [&] {
            if (!view())
                return false;
            for (ComparePane* pane : view()->panes()) {
                if (pane->paragraphBlock()->image().isNull() || pane->alphabetBlock()->image().isNull() ||
                    !pane->preview()->loader().picture() || !pane->metrics())
                    return false;
            }
            return true;
        };
        const std::pair<std::size_t, QString> cases[] = {{0, QStringLiteral("empty")}, {1, QStringLiteral("one")},
                                                         {2, QStringLiteral("two")}, {4, QStringLiteral("four")}};
        for (const auto& [count, name] : cases) {
            model.compare(FamilyList(shown.begin(), shown.begin() + std::min(count, shown.size())));
            waitUntil(settled);
            ok = save(*window, folder, QStringLiteral("compare-%1-%2").arg(name, tone)) && ok;
        }
        if (view()) {
            view()->stackedButton()->click();
            waitUntil(settled);
            ok = save(*window, folder, QStringLiteral("compare-four-stacked-%1").arg(tone)) && ok;
            view()->sideBySideButton()->click();
            // The smallest window: the settings bar on as many lines as it needs.
            window->resize(window->minimumSize());
            model.compare(FamilyList(shown.begin(), shown.begin() + std::min<std::size_t>(2, shown.size())));
            waitUntil(settled);
            ok = save(*window, folder, QStringLiteral("compare-minimum-%1").arg(tone)) && ok;
            window->resize(1180, 820);
        }
        window->close();
    }
    return ok;
}

// The main window and Compare as they open on a laptop's screen under a real
// window manager: the whole screen, frames and title bars included, light and
// dark. The main window keeps the size it opens with, so its first fit shows.
bool saveLaptop(KestovaApplication& application, const QString& folder) {
    ThemeStore& store = ThemeStore::shared();
    // A later start: the welcome sheet of the first would stand over the
    // window (it is drawn on its own with the other sheets).
    AppPaths::markWelcomeSeen(AppPaths::defaults());
    KestovaApp app(application, AppPaths::defaults());
    AppModel& model = app.model();
    auto* window = static_cast<MainWindow*>(app.scenes().open(QStringLiteral("main")));
    waitUntil([&] { return model.isReady(); });
    // The window manager has framed the window and the fit has counted it.
    const auto framed = [](QWidget* w) {
        return w->windowHandle() && w->windowHandle()->isExposed() && w->frameGeometry() != w->geometry() &&
               w->screen()->availableGeometry().contains(w->frameGeometry());
    };
    waitUntil([&] { return framed(window); });
    const auto shoot = [&](const QString& name) {
        for (int turn = 0; turn < 5; ++turn) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
        PreviewQueue::shared().waitForDone(20000);
        // The window manager draws its frames in its own time.
        const QDeadlineTimer drawn(500);
        waitUntil([&] { return drawn.hasExpired(); });
        const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
        const bool saved = window->screen()->grabWindow(0).save(path);
        std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
        return saved;
    };
    const FamilyList shown = firstShown(model, 2);
    bool ok = true;
    for (const auto appearance : {ThemeStore::Appearance::light, ThemeStore::Appearance::dark}) {
        store.setAppearance(appearance);
        waitUntil([&] { return !store.applyPending(); });
        const QString tone = ThemeStore::toString(appearance).toLower();
        window->raise();
        window->activateWindow();
        ok = shoot(QStringLiteral("laptop-main-%1").arg(tone)) && ok;
        model.compare(shown);
        QWidget* compare = app.scenes().open(QStringLiteral("compare"));
        waitUntil([&] { return framed(compare); });
        ok = shoot(QStringLiteral("laptop-compare-%1").arg(tone)) && ok;
        dismiss(compare);
    }
    window->close();
    return ok;
}

int main(int argc, char** argv) {
    KestovaApplication application(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: kestova-screenshots OUTPUT-FOLDER [--library FOLDER] [--prefix NAME] "
                             "[--main-only | --laptop | --details-of FAMILY]\n");
        return 2;
    }
    const QString folder = args.takeFirst();
    QString library;
    QString prefix = QStringLiteral("main");
    bool mainOnly = false;
    QString detailsOf;
    bool laptop = false;
    while (!args.isEmpty()) {
        const QString arg = args.takeFirst();
        if (arg == QStringLiteral("--library") && !args.isEmpty())
            library = args.takeFirst();
        else if (arg == QStringLiteral("--prefix") && !args.isEmpty())
            prefix = args.takeFirst();
        else if (arg == QStringLiteral("--main-only"))
            mainOnly = true;
        else if (arg == QStringLiteral("--details-of") && !args.isEmpty())
            detailsOf = args.takeFirst();
        else if (arg == QStringLiteral("--laptop"))
            laptop = true;
    }
    QDir().mkpath(folder);
    if (!library.isEmpty())
        AppPaths::defaults().setValue(AppPaths::libraryRootKey, library);
    // The font catalog comes from a server on this machine, never from the
    // real service.
    testsupport::CatalogServer catalog;
    serveCatalog(catalog);
    AppPaths::defaults().setValue(GoogleFonts::catalogOriginKey, catalog.origin());
    AppPaths::defaults().setValue(GoogleFonts::fileHostKey, testsupport::CatalogServer::fileHost());

    if (laptop)
        return saveLaptop(application, folder) ? 0 : 1;

    ThemeStore& store = ThemeStore::shared();
    bool ok = true;
    if (!mainOnly) {
        // The first-run white theme, then a tinted one, each light and dark.
        const std::pair<std::optional<Palette::Packed>, QString> seeds[] = {{store.seed(), QString()},
                                                                            {0x3E63DD, QStringLiteral("indigo-")}};
        for (const auto& [seed, tint] : seeds) {
            store.setSeed(seed);
            for (const auto appearance : {ThemeStore::Appearance::light, ThemeStore::Appearance::dark}) {
                store.setAppearance(appearance);
                waitUntil([&] { return !store.applyPending(); });
                ThemeSampler sampler;
                sampler.resize(1040, 560);
                const QString name =
                    QStringLiteral("theme-%1%2").arg(tint, ThemeStore::toString(appearance).toLower());
                ok = save(sampler, folder, name) && ok;
            }
        }
    }

    if (!mainOnly)
        writeVisionFiles();

    // The program itself: its main window on the library (the first show
    // starts the model), in each layout, without and with the details pane,
    // light and dark, and at its narrowest.
    KestovaApp app(application, AppPaths::defaults());
    AppModel& model = app.model();
    auto* window = static_cast<MainWindow*>(app.scenes().open(QStringLiteral("main")));
    waitUntil([&] { return model.isReady(); });
    window->resize(1320, 860);
    if (!detailsOf.isEmpty()) {
        const int result = saveDetailsOf(*window, model, store, detailsOf, prefix, folder) ? 0 : 1;
        window->close();
        return result;
    }
    for (const auto appearance : {ThemeStore::Appearance::light, ThemeStore::Appearance::dark}) {
        store.setSeed(std::nullopt);
        store.setAppearance(appearance);
        waitUntil([&] { return !store.applyPending(); });
        const QString tone = ThemeStore::toString(appearance).toLower();
        for (const auto mode : {AppModel::ViewMode::rows, AppModel::ViewMode::grid, AppModel::ViewMode::list}) {
            model.viewMode.set(mode);
            for (const bool details : {false, true}) {
                if (mainOnly && details)
                    continue;
                model.showDetail.set(details);
                if (details && model.visible().size() > 0)
                    model.focusedID.set(model.visible()[0].id);
                // The pane shows what it loads of the family.
                waitUntil([&] {
                    const auto* pane = window->findChild<FamilyDetailView*>();
                    return !pane || !pane->loader().isLoading();
                });
                const QString name = QStringLiteral("%1-%2-%3%4").arg(prefix, toString(mode).toLower(), tone,
                                                                     details ? QStringLiteral("-details") : QString());
                ok = save(*window, folder, name) && ok;
            }
        }
        if (!mainOnly && model.visible().size() > 0) {
            // The glyph browser on the first family, with its first glyph chosen.
            model.showGlyphs(model.visible()[0]);
            auto* glyphs = app.scenes().open(QStringLiteral("glyphs"));
            glyphs->resize(900, 700);
            waitUntil([&] {
                const auto* view = glyphs->findChild<GlyphsView*>();
                return view && !view->faces().empty() && !view->isLoading();
            });
            if (auto* view = glyphs->findChild<GlyphsView*>())
                view->chooseGlyph(int(std::min<qsizetype>(36, view->glyphCount() - 1)));
            ok = save(*glyphs, folder, QStringLiteral("%1-glyphs-%2").arg(prefix, tone)) && ok;
            dismiss(glyphs);
        }
        {
            // Find Duplicates after its scan, also with no library and a big one.
            QWidget* duplicates = app.scenes().open(QStringLiteral("duplicates"));
            duplicates->resize(860, 640);
            waitUntil([&] {
                const auto* view = duplicates->findChild<DuplicatesView*>();
                return view && !view->isScanning();
            });
            ok = save(*duplicates, folder, QStringLiteral("%1-duplicates-%2").arg(prefix, tone)) && ok;
            dismiss(duplicates);

            // Export CSS before any request, then for the first families.
            if (!model.cssExport()) {
                QWidget* empty = app.scenes().open(QStringLiteral("css-export"));
                empty->resize(900, 640);
                ok = save(*empty, folder, QStringLiteral("%1-css-export-empty-%2").arg(prefix, tone)) && ok;
                dismiss(empty);
            }
            FamilyList chosen;
            for (std::size_t i = 0; i < model.visible().size() && i < 4; ++i)
                chosen.push_back(model.visible()[i]);
            model.exportCSS(chosen, std::nullopt);
            QWidget* css = app.scenes().open(QStringLiteral("css-export"));
            css->resize(900, 640);
            waitUntil([&] {
                const auto* view = css->findChild<CSSExportView*>();
                return view && !view->isLoading();
            });
            ok = save(*css, folder, QStringLiteral("%1-css-export-%2").arg(prefix, tone)) && ok;
            dismiss(css);
        }
        {
            // Settings: the whole form as well as the window, which the
            // screen caps; with a tinted theme too, for the tint picker.
            std::vector<std::pair<std::optional<Palette::Packed>, QString>> seeds{{std::nullopt, QString()}};
            if (!mainOnly)
                seeds.emplace_back(0x3E63DD, QStringLiteral("indigo-"));
            for (const auto& [seed, tint] : seeds) {
                store.setSeed(seed);
                store.setAppearance(appearance);
                waitUntil([&] { return !store.applyPending(); });
                QWidget* settings = app.scenes().open(QStringLiteral("settings"));
                ok = save(*settings, folder, QStringLiteral("%1-settings-%2%3").arg(prefix, tint, tone)) && ok;
                if (auto* view = qobject_cast<SettingsView*>(settings)) {
                    const QString path = QDir(folder).filePath(
                        QStringLiteral("%1-settings-form-%2%3.png").arg(prefix, tint, tone));
                    const bool saved = view->form()->grab().save(path);
                    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
                    ok = saved && ok;
                }
                dismiss(settings);
            }
            store.setSeed(std::nullopt);
            store.setAppearance(appearance);
            waitUntil([&] { return !store.applyPending(); });
            if (!mainOnly) {
                // The folder rows as they look with a watched folder (its
                // path longer than the row) and a linked library; shown
                // only, nothing of it is stored or read.
                const QStringList folders = model.extraRoots();
                const auto links = model.linkedLibraries();
                model.extraRoots.set({QDir::homePath() + QStringLiteral("/Documents/Type Foundry Archive/Client "
                                                                         "Work 2019–2024/Licensed Families/Desktop")});
                LibrarySource::Manifest linked(LibrarySource::Link{LibrarySource::Link::Kind::github,
                                                                   QStringLiteral("studio/brand-fonts"), {},
                                                                   QStringLiteral("HEAD"), {}});
                linked.fontCount = 24;
                model.linkedLibraries.set({linked});
                QWidget* settings = app.scenes().open(QStringLiteral("settings"));
                if (auto* view = qobject_cast<SettingsView*>(settings)) {
                    const QString path = QDir(folder).filePath(
                        QStringLiteral("%1-settings-folders-%2.png").arg(prefix, tone));
                    ok = save(*settings, folder, QStringLiteral("%1-settings-folders-window-%2").arg(prefix, tone)) && ok;
                    const bool saved = view->form()->grab().save(path);
                    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
                    ok = saved && ok;
                }
                dismiss(settings);
                model.extraRoots.set(folders);
                model.linkedLibraries.set(links);

                QWidget* privacy = app.scenes().open(QStringLiteral("privacy"));
                privacy->resize(760, 720);
                ok = save(*privacy, folder, QStringLiteral("%1-privacy-%2").arg(prefix, tone)) && ok;
                dismiss(privacy);
            }
        }
        {
            // The reference set with its first family labelled: a class and
            // two tags chosen, the sheet drawn.
            QWidget* reference = app.scenes().open(ReferenceView::sceneID);
            reference->resize(1000, 1040);
            auto* view = reference->findChild<ReferenceView*>();
            const auto settled = [&] {
                waitUntil([&] { return !view->presenter().isLoading() && !view->presenter().isDrawing(); });
            };
            settled();
            ReferencePresenter& presenter = view->presenter();
            if (presenter.current() && presenter.currentFamily() && !presenter.currentLabel()) {
                presenter.chooseClass(QStringLiteral("Serif"));
                presenter.toggleTag(QStringLiteral("Book"));
                presenter.toggleTag(QStringLiteral("Text"));
                presenter.step(1);
                presenter.step(-1);
                settled();
            }
            ok = save(*reference, folder, QStringLiteral("%1-reference-%2").arg(prefix, tone)) && ok;
            dismiss(reference);
        }
        if (!mainOnly) {
            // Vision Tags with the pilot report; no key is saved in this home.
            QWidget* vision = app.scenes().open(QStringLiteral("vision"));
            vision->resize(640, 800);
            waitUntil([&] {
                const auto* view = vision->findChild<VisionTagsView*>();
                return view && !view->isLoading();
            });
            ok = save(*vision, folder, QStringLiteral("%1-vision-%2").arg(prefix, tone)) && ok;
            dismiss(vision);
        }
        if (!mainOnly) {
            model.showDetail.set(true);
            const QSize size = window->size();
            window->resize(window->minimumSize());
            ok = save(*window, folder, QStringLiteral("%1-narrow-%2").arg(prefix, tone)) && ok;
            window->resize(size);
            ok = saveCatalog(*window, model, catalog, folder, tone) && ok;
            ok = saveSuggestions(app, model, folder, tone) && ok;
            ok = saveSheets(*window, model, folder, tone) && ok;
        }
        model.showDetail.set(false);
    }
    if (!mainOnly)
        ok = saveCompare(app, store, folder) && ok;
    window->close();
    return ok ? 0 : 1;
}
