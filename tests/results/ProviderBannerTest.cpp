/*
 * Checks first the words of the catalog banner and then the widget that shows them. The text tests
 * call ProviderBannerText::content directly with a load state, a list of entries and, in one of
 * them, a running add. The widget tests set values on an AppModel and read what a ProviderBanner
 * made on it shows. The banner picks its wide or narrow form by the room left for the message, so
 * those tests measure the current text and resize around it before they read shownText.
 */
#include "results/ProviderBanner.h"

#include "theme/Controls.h"
#include "catalog/GoogleFonts.h"

#include "LoopbackHttps.h"
#include "ResultsTestSupport.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace modelfixtures;

namespace {

using LoadState = ProviderLoad::State;

// Marks the first inLibrary of count entries, so entries(5, 1) gives five with one in the library.
// inLibrary must not exceed count, since the loop indexes the vector without a check.
std::vector<ProviderEntry> entries(int count, int inLibrary) {
    std::vector<ProviderEntry> list(static_cast<std::size_t>(count));
    for (int i = 0; i < inLibrary; ++i) {
        list[std::size_t(i)].inLibrary = true;
    }
    return list;
}

// The first three values are the input of one content call, the last is the whole result it must
// equal: spinner, wide text, narrow text, button and the longer text that goes with Refresh.
struct TextCase {
    ProviderLoad load;
    int families;
    int inLibrary;
    ProviderBannerText::Content expected;
};

// The plain TEST further down may share this suite name because the parameterised tests are
// registered with their prefix, as States/BannerTexts.
class BannerTexts : public ::testing::TestWithParam<TextCase> {};

TEST_P(BannerTexts, WideNarrowAndButtonForEachState) {
    const TextCase& c = GetParam();
    // The locale is passed in, so 1234 reads 1,234 whatever the settings of the machine that runs
    // the test.
    EXPECT_EQ(ProviderBannerText::content(c.load, entries(c.families, c.inLibrary), "fonts.example.org",
                                          QLocale(QLocale::English, QLocale::UnitedStates)),
              c.expected);
}

// Idle with no entries and loading with five give the same words: the counts are not shown until
// the state is loaded. A failure puts its own message after the fixed sentence in the wide form
// and drops it from the narrow one.
INSTANTIATE_TEST_SUITE_P(
    States, BannerTexts,
    ::testing::Values(
        TextCase{{LoadState::idle, {}}, 0, 0,
                 {true, "Loading the Google Fonts catalog from fonts.example.org", "Loading the Google Fonts catalog", {}, {}}},
        TextCase{{LoadState::loading, {}}, 5, 1,
                 {true, "Loading the Google Fonts catalog from fonts.example.org", "Loading the Google Fonts catalog", {}, {}}},
        TextCase{ProviderLoad::failed("The network connection was lost."), 0, 0,
                 {false, "Kestova could not load the Google Fonts catalog. The network connection was lost.",
                  "The Google Fonts catalog did not load", "Try Again", {}}},
        TextCase{{LoadState::loaded, {}}, 1234, 0,
                 {false, "1,234 families, 0 in your library. Turning one on adds it first.",
                  "1,234 families, 0 in your library", "Refresh", "Loads the newest Google Fonts catalog"}},
        TextCase{{LoadState::loaded, {}}, 1, 1,
                 {false, "1 families, 1 in your library. Turning one on adds it first.", "1 families, 1 in your library",
                  "Refresh", "Loads the newest Google Fonts catalog"}}));

// The last flag of the progress turns Downloading into Adding. With a total above one, as in 1 of
// 1200, the adding text gives the total instead of the name. The button still follows the load
// state, so it stays Refresh when loaded and is empty while the catalog loads.
TEST(BannerTexts, ARunningAddTakesTheMessageWithTheSpinner) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    struct Case {
        ProviderLoad load;
        GoogleAddProgress adding;
        QString wide;
        QString narrow;
        QString button;
    };
    const Case cases[] = {
        {{LoadState::loaded, {}}, {"Lora", 1, 1, false}, "Downloading Lora from Google Fonts (1 of 1)",
         "Downloading Lora (1 of 1)", "Refresh"},
        {{LoadState::loaded, {}}, {"Open Sans", 2, 3, false}, "Downloading Open Sans from Google Fonts (2 of 3)",
         "Downloading Open Sans (2 of 3)", "Refresh"},
        {{LoadState::loaded, {}}, {"Lora", 1, 1, true}, "Adding Lora to your library", "Adding Lora to your library",
         "Refresh"},
        {{LoadState::loading, {}}, {"Lora", 1, 1200, true}, "Adding 1,200 families to your library",
         "Adding 1,200 families to your library", {}},
    };
    for (const Case& c : cases) {
        const ProviderBannerText::Content content =
            ProviderBannerText::content(c.load, entries(3, 1), "fonts.example.org", english, c.adding);
        EXPECT_TRUE(content.spinner) << c.wide.toStdString();
        EXPECT_EQ(content.wide, c.wide);
        EXPECT_EQ(content.narrow, c.narrow);
        EXPECT_EQ(content.button, c.button);
    }
}

