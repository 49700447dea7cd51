#include "LibraryModelTest.h"

#include "browser/DetailTexts.h"
#include "browser/FamilyDetailView.h"
#include "browser/FilterOrder.h"
#include "browser/SidebarRules.h"
#include "browser/SidebarView.h"
#include "browser/ViewParts.h"
#include "platform/UserDefaults.h"
#include "theme/ActiveTheme.h"
#include "WindowWaits.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <map>

using namespace modelfixtures;

namespace {

class FamilyDetailViewTest : public LibraryModelTest {
protected:
    // A pane whose licence reads give this text.
    std::unique_ptr<FamilyDetailView> pane(QString license = {}) {
        FamilyDetailLoader::Readers readers = FamilyDetailLoader::Readers::onThreadPool();
        if (!license.isNull()) {
            readers.names = [license](QString, int) {
                return QtFuture::makeReadyFuture(FaceNames::LicenseAndCopyright{license, QString()});
            };
        }
        auto view = std::make_unique<FamilyDetailView>(model(), std::move(readers));
        view->resize(360, 900);
        view->show();
        return view;
    }

    bool loaded(FamilyDetailView& view) {
        return spinUntil([&] { return !view.loader().isLoading(); });
    }

    // The texts shown (sections keep the widgets they hide), once the widgets just made have been shown.
    static QStringList texts(QWidget* root) {
        QCoreApplication::processEvents();
        QStringList result;
        for (QLabel* label : root->findChildren<QLabel*>()) {
            if (label->isVisibleTo(root)) {
                result.append(label->text());
            }
        }
        return result;
    }

    static QPushButton* button(QWidget* root, const QString& text) {
        for (QPushButton* button : root->findChildren<QPushButton*>()) {
            if (button->text() == text && button->isVisibleTo(root)) {
                return button;
            }
        }
        return nullptr;
    }
};

} // namespace

TEST_F(FamilyDetailViewTest, HeaderStates) {
    const QString first = put("basic-regular.ttf", "a/basic.ttf");
    const QString second = put("basic-regular.ttf", "b/basic.ttf");
    indexFolder();
    const FamilySummary family = this->family("Kestova Fix Basic");
    ASSERT_EQ(family.fileCount, 2);

    auto view = pane();
    view->setFamily(family);
    ASSERT_TRUE(loaded(*view));
    QWidget* header = view->section("header");
    EXPECT_TRUE(texts(header).contains("Kestova Fix Basic"));
    EXPECT_TRUE(texts(header).contains("a \u00B7 2 styles in 2 files"));
    EXPECT_NE(button(header, "Turn On Until Quit"), nullptr);
    const auto state = [&] { return header->findChild<QLabel*>("state")->text(); };
    const auto familySwitch = [&] { return header->findChild<MiniSwitch*>("familySwitch"); };

    // Files turned on and off for real, one at a time: the label, the switch
    // and its help follow the model's records. Partly on reads "On" and
    // shows the switch on, with the help that says only some styles are.
    struct Step {
        const char* name;
        bool on;
        QString path;
        bool untilQuit;
        const char* label;
        bool switchOn;
        const char* help;
    };
    const Step steps[] = {
        {"nothing on", false, {}, false, "Off", false, "Off. Turn on to use it in other apps."},
        {"one of two files on", true, first, false, "On", true, "Some styles are on."},
        {"the other on until quit", true, second, true, "On until quit", true, "On until Kestova quits."},
        {"one of two files on again", false, second, false, "On", true, "Some styles are on."},
    };
    for (const Step& step : steps) {
        if (!step.path.isEmpty()) {
            model().setFileActive(step.on, {step.path}, step.untilQuit);
            settle();
        }
        EXPECT_EQ(state(), step.label) << step.name;
        ASSERT_NE(familySwitch(), nullptr) << step.name;
        EXPECT_EQ(familySwitch()->isChecked(), step.switchOn) << step.name;
        EXPECT_EQ(familySwitch()->toolTip(), step.help) << step.name;
        EXPECT_EQ(familySwitch()->accessibleName(), "Kestova Fix Basic active") << step.name;
    }
    ASSERT_EQ(model().activeState(family), AppModel::ActiveState::partial);

    // A click on a partly-on family turns every file of it off.
    QTest::mouseClick(familySwitch(), Qt::LeftButton);
    settle();
    EXPECT_EQ(model().activeState(family), AppModel::ActiveState::off);
    EXPECT_TRUE(storedRecords().empty());
    EXPECT_FALSE(testsupport::fcList().contains("KestovaFixBasic-Regular"));
    EXPECT_EQ(state(), "Off");
    EXPECT_FALSE(familySwitch()->isChecked());

    // And a click on an off family turns all of it on for good.
    QTest::mouseClick(familySwitch(), Qt::LeftButton);
    settle();
    EXPECT_EQ(model().activeState(family), AppModel::ActiveState::on);
    EXPECT_FALSE(model().isOnUntilQuit(family));
    EXPECT_EQ(state(), "On");
}

