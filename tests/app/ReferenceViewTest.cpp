// The reference window over a model with a real index in a private home:
// the set in the real data folder, real specimen sheets of fixture fonts and
// the index's own local class calls.

#include "LibraryModelTest.h"

#include "app/ReferenceView.h"
#include "browser/ViewParts.h"
#include "vision/ReferenceSet.h"
#include "SpontaneousWheel.h"
#include "WindowWaits.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <memory>

using namespace modelfixtures;
using Label = ReferenceSet::Label;

namespace {

TEST(ReferenceTexts, ScoreLinesAppearOnceSomethingWasScoredAndTheBarIsInclusive) {
    using A = ReferenceScore::Agreement;
    EXPECT_EQ(ReferenceTexts::scoreLines(std::nullopt), std::nullopt);
    EXPECT_EQ(ReferenceTexts::scoreLines(A{0, 0, 12}), std::nullopt);
    EXPECT_EQ(ReferenceTexts::scoreLines(A{57, 60, 3}),
              (ReferenceTexts::ScoreLines{QStringLiteral("Local serif and sans calls agree on 57 of 60 (95%)."), true,
                                          QStringLiteral("3 are left for vision. Phase 2 needs 95%.")}));
    const auto below = ReferenceTexts::scoreLines(A{56, 60, 0});
    ASSERT_TRUE(below);
    EXPECT_EQ(below->agreement, QStringLiteral("Local serif and sans calls agree on 56 of 60 (93%)."));
    EXPECT_FALSE(below->reachesBar);
    EXPECT_EQ(ReferenceTexts::labeledLine(ReferenceSet{{QStringLiteral("A"), QStringLiteral("B")},
                                                       {{QStringLiteral("B"), Label{QStringLiteral("Serif"), {}}}}}),
              QStringLiteral("1 of 2 labeled."));
}

class ReferencePresenterTest : public LibraryModelTest {
protected:
    // Library families with made-up names (their files do not matter here).
    void useFamilies(int count) {
        FamilyList families;
        for (int i = 0; i < count; ++i) {
            FamilySummary family;
            family.id = i + 1;
            family.name = QStringLiteral("Family %1").arg(i, 3, 10, QLatin1Char('0'));
            families.push_back(family);
        }
        model().families.set(families);
    }

    std::unique_ptr<ReferencePresenter> started() {
        auto presenter = std::make_unique<ReferencePresenter>(model());
        presenter->start();
        settled(*presenter);
        return presenter;
    }

    // Waits until the load, the scoring it starts and the specimen are done.
    void settled(ReferencePresenter& presenter) {
        EXPECT_TRUE(spinUntil([&] { return !presenter.isLoading() && !presenter.isDrawing(); }));
        if (model().worker) {
            settle();
        } else {
            QCoreApplication::processEvents();
        }
    }

    std::optional<ReferenceSet> stored() { return ReferenceSet::load(path()); }
    QString path() const { return QDir(AppModel::dataDirectory()).filePath(QStringLiteral("reference-set.json")); }

