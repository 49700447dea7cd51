/*
 * Checks how the sample fonts are found, offered and copied into the user's folder. The early
 * tests run on a small tree that makeSamples() writes into the test's own home: install() copies
 * it, and filesBelow() and readFile() compare the copy with what went in. The last two tests call
 * folder() without an argument and so need the samples that the build ships. The final one follows
 * those fonts further, from install() through Library::sync() to the family list.
 */
#include "library/SampleFonts.h"

#include "library/Library.h"
#include "paths/AppPaths.h"

#include "TestHome.h"
#include "QtPrinters.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <map>

using testsupport::readFile;
using testsupport::writeFile;

namespace {

class SampleFontsTest : public testsupport::IsolatedTest {
protected:
    // A resource folder with samples in two layers and a hidden file.
    QString makeSamples() {
        const QString resources = home().path("app/share/kestova");
        const QString samples = resources + "/Samples";
        writeFile(samples + "/Serif/Serif-Regular.otf", "serif");
        writeFile(samples + "/Serif/OFL.txt", "licence");
        writeFile(samples + "/Script/Italic/Script-Italic.ttf", "script");
        // The leading dot makes this a hidden file on Unix, which Qt's directory listings pass
        // over unless asked. It proves that install() copies such files too.
        writeFile(samples + "/.hidden", "hidden");
        return samples;
    }

    // Gives the paths of the files relative to the folder, which must come without a trailing
    // slash. Folders are not listed, so an empty one goes unnoticed.
    static QStringList filesBelow(const QString& folder) {
        QStringList files;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            // The extra 1 drops the separator: below "/h/Sample Fonts", 15 characters long,
            // mid(16) turns "/h/Sample Fonts/Serif/OFL.txt" into "Serif/OFL.txt".
            files.append(it.next().mid(folder.size() + 1));
        }
        // QDirIterator promises no order, so without the sort the comparison with a fixed list
        // could fail from one disk to the next.
        files.sort();
        return files;
    }
};

TEST_F(SampleFontsTest, FolderIsFoundOnlyWhenPresentAndOfferedOnlyWithoutALibrary) {
    const QString samples = makeSamples();
    EXPECT_EQ(SampleFonts::folder(home().root() + "/app/share/kestova"), samples);
    EXPECT_EQ(SampleFonts::folder(home().root() + "/nowhere"), std::nullopt);
    // The right name is not enough: a plain file called Samples must count as absent.
    writeFile(home().path("plain/Samples"), "a file, not a folder");
    EXPECT_EQ(SampleFonts::folder(home().root() + "/plain"), std::nullopt);

    EXPECT_TRUE(SampleFonts::shouldOffer(true, samples));
    EXPECT_FALSE(SampleFonts::shouldOffer(false, samples));
    EXPECT_FALSE(SampleFonts::shouldOffer(true, std::nullopt));
}

TEST_F(SampleFontsTest, InstallCreatesTheFolderAndKeepsTheLayout) {
    const QString samples = makeSamples();
    const QString support = AppPaths::supportFolder();
    // If the support folder were already there, the test could not show that install() makes the
    // missing parent as well.
    ASSERT_FALSE(QFileInfo::exists(support));

    const QString installed = SampleFonts::install(samples);
    EXPECT_EQ(installed, support + "/Sample Fonts");
    EXPECT_EQ(filesBelow(installed),
              (QStringList{".hidden", "Script/Italic/Script-Italic.ttf", "Serif/OFL.txt",
                           "Serif/Serif-Regular.otf"}));
    EXPECT_EQ(readFile(installed + "/Script/Italic/Script-Italic.ttf"), "script");
}