TEST_F(FamilyDetailViewTest, FacesOfOneCollectionFileShareASwitchAndAPath) {
    const QString path = put("collection.ttc", "pair.ttc");
    indexFolder();
    auto view = pane();
    view->setFamily(family("Kestova Fix Pair"));
    ASSERT_TRUE(loaded(*view));

    const auto switches = [&] { return view->section("styles")->findChildren<MiniSwitch*>("switch"); };
    ASSERT_TRUE(spinUntil([&] { return switches().size() == 2; })) << switches().size();
    EXPECT_FALSE(switches()[0]->isChecked());
    model().activations.set({{path, {Activation::Scope::persistent, {}}}});
    ASSERT_EQ(switches().size(), 2);
    EXPECT_TRUE(switches()[0]->isChecked());
    EXPECT_TRUE(switches()[1]->isChecked());
    EXPECT_EQ(switches()[1]->accessibleName(), "Kestova Fix Pair Bold active");

    ASSERT_TRUE(spinUntil([&] { return view->section("files")->findChildren<QWidget*>("file").size() == 1; }));
    const QList<QWidget*> files = view->section("files")->findChildren<QWidget*>("file");
    EXPECT_EQ(files[0]->findChild<QLabel*>()->toolTip(), path);
}

TEST_F(FamilyDetailViewTest, ClickingATagEditsTheFamily) {
    put("basic-regular.ttf", "basic.ttf");
    indexFolder();
    auto view = pane();
    view->setFamily(family("Kestova Fix Basic"));
    ASSERT_TRUE(loaded(*view));
    ASSERT_FALSE(family("Kestova Fix Basic").tags.count("Casual"));

    Chip* chip = view->section("tags")->findChild<Chip*>("Casual");
    ASSERT_NE(chip, nullptr);
    EXPECT_FALSE(chip->isOn());
    QTest::mouseClick(chip, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return family("Kestova Fix Basic").tags.count("Casual") > 0; }));

    // The main window hands the pane the new summary; the chip follows.
    view->setFamily(family("Kestova Fix Basic"));
    ASSERT_TRUE(loaded(*view));
    chip = view->section("tags")->findChild<Chip*>("Casual");
    EXPECT_TRUE(chip->isOn());
    EXPECT_TRUE(chip->hasUserMark());
    EXPECT_TRUE(chip->toolTip().endsWith(" Source: added by you."));
}

TEST_F(FamilyDetailViewTest, ALongLicenceIsCutUntilShownAll) {
    put("basic-regular.ttf", "basic.ttf");
    indexFolder();
    const QString accented = QStringLiteral("e\u0301");
    for (const int length : {200, 201}) {
        auto view = pane(accented.repeated(length));
        view->setFamily(family("Kestova Fix Basic"));
        ASSERT_TRUE(loaded(*view));
        QPushButton* toggle = view->section("info")->findChild<QPushButton*>("licenseToggle");
        ASSERT_NE(toggle, nullptr);
        if (length == 200) {
            EXPECT_FALSE(toggle->isVisibleTo(view.get()));
            continue;
        }
        EXPECT_TRUE(toggle->isVisibleTo(view.get()));
        EXPECT_EQ(toggle->text(), "Show all");
        // At the leading edge, under the text it opens.
        QCoreApplication::processEvents();
        QLabel* text = view->section("info")->findChild<QLabel*>("license");
        EXPECT_EQ(toggle->x(), text->x());
        EXPECT_LT(toggle->width(), text->width() / 2);
        QTest::mouseClick(toggle, Qt::LeftButton);
        toggle = view->section("info")->findChild<QPushButton*>("licenseToggle");
        EXPECT_EQ(toggle->text(), "Show less");
        EXPECT_TRUE(view->loader().data().licenseExpanded);
    }
}

