/*
 * Shows the real shelf, its window and its For You section, changes the model or clicks and types
 * as a user would, and checks the widgets that result. The model supplies the library, the catalog
 * and the sample text, the engine turns them into rows, and a local server answers for the catalog
 * service. Work that finishes later is awaited with spinUntil before anything is checked. To look
 * at a state that would otherwise pass quickly, a test stops the work first, either at the server
 * or by occupying the threads, then lets it go. Such a stop must be in place before the step that
 * starts the work.
 */
#include "AwaitTask.h"
#include "CatalogServer.h"
#include "ModelTest.h"
#include "SpinUntil.h"
#include "WindowWaits.h"

#include "catalog/GoogleFonts.h"
#include "model/SuggestionEngine.h"
#include "paths/AppPaths.h"
#include "previews/PreviewCache.h"
#include "previews/PreviewQueue.h"
#include "previews/PreviewRenderer.h"
#include "previews/PreviewView.h"
#include "records/Features.h"
#include "suggestions/SuggestionShelf.h"
#include "suggestions/SuggestionsWindow.h"
#include "theme/Controls.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

using namespace modelfixtures;
using testsupport::CatalogServer;

namespace {

const QString sansClass = QStringLiteral("Sans Serif");

// Records differ only in name and popularity, since the category, date and single face are fixed
// here. A test that needs another category overwrites the field afterwards, as the one with Poster
// does.
GoogleFonts::Family record(const QString& name, std::int64_t popularity = 1) {
    GoogleFonts::Family family;
    family.family = name;
    family.category = sansClass;
    family.popularity = popularity;
    family.lastModified = QStringLiteral("2024-01-01");
    family.fonts = {QStringLiteral("400")};
    return family;
}

// The class is the very string that record() uses as its category, so an owned family and a
// catalog family agree on it. The path is made up from the name and no file is put there.
FamilySummary own(std::int64_t id, const QString& name) {
    FamilySummary row = family(id, name);
    row.familyClass = sansClass;
    row.repPath = QStringLiteral("/nowhere/") + name + QStringLiteral(".ttf");
    return row;
}

// A shelf's world: a model whose families the test sets, a private engine
// whose pauses are taken at once, and the catalog service on this machine.
class ShelfTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        Features::setSuggestionsForTesting(true);
        // The two addresses go into the settings before the engine is built from those same
        // settings, so the engine finds the local server from its first request on.
        defaults().setValue(GoogleFonts::catalogOriginKey, server.origin());
        defaults().setValue(GoogleFonts::fileHostKey, CatalogServer::fileHost());
        engine = std::make_unique<SuggestionEngine>(defaults(), AppPaths::supportFolder() + QStringLiteral("/suggestions"));
        engine->setSleep([](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; });
        makeModel();
    }
    void TearDown() override {
        // The shelf was built on the engine and the model, so it must go first, then the engine,
        // and the base fixture last. In another order a widget could outlive what it draws from.
        shown.reset();
        engine.reset();
        ModelTest::TearDown();
    }

    // A sans family's specimen kept on disk: a face without H.
    bool keepSpecimenWithoutH(const QString& name) {
        const QString folder = engine->store().specimensFolder();
        QDir().mkpath(folder);
        // QFile::copy needs the folder to exist and refuses to overwrite, so a second call for the
        // same name returns false. Leaving early here keeps the store from naming a file that was
        // not copied.
        if (!QFile::copy(testsupport::fixture("shape-no-h.ttf"), folder + "/" + name + ".ttf")) {
            return false;
        }
        // The outer record is the store's method and the inner one is the helper above. The file
        // is given by name alone, relative to the specimens folder.
        engine->store().record(record(name), {sansClass, {}}, name + ".ttf");
        return true;
    }

    // Three sans families: For You has one sans row.
    void sansLibrary() {
        // Three is enough for a For You profile, while two are not, as the test of the block
        // without rows shows. Fewer families here would leave the shelves of many tests without
        // cards.
        model().families.set({own(1, "Own One"), own(2, "Own Two"), own(3, "Own Three")});
    }
    // The fixture owns the shelf. A second call destroys the one shown before, so a reference from
    // an earlier call must not be used after it.
    SuggestionShelf& showShelf(std::optional<FamilySummary> seed = std::nullopt) {
        auto* shelf = new SuggestionShelf(model(), std::move(seed), *engine);
        shown.reset(shelf);
        shelf->resize(900, 600);
        shelf->show();
        return *shelf;
    }
    // A missing label turns into a text that matches no expected line, so the check fails with a
    // readable message instead of crashing on a null pointer.
    static QString textOf(QLabel* label) { return label ? label->text() : QStringLiteral("(none)"); }

    // Declared first and therefore destroyed last, so the server is still there while TearDown
    // drops the shelf and the engine that send it requests.
    CatalogServer server;
    std::unique_ptr<SuggestionEngine> engine;
    std::unique_ptr<QWidget> shown;
};