class ProviderBannerTest : public ModelTest {
protected:
    // Layout requests are posted, not run at once. They are delivered here by hand, followed by
    // the other waiting events, so that the message has its new width before a test reads the
    // text.
    static void resize(QWidget& widget, int width) {
        widget.resize(width, 40);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
    // Makes the message's line just wide enough for the wide form, or one
    // pixel too narrow.
    static void fitWide(ProviderBanner& banner, bool fits) {
        // Whatever is not the message takes a fixed share of the width. If a banner of 600 has a
        // message of 450, around is 150; a text of 420 then fits at 570 and not at 569. The result
        // holds for the current content only, so call this again after a change of text or button.
        const int around = banner.width() - banner.message()->width();
        const int needed = banner.message()->fontMetrics().horizontalAdvance(banner.content().wide);
        resize(banner, around + needed + (fits ? 0 : -1));
    }
};

TEST_F(ProviderBannerTest, NarrowFallsBackAndRefreshForcesAReload) {
    AppModel& m = makeModel();
    GoogleFonts::Family one;
    one.family = "Lora";
    // Applying a catalog by hand brings the model to loaded with one family and needs no network.
    m.applyGoogleCatalog({one});
    ProviderBanner banner(m);
    banner.show();
    resize(banner, 600);
    fitWide(banner, true);
    EXPECT_EQ(banner.shownText(), "1 families, 0 in your library. Turning one on adds it first.");
    EXPECT_TRUE(banner.button()->isVisible());
    EXPECT_EQ(banner.button()->text(), "Refresh");
    EXPECT_FALSE(banner.spinner()->isVisible());
    EXPECT_FALSE(banner.spinner()->isTurning());

    fitWide(banner, false);
    EXPECT_EQ(banner.shownText(), "1 families, 0 in your library");

    // The width is still the one made for the counts, too small for the longer failure message, so
    // the narrow form comes first.
    m.googleLoad.set(ProviderLoad::failed("The network connection was lost."));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(banner.button()->text(), "Try Again");
    EXPECT_EQ(banner.shownText(), "The Google Fonts catalog did not load");
    fitWide(banner, true);
    EXPECT_EQ(banner.shownText(), "Kestova could not load the Google Fonts catalog. The network connection was lost.");

    // Try Again forces a load even with a catalog in memory: the loading
    // row at once, with no button.
    defaults().setValue(GoogleFonts::catalogOriginKey, QString("https://127.0.0.1:%1").arg(testsupport::closedLoopbackPort()));
    banner.button()->click();
    // No events are run between the click and these checks, so the click itself must set the
    // loading state and swap the button for the spinner.
    EXPECT_EQ(m.googleLoad().state, LoadState::loading);
    EXPECT_FALSE(banner.button()->isVisible());
    EXPECT_TRUE(banner.spinner()->isVisible());
    EXPECT_TRUE(banner.spinner()->isTurning());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // The wide form names the host of the catalog's origin without its scheme and port.
    EXPECT_EQ(banner.shownText(), "Loading the Google Fonts catalog from 127.0.0.1");
    // The failed fetch with a catalog in memory returns to loaded.
    ASSERT_TRUE(spinUntil([&] { return m.googleLoad().state == LoadState::loaded; }));
    EXPECT_EQ(banner.button()->text(), "Refresh");
    // A hidden spinner does not keep waking the program.
    EXPECT_FALSE(banner.spinner()->isTurning());
}

TEST_F(ProviderBannerTest, TheAddInProgressShowsOverTheListAndGoesWhenItEnds) {
    AppModel& m = makeModel();
    GoogleFonts::Family one;
    one.family = "Lora";
    m.applyGoogleCatalog({one});
    ProviderBanner banner(m);
    banner.show();
    resize(banner, 900);
    // The progress is an optional value on the model: setting it replaces the counts, and setting
    // nullopt brings them back. Each text has its own width, hence a new fitWide after each
    // change.
    m.googleAddProgress.set(GoogleAddProgress{"Lora", 1, 1, false});
    fitWide(banner, true);
    EXPECT_EQ(banner.shownText(), "Downloading Lora from Google Fonts (1 of 1)");
    EXPECT_TRUE(banner.spinner()->isVisible());
    EXPECT_TRUE(banner.spinner()->isTurning());
    m.googleAddProgress.set(std::nullopt);
    fitWide(banner, true);
    EXPECT_EQ(banner.shownText(), "1 families, 0 in your library. Turning one on adds it first.");
    EXPECT_FALSE(banner.spinner()->isVisible());
}

} // namespace