TEST_F(FamilyDetailViewTest, ACatalogFamily) {
    FamilySummary catalog = modelfixtures::family(-5, "Catalog Sans");
    catalog.provider = "Google Fonts";
    catalog.faceCount = 4;
    GoogleFonts::Family entry;
    entry.family = "catalog sans";
    entry.designers = {"One", "Two", "Three", "Four", "Five"};
    model().googleCatalog.set({entry});

    auto view = pane();
    view->setFamily(catalog);
    ASSERT_TRUE(loaded(*view));
    const QStringList header = texts(view->section("header"));
    EXPECT_TRUE(header.contains("Unknown \u00B7 4 styles"));
    EXPECT_TRUE(header.contains("From Google Fonts, not in your library"));
    EXPECT_TRUE(header.contains("Designed by One, Two, Three"));
    EXPECT_NE(button(view->section("header"), "Add to Library"), nullptr);
    EXPECT_NE(button(view->section("header"), "Add and Turn On"), nullptr);
    EXPECT_TRUE(view->section("files")->isHidden());
    EXPECT_EQ(button(view->section("info"), "Show All"), nullptr);
    EXPECT_FALSE(view->section("info")->findChild<QWidget*>("PANOSE")->isVisibleTo(view.get()));

    // At the pane's narrowest a long foundry puts the style text on a line
    // of its own.
    catalog.foundry = "The Kestova Test Foundry of Long Names";
    view->setFamily(catalog);
    view->resize(230, 900);
    const QStringList narrow = texts(view->section("header"));
    EXPECT_TRUE(narrow.contains("The Kestova Test Foundry of Long Names")) << narrow.join("|").toStdString();
    EXPECT_TRUE(narrow.contains("4 styles"));
}

TEST_F(FamilyDetailViewTest, TheInfoRowsOfTheFacesWaitBlankInPlaceWhileTheFacesLoad) {
    put("basic-regular.ttf", "basic.ttf");
    put("many-faces.ttc", "many.ttc");
    indexFolder();
    auto view = pane();
    QWidget* info = view->section("info");
    // A row's value, none while the row is hidden.
    const auto value = [&](const char* name) -> std::optional<QString> {
        QWidget* row = info->findChild<QWidget*>(name);
        if (!row->isVisibleTo(view.get()))
            return std::nullopt;
        return row->findChild<QLabel*>("value")->text();
    };

    // The faces arrive after the pane is handed the family: until then the
    // rows read from a face stand blank, neither missing nor another
    // family's; then they show the family's own values.
    const FamilySummary basic = family("Kestova Fix Basic");
    view->setFamily(basic);
    EXPECT_EQ(value("OS/2 class"), QString());
    EXPECT_EQ(value("PANOSE"), QString());
    ASSERT_TRUE(loaded(*view));
    const std::optional<QString> basicClass = value("OS/2 class");
    ASSERT_TRUE(basicClass && !basicClass->isEmpty());
    ASSERT_TRUE(value("PANOSE") && !value("PANOSE")->isEmpty());
    const FamilySummary many = family("Kestova Fix Many");
    view->setFamily(many);
    EXPECT_EQ(value("OS/2 class"), QString());
    EXPECT_EQ(value("PANOSE"), QString());
    ASSERT_TRUE(loaded(*view));
    ASSERT_TRUE(value("OS/2 class") && !value("OS/2 class")->isEmpty());
    const std::optional<QString> manyClass = value("OS/2 class");
    const std::optional<QString> manyPanose = value("PANOSE");

    // A new summary of the same family (a tag added elsewhere) keeps the
    // values while the faces load again.
    FamilySummary tagged = many;
    tagged.tags.insert("Casual");
    view->setFamily(tagged);
    EXPECT_EQ(value("OS/2 class"), manyClass);
    EXPECT_EQ(value("PANOSE"), manyPanose);
    ASSERT_TRUE(loaded(*view));
    EXPECT_EQ(value("OS/2 class"), manyClass);

    // A summary that gains a value shows its row at its place, and one that
    // loses it closes the gap: the section is laid out once the changes are
    // in (the rows lie the section's spacing apart).
    FamilySummary shown = tagged;
    shown.shapeRatio = 0.5;
    FamilySummary hidden = tagged;
    hidden.shapeRatio = std::nullopt;
    QWidget* italic = info->findChild<QWidget*>("Italic");
    QWidget* stem = info->findChild<QWidget*>("H stem ratio");
    QWidget* os2 = info->findChild<QWidget*>("OS/2 class");
    const auto below = [](QWidget* upper, QWidget* lower) {
        return lower->y() == upper->y() + upper->height() + 6;
    };
    view->setFamily(hidden);
    EXPECT_EQ(value("H stem ratio"), std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return below(italic, os2); }));
    view->setFamily(shown);
    EXPECT_TRUE(value("H stem ratio").has_value());
    ASSERT_TRUE(spinUntil([&] { return stem->height() > 0 && below(italic, stem) && below(stem, os2); }));
    view->setFamily(hidden);
    ASSERT_TRUE(spinUntil([&] { return below(italic, os2); }));
    ASSERT_TRUE(loaded(*view));

    // A catalog family has no faces: the rows go at once.
    FamilySummary catalog = modelfixtures::family(-5, "Catalog Sans");
    catalog.provider = "Google Fonts";
    view->setFamily(catalog);
    EXPECT_EQ(value("OS/2 class"), std::nullopt);
    EXPECT_EQ(value("PANOSE"), std::nullopt);
}

