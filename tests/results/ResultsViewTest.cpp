/*
 * Drives the results area through an AppModel and reads back what is shown: the empty view, the
 * grid or the table, the banners, the focus flag, the words of the empty view and the colours of
 * its symbols. The tests set values on the model, call refilter where the filtered list has to
 * follow, and then look at the views made on that model. Several of them hold a pointer to a child
 * widget across a change to prove that it was updated in place. The colour tests also use a
 * ThemeStore, whose change may be applied later, so they wait for its revision to rise before they
 * read a colour.
 */
#include "results/ResultsView.h"

#include "results/EmptyResultsView.h"
#include "results/FamilyCellText.h"
#include "results/FamilyGridView.h"
#include "results/ProviderBanner.h"
#include "theme/ActiveTheme.h"
#include "theme/Icons.h"
#include "theme/ThemeStore.h"
#include "theme/Themed.h"

#include "ResultsTestSupport.h"
#include "WindowWaits.h"
#include "ThemeChange.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace modelfixtures;
using namespace resultsfixtures;
using Mode = AppModel::ViewMode;

namespace {

// An empty list decides before the view mode is looked at. Rows and grid share one kind of
// content, and only list mode has the table.
TEST(ResultsViewChoice, EmptyViewWinsOverEveryMode) {
    EXPECT_EQ(ResultsView::content(true, Mode::rows), ResultsView::Content::empty);
    EXPECT_EQ(ResultsView::content(true, Mode::list), ResultsView::Content::empty);
    EXPECT_EQ(ResultsView::content(false, Mode::list), ResultsView::Content::table);
    EXPECT_EQ(ResultsView::content(false, Mode::rows), ResultsView::Content::grid);
    EXPECT_EQ(ResultsView::content(false, Mode::grid), ResultsView::Content::grid);

    const AppModel::OpenFailure failure{QStringLiteral("~/Fonts"), false, true, false};
    EXPECT_TRUE(ResultsView::showsFolderBanner(failure, false));
    EXPECT_FALSE(ResultsView::showsFolderBanner(failure, true)) << "an empty list tells it in the empty view";
    EXPECT_FALSE(ResultsView::showsFolderBanner(std::nullopt, false));
}

class ResultsViewTest : public ModelTest {};

TEST_F(ResultsViewTest, BannerOverAStaleListAndTheContentFollowsTheModel) {
    AppModel& m = makeModel();
    ResultsView view(m);
    view.resize(800, 600);
    view.show();
    // The families have not been set yet, so there is nothing to list.
    EXPECT_NE(view.currentContent(), view.grid()) << "nothing listed: the empty view";

    m.openFailure.set(AppModel::OpenFailure{QStringLiteral("~/Fonts"), false, true, false});
    // The failure alone does not bring up the banner: with an empty list the empty view reports
    // it.
    EXPECT_FALSE(view.folderBanner()->isVisible());

    m.families.set(numbered(3));
    m.refilter();
    // The failure was not touched since the last check. The banner appears because the list is no
    // longer empty.
    EXPECT_TRUE(view.folderBanner()->isVisible());
    EXPECT_EQ(view.currentContent(), view.grid());

    m.viewMode.set(Mode::list);
    EXPECT_NE(view.currentContent(), view.grid());
    // The banner goes with the failure in table mode too, without a refilter.
    m.openFailure.set(std::nullopt);
    EXPECT_FALSE(view.folderBanner()->isVisible());
}

TEST_F(ResultsViewTest, ASyncsCountsChangeTheStatusLineInPlace) {
    AppModel& m = makeModel();
    m.status.set(QStringLiteral("Checking the library folder"));
    EmptyResultsView view(m);
    view.resize(600, 400);
    view.show();
    // No families and a model not marked ready make the loading state, the one with a spinner and
    // a status line.
    ASSERT_EQ(view.state(), EmptyResults::State::loading);
    // Both pointers are taken before the status changes. A view that built its children anew for
    // each count would start the spinner's turn over again.
    QWidget* spinner = view.findChild<QWidget*>(QStringLiteral("progress"));
    QLabel* status = view.findChild<QLabel*>(QStringLiteral("status"));
    ASSERT_TRUE(spinner);
    ASSERT_TRUE(status);
    for (const QString& text : {QStringLiteral("Reading fonts\u2026 0 of 20,370"),
                                QStringLiteral("Reading fonts\u2026 4,210 of 20,370")}) {
        m.status.set(text);
        EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("progress")), spinner) << "the spinner keeps turning";
        EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("status")), status);
        EXPECT_EQ(status->text(), text);
        EXPECT_EQ(view.shown().status, text);
    }
}

