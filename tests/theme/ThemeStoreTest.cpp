/*
 * Follows a theme choice from the settings file to the widgets on screen. The store saves each
 * change at once but applies it later, so tests that look at the result call waitForApply, which
 * spins until the delayed apply has run. The fixture builds the store on first use over a settings
 * file in the test's home. The active theme and the application palette are shared by the whole
 * process, so the fixture sets the one and puts the other back. Other tests cover the primary
 * button's figures, the Local cell and a Themed host that restyles its content in place.
 */
#include "theme/ActiveTheme.h"
#include "theme/Icons.h"
#include "theme/Local.h"
#include "theme/ThemeStore.h"
#include "theme/ThemeStyle.h"
#include "theme/Themed.h"
#include "theme/Typography.h"
#include "platform/UserDefaults.h"

#include "TestHome.h"
#include "SpinUntil.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using testsupport::IsolatedTest;

namespace {

using testsupport::spinUntil;

// Starts from the current application palette, so the other roles keep their values, and sets all
// three groups so the result is the same whichever group is read.
QPalette desktopPalette(QColor window, QColor highlight) {
    QPalette palette = QGuiApplication::palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::Highlight, highlight);
    }
    return palette;
}

class ThemeStoreTest : public IsolatedTest {
protected:
    // The desktop palette is saved before a test can replace it, and the theme is set to the
    // standard one because an earlier test may have left another.
    void SetUp() override {
        IsolatedTest::SetUp();
        desktop_ = QGuiApplication::palette();
        ActiveTheme::setCurrent(Palette::Theme::standard());
        defaults_ = std::make_unique<UserDefaults>(home().path("config/settings.json"));
    }
    // The store goes first: it was built on *defaults_, and once it is gone, putting the palette
    // back cannot start another apply.
    void TearDown() override {
        store_.reset();
        QApplication::setPalette(desktop_);
        defaults_.reset();
        IsolatedTest::TearDown();
    }
    UserDefaults& defaults() { return *defaults_; }
    // Built on the first call, so whatever a test does before that is in place when the store
    // reads its settings. The counters are hooked up after construction and count only what
    // happens later.
    ThemeStore& store() {
        if (!store_) {
            store_ = std::make_unique<ThemeStore>(*defaults_);
            QObject::connect(store_.get(), &ThemeStore::revisionChanged, [this] { ++applies_; });
            store_->setThemeReplaced([this] { ++cacheClears_; });
        }
        return *store_;
    }
    // Waits for the next apply and for nothing more to be waiting.
    void waitForApply(int applies) {
        // The argument is the total since the store was built, not the number still to come. A
        // larger total also ends the wait, so tests that need an exact count check it themselves.
        // A failed ASSERT here leaves only this helper, and the test goes on.
        ASSERT_TRUE(spinUntil([&] { return applies_ >= applies && !store().applyPending(); }));
    }

    // applies_ rises with each revisionChanged, cacheClears_ only when the store reports a
    // replaced theme, so applying an equal theme moves the first and not the second.
    int applies_ = 0;
    int cacheClears_ = 0;

private:
    QPalette desktop_;
    std::unique_ptr<UserDefaults> defaults_;
    std::unique_ptr<ThemeStore> store_;
};

} // namespace

TEST_F(ThemeStoreTest, FirstLaunchTakesWhiteLightAndWritesNothing) {
    EXPECT_EQ(store().seed(), 0xFFFFFFu);
    EXPECT_EQ(store().tint(), Palette::Tint::soft);
    EXPECT_EQ(store().appearance(), ThemeStore::Appearance::light);
    EXPECT_EQ(ActiveTheme::current(), Palette::theme(0xFFFFFF, Palette::Tint::soft));
    EXPECT_FALSE(ActiveTheme::isDark());
    // The starting theme is revision 0 with nothing waiting; building the store does not count as
    // an apply.
    EXPECT_EQ(store().revision(), 0);
    EXPECT_FALSE(store().applyPending());
    for (const QString& key : {ThemeStore::seedKey, ThemeStore::tintKey, ThemeStore::appearanceKey})
        EXPECT_FALSE(defaults().contains(key)) << key.toStdString();
}

