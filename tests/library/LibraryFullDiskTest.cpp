#include "IndexTest.h"

#include "FullDisk.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using testsupport::fixture;

namespace {

// The index on a disk that fills up: a sync or a tag edit that cannot be
// written fails with a reason and leaves the index as it was, whole, and the
// same step succeeds once there is room again.
class LibraryFullDiskTest : public LibraryFolderTest {
protected:
    QString place(const char* fixtureName, const QString& relative) {
        const QString path = root + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).path());
        EXPECT_TRUE(QFile::copy(fixture(QString::fromUtf8(fixtureName)), path)) << path.toStdString();
        return path;
    }
    std::vector<QString> faceRows() {
        return texts(db(), "SELECT path || '#' || face_index || ' ' || read_status FROM faces ORDER BY path, face_index");
    }
    std::vector<QString> familyRows() {
        return texts(db(), "SELECT f.name || ' ' || COALESCE(s.tags, '-') FROM families f"
                           " LEFT JOIN family_search s ON s.rowid = f.id ORDER BY f.name");
    }
    std::vector<QString> tagRows() {
        return texts(db(), "SELECT tag || ' ' || source || ' ' || state FROM family_tags ORDER BY tag, source");
    }
    // What the failed step threw, as the user would read it.
    static QString failureOf(const std::function<void()>& step) {
        try {
            step();
        } catch (...) {
            return describeError(std::current_exception());
        }
        return QStringLiteral("no failure");
    }
    // The database as a new connection finds it.
    QString integrity() {
        Library reopened(databasePath, std::make_unique<TagStore>(tagsPath(), std::nullopt, std::nullopt));
        return reopened.database().scalarText("PRAGMA integrity_check").value_or(QString());
    }
    FamilySummary summaryOf(const QString& name) {
        for (const FamilySummary& family : library->families()) {
            if (family.name == name) {
                return family;
            }
        }
        ADD_FAILURE() << "no family " << name.toStdString();
        return {};
    }
};

TEST_F(LibraryFullDiskTest, ASyncThatCannotBeWrittenFailsAndKeepsTheIndex) {
    place("basic-regular.ttf", "basic.ttf");
    library->sync(root, {}, false);
    const std::vector<QString> faces = faceRows();
    const std::vector<QString> families = familyRows();
    ASSERT_EQ(faces.size(), 1u);

    place("cff-bold-italic.otf", "serif.otf");
    place("collection.ttc", "Acme/pair.ttc");
    QString failure;
    {
        const testsupport::FullDisk full;
        failure = failureOf([&] { library->sync(root, {}, false); });
    }
    EXPECT_NE(failure, QStringLiteral("no failure")) << "the sync was reported as done";
    EXPECT_FALSE(failure.isEmpty());
    EXPECT_EQ(faceRows(), faces);
    EXPECT_EQ(familyRows(), families);
    EXPECT_EQ(integrity(), QStringLiteral("ok"));

    const SyncReport again = library->sync(root, {}, false);
    EXPECT_EQ(again.added, 2);
    EXPECT_EQ(faceRows().size(), 4u);
}

// The tags file is written first: on a full disk the edit stops there and
// the index is not touched; with room for the file but not for the index,
// the file holds the edit, the index keeps its rows, and the next sync
// brings the edit from the file to the index.
TEST_F(LibraryFullDiskTest, ATagEditThatCannotBeWrittenFailsAndKeepsTheIndex) {
    place("basic-regular.ttf", "basic.ttf");
    library->sync(root, {}, false);
    const FamilySummary basic = summaryOf(QStringLiteral("Kestova Fix Basic"));
    library->setTag(QStringLiteral("Text"), true, {basic});
    const std::vector<QString> tags = tagRows();
    const std::vector<QString> families = familyRows();
    const QByteArray file = testsupport::readFile(tagsPath());
    const QString serif = QStringLiteral("Serif qem added");
    ASSERT_EQ(std::count(tags.begin(), tags.end(), QStringLiteral("Text qem added")), 1);

    QString failure;
    {
        const testsupport::FullDisk full;
        failure = failureOf([&] { library->setTag(QStringLiteral("Serif"), true, {basic}); });
    }
    EXPECT_TRUE(failure.startsWith(QStringLiteral("tags.json could not be saved"))) << failure.toStdString();
    EXPECT_EQ(testsupport::readFile(tagsPath()), file);
    EXPECT_EQ(tagRows(), tags);

    {
        const testsupport::FullDisk nearlyFull(rlim_t(file.size() + 512));
        failure = failureOf([&] { library->setTag(QStringLiteral("Serif"), true, {basic}); });
    }
    EXPECT_NE(failure, QStringLiteral("no failure")) << "the edit was reported as done";
    EXPECT_NE(testsupport::readFile(tagsPath()), file) << "the file was to take the edit";
    EXPECT_EQ(tagRows(), tags);
    EXPECT_EQ(familyRows(), families);
    EXPECT_EQ(integrity(), QStringLiteral("ok"));

    library->sync(root, {}, false);
    const std::vector<QString> saved = tagRows();
    EXPECT_EQ(std::count(saved.begin(), saved.end(), serif), 1);
    EXPECT_EQ(saved.size(), tags.size() + 1);
}

} // namespace
