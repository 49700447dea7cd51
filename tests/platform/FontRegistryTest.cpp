/*
 * Exercises FontRegistry's public functions against a real fontconfig setup in an isolated home. A
 * font is turned on either by a link in a folder per scope, by a registration private to this
 * process, or, for files in folders fontconfig already scans, by removing a rule that hides them.
 * The tests copy fixture fonts into place, switch them on and off, and compare three views: the
 * returned status, FontRegistry's own queries, and what fontconfig's separate client lists. The
 * link scopes and the hiding rules share one conf.d file, so several tests check that writing it
 * for one purpose keeps what it holds for the other. Loops over scopes turn their fonts off, or
 * back on for scanned files, before the next pass, which relies on that starting state.
 */
#include "platform/FontRegistry.h"

#include "SpecialFiles.h"
#include "TestHome.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cstdlib>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using FontRegistry::Scope;
using FontRegistry::Status;
using testsupport::fixture;

using testsupport::basicName;

// The text labels failure traces and also becomes a folder name in
// RegisterAndUnregisterInEveryScope, giving paths such as library/session/Basic.ttf, so each scope
// needs its own string that is valid in a path.
const char* scopeName(Scope scope) {
    switch (scope) {
    case Scope::persistent:
        return "persistent";
    case Scope::session:
        return "session";
    case Scope::process:
        return "process";
    }
    // Reached only for a value outside the enumerators. The switch has no default, so a compiler
    // that checks enum switches can still point out a newly added scope.
    return "?";
}

// A file replaced by renaming a new one over it gets another inode even when the bytes are the
// same, so comparing inodes reveals a rewrite that comparing contents would miss. The caller
// asserts that the file exists before asking.
ino_t inodeOf(const QString& path) {
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_ino;
}

// Base of both test groups. Tests reach the isolated folders through home(), and the helper
// returns the absolute path they hand to FontRegistry.
class FontRegistryTest : public testsupport::IsolatedTest {
protected:
    // A copy of a fixture font in a library folder outside every font folder.
    QString copy(const QString& fixtureName, const QString& relative) {
        const QString target = home().path(QStringLiteral("library/") + relative);
        QFile::remove(target);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and
        // cannot be used in a function that returns a QString.
        EXPECT_TRUE(QFile::copy(fixture(fixtureName), target)) << relative.toStdString();
        return target;
    }
};

// Walks one file through the whole cycle of off, on, on again, off, off again. The repeated calls
// must change nothing and say so through their own status values instead of done or failed.
TEST_F(FontRegistryTest, RegisterAndUnregisterInEveryScope) {
    for (Scope scope : {Scope::persistent, Scope::session, Scope::process}) {
        SCOPED_TRACE(scopeName(scope));
        const QString file = copy(QStringLiteral("basic-regular.ttf"),
                                  QStringLiteral("%1/Basic.ttf").arg(QLatin1String(scopeName(scope))));
        // Checked at the top of each pass, so a registration left over from the previous scope is
        // noticed here and not mistaken for the new one.
        EXPECT_FALSE(FontRegistry::availablePostScriptNames().contains(basicName));
        EXPECT_EQ(FontRegistry::fileServing(basicName), std::nullopt);

        EXPECT_EQ(FontRegistry::registerFile(file, scope).status, Status::done);
        // The lookup gives back the path that was registered, in all three scopes, including those
        // where fontconfig itself sees a link.
        EXPECT_EQ(FontRegistry::registeredFile(file, scope), file);
        EXPECT_TRUE(FontRegistry::availablePostScriptNames().contains(basicName));
        // fontconfig lists our link; the answer is the file it points to.
        EXPECT_EQ(FontRegistry::fileServing(basicName), file);
        EXPECT_EQ(FontRegistry::registerFile(file, scope).status, Status::alreadyRegistered);

        EXPECT_EQ(FontRegistry::unregisterFile(file, scope).status, Status::done);
        EXPECT_EQ(FontRegistry::registeredFile(file, scope), std::nullopt);
        EXPECT_FALSE(FontRegistry::availablePostScriptNames().contains(basicName));
        EXPECT_EQ(FontRegistry::fileServing(basicName), std::nullopt);
        EXPECT_EQ(FontRegistry::unregisterFile(file, scope).status, Status::notRegistered);
    }
}

// Uses a collection so that one registration has to bring in two faces, and one unregistration has
// to take both away again.
TEST_F(FontRegistryTest, OtherProgramsSeeLinkedRegistrations) {
    const QString file = copy(QStringLiteral("collection.ttc"), QStringLiteral("Pair.ttc"));
    const QStringList pair{QStringLiteral("KestovaFixPair-Regular"), QStringLiteral("KestovaFixPair-Bold")};
    for (Scope scope : {Scope::persistent, Scope::session}) {
        SCOPED_TRACE(scopeName(scope));
        ASSERT_EQ(FontRegistry::registerFile(file, scope).status, Status::done);
        // Asked anew after each change, since the list is a snapshot taken at the time of the
        // call.
        const QStringList listed = testsupport::fcList();
        for (const QString& name : pair) {
            EXPECT_TRUE(listed.contains(name)) << name.toStdString();
        }
        ASSERT_EQ(FontRegistry::unregisterFile(file, scope).status, Status::done);
        const QStringList after = testsupport::fcList();
        for (const QString& name : pair) {
            EXPECT_FALSE(after.contains(name)) << name.toStdString();
        }
    }
    // A registration for this process stays private to it.
    ASSERT_EQ(FontRegistry::registerFile(file, Scope::process).status, Status::done);
    EXPECT_TRUE(FontRegistry::availablePostScriptNames().contains(pair[0]));
    // The same name is visible to this process and missing from the outside list at the same
    // moment, which is the whole difference between process scope and the two linked ones.
    EXPECT_FALSE(testsupport::fcList().contains(pair[0]));
}