TEST_F(ThemeStoreTest, StoredChoiceReadsOnlyExactWords) {
    struct Case {
        // An invalid QVariant, written {}, leaves its key out of the file. An empty wantSeed means
        // that no seed is chosen.
        QVariant seed, tint, appearance;
        std::optional<Palette::Packed> wantSeed;
        Palette::Tint wantTint;
        ThemeStore::Appearance wantAppearance;
    };
    using A = ThemeStore::Appearance;
    // Without a usable seed or a stored appearance it is a first run, and the stored tint is
    // dropped too: "14502989" with Rich and no appearance gives white, soft and light. The same
    // pair with "Dark" gives no seed but keeps Rich. An integer seed is cut to its low 32 bits, so
    // 0x100E5484D becomes 0xE5484D, while a double or a bool gives none.
    const Case cases[] = {
        {{}, "Rich", "System", std::nullopt, Palette::Tint::rich, A::system},
        {0xE5484D, "Neutral", "dark", 0xE5484D, Palette::Tint::neutral, A::light}, // lower case is light
        {0xE5484D, "soft", "Dark", 0xE5484D, Palette::Tint::soft, A::dark},
        {0xE5484D, {}, {}, 0xE5484D, Palette::Tint::soft, A::light},
        {"14502989", "Rich", {}, 0xFFFFFF, Palette::Tint::soft, A::light}, // a string is no seed: first run
        {"14502989", "Rich", "Dark", std::nullopt, Palette::Tint::rich, A::dark},
        {qint64(0x1'00E5484D), {}, "System", 0xE5484D, Palette::Tint::soft, A::system}, // low 32 bits
        {1.5, {}, "System", std::nullopt, Palette::Tint::soft, A::system},
        {true, {}, "System", std::nullopt, Palette::Tint::soft, A::system},
    };
    for (const Case& c : cases) {
        // c refers into the array, so &c - cases is its index, and each case gets a file of its
        // own with no keys left from the one before.
        UserDefaults stored(home().path(QStringLiteral("config/case-%1.json").arg(&c - cases)));
        if (c.seed.isValid())
            stored.setValue(ThemeStore::seedKey, c.seed);
        if (c.tint.isValid())
            stored.setValue(ThemeStore::tintKey, c.tint);
        if (c.appearance.isValid())
            stored.setValue(ThemeStore::appearanceKey, c.appearance);
        stored.sync();
        // Opened on the same path after sync(), so the store gets the values as they come back
        // from the file, not the variants set above.
        UserDefaults reread(stored.filePath());
        ThemeStore s(reread);
        SCOPED_TRACE(c.seed.toString().toStdString() + " " + c.appearance.toString().toStdString());
        EXPECT_EQ(s.seed(), c.wantSeed);
        EXPECT_EQ(s.tint(), c.wantTint);
        EXPECT_EQ(s.appearance(), c.wantAppearance);
    }
}

TEST_F(ThemeStoreTest, ABurstOfWritesSavesEachAndAppliesOnce) {
    store();
    for (const Palette::Packed seed : {0xE5484Du, 0x30A46Cu, 0x3E63DDu}) {
        store().setSeed(seed);
        // Setting the seed alone also writes the tint and the appearance, and all three are saved
        // before any apply.
        EXPECT_EQ(defaults().value(ThemeStore::seedKey).toLongLong(), qint64(seed));
        EXPECT_EQ(defaults().stringValue(ThemeStore::tintKey), QString("Soft"));
        EXPECT_EQ(defaults().stringValue(ThemeStore::appearanceKey), QString("Light"));
        EXPECT_TRUE(store().applyPending());
    }
    EXPECT_EQ(store().revision(), 0) << "nothing applies before the wait";
    // Three writes end in one apply, which uses the last seed, 0x3E63DD; the two before it never
    // become the active theme.
    waitForApply(1);
    EXPECT_EQ(applies_, 1);
    EXPECT_EQ(store().revision(), 1);
    EXPECT_EQ(cacheClears_, 1);
    EXPECT_EQ(ActiveTheme::current(), Palette::theme(0x3E63DD, Palette::Tint::soft));
}

TEST_F(ThemeStoreTest, ChoosingTheSameSeedAppliesWithoutClearingTheCache) {
    // White is already the first-launch seed and suits the light appearance, so the theme comes
    // out equal. The choice is still saved, and the revision still moves.
    store().choose(0xFFFFFF);
    waitForApply(1);
    EXPECT_EQ(store().revision(), 1);
    EXPECT_EQ(cacheClears_, 0);
    EXPECT_TRUE(defaults().contains(ThemeStore::seedKey));
}

TEST_F(ThemeStoreTest, ChoosingAGreyPicksTheAppearanceThatSuitsIt) {
    using A = ThemeStore::Appearance;
    struct Case {
        Palette::Packed seed;
        A from, to;
    };
    // Greys near either end set the appearance, even over system: 0xF2F2F2 gives light and
    // 0x1A1A1A dark. The middle grey 0x808080 and the blue 0x1D3FB8 leave it as it was.
    const Case cases[] = {
        {0xFFFFFF, A::dark, A::light}, {0x000000, A::light, A::dark}, {0x808080, A::dark, A::dark},
        {0x808080, A::system, A::system}, {0x1D3FB8, A::dark, A::dark}, {0xF2F2F2, A::system, A::light},
        {0x1A1A1A, A::system, A::dark},
    };
    for (const Case& c : cases) {
        // All cases share one store, so the starting appearance is set each time. The results are
        // read without a wait, because the store's own values change at once and only the apply is
        // delayed.
        store().setAppearance(c.from);
        store().choose(c.seed);
        EXPECT_EQ(store().seed(), c.seed);
        EXPECT_EQ(store().appearance(), c.to) << std::hex << c.seed;
    }
}

TEST_F(ThemeStoreTest, ResetFollowsTheDesktopAccent) {
    store().setSeed(0xE5484D);
    store().setTint(Palette::Tint::rich);
    store().setAppearance(ThemeStore::Appearance::dark);
    waitForApply(1);
    EXPECT_TRUE(ActiveTheme::isDark());
    store().reset();
    // Only the seed key is removed. The appearance stays stored as System, so the next start finds
    // no seed yet is not taken for a first launch, which would give white and light.
    EXPECT_FALSE(defaults().contains(ThemeStore::seedKey));
    EXPECT_EQ(defaults().stringValue(ThemeStore::tintKey), QString("Soft"));
    EXPECT_EQ(defaults().stringValue(ThemeStore::appearanceKey), QString("System"));
    waitForApply(2);
    EXPECT_EQ(applies_, 2);
    EXPECT_EQ(ActiveTheme::current(), Palette::systemTheme(ThemeStore::systemAccent()));
    // Compared with the desktop's own state, since the result depends on where the test runs.
    EXPECT_EQ(ActiveTheme::isDark(), ThemeStore::desktopIsDark());
}

TEST_F(ThemeStoreTest, ADesktopPaletteChangeReapplies) {
    store().setAppearance(ThemeStore::Appearance::system);
    store().setSeed(std::nullopt);
    waitForApply(1);
    const int clears = cacheClears_;

    // A new accent on a dark desktop: the theme follows both.
    QApplication::setPalette(desktopPalette(QColor(0x20, 0x20, 0x20), QColor(0xE5, 0x48, 0x4D)));
    // No setter was called: the palette change alone brings the second apply. The window colour
    // 0x202020 counts as dark, and the highlight becomes the accent.
    waitForApply(2);
    EXPECT_EQ(ThemeStore::systemAccent(), 0xE5484Du);
    EXPECT_EQ(ActiveTheme::current(), Palette::systemTheme(0xE5484D));
    EXPECT_TRUE(ActiveTheme::isDark());
    EXPECT_EQ(cacheClears_, clears + 1);

    // With a seed the theme stays, but the apply runs and the revision moves.
    store().setSeed(0x30A46C);
    waitForApply(3);
    const Palette::Theme seeded = ActiveTheme::current();
    const int seededClears = cacheClears_;
    // A theme holds its light and dark values together, so a light desktop turns isDark() off
    // while the theme stays equal and the cache is kept.
    QApplication::setPalette(desktopPalette(QColor(0xF0, 0xF0, 0xF0), QColor(0x00, 0x90, 0xFF)));
    waitForApply(4);
    EXPECT_EQ(store().revision(), 4);
    EXPECT_EQ(ActiveTheme::current(), seeded);
    EXPECT_EQ(cacheClears_, seededClears);
    EXPECT_FALSE(ActiveTheme::isDark());
}

// The colours go on the windows and not on the application, whose palette is where the store finds
// the desktop's accent and darkness; otherwise it would read its own colours back. The first
// window is open before the apply, so the apply has to reach windows already shown.
TEST_F(ThemeStoreTest, WindowsCarryTheThemesPaletteInTheirAppearance) {
    store().setSeed(0x3E63DD);
    store().setAppearance(ThemeStore::Appearance::dark);
    QWidget window;
    window.show();
    waitForApply(1);
    const Palette::Theme theme = Palette::theme(0x3E63DD, Palette::Tint::soft);
    EXPECT_EQ(window.palette().color(QPalette::Window), ActiveTheme::rgb(theme.paper.dark));
    EXPECT_EQ(window.palette().color(QPalette::Highlight), ActiveTheme::rgb(theme.accent.dark));
    // A window made later is painted as it is first shown.
    QWidget later;
    later.show();
    EXPECT_EQ(later.palette().color(QPalette::Text), ActiveTheme::rgb(theme.ink.dark));
    // The application's palette stays the desktop's.
    EXPECT_NE(QGuiApplication::palette().color(QPalette::Window), ActiveTheme::rgb(theme.paper.dark));
}

TEST(ActiveTheme, DynamicColoursCarryTheirNameAndBothValues) {
    ActiveTheme::setCurrent(Palette::Theme::standard());
    const DynamicColor ink = ActiveTheme::ink();
    // The name holds the light and then the dark value in decimal: 0x14171C is 1316636 and
    // 0xECEEF2 is 15527666. The same token in another theme therefore gets another name.
    EXPECT_EQ(ink.name, "ink-1316636-15527666");
    EXPECT_EQ(ink.resolve(false), QColor(0x14, 0x17, 0x1C));
    EXPECT_EQ(ink.resolve(true), QColor(0xEC, 0xEE, 0xF2));
    EXPECT_EQ(ActiveTheme::placeholder().name, "placeholder-4475479-12041671");
    // A colour keeps the values of the theme it was taken from.
    ActiveTheme::setCurrent(Palette::theme(0xE5484D, Palette::Tint::rich));
    EXPECT_EQ(ink.resolve(false), QColor(0x14, 0x17, 0x1C));
    EXPECT_NE(ActiveTheme::ink().name, ink.name);
    // This test has no fixture to reset the shared theme, so it puts the standard one back itself.
    ActiveTheme::setCurrent(Palette::Theme::standard());
    EXPECT_EQ(ActiveTheme::rgb(0xF76B15), QColor::fromRgbF(247 / 255.f, 107 / 255.f, 21 / 255.f, 1.f));
}

TEST(PrimaryButton, LabelSpacingPressedFillAndOpacity) {
    const Palette::Theme standard = Palette::Theme::standard();
    // Light: white label on a dark accent is lighter than its fill.
    EXPECT_TRUE(PrimaryButton::labelIsLighter(standard, false));
    // A label lighter than its fill is spaced like text in the dark scheme, even in light: 10
    // thousandths of 13 pixels is 0.13. A darker label gets none.
    EXPECT_DOUBLE_EQ(PrimaryButton::labelTracking(standard, false), 0.13);
    // Dark: the accent 0x8FA8FF is lighter than its label 0x0E1530.
    EXPECT_FALSE(PrimaryButton::labelIsLighter(standard, true));
    EXPECT_DOUBLE_EQ(PrimaryButton::labelTracking(standard, true), 0);
    // Each channel drops by 31 and stops at 0: in 0x1D3FB8, 0xB8 (184) becomes 0x99 (153), 0x3F
    // (63) becomes 0x20 (32), and 0x1D (29) ends at 0.
    EXPECT_EQ(PrimaryButton::pressedFill(0x1D3FB8), 0x002099u);
    EXPECT_EQ(PrimaryButton::pressedFill(0xFFFFFF), 0xE0E0E0u);
    EXPECT_DOUBLE_EQ(PrimaryButton::opacity(true), 1);
    EXPECT_DOUBLE_EQ(PrimaryButton::opacity(false), 0.4);
}

TEST(PrimaryButton, ReturnPressesItInASheet) {
    ThemeStyle::install();
    QDialog sheet;
    auto* layout = new QVBoxLayout(&sheet);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), &sheet);
    auto* confirm = new QPushButton(QStringLiteral("Delete"), &sheet);
    layout->addWidget(cancel);
    layout->addWidget(confirm);
    PrimaryButton::apply(confirm);
    int pressed = 0;
    QObject::connect(confirm, &QPushButton::clicked, [&] { ++pressed; });
    sheet.show();
    // Buttons in a dialog have autoDefault on, and one that holds the focus acts as the default
    // button, so Cancel could otherwise take the Return.
    cancel->setAutoDefault(false);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Goes straight to the dialog, so no focus or active window is needed, and it returns only
    // once the key is handled.
    QApplication::sendEvent(&sheet, &key);
    EXPECT_EQ(pressed, 1);
    // Its size is the label plus the padding.
    const QSize hint = confirm->sizeHint();
    EXPECT_EQ(hint.height(), QFontMetrics(confirm->font()).height() + 8);
    // A lower bound: 28 pixels of padding plus the text, less one pixel that leaves room for
    // rounding.
    EXPECT_GE(hint.width(), 28 + QFontMetrics(confirm->font()).horizontalAdvance("Delete") - 1);
}