namespace {

// The style rows by their places in the list: row i lies i pitches below the
// list's top, made or not.
struct RowsAround {
    int near = 0;        // rows within the view and the margin rows are made for
    int made = 0;        // rows made
    int nearMissing = 0; // rows near the view without their row or sample
    bool placed = true;  // every made row lies at its place
};

RowsAround rowsAround(FamilyDetailView& view) {
    RowsAround around;
    const QList<QWidget*> rows = view.styleRows();
    const QList<PreviewView*> samples = view.samples();
    const auto made = std::find_if(rows.begin(), rows.end(), [](QWidget* row) { return row != nullptr; });
    if (made == rows.end())
        return around;
    const int height = (*made)->height();
    const int pitch = height + FamilyDetailView::rowSpacing;
    QWidget* list = view.section("styles")->findChild<QWidget*>("styleList");
    const int listTop = list->mapTo(view.widget(), QPoint(0, 0)).y();
    const int top = view.verticalScrollBar()->value() - FamilyDetailView::sampleMargin;
    const int bottom = view.verticalScrollBar()->value() + view.viewport()->height() + FamilyDetailView::sampleMargin;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const int at = listTop + int(i) * pitch;
        if (at + height >= top && at <= bottom) {
            ++around.near;
            if (!rows[i] || !samples[i])
                ++around.nearMissing;
        }
        if (rows[i]) {
            ++around.made;
            around.placed = around.placed && rows[i]->mapTo(view.widget(), QPoint(0, 0)).y() == at &&
                            rows[i]->height() == height && rows[i]->isVisibleTo(&view);
        }
    }
    return around;
}

} // namespace