TEST_F(ShelfTest, AnEmptyCatalogLoadsThenFailsAndTryAgainLoadsAgain) {
    sansLibrary();
    // The first flag holds back the catalog request and the second the requests for file lists.
    // With the catalog held, the loading block stays until the test lets go.
    server.hold(true, false);
    // The error status is set while the request is still held, so the answer given on release is
    // already the failing one.
    server.setMetadataStatus(500);
    SuggestionShelf& shelf = showShelf();
    ASSERT_TRUE(testsupport::spinUntil([&] { return server.metadataCount() == 1; }));
    ASSERT_TRUE(testsupport::spinUntil([&] { return shelf.block() == ShelfRules::Block::loading; }));
    EXPECT_EQ(textOf(shelf.blockLabel()), "Loading the Google Fonts catalog");
    EXPECT_TRUE(shelf.cards().isEmpty());

    server.hold(false, false);
    ASSERT_TRUE(testsupport::spinUntil([&] { return shelf.block() == ShelfRules::Block::failure; }));
    EXPECT_EQ(textOf(shelf.blockLabel()), "Could not load the Google Fonts catalog.");
    ASSERT_NE(shelf.problemLabel(), nullptr);
    // The shelf must show the engine's own account of the problem word for word. Reading it is
    // fine here because the failure block has been reached, so a problem exists.
    EXPECT_EQ(shelf.problemLabel()->text(), *engine->catalogProblem());
    ASSERT_NE(shelf.tryAgainButton(), nullptr);

    // The server has to be working again before the click, because the click sends the next
    // request at once and a second failure would lead back to the same block.
    server.setMetadataStatus(200);
    server.setCatalog({CatalogServer::entry("Fresh Sans", 1)});
    shelf.tryAgainButton()->click();
    ASSERT_TRUE(testsupport::spinUntil([&] { return shelf.block() == ShelfRules::Block::rows; }));
    // One request from the first load and one from the button make two. A higher count would mean
    // that the shelf also retries by itself.
    EXPECT_EQ(server.metadataCount(), 2);
    ASSERT_EQ(shelf.cards().size(), 1);
    EXPECT_EQ(shelf.cards()[0]->family(), "Fresh Sans");
}

TEST_F(ShelfTest, TheBlockWithoutRowsSaysWhy) {
    // Two families make no For You profile; a seed without a class has
    // none either; a seed with one finds nothing new.
    model().families.set({own(1, "Own One"), own(2, "Own Two")});
    // The only catalog family is one the library already has. The catalog is therefore not empty,
    // which rules out the loading and failure blocks, yet it holds nothing to suggest.
    model().googleCatalog.set({record("Own One")});
    FamilySummary unclassed = own(2, "Own Two");
    unclassed.familyClass.reset();
    struct Case {
        std::optional<FamilySummary> seed;
        ShelfRules::Block block;
        const char* line;
    };
    // Without a seed, two owned families are too few. With the unclassed seed the same block
    // appears but its line speaks of the family. The classed seed gets past the profile and then
    // finds only Own One, which is owned, so nothing is new.
    const Case cases[] = {
        {std::nullopt, ShelfRules::Block::noProfile, "Add a few more fonts to see suggestions here."},
        {unclassed, ShelfRules::Block::noProfile, "This family has no class yet to match on."},
        {own(1, "Own One"), ShelfRules::Block::nothingNew, "Nothing new to suggest right now."},
    };
    for (const Case& c : cases) {
        SuggestionShelf& shelf = showShelf(c.seed);
        ASSERT_TRUE(testsupport::spinUntil([&] { return shelf.block() == c.block; }));
        EXPECT_EQ(textOf(shelf.blockLabel()), c.line);
    }
}

