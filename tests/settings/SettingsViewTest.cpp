/*
 * Drives the real settings window over a real model, theme store and defaults in an isolated home;
 * the login item is the part that is faked. Tests change one side, by a click or through the store
 * or model, and read the result on the other, so they cover the wiring in both directions. The
 * model and the store share one defaults object, and the view refers to them both, which fixes the
 * order of building and tearing down. State the view should find when it opens is set before
 * open().
 */
#include "settings/SettingsView.h"

#include "theme/ActiveTheme.h"
#include "theme/ThemeStore.h"
#include "browser/ViewParts.h"
#include "model/AppModel.h"
#include "paths/AppPaths.h"
#include "platform/Failure.h"
#include "platform/UserDefaults.h"
#include "records/Features.h"
#include "settings/LinkViews.h"
#include "settings/SettingsRules.h"

#include "SpinUntil.h"
#include "TestHome.h"
#include "QtPrinters.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Palette::Packed;
using State = LaunchAtLogin::State;

// A login item that answers from a field and can be told to fail.
struct FakeLogin {
    // Both the fake and the tests write this. A test assigns it directly to stand for a change
    // made outside the window.
    State state = State::off;
    // While this is set, the setter throws it as a Failure and leaves the state as it was.
    std::optional<QString> failure;
    // Counts attempts, not successes: it goes up before the failure is thrown.
    int sets = 0;
    int opened = 0;
    // The callbacks capture this object by pointer, so it has to stay in place for as long as a
    // view holds the service.
    LoginItemService service() {
        return LoginItemService{[this] { return state; },
                                [this](bool on) {
                                    ++sets;
                                    if (failure)
                                        throw Failure(*failure);
                                    // Switching on leads straight to on. A test that wants
                                    // needsApproval has to assign it.
                                    state = on ? State::on : State::off;
                                },
                                [this] { ++opened; }};
    }
};

class SettingsViewTest : public testsupport::IsolatedTest {
protected:
    // The base class goes first because home() supplies the path of the defaults file.
    void SetUp() override {
        IsolatedTest::SetUp();
        defaults = std::make_unique<UserDefaults>(home().path(QStringLiteral("config/settings.json")));
        model = std::make_unique<AppModel>(*defaults);
        store = std::make_unique<ThemeStore>(*defaults);
    }
    // Takes things down in the reverse order of building: the view uses the store and the model,
    // and those two use the defaults. The base class comes last, after the objects that work
    // inside its home are gone.
    void TearDown() override {
        view.reset();
        store.reset();
        model.reset();
        defaults.reset();
        IsolatedTest::TearDown();
    }
    // Builds a new view on the current state and shows it. The helpers below dereference the view,
    // so this has to run before them.
    SettingsView& open() {
        view = std::make_unique<SettingsView>(*model, *store, login.service());
        view->show();
        return *view;
    }
    // isVisibleTo asks whether the widget would be visible if the view were, so the answer depends
    // on what the view itself hides and not on the state of the window on screen.
    bool shown(QWidget* widget) const { return widget->isVisibleTo(view.get()); }
    // Gives the index of the selected swatch, or nothing when none is selected. The loop runs on
    // after a hit so that a second selected swatch is reported too. It uses EXPECT because ASSERT
    // cannot be used in a function that returns a value.
    std::optional<int> selectedSwatch() const {
        std::optional<int> selected;
        for (std::size_t i = 0; i < view->swatches().size(); ++i)
            if (view->swatches()[i]->isSelected()) {
                EXPECT_FALSE(selected) << "one selected swatch";
                selected = int(i);
            }
        return selected;
    }
    // Returns null for an unknown name. The tests pass the result straight to a mouse click, so
    // the names they use must match the swatches.
    ThemeSwatch* swatch(const QString& name) const {
        for (ThemeSwatch* swatch : view->swatches())
            if (swatch->name() == name)
                return swatch;
        return nullptr;
    }

    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<ThemeStore> store;
    std::unique_ptr<SettingsView> view;
    // As the last member this is destroyed first, so the view that holds its callbacks must be
    // gone by then; TearDown sees to that.
    FakeLogin login;
};