TEST_F(SampleFontsTest, InstallingTwiceKeepsTheUsersEditsAndRestoresDeletedFiles) {
    const QString samples = makeSamples();
    const QString parent = home().path("support");
    const QString installed = SampleFonts::install(samples, parent);
    // Three changes for three rules: a file that exists is left alone, a missing one is copied
    // again, and one that the samples do not have stays.
    writeFile(installed + "/Serif/Serif-Regular.otf", "edited by the user");
    QFile::remove(installed + "/Script/Italic/Script-Italic.ttf");
    writeFile(installed + "/Mine.otf", "the user's own");

    EXPECT_EQ(SampleFonts::install(samples, parent), installed);
    EXPECT_EQ(readFile(installed + "/Serif/Serif-Regular.otf"), "edited by the user");
    EXPECT_EQ(readFile(installed + "/Script/Italic/Script-Italic.ttf"), "script");
    EXPECT_EQ(readFile(installed + "/Mine.otf"), "the user's own");
}

TEST_F(SampleFontsTest, AFolderThatCannotBeMadeThrowsAndCopiesNothing) {
    const QString samples = makeSamples();
    const QString parent = home().path("locked");
    QDir().mkpath(parent);
    // Without the write bit the folder can be entered and listed, but nothing can be created in
    // it. Root is not bound by these bits, so the test needs an ordinary user.
    QFile::setPermissions(parent, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    try {
        SampleFonts::install(samples, parent);
        ADD_FAILURE() << "installed into a folder that cannot be written";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.description(),
                  "The folder “" + parent + "/Sample Fonts” could not be created: Permission denied.");
    }
    EXPECT_FALSE(QFileInfo::exists(parent + "/Sample Fonts"));

    // A subfolder of the copy that cannot be written stops the install there.
    const QString open = home().path("open");
    // Here "Sample Fonts" and "Script" already exist, so the failure comes one level further down,
    // when "Italic" has to be made inside "Script".
    QDir().mkpath(open + "/Sample Fonts/Script");
    QFile::setPermissions(open + "/Sample Fonts/Script",
                          QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_THROW(SampleFonts::install(samples, open), Failure);
}

TEST_F(SampleFontsTest, TheBuildShipsFiveLicensedFamiliesInTheirMakersFolders) {
    const std::optional<QString> samples = SampleFonts::folder();
    ASSERT_TRUE(samples.has_value()) << "the build's share/kestova/Samples is missing";
    QStringList families;
    // The layout is maker, then family, so the walk goes exactly two levels deep. A family placed
    // directly under Samples would be taken for a maker.
    for (const QString& maker : QDir(*samples).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        for (const QString& family :
             QDir(*samples + "/" + maker).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            families.append(maker + "/" + family);
        }
    }
    EXPECT_EQ(families.size(), 5) << families.join(", ").toStdString();
    for (const QString& family : families) {
        SCOPED_TRACE(family.toStdString());
        const QDir folder(*samples + "/" + family);
        EXPECT_TRUE(folder.exists("COPYRIGHT.txt"));
        EXPECT_FALSE(folder.entryList({"*.otf", "*.ttf"}, QDir::Files).isEmpty());
    }
}

TEST_F(SampleFontsTest, TheInstalledSamplesShowTheirMakersAsFoundries) {
    const std::optional<QString> samples = SampleFonts::folder();
    ASSERT_TRUE(samples.has_value());
    const QString installed = SampleFonts::install(*samples, home().path("support"));
    Library library(home().path("support/library.sqlite"),
                    std::make_unique<TagStore>(home().path("support/tags.json"), std::nullopt, std::nullopt));
    library.sync(installed, {}, false);
    // Keyed by family name, the result does not depend on the order of families(), and comparing
    // whole maps also catches a missing or an extra family.
    std::map<QString, QString> foundries;
    for (const FamilySummary& family : library.families()) {
        foundries[family.name] = family.foundry;
    }
    const std::map<QString, QString> makers{
        {"Cantarell", "Dave Crossland"},      {"Comic Neue", "Craig Rozynski"}, {"EB Garamond", "Georg Duffner"},
        {"JetBrains Mono", "JetBrains"}, {"Lobster Two", "Pablo Impallari"},
    };
    EXPECT_EQ(foundries, makers);
}

} // namespace
