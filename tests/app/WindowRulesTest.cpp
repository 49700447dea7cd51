#include "app/WindowRules.h"

#include <gtest/gtest.h>

#include <limits>

TEST(TitleStrip, LayoutTable) {
    struct Case {
        const char* what;
        double start, toolbarWidth, contentLeft, storedInset;
        QRectF frame;
        std::optional<double> inset;
    };
    const Case cases[] = {
        // The capsule starts at the detail column's edge: 12 + 28 + 220 = 260.
        {"sidebar shown", 12, 1400, 260, 8, QRectF(12, 9, 220 + 28 + 374, 34), 220},
        // Sidebar hidden: the edge lies left of the button; the inset stays 8.
        {"sidebar hidden", 12, 1400, 0, 8, QRectF(12, 9, 8 + 28 + 374, 34), std::nullopt},
        {"sidebar hidden, inset stored wide", 12, 1400, 0, 220, QRectF(12, 9, 410, 34), 8},
        // A narrow toolbar still gives the strip 150.
        {"narrow", 12, 300, 260, 220, QRectF(12, 9, 150, 34), std::nullopt},
        // The cap: never wider than the inset plus 402.
        {"cap", 12, 4000, 300, 260, QRectF(12, 9, 260 + 402, 34), std::nullopt},
        // Room between: available = width - start - 200.
        {"room", 12, 700, 260, 220, QRectF(12, 9, 488, 34), std::nullopt},
        // An inset that moves 0.5 or less is not written.
        {"half a pixel", 12, 1400, 260.5, 220, QRectF(12, 9, 622.5, 34), std::nullopt},
        {"more than half", 12, 1400, 260.6, 220, QRectF(12, 9, 622.6, 34), 220.6},
    };
    for (const Case& c : cases) {
        const TitleStrip::Layout out = TitleStrip::layout(c.start, c.toolbarWidth, 26, c.contentLeft, c.storedInset);
        EXPECT_EQ(out.frame, c.frame) << c.what;
        EXPECT_EQ(out.inset.has_value(), c.inset.has_value()) << c.what;
        if (out.inset && c.inset) {
            EXPECT_NEAR(*out.inset, *c.inset, 1e-9) << c.what;
        }
    }
    // The strip's 34 pixels are centred, rounded half away from zero.
    EXPECT_EQ(TitleStrip::layout(0, 1000, 25.5, 0, 8).frame.y(), 9);
    EXPECT_EQ(TitleStrip::layout(0, 1000, 25.4, 0, 8).frame.y(), 8);
}

TEST(ContentEdge, MovesOfHalfAPixelOrLessStoreNothing) {
    EXPECT_EQ(ContentEdge::update(200.5, 200), std::nullopt);
    EXPECT_EQ(ContentEdge::update(199.5, 200), std::nullopt);
    EXPECT_EQ(ContentEdge::update(200.6, 200), 200.6);
    // Two moves of 0.3 compare with the stored value: the second one stores.
    double stored = 200;
    EXPECT_EQ(ContentEdge::update(200.3, stored), std::nullopt);
    const auto second = ContentEdge::update(200.6, stored);
    ASSERT_TRUE(second);
    EXPECT_DOUBLE_EQ(*second, 200.6);
}

TEST(SearchCapsule, WidthPlaceholderAndEscape) {
    EXPECT_FALSE(SearchCapsule::expanded(false, ""));
    EXPECT_TRUE(SearchCapsule::expanded(true, ""));
    EXPECT_TRUE(SearchCapsule::expanded(false, "gar"));
    EXPECT_EQ(SearchCapsule::width(false, 500), 130);
    EXPECT_EQ(SearchCapsule::width(true, 500), 324);
    EXPECT_EQ(SearchCapsule::width(true, 200), 200);
    EXPECT_EQ(SearchCapsule::width(true, -5), 0);
    EXPECT_EQ(SearchCapsule::placeholder(false), "Search");
    EXPECT_EQ(SearchCapsule::placeholder(true), "Search families, foundries, styles, tags");
    EXPECT_EQ(SearchCapsule::escape("gar"), SearchCapsule::Escape::clearText);
    EXPECT_EQ(SearchCapsule::escape(""), SearchCapsule::Escape::leaveField);
}