// A search typed with nothing found changes only the words of the empty
// view: its widgets stay, so nothing flickers or loses its place.
TEST_F(ResultsViewTest, ASearchThatFindsNothingChangesTheWordsInPlace) {
    AppModel& m = makeModel();
    // Ready, with families present and a search that leaves none of them, is what makes the state
    // nothingMatches instead of loading.
    m.isReady.set(true);
    m.families.set(numbered(3));
    m.searchText.set(QStringLiteral("qx"));
    m.refilter();
    EmptyResultsView view(m);
    view.resize(600, 400);
    view.show();
    ASSERT_EQ(view.state(), EmptyResults::State::nothingMatches);
    QLabel* title = view.findChild<QLabel*>(QStringLiteral("title"));
    ASSERT_TRUE(title);
    // A QPointer turns null when its widget is deleted. The loop uses it to show that the button
    // stays, the last check to show that it goes.
    const QPointer<QPushButton> clear = view.findChild<QPushButton*>();
    ASSERT_TRUE(clear);
    for (const QString& typed : {QStringLiteral("qxz"), QStringLiteral("qxzw")}) {
        m.searchText.set(typed);
        m.refilter();
        ASSERT_EQ(view.state(), EmptyResults::State::nothingMatches);
        EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("title")), title);
        EXPECT_EQ(title->text(), QStringLiteral("Nothing matches \u201C") + typed + QStringLiteral("\u201D"));
        EXPECT_EQ(view.findChild<QPushButton*>(), clear.data());
    }
    // Another state is another shape.
    m.searchText.set(QString());
    // With neither families nor a search term the view needs other widgets, so the old button has
    // to be deleted.
    m.families.set({});
    m.refilter();
    EXPECT_NE(view.state(), EmptyResults::State::nothingMatches);
    // No events are run after the change, so the button must be gone by the time refilter returns;
    // a deletion put off to the event loop would fail here.
    EXPECT_TRUE(clear.isNull());
}