TEST_F(ShelfTest, CardsHideWithTheirButtonAndKeysAndCanBeBroughtBack) {
    sansLibrary();
    // Without the tagger the cards wait for no preview.
    AppPaths::setBackgroundSpecimens(false, defaults());
    model().googleCatalog.set({record("Alpha", 1), record("Beta", 2), record("Gamma", 3)});
    SuggestionShelf& shelf = showShelf();
    ASSERT_TRUE(testsupport::spinUntil([&] { return shelf.cards().size() == 3; }));
    EXPECT_EQ(shelf.rowHeaders().size(), 1);
    SuggestionCard* alpha = shelf.card("Alpha");
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->width(), 240);
    EXPECT_EQ(alpha->placeholder()->text(), "Previews are off in Settings");
    EXPECT_EQ(alpha->note()->text(), record("Alpha").summary());
    EXPECT_EQ(alpha->addButton()->toolTip(), "Adds Alpha to your library and turns it on");
    EXPECT_FALSE(alpha->addButton()->isEnabled()) << "no library folder";
    EXPECT_EQ(shelf.hiddenButton(), nullptr);
    EXPECT_EQ(shelf.undoMessage(), nullptr);

    alpha->notForMeButton()->click();
    // The card may be removed only after the click has returned, so its absence is awaited. From
    // then on the pointer alpha must not be used.
    ASSERT_TRUE(testsupport::spinUntil([&] { return shelf.card("Alpha") == nullptr; }));
    EXPECT_EQ(textOf(shelf.undoMessage()), "Hid Alpha and will show fewer like it.");
    ASSERT_NE(shelf.undoButton(), nullptr);
    EXPECT_EQ(shelf.undoButton()->toolTip(), "Show it again and restore the row's weight");
    ASSERT_NE(shelf.hiddenButton(), nullptr);
    EXPECT_EQ(shelf.hiddenButton()->text(), "Show 1 hidden");

    shelf.undoButton()->click();
    ASSERT_TRUE(testsupport::spinUntil([&] { return shelf.card("Alpha") != nullptr; }));
    EXPECT_EQ(textOf(shelf.undoMessage()), "Brought Alpha back.");
    // Undo can be used once: the message changes to say what came back, while the button goes
    // away. The count of hidden families falls to zero, which removes that button too.
    EXPECT_EQ(shelf.undoButton(), nullptr);
    EXPECT_EQ(shelf.hiddenButton(), nullptr);

    // Delete and Backspace on a focused card hide it; Return without a
    // library folder is not handled and adds nothing.
    for (const Qt::Key key : {Qt::Key_Delete, Qt::Key_Backspace}) {
        // The front card is looked up anew in each round because the one before it has been
        // hidden. Its name is copied before the key press, as the card may be gone afterwards.
        SuggestionCard* card = shelf.cards().front();
        const QString name = card->family();
        card->setFocus();
        QTest::keyClick(card, key);
        ASSERT_TRUE(testsupport::spinUntil([&] { return shelf.card(name) == nullptr; }));
        EXPECT_TRUE(engine->dismissed().contains(name));
    }
    ASSERT_NE(shelf.hiddenButton(), nullptr);
    // Only the two families hidden by keys count. Alpha's earlier hiding was undone and left
    // nothing behind.
    EXPECT_EQ(shelf.hiddenButton()->text(), "Show 2 hidden");
    SuggestionCard* last = shelf.cards().front();
    // The event is built by hand because QTest::keyClick does not give it back for inspection. Qt
    // offers an ignored key to the parent widgets as well, so an unaccepted event means that
    // neither the card nor a widget above it took the key.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(last, &enter);
    EXPECT_FALSE(enter.isAccepted());
    EXPECT_TRUE(engine->adding().isEmpty());

    shelf.hiddenButton()->click();
    ASSERT_TRUE(testsupport::spinUntil([&] { return shelf.cards().size() == 3; }));
    // Hiding a card also lowers the weight of its row. Showing the hidden cards again must clear
    // those penalties, or the row would stay marked down for families that are back on the shelf.
    EXPECT_TRUE(engine->penalties().empty());
}

TEST_F(ShelfTest, ReturnAddsAFamilyOnceWhileItsAddRuns) {
    sansLibrary();
    AppPaths::setBackgroundSpecimens(false, defaults());
    // An open library folder is what enables the Add button and the Return key. It is set before
    // the shelf is shown, so the card is ready from the start.
    model().root.set(QDir::homePath() + QStringLiteral("/Fonts"));
    model().googleCatalog.set({record("Alpha", 1)});
    // Only the file lists are held. The add therefore stops after its first request and stays in
    // the running state that the next checks look at.
    server.hold(false, true);
    SuggestionShelf& shelf = showShelf();
    ASSERT_TRUE(testsupport::spinUntil([&] { return shelf.card("Alpha") != nullptr; }));
    ASSERT_TRUE(shelf.card("Alpha")->addButton()->isEnabled());
    shelf.card("Alpha")->setFocus();
    QTest::keyClick(shelf.card("Alpha"), Qt::Key_Return);
    ASSERT_TRUE(testsupport::spinUntil([&] { return server.lists().size() == 1; }));
    // The card is asked for again on each try instead of being kept in a variable, since the shelf
    // may draw it anew when the add starts.
    ASSERT_TRUE(testsupport::spinUntil([&] { return shelf.card("Alpha") && !shelf.card("Alpha")->addButton()->isEnabled(); }));
    EXPECT_EQ(textOf(shelf.undoMessage()), "Downloading Alpha");

    // The focus stays on the card as it is drawn again; Return is now not
    // handled.
    SuggestionCard* again = shelf.card("Alpha");
    EXPECT_TRUE(again->hasFocus());
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(again, &enter);
    EXPECT_FALSE(enter.isAccepted());
    // The count is still one, so the second Return did not start another download of the same
    // family.
    EXPECT_EQ(server.lists().size(), 1u);

    // The download finds no file: the card says why.
    server.setFiles("Alpha", {});
    server.pass(1);
    ASSERT_TRUE(testsupport::spinUntil([&] { return engine->adding().isEmpty(); }));
    ASSERT_TRUE(testsupport::spinUntil([&] { return shelf.card("Alpha") && shelf.card("Alpha")->failure(); }));
    EXPECT_EQ(shelf.card("Alpha")->failure()->text(),
              "Could not add: " + GoogleFonts::Failure::noFiles("Alpha").description());
}