TEST(SidebarColumns, ToggleTwiceReturns) {
    using V = SidebarColumns::Visibility;
    EXPECT_EQ(SidebarColumns::toggled(V::all), V::detailOnly);
    EXPECT_EQ(SidebarColumns::toggled(SidebarColumns::toggled(V::all)), V::all);
}

TEST(DetailsPane, StoredWidthAndDragClamp) {
    EXPECT_EQ(DetailsPaneRules::storedWidth(std::nullopt), 360);
    EXPECT_EQ(DetailsPaneRules::storedWidth(120), 230); // below the minimum
    EXPECT_EQ(DetailsPaneRules::storedWidth(250), 250); // used unchanged until a drag
    EXPECT_EQ(DetailsPaneRules::storedWidth(900), 900);
    // A width that is no number (a settings file edited by hand) reads as absent.
    EXPECT_EQ(DetailsPaneRules::storedWidth(std::numeric_limits<double>::infinity()), 360);
    EXPECT_EQ(DetailsPaneRules::storedWidth(std::numeric_limits<double>::quiet_NaN()), 360);
    struct Case {
        double start, translation, width;
    };
    const Case cases[] = {
        {360, 0, 360}, {360, -100, 460}, {360, -1000, 560}, {360, 100, 300}, {360, 1000, 300},
        {250, 0, 300},  // a drag brings an outside value into the range
        {560, -10, 560}, {300, 10, 300},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DetailsPaneRules::dragWidth(c.start, c.translation), c.width) << c.start << " " << c.translation;
    using C = DetailsPaneRules::Content;
    EXPECT_EQ(DetailsPaneRules::content(true, false), C::family);
    EXPECT_EQ(DetailsPaneRules::content(false, false), C::selectFamily);
    EXPECT_EQ(DetailsPaneRules::content(false, true), C::noFamilies);
    EXPECT_EQ(DetailsPaneRules::hint(C::noFamilies), "No families to show.");
    EXPECT_EQ(DetailsPaneRules::hint(C::selectFamily), "Select a family to see its styles, tags and files.");
}

TEST(TopBar, CompactWidthsAndSizeLabels) {
    struct Case {
        double width;
        bool compact;
    };
    for (const Case& c : {Case{0, false}, Case{1, true}, Case{639.5, true}, Case{640, false}, Case{1200, false}})
        EXPECT_EQ(TopBarRules::compact(c.width), c.compact) << c.width;
    EXPECT_EQ(TopBarRules::sizeLabel(200), "200 pt");
    EXPECT_EQ(TopBarRules::sizeLabel(12.6), "12 pt");
    EXPECT_EQ(TopBarRules::sizeLabel(47.9), "47 pt");
    EXPECT_EQ(TopBarRules::sizeAccessibleValue(200), "200 points");
    EXPECT_EQ(TopBarRules::sizeAccessibleValue(12.6), "12 points");
    EXPECT_EQ(TopBarRules::sliderValue(12.6), 1260);
    EXPECT_DOUBLE_EQ(TopBarRules::sizeFromSlider(1260), 12.6);
    EXPECT_DOUBLE_EQ(TopBarRules::sizeFromSlider(TopBarRules::sliderValue(250)), 200);
}