    void setDataWritable(bool writable) {
        const QString data = AppModel::dataDirectory();
        QFile::setPermissions(data, writable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                             : QFile::ReadOwner | QFile::ExeOwner);
    }
};

TEST_F(ReferencePresenterTest, AnEmptyLibraryChoosesAndWritesNothing) {
    auto presenter = started();
    EXPECT_TRUE(presenter->set().families.isEmpty());
    EXPECT_EQ(presenter->current(), std::nullopt);
    EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(ReferencePresenterTest, TheFirstRunChoosesSixtyOnceAndWritesThem) {
    useFamilies(75);
    auto presenter = started();
    ASSERT_EQ(presenter->set().families.size(), 60);
    EXPECT_EQ(presenter->set(), ReferenceSet::choose(model().families(), 60));
    EXPECT_EQ(stored(), presenter->set());
    EXPECT_EQ(presenter->current(), presenter->set().families.front());

    // Later runs read the file, even when the library would now give
    // another choice.
    const ReferenceSet first = presenter->set();
    useFamilies(90);
    settled(*presenter);
    EXPECT_EQ(presenter->set(), first);
    auto again = started();
    EXPECT_EQ(again->set(), first);
}

TEST_F(ReferencePresenterTest, ADamagedFileIsReplacedByANewChoiceAtOnce) {
    useFamilies(10);
    testsupport::writeFile(path(), R"({"families": ["Gone"]})");
    auto presenter = started();
    EXPECT_EQ(presenter->set().families.size(), 10);
    EXPECT_EQ(stored(), presenter->set());
}

TEST_F(ReferencePresenterTest, PreviousAndNextStopAtTheEnds) {
    useFamilies(3);
    auto presenter = started();
    const QStringList names = presenter->set().families;
    ASSERT_EQ(names.size(), 3);
    EXPECT_EQ(presenter->current(), names[0]);
    presenter->step(-1);
    EXPECT_EQ(presenter->current(), names[0]);
    presenter->step(1);
    presenter->step(1);
    EXPECT_EQ(presenter->current(), names[2]);
    presenter->step(1);
    EXPECT_EQ(presenter->current(), names[2]);
    presenter->step(-1);
    EXPECT_EQ(presenter->current(), names[1]);
    // A name outside the set starts again at the first.
    presenter->select(QStringLiteral("Elsewhere"));
    presenter->step(1);
    EXPECT_EQ(presenter->current(), names[0]);
}

TEST_F(ReferencePresenterTest, ClassesAndTagsAreSavedSortedAndAClassChangeKeepsTheTags) {
    useFamilies(3);
    auto presenter = started();
    const QString name = *presenter->current();

    // A tag before a class: no label, only the hint.
    presenter->toggleTag(QStringLiteral("Text"));
    EXPECT_EQ(presenter->currentLabel(), std::nullopt);
    EXPECT_EQ(presenter->saveError(), QStringLiteral("Choose a class first, then the tags."));
    EXPECT_FALSE(stored()->labels.contains(name));

    presenter->chooseClass(QStringLiteral("Serif"));
    EXPECT_EQ(presenter->saveError(), std::nullopt) << "a good save clears the hint";
    presenter->toggleTag(QStringLiteral("Text"));
    presenter->toggleTag(QStringLiteral("Book"));
    presenter->toggleTag(QStringLiteral("Serious"));
    EXPECT_EQ(presenter->currentLabel(),
              (Label{QStringLiteral("Serif"),
                     {QStringLiteral("Book"), QStringLiteral("Serious"), QStringLiteral("Text")}}));

    // Pressing a tag twice leaves the tags as they were.
    presenter->toggleTag(QStringLiteral("Clean"));
    presenter->toggleTag(QStringLiteral("Clean"));
    EXPECT_EQ(presenter->currentLabel()->tags,
              (QStringList{QStringLiteral("Book"), QStringLiteral("Serious"), QStringLiteral("Text")}));

    presenter->chooseClass(QStringLiteral("Sans Serif"));
    presenter->chooseClass(QString()); // "Choose"
    const Label expected{QStringLiteral("Sans Serif"),
                         {QStringLiteral("Book"), QStringLiteral("Serious"), QStringLiteral("Text")}};
    EXPECT_EQ(presenter->currentLabel(), expected);
    EXPECT_EQ(stored()->labels.at(name), expected);
    EXPECT_EQ(presenter->set().labeledCount(), 1);

    // Opened again, the window starts at the first family without a label.
    auto again = started();
    EXPECT_EQ(again->current(), presenter->set().families[1]);
}

TEST_F(ReferencePresenterTest, AFailedSaveShowsTheErrorAndKeepsTheChangeUntilAGoodSave) {
    useFamilies(3);
    auto presenter = started();
    const QString name = *presenter->current();
    setDataWritable(false);
    presenter->chooseClass(QStringLiteral("Script"));
    ASSERT_TRUE(presenter->saveError());
    EXPECT_TRUE(presenter->saveError()->startsWith(QStringLiteral("Could not save labels: reference-set.json")))
        << presenter->saveError()->toStdString();
    EXPECT_EQ(presenter->currentLabel()->familyClass, QStringLiteral("Script"));
    EXPECT_FALSE(stored()->labels.contains(name));

    setDataWritable(true);
    presenter->toggleTag(QStringLiteral("Casual"));
    EXPECT_EQ(presenter->saveError(), std::nullopt);
    EXPECT_EQ(stored()->labels.at(name), (Label{QStringLiteral("Script"), {QStringLiteral("Casual")}}));
}

TEST_F(ReferencePresenterTest, UnsavedLabelsSurviveAChangeInTheNumberOfFamilies) {
    useFamilies(3);
    auto presenter = started();
    const QString name = *presenter->current();
    setDataWritable(false);
    presenter->chooseClass(QStringLiteral("Serif"));
    ASSERT_TRUE(presenter->saveError());

    // The library grows while the file still cannot be written: the set is
    // not read back from the stale file.
    useFamilies(4);
    settled(*presenter);
    EXPECT_EQ(presenter->currentLabel(), (Label{QStringLiteral("Serif"), {}}));
    EXPECT_TRUE(presenter->saveError());

    // Once it can be written, the next change in the count writes the
    // labels first and then reads them back.
    setDataWritable(true);
    useFamilies(5);
    settled(*presenter);
    EXPECT_EQ(presenter->saveError(), std::nullopt);
    EXPECT_EQ(presenter->currentLabel(), (Label{QStringLiteral("Serif"), {}}));
    EXPECT_EQ(stored()->labels.at(name), (Label{QStringLiteral("Serif"), {}}));
}

TEST_F(ReferencePresenterTest, TheLocalCallsOfTheIndexAreScoredAgainstTheLabels) {
    // Both fixtures declare a sans class in their OS/2 table.
    put(QStringLiteral("basic-regular.ttf"), QStringLiteral("Basic.ttf"));
    put(QStringLiteral("monospaced.ttf"), QStringLiteral("Mono.ttf"));
    indexFolder();
    auto presenter = started();
    ASSERT_EQ(presenter->set().families.size(), 2);
    // Nothing labelled: nothing scored, no lines.
    ASSERT_TRUE(presenter->localScore());
    EXPECT_EQ(*presenter->localScore(), (ReferenceScore::Agreement{0, 0, 0}));

    presenter->select(QStringLiteral("Kestova Fix Basic"));
    presenter->chooseClass(QStringLiteral("Sans Serif"));
    settled(*presenter);
    EXPECT_EQ(*presenter->localScore(), (ReferenceScore::Agreement{1, 1, 0}));

    presenter->select(QStringLiteral("Kestova Fix Mono"));
    presenter->chooseClass(QStringLiteral("Serif"));
    settled(*presenter);
    EXPECT_EQ(*presenter->localScore(), (ReferenceScore::Agreement{1, 2, 0}));

    // Without an open library the score keeps its value.
    model().worker.reset();
    presenter->chooseClass(QStringLiteral("Sans Serif"));
    settled(*presenter);
    EXPECT_EQ(*presenter->localScore(), (ReferenceScore::Agreement{1, 2, 0}));
}

TEST_F(ReferencePresenterTest, TheCurrentLibraryFamilyGetsItsSheetAndOthersNone) {
    put(QStringLiteral("specimen-ascii.ttf"), QStringLiteral("Specimen.ttf"));
    indexFolder();
    auto presenter = started();
    ASSERT_EQ(presenter->current(), QStringLiteral("Kestova Fix Specimen"));
    ASSERT_TRUE(presenter->specimen());
    EXPECT_EQ(presenter->specimen()->size(), QSize(1000, 800));

    presenter->select(QStringLiteral("Not In The Library"));
    EXPECT_EQ(presenter->currentFamily(), std::nullopt);
    settled(*presenter);
    EXPECT_EQ(presenter->specimen(), std::nullopt);
}

class ReferenceViewTest : public ReferencePresenterTest {};

TEST_F(ReferenceViewTest, OffscreenTheListTheEditorAndTheButtonsWorkTogether) {
    put(QStringLiteral("specimen-ascii.ttf"), QStringLiteral("Specimen.ttf"));
    put(QStringLiteral("basic-regular.ttf"), QStringLiteral("Basic.ttf"));
    indexFolder();
    ReferenceView view(model());
    view.resize(900, 640);
    view.show();
    settled(view.presenter());

    ASSERT_EQ(view.list()->count(), 2);
    EXPECT_EQ(view.countLabel()->text(), QStringLiteral("0 of 2 labeled."));
    EXPECT_TRUE(view.showsEditor());
    EXPECT_EQ(view.nameLabel()->text(), *view.presenter().current());
    EXPECT_EQ(view.classPicker()->currentText(), QStringLiteral("Choose"));
    EXPECT_EQ(view.list()->currentRow(), 0);

    // A chip before a class: the hint in the header.
    Chip* text = view.chip(QStringLiteral("Text"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->toolTip(), QStringLiteral("Comfortable for paragraphs at 9 to 14 point."));
    QTest::mouseClick(text, Qt::LeftButton);
    EXPECT_TRUE(view.errorLabel()->isVisible());
    EXPECT_EQ(view.errorLabel()->text(), QStringLiteral("Choose a class first, then the tags."));

    // Choosing a class, then the chip.
    view.classPicker()->setCurrentIndex(view.classPicker()->findText(QStringLiteral("Serif")));
    emit view.classPicker()->activated(view.classPicker()->currentIndex());
    QTest::mouseClick(text, Qt::LeftButton);
    EXPECT_TRUE(text->isOn());
    EXPECT_FALSE(view.errorLabel()->isVisible());
    EXPECT_EQ(view.countLabel()->text(), QStringLiteral("1 of 2 labeled."));

    // Next moves the list's selection; the chips follow the new family.
    QTest::mouseClick(view.nextButton(), Qt::LeftButton);
    EXPECT_EQ(view.list()->currentRow(), 1);
    EXPECT_FALSE(text->isOn());
    EXPECT_EQ(view.classPicker()->currentText(), QStringLiteral("Choose"));
    // Return presses Next: at the end nothing changes.
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(view.list()->currentRow(), 1);

    // Selecting a row makes it current; its sheet is shown at half size.
    view.list()->setCurrentRow(0);
    EXPECT_EQ(view.nameLabel()->text(), view.presenter().set().families[0]);
    EXPECT_TRUE(text->isOn());
    settled(view.presenter());
    EXPECT_TRUE(spinUntil([&] { return view.specimenLabel()->isVisible(); }));
    EXPECT_EQ(view.specimenLabel()->size(), QSize(502, 402));
}

TEST_F(ReferenceViewTest, OffscreenAnEmptyLibraryAsksToWait) {
    ReferenceView view(model());
    view.show();
    settled(view.presenter());
    EXPECT_FALSE(view.showsEditor());
    EXPECT_EQ(view.messageLabel()->text(), QStringLiteral("The set is chosen once the library loads."));
    EXPECT_EQ(view.countLabel()->text(), QStringLiteral("0 of 0 labeled."));
    EXPECT_FALSE(view.scoreLabel()->isVisible());
}

// The wheel over the class menu, as a person scrolls down the editor: the
// pane scrolls and the family's class stays; a menu that has the focus takes
// the wheel.
TEST_F(ReferenceViewTest, OffscreenTheWheelOverTheClassMenuScrollsThePane) {
    put(QStringLiteral("basic-regular.ttf"), QStringLiteral("Basic.ttf"));
    indexFolder();
    ReferenceView view(model());
    // Short, so the editor has somewhere to scroll.
    view.resize(900, 300);
    view.show();
    view.activateWindow();
    ASSERT_TRUE(testsupport::active(&view));
    settled(view.presenter());
    ASSERT_TRUE(view.showsEditor());
    QComboBox* picker = view.classPicker();
    // The scrolling pane the menu sits in.
    QScrollArea* scroll = nullptr;
    for (QWidget* up = picker->parentWidget(); up && !scroll; up = up->parentWidget())
        scroll = qobject_cast<QScrollArea*>(up);
    ASSERT_NE(scroll, nullptr);
    QScrollBar* bar = scroll->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    scroll->ensureWidgetVisible(picker);
    ASSERT_TRUE(spinUntil([&] { return !picker->visibleRegion().isEmpty(); }));
    const int before = bar->value();
    ASSERT_LT(before, bar->maximum());
    const auto wheelDown = [&] { testsupport::spontaneousWheelDown(picker); };

    wheelDown();
    EXPECT_EQ(picker->currentIndex(), 0) << "no class chosen";
    EXPECT_FALSE(picker->hasFocus()) << "the wheel gives no focus";
    EXPECT_TRUE(spinUntil([&] { return bar->value() > before; })) << "the pane scrolled";

    scroll->ensureWidgetVisible(picker);
    picker->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(spinUntil([&] { return picker->hasFocus(); }));
    const int chosen = picker->currentIndex();
    wheelDown();
    EXPECT_TRUE(spinUntil([&] { return picker->currentIndex() != chosen; }));
}

} // namespace
