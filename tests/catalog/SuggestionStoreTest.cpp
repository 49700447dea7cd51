/*
 * Drives the store of font suggestions through dismissals, recorded traits and specimen files,
 * mostly against a real folder in an isolated home. Changes go straight to catalog.json, so a
 * second store opened on the same folder shows what was persisted. An entry ties a family's traits
 * to its lastModified value and may name a specimen file; recording a newer entry also cleans up
 * the file named before. The download tests use a fake server and check which file is chosen, how
 * it is named and what happens at the size bound.
 */
#include "catalog/SuggestionStore.h"

#include "AwaitTask.h"
#include "CatalogFake.h"
#include "ServedBodies.h"
#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gmock/gmock.h>

using Suggestions::Cluster;
using testing::ElementsAre;

namespace {

// The modified text acts as the revision. It is compared for equality, so tests may use "1" or "x"
// as well as dates.
GoogleFonts::Family catalogFamily(const char* name, const char* modified) {
    GoogleFonts::Family family;
    family.family = QString::fromUtf8(name);
    family.lastModified = QString::fromUtf8(modified);
    return family;
}

// In the penalties this cluster has the key "Sans Serif|Geometric", its two parts joined by a bar.
const Cluster geometric{QStringLiteral("Sans Serif"), QStringLiteral("Geometric")};
const Suggestions::Traits sansTraits{QStringLiteral("Sans Serif"), {QStringLiteral("Geometric")}};

class SuggestionStoreFiles : public testsupport::IsolatedTest {
protected:
    QString folder() { return home().path("support/suggestions"); }
};

} // namespace

TEST_F(SuggestionStoreFiles, DismissalsCountPenaltiesAndUndoRestoresThem) {
    SuggestionStore store(folder());
    store.dismiss(QStringLiteral("Lora"), geometric);
    store.dismiss(QStringLiteral("Inter"), geometric);
    store.dismiss(QStringLiteral("Lora"), geometric);
    // Three dismissals leave two names, in order of first dismissal, but a penalty of 3: a repeat
    // adds to the penalty without adding the name again.
    EXPECT_EQ(store.file().dismissed, (QStringList{QStringLiteral("Lora"), QStringLiteral("Inter")}));
    EXPECT_EQ(store.file().penalties.at(QStringLiteral("Sans Serif|Geometric")), 3);

    // One undo drops the name entirely, although it was dismissed twice, and takes just one from
    // the penalty: 3 becomes 2.
    store.undismiss(QStringLiteral("Lora"), geometric);
    EXPECT_EQ(store.dismissed(), QSet<QString>{QStringLiteral("Inter")});
    EXPECT_EQ(store.file().penalties.at(QStringLiteral("Sans Serif|Geometric")), 2);
    // The undo names a cluster that has no penalty. The name still goes, no key is created for
    // Serif, and the Geometric penalty stays.
    store.undismiss(QStringLiteral("Inter"), Cluster{QStringLiteral("Serif"), std::nullopt});
    EXPECT_TRUE(store.dismissed().isEmpty());
    EXPECT_EQ(store.file().penalties.size(), 1u);

    // Dismissing twice and undoing once leaves a penalty of 1; the undo that
    // follows removes the key.
    SuggestionStore fresh(home().path("other"));
    fresh.dismiss(QStringLiteral("Lora"), geometric);
    fresh.dismiss(QStringLiteral("Lora"), geometric);
    fresh.undismiss(QStringLiteral("Lora"), geometric);
    EXPECT_TRUE(fresh.file().dismissed.isEmpty());
    EXPECT_EQ(fresh.file().penalties, (Suggestions::Penalties{{QStringLiteral("Sans Serif|Geometric"), 1}}));
    // Lora is no longer in the list, yet the undo still lowers the penalty. At 0 the key is
    // erased, so the map holds no zero entries.
    fresh.undismiss(QStringLiteral("Lora"), geometric);
    EXPECT_TRUE(fresh.file().penalties.empty());

    // Every change is on disk at once.
    EXPECT_EQ(SuggestionStore(folder()).file(), store.file());
}