TEST_F(SettingsViewTest, SectionsInOrderWithoutUpdates) {
    // Set before the view is built. With suggestions off, the header list below has no
    // "Suggestions" entry.
    Features::setSuggestionsForTesting(false);
    open();
    EXPECT_EQ(view->sectionHeaders(),
              (QStringList{"Theme color", "Look", "Preview", "General", "Watched Folders", "On Import",
                           "Acknowledgements"}));
    // An assertion, since the checks below index into the list.
    ASSERT_EQ(view->swatches().size(), 14u);
    EXPECT_EQ(view->swatches().front()->name(), QStringLiteral("System"));
    EXPECT_EQ(view->swatches().back()->name(), QStringLiteral("Black"));
    // Two rows of seven, 76 apart.
    EXPECT_EQ(view->swatches()[7]->x(), view->swatches()[0]->x());
    // Index 7 opens the second row: it lies below index 6 and shares its x with index 0.
    EXPECT_GT(view->swatches()[7]->y(), view->swatches()[6]->y());
    // The controls test gives a swatch a width of 64, so a distance of 76 leaves 12 between
    // neighbours.
    EXPECT_EQ(view->swatches()[1]->x() - view->swatches()[0]->x(), 76);
    for (QLabel* label : view->findChildren<QLabel*>()) {
        EXPECT_NE(label->text(), QStringLiteral("Check for updates automatically"));
        EXPECT_NE(label->text(), QStringLiteral("Install updates when Kestova quits"));
    }
}

TEST_F(SettingsViewTest, TheSeedDrivesSwatchesNoteAndTintRow) {
    open();
    struct Case {
        std::optional<Packed> seed;
        std::optional<int> swatch;
        bool note;
        bool picker;
    };
    const Case cases[] = {
        {std::nullopt, 0, false, false}, {0xE5484D, 1, false, true}, {0xFFFFFF, 12, false, false},
        {0xFF1A1A, std::nullopt, true, true}, {0x808080, std::nullopt, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed ? QString::number(*c.seed, 16).toStdString() : "none");
        // One view goes through the cases in turn, so each seed must also undo what the one before
        // it showed. The tint picker, for instance, appears for 0xE5484D and has to go again for
        // 0xFFFFFF.
        store->setSeed(c.seed);
        EXPECT_EQ(selectedSwatch(), c.swatch);
        EXPECT_EQ(shown(view->customNote()), c.note);
        EXPECT_EQ(shown(view->tintPicker()), c.picker);
        // The picker and the explanation share the tint row, and exactly one of them shows at a
        // time.
        EXPECT_EQ(shown(view->tintExplanation()), !c.picker);
        // A preview resolves a colour by its own side, light or dark, whatever appearance is in
        // force.
        for (ThemePreview* preview : view->previews())
            EXPECT_EQ(preview->colour(store->theme().paper),
                      ActiveTheme::rgb(preview->isDark() ? store->theme().paper.dark : store->theme().paper.light));
    }
    EXPECT_EQ(view->tintRow()->toolTip(), QStringLiteral("How much of the theme color reaches the window backgrounds"));
}

TEST_F(SettingsViewTest, SwatchesAndTheResetButton) {
    open();
    // A tint other than soft is set first, so the test can tell the System swatch, which keeps it,
    // from the reset button, which does not.
    store->setTint(Palette::Tint::rich);
    QTest::mouseClick(swatch(QStringLiteral("Black")), Qt::LeftButton);
    EXPECT_EQ(store->seed(), std::optional<Packed>(0x000000));
    // Black and White bring an appearance with them, dark and light, besides their seed.
    EXPECT_EQ(store->appearance(), ThemeStore::Appearance::dark);
    EXPECT_EQ(selectedSwatch(), 13);
    QTest::mouseClick(swatch(QStringLiteral("White")), Qt::LeftButton);
    EXPECT_EQ(store->appearance(), ThemeStore::Appearance::light);
    EXPECT_EQ(view->tintExplanation()->text(), QStringLiteral("Black, white and gray themes stay untinted."));

    // System clears the seed alone. The tint stays rich, and the appearance stays light from the
    // click on White.
    QTest::mouseClick(swatch(QStringLiteral("System")), Qt::LeftButton);
    EXPECT_EQ(store->seed(), std::nullopt);
    EXPECT_EQ(store->tint(), Palette::Tint::rich);
    EXPECT_EQ(store->appearance(), ThemeStore::Appearance::light);

    // Under System the explanation stands in for the tint picker, so a colour is chosen before the
    // picker's segments are clicked. With dark and neutral chosen as well, seed, appearance and
    // tint all differ from what the reset will restore.
    QTest::mouseClick(swatch(QStringLiteral("Fern")), Qt::LeftButton);
    QTest::mouseClick(view->appearancePicker()->segments()[2], Qt::LeftButton);
    EXPECT_EQ(store->appearance(), ThemeStore::Appearance::dark);
    QTest::mouseClick(view->tintPicker()->segments()[0], Qt::LeftButton);
    EXPECT_EQ(store->tint(), Palette::Tint::neutral);
    EXPECT_TRUE(view->tintPicker()->segments()[0]->isChecked());

    // Unlike the System swatch, this button restores all three choices: no seed, soft tint, system
    // appearance.
    QTest::mouseClick(view->matchSystemButton(), Qt::LeftButton);
    EXPECT_EQ(store->seed(), std::nullopt);
    EXPECT_EQ(store->tint(), Palette::Tint::soft);
    EXPECT_EQ(store->appearance(), ThemeStore::Appearance::system);
    EXPECT_TRUE(view->appearancePicker()->segments()[0]->isChecked());
}

