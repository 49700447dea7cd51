/*
 * Checks how a list of dropped URLs becomes a decision: use one folder, ask for a better one with
 * a message, or ignore the drop. The folders, files and links are real ones in a private home,
 * because a link or a vanished item can only be judged on disk. One table sends whole drops
 * through decide(). The other sends single paths through isTooBroad(), and the calls after it show
 * that decide() applies the same judgement, with the home folder given or taken from the
 * environment.
 */
#include "library/LibraryDrop.h"

#include "TestHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using LibraryDrop::Decision;

namespace {

class LibraryDropTest : public testsupport::IsolatedTest {
protected:
    QString folder(const QString& relative) {
        const QString path = home().path(relative);
        QDir().mkpath(path);
        return path;
    }
    QString file(const QString& relative) {
        const QString path = home().path(relative);
        testsupport::writeFile(path, "font");
        return path;
    }
    QString link(const QString& target, const QString& relative) {
        const QString path = home().path(relative);
        // The target need not exist, which is how the dangling link is made. EXPECT is used
        // because ASSERT cannot stand in a function that returns a value.
        EXPECT_TRUE(QFile::link(target, path));
        return path;
    }
    static QUrl url(const QString& path) { return QUrl::fromLocalFile(path); }
};

TEST_F(LibraryDropTest, DecisionTable) {
    const QString fonts = folder("home/Fonts");
    const QString other = folder("home/Other");
    const QString font = file("home/Loose.otf");
    const QString fontsLink = link(fonts, "home/Fonts link");
    const QString homeLink = link(home().home(), "elsewhere/home link");
    const QString gone = home().path("home/Gone");
    const QString dangling = link(gone, "home/dangling");

    struct Case {
        const char* name;
        QList<QUrl> urls;
        Decision expected;
    };
    // Together the cases fix an order of judgement. Web links and vanished items drop out first,
    // and if nothing is left the drop is ignored. Then any file asks for a folder, even beside two
    // folders. Then more than one folder is refused, and only a single folder is checked for being
    // too broad.
    const Case cases[] = {
        {"one folder", {url(fonts)}, Decision::useFolder(fonts)},
        {"a link to a folder gives the folder itself", {url(fontsLink)}, Decision::useFolder(fonts)},
        {"dots in the path are removed", {url(fonts + "/../Other/.")}, Decision::useFolder(other)},
        {"a web link next to a folder counts for nothing",
         {QUrl("https://example.com/fonts"), url(fonts)},
         Decision::useFolder(fonts)},
        {"folder and file", {url(fonts), url(font)}, Decision::needFolder(LibraryDrop::noFolderMessage)},
        {"one file", {url(font)}, Decision::needFolder(LibraryDrop::noFolderMessage)},
        {"two folders", {url(fonts), url(other)}, Decision::needFolder(LibraryDrop::oneFolderMessage)},
        {"two folders and a file", {url(fonts), url(other), url(font)},
         Decision::needFolder(LibraryDrop::noFolderMessage)},
        {"the home folder", {url(home().home())}, Decision::needFolder(LibraryDrop::tooBroadMessage)},
        {"a link to the home folder", {url(homeLink)}, Decision::needFolder(LibraryDrop::tooBroadMessage)},
        {"nothing", {}, Decision::ignore()},
        {"only web links", {QUrl("https://example.com/a.ttf")}, Decision::ignore()},
        {"only vanished items", {url(gone), url(dangling)}, Decision::ignore()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decision decision = LibraryDrop::decide(c.urls);
        EXPECT_EQ(int(decision.kind), int(c.expected.kind));
        EXPECT_EQ(decision.folder, c.expected.folder);
        EXPECT_EQ(decision.message, c.expected.message);
    }
}

TEST_F(LibraryDropTest, HomeFolderAndSystemFoldersAreTooBroadButFoldersInsideThemAreNot) {
    const QString homeFolder = home().home();
    const QString inside = folder("home/Fonts");
    struct Case {
        QString folder;
        bool tooBroad;
    };
    // The whole path counts, not its beginning: "/usr" is too broad, "/usr/share/fonts" is not.
    // Case counts as well, so "/USR" passes, while a slash after the home folder changes nothing.
    const Case cases[] = {
        {homeFolder, true},
        {homeFolder + "/", true},
        {inside, false},
        {"/", true},
        {"/tmp", true},
        {"/home", true},
        {"/media", true},
        {"/mnt", true},
        {"/usr", true},
        {"/etc", true},
        {"/var", true},
        {"/opt", true},
        {"/run", true},
        {"/boot", true},
        {"/srv", true},
        {"/Volumes", true},
        {"/Users", true},
        {"/Library", true},
        {"/root", true},
        {"/proc", true},
        {"/sys", true},
        {"/dev", true},
        {"/private", true},
        {"/System", true},
        {"/Applications", true},
        // Links to folders in /usr on most systems today: too broad by the
        // name they are given, whatever they lead to.
        {"/bin", true},
        {"/sbin", true},
        {"/lib", true},
        {"/lib64", true},
        {"/Volumes/External/Fonts", false},
        {"/media/usb-disk/Fonts", false},
        {"/usr/share/fonts", false},
        {"/USR", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        EXPECT_EQ(LibraryDrop::isTooBroad(c.folder, homeFolder), c.tooBroad);
    }
    // The default home is the current user's ($HOME, private to this test).
    EXPECT_EQ(LibraryDrop::decide({QUrl::fromLocalFile(homeFolder)}).message,
              LibraryDrop::tooBroadMessage);
    EXPECT_EQ(LibraryDrop::decide({QUrl::fromLocalFile("/tmp")}, homeFolder).message,
              LibraryDrop::tooBroadMessage);
    // A folder dropped through a link is judged by both its paths.
    for (const char* linked : {"/lib", "/sbin"}) {
        // Where /lib is a link it usually leads to /usr/lib, a path the table above does not list,
        // so the name as dropped has to count.
        EXPECT_EQ(LibraryDrop::decide({QUrl::fromLocalFile(QString::fromUtf8(linked))}, homeFolder).message,
                  LibraryDrop::tooBroadMessage)
            << linked;
    }
    const QString toHome = home().path(QStringLiteral("elsewhere/home"));
    ASSERT_TRUE(QFile::link(homeFolder, toHome));
    // The opposite case: the link's own name is harmless, and only the folder it leads to is too
    // broad.
    EXPECT_TRUE(LibraryDrop::isTooBroad(toHome, homeFolder));
    EXPECT_EQ(LibraryDrop::decide({QUrl::fromLocalFile(toHome)}, homeFolder).message, LibraryDrop::tooBroadMessage);
}

} // namespace