TEST_F(SuggestionStoreFiles, TraitsAreKnownPerCatalogRevision) {
    SuggestionStore store(folder());
    store.record(catalogFamily("Lora", "2024-01-01"), sansTraits, QStringLiteral("Lora-Lora[wght].ttf"));
    store.record(catalogFamily("Inter", "2024-01-01"), sansTraits, std::nullopt);
    // Lora matches its recorded revision, Inter has moved on from "2024-01-01" to "2024-05-05",
    // and New was never recorded. Just the first counts as known; the other two need their traits
    // worked out again.
    const std::vector<GoogleFonts::Family> catalog{catalogFamily("Lora", "2024-01-01"),
                                                   catalogFamily("Inter", "2024-05-05"), catalogFamily("New", "")};
    EXPECT_EQ(store.knownTraits(catalog), (QHash<QString, Suggestions::Traits>{{QStringLiteral("Lora"), sansTraits}}));
    EXPECT_FALSE(store.needsTraits(catalog[0]));
    EXPECT_TRUE(store.needsTraits(catalog[1]));
    EXPECT_TRUE(store.needsTraits(catalog[2]));

    // The entry already names a specimen, but the answer depends on the file being there. Once it
    // is written, the same call finds it without a new record.
    EXPECT_EQ(store.specimenURL(QStringLiteral("Lora")), std::nullopt);
    testsupport::writeFile(store.specimensFolder() + QStringLiteral("/Lora-Lora[wght].ttf"), "font");
    EXPECT_EQ(store.specimenURL(QStringLiteral("Lora")), store.specimensFolder() + QStringLiteral("/Lora-Lora[wght].ttf"));
    EXPECT_EQ(store.specimenURL(QStringLiteral("Inter")), std::nullopt);

    store.dismiss(QStringLiteral("Inter"), geometric);
    // Clears names and penalties together and leaves the entries alone: both families are still
    // there on reopening, and no explicit save was needed.
    store.resetDismissals();
    const SuggestionStore reopened(folder());
    EXPECT_TRUE(reopened.file().dismissed.isEmpty());
    EXPECT_TRUE(reopened.file().penalties.empty());
    EXPECT_EQ(reopened.file().entries.size(), 2u);
}

TEST_F(SuggestionStoreFiles, ANewRevisionsSpecimenTakesThePlaceOfTheOneBefore) {
    SuggestionStore store(folder());
    const auto specimen = [&](const char* name) { return store.specimensFolder() + QLatin1Char('/') + QString::fromUtf8(name); };
    const auto record = [&](const char* family, const char* modified, const std::optional<QString>& name) {
        store.record(catalogFamily(family, modified), sansTraits, name);
    };
    testsupport::writeFile(specimen("Lora-Lora[wght].ttf"), "first");
    record("Lora", "1", QStringLiteral("Lora-Lora[wght].ttf"));
    // Old and new names are equal here, so the cleanup has to compare them first; otherwise it
    // would delete the specimen of the new revision.
    record("Lora", "2", QStringLiteral("Lora-Lora[wght].ttf"));
    EXPECT_TRUE(QFileInfo::exists(specimen("Lora-Lora[wght].ttf"))) << "the same name was written over";

    // The new file is in place before the record that names it, and that record is what removes
    // the file of revision 2.
    testsupport::writeFile(specimen("Lora-Lora[wdth,wght].ttf"), "second");
    record("Lora", "3", QStringLiteral("Lora-Lora[wdth,wght].ttf"));
    EXPECT_FALSE(QFileInfo::exists(specimen("Lora-Lora[wght].ttf")));
    EXPECT_TRUE(QFileInfo::exists(specimen("Lora-Lora[wdth,wght].ttf")));
    // A revision that could not be fetched names none: the last goes too.
    record("Lora", "4", std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(specimen("Lora-Lora[wdth,wght].ttf")));

    // A file another family still names stays.
    testsupport::writeFile(specimen("Shared.ttf"), "shared");
    record("A", "1", QStringLiteral("Shared.ttf"));
    record("B", "1", QStringLiteral("Shared.ttf"));
    // A lets go of the file while B's entry still names it, so the cleanup must look through the
    // other entries before deleting.
    record("A", "2", std::nullopt);
    EXPECT_TRUE(QFileInfo::exists(specimen("Shared.ttf")));

    // A name that leads out of the folder is never followed.
    testsupport::writeFile(folder() + QStringLiteral("/outside.ttf"), "not a specimen");
    record("Evil", "1", QStringLiteral("../outside.ttf"));
    // This second record is the one that would clean up after the first. Joined to the specimens
    // folder, "../outside.ttf" points at a real file, which has to survive.
    record("Evil", "2", std::nullopt);
    EXPECT_TRUE(QFileInfo::exists(folder() + QStringLiteral("/outside.ttf")));
}

