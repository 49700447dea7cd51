/*
 * Checks turning font files on and off in the persistent, session and process scopes. Tests copy
 * fixture fonts into a library folder, call Activation, and then look at the result from several
 * sides: the file FontRegistry has registered, the PostScript names available, the names fcList()
 * reports and the links in a scope's folder. Failures come as exceptions, which failureOf() turns
 * into an optional sentence. A font may be registered through a repaired copy, so some tests
 * compare with FontRepair::usableURL() and not with the file itself.
 */
#include "fonts/Activation.h"

#include "fonts/FontRepair.h"
#include "platform/FontRegistry.h"

#include "TestHome.h"
#include "QtPrinters.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <ostream>

namespace {

using Activation::Scope;
using testsupport::fixture;

const Scope allScopes[] = {Scope::persistent, Scope::session, Scope::process};
// The scopes that work through a folder of links and whose fonts are expected in fcList(). Process
// scope is left out of both kinds of check.
const Scope linkedScopes[] = {Scope::persistent, Scope::session};

using testsupport::basicName;
// The two faces of collection.ttc. These names have to match the ones stored inside the fixture
// fonts.
const QString pairRegular = QStringLiteral("KestovaFixPair-Regular");
const QString pairBold = QStringLiteral("KestovaFixPair-Bold");
const QString monoName = QStringLiteral("KestovaFixMono-Regular");

// The sentence of the Activation::Failure the call throws; nothing when it
// succeeds.
std::optional<QString> failureOf(const std::function<void()>& call) {
    // Only Activation::Failure is caught. Any other exception escapes and fails the test, so
    // nullopt really means that the call went through.
    try {
        call();
    } catch (const Activation::Failure& failure) {
        return failure.description();
    }
    return std::nullopt;
}

// Answers by name, whichever file serves it. Tests that care about the file use isActive() or
// registeredFile() as well.
bool available(const QString& name) {
    return FontRegistry::availablePostScriptNames().contains(name);
}

// Tests work on copies because they delete files and change their times, which must not happen to
// the fixtures.
class ActivationTest : public testsupport::IsolatedTest {
protected:
    // A copy of a fixture font in a library folder outside every font folder.
    QString copy(const QString& fixtureName, const QString& relative) {
        const QString target = home().path(QStringLiteral("library/") + relative);
        // QFile::copy() refuses to overwrite, so a copy left at this path has to go first. If
        // there is none, remove() merely returns false.
        QFile::remove(target);
        EXPECT_TRUE(QFile::copy(fixture(fixtureName), target)) << relative.toStdString();
        // QFile::copy() carries the permissions over, so a read-only fixture would give a
        // read-only copy, and tests that open the file for writing would fail.
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return target;
    }
};

// Checks both directions, so that a scope written as a word is read back as the same scope.
TEST(ActivationScope, StoredWordsRoundTrip) {
    const std::pair<Activation::Scope, const char*> cases[] = {
        {Activation::Scope::persistent, "persistent"},
        {Activation::Scope::session, "session"},
        {Activation::Scope::process, "process"},
    };
    for (const auto& [scope, word] : cases) {
        EXPECT_EQ(Activation::toString(scope), QString::fromLatin1(word));
        EXPECT_EQ(Activation::scopeFromString(QString::fromLatin1(word)), scope) << word;
    }
}

// Reading a word does no trimming, case folding or prefix matching: "proc" is not taken for
// "process".
TEST(ActivationScope, OnlyTheExactWordIsAccepted) {
    for (const char* text : {"Persistent", " persistent", "persistent ", "", "SESSION", "proc"}) {
        EXPECT_FALSE(Activation::scopeFromString(QString::fromLatin1(text)).has_value())
            << '"' << text << '"';
    }
}

// A scope hashes like its word under the same seed, here 7. The set is given three entries and
// keeps two, which shows that equal scopes collapse.
TEST(ActivationScope, HashesLikeItsWord) {
    EXPECT_EQ(qHash(Activation::Scope::session, 7), qHash(QStringLiteral("session"), 7));
    const QSet<Activation::Scope> set{Activation::Scope::session, Activation::Scope::session,
                                      Activation::Scope::process};
    EXPECT_EQ(set.size(), 2);
}

TEST(ActivationFailureText, NamesTheActionTheFileAndTheReason) {
    // Only the last part of the path appears in the sentence, and the space in the folder name
    // does not cut it short.
    EXPECT_EQ(Activation::failureText(QStringLiteral("The file is not a font."),
                                      QStringLiteral("turn on"),
                                      QStringLiteral("/tmp/a b/Foo-Bold.otf")),
              QStringLiteral("Could not turn on Foo-Bold.otf: The file is not a font."));
    // No error text from the registry, and a file name that looks like a
    // placeholder must come through unchanged.
    EXPECT_EQ(Activation::failureText(std::nullopt, QStringLiteral("turn off"),
                                      QStringLiteral("/x/%1%2.ttf")),
              QStringLiteral("Could not turn off %1%2.ttf: unknown error"));
}

// Turning off a file that was never on, and repeating either call, must succeed without effect.
// The fixture holds two faces, so both names have to come and go together.
TEST_F(ActivationTest, TurningOnAndOffTwiceEachWayIsHarmless) {
    for (Scope scope : allScopes) {
        SCOPED_TRACE(Activation::toString(scope).toStdString());
        // Each scope works on its own path, such as library/session/Pair.ttc, so a registration
        // left by one pass is not mistaken for that of the next.
        const QString file = copy(QStringLiteral("collection.ttc"),
                                  Activation::toString(scope) + QStringLiteral("/Pair.ttc"));
        EXPECT_EQ(failureOf([&] { Activation::turnOff(file, scope); }), std::nullopt);
        EXPECT_EQ(failureOf([&] { Activation::turnOn(file, scope); }), std::nullopt);
        EXPECT_EQ(failureOf([&] { Activation::turnOn(file, scope); }), std::nullopt);
        EXPECT_TRUE(available(pairRegular));
        EXPECT_TRUE(available(pairBold));
        EXPECT_TRUE(Activation::isActive(file, file));
        EXPECT_EQ(failureOf([&] { Activation::turnOff(file, scope); }), std::nullopt);
        EXPECT_EQ(failureOf([&] { Activation::turnOff(file, scope); }), std::nullopt);
        EXPECT_FALSE(available(pairRegular));
        EXPECT_FALSE(available(pairBold));
        EXPECT_FALSE(Activation::isActive(file, file));
    }
}

TEST_F(ActivationTest, OtherProgramsSeeTheChange) {
    const QString file = copy(QStringLiteral("collection.ttc"), QStringLiteral("Pair.ttc"));
    for (Scope scope : linkedScopes) {
        SCOPED_TRACE(Activation::toString(scope).toStdString());
        Activation::turnOn(file, scope);
        // The list is a snapshot, so it is fetched again after the file is turned off.
        QStringList listed = testsupport::fcList();
        EXPECT_TRUE(listed.contains(pairRegular));
        EXPECT_TRUE(listed.contains(pairBold));
        Activation::turnOff(file, scope);
        listed = testsupport::fcList();
        EXPECT_FALSE(listed.contains(pairRegular));
        EXPECT_FALSE(listed.contains(pairBold));
    }
}

TEST_F(ActivationTest, AFileThatCannotBeTurnedOnNamesItself) {
    const QString garbage = copy(QStringLiteral("garbage-random.otf"), QStringLiteral("Not A Font.otf"));
    // Only a path: no file is created there, which makes this the missing-file case beside the
    // unreadable one.
    const QString missing = home().path(QStringLiteral("library/Gone.ttf"));
    for (Scope scope : allScopes) {
        SCOPED_TRACE(Activation::toString(scope).toStdString());
        EXPECT_EQ(failureOf([&] { Activation::turnOn(garbage, scope); }),
                  QStringLiteral("Could not turn on Not A Font.otf: The file is not a font the font engine can read."));
        EXPECT_EQ(failureOf([&] { Activation::turnOn(missing, scope); }),
                  QStringLiteral("Could not turn on Gone.ttf: The file does not exist."));
        // Nothing was registered, so turning off has nothing to do.
        EXPECT_EQ(failureOf([&] { Activation::turnOff(missing, scope); }), std::nullopt);
    }
}

// The file is deleted while it is on. Turning it off therefore has to work from what was
// registered, since there is nothing left to read names from.
TEST_F(ActivationTest, AFileThatWentMissingIsTurnedOff) {
    for (Scope scope : allScopes) {
        SCOPED_TRACE(Activation::toString(scope).toStdString());
        const QString file = copy(QStringLiteral("basic-regular.ttf"),
                                  Activation::toString(scope) + QStringLiteral("/Basic.ttf"));
        Activation::turnOn(file, scope);
        ASSERT_TRUE(QFile::remove(file));
        EXPECT_EQ(failureOf([&] { Activation::turnOff(file, scope); }), std::nullopt);
        EXPECT_EQ(FontRegistry::registeredFile(file, registryScope(scope)), std::nullopt);
    }
}

// A hand-over is all or nothing. When one new file fails, the old file stays on and new files go
// back to the state they had before the call.
TEST_F(ActivationTest, HandOverWhereTheSecondFileFails) {
    // The first new file either comes on with the hand-over or was on before.
    for (bool firstWasOn : {false, true}) {
        SCOPED_TRACE(firstWasOn ? "first file on before" : "first file off before");
        // A folder per pass keeps the files of the two passes apart.
        const QString tag = firstWasOn ? QStringLiteral("on/") : QStringLiteral("off/");
        const QString old = copy(QStringLiteral("basic-regular.ttf"), tag + QStringLiteral("Old/Basic.ttf"));
        const QString first = copy(QStringLiteral("collection.ttc"), tag + QStringLiteral("New/Pair.ttc"));
        // The broken file sits in the middle on purpose: the file before it has to be put back,
        // and the one after it must not end up on.
        const QString second = copy(QStringLiteral("garbage-truncated.ttf"), tag + QStringLiteral("New/Broken.ttf"));
        const QString third = copy(QStringLiteral("monospaced.ttf"), tag + QStringLiteral("New/Mono.ttf"));
        Activation::turnOn(old, Scope::persistent);
        if (firstWasOn) {
            Activation::turnOn(first, Scope::persistent);
        }

        const std::optional<QString> failure = failureOf(
            [&] { Activation::moveActivation(old, QStringList{first, second, third}, Scope::persistent); });
        ASSERT_TRUE(failure.has_value());
        EXPECT_TRUE(failure->startsWith(QStringLiteral("Could not turn on Broken.ttf: "))) << failure->toStdString();

        EXPECT_EQ(FontRegistry::registeredFile(old, FontRegistry::Scope::persistent), old);
        EXPECT_TRUE(Activation::isActive(old, old));
        // Undoing must cover only what the hand-over did itself: a first file that was already on
        // stays on.
        EXPECT_EQ(FontRegistry::registeredFile(first, FontRegistry::Scope::persistent),
                  firstWasOn ? std::optional<QString>(first) : std::nullopt);
        EXPECT_EQ(available(pairBold), firstWasOn);
        EXPECT_EQ(FontRegistry::registeredFile(third, FontRegistry::Scope::persistent), std::nullopt);
        EXPECT_FALSE(available(monoName));

        // Leaves nothing on for the second pass. Turning off the first file is harmless where the
        // hand-over already undid it.
        Activation::turnOff(old, Scope::persistent);
        Activation::turnOff(first, Scope::persistent);
    }
}

TEST_F(ActivationTest, HandOverKeepsTheFontsOnAndTurnsTheOldFileOff) {
    for (Scope scope : allScopes) {
        SCOPED_TRACE(Activation::toString(scope).toStdString());
        const QString folder = Activation::toString(scope);
        const QString old = copy(QStringLiteral("basic-regular.ttf"), folder + QStringLiteral("/Old/Basic.ttf"));
        // The same font as the old file at a new path, so its names stay the same and only the
        // file serving them changes.
        const QString moved = copy(QStringLiteral("basic-regular.ttf"), folder + QStringLiteral("/New/Basic.ttf"));
        const QString extra = copy(QStringLiteral("collection.ttc"), folder + QStringLiteral("/New/Pair.ttc"));
        Activation::turnOn(old, scope);

        EXPECT_EQ(failureOf([&] { Activation::moveActivation(old, QStringList{moved, extra}, scope); }),
                  std::nullopt);
        EXPECT_EQ(FontRegistry::registeredFile(old, registryScope(scope)), std::nullopt);
        // The names are read from the old file and looked for in the new one, which shows that the
        // new copy took over the same fonts.
        EXPECT_TRUE(Activation::isActive(old, moved));
        EXPECT_TRUE(Activation::isActive(extra, extra));

        // The one-file form, and the empty list, which only turns off.
        EXPECT_EQ(failureOf([&] { Activation::moveActivation(moved, old, scope); }), std::nullopt);
        EXPECT_TRUE(Activation::isActive(moved, old));
        EXPECT_EQ(failureOf([&] { Activation::moveActivation(old, QStringList{}, scope); }), std::nullopt);
        EXPECT_FALSE(available(basicName));
        // The later hand-overs concerned only the basic font, so the extra file is still on and
        // would carry over into the next scope.
        Activation::turnOff(extra, scope);
    }
}

// isActive() takes the font names from its first argument and asks whether the file in the second
// one serves them. The first file need not be registered itself: copy B counts as active when
// served by A, because both hold the same names.
TEST_F(ActivationTest, IsActiveAsksWhichCopyServesTheFonts) {
    const QString inA = copy(QStringLiteral("basic-regular.ttf"), QStringLiteral("A/Basic.ttf"));
    const QString inB = copy(QStringLiteral("basic-regular.ttf"), QStringLiteral("B/Basic.ttf"));
    // A second way to the folder A, through a link.
    const QString linkToA = home().path(QStringLiteral("library/LinkToA"));
    // Links the folder, not the font, so LinkToA/Basic.ttf and A/Basic.ttf are two paths to one
    // file and must be treated as the same.
    ASSERT_TRUE(QFile::link(QFileInfo(inA).absolutePath(), linkToA));

    EXPECT_FALSE(Activation::isActive(inA, inA));
    Activation::turnOn(inA, Scope::persistent);
    const struct {
        QString file;
        QString servedBy;
        bool active;
    } cases[] = {
        {inA, inA, true},
        {inB, inA, true},
        {inA, inB, false},
        {inB, inB, false},
        {inB, linkToA + QStringLiteral("/Basic.ttf"), true},
        {inA, home().path(QStringLiteral("library/Elsewhere.ttf")), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Activation::isActive(c.file, c.servedBy), c.active)
            << c.file.toStdString() << " served by " << c.servedBy.toStdString();
    }
}

// With no PostScript names there is nothing to look up, and an empty list must count as not
// active, not as "all names are served". This holds even for the nameless font, which can be
// turned on.
TEST_F(ActivationTest, FilesWithoutNamesAreNeverActive) {
    const QString noNames = copy(QStringLiteral("names-no-ps.ttf"), QStringLiteral("NoNames.ttf"));
    const QString garbage = copy(QStringLiteral("garbage-empty.ttf"), QStringLiteral("Empty.ttf"));
    Activation::turnOn(noNames, Scope::persistent);
    EXPECT_TRUE(Activation::postScriptNames(noNames).isEmpty());
    EXPECT_FALSE(Activation::isActive(noNames, noNames));
    EXPECT_TRUE(Activation::postScriptNames(garbage).isEmpty());
    EXPECT_FALSE(Activation::isActive(garbage, garbage));
}

// A variable font lists one name per named instance, four here, and the given file has to serve
// them all. The second copy has the same names but is not registered, so it counts only as the
// first argument.
TEST_F(ActivationTest, VariableFontIsActiveWhileItServesEveryInstance) {
    const QString file = copy(QStringLiteral("variable.ttf"), QStringLiteral("Var.ttf"));
    const QString other = copy(QStringLiteral("variable.ttf"), QStringLiteral("Other/Var.ttf"));
    EXPECT_EQ(Activation::postScriptNames(file),
              (QStringList{QStringLiteral("KestovaFixVar-Light"), QStringLiteral("KestovaFixVar-Regular"),
                           QStringLiteral("KestovaFixVar-Bold"), QStringLiteral("KestovaFixVar-BoldCondensed")}));
    Activation::turnOn(file, Scope::session);
    EXPECT_TRUE(Activation::isActive(file, file));
    EXPECT_TRUE(Activation::isActive(other, file));
    EXPECT_FALSE(Activation::isActive(file, other));
}

// The lists are compared in order, so collection faces must come out as they stand in the file. A
// file that is unreadable or missing gives an empty list and no exception.
TEST_F(ActivationTest, PostScriptNamesFollowTheFacesInOrder) {
    EXPECT_EQ(Activation::postScriptNames(fixture(QStringLiteral("collection.ttc"))),
              (QStringList{pairRegular, pairBold}));
    EXPECT_EQ(Activation::postScriptNames(fixture(QStringLiteral("webfont.woff2"))),
              QStringList{QStringLiteral("KestovaFixWebWoff2-Regular")});
    EXPECT_TRUE(Activation::postScriptNames(fixture(QStringLiteral("garbage-random.otf"))).isEmpty());
    EXPECT_TRUE(Activation::postScriptNames(home().path(QStringLiteral("library/Gone.ttf"))).isEmpty());
}

TEST_F(ActivationTest, ARepairedCopyIsWhatGetsRegistered) {
    // FreeType cannot open this file as it is; only its copy with the
    // OpenType tag can be registered.
    const QString tagged = copy(QStringLiteral("cff-truetype-sfnt-version.otf"), QStringLiteral("CffTag.otf"));
    // This file's names are rebuilt from its file name.
    const QString renamed = copy(QStringLiteral("broken-names.ttf"), QStringLiteral("KestovaFixRepaired.ttf"));
    const std::pair<QString, QString> cases[] = {
        {tagged, QStringLiteral("KestovaFixCFFTag-Regular")},
        {renamed, QStringLiteral("KestovaFixRepaired")},
    };
    for (const auto& [file, name] : cases) {
        SCOPED_TRACE(file.toStdString());
        // The path that can really be registered: a repaired copy where the file needs one.
        const QString usable = FontRepair::usableURL(file);
        // If no repair took place, the checks below would say nothing about repaired copies.
        ASSERT_NE(usable, file);
        EXPECT_EQ(Activation::postScriptNames(file), QStringList{name});
        Activation::turnOn(file, Scope::persistent);
        // The registry is asked about the user's file and answers with the repaired copy, so
        // callers can keep using the original path.
        EXPECT_EQ(FontRegistry::registeredFile(file, FontRegistry::Scope::persistent), usable);
        EXPECT_EQ(FontRegistry::fileServing(name), usable);
        EXPECT_TRUE(testsupport::fcList().contains(name));
        // Both arguments are the original file, so isActive() has to allow for the copy that
        // actually serves the names.
        EXPECT_TRUE(Activation::isActive(file, file));
        Activation::turnOff(file, Scope::persistent);
        EXPECT_FALSE(testsupport::fcList().contains(name));
    }
}

TEST_F(ActivationTest, AFailureNamesTheRepairedCopy) {
    const QString file = copy(QStringLiteral("broken-names.ttf"), QStringLiteral("KestovaFixRepaired.ttf"));
    // The copy is named with 24 lower-case hexadecimal digits, a hyphen and the original file
    // name. The failure sentence is expected to show this name and not the user's.
    const QString copyName = QFileInfo(FontRepair::usableURL(file)).fileName();
    ASSERT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{24}-KestovaFixRepaired\\.ttf$"))
                    .match(copyName)
                    .hasMatch())
        << copyName.toStdString();
    // The user's fonts folder cannot take our folder of links.
    ASSERT_TRUE(QFile::setPermissions(home().userFontsDir(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const std::optional<QString> failure = failureOf([&] { Activation::turnOn(file, Scope::persistent); });
    ASSERT_TRUE(failure.has_value());
    // Only the start is compared, because the reason that follows depends on the error reported.
    EXPECT_TRUE(failure->startsWith(QStringLiteral("Could not turn on %1: ").arg(copyName)))
        << failure->toStdString();
}

TEST_F(ActivationTest, TurningOffAfterTheFileChangedRemovesWhatWasRegistered) {
    for (Scope scope : allScopes) {
        SCOPED_TRACE(Activation::toString(scope).toStdString());
        const QString file = copy(QStringLiteral("broken-names.ttf"),
                                  Activation::toString(scope) + QStringLiteral("/KestovaFixRepaired.ttf"));
        // Taken before the file changes, to show later that the same path leads to a different
        // copy.
        const QString before = FontRepair::usableURL(file);
        Activation::turnOn(file, scope);
        ASSERT_TRUE(available(QStringLiteral("KestovaFixRepaired")));

        // A new modification time gives the file a new repaired copy.
        QFile touched(file);
        // setFileTime() works only on an open file, and ReadWrite opens it without emptying it.
        ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
        // Going back a whole hour makes the new time differ even where a file system stores times
        // coarsely.
        ASSERT_TRUE(touched.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                        QFileDevice::FileModificationTime));
        touched.close();
        ASSERT_NE(FontRepair::usableURL(file), before);

        // usableURL() now names a copy that was never registered. Turning off must find the
        // earlier one, or the old fonts would stay on.
        EXPECT_EQ(failureOf([&] { Activation::turnOff(file, scope); }), std::nullopt);
        EXPECT_EQ(FontRegistry::registeredFile(file, registryScope(scope)), std::nullopt);
        EXPECT_FALSE(available(QStringLiteral("KestovaFixRepaired")));
        // Fonts of the process scope are not expected in fcList(), so their absence there would
        // prove nothing.
        if (scope != Scope::process) {
            EXPECT_FALSE(testsupport::fcList().contains(QStringLiteral("KestovaFixRepaired")));
        }
    }
}

} // namespace

namespace {

// The links in a scope's folder.
QStringList linksIn(Activation::Scope scope) {
    const std::optional<QString> folder = FontRegistry::linkFolder(registryScope(scope));
    // QDir::System is needed to list links whose target is gone; without it a dangling link would
    // go uncounted. A scope without a link folder gives an empty list.
    return folder ? QDir(*folder).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot) : QStringList{};
}

TEST_F(ActivationTest, ALinkThatCannotBeRemovedFailsTheTurnOff) {
    const QString file = copy(QStringLiteral("basic-regular.ttf"), QStringLiteral("Basic.ttf"));
    for (Scope scope : linkedScopes) {
        SCOPED_TRACE(Activation::toString(scope).toStdString());
        Activation::turnOn(file, scope);
        const QString folder = *FontRegistry::linkFolder(registryScope(scope));
        // Removing a link takes write permission on its folder, not on the link or the font, so it
        // is the folder that is made read-only.
        ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        // Some processes, such as those of root, may write whatever the mode bits say. The failure
        // could not be provoked then, so the permissions are put back and the test is skipped.
        if (::access(QFile::encodeName(folder).constData(), W_OK) == 0) {
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            GTEST_SKIP() << "permissions do not hold for this process";
        }
        const std::optional<QString> failure = failureOf([&] { Activation::turnOff(file, scope); });
        // Restored before the first assertion, because a failing ASSERT returns at once and would
        // leave the folder read-only.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        ASSERT_TRUE(failure.has_value()) << "a link left in place is no success";
        EXPECT_TRUE(failure->startsWith(QStringLiteral("Could not turn off Basic.ttf: "))) << failure->toStdString();
        EXPECT_EQ(FontRegistry::registeredFile(file, registryScope(scope)), file) << "still on, as the folder shows";
        // The failed attempt must leave the registration intact, so that a second try succeeds
        // once the folder is writable.
        EXPECT_EQ(failureOf([&] { Activation::turnOff(file, scope); }), std::nullopt);
    }
}

// Turning a file on again after its repaired copy changed must replace the link to the old copy. A
// second link would keep the outdated font registered next to the new one.
TEST_F(ActivationTest, RegisteringAgainAfterTheRepairedCopyChangedLeavesOneLink) {
    for (Scope scope : linkedScopes) {
        SCOPED_TRACE(Activation::toString(scope).toStdString());
        const QString file = copy(QStringLiteral("broken-names.ttf"),
                                  Activation::toString(scope) + QStringLiteral("/KestovaFixRepaired.ttf"));
        Activation::turnOn(file, scope);
        const QString before = FontRepair::usableURL(file);
        // Starting from exactly one link is what gives the later count its meaning.
        ASSERT_EQ(linksIn(scope).size(), 1);

        QFile touched(file);
        ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
        ASSERT_TRUE(touched.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                        QFileDevice::FileModificationTime));
        touched.close();
        const QString after = FontRepair::usableURL(file);
        ASSERT_NE(after, before);

        Activation::turnOn(file, scope);
        EXPECT_EQ(linksIn(scope).size(), 1) << linksIn(scope).join(QLatin1Char(' ')).toStdString();
        // One link alone is not enough: it also has to lead to the new copy.
        EXPECT_EQ(FontRegistry::registeredFile(file, registryScope(scope)), after);
        Activation::turnOff(file, scope);
        // A single turn-off has to leave the folder empty, with no link to either copy.
        EXPECT_TRUE(linksIn(scope).isEmpty());
    }
}

} // namespace