// Starts a separate client before the font is turned on and lets it report through its exit code
// whether the font turned up while it kept running. The session setup has to come first, because a
// client can only notice changes in folders that its configuration already names.
TEST_F(FontRegistryTest, AProgramAlreadyRunningSeesATurnedOnFontWithinItsRescanInterval) {
    // What the program does when it starts, on an account where neither the
    // configuration folder nor the session folder exists yet.
    ASSERT_FALSE(QFileInfo::exists(FontRegistry::sessionConfigFile()));
    ASSERT_EQ(FontRegistry::prepareSession(), std::nullopt);
    EXPECT_TRUE(QFileInfo(*FontRegistry::linkFolder(Scope::session)).isDir());
    EXPECT_TRUE(QFileInfo::exists(FontRegistry::sessionConfigFile()));
    ASSERT_EQ(FontRegistry::prepareSession(), std::nullopt) << "a second start finds everything in place";

    const QString file = copy(QStringLiteral("basic-regular.ttf"), QStringLiteral("Basic.ttf"));
    // A new client is started for each scope, so each one begins while the font is off.
    for (Scope scope : {Scope::session, Scope::persistent}) {
        SCOPED_TRACE(scopeName(scope));
        QProcess client;
        client.start(QStringLiteral(KESTOVA_FONTCONFIG_CLIENT), {basicName, QStringLiteral("60")});
        ASSERT_TRUE(client.waitForStarted());
        // Loops until a whole line is buffered, as readLine could otherwise return only part of
        // it. The state check ends the loop when the client exits early, so the comparison below
        // fails instead of the test waiting forever.
        while (!client.canReadLine() && client.state() == QProcess::Running) {
            client.waitForReadyRead(1000);
        }
        // The order of the handshake matters: the client reports that it is up, then the font is
        // registered, then go is sent. Registering earlier would only show that a freshly started
        // program sees the font.
        ASSERT_EQ(client.readLine(), QByteArray("ready\n"));
        ASSERT_EQ(FontRegistry::registerFile(file, scope).status, Status::done);
        client.write("go\n");
        // The time is in milliseconds, so this waits up to 90 seconds. Qt's default of 30 seconds
        // would cut a longer wait short.
        ASSERT_TRUE(client.waitForFinished(90000));
        EXPECT_EQ(client.exitCode(), 0) << "the running program never saw the font";
        // Turned off before the next pass, whose client has to start without the font.
        ASSERT_EQ(FontRegistry::unregisterFile(file, scope).status, Status::done);
    }
}

// Six kinds of unusable path are tried in each of the three scopes. Each must fail with its own
// sentence, and neither a registration nor a link may remain afterwards.
TEST_F(FontRegistryTest, UnusableFilesFailAndLeaveNothingBehind) {
    const QString missing = home().path(QStringLiteral("library/Gone.ttf"));
    const QString garbage = copy(QStringLiteral("garbage-random.otf"), QStringLiteral("Garbage.otf"));
    const QString folder = home().path(QStringLiteral("library/Folder.ttf"));
    QDir().mkpath(folder);
    const QString locked = copy(QStringLiteral("basic-regular.ttf"), QStringLiteral("Locked.ttf"));
    // Leaves write permission only, so the file exists and is a regular file but cannot be opened
    // for reading by an ordinary user. That separates this case from the missing file and from the
    // garbage one.
    QFile::setPermissions(locked, QFileDevice::WriteOwner);
    const QString fifo = home().path(QStringLiteral("library/Fifo.ttf"));
    // Opening a FIFO for reading normally blocks until something opens it for writing, so the kind
    // of file has to be determined before it is opened.
    testsupport::makeFifo(fifo);
    const QString zero = home().path(QStringLiteral("library/Zero.ttf"));
    // Reading /dev/zero never reaches an end. The path itself is a link, so the check has to look
    // at what the link leads to and not at the link.
    testsupport::makeLink(zero, "/dev/zero");
    const std::pair<QString, const char*> cases[] = {
        {missing, "The file does not exist."},
        {garbage, "The file is not a font the font engine can read."},
        {folder, "The item is a folder, not a font file."},
        {locked, "The file cannot be read."},
        {fifo, "The item is not a regular file, so it is not a font file."},
        {zero, "The item is not a regular file, so it is not a font file."},
    };
    // Declared before the first call that touches the FIFO or the endless device, and in scope
    // until the test ends, so the loops below are covered too.
    const testsupport::HangGuard guard("turning on files that are no regular files");
    // Asking for names takes a path straight from the caller, without a registration before it, so
    // it needs the same protection against a blocking open.
    EXPECT_TRUE(FontRegistry::postScriptNamesIn(fifo).isEmpty());
    for (Scope scope : {Scope::persistent, Scope::session, Scope::process}) {
        for (const auto& [file, sentence] : cases) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(QLatin1String(scopeName(scope)), file).toStdString());
            const FontRegistry::Result result = FontRegistry::registerFile(file, scope);
            EXPECT_EQ(result.status, Status::failed);
            EXPECT_EQ(result.error, QString::fromLatin1(sentence));
            EXPECT_EQ(FontRegistry::registeredFile(file, scope), std::nullopt);
        }
    }
    for (Scope scope : {Scope::persistent, Scope::session}) {
        // QDir::System is needed because Qt leaves out links whose target is missing, as well as
        // FIFOs and devices, unless it is given. A link left behind for Gone.ttf or Fifo.ttf would
        // otherwise go unnoticed.
        EXPECT_TRUE(QDir(*FontRegistry::linkFolder(scope)).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System));
    }
}