// A search too long for the title's width: no space to wrap at, a long
// run of words, characters made of two code units or of a letter and its
// mark. The title fits inside the view at every width, keeps its words and
// both quotes, and shows the term's own start and end around an ellipsis.
TEST_F(ResultsViewTest, ALongSearchIsShortenedInTheMiddleOfTheTitle) {
    const QString open = QStringLiteral("Nothing matches \u201C");
    const QString close = QStringLiteral("\u201D");
    // One visible letter made of two code units, e and a combining accent. The emoji below is a
    // surrogate pair. Cutting between the two units would lose the accent in the first case and
    // leave invalid UTF-16 in the second.
    const QString combining = QStringLiteral("e\u0301");
    const QString emoji = QStringLiteral("\U0001F600");
    struct Case {
        const char* what;
        QString term;
    };
    // At 150 or more characters each term is too long for the widest window tried, so the title
    // has to be shortened at every size.
    const std::vector<Case> cases = {
        {"one long word", QString(200, QLatin1Char('x'))},
        {"many words", QStringLiteral("alpha beta gamma ").repeated(30).trimmed()},
        {"two code units each", emoji.repeated(150)},
        {"letters with marks", combining.repeated(150)},
    };
    AppModel& m = makeModel();
    m.isReady.set(true);
    m.families.set(numbered(3));
    EmptyResultsView view(m);
    view.resize(1366, 768);
    view.show();
    ASSERT_TRUE(testsupport::exposed(&view));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m.searchText.set(c.term);
        m.refilter();
        ASSERT_EQ(view.state(), EmptyResults::State::nothingMatches);
        auto* title = view.findChild<QLabel*>(QStringLiteral("title"));
        ASSERT_TRUE(title);
        // The first size comes back at the end, so the title must be fitted again when the room
        // grows as well as when it shrinks.
        for (const QSize size : {QSize(1366, 768), QSize(360, 600), QSize(240, 600), QSize(1366, 768)}) {
            SCOPED_TRACE(testing::Message() << size.width() << " wide");
            view.resize(size);
            // The second round delivers what the first one posted, so that a refit set off by the
            // new layout is done before the title is read.
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("title")), title) << "the same title, fitted again";
            const QString shown = title->text();
            const QRect room = title->contentsRect();
            // Measures the text as the label wraps it. A run without a space that is too long for
            // the line makes the rectangle wider than the room, which the width check below
            // catches.
            const QRect needs =
                title->fontMetrics().boundingRect(room, Qt::TextWordWrap | Qt::AlignHCenter, shown);
            EXPECT_LE(needs.width(), room.width()) << shown.toStdString();
            EXPECT_LE(needs.height(), room.height()) << shown.toStdString();
            EXPECT_LE(needs.height(), 2 * title->fontMetrics().lineSpacing()) << "two lines at most";
            // The label's position is relative to its parent, so it is mapped into the view before
            // the two rectangles are compared.
            const QRect placed(title->mapTo(&view, QPoint()), title->size());
            EXPECT_TRUE(view.rect().contains(placed));
            ASSERT_TRUE(shown.startsWith(open)) << shown.toStdString();
            ASSERT_TRUE(shown.endsWith(close)) << shown.toStdString();
            // Takes off the opening words and both quotes, which leaves the shortened term alone.
            const QString term = shown.mid(open.size(), shown.size() - open.size() - close.size());
            // The ellipsis splits the term into the start and the end that were kept. The position
            // must be above 0: it is -1 when nothing was cut, and 0 when no start was kept.
            const qsizetype cut = term.indexOf(QChar(0x2026));
            ASSERT_GT(cut, 0) << "too long for any width here: " << shown.toStdString();
            // Both parts must be the term's own first and last characters, in their order, not
            // just letters that occur in it.
            EXPECT_TRUE(c.term.startsWith(term.left(cut)));
            EXPECT_TRUE(c.term.endsWith(term.mid(cut + 1)));
            // Fails when the cut leaves half of a surrogate pair.
            EXPECT_TRUE(QStringView(shown).isValidUtf16());
            EXPECT_FALSE(term.mid(cut + 1).startsWith(QChar(0x0301))) << "a mark stays with its letter";
            // The accessible name holds the full term even while the visible title is shortened.
            EXPECT_EQ(title->accessibleName(), open + c.term + close) << "read out whole";
        }
    }
}

TEST_F(ResultsViewTest, FocusFlagFollowsTheListAndNotTheTable) {
    AppModel& m = makeModel();
    m.families.set(numbered(3));
    m.refilter();
    ResultsView view(m);
    // Collects each value the signal carries, so the test can compare the last one published with
    // the flag itself.
    std::vector<bool> published;
    QObject::connect(&view, &ResultsView::resultsHaveFocusChanged, [&](bool f) { published.push_back(f); });
    view.resize(800, 600);
    view.show();
    // A widget gets the keyboard focus only in an active window, so the window is activated before
    // the grid asks for it.
    view.activateWindow();
    QCoreApplication::processEvents();
    view.grid()->setFocus();
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.resultsHaveFocus()) << "the list takes focus when it shows";
    m.viewMode.set(Mode::list);
    // The flag has to fall with the change of mode itself, as no events are run in between.
    EXPECT_FALSE(view.resultsHaveFocus()) << "the table publishes nothing";
    ASSERT_FALSE(published.empty());
    EXPECT_FALSE(published.back());
}