TEST_F(FamilyDetailViewTest, StyleRowsAreMadeAsTheyScrollIntoViewAndKeptWhileTheModelChanges) {
    put("basic-regular.ttf", "basic.ttf");
    const QString many = put("many-faces.ttc", "many.ttc");
    indexFolder();
    ASSERT_EQ(family("Kestova Fix Many").faceCount, 72);

    auto view = pane();
    view->resize(360, 700);
    view->setFamily(family("Kestova Fix Basic"));
    ASSERT_TRUE(loaded(*view));
    const QStringList sections{"header", "class", "tags", "axes", "styles", "info", "files"};
    std::map<QString, int> before;
    for (const QString& name : sections)
        before[name] = view->builds(name);
    const int samplesBefore = view->samplesMade();
    const int rowsBefore = view->rowsMade();

    // Only the rows in view and near it are made, each with its sample, at
    // the place it keeps; the list has the height of all 72 at once.
    view->setFamily(family("Kestova Fix Many"));
    ASSERT_TRUE(loaded(*view));
    ASSERT_EQ(view->styleRows().size(), 72);
    ASSERT_TRUE(spinUntil([&] { return rowsAround(*view).made > 0 && rowsAround(*view).nearMissing == 0; }))
        << rowsAround(*view).nearMissing;
    QCoreApplication::processEvents();
    RowsAround around = rowsAround(*view);
    EXPECT_TRUE(around.placed);
    EXPECT_GT(around.near, 2);
    EXPECT_LT(around.near, 20);
    // The row of the family before is handed one of the new faces.
    EXPECT_EQ(view->rowsMade() - rowsBefore, around.made - 1);
    EXPECT_LE(around.made, around.near);
    EXPECT_LE(view->samplesMade() - samplesBefore, around.near);
    const int pitch = view->styleRows().front()->height() + FamilyDetailView::rowSpacing;
    EXPECT_EQ(view->section("styles")->findChild<QWidget*>("styleList")->height(),
              72 * pitch - FamilyDetailView::rowSpacing);
    for (const QString& name : sections)
        EXPECT_LE(view->builds(name) - before[name], 1) << name.toStdString();
    // The file list below the styles, far from the view, has no rows yet.
    EXPECT_TRUE(view->section("files")->findChildren<QWidget*>("file").isEmpty());

    // Paging down with the keyboard makes the rows that come into view; the
    // scroll range stays what it was, and the rows passed by quickly at the
    // end of each page stay made. The middle of the list, never near the
    // view, stays unmade once the end is reached by scrolling the bar.
    QScrollBar* bar = view->verticalScrollBar();
    // The sections' new contents are laid out in turns (a section, then the
    // pane's column, then the scroll range); the range is read once they are.
    for (int turn = 0; turn < 5; ++turn) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
    const int range = bar->maximum();
    // What each section measured then, to name the one that grew.
    const auto heights = [&] {
        std::string out;
        for (const QString& name : sections) {
            const QWidget* part = view->section(name.toUtf8().constData());
            out += name.toStdString() + "=" + std::to_string(part ? part->height() : -1) + " ";
        }
        return out;
    };
    const std::string heightsBefore = heights();
    const int filesBefore = view->section("files")->height();
    for (int page = 0; page < 2; ++page) {
        const int from = bar->value();
        QTest::keyClick(view.get(), Qt::Key_PageDown);
        ASSERT_TRUE(spinUntil([&] { return bar->value() > from; }));
        ASSERT_TRUE(spinUntil([&] { return rowsAround(*view).nearMissing == 0; })) << rowsAround(*view).nearMissing;
    }
    EXPECT_EQ(bar->maximum(), range) << heightsBefore << "/ " << heights();
    EXPECT_TRUE(rowsAround(*view).placed);
    const auto settledAtEnd = [&] {
        if (bar->value() != bar->maximum()) {
            bar->setValue(bar->maximum());
            return false;
        }
        return rowsAround(*view).nearMissing == 0;
    };
    ASSERT_TRUE(spinUntil([&] { return settledAtEnd(); }));
    EXPECT_NE(view->styleRows().back(), nullptr);
    EXPECT_EQ(view->styleRows()[40], nullptr);
    ASSERT_TRUE(spinUntil([&] { return view->section("files")->findChildren<QWidget*>("file").size() == 1; }));
    // Only the file row, made at the end, lengthens the range.
    ASSERT_TRUE(spinUntil([&] { return view->section("files")->height() > filesBefore; }));
    ASSERT_TRUE(spinUntil([&] { return bar->maximum() == range + view->section("files")->height() - filesBefore; }))
        << heightsBefore << "/ " << heights();
    around = rowsAround(*view);
    EXPECT_TRUE(around.placed);
    EXPECT_LT(around.made, 72);

    // Turning the file on, and a new preview text, change the switches and
    // the samples' requests in place: no row or sample is made again, and
    // the view stays where it was.
    const QList<QWidget*> rows = view->styleRows();
    const QList<PreviewView*> samples = view->samples();
    const int rowsMadeBefore = view->rowsMade();
    const int samplesMadeBefore = view->samplesMade();
    const int at = bar->value();
    model().setFileActive(true, {many});
    settle();
    int switches = 0;
    for (MiniSwitch* toggle : view->section("styles")->findChildren<MiniSwitch*>("switch")) {
        EXPECT_TRUE(toggle->isChecked());
        ++switches;
    }
    EXPECT_EQ(switches, around.made);
    model().previewText.set("Hamburgefonstiv");
    settle();
    EXPECT_EQ(view->styleRows(), rows);
    EXPECT_EQ(view->samples(), samples);
    EXPECT_EQ(view->rowsMade(), rowsMadeBefore);
    EXPECT_EQ(view->samplesMade(), samplesMadeBefore);
    EXPECT_EQ(bar->value(), at);
    EXPECT_EQ(view->samples().back()->request().text, "Hamburgefonstiv");
    EXPECT_LE(view->builds("styles") - before["styles"], 1);

    // A family of one style: one row, its place and height as before.
    view->setFamily(family("Kestova Fix Basic"));
    ASSERT_TRUE(loaded(*view));
    ASSERT_TRUE(spinUntil([&] { return rowsAround(*view).nearMissing == 0; })) << rowsAround(*view).nearMissing;
    ASSERT_EQ(view->styleRows().size(), 1);
    EXPECT_TRUE(rowsAround(*view).placed);
    EXPECT_EQ(view->section("styles")->findChild<QWidget*>("styleList")->height(),
              pitch - FamilyDetailView::rowSpacing);
}

