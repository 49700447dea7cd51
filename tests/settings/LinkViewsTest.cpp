/*
 * Checks the wording of link details and relative dates against a fixed clock, then drives the
 * add-link sheet, a source row and two progress views over a real AppModel. The widget tests take
 * a fresh model from the fixture, with its settings path under the test's own home. After a change
 * to the model's progress the widgets are read back with no event loop turn between, so the views
 * have to follow the model synchronously.
 */
#include "settings/LinkViews.h"

#include "model/AppModel.h"
#include "platform/UserDefaults.h"

#include "TestHome.h"
#include "QtPrinters.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using LibrarySource::Link;
using LibrarySource::Manifest;

class LinkViewsTest : public testsupport::IsolatedTest {
protected:
    // The base goes first because the settings path comes from home(), and the defaults come
    // before the model, which is constructed on them.
    void SetUp() override {
        IsolatedTest::SetUp();
        defaults = std::make_unique<UserDefaults>(home().path(QStringLiteral("config/settings.json")));
        model = std::make_unique<AppModel>(*defaults);
    }
    // Undone in reverse: the model was built on *defaults, so it is destroyed while they still
    // exist.
    void TearDown() override {
        model.reset();
        defaults.reset();
        IsolatedTest::TearDown();
    }
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<AppModel> model;
};

TEST(LinkViewTexts, DetailLinesAndRelativeDates) {
    const QDateTime now(QDate(2026, 12, 17), QTime(12, 0), Qt::UTC);
    Manifest manifest(Link{Link::Kind::github, QStringLiteral("o/r"), {}, QStringLiteral("HEAD"), {}});
    // With no refresh date set, the line ends after the count.
    EXPECT_EQ(LinkViews::detailLine(manifest, now), QStringLiteral("0 font files"));
    manifest.fontCount = 1;
    manifest.lastRefresh = now.addSecs(-3 * 3600);
    EXPECT_EQ(LinkViews::detailLine(manifest, now), QStringLiteral("1 font files, refreshed 3 hours ago"));
    // Offsets are seconds from now, negative for the past. Part units are dropped: -3599 is 59
    // minutes 59 seconds and reads as 59 minutes, while 8 days is one whole week and reads as
    // "last week".
    const std::pair<qint64, const char*> cases[] = {
        {-10, "now"},           {-60, "1 minute ago"},      {-3599, "59 minutes ago"}, {-3600, "1 hour ago"},
        {-26 * 3600, "yesterday"}, {-3 * 86400, "3 days ago"}, {-8 * 86400, "last week"}, {-21 * 86400, "3 weeks ago"},
        {7200, "in 2 hours"},
    };
    for (const auto& [offset, text] : cases) {
        EXPECT_EQ(LinkViews::relativeDate(now.addSecs(offset), now), QString::fromUtf8(text)) << offset;
    }
}

TEST_F(LinkViewsTest, AddIsEnabledOnlyForALinkThatParses) {
    AddLinkSheet sheet(*model);
    EXPECT_FALSE(sheet.addButton()->isEnabled());
    QTest::keyClicks(sheet.linkField(), QStringLiteral("not a link"));
    EXPECT_FALSE(sheet.addButton()->isEnabled());
    QTest::keyClick(sheet.linkField(), Qt::Key_Return);
    // Rejected is also the result of a dialog that was never closed, so the task and toast checks
    // below are what show that nothing was started.
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
    EXPECT_FALSE(model->linkTask.isHeld()) << "Return did nothing";
    EXPECT_EQ(model->toast(), std::nullopt);

    // setText replaces the rejected text, where more key clicks would be added to it.
    sheet.linkField()->setText(QStringLiteral("https://github.com/o/r"));
    EXPECT_TRUE(sheet.addButton()->isEnabled());
    EXPECT_EQ(sheet.tokenField()->echoMode(), QLineEdit::Password);
}

TEST_F(LinkViewsTest, RowsAndProgressFollowTheLinkTask) {
    Manifest manifest(Link{Link::Kind::github, QStringLiteral("o/r"), {}, QStringLiteral("HEAD"), {}});
    LibrarySourceRow row(*model, manifest);
    LinkProgressView banner(*model, LinkProgressView::Style::banner);
    LinkProgressView compact(*model, LinkProgressView::Style::row);
    EXPECT_EQ(row.detailText(), QStringLiteral("0 font files"));
    EXPECT_EQ(row.licenseText(), QStringLiteral("No license found. Check that you may use these fonts."));
    EXPECT_TRUE(row.refreshButton()->isEnabled());
    EXPECT_TRUE(banner.isHidden());

    model->linkProgress.set(QStringLiteral("o/r: Downloading 3 files"));
    EXPECT_FALSE(row.refreshButton()->isEnabled());
    EXPECT_FALSE(row.removeButton()->isEnabled());
    // The test never calls show() on the banner, so it can only have appeared by reacting to the
    // progress.
    EXPECT_FALSE(banner.isHidden());
    EXPECT_EQ(banner.text(), QStringLiteral("o/r: Downloading 3 files"));
    EXPECT_EQ(compact.text(), banner.text());
    EXPECT_EQ(banner.cancelButton()->toolTip(), QStringLiteral("Stops the download. Refresh finishes it later."));

    model->linkProgress.set(std::nullopt);
    EXPECT_TRUE(row.refreshButton()->isEnabled());
    EXPECT_TRUE(banner.isHidden());
}

} // namespace