TEST_F(FontRegistryTest, CopiesAtTwoPathsAreTwoRegistrations) {
    // Same bytes, same PostScript name: the links are named after the paths,
    // so turning one copy off leaves the other on.
    const QString a = copy(QStringLiteral("basic-regular.ttf"), QStringLiteral("A/Basic.ttf"));
    const QString b = copy(QStringLiteral("basic-regular.ttf"), QStringLiteral("B/Basic.ttf"));
    // The two files have the same name and the same bytes, so only their folders, A and B, can
    // make the link names differ.
    EXPECT_NE(FontRegistry::linkName(a, a), FontRegistry::linkName(b, b));
    // The link keeps the file's extension but not its base name, so a link's name cannot be used
    // to read off which font it stands for.
    EXPECT_TRUE(FontRegistry::linkName(a, a).endsWith(QStringLiteral(".ttf")));
    EXPECT_FALSE(FontRegistry::linkName(a, a).contains(QStringLiteral("Basic")));

    ASSERT_EQ(FontRegistry::registerFile(a, Scope::persistent).status, Status::done);
    ASSERT_EQ(FontRegistry::registerFile(b, Scope::persistent).status, Status::done);
    // The first copy goes while the second is still on. If links were named after content or font
    // name, both registrations would share one link and this call would take the second copy away
    // as well.
    ASSERT_EQ(FontRegistry::unregisterFile(a, Scope::persistent).status, Status::done);
    EXPECT_EQ(FontRegistry::registeredFile(b, Scope::persistent), b);
    EXPECT_TRUE(FontRegistry::availablePostScriptNames().contains(basicName));
    EXPECT_EQ(FontRegistry::fileServing(basicName), b);
}

TEST_F(FontRegistryTest, AStandInIsFoundAgainThroughItsOwner) {
    // A file is registered through a stand-in (say, a repaired copy) that is
    // later replaced by another; the owner's registration follows, and
    // unregistering the owner removes whichever stand-in is registered.
    const QString owner = home().path(QStringLiteral("library/Owner.ttf"));
    const QString serifName = QStringLiteral("KestovaFixSerif-BoldItalic");
    for (Scope scope : {Scope::persistent, Scope::session, Scope::process}) {
        SCOPED_TRACE(scopeName(scope));
        const QString first = copy(QStringLiteral("basic-regular.ttf"), QStringLiteral("first/Owner.ttf"));
        const QString second = copy(QStringLiteral("cff-bold-italic.otf"), QStringLiteral("second/Owner.ttf"));
        ASSERT_EQ(FontRegistry::registerFile(first, scope, owner).status, Status::done);
        EXPECT_EQ(FontRegistry::registeredFile(owner, scope), first);
        EXPECT_EQ(FontRegistry::registerFile(first, scope, owner).status, Status::alreadyRegistered);
        EXPECT_EQ(FontRegistry::fileServing(basicName), first);

        ASSERT_EQ(FontRegistry::registerFile(second, scope, owner).status, Status::done);
        EXPECT_EQ(FontRegistry::registeredFile(owner, scope), second);
        QSet<QString> names = FontRegistry::availablePostScriptNames();
        EXPECT_FALSE(names.contains(basicName));
        EXPECT_TRUE(names.contains(serifName));

        // Only the owner names the registration.
        EXPECT_EQ(FontRegistry::unregisterFile(second, scope).status, Status::notRegistered);
        EXPECT_EQ(FontRegistry::unregisterFile(owner, scope).status, Status::done);
        names = FontRegistry::availablePostScriptNames();
        EXPECT_FALSE(names.contains(basicName));
        EXPECT_FALSE(names.contains(serifName));
        EXPECT_EQ(FontRegistry::registeredFile(owner, scope), std::nullopt);
    }
}

// Lists are compared, not sets, so the order of the faces counts as well as their names.
TEST_F(FontRegistryTest, NamesOfAFileAreThoseFontconfigGivesIt) {
    EXPECT_EQ(FontRegistry::postScriptNamesIn(fixture(QStringLiteral("collection.ttc"))),
              (QStringList{QStringLiteral("KestovaFixPair-Regular"), QStringLiteral("KestovaFixPair-Bold")}));
    // Named instances are named after their coordinates; the variable face
    // itself has no name.
    EXPECT_EQ(FontRegistry::postScriptNamesIn(fixture(QStringLiteral("variable.ttf"))),
              (QStringList{QStringLiteral("KestovaFixVar-Regular"), QStringLiteral("KestovaFixVar_300wght"),
                           QStringLiteral("KestovaFixVar_700wght"), QStringLiteral("KestovaFixVar_700wght_75wdth")}));
    // A file that is no font and a path with no file both give an empty list, so callers of
    // postScriptNamesIn cannot tell the two apart by its result.
    EXPECT_TRUE(FontRegistry::postScriptNamesIn(fixture(QStringLiteral("garbage-random.otf"))).isEmpty());
    EXPECT_TRUE(FontRegistry::postScriptNamesIn(home().path(QStringLiteral("nothing.ttf"))).isEmpty());
}

// Unregistering has to work from the path alone, since there is no file left to open, read names
// from or check.
TEST_F(FontRegistryTest, AFileThatWentMissingCanStillBeTurnedOff) {
    const QString file = copy(QStringLiteral("basic-regular.ttf"), QStringLiteral("Basic.ttf"));
    ASSERT_EQ(FontRegistry::registerFile(file, Scope::session).status, Status::done);
    // Removes the font but not the link in the session folder, which now leads nowhere.
    ASSERT_TRUE(QFile::remove(file));
    EXPECT_FALSE(FontRegistry::availablePostScriptNames().contains(basicName));
    EXPECT_EQ(FontRegistry::unregisterFile(file, Scope::session).status, Status::done);
    // The dangling link is exactly the kind of entry that QDir lists only with QDir::System.
    // Without that flag the folder would look empty even if the link were still there.
    EXPECT_TRUE(QDir(*FontRegistry::linkFolder(Scope::session)).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System));
}