TEST_F(FamilyDetailViewTest, AtMostFortyRowsOfFacesNoLongerShownAreKept) {
    put("basic-regular.ttf", "basic.ttf");
    put("many-faces.ttc", "many.ttc");
    indexFolder();
    // A pane tall enough for every row of 72 faces to be made, then a
    // family of one face: the rows gone are kept hidden for the next faces
    // up to forty, and the rest are deleted.
    auto view = pane();
    view->resize(360, 12000);
    view->setFamily(family("Kestova Fix Many"));
    ASSERT_TRUE(loaded(*view));
    ASSERT_TRUE(spinUntil([&] { return rowsAround(*view).made == 72; })) << rowsAround(*view).made;
    QWidget* list = view->section("styles")->findChild<QWidget*>("styleList");
    const auto rowsHeld = [list] {
        int held = 0;
        for (QObject* child : list->children()) {
            held += child->objectName().startsWith(QStringLiteral("style-")) ? 1 : 0;
        }
        return held;
    };
    EXPECT_EQ(rowsHeld(), 72);
    view->setFamily(family("Kestova Fix Basic"));
    ASSERT_TRUE(loaded(*view));
    ASSERT_TRUE(spinUntil([&] { return rowsAround(*view).made == 1 && rowsAround(*view).nearMissing == 0; }));
    // The one row shown is one of the forty kept.
    EXPECT_TRUE(testsupport::waitFor([&] { return rowsHeld() == 40; })) << rowsHeld();
}