TEST_F(ShelfTest, APreviewFontNotesTheCharactersItLacks) {
    sansLibrary();
    AppPaths::setBackgroundSpecimens(false, defaults());
    // A specimen of a face without H.
    ASSERT_TRUE(keepSpecimenWithoutH("Alpha"));
    model().googleCatalog.set({record("Alpha")});
    struct Case {
        const char* sample;
        QString note;
    };
    // In the first sample the space is skipped and repeats count once, leaving A and H. The face
    // lacks H, hence 1 of 2. The second lacks nothing, and the third has only control characters,
    // which are not looked up, so both fall back to the family's summary.
    const Case cases[] = {
        {"AAH H", "Missing 1 of 2 characters"},
        {"AA", record("Alpha").summary()},
        {"\x01\x02", record("Alpha").summary()},
    };
    SuggestionShelf& shelf = showShelf();
    for (const Case& c : cases) {
        model().previewText.set(QString::fromUtf8(c.sample));
        // The note is cut to the card's width in the font at hand.
        const auto shown = [&](const QLabel* note) {
            return note->fontMetrics().elidedText(c.note, Qt::ElideRight, SuggestionCard::cardWidth - 20);
        };
        ASSERT_TRUE(testsupport::spinUntil(
            [&] { return shelf.card("Alpha") && shelf.card("Alpha")->note()->text() == shown(shelf.card("Alpha")->note()); }))
            << c.sample;
        // Background specimens are off, yet the placeholder gives way for each sample, because a
        // specimen already on disk is drawn regardless of that setting.
        ASSERT_TRUE(testsupport::spinUntil([&] { return shelf.card("Alpha")->placeholder()->isHidden(); })) << c.sample;
    }
}