// Process fonts exist only in fontconfig's configuration within this process, so a reload of that
// configuration loses them unless they are added again. Two are registered first, and then a
// linked font forces the reload.
TEST_F(FontRegistryTest, ProcessFontsSurviveOtherChanges) {
    const QString basic = copy(QStringLiteral("basic-regular.ttf"), QStringLiteral("Basic.ttf"));
    const QString pair = copy(QStringLiteral("collection.ttc"), QStringLiteral("Pair.ttc"));
    const QString cff = copy(QStringLiteral("cff-bold-italic.otf"), QStringLiteral("Cff.otf"));
    ASSERT_EQ(FontRegistry::registerFile(basic, Scope::process).status, Status::done);
    ASSERT_EQ(FontRegistry::registerFile(pair, Scope::process).status, Status::done);
    // fontconfig rereads its folders after a linked registration.
    ASSERT_EQ(FontRegistry::registerFile(cff, Scope::persistent).status, Status::done);
    QSet<QString> names = FontRegistry::availablePostScriptNames();
    EXPECT_TRUE(names.contains(basicName));
    EXPECT_TRUE(names.contains(QStringLiteral("KestovaFixPair-Bold")));
    // Dropping one process font keeps the others.
    ASSERT_EQ(FontRegistry::unregisterFile(basic, Scope::process).status, Status::done);
    names = FontRegistry::availablePostScriptNames();
    EXPECT_FALSE(names.contains(basicName));
    EXPECT_TRUE(names.contains(QStringLiteral("KestovaFixPair-Bold")));
    EXPECT_EQ(FontRegistry::fileServing(QStringLiteral("KestovaFixPair-Bold")), pair);
}

// The first session registration creates the configuration file, and the second must leave it
// alone. Programs that watch fontconfig's configuration would otherwise see a change there with
// each font.
TEST_F(FontRegistryTest, SessionConfigurationIsWrittenOnceAndNamesOnlyTheSessionFolder) {
    const QString conf = FontRegistry::sessionConfigFile();
    EXPECT_EQ(conf, home().configHome() + QStringLiteral("/fontconfig/conf.d/50-kestova-session.conf"));
    EXPECT_FALSE(QFileInfo::exists(conf));
    const QString basic = copy(QStringLiteral("basic-regular.ttf"), QStringLiteral("Basic.ttf"));
    const QString pair = copy(QStringLiteral("collection.ttc"), QStringLiteral("Pair.ttc"));
    ASSERT_EQ(FontRegistry::registerFile(basic, Scope::session).status, Status::done);
    ASSERT_TRUE(QFileInfo::exists(conf));
    // Time and inode are both kept because they catch different rewrites: writing in place changes
    // the time and keeps the inode, while replacing the file by a rename changes the inode.
    const QDateTime written = QFileInfo(conf).lastModified();
    const ino_t inode = inodeOf(conf);

    // Parsed as XML instead of searched as text, so that the file is also shown to be well formed
    // and its folder is compared after escapes are resolved.
    QXmlStreamReader xml(testsupport::readFile(conf));
    QStringList dirs;
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QStringLiteral("dir")) {
            dirs.append(xml.readElementText());
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    // Exactly one folder is expected. An additional dir element would make fontconfig scan
    // something that the session scope has no say over.
    EXPECT_EQ(dirs, QStringList{home().runtimeDir() + QStringLiteral("/kestova/fonts")});

    ASSERT_EQ(FontRegistry::registerFile(pair, Scope::session).status, Status::done);
    EXPECT_EQ(inodeOf(conf), inode);
    EXPECT_EQ(QFileInfo(conf).lastModified(), written);
}

TEST_F(FontRegistryTest, SessionFolderWithMarkupCharactersIsEscaped) {
    // Written as is, the < and & would break the XML. The name has to stand in the file as run
    // &lt;&amp;&gt; x, or with equivalent escapes, for fontconfig to read the same path back.
    const QString runtime = home().path(QStringLiteral("run <&> x"));
    QDir().mkpath(runtime);
    ::setenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime).constData(), 1);
    const QString file = copy(QStringLiteral("basic-regular.ttf"), QStringLiteral("Basic.ttf"));
    ASSERT_EQ(FontRegistry::registerFile(file, Scope::session).status, Status::done);
    // The outside client finds the font only if it parsed the file and arrived at the real folder,
    // so this checks the escaping from the reader's side.
    EXPECT_TRUE(testsupport::fcList().contains(basicName));
}

// With no runtime folder there is nowhere to put a session link. Turning on is then an error with
// a sentence for the user, while turning off reports that nothing was registered, as that is
// simply true.
TEST_F(FontRegistryTest, SessionScopeNeedsARuntimeFolder) {
    ::unsetenv("XDG_RUNTIME_DIR");
    const QString file = copy(QStringLiteral("basic-regular.ttf"), QStringLiteral("Basic.ttf"));
    const FontRegistry::Result result = FontRegistry::registerFile(file, Scope::session);
    EXPECT_EQ(result.status, Status::failed);
    EXPECT_EQ(result.error, QStringLiteral("There is no login-session folder to register the font in."));
    EXPECT_EQ(FontRegistry::unregisterFile(file, Scope::session).status, Status::notRegistered);
}

// A library that lies in a folder fontconfig scans by itself: off hides the
// file with a rule in our conf.d file, on removes the rule, and what
// fontconfig's own client lists follows.
class ScannedFolderTest : public FontRegistryTest {
protected:
    // Unlike copy(), it creates the folders itself and does not remove an existing target. A test
    // that used the same path twice would fail at the copy, so each path is used once per test.
    QString putScanned(const QString& fixtureName, const QString& relative) {
        const QString target = home().userFontsDir() + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(target).absolutePath());
        EXPECT_TRUE(QFile::copy(fixture(fixtureName), target)) << relative.toStdString();
        return target;
    }
    // A link folder that was never created counts as empty. Process scope is not looked at, as its
    // registrations are not made through links.
    static bool linkFoldersEmpty() {
        for (Scope scope : {Scope::persistent, Scope::session}) {
            const QDir folder(*FontRegistry::linkFolder(scope));
            if (folder.exists() && !folder.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
                return false;
            }
        }
        return true;
    }
};