TEST_F(FamilyDetailViewTest, TheKeyboardGoesThroughTheStyleSwitchesInOrderAsRowsAreMade) {
    put("many-faces.ttc", "many.ttc");
    indexFolder();
    auto view = pane();
    view->resize(360, 500);
    view->setFamily(family("Kestova Fix Many"));
    ASSERT_TRUE(loaded(*view));
    QApplication::setActiveWindow(view.get());
    ASSERT_TRUE(testsupport::active(view.get()));
    ASSERT_TRUE(spinUntil([&] { return rowsAround(*view).made > 0 && rowsAround(*view).nearMissing == 0; }))
        << rowsAround(*view).nearMissing;

    // The first switch, then Tab after Tab: each goes to the next style's
    // switch, made by the time it is reached, even below the rows in view.
    const auto switchOf = [&](int i) -> MiniSwitch* {
        QWidget* row = view->styleRows()[i];
        return row ? row->findChild<MiniSwitch*>("switch") : nullptr;
    };
    switchOf(0)->setFocus(Qt::TabFocusReason);
    for (int i = 1; i < 24; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_NE(switchOf(i), nullptr) << i;
        ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(switchOf(i))) << i;
    }
    // And back again with Backtab.
    for (int i = 22; i >= 18; --i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(switchOf(i))) << i;
    }
    EXPECT_GT(view->verticalScrollBar()->value(), 0);
    EXPECT_LT(rowsAround(*view).made, 72);

    // At the end of the list, Backtab from the first row made there goes to
    // the style before it, made by the time it is reached.
    QScrollBar* bar = view->verticalScrollBar();
    const auto settledAtEnd = [&] {
        if (bar->value() != bar->maximum()) {
            bar->setValue(bar->maximum());
            return false;
        }
        return rowsAround(*view).nearMissing == 0;
    };
    ASSERT_TRUE(spinUntil(settledAtEnd));
    int first = 71;
    while (first > 0 && switchOf(first - 1))
        --first;
    ASSERT_GT(first, 24);
    ASSERT_EQ(switchOf(first - 1), nullptr);
    switchOf(first)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    ASSERT_NE(switchOf(first - 1), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(switchOf(first - 1)));
}

TEST_F(FamilyDetailViewTest, AClickedControlKeepsTheFocusWhileThePaneFollowsTheModel) {
    const QString path = put("basic-regular.ttf", "basic.ttf");
    indexFolder();
    auto view = pane();
    view->setFamily(family("Kestova Fix Basic"));
    ASSERT_TRUE(loaded(*view));
    QApplication::setActiveWindow(view.get());
    ASSERT_TRUE(testsupport::active(view.get()));

    // A tag chip: the model records the tag, the main window hands the pane
    // the new summary, and the clicked chip keeps the focus and shows the tag.
    Chip* chip = view->section("tags")->findChild<Chip*>("Casual");
    QTest::mouseClick(chip, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return family("Kestova Fix Basic").tags.count("Casual") > 0; }));
    view->setFamily(family("Kestova Fix Basic"));
    ASSERT_TRUE(loaded(*view));
    EXPECT_EQ(QApplication::focusWidget(), chip);
    EXPECT_TRUE(chip->isOn());

    // A style's switch, through the keyboard from then on.
    ASSERT_TRUE(spinUntil([&] { return view->section("styles")->findChild<MiniSwitch*>("switch") != nullptr; }));
    MiniSwitch* toggle = view->section("styles")->findChild<MiniSwitch*>("switch");
    QTest::mouseClick(toggle, Qt::LeftButton);
    settle();
    EXPECT_EQ(QApplication::focusWidget(), toggle);
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(model().activations().count(path), 1u);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    settle();
    EXPECT_EQ(QApplication::focusWidget(), toggle);
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(model().activations().count(path), 0u);
}