// The document names each specimen; the name is read from disk, so only a
// plain file directly in the specimens folder is a specimen: no way out of
// it, no folder inside it, no link to elsewhere.
TEST_F(SuggestionStoreFiles, ASpecimenIsOnlyAPlainFileOfTheFolder) {
    SuggestionStore store(folder());
    const QString specimens = store.specimensFolder();
    // The nested and outside files really exist, so a refusal below comes from the check on the
    // name and not from a missing file.
    testsupport::writeFile(specimens + QStringLiteral("/Plain.ttf"), "plain");
    testsupport::writeFile(specimens + QStringLiteral("/Inner/Nested.ttf"), "nested");
    testsupport::writeFile(folder() + QStringLiteral("/outside.ttf"), "outside");
    // Without the link, the "Linked.ttf" case would pass merely because nothing is there.
    ASSERT_TRUE(QFile::link(folder() + QStringLiteral("/outside.ttf"), specimens + QStringLiteral("/Linked.ttf")));
    const struct {
        const char* name;
        bool found;
    } cases[] = {
        {"Plain.ttf", true},     {"../outside.ttf", false}, {"Inner/Nested.ttf", false},
        {"Linked.ttf", false},   {"Missing.ttf", false},    {"", false},
        {".", false},            {"..", false},
    };
    for (const auto& c : cases) {
        // Each round replaces the entry of the same family, so the lookup that follows sees this
        // case's name alone.
        store.record(catalogFamily("Family", "1"), sansTraits, QString::fromUtf8(c.name));
        const std::optional<QString> found = store.specimenURL(QStringLiteral("Family"));
        EXPECT_EQ(found.has_value(), c.found) << c.name << " gave " << found.value_or("nothing").toStdString();
        if (c.found) {
            // The path is the folder and the recorded name joined as they are, with no resolved
            // form of the path in its place.
            EXPECT_EQ(*found, specimens + QLatin1Char('/') + QString::fromUtf8(c.name));
        }
    }
    // Recording over "../outside.ttf" and "Linked.ttf" ran the cleanup on both names, and neither
    // may reach the target.
    EXPECT_TRUE(QFileInfo::exists(folder() + QStringLiteral("/outside.ttf")));
}