// A view whose state lives in a cell, to see it start over.
namespace {
class Counter final : public QLabel {
public:
    Counter() : count(this, 0) {
        // The observer is not called for the starting value; after one set(3), changes is 1.
        count.observe([this](const int& value) {
            ++changes;
            setText(QString::number(value));
        });
    }
    Local<int> count;
    int changes = 0;
};
} // namespace

TEST(LocalCell, EveryWriteIsOneChange) {
    Counter view;
    view.count.set(3);
    EXPECT_EQ(view.changes, 1);
    const Binding<int> binding = view.count.binding();
    // Reads 3 through the binding and writes 4 back to the same cell, which notifies just as a
    // direct set() does.
    binding.set(binding.get() + 1);
    EXPECT_EQ(view.count.get(), 4);
    EXPECT_EQ(view.changes, 2);
    EXPECT_EQ(view.text(), "4");

    QWidget owner;
    Local<QStringList> names(&owner, {"a"});
    int changes = 0;
    names.observe([&](const QStringList&) { ++changes; });
    // The function edits the list in place and observers hear once after it returns, so two
    // appends are one change.
    names.modify([](QStringList& list) {
        list << "b";
        list << "c";
    });
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(names.get(), (QStringList{"a", "b", "c"}));
}

TEST_F(ThemeStoreTest, ThemedContentIsRestyledInPlaceAtEachApply) {
    // A content whose views took their colours, fonts and icons from the
    // theme as they were made, in every way the views do.
    int builds = 0;
    // Filled by the builder below. These pointers stay good only while the content is kept, which
    // the checks on builds and the child list confirm.
    struct Parts {
        Counter* counter = nullptr;
        QLabel* muted = nullptr;
        QWidget* card = nullptr;
        QPushButton* onAccent = nullptr;
        IconView* icon = nullptr;
        QPushButton* iconButton = nullptr;
        QLabel* inherits = nullptr;
        QLabel* fixed = nullptr;
    } parts;
    Themed host([&] {
        ++builds;
        auto* root = new QWidget;
        auto* column = new QVBoxLayout(root);
        parts.counter = new Counter;
        column->addWidget(parts.counter);
        parts.muted = new QLabel("muted");
        QPalette palette = parts.muted->palette();
        palette.setColor(QPalette::WindowText, ActiveTheme::muted());
        parts.muted->setPalette(palette);
        parts.muted->setFont(Typography::uiFont(TextStyle::caption, ActiveTheme::isDark()));
        column->addWidget(parts.muted);
        parts.card = new QWidget;
        // Only the colour's name ends up in the sheet, with no link to its token, so a restyle has
        // to recognise the old value in the text and swap it.
        parts.card->setStyleSheet(QStringLiteral("QWidget { background: %1; border: 1px solid %2; }")
                                      .arg(ActiveTheme::paper().color().name(), ActiveTheme::rule().color().name()));
        column->addWidget(parts.card);
        // White letters on the accent: the same white as the paper, but a
        // foreground, so it takes the dark onAccent, not the dark paper.
        parts.onAccent = new QPushButton("go");
        parts.onAccent->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; }")
                                          .arg(ActiveTheme::accent().color().name(),
                                               ActiveTheme::onAccent().color().name()));
        column->addWidget(parts.onAccent);
        parts.icon = new IconView(QStringLiteral("folder"), ActiveTheme::ink());
        column->addWidget(parts.icon);
        parts.iconButton = new QPushButton;
        Icons::setIcon(parts.iconButton, QStringLiteral("folder"), ActiveTheme::ink());
        column->addWidget(parts.iconButton);
        // Sets no colour of its own and must get the new ink through the palette it inherits.
        parts.inherits = new QLabel("plain");
        column->addWidget(parts.inherits);
        parts.fixed = new QLabel("specimen");
        // The white here looks like the light paper but was not taken from the theme, so it has to
        // survive every restyle.
        parts.fixed->setStyleSheet(QStringLiteral("QLabel { background: white; color: #123456; }"));
        column->addWidget(parts.fixed);
        return root;
    }, store());
    host.resize(300, 400);
    host.show();
    QWidget* content = host.content();
    // Taken before the first change; comparing the pointers later shows that no widget was
    // replaced, added or removed.
    const QList<QWidget*> widgets = content->findChildren<QWidget*>();
    parts.counter->count.set(7);
    parts.counter->setFocus();
    const QString fixedSheet = parts.fixed->styleSheet();

    struct Step {
        const char* name;
        std::function<void()> change;
    };
    // The second step goes from dark to dark, so the restyle must recognise the old theme's dark
    // values and not only the light ones the content was built with.
    const Step steps[] = {
        {"to dark", [&] { store().setAppearance(ThemeStore::Appearance::dark); }},
        {"another seed in dark", [&] { store().setSeed(0xE5484D); }},
        {"back to light", [&] { store().setAppearance(ThemeStore::Appearance::light); }},
    };
    int applies = 0;
    for (const Step& step : steps) {
        step.change();
        waitForApply(++applies);
        const bool dark = ActiveTheme::isDark();
        // Gives the name a token has in the theme and scheme just applied, so the expected values
        // follow each step.
        const auto now = [dark](const DynamicColor& colour) { return colour.resolve(dark).name(); };
        EXPECT_EQ(host.content(), content) << step.name;
        EXPECT_EQ(content->findChildren<QWidget*>(), widgets) << step.name;
        EXPECT_EQ(builds, 1) << step.name;
        EXPECT_EQ(parts.counter->count.get(), 7) << "the state inside stays: " << step.name;
        EXPECT_EQ(parts.muted->palette().color(QPalette::WindowText).name(), now(ActiveTheme::muted())) << step.name;
        EXPECT_EQ(parts.muted->font(), Typography::uiFont(TextStyle::caption, dark)) << step.name;
        EXPECT_EQ(parts.card->styleSheet(), QStringLiteral("QWidget { background: %1; border: 1px solid %2; }")
                                                .arg(now(ActiveTheme::paper()), now(ActiveTheme::rule())))
            << step.name;
        EXPECT_EQ(parts.onAccent->styleSheet(), QStringLiteral("QPushButton { background: %1; color: %2; }")
                                                    .arg(now(ActiveTheme::accent()), now(ActiveTheme::onAccent())))
            << step.name;
        EXPECT_EQ(parts.icon->colour().name(), now(ActiveTheme::ink())) << step.name;
        EXPECT_EQ(parts.iconButton->property(Icons::iconColourProperty).value<QColor>().name(),
                  now(ActiveTheme::ink()))
            << step.name;
        EXPECT_EQ(parts.inherits->palette().color(QPalette::WindowText).name(), now(ActiveTheme::ink())) << step.name;
        EXPECT_EQ(parts.fixed->styleSheet(), fixedSheet) << "colours of no token stay: " << step.name;
        EXPECT_EQ(host.font(), Typography::uiFont(TextStyle::body, dark)) << step.name;
    }
    EXPECT_EQ(host.restyles(), 3);

    // An apply that changes nothing restyles nothing.
    store().setAppearance(ThemeStore::Appearance::light);
    // Setting the same appearance still brings a fourth apply, but the host compares equal looks
    // and stays at three restyles.
    waitForApply(++applies);
    EXPECT_EQ(host.restyles(), 3);
    EXPECT_EQ(host.font().pixelSize(), 13);
}