TEST_F(FamilyDetailViewTest, TheTagGroupsFollowAMovedSidebarSection) {
    put("basic-regular.ttf", "basic.ttf");
    indexFolder();
    auto view = pane();
    view->setFamily(family("Kestova Fix Basic"));
    ASSERT_TRUE(loaded(*view));
    const auto order = [&] {
        QStringList names;
        QWidget* tags = view->section("tags");
        QList<QWidget*> blocks;
        for (const TagGroup group : DetailTexts::tagGroups(QString()))
            blocks.append(tags->findChild<QWidget*>(toString(group)));
        std::sort(blocks.begin(), blocks.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
        for (QWidget* block : blocks)
            names.append(block->objectName());
        return names;
    };
    QWidget* use = view->section("tags")->findChild<QWidget*>("Use");
    const QStringList first = order();
    ASSERT_NE(first.front(), "Use");

    // "Use" moved to the top of the sidebar's sections: the pane follows at
    // once, with the same blocks; another settings file's move changes nothing.
    SidebarView sidebar(model());
    const int at = int(sidebar.filterOrder().indexOf("Use"));
    ASSERT_GE(at, 0);
    sidebar.moveFilterSections({at}, 0);
    ASSERT_TRUE(spinUntil([&] { return order().front() == "Use"; })) << order().join(" ").toStdString();
    EXPECT_EQ(view->section("tags")->findChild<QWidget*>("Use"), use);
    UserDefaults other(home().path("config/other.json"));
    FilterOrder::shared().move(other, {int(SidebarRules::filterOrder(QString()).indexOf("Format"))}, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(order().front(), "Use");
}

TEST_F(FamilyDetailViewTest, InfoValuesTakeTheLinesTheirTextNeeds) {
    put("basic-regular.ttf", "basic.ttf");
    put("many-faces.ttc", "many.ttc");
    indexFolder();
    // Copyright lines of one, about one and a half, and several lines, in
    // panes from the narrowest up: every value is as tall as its lines at
    // the width it is shown at, so none is cut and none has an empty line.
    const QString texts[] = {
        QStringLiteral("Kestova"),
        QStringLiteral("Copyright 2020 The Kestova Test Foundry Authors"),
        QStringLiteral("Copyright 2020 The Kestova Test Foundry Authors, with glyphs from several other "
                       "projects whose authors are named in the accompanying files"),
    };
    // One pane throughout, as in the window: each new text and each new
    // width is measured anew (the label's own measure, not what it kept).
    QString copyright;
    FamilyDetailLoader::Readers readers = FamilyDetailLoader::Readers::onThreadPool();
    readers.names = [&copyright](QString, int) {
        return QtFuture::makeReadyFuture(FaceNames::LicenseAndCopyright{QString(), copyright});
    };
    FamilyDetailView view(model(), std::move(readers));
    view.resize(230, 600);
    view.show();
    const QStringList families{"Kestova Fix Basic", "Kestova Fix Many"};
    int turn = 0;
    for (const int width : {230, 300, 360, 420}) {
        view.resize(width, 600);
        for (const QString& text : texts) {
            copyright = text;
            view.setFamily(family(families[turn++ % 2]));
            ASSERT_TRUE(loaded(view));
            const QList<QLabel*> values = view.section("info")->findChildren<QLabel*>("value");
            ASSERT_EQ(values.size(), 9);
            ASSERT_EQ(view.section("info")->findChild<QWidget*>("Copyright")->findChild<QLabel*>("value")->text(),
                      text);
            const auto fitted = [&] {
                for (QLabel* value : values) {
                    if (value->isVisibleTo(&view) && value->height() != value->QLabel::heightForWidth(value->width()))
                        return false;
                }
                return true;
            };
            // The layouts settle in turns.
            spinUntil(fitted);
            for (QLabel* value : values) {
                if (value->isVisibleTo(&view)) {
                    EXPECT_EQ(value->height(), value->QLabel::heightForWidth(value->width()))
                        << width << " " << value->text().toStdString();
                }
            }
        }
    }
}

namespace {

int colourDistance(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

} // namespace

// A chip reached with Tab shows where the keys are: a chosen chip, filled
// with the accent, by a ring inside its fill in its label's colour; any
// other by the accent at its edge.
TEST(ChipFocusTest, TheRingStandsOutFromTheChipsFill) {
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* off = new Chip(QStringLiteral("Serif"), &window);
    auto* on = new Chip(QStringLiteral("Sans Serif"), &window);
    on->setOn(true);
    row->addWidget(off);
    row->addWidget(on);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(testsupport::active(&window));
    const QColor accent = ActiveTheme::accent().color();
    const QColor label = ActiveTheme::onAccent().color();
    // The top edge's middle, and the row 2 pixels in, where the inner ring runs.
    const auto pixel = [](Chip* chip, int y) { return chip->grab().toImage().pixelColor(chip->width() / 2, y); };

    off->setFocus(Qt::OtherFocusReason);
    EXPECT_LT(colourDistance(pixel(on, 2), accent), 60) << "unfocused: the fill";
    EXPECT_LT(colourDistance(pixel(off, 0), accent), 150) << pixel(off, 0).name().toStdString();

    QTest::keyClick(off, Qt::Key_Tab);
    ASSERT_TRUE(on->hasFocus());
    EXPECT_LT(colourDistance(pixel(on, 2), label), 150) << pixel(on, 2).name().toStdString();
    EXPECT_GT(colourDistance(pixel(on, 2), accent), 250) << "the ring is seen on the fill";
}