TEST_F(SettingsViewTest, TheSpectrumBarChoosesThroughTheStoreAndKeepsItsKnob) {
    open();
    SpectrumBar* bar = view->spectrumBar();
    int writes = 0;
    // Counts the store's change signals, so a write that changes nothing can be told from one that
    // does.
    QObject::connect(store.get(), &ThemeStore::choiceChanged, [&writes] { ++writes; });
    // The widget keeps 4 pixels free at each side, and the knob's centre stays 12 away from either
    // end of the bar. A widget 308 wide would thus have 276 pixels of travel.
    const double usable = bar->width() - 8 - 24;
    // Off the 0.001 grid, where the seed's own position would lie elsewhere.
    const double x = 4 + 12 + 0.0005 * usable;
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(int(x), 14));
    const std::optional<double> position = bar->position();
    ASSERT_TRUE(position);
    // The colour is worked out from the position the bar reports, so the check does not depend on
    // which pixel the press was rounded to.
    EXPECT_EQ(store->seed(), std::optional<Packed>(Palette::spectrumColor(*position)));
    // The count is noted here instead of assumed, so the check below concerns the move alone.
    const int afterPress = writes;
    // Built by hand so that the left button counts as held during the move, which makes it a drag.
    // A move event names no button of its own, hence NoButton before LeftButton.
    QMouseEvent move(QEvent::MouseMove, QPointF(int(x), 14), bar->mapToGlobal(QPointF(int(x), 14)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers the event before it returns, so the count can be compared at once.
    QApplication::sendEvent(bar, &move);
    EXPECT_EQ(writes, afterPress) << "the same colour again asks nothing";
    EXPECT_EQ(bar->position(), position);

    // A preset on the spectrum moves the knob; one off it hides it.
    QTest::mouseClick(swatch(QStringLiteral("Black")), Qt::LeftButton);
    EXPECT_EQ(bar->position(), Palette::spectrumPosition(0x000000));
    QTest::mouseClick(swatch(QStringLiteral("System")), Qt::LeftButton);
    EXPECT_EQ(bar->position(), std::nullopt);
    EXPECT_EQ(bar->accessibleValue(), QStringLiteral("Not set"));
}

TEST_F(SettingsViewTest, LoginSwitchShowsWhatTheServiceDid) {
    // Set before open(), so the view meets this state on its first reading.
    login.state = State::needsApproval;
    open();
    EXPECT_TRUE(view->loginSwitch()->isChecked());
    EXPECT_TRUE(shown(view->approvalRow()));
    QTest::mouseClick(view->approvalRow()->findChild<QPushButton*>(), Qt::LeftButton);
    EXPECT_EQ(login.opened, 1);

    // Waiting for approval shows as on, so this click asks for off, and the approval row goes away
    // with it.
    QTest::mouseClick(view->loginSwitch(), Qt::LeftButton);
    EXPECT_EQ(login.state, State::off);
    EXPECT_FALSE(view->loginSwitch()->isChecked());
    EXPECT_FALSE(shown(view->approvalRow()));
    EXPECT_FALSE(shown(view->loginError()));

    login.failure = QStringLiteral("The autostart folder is read-only.");
    QTest::mouseClick(view->loginSwitch(), Qt::LeftButton);
    // One attempt that succeeded and one that threw. The second left the state at off, which the
    // switch has to return to although the click asked for on.
    EXPECT_EQ(login.sets, 2);
    EXPECT_FALSE(view->loginSwitch()->isChecked()) << "the switch shows the real state";
    EXPECT_TRUE(shown(view->loginError()));
    EXPECT_EQ(view->loginError()->text(),
              LaunchAtLogin::failureText(QStringLiteral("The autostart folder is read-only.")));

    // Showing the window again reads the state anew and clears the message.
    login.failure.reset();
    // The view gets no word of this change. It takes the hide and show below to make it read the
    // service again.
    login.state = State::on;
    view->hide();
    view->show();
    EXPECT_TRUE(view->loginSwitch()->isChecked());
    EXPECT_FALSE(shown(view->loginError()));
}

TEST_F(SettingsViewTest, SwitchesWriteTheirSettings) {
    Features::setSuggestionsForTesting(true);
    // A fresh home has nothing stored, so these two lines pin the defaults: both settings start
    // on.
    EXPECT_TRUE(AppPaths::skipDuplicatesByName(*defaults));
    EXPECT_TRUE(AppPaths::backgroundSpecimens(*defaults));
    open();
    // indexOf gives -1 for a missing header. If "Suggestions" were missing, the right side would
    // have to be -1 too, and it is never below 0.
    EXPECT_EQ(view->sectionHeaders().indexOf(QStringLiteral("Suggestions")),
              view->sectionHeaders().indexOf(QStringLiteral("Watched Folders")) + 1);
    bool footer = false;
    for (QLabel* label : view->findChildren<QLabel*>())
        footer = footer || label->text() == SettingsRules::suggestionsFooter(QStringLiteral("fonts.gstatic.com"));
    EXPECT_TRUE(footer) << "the footer names the font file host";

    // Each switch is paired with a function that reads its setting anew, so the stored value is
    // checked apart from what the control displays.
    const std::pair<MiniSwitch*, std::function<bool()>> switches[] = {
        {view->skipDuplicatesSwitch(), [this] { return AppPaths::skipDuplicatesByName(*defaults); }},
        {view->backgroundSpecimensSwitch(), [this] { return AppPaths::backgroundSpecimens(*defaults); }},
    };
    for (const auto& [control, stored] : switches) {
        ASSERT_NE(control, nullptr);
        EXPECT_TRUE(control->isChecked());
        QTest::mouseClick(control, Qt::LeftButton);
        EXPECT_FALSE(control->isChecked()) << control->accessibleName().toStdString();
        EXPECT_FALSE(stored());
        // The second click returns the setting to on, so the loop covers both directions and ends
        // where it began.
        QTest::mouseClick(control, Qt::LeftButton);
        EXPECT_TRUE(stored());
    }
    // Reads the key itself, past the AppPaths accessor, to pin the name and the type under which
    // the switch stores its value.
    EXPECT_EQ(defaults->value(QStringLiteral("skipDuplicatesByName")), QVariant(true));
}

TEST_F(SettingsViewTest, WatchedFoldersLinkedLibrariesAndTheirButtons) {
    open();
    EXPECT_FALSE(view->folderButtons()->isEnabled()) << "no library folder yet";
    EXPECT_TRUE(shown(view->noFoldersNote()));

    // A library folder enables the group, but refreshing has a condition of its own and stays off
    // until a library is linked.
    model->root.set(home().path(QStringLiteral("Fonts")));
    EXPECT_TRUE(view->folderButtons()->isEnabled());
    EXPECT_TRUE(view->watchButton()->isEnabled());
    EXPECT_FALSE(view->refreshLinksButton()->isEnabled()) << "no linked library";

    // The path lies under the home folder, so the label must shorten that part to "~", and it is
    // far too long for the row's width.
    const QString folder = home().home() + QStringLiteral("/a/very/long/path/") + QString(200, QLatin1Char('x'));
    model->extraRoots.set({folder});
    EXPECT_FALSE(shown(view->noFoldersNote()));
    ASSERT_EQ(view->folderRows().size(), 1);
    auto* path = view->folderRows()[0]->findChild<MiddleCutLabel*>();
    ASSERT_NE(path, nullptr);
    EXPECT_TRUE(path->text().startsWith(QStringLiteral("~/"))) << path->text().toStdString();
    EXPECT_FALSE(view->refreshLinksButton()->isEnabled());

    // The watched folder is removed first, so the single row counted below can come just from the
    // linked library.
    model->extraRoots.set({});
    LibrarySource::Manifest manifest(LibrarySource::Link{LibrarySource::Link::Kind::github, QStringLiteral("o/r"), {},
                                                         QStringLiteral("HEAD"), {}});
    model->linkedLibraries.set({manifest});
    EXPECT_TRUE(shown(view->noFoldersNote())) << "linked libraries are not watched folders";
    ASSERT_EQ(view->folderRows().size(), 1);
    // Both kinds of row share one list. The cast tells a linked library's row from a folder's.
    EXPECT_NE(qobject_cast<LibrarySourceRow*>(view->folderRows()[0]), nullptr);
    EXPECT_TRUE(view->refreshLinksButton()->isEnabled());
    // Any progress text means a link job is running, and refreshing waits until it is cleared.
    model->linkProgress.set(QStringLiteral("Starting"));
    EXPECT_FALSE(view->refreshLinksButton()->isEnabled());
    model->linkProgress.set(std::nullopt);

    QTest::mouseClick(view->addLinkButton(), Qt::LeftButton);
    EXPECT_TRUE(model->showLinkSheet());
}

TEST_F(SettingsViewTest, StopWatchingLetsTheFolderGo) {
    const QString root = home().path(QStringLiteral("Fonts/"));
    const QString folder = home().path(QStringLiteral("Other/"));
    model->root.set(QDir::cleanPath(root));
    // The trailing slashes are cleaned away before the model gets the paths. Both roots are in
    // place before the view opens, so its row is there from the start.
    model->extraRoots.set({QDir::cleanPath(folder)});
    open();
    ASSERT_EQ(view->folderRows().size(), 1);
    QTest::mouseClick(view->folderRows()[0]->findChild<QPushButton*>(), Qt::LeftButton);
    EXPECT_TRUE(model->extraRoots().isEmpty());
    // The folder must leave the stored list as well as the model's.
    EXPECT_TRUE(AppPaths::extraFolders(model->root(), *defaults).isEmpty());
    // The click came from a button inside the row that has to go, so the test lets events run
    // until the list is empty instead of counting at once.
    ASSERT_TRUE(testsupport::spinUntil([&] { return view->folderRows().size() == 0; }));
}

TEST_F(SettingsViewTest, TheWindowIsAsTallAsItsFormUpToTheScreen) {
    open();
    // The height reads 0 until the form has been measured, and the comparisons below need the
    // measured value.
    ASSERT_TRUE(testsupport::spinUntil([&] { return view->contentHeight() > 0; }));
    const int cap = ScreenCappedScroll::screenCap();
    EXPECT_EQ(view->scroll()->height(), ScreenCap::height(view->contentHeight(), cap));
    EXPECT_EQ(view->width(), 600);
    // Which branch runs depends on the screen the test gets. Below the cap a fractional height is
    // rounded up, so the last partial pixel row still fits.
    if (view->contentHeight() > cap)
        EXPECT_EQ(view->height(), cap);
    else
        EXPECT_EQ(view->height(), int(std::ceil(view->contentHeight())));
    // A form taller than the window scrolls at its full height: nothing in
    // it is squeezed to fit.
    model->extraRoots.set({home().home() + QStringLiteral("/A"), home().home() + QStringLiteral("/B")});
    // The two added rows should push the form past the cap, which the scrolling checks below rely
    // on.
    ASSERT_TRUE(testsupport::spinUntil([&] { return view->contentHeight() > cap; }));
    // At the width it has beside the scroll bar it may need more than the
    // measure at full width, never less.
    ASSERT_TRUE(testsupport::spinUntil([&] {
        // Wrapped text makes the height depend on the width, so the need is worked out at the
        // width the form has at that moment; without such content the size hint is enough.
        QLayout* layout = view->form()->layout();
        const int needed = layout->hasHeightForWidth() ? layout->totalHeightForWidth(view->form()->width())
                                                       : layout->totalSizeHint().height();
        return view->form()->height() >= int(std::ceil(view->contentHeight())) && view->form()->height() >= needed;
    })) << view->form()->height() << " for " << view->contentHeight();
    // A form squeezed into the window would show in swatches shorter than their size hint.
    for (ThemeSwatch* swatch : view->swatches())
        EXPECT_EQ(swatch->height(), swatch->sizeHint().height()) << swatch->name().toStdString();
}

} // namespace