// Runs the cycle the other way round from the linked case: the font starts out on without a call,
// and turning it off is what writes something.
TEST_F(ScannedFolderTest, OffHidesTheFileFromOtherProgramsAndOnShowsItAgain) {
    const QString file = putScanned(QStringLiteral("basic-regular.ttf"), QStringLiteral("Library/Basic.ttf"));
    ASSERT_TRUE(FontRegistry::isScanned(file));
    ASSERT_TRUE(testsupport::fcList().contains(basicName)) << "fontconfig finds the file by itself";
    for (Scope scope : {Scope::persistent, Scope::session}) {
        SCOPED_TRACE(scopeName(scope));
        // Asked for both scopes, with the same answer: for a scanned file, on means that no rule
        // hides it, whichever scope is named.
        EXPECT_EQ(FontRegistry::registeredFile(file, scope), file) << "on while no rule hides it";
        EXPECT_EQ(FontRegistry::registerFile(file, scope).status, Status::alreadyRegistered);

        ASSERT_EQ(FontRegistry::unregisterFile(file, scope).status, Status::done);
        EXPECT_FALSE(testsupport::fcList().contains(basicName));
        EXPECT_FALSE(FontRegistry::availablePostScriptNames().contains(basicName));
        EXPECT_EQ(FontRegistry::fileServing(basicName), std::nullopt);
        EXPECT_EQ(FontRegistry::registeredFile(file, scope), std::nullopt);
        // The rule shows up as the plain path of the file, and turning the font on again empties
        // the list.
        EXPECT_EQ(FontRegistry::rejectedFiles(), QStringList{file});
        EXPECT_EQ(FontRegistry::unregisterFile(file, scope).status, Status::notRegistered);
        EXPECT_TRUE(QFileInfo::exists(file)) << "the file itself stays where it is";

        // Leaves the file visible again, so the session pass starts from the same state as the
        // persistent one.
        ASSERT_EQ(FontRegistry::registerFile(file, scope).status, Status::done);
        EXPECT_TRUE(testsupport::fcList().contains(basicName));
        EXPECT_EQ(FontRegistry::fileServing(basicName), file);
        EXPECT_EQ(FontRegistry::registeredFile(file, scope), file);
        EXPECT_TRUE(FontRegistry::rejectedFiles().isEmpty());
    }
    EXPECT_TRUE(linkFoldersEmpty()) << "no link doubles a file fontconfig finds by itself";
}

TEST_F(ScannedFolderTest, RulesNameOnlyTheirFileAndSurviveTheSessionFolderChanging) {
    // Two files whose names differ in one place, and the same font in a
    // folder fontconfig does not scan, turned on by a link.
    const QString basic = putScanned(QStringLiteral("basic-regular.ttf"), QStringLiteral("A <&> b/Basic.ttf"));
    const QString mono = putScanned(QStringLiteral("monospaced.ttf"), QStringLiteral("A <&> b/Basix.ttf"));
    const QString elsewhere = copy(QStringLiteral("collection.ttc"), QStringLiteral("Pair.ttc"));
    // Puts a linked font next to the rule, to show that writing rules does not disturb the link
    // folders.
    ASSERT_EQ(FontRegistry::registerFile(elsewhere, Scope::persistent).status, Status::done);
    ASSERT_EQ(FontRegistry::unregisterFile(basic, Scope::persistent).status, Status::done);
    QStringList listed = testsupport::fcList();
    EXPECT_FALSE(listed.contains(basicName));
    EXPECT_TRUE(listed.contains(QStringLiteral("KestovaFixMono-Regular")));
    EXPECT_TRUE(listed.contains(QStringLiteral("KestovaFixPair-Bold")));

    // A new login session has another runtime folder: the rule stays.
    const QString runtime = home().path(QStringLiteral("run2"));
    QDir().mkpath(runtime);
    ::setenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime).constData(), 1);
    // Updates the configuration for the new session folder. The file lies in the configuration
    // folder, which outlives a login session, so the rule for basic has to be carried over when
    // the folder entry changes.
    ASSERT_EQ(FontRegistry::prepareSession(), std::nullopt);
    listed = testsupport::fcList();
    EXPECT_FALSE(listed.contains(basicName));
    EXPECT_TRUE(listed.contains(QStringLiteral("KestovaFixMono-Regular")));
    EXPECT_EQ(FontRegistry::rejectedFiles(), QStringList{basic});
    // The rule was made with persistent scope and is lifted with session scope, which shows that
    // rules are not kept apart by scope.
    ASSERT_EQ(FontRegistry::registerFile(basic, Scope::session).status, Status::done);
    EXPECT_TRUE(testsupport::fcList().contains(basicName));
    (void)mono;
}

// fontconfig compares a rule with the path under which it found the file itself. A rule written
// with the caller's path through the link would match nothing and the font would stay visible.
TEST_F(ScannedFolderTest, AFileReachedThroughALinkedFolderIsHiddenUnderFontconfigsPath) {
    const QString file = putScanned(QStringLiteral("basic-regular.ttf"), QStringLiteral("Library/Basic.ttf"));
    const QString linkedLibrary = home().path(QStringLiteral("Fonts"));
    // The first argument is the target and the second the new link. The link lies outside the
    // fonts folder, so only following it shows that the file is in a scanned one.
    ASSERT_TRUE(QFile::link(home().userFontsDir() + QStringLiteral("/Library"), linkedLibrary));
    const QString throughLink = linkedLibrary + QStringLiteral("/Basic.ttf");
    ASSERT_TRUE(FontRegistry::isScanned(throughLink));
    ASSERT_EQ(FontRegistry::unregisterFile(throughLink, Scope::persistent).status, Status::done);
    EXPECT_FALSE(testsupport::fcList().contains(basicName));
    // The rule holds the path below the fonts folder, not the one passed in.
    EXPECT_EQ(FontRegistry::rejectedFiles(), QStringList{file});
    // Turning on through the link has to resolve to the same path again, or the rule would not be
    // found and the file would stay hidden.
    ASSERT_EQ(FontRegistry::registerFile(throughLink, Scope::persistent).status, Status::done);
    EXPECT_TRUE(testsupport::fcList().contains(basicName));
}