TEST_F(ResultsViewTest, ACellValueChangesOnlyWithWhatItShows) {
    AppModel& m = makeModel();
    m.families.set(numbered(4));
    m.refilter();
    // The families are numbered from 1, and their names are padded with zeros so that they sort in
    // the same order. The first visible one has the id 1.
    const FamilySummary first = m.visible()[0];
    // Each call builds a new value from the model as it is now, so comparing two values shows
    // whether the cell would look different.
    const auto value = [&] { return FamilyCellValue::make(m, first, 500, false); };
    const FamilyCellValue before = value();

    // Family 3 is selected while the value belongs to family 1. The status text does not enter the
    // value either.
    m.selection.set({3});
    m.status.set(QStringLiteral("Something else"));
    EXPECT_EQ(value(), before) << "another family's selection leaves the cell alone";

    m.selection.set({1});
    const FamilyCellValue selected = value();
    EXPECT_NE(selected, before);
    EXPECT_EQ(selected.dragCount, 1);
    m.selection.set({1, 2});
    // The family was selected before and still is. Only the number of families dragged along with
    // it grows from 1 to 2, and that must be enough to make the values differ.
    EXPECT_NE(value(), selected) << "a selected cell redraws when the selection grows";
    EXPECT_EQ(value().dragCount, 2);

    m.focusedID.set(1);
    EXPECT_TRUE(value().focused);
    m.previewSize.set(60);
    EXPECT_EQ(value().previewSize, 60);
    // Both values come from the same state of the model and differ in the width alone, 520 against
    // 500.
    EXPECT_NE(FamilyCellValue::make(m, first, 520, false), value()) << "the preview width counts";
}

} // namespace

namespace {

TEST_F(ResultsViewTest, CatalogAndLinkBannersShowWhileTheirStateLasts) {
    AppModel& m = makeModel();
    m.families.set(numbered(2));
    m.refilter();
    ResultsView view(m);
    // Plain widgets are enough here, because the view only decides when a banner is visible and
    // does not look inside it.
    auto* provider = new QWidget;
    auto* link = new QWidget;
    view.setProviderBanner(provider);
    view.setLinkBanner(link);
    view.show();
    EXPECT_FALSE(provider->isVisible());
    EXPECT_FALSE(link->isVisible());
    FamilyFilter google = m.filter();
    google.setPlace(FamilyFilter::Place::provider(QStringLiteral("Google Fonts")));
    // The place in the filter brings up the catalog banner as soon as it is set, without a
    // refilter.
    m.filter.set(google);
    EXPECT_TRUE(provider->isVisible());
    // The link banner shows while linkProgress holds a text and goes when it is nullopt.
    m.linkProgress.set(QStringLiteral("Refreshing"));
    EXPECT_TRUE(link->isVisible());
    m.linkProgress.set(std::nullopt);
    EXPECT_FALSE(link->isVisible());
}

} // namespace

namespace {

// Typing in a search field above the list, through real keys: a search with
// no match empties the list, backspacing brings the families back; the list
// shows again without taking the focus, and a Space stays in the field.
TEST_F(ResultsViewTest, TheListTakesNoFocusFromTheSearchField) {
    AppModel& m = makeModel();
    m.families.set(numbered(5));
    m.refilter();
    // With a selection, a Space that reached the list would toggle the selected families instead
    // of being typed. The selection is there so that a stolen focus would do visible harm.
    m.selection.set({1, 2});

    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    column->addWidget(field);
    auto* view = new ResultsView(m, nullptr, &window);
    column->addWidget(view);
    // Plays the part of the search: it matches names without regard to case and puts the ids into
    // the filter.
    QObject::connect(field, &QLineEdit::textEdited, [&](const QString& text) {
        FamilyFilter next = m.filter();
        QSet<std::int64_t> matches;
        for (const FamilySummary& family : m.families()) {
            if (family.name.contains(text, Qt::CaseInsensitive)) {
                matches.insert(family.id);
            }
        }
        // No set and an empty set mean different things. Nullopt lifts the condition when the
        // field is empty, while an empty set lets no family through.
        next.searchMatches = text.isEmpty() ? std::nullopt : std::optional(matches);
        m.filter.set(next);
        m.refilter();
    });
    window.resize(800, 600);
    window.show();
    // Focus counts only in the active window, so everything below depends on this wait.
    ASSERT_TRUE(testsupport::active(&window));
    EXPECT_TRUE(view->grid()->hasFocus()) << "nothing else had the focus: the list takes it";

    field->setFocus();
    ASSERT_TRUE(field->hasFocus());
    // Fam is part of every name and keeps the list full; the z then leaves no match and puts the
    // empty view in place of the grid.
    QTest::keyClicks(field, "Famz");
    ASSERT_TRUE(m.visible().empty());
    ASSERT_NE(view->currentContent(), view->grid());
    struct Step {
        Qt::Key key;
        QString text;
    };
    // The list goes and comes back twice. Fam matches all five, Fam with a space matches none
    // since the names go on with ily, and the next two steps match all again.
    const Step steps[] = {
        {Qt::Key_Backspace, QStringLiteral("Fam")},
        {Qt::Key_Space, QStringLiteral("Fam ")},
        {Qt::Key_Backspace, QStringLiteral("Fam")},
        {Qt::Key_Backspace, QStringLiteral("Fa")},
    };
    for (const Step& step : steps) {
        // The key goes to whatever widget has the focus, not straight to the field. If the list
        // had taken it, the key would end up there and the field's text would be wrong.
        QTest::keyClick(window.focusWidget(), step.key);
        EXPECT_EQ(field->text(), step.text);
        EXPECT_TRUE(field->hasFocus()) << "after " << step.text.toStdString();
    }
    EXPECT_EQ(view->currentContent(), view->grid()) << "the families came back";
    EXPECT_FALSE(view->resultsHaveFocus());
}

} // namespace