TEST_F(SuggestionStoreFiles, ReadingIsStrictAndABadDocumentIsReplaced) {
    const QString file = folder() + QStringLiteral("/catalog.json");
    // Version 7 shows that an unfamiliar number is accepted and kept, traits may come without a
    // class, and "A/B" is there for the slash check after saving.
    const QByteArray valid = R"({"version": 7, "dismissed": ["A/B"], "penalties": {"Serif": 2},
        "entries": {"Lora": {"lastModified": "x", "traits": {"descriptors": []}, "specimen": "Lora-a.ttf"}}})";
    // Has to be written before the store is made, so that the store starts from this document.
    testsupport::writeFile(file, valid);
    SuggestionStore store(folder());
    EXPECT_EQ(store.file().version, 7);
    EXPECT_EQ(store.file().entries.at(QStringLiteral("Lora")).specimen, QStringLiteral("Lora-a.ttf"));
    store.save();
    const QByteArray saved = testsupport::readFile(file);
    // Pins the written form: slashes are escaped, nested lines are indented by at least four
    // spaces, and "dismissed" comes before "entries". The decode afterwards shows that this form
    // loses nothing.
    EXPECT_TRUE(saved.contains(R"("A\/B")")) << saved.constData();
    EXPECT_TRUE(saved.contains("\n    "));
    EXPECT_LT(saved.indexOf("\"dismissed\""), saved.indexOf("\"entries\""));
    EXPECT_EQ(SuggestionStore::File::decode(saved), store.file());

    // In turn: no penalties, a version given as text, an entry holding only traits, a number among
    // the dismissed names, a fractional penalty, and text that is not JSON. One bad value rejects
    // the whole document; nothing is salvaged from the rest.
    const QByteArray cases[] = {
        R"({"version": 1, "entries": {}, "dismissed": []})",
        R"({"version": "1", "entries": {}, "dismissed": [], "penalties": {}})",
        R"({"version": 1, "entries": {"A": {"traits": {"descriptors": []}}}, "dismissed": [], "penalties": {}})",
        R"({"version": 1, "entries": {}, "dismissed": [1], "penalties": {}})",
        R"({"version": 1, "entries": {}, "dismissed": [], "penalties": {"A": 1.5}})",
        "not json",
    };
    for (const QByteArray& bad : cases) {
        EXPECT_EQ(SuggestionStore::File::decode(bad), std::nullopt) << bad.constData();
    }
    testsupport::writeFile(file, cases[0]);
    // Opening a bad document gives an empty state but leaves the bytes on disk as they were. The
    // first change, here a dismissal, is what overwrites them with a readable document.
    SuggestionStore replaced(folder());
    EXPECT_EQ(replaced.file(), SuggestionStore::File{});
    EXPECT_EQ(testsupport::readFile(file), cases[0]);
    replaced.dismiss(QStringLiteral("Lora"), geometric);
    EXPECT_TRUE(SuggestionStore::File::decode(testsupport::readFile(file)).has_value());
}

TEST(SuggestionSpecimen, FileChoice) {
    // The files share one URL, so the choice can rest on nothing but their names and order.
    const auto list = [](std::initializer_list<const char*> names) {
        std::vector<GoogleFonts::FontFile> files;
        for (const char* name : names) {
            files.push_back({QString::fromUtf8(name), QUrl(QStringLiteral("https://f.test/x"))});
        }
        return files;
    };
    // The cases go down in preference: an upright variable font wins even when listed last, then a
    // Regular, also inside a subfolder, then the first upright file. If there are only italics the
    // first is taken, and an empty list gives no choice.
    const struct {
        std::vector<GoogleFonts::FontFile> files;
        const char* chosen;
    } cases[] = {
        {list({"A-Bold.ttf", "A-Italic[wght].ttf", "A[wght].ttf"}), "A[wght].ttf"},
        {list({"A-Bold.ttf", "static/A-Regular.ttf", "A-regular.ttf"}), "static/A-Regular.ttf"},
        {list({"A-Bold.ttf", "A-Light.ttf"}), "A-Bold.ttf"},
        {list({"A-ITALIC.ttf", "A-BoldItalic.ttf"}), "A-ITALIC.ttf"},
        {list({}), ""},
    };
    for (const auto& c : cases) {
        const auto chosen = SuggestionStore::specimenFile(c.files);
        // No choice is turned into an empty string, which lets the empty list share the table with
        // the others.
        EXPECT_EQ(chosen ? chosen->filename : QString(), QString::fromUtf8(c.chosen));
    }
}

TEST_F(CatalogService, SpecimenDownloadsIntoTheSpecimensFolder) {
    // Both files are italic, so the first is the one to fetch. The slash and colon in the family
    // name could not stand in a file name as they are.
    fake.setList("A/B:C", {"AB-Italic.ttf", "AB-BoldItalic.ttf"});
    const QString folder = home().path("support/suggestions/specimens");
    const QString name = testsupport::await(SuggestionStore::downloadSpecimen(
        [] {
            GoogleFonts::Family family;
            family.family = QStringLiteral("A/B:C");
            return family;
        }(),
        folder, endpoints));
    // The result is a bare file name, the form that record takes, and not a path. It joins the
    // made-safe family name and the server's file name, so equal file names from two families stay
    // apart.
    EXPECT_EQ(name, GoogleFonts::safeName(QStringLiteral("A/B:C")) + QStringLiteral("-AB-Italic.ttf"));
    EXPECT_TRUE(name.startsWith(QStringLiteral("A-B-C "))) << name.toStdString();
    EXPECT_EQ(testsupport::readFile(folder + QLatin1Char('/') + name), QByteArray("bytes of AB-Italic.ttf"));

    fake.setList("Empty", {});
    GoogleFonts::Family empty;
    empty.family = QStringLiteral("Empty");
    // A family without files fails with a message that names it, instead of returning an empty
    // name.
    EXPECT_EQ(failureOf(SuggestionStore::downloadSpecimen(empty, folder, endpoints)),
              QStringLiteral("Google Fonts has no downloadable files for Empty."));
}