// For names a rule can express exactly, the file goes off and its neighbour stays. For the others
// the call must refuse and leave the rules file untouched, since a rule would either hide more
// than the one file or spoil the XML.
TEST_F(ScannedFolderTest, AnOffRuleHidesItsFileOnlyWhateverItsNameHolds) {
    // Bold.ttf beside each: a rule read as a pattern would hide it too.
    const QString other = putScanned(QStringLiteral("monospaced.ttf"), QStringLiteral("Library/Bold.ttf"));
    const QString conf = FontRegistry::sessionConfigFile();
    // In a rule, B*.ttf and B?ld.ttf both match Bold.ttf: the star stands for any run of
    // characters and the question mark for exactly one, here the o. Those names are therefore
    // refused, not written as patterns.
    const struct {
        const char* name;
        bool canBeOff;
    } cases[] = {
        {"B*.ttf", false},
        {"B?ld.ttf", false},
        {"B\x01ld.ttf", false}, // would make the rules file no XML at all
        {"B\xef\xbf\xbfld.ttf", false}, // U+FFFF: UTF-8, but no XML either
        {"B\xef\xbf\xbeld.ttf", false}, // U+FFFE
        {"B[o]ld.ttf", true}, // fontconfig's rules know no brackets: the name is matched as it stands
        {"Tom & \"Jerry\" <Bold> 's.ttf", true}, // markup characters are written escaped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = putScanned(QStringLiteral("basic-regular.ttf"), QStringLiteral("Library/") + c.name);
        // Taken before each attempt so that a refused one can be shown to have left the bytes as
        // they were.
        const QByteArray before = testsupport::readFile(conf);
        const FontRegistry::Result result = FontRegistry::unregisterFile(file, Scope::persistent);
        const QStringList listed = testsupport::fcList();
        EXPECT_TRUE(listed.contains(QStringLiteral("KestovaFixMono-Regular"))) << "the rule hid " << other.toStdString();
        if (c.canBeOff) {
            EXPECT_EQ(result.status, Status::done);
            EXPECT_FALSE(listed.contains(basicName));
            EXPECT_EQ(FontRegistry::rejectedFiles(), QStringList{file});
            // Removes the rule again, so that the next case finds no rule and rejectedFiles can be
            // compared with a list of one file.
            ASSERT_EQ(FontRegistry::registerFile(file, Scope::persistent).status, Status::done);
        } else {
            EXPECT_EQ(result.status, Status::failed);
            EXPECT_EQ(result.error,
                      QStringLiteral("Its path holds a character that a font configuration rule cannot name "
                                     "exactly (* or ? or a control character). Rename the file, or move it "
                                     "out of %1.")
                          .arg(QFileInfo(file).absolutePath()));
            EXPECT_EQ(testsupport::readFile(conf), before);
            EXPECT_TRUE(listed.contains(basicName));
        }
        // The cases hold the same font under different names. If one stayed behind, its font name
        // would still be listed in the next case and hide the effect of that case's rule.
        QFile::remove(file);
    }
}

// On a full disk (writes past nothing fail, as they do there) the rules file
// cannot be rewritten: turning a file off or on again fails and says so,
// the file stays as it was, and nothing half written is left beside it.
TEST_F(ScannedFolderTest, ARulesFileThatCannotBeWrittenLeavesEverySwitchAsItWas) {
    const QString basic = putScanned(QStringLiteral("basic-regular.ttf"), QStringLiteral("Library/Basic.ttf"));
    const QString mono = putScanned(QStringLiteral("monospaced.ttf"), QStringLiteral("Library/Mono.ttf"));
    // One font is turned off while writing still works, so that both directions can be tried
    // later: hiding basic needs a rule added, showing mono needs one removed.
    ASSERT_EQ(FontRegistry::unregisterFile(mono, Scope::persistent).status, Status::done);
    const QString conf = FontRegistry::sessionConfigFile();
    const QByteArray before = testsupport::readFile(conf);
    // Hidden and system entries are included so that a temporary file left beside the
    // configuration would show up in the second listing, whatever its name.
    const QStringList files = QDir(QFileInfo(conf).absolutePath()).entryList(QDir::AllEntries | QDir::Hidden |
                                                                            QDir::System | QDir::NoDotAndDotDot);
    const QString failure = QStringLiteral("The font configuration %1 could not be written.").arg(conf);

    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    // A write beyond the file size limit raises SIGXFSZ, whose default action ends the process.
    // With the signal ignored, the write fails with an error instead, which is what FontRegistry
    // has to handle.
    const sighandler_t previous = ::signal(SIGXFSZ, SIG_IGN);
    const auto full = [&](bool on) {
        rlimit changed = limit;
        // Only the soft limit moves. An unprivileged process can lower its hard limit but not
        // raise it again, so touching that one would leave the rest of the test run unable to
        // write files.
        changed.rlim_cur = on ? 0 : limit.rlim_cur;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &changed), 0);
    };
    full(true);
    // Both results are stored and checked after the limit is lifted. The limit covers the whole
    // process and is inherited by programs it starts, so as little as possible runs under it.
    const FontRegistry::Result off = FontRegistry::unregisterFile(basic, Scope::persistent);
    const FontRegistry::Result on = FontRegistry::registerFile(mono, Scope::persistent);
    full(false);
    ::signal(SIGXFSZ, previous);

    EXPECT_EQ(off.status, Status::failed);
    EXPECT_EQ(off.error, failure);
    EXPECT_EQ(on.status, Status::failed);
    EXPECT_EQ(on.error, failure);
    EXPECT_EQ(testsupport::readFile(conf), before);
    EXPECT_EQ(QDir(QFileInfo(conf).absolutePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                             QDir::NoDotAndDotDot),
              files);
    // The queries must agree with the unchanged file: mono is still off and basic still on,
    // although the opposite was asked for each.
    EXPECT_EQ(FontRegistry::rejectedFiles(), QStringList{mono});
    EXPECT_EQ(FontRegistry::registeredFile(basic, Scope::persistent), basic);
    EXPECT_EQ(FontRegistry::registeredFile(mono, Scope::persistent), std::nullopt);
    const QStringList listed = testsupport::fcList();
    EXPECT_TRUE(listed.contains(basicName));
    EXPECT_FALSE(listed.contains(QStringLiteral("KestovaFixMono-Regular")));
}

