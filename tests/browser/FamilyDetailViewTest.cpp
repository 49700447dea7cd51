#include "LibraryModelTest.h"

#include "browser/DetailTexts.h"
#include "browser/FamilyDetailView.h"
#include "browser/FilterOrder.h"
#include "browser/SidebarRules.h"
#include "browser/SidebarView.h"
#include "browser/ViewParts.h"
#include "platform/UserDefaults.h"

#include <QApplication>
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
    ASSERT_EQ(switches().size(), 2);
    EXPECT_FALSE(switches()[0]->isChecked());
    model().activations.set({{path, {Activation::Scope::persistent, {}}}});
    ASSERT_EQ(switches().size(), 2);
    EXPECT_TRUE(switches()[0]->isChecked());
    EXPECT_TRUE(switches()[1]->isChecked());
    EXPECT_EQ(switches()[1]->accessibleName(), "Kestova Fix Pair Bold active");

    const QList<QWidget*> files = view->section("files")->findChildren<QWidget*>("file");
    ASSERT_EQ(files.size(), 1);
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

namespace {

// The style rows whose top lies within the view and the margin the pane
// makes samples for.
int rowsNearView(FamilyDetailView& view) {
    const int top = view.verticalScrollBar()->value() - FamilyDetailView::sampleMargin;
    const int bottom = view.verticalScrollBar()->value() + view.viewport()->height() + FamilyDetailView::sampleMargin;
    int count = 0;
    for (QWidget* row : view.section("styles")->findChildren<QWidget*>(QRegularExpression("^style-"))) {
        const int at = row->mapTo(view.widget(), QPoint(0, 0)).y();
        if (at + row->height() >= top && at <= bottom)
            ++count;
    }
    return count;
}

// Whether every style row near the view has its sample.
bool nearRowsHaveSamples(FamilyDetailView& view) {
    const int top = view.verticalScrollBar()->value() - FamilyDetailView::sampleMargin;
    const int bottom = view.verticalScrollBar()->value() + view.viewport()->height() + FamilyDetailView::sampleMargin;
    const QList<QWidget*> rows = view.section("styles")->findChildren<QWidget*>(QRegularExpression("^style-"));
    const QList<PreviewView*> samples = view.samples();
    for (qsizetype i = 0; i < rows.size() && i < samples.size(); ++i) {
        const int at = rows[i]->mapTo(view.widget(), QPoint(0, 0)).y();
        if (at + rows[i]->height() >= top && at <= bottom && !samples[i])
            return false;
    }
    return true;
}

} // namespace

TEST_F(FamilyDetailViewTest, OneLoadOfAManyFaceFamilyMakesEachSectionOnceAndSamplesOnlyNearTheView) {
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

    view->setFamily(family("Kestova Fix Many"));
    ASSERT_TRUE(loaded(*view));
    const auto rows = [&] { return view->section("styles")->findChildren<QWidget*>(QRegularExpression("^style-")); };
    ASSERT_EQ(rows().size(), 72);
    QTRY_VERIFY(view->samples().front() != nullptr);
    QTRY_VERIFY(view->samples()[rowsNearView(*view) - 1] != nullptr);
    QCoreApplication::processEvents();
    for (const QString& name : sections)
        EXPECT_LE(view->builds(name) - before[name], 1) << name.toStdString();
    const int made = view->samplesMade() - samplesBefore;
    EXPECT_LE(made, rowsNearView(*view));
    EXPECT_LT(made, 20);

    // Scrolled to the end, the last rows get samples; the middle stays unmade.
    // (The content settles its height in turns; the view stays at the end.)
    const auto settledAtEnd = [&] {
        QScrollBar* bar = view->verticalScrollBar();
        if (bar->value() != bar->maximum()) {
            bar->setValue(bar->maximum());
            return false;
        }
        return view->samples().back() != nullptr && nearRowsHaveSamples(*view);
    };
    QTRY_VERIFY(settledAtEnd());
    EXPECT_TRUE(view->samples()[36] == nullptr);
    const QList<PreviewView*> samples = view->samples();
    const QList<QWidget*> shownRows = rows();

    // Turning the file on, and a new preview text, change the switches and
    // the samples' requests in place: nothing is made again.
    const int madeBefore = view->samplesMade();
    model().setFileActive(true, {many});
    settle();
    for (MiniSwitch* toggle : view->section("styles")->findChildren<MiniSwitch*>("switch"))
        EXPECT_TRUE(toggle->isChecked());
    model().previewText.set("Hamburgefonstiv");
    // Every sample made stays (a row the settling view brings near may get
    // its first one).
    const QList<PreviewView*> now = view->samples();
    ASSERT_EQ(now.size(), samples.size());
    int first = 0;
    for (qsizetype i = 0; i < now.size(); ++i) {
        if (samples[i])
            EXPECT_EQ(now[i], samples[i]) << i;
        else if (now[i])
            ++first;
    }
    EXPECT_EQ(rows(), shownRows);
    EXPECT_EQ(view->samplesMade(), madeBefore + first);
    EXPECT_EQ(view->samples().back()->request().text, "Hamburgefonstiv");
    EXPECT_LE(view->builds("styles") - before["styles"], 1);
}

TEST_F(FamilyDetailViewTest, AClickedControlKeepsTheFocusWhileThePaneFollowsTheModel) {
    const QString path = put("basic-regular.ttf", "basic.ttf");
    indexFolder();
    auto view = pane();
    view->setFamily(family("Kestova Fix Basic"));
    ASSERT_TRUE(loaded(*view));
    QApplication::setActiveWindow(view.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));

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
    QTRY_COMPARE(order().front(), "Use");
    EXPECT_EQ(view->section("tags")->findChild<QWidget*>("Use"), use);
    UserDefaults other(home().path("config/other.json"));
    FilterOrder::shared().move(other, {int(SidebarRules::filterOrder(QString()).indexOf("Format"))}, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(order().front(), "Use");
}

TEST_F(FamilyDetailViewTest, InfoValuesTakeTheLinesTheirTextNeeds) {
    put("basic-regular.ttf", "basic.ttf");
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
    for (const int width : {230, 300, 360, 420}) {
        for (const QString& copyright : texts) {
            FamilyDetailLoader::Readers readers = FamilyDetailLoader::Readers::onThreadPool();
            readers.names = [copyright](QString, int) {
                return QtFuture::makeReadyFuture(FaceNames::LicenseAndCopyright{QString(), copyright});
            };
            FamilyDetailView view(model(), std::move(readers));
            view.resize(width, 600);
            view.show();
            view.setFamily(family("Kestova Fix Basic"));
            ASSERT_TRUE(loaded(view));
            const QList<QLabel*> values = view.section("info")->findChildren<QLabel*>("value");
            ASSERT_EQ(values.size(), 9);
            const auto fitted = [&] {
                for (QLabel* value : values) {
                    if (value->isVisibleTo(&view) && value->height() != value->heightForWidth(value->width()))
                        return false;
                }
                return true;
            };
            // The layouts settle in turns.
            spinUntil(fitted);
            for (QLabel* value : values) {
                if (value->isVisibleTo(&view)) {
                    EXPECT_EQ(value->height(), value->heightForWidth(value->width()))
                        << width << " " << value->text().toStdString();
                }
            }
        }
    }
}