// The symbols of the empty view and of the banners are drawn in the colours
// of the theme shown now: after a change of appearance none keeps a picture
// drawn in the old theme's colours (dark ink vanishes on a dark background).
// The chip of sidebar conditions is written in the theme's ink in both
// appearances, on a view made in either and on one that changes with it.
TEST_F(ResultsViewTest, TheConditionsChipIsWrittenInInkInBothAppearances) {
    AppModel& m = makeModel();
    m.isReady.set(true);
    m.families.set(numbered(3));
    FamilyFilter serif = m.filter();
    // None of the numbered families has this class, so the filter leaves nothing and the empty
    // view lists the condition on a chip.
    serif.classes.insert(QStringLiteral("Serif"));
    m.filter.set(serif);
    m.refilter();
    // Declared before the store and the host, so it is destroyed after both of them.
    const testsupport::StandardThemeAfter restore;
    ThemeStore store(defaults());
    ASSERT_TRUE(testsupport::chooseRedLightTheme(store));
    // How close the chip's darkest or lightest text comes to the ink.
    const auto nearestToInk = [](QLabel* chip) {
        const QImage image = chip->grab().toImage();
        const QColor ink = ActiveTheme::ink().color();
        // The distance is the sum of the differences in red, green and blue, and 765 is the
        // largest there can be. Smoothed text reaches the full ink only where a stroke fills a
        // whole pixel, so the checks below allow up to 89 instead of asking for 0.
        int nearest = 3 * 255;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                nearest = std::min(nearest, std::abs(c.red() - ink.red()) + std::abs(c.green() - ink.green()) +
                                                std::abs(c.blue() - ink.blue()));
            }
        }
        return nearest;
    };
    const auto setAppearance = [&](ThemeStore::Appearance appearance) {
        // The revision is read before the change is asked for. Reading it afterwards could miss a
        // change that was applied at once, and the wait would then never end well.
        const qint64 revision = store.revision();
        store.setAppearance(appearance);
        return testsupport::waitFor([&] { return store.revision() > revision && !store.applyPending(); });
    };
    for (const ThemeStore::Appearance made : {ThemeStore::Appearance::light, ThemeStore::Appearance::dark}) {
        const bool dark = made == ThemeStore::Appearance::dark;
        SCOPED_TRACE(dark ? "made dark" : "made light");
        if (dark) {
            ASSERT_TRUE(setAppearance(made));
        }
        // Themed gets a function that makes the view, not a finished view, so the view is created
        // under the appearance of this round.
        Themed host([&] { return new EmptyResultsView(m); }, store);
        host.resize(800, 600);
        host.show();
        ASSERT_EQ(host.findChild<EmptyResultsView*>()->state(), EmptyResults::State::noFamilyFits);
        const QPointer<QLabel> chip = host.findChild<QLabel*>(QStringLiteral("chip"));
        ASSERT_TRUE(chip);
        ASSERT_EQ(chip->text(), "Serif");
        EXPECT_LT(nearestToInk(chip), 90);
        // The view already exists at this point. The change tests whether it takes on new colours,
        // while the check above tests whether it was made with the right ones.
        ASSERT_TRUE(setAppearance(dark ? ThemeStore::Appearance::light : ThemeStore::Appearance::dark));
        ASSERT_TRUE(chip) << "recoloured in place";
        EXPECT_LT(nearestToInk(chip), 90) << "after the change";
    }
}