// The file may change behind FontRegistry's back, so its content at the time of each call decides
// what is on or off. Three states are tried in turn: deleted, replaced by valid XML without the
// folder, and damaged.
TEST_F(ScannedFolderTest, ARulesFileDeletedOrEditedByHandIsReadAgainAndKeepsTheSessionFolder) {
    ASSERT_EQ(FontRegistry::prepareSession(), std::nullopt);
    const QString basic = putScanned(QStringLiteral("basic-regular.ttf"), QStringLiteral("Library/Basic.ttf"));
    const QString mono = putScanned(QStringLiteral("monospaced.ttf"), QStringLiteral("Library/Mono.ttf"));
    const QString pair = copy(QStringLiteral("collection.ttc"), QStringLiteral("Pair.ttc"));
    ASSERT_EQ(FontRegistry::registerFile(pair, Scope::session).status, Status::done);
    ASSERT_EQ(FontRegistry::unregisterFile(basic, Scope::persistent).status, Status::done);
    const QString conf = FontRegistry::sessionConfigFile();
    // Searched for in the file's text after each new rule. If the entry were lost, fonts
    // registered for the session would vanish from other programs.
    const QString dirLine = QStringLiteral("<dir>%1</dir>").arg(*FontRegistry::linkFolder(Scope::session));

    // Deleted by hand: the rule is gone, so the file reads as on, and the
    // next rule written keeps the session folder in the file.
    ASSERT_TRUE(QFile::remove(conf));
    EXPECT_EQ(FontRegistry::registeredFile(basic, Scope::persistent), basic);
    ASSERT_EQ(FontRegistry::unregisterFile(mono, Scope::persistent).status, Status::done);
    EXPECT_TRUE(QString::fromUtf8(testsupport::readFile(conf)).contains(dirLine));
    // Only the new rule is there. The earlier one for basic went with the deleted file and must
    // not come back from something remembered in memory.
    EXPECT_EQ(FontRegistry::rejectedFiles(), QStringList{mono});
    QStringList listed = testsupport::fcList();
    EXPECT_TRUE(listed.contains(QStringLiteral("KestovaFixPair-Bold"))) << "the session font stays seen";
    EXPECT_TRUE(listed.contains(basicName));
    EXPECT_FALSE(listed.contains(QStringLiteral("KestovaFixMono-Regular")));

    // Edited by hand to hold a rule and no folder: the rule read back is
    // what the switch shows, and turning another file off keeps both.
    testsupport::writeFile(conf, QStringLiteral("<?xml version=\"1.0\"?>\n<fontconfig><selectfont><rejectfont>"
                                                "<glob>%1</glob></rejectfont></selectfont></fontconfig>\n")
                                     .arg(basic)
                                     .toUtf8());
    // The rule was never made through a call in this form, yet it counts as off just like one that
    // was.
    EXPECT_EQ(FontRegistry::registeredFile(basic, Scope::persistent), std::nullopt);
    EXPECT_EQ(FontRegistry::registeredFile(mono, Scope::persistent), mono);
    ASSERT_EQ(FontRegistry::unregisterFile(mono, Scope::persistent).status, Status::done);
    EXPECT_TRUE(QString::fromUtf8(testsupport::readFile(conf)).contains(dirLine));
    // The rule written by hand is kept and the new one joins it, while the missing folder entry
    // was added in the same write.
    EXPECT_EQ(FontRegistry::rejectedFiles(), (QStringList{basic, mono}));
    listed = testsupport::fcList();
    EXPECT_TRUE(listed.contains(QStringLiteral("KestovaFixPair-Bold")));
    EXPECT_FALSE(listed.contains(basicName));

    // Edited into something that is no XML (a rule cut in half): it is left
    // as the user wrote it, not rewritten from the part before the damage.
    const QByteArray damaged = QStringLiteral("<?xml version=\"1.0\"?>\n<fontconfig><selectfont><rejectfont>"
                                              "<glob>%1</glob><glob>%2")
                                   .arg(basic, mono)
                                   .toUtf8();
    testsupport::writeFile(conf, damaged);
    // Turning basic on would mean writing the file without its rule. As the XML breaks off inside
    // the second glob, a rewrite from what could be parsed might drop the rule for mono, so the
    // call fails before writing.
    const FontRegistry::Result refused = FontRegistry::registerFile(basic, Scope::persistent);
    EXPECT_EQ(refused.status, Status::failed);
    EXPECT_EQ(refused.error, QStringLiteral("The font configuration %1 could not be read.").arg(conf));
    EXPECT_EQ(testsupport::readFile(conf), damaged);
}