// Holds every thread of the preview queue until let go, so a render asked
// for meanwhile waits its turn.
class QueueHold final {
public:
    // Queues one blocking task for each thread the queue may use. With one task fewer, a free
    // thread would draw the shelf's picture and the waiting state could not be seen.
    QueueHold() {
        PreviewQueue& queue = PreviewQueue::shared();
        for (int i = 0; i < queue.maxConcurrent(); ++i) {
            queue.render(
                [this] {
                    std::unique_lock lock(mutex_);
                    // The flag is checked before sleeping and after each wake. A task that starts
                    // only after the release sees it set and returns at once instead of waiting
                    // for a signal already sent.
                    opened_.wait(lock, [this] { return open_; });
                    return QImage();
                },
                nullptr, [](QImage, bool) {});
        }
    }
    // Frees the queue even when a failed assertion leaves the test early. After an explicit
    // release this second one finds the flag set and the tasks finished.
    ~QueueHold() { release(); }
    void release() {
        {
            const std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
        // The tasks lock this object's mutex and read its flag, so they have to be finished before
        // the object may be destroyed. The wait also covers renders that were queued behind them.
        PreviewQueue::shared().waitForDone();
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// Holds every thread of the shared pool until let go.
class PoolHold final {
public:
    // Occupies the pool in the same way as QueueHold does the preview queue, so work given to the
    // global pool afterwards stays in line until the release.
    PoolHold() {
        QThreadPool& pool = *QThreadPool::globalInstance();
        for (int i = 0; i < pool.maxThreadCount(); ++i) {
            // The tasks share the gate with the hold: they may still be
            // waking from it when the hold is gone.
            pool.start([gate = gate_] {
                std::unique_lock lock(gate->mutex);
                gate->opened.wait(lock, [&gate] { return gate->open; });
            });
        }
    }
    ~PoolHold() { release(); }
    void release() {
        {
            const std::lock_guard lock(gate_->mutex);
            gate_->open = true;
        }
        // Returns without waiting for the tasks to end, unlike QueueHold. That is possible because
        // nothing they touch belongs to this object alone.
        gate_->opened.notify_all();
    }

private:
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    // Each task holds its own share of the gate, so the mutex and the condition live until the
    // last task has returned, even if the hold is destroyed before that.
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

// The sample changes while what the specimen lacks of the last one is still
// being read: the note that comes is the new sample's.
TEST_F(ShelfTest, ANoteReadForAnEarlierSampleGivesWayToTheSampleShownNow) {
    sansLibrary();
    AppPaths::setBackgroundSpecimens(false, defaults());
    ASSERT_TRUE(keepSpecimenWithoutH("Alpha"));
    model().googleCatalog.set({record("Alpha")});
    engine->saveCatalog(model().googleCatalog());
    // With the catalog saved and the library's shapes gathered, the shelf has its cards as soon as
    // it is built, and the test can look for Alpha without waiting. This has to be awaited before
    // the pool is blocked.
    testsupport::await(engine->gatherLibraryShapes(model(), std::nullopt));
    model().previewText.set(QStringLiteral("AAH H"));

    // From here on the missing characters of a sample cannot be read. The shelf asks about the
    // first sample, and the answer is still outstanding when the sample changes.
    auto hold = std::make_unique<PoolHold>();
    SuggestionShelf& shelf = showShelf();
    ASSERT_NE(shelf.card("Alpha"), nullptr);
    model().previewText.set(QStringLiteral("HHH"));
    // Waits until the preview asks for the new text, which shows that the card has moved on while
    // the old reading is still stuck. Releasing earlier would let the old note arrive in time and
    // test nothing.
    ASSERT_TRUE(testsupport::spinUntil([&] { return shelf.card("Alpha") && shelf.card("Alpha")->preview() &&
                                                    shelf.card("Alpha")->preview()->request().text == "HHH"; }));
    hold->release();
    const auto shown = [&](const QString& note) {
        const QLabel* label = shelf.card("Alpha")->note();
        return label->text() == label->fontMetrics().elidedText(note, Qt::ElideRight, SuggestionCard::cardWidth - 20);
    };
    // The new sample has one distinct character, H, and the face lacks it, so the note says 1 of
    // 1. The old sample would give 1 of 2, so the text tells which reading won. The card is
    // checked first because the lambda uses it unguarded.
    ASSERT_TRUE(testsupport::spinUntil([&] { return shelf.card("Alpha") && shown("Missing 1 of 1 characters"); }));
}

TEST_F(ShelfTest, ACardShowsItsPlaceholderUntilItsPictureComesFromTheQueue) {
    sansLibrary();
    AppPaths::setBackgroundSpecimens(false, defaults());
    ASSERT_TRUE(keepSpecimenWithoutH("Alpha"));
    model().googleCatalog.set({record("Alpha"), record("Beta")});
    // The engine has the catalog and the library's shapes already: the shelf
    // draws its cards once.
    engine->saveCatalog(model().googleCatalog());
    testsupport::await(engine->gatherLibraryShapes(model(), std::nullopt));
    model().previewText.set(QStringLiteral("AAH H"));
    // No face or picture of an earlier case serves this one.
    PreviewCache::shared().clear();
    PreviewRenderer::clearCaches();
    // Counts the faces opened on the test's own thread, which is also the one that runs the
    // widgets. The count must be unchanged at the end, as opening a font here would stall the
    // interface.
    const int opensHere = SampleFace::opensOnThisThread();

    // The hold comes before the shelf, so the render requested while the cards are built has to
    // wait behind the blocking tasks.
    auto hold = std::make_unique<QueueHold>();
    SuggestionShelf& shelf = showShelf();
    // A QPointer turns null when its card is destroyed. The waits below therefore fail plainly,
    // instead of reading freed memory, if the shelf should replace the card.
    const QPointer<SuggestionCard> alpha = shelf.card("Alpha");
    ASSERT_NE(alpha, nullptr);
    ASSERT_NE(alpha->preview(), nullptr);
    EXPECT_FALSE(alpha->placeholder()->isHidden());
    EXPECT_EQ(alpha->placeholder()->text(), "Previews are off in Settings");
    EXPECT_FALSE(alpha->preview()->loader().picture());
    // A family without a specimen has no picture to wait for.
    ASSERT_NE(shelf.card("Beta"), nullptr);
    EXPECT_EQ(shelf.card("Beta")->preview(), nullptr);
    // What the face lacks is read on another thread too.
    const QString missing = alpha->note()->fontMetrics().elidedText("Missing 1 of 2 characters", Qt::ElideRight,
                                                                     SuggestionCard::cardWidth - 20);
    // The note arrives while the preview queue is still blocked, so reading the missing characters
    // does not depend on a picture being drawn.
    ASSERT_TRUE(testsupport::spinUntil([&] { return alpha && alpha->note()->text() == missing; }));

    QLabel* const placeholder = alpha->placeholder();
    PreviewView* const preview = alpha->preview();
    // The place of the picture is noted before it arrives and compared afterwards, so that a card
    // which shifts its layout when the picture comes is caught.
    const QRect slot = preview->parentWidget()->geometry();
    hold->release();
    ASSERT_TRUE(testsupport::spinUntil([&] { return alpha && alpha->preview()->loader().picture().has_value(); }));
    // The picture takes the placeholder's place in the same card.
    EXPECT_EQ(shelf.card("Alpha"), alpha.data());
    EXPECT_EQ(alpha->placeholder(), placeholder);
    EXPECT_EQ(alpha->preview(), preview);
    EXPECT_TRUE(placeholder->isHidden());
    EXPECT_FALSE(preview->isHidden());
    EXPECT_EQ(preview->parentWidget()->geometry(), slot);
    EXPECT_EQ(preview->accessibleName(), "Preview of Alpha");
    EXPECT_EQ(SampleFace::opensOnThisThread(), opensHere);
}

TEST_F(ShelfTest, WhileTheTaggerChecksABackgroundFamilyTheShelfSaysSo) {
    sansLibrary();
    // A display family joins no row but is checked in the background.
    GoogleFonts::Family poster = record("Poster");
    poster.category = QStringLiteral("Display");
    model().googleCatalog.set({poster});
    server.hold(false, true);
    SuggestionShelf& shelf = showShelf();
    ASSERT_TRUE(testsupport::spinUntil([&] { return server.lists().size() == 1; }));
    ASSERT_TRUE(testsupport::spinUntil([&] { return shelf.block() == ShelfRules::Block::checking; }));
    EXPECT_EQ(textOf(shelf.blockLabel()), "Checking catalog fonts against your library.");
    EXPECT_EQ(textOf(shelf.checkingLabel()), "Checking Poster from the catalog");

    server.pass(1);
    ASSERT_TRUE(testsupport::spinUntil([&] { return shelf.block() == ShelfRules::Block::nothingNew; }));
    EXPECT_EQ(shelf.checkingLabel(), nullptr);
    // The finished check leaves an entry in the store, and the shelf then moves from checking to
    // nothing new.
    EXPECT_TRUE(engine->store().file().entries.contains("Poster"));
}

// What changes on the shelf is changed in place: the cards that stay keep
// their widgets, their pictures, the focus and the row's scroll position;
// only the cards that come or go are made or removed.
TEST_F(ShelfTest, AChangeKeepsTheCardsThatStayWithTheirPictureFocusAndScroll) {
    sansLibrary();
    AppPaths::setBackgroundSpecimens(false, defaults());
    ASSERT_TRUE(keepSpecimenWithoutH("Alpha"));
    model().googleCatalog.set(
        {record("Alpha", 1), record("Beta", 2), record("Gamma", 3), record("Delta", 4), record("Epsilon", 5)});
    engine->saveCatalog(model().googleCatalog());
    testsupport::await(engine->gatherLibraryShapes(model(), std::nullopt));

    // A whole window is used because the focus checks need one that is active, and because its
    // width of 600 makes the row scroll.
    SuggestionsWindow window(model(), QString(), *engine);
    window.resize(600, 500);
    window.show();
    ASSERT_TRUE(testsupport::active(&window));
    ASSERT_NE(window.shelf(), nullptr);
    SuggestionShelf& shelf = *window.shelf();
    ASSERT_TRUE(testsupport::spinUntil([&] { return shelf.cards().size() == 5; }));
    ASSERT_TRUE(testsupport::spinUntil(
        [&] { return shelf.card("Alpha")->preview() && shelf.card("Alpha")->preview()->loader().picture(); }));
    // Remembers the widget of each family. An entry turns null when its card is destroyed, which
    // is how the loop below tells a card that came back from one that stayed.
    QHash<QString, QPointer<SuggestionCard>> before;
    for (SuggestionCard* card : shelf.cards()) {
        before.insert(card->family(), card);
    }
    const QPointer<PreviewView> preview = shelf.card("Alpha")->preview();
    QScrollArea* scroll = nullptr;
    // Climbs from the card through its parents and stops at the first scroll area, which is the
    // row's own and not one that might enclose the whole shelf.
    for (QWidget* up = shelf.card("Beta"); up && !scroll; up = up->parentWidget()) {
        scroll = qobject_cast<QScrollArea*>(up);
    }
    ASSERT_NE(scroll, nullptr);
    const QPointer<QScrollArea> row = scroll;
    // A scroll bar clamps its value to its range, so 40 can be set only once the layout has given
    // it room. Five cards of 240 take 1200 against a window of 600, and even the three cards left
    // later take 720, enough to keep the position.
    ASSERT_TRUE(testsupport::spinUntil([&] { return row->horizontalScrollBar()->maximum() > 40; }));
    row->horizontalScrollBar()->setValue(40);
    server.hold(false, true);
    shelf.card("Beta")->setFocus();
    ASSERT_TRUE(shelf.card("Beta")->hasFocus());

    struct Case {
        const char* change;
        std::function<void()> make;
        std::function<bool()> done;
        QStringList shown;
    };
    // The cases run in order and each starts from what the one before it left. Five cards become
    // four, then three, and four again once Delta is back. The undo still refers to Delta although
    // the library changed in between, and the add needs the folder opened just before it.
    const Case cases[] = {
        {"another card is hidden", [&] { shelf.card("Delta")->notForMeButton()->click(); },
         [&] { return !shelf.card("Delta"); }, {"Alpha", "Beta", "Gamma", "Epsilon"}},
        {"the library takes in a suggested family",
         [&] { model().families.set({own(1, "Own One"), own(2, "Own Two"), own(3, "Own Three"), own(4, "Epsilon")}); },
         [&] { return !shelf.card("Epsilon"); }, {"Alpha", "Beta", "Gamma"}},
        {"a hidden card comes back", [&] { shelf.undoButton()->click(); }, [&] { return shelf.card("Delta"); },
         {"Alpha", "Beta", "Gamma", "Delta"}},
        {"a library folder opens", [&] { model().root.set(QDir::homePath() + QStringLiteral("/Fonts")); },
         [&] { return shelf.card("Beta")->addButton()->isEnabled(); }, {"Alpha", "Beta", "Gamma", "Delta"}},
        {"an add starts", [&] { shelf.card("Beta")->addButton()->click(); },
         [&] { return engine->adding().contains("Beta") && !shelf.card("Beta")->addButton()->isEnabled(); },
         {"Alpha", "Beta", "Gamma", "Delta"}},
    };
    for (const Case& c : cases) {
        c.make();
        ASSERT_TRUE(testsupport::spinUntil(c.done)) << c.change;
        QStringList shown;
        for (SuggestionCard* card : shelf.cards()) {
            shown.append(card->family());
            // A card that went and came back is new; every other one is the
            // card shown before.
            if (const QPointer<SuggestionCard> was = before.value(card->family()); was) {
                EXPECT_EQ(card, was.data()) << c.change << ": " << card->family().toStdString();
            }
            before.insert(card->family(), card);
        }
        // The row's header follows its count in place.
        EXPECT_EQ(shelf.rowHeaders(), QStringList{engine->rows(model(), std::nullopt).at(0).reason}) << c.change;
        // The row's order is the engine's; which cards show is the point here.
        shown.sort();
        QStringList expected = c.shown;
        expected.sort();
        EXPECT_EQ(shown, expected) << c.change;
        ASSERT_FALSE(row.isNull()) << c.change;
        EXPECT_EQ(row->horizontalScrollBar()->value(), 40) << c.change;
        ASSERT_NE(shelf.card("Beta"), nullptr);
        EXPECT_TRUE(shelf.card("Beta")->hasFocus()) << c.change;
        // The picture stays without being drawn again.
        ASSERT_FALSE(preview.isNull()) << c.change;
        EXPECT_EQ(shelf.card("Alpha")->preview(), preview.data()) << c.change;
        EXPECT_TRUE(preview->loader().picture().has_value()) << c.change;
    }
    // The running add shows its spinner on its card alone, until it ends.
    const auto turning = [&](const QString& name) {
        // The spinner has no meta-object of its own to find it by.
        const QList<QWidget*> parts = shelf.card(name)->findChildren<QWidget*>();
        return std::any_of(parts.begin(), parts.end(),
                           [](const QWidget* w) { return dynamic_cast<const Spinner*>(w) && w->isVisible(); });
    };
    EXPECT_TRUE(turning("Beta"));
    EXPECT_FALSE(turning("Alpha"));
    // Lets the held file list through so that the add can end. Whether it succeeds does not matter
    // here, only that the spinner stops with it.
    server.pass(1);
    ASSERT_TRUE(testsupport::spinUntil([&] { return engine->adding().isEmpty(); }));
    ASSERT_TRUE(testsupport::spinUntil([&] { return !turning("Beta"); }));

    // A focused card hidden from the keyboard hands the focus to the card
    // beside it, the one before it when it was the last, so Delete can go
    // on along the row.
    const QStringList order = [&] {
        QStringList names;
        for (SuggestionCard* card : shelf.cards()) {
            names.append(card->family());
        }
        return names;
    }();
    // Of four cards, hiding number 1 passes the focus to number 2 on its right. Number 3 is then
    // the last and has nothing after it, so the focus goes back to number 2, its neighbour now
    // that number 1 is gone.
    const struct {
        qsizetype hidden;
        qsizetype heir;
    } steps[] = {{1, 2}, {3, 2}};
    for (const auto& step : steps) {
        const QString focused = order[step.hidden];
        shelf.card(focused)->setFocus();
        QTest::keyClick(shelf.card(focused), Qt::Key_Delete);
        ASSERT_TRUE(testsupport::spinUntil([&] { return !shelf.card(focused); })) << focused.toStdString();
        ASSERT_NE(shelf.card(order[step.heir]), nullptr);
        EXPECT_TRUE(shelf.card(order[step.heir])->hasFocus()) << focused.toStdString();
    }
}

// ----- The suggestions window and the For You section -----

TEST_F(ShelfTest, TheWindowFollowsItsSeedInAndOutOfTheLibrary) {
    sansLibrary();
    {
        // An empty name stands for the For You window, which has no seed and so does not depend on
        // a family staying in the library.
        SuggestionsWindow forYou(model(), QString(), *engine);
        EXPECT_EQ(forYou.title(), "For You");
        EXPECT_EQ(forYou.windowTitle(), "For You");
        ASSERT_NE(forYou.shelf(), nullptr);
        EXPECT_EQ(forYou.shelf()->seed(), std::nullopt);
    }
    {
        // Another letter case is another name.
        SuggestionsWindow other(model(), "own one", *engine);
        EXPECT_EQ(other.title(), "More Like own one");
        EXPECT_EQ(other.shelf(), nullptr);
        ASSERT_NE(other.goneLabel(), nullptr);
        EXPECT_EQ(other.goneLabel()->text(), "own one is no longer in your library.");
    }
    SuggestionsWindow window(model(), "Own One", *engine);
    ASSERT_NE(window.shelf(), nullptr);
    EXPECT_EQ(window.shelf()->seed()->id, 1);
    // The window reacts within the call that sets the families, so the checks follow without a
    // wait. The shelf is asked for again each time, because the old one is gone once its seed has
    // left.
    model().families.set({own(2, "Own Two"), own(3, "Own Three")});
    EXPECT_EQ(window.shelf(), nullptr);
    ASSERT_NE(window.goneLabel(), nullptr);
    // The family returns at the end of the list instead of the start. It is found by its name, so
    // its position does not matter.
    model().families.set({own(2, "Own Two"), own(3, "Own Three"), own(1, "Own One")});
    ASSERT_NE(window.shelf(), nullptr);
    EXPECT_EQ(window.goneLabel(), nullptr);
}

TEST_F(ShelfTest, TheForYouSectionStartsOpenAndRemembersClosing) {
    sansLibrary();
    // Nothing may be stored under the key yet. Otherwise the section could be open because of a
    // saved value, and the test would not show what happens by default.
    ASSERT_FALSE(defaults().contains(GoogleForYouShelf::showKey));
    GoogleForYouShelf section(model(), *engine);
    EXPECT_TRUE(section.isOpen());
    ASSERT_NE(section.shelf(), nullptr);
    EXPECT_EQ(section.shelf()->seed(), std::nullopt);
    EXPECT_EQ(section.headerButton()->toolTip(), "Hide suggestions from your library");
    EXPECT_EQ(section.headerButton()->accessibleDescription(), "shown");

    section.headerButton()->click();
    EXPECT_EQ(defaults().boolValue(GoogleForYouShelf::showKey), false);
    // Closing drops the shelf altogether instead of hiding it, so a closed section has no shelf at
    // work behind it.
    EXPECT_EQ(section.shelf(), nullptr);
    EXPECT_EQ(section.headerButton()->toolTip(), "Show Google Fonts picked to match the fonts you own");
    EXPECT_EQ(section.headerButton()->accessibleDescription(), "hidden");

    // A second section built on the same settings starts closed, which shows that the choice is
    // read back from them and not kept in the first widget.
    GoogleForYouShelf later(model(), *engine);
    EXPECT_FALSE(later.isOpen());
    EXPECT_EQ(later.shelf(), nullptr);
}

} // namespace