// A specimen goes to disk as it comes, and its bound holds to the byte:
// a file of exactly the bound is kept; one byte more, announced or not, is
// refused with the reason, leaves no file and keeps the specimen written
// before under that name.
TEST_F(CatalogService, ASpecimenIsKeptUpToItsBoundToTheByte) {
    // As a catalog preview: 32 MB.
    const qint64 bound = qint64(32) << 20;
    const auto announced = [](qint64 size) {
        // set_content sends the length ahead of the body, so an oversized file can be refused from
        // its header. The body is captured by value because the handler runs after this function
        // has returned.
        return [body = std::string(std::size_t(size), 'a')](const httplib::Request&, httplib::Response& reply) {
            reply.set_content(body, "application/octet-stream");
        };
    };
    fake.serveFile("Whole-Regular.ttf", announced(bound));
    fake.serveFile("Announced-Regular.ttf", announced(bound + 1));
    // The case without an announced size: the excess can be noticed only while the bytes arrive,
    // after part of the file has already been received.
    fake.serveFile("Sent-Regular.ttf",
                   testsupport::steadyBody(std::string(std::size_t(bound + 1), 's'), 65536, std::chrono::milliseconds(0)));
    const QString folder = home().path("support/suggestions/specimens");
    // The message gives the bound in whole megabytes, 33,554,432 >> 20 = 32, and names the host,
    // which is localhost for the fake server.
    const QString tooLarge = QStringLiteral("Google Fonts sent something Kestova could not read (more than ") +
                             QString::number(bound >> 20) + QStringLiteral(" MB from localhost).");
    // kept is the size expected on disk; no value means that the download must fail.
    const struct {
        const char* family;
        std::optional<qint64> kept;
    } cases[] = {
        {"Whole", bound},
        {"Announced", std::nullopt},
        {"Sent", std::nullopt},
    };
    for (const auto& c : cases) {
        fake.setList(c.family, {std::string(c.family) + "-Regular.ttf"});
        GoogleFonts::Family family;
        family.family = QString::fromUtf8(c.family);
        // Builds the name by hand, such as "Whole-Whole-Regular.ttf". That works because these
        // plain family names need no replacement.
        const QString path = folder + QLatin1Char('/') + family.family + QStringLiteral("-") + family.family +
                             QStringLiteral("-Regular.ttf");
        if (!c.kept) {
            // Puts a specimen under the target name first, so a refused download that had opened
            // or emptied that file would show.
            testsupport::writeFile(path, "earlier");
        }
        try {
            const QString name = testsupport::await(SuggestionStore::downloadSpecimen(family, folder, endpoints));
            // Reached only when the download succeeded, so it fails for a case that should have
            // been refused; the first check in the catch block covers the opposite mistake.
            ASSERT_TRUE(c.kept) << c.family << " was kept";
            EXPECT_EQ(folder + QLatin1Char('/') + name, path);
            EXPECT_EQ(QFileInfo(path).size(), *c.kept) << c.family;
        } catch (const Failure& failure) {
            EXPECT_FALSE(c.kept) << c.family << ": " << failure.description().toStdString();
            EXPECT_EQ(failure.description(), tooLarge) << c.family;
            EXPECT_EQ(testsupport::readFile(path), QByteArray("earlier")) << c.family;
        }
        // Hidden files are counted too, so a partial download left beside the specimen would make
        // it two. After a refusal, the one file is the earlier specimen.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).filter(family.family).size(), 1) << c.family;
    }
}