// Covers giving up a library folder: the rules for files in it go, except below folders that are
// still in use, and rules for files elsewhere are not touched.
TEST_F(ScannedFolderTest, RulesForALibraryFolderGiveUpGoOnlyForFilesInIt) {
    const QString fonts = home().userFontsDir();
    const QString basic = putScanned(QStringLiteral("basic-regular.ttf"), QStringLiteral("Old Library/Basic.ttf"));
    const QString mono = putScanned(QStringLiteral("monospaced.ttf"), QStringLiteral("Watched/Mono.ttf"));
    const QString serif = putScanned(QStringLiteral("cff-bold-italic.otf"), QStringLiteral("Old Library/Kept/Serif.otf"));
    for (const QString& file : {basic, mono, serif}) {
        ASSERT_EQ(FontRegistry::unregisterFile(file, Scope::persistent).status, Status::done);
    }
    ASSERT_FALSE(testsupport::fcList().contains(basicName));

    // The old folder named through a link, as the settings may name it.
    const QString throughLink = home().path(QStringLiteral("Old"));
    ASSERT_TRUE(QFile::link(fonts + QStringLiteral("/Old Library"), throughLink));
    // The second argument lists folders whose rules stay. Of the three rules, basic lies in Old
    // Library and goes, serif lies there too but under Kept and stays, and mono lies in Watched,
    // outside the folder given up. That makes a count of 1.
    const FontRegistry::RulesRemoved removed = FontRegistry::removeRulesUnder(
        throughLink, {home().path(QStringLiteral("New")), fonts + QStringLiteral("/Old Library/Kept")});
    EXPECT_EQ(removed.count, 1);
    EXPECT_EQ(removed.error, std::nullopt);
    // The expected order follows the paths, Old Library before Watched, and not the order of
    // turning off, in which mono came before serif.
    EXPECT_EQ(FontRegistry::rejectedFiles(), (QStringList{serif, mono})) << "the rest stay, in their order";
    const QStringList listed = testsupport::fcList();
    EXPECT_TRUE(listed.contains(basicName)) << "back to what fontconfig shows by itself";
    EXPECT_FALSE(listed.contains(QStringLiteral("KestovaFixMono-Regular")));
    // With no folder excepted, the rule for serif goes as well. The call after it finds nothing
    // left under the folder and reports 0 without treating that as an error, while the rule for
    // mono is still outside its reach.
    EXPECT_EQ(FontRegistry::removeRulesUnder(throughLink, {}).count, 1) << "then the kept one";
    EXPECT_EQ(FontRegistry::removeRulesUnder(throughLink, {}).count, 0);
}

// Checks where the line runs between files switched by a rule and files switched by a link. A
// wrong answer either way has a cost: a rule for a file that is not scanned does nothing, and a
// link to one that is scanned lists it twice.
TEST_F(ScannedFolderTest, OnlyFilesFontconfigFindsAreSwitchedByRules) {
    struct Case {
        const char* name;
        QString file;
        bool scanned;
    };
    const QString fonts = home().userFontsDir();
    // None of these files exists yet, so the answer has to come from the path. The fonts2 case
    // begins with the same letters as the fonts folder, so paths must be compared by whole folder
    // names and not as plain text prefixes.
    const Case cases[] = {
        {"directly in the user's fonts folder", fonts + QStringLiteral("/Basic.ttf"), true},
        {"in a subfolder", fonts + QStringLiteral("/a/b/Basic.ttf"), true},
        {"behind a hidden folder", fonts + QStringLiteral("/.hidden/Basic.ttf"), false},
        {"in our own link folder", *FontRegistry::linkFolder(Scope::persistent) + QStringLiteral("/x.ttf"), false},
        {"in a library outside", home().path(QStringLiteral("library/Basic.ttf")), false},
        {"beside the fonts folder", home().dataHome() + QStringLiteral("/fonts2/Basic.ttf"), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FontRegistry::isScanned(c.file), c.scanned) << c.name;
    }
    // A file fontconfig skips is turned on by a link, as anywhere else.
    const QString hidden = putScanned(QStringLiteral("basic-regular.ttf"), QStringLiteral(".hidden/Basic.ttf"));
    ASSERT_FALSE(testsupport::fcList().contains(basicName));
    ASSERT_EQ(FontRegistry::registerFile(hidden, Scope::persistent).status, Status::done);
    EXPECT_TRUE(testsupport::fcList().contains(basicName));
    EXPECT_TRUE(FontRegistry::rejectedFiles().isEmpty());

    // A folder reached through a link is where the link leads.
    QDir().mkpath(fonts + QStringLiteral("/Linked"));
    const QString toFonts = home().path(QStringLiteral("links/fonts"));
    const QString toInside = home().path(QStringLiteral("links/inside"));
    const QString toLibrary = home().path(QStringLiteral("links/library"));
    // Created before the links are tested, so that the link to the library leads to a real folder
    // and can be followed.
    QDir().mkpath(home().path(QStringLiteral("library")));
    ASSERT_TRUE(QFile::link(fonts, toFonts));
    ASSERT_TRUE(QFile::link(fonts + QStringLiteral("/Linked"), toInside));
    ASSERT_TRUE(QFile::link(home().path(QStringLiteral("library")), toLibrary));
    // Overlap counts in both directions: a folder inside the fonts folder is true, and so is the
    // data folder, because it contains it. For the three links the target decides, which makes the
    // one to the library false.
    const std::pair<QString, bool> folders[] = {
        {fonts, true},
        {fonts + QStringLiteral("/Library"), true},
        {toFonts, true},
        {toInside, true},
        {toLibrary, false},
        {home().dataHome(), true},
        {home().path(QStringLiteral("library")), false},
        {home().dataHome() + QStringLiteral("/fonts2"), false},
    };
    for (const auto& [folder, overlaps] : folders) {
        EXPECT_EQ(FontRegistry::overlapsScannedFolders(folder), overlaps) << folder.toStdString();
    }
}

} // namespace