TEST_F(ResultsViewTest, TheEmptyViewsAndBannersSymbolsFollowTheAppearance) {
    AppModel& m = makeModel();
    // This state makes the empty view ask for a folder, which brings its own symbol into the
    // window.
    m.needsLibraryFolder.set(true);
    const testsupport::StandardThemeAfter restore;
    ThemeStore store(defaults());
    ASSERT_TRUE(testsupport::chooseRedLightTheme(store));
    // The symbols, found by their class (which has no meta-object of its own).
    const auto symbolsOf = [](QWidget& root) {
        // findChildren picks by meta-object, and a class without its own would match as its base
        // class. All widgets are fetched and sorted out with dynamic_cast instead.
        std::vector<IconView*> found;
        for (QWidget* widget : root.findChildren<QWidget*>())
            if (auto* symbol = dynamic_cast<IconView*>(widget))
                found.push_back(symbol);
        return found;
    };
    // Both banners and the empty view stand in one column, so a single change of appearance tests
    // the symbols of all three.
    Themed host(
        [&] {
            auto* column = new QWidget;
            auto* stack = new QVBoxLayout(column);
            stack->addWidget(new ProviderBanner(m, column));
            stack->addWidget(new FolderBanner(m, column));
            stack->addWidget(new EmptyResultsView(m, column), 1);
            return column;
        },
        store);
    host.resize(800, 600);
    host.show();
    ASSERT_EQ(host.findChild<EmptyResultsView*>()->state(), EmptyResults::State::chooseFolder);

    for (const QLabel* label : host.findChildren<QLabel*>())
        EXPECT_TRUE(label->pixmap().isNull()) << "a symbol as a picture keeps its colours: " << label->objectName().toStdString();
    // The names are sorted because the order in which children are found does not matter here. The
    // exact list also proves that the search found the symbols, as the colour loop below would
    // pass on an empty one.
    QStringList names;
    std::vector<QPointer<IconView>> symbols;
    for (IconView* symbol : symbolsOf(host)) {
        names << symbol->name();
        symbols.emplace_back(symbol);
    }
    names.sort();
    EXPECT_EQ(names, (QStringList{"exclamationmark.triangle", "folder", "globe"}));

    // The light colours are kept for comparison. If the dark theme had the same ink or muted
    // colour, a symbol that never changed would still pass, which the two checks after the wait
    // rule out.
    const QColor lightInk = ActiveTheme::ink().color();
    const QColor lightMuted = ActiveTheme::muted().color();
    const qint64 revision = store.revision();
    store.setAppearance(ThemeStore::Appearance::dark);
    ASSERT_TRUE(testsupport::waitFor([&] { return store.revision() > revision && !store.applyPending(); }));
    ASSERT_NE(ActiveTheme::ink().color(), lightInk);
    ASSERT_NE(ActiveTheme::muted().color(), lightMuted);
    for (const IconView* symbol : symbolsOf(host)) {
        // The folder is drawn in the muted colour and the other two symbols in ink. Comparing rgb
        // leaves the alpha out.
        const QColor wanted = symbol->name() == "folder" ? ActiveTheme::muted().color() : ActiveTheme::ink().color();
        EXPECT_EQ(symbol->colour().rgb(), wanted.rgb()) << symbol->name().toStdString();
    }
    // These pointers date from before the change. One that is null belongs to a symbol that was
    // deleted and replaced, even if the new one has the right colour.
    for (const QPointer<IconView>& symbol : symbols)
        EXPECT_FALSE(symbol.isNull()) << "recoloured in place, not made again";
}