TEST(TopBar, MenuSectionsAndCheckMarks) {
    TopBarRules::MenuState state;
    state.presets = {{"Letter pairs", "AaBb"}, {"Test word", "Hamburgefonstiv"}, {"Pangram", "The quick"}};
    state.scalings = {"Same point size", "Even letter height", "Same width"};
    state.scaling = 1;
    state.sorts = {"Name", "Recently Added", "Most Styles", "Foundry"};
    state.sort = 3;
    state.densities = {"Compact", "Comfortable", "Roomy"};
    state.density = 1;

    const auto checked = [](const TopBarRules::MenuSection& section) {
        QStringList out;
        for (const auto& item : section.items)
            if (item.checked)
                out << item.title;
        return out;
    };
    struct Case {
        QString text;
        bool rowsMode;
        QStringList titles;
        QStringList sampleChecked;
    };
    const Case cases[] = {
        {"", true, {"Sample Text", "Scaling", "Sort By", "Row Density"}, {"Letter pairs"}},
        {"The quick", true, {"Sample Text", "Scaling", "Sort By", "Row Density"}, {"Pangram"}},
        {"The quicK", false, {"Sample Text", "Scaling", "Sort By"}, {}},
    };
    for (const Case& c : cases) {
        state.previewText = c.text;
        state.rowsMode = c.rowsMode;
        const auto sections = TopBarRules::menu(state);
        QStringList titles;
        for (const auto& s : sections)
            titles << s.title;
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(checked(sections[0]), c.sampleChecked);
        EXPECT_EQ(checked(sections[1]), QStringList{"Even letter height"});
        EXPECT_EQ(checked(sections[2]), QStringList{"Foundry"});
        if (c.rowsMode) {
            EXPECT_EQ(checked(sections[3]), QStringList{"Comfortable"});
        }
    }
}

// The examples of the fit, given y-up on a screen, turned y-down: a
// rectangle (x, y, w, h) with y counted up from the bottom becomes
// (x, K - y - h, w, h) for any fixed K.
TEST(WindowFit, ExamplesTurnedYDown) {
    const double K = 1000;
    const auto down = [K](double x, double y, double w, double h) { return QRectF(x, K - y - h, w, h); };
    struct Case {
        QRectF frame, visible;
        QSizeF minimum;
        QRectF fitted;
    };
    const QSizeF m(740, 480);
    const Case cases[] = {
        {down(100, 50, 1600, 1000), down(0, 0, 1440, 875), m, down(0, 0, 1440, 875)},
        {down(1200, 600, 800, 500), down(0, 0, 1440, 875), m, down(640, 375, 800, 500)},
        {down(-300, 900, 800, 600), down(0, 0, 1440, 875), m, down(0, 275, 800, 600)},
        {down(100, 100, 600, 400), down(0, 0, 1440, 875), m, down(100, 100, 600, 400)},
        {down(-50, -20, 900, 700), down(0, 25, 700, 600), m, down(0, 25, 740, 600)},
        {down(10, 10, 800, 700), down(0, 25, 1000, 450), m, down(10, -5, 800, 480)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowFit::fit(c.frame, c.visible, c.minimum), c.fitted) << (&c - cases);
    // A frame already inside comes back unchanged.
    const QRectF inside(100, 100, 800, 600);
    EXPECT_EQ(WindowFit::fit(inside, QRectF(0, 0, 1440, 875), m), inside);
}

TEST(MainWindowSize, MinimumFollowsTheDetailsPaneAndTheContent) {
    EXPECT_EQ(MainWindowSize::minimum(true), QSizeF(740, 480));
    EXPECT_EQ(MainWindowSize::minimum(false), QSizeF(620, 480));
    // A content that needs more widens the minimum, to whole pixels.
    EXPECT_EQ(MainWindowSize::minimum(true, 804), QSizeF(804, 480));
    EXPECT_EQ(MainWindowSize::minimum(false, 620.2), QSizeF(621, 480));
    EXPECT_EQ(MainWindowSize::minimum(true, 600), QSizeF(740, 480));
}

// The compact bar's least width: the padding, the field and the slider at
// 100 each, the switch and the menu, 10 between neighbours; in the list mode
// the switch and the menu alone.
TEST(TopBarRules, LeastWidthOfTheCompactBar) {
    EXPECT_DOUBLE_EQ(TopBarRules::minimumWidth(false, 76, 26), 14 + 100 + 10 + 100 + 10 + 0 + 10 + 76 + 10 + 26 + 14);
    EXPECT_DOUBLE_EQ(TopBarRules::minimumWidth(true, 76, 26), 14 + 0 + 10 + 76 + 10 + 26 + 14);
}
