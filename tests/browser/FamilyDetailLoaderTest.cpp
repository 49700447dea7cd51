#include "LibraryModelTest.h"

#include "browser/FaceNames.h"
#include "browser/FamilyDetailLoader.h"

#include <QLocale>
#include <QPromise>

#include <memory>

using namespace modelfixtures;

namespace {

class FamilyDetailLoaderTest : public LibraryModelTest {
protected:
    // Waits until the loader has run its last step.
    bool loaded(const FamilyDetailLoader& loader) {
        // Loading is asynchronous, so the tests spin the event loop until the loader reports that
        // it is idle.
        return spinUntil([&] { return !loader.isLoading(); });
    }
};

// File reads the test answers by hand, in any order.
struct HeldReads {
    struct AxesRead {
        QString path;
        int faceIndex = 0;
        // Shared because QPromise can't be copied, while the entry that holds it is copied into
        // the list.
        std::shared_ptr<QPromise<std::vector<VariationAxis>>> promise;
    };
    std::vector<AxesRead> axes;
    std::vector<std::shared_ptr<QPromise<FaceNames::LicenseAndCopyright>>> names;

    // The readers keep this object's address, so it has to be declared before the loader and
    // outlive it.
    FamilyDetailLoader::Readers readers() {
        FamilyDetailLoader::Readers readers;
        readers.axes = [this](QString path, int faceIndex) {
            auto promise = std::make_shared<QPromise<std::vector<VariationAxis>>>();
            // A promise has to be started before it can take a result. The future stays pending
            // until the test answers it.
            promise->start();
            axes.push_back({path, faceIndex, promise});
            return promise->future();
        };
        readers.names = [this](QString, int) {
            auto promise = std::make_shared<QPromise<FaceNames::LicenseAndCopyright>>();
            promise->start();
            names.push_back(promise);
            return promise->future();
        };
        return readers;
    }
};

// finish() is what completes the future. Adding the result alone would leave the loader waiting.
template <typename T>
void answer(QPromise<T>& promise, T value) {
    promise.addResult(std::move(value));
    promise.finish();
}

VariationAxis axis(const char* tag) {
    VariationAxis result;
    // The tag must have at least four characters, because they are read by index.
    result.id = FontFace::makeTag({tag[0], tag[1], tag[2], tag[3], 0});
    result.name = QString::fromLatin1(tag);
    result.minimum = 0;
    result.maximum = 100;
    return result;
}

} // namespace

TEST_F(FamilyDetailLoaderTest, LoadsFacesAxesTagsAndNames) {
    put("variable.ttf", "variable.ttf");
    put("licence-localized.ttf", "licence.ttf");
    put("licence-url-only.ttf", "link.ttf");
    // The files must be in place before this call, since the families looked up below come from
    // the index.
    indexFolder();

    FamilyDetailLoader loader(model());
    loader.load(family("Kestova Fix Var"));
    ASSERT_TRUE(loaded(loader));
    // The reference is taken once and read again after later loads, so the loader has to update
    // this object in place.
    const FamilyDetailData& data = loader.data();
    EXPECT_EQ(data.faces.size(), std::size_t(family("Kestova Fix Var").faceCount));
    ASSERT_EQ(data.axes.size(), 2u) << "the hidden axis is left out";
    EXPECT_EQ(data.axes[0].name, "Weight");
    EXPECT_EQ(data.axesPath, folder + "/variable.ttf");
    EXPECT_FALSE(data.tagRows.empty());
    EXPECT_EQ(data.license, "");

    loader.load(family("Kestova Fix Licence Text"));
    ASSERT_TRUE(loaded(loader));
    // The previous family had two axes. A static font has to clear them, not leave them behind.
    EXPECT_TRUE(data.axes.empty());
    EXPECT_EQ(data.license, "Licensed under the Open Font License.\nhttps://openfontlicense.org");
    EXPECT_EQ(data.copyright, "Copyright 2020 Kestova Test Foundry");

    // A licence URL alone has no line feed before it.
    loader.load(family("Kestova Fix Licence Link"));
    ASSERT_TRUE(loaded(loader));
    EXPECT_EQ(data.license, "https://openfontlicense.org");
    EXPECT_EQ(data.copyright, "");
}

TEST_F(FamilyDetailLoaderTest, NamesInTheUsersLanguageThenEnglish) {
    const QString path = put("licence-localized.ttf", "licence.ttf");
    // The default locale decides which language is picked. It is shared by the whole process, so
    // it is set back to C after the two reads.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const FaceNames::LicenseAndCopyright german = FaceNames::licenseAndCopyright(path, 0);
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    const FaceNames::LicenseAndCopyright french = FaceNames::licenseAndCopyright(path, 0);
    QLocale::setDefault(QLocale::c());

    // The URL has no German record, so it comes in English.
    EXPECT_EQ(german.license, "Lizenziert unter der Open Font License.\nhttps://openfontlicense.org");
    EXPECT_EQ(german.copyright, "Urheberrecht 2020 Kestova Test Foundry");
    // The font has no French text, so English is used instead.
    EXPECT_EQ(french.license, "Licensed under the Open Font License.\nhttps://openfontlicense.org");

    EXPECT_EQ(FaceNames::licenseAndCopyright(folder + "/missing.ttf", 0), FaceNames::LicenseAndCopyright{});
    // A missing file and a face index that the file doesn't have both give empty texts, not an
    // error.
    EXPECT_EQ(FaceNames::licenseAndCopyright(path, 3), FaceNames::LicenseAndCopyright{});
}

TEST_F(FamilyDetailLoaderTest, ANewFamilyClearsTheAxisValuesAndDropsLateAnswers) {
    put("variable.ttf", "variable.ttf");
    put("variable-pair.ttc", "pair.ttc");
    indexFolder();
    const FamilySummary first = family("Kestova Fix Var");
    const FamilySummary second = family("Kestova Fix Var Pair");

    HeldReads reads;
    FamilyDetailLoader loader(model(), reads.readers());
    loader.load(first);
    // The first family's axes read is left unanswered on purpose, so its run is still open when
    // the second family is loaded.
    ASSERT_TRUE(spinUntil([&] { return reads.axes.size() == 1; }));
    EXPECT_EQ(reads.axes[0].path, folder + "/variable.ttf");
    const std::vector<FaceDetail> firstFaces = loader.data().faces;
    loader.setAxisValues({{axis("wght").id, 700}});
    loader.setLicenseExpanded(true);

    // The axis values and the licence's expansion go at once; the faces of
    // the first family stay until the second's arrive.
    loader.load(second);
    // Checked right after load() with no event loop in between, so the clearing has to happen
    // inside the call.
    EXPECT_TRUE(loader.data().axisValues.empty());
    EXPECT_FALSE(loader.data().licenseExpanded);
    EXPECT_EQ(loader.data().faces, firstFaces);

    ASSERT_TRUE(spinUntil([&] { return reads.axes.size() == 2; }));
    EXPECT_EQ(reads.axes[1].path, folder + "/pair.ttc");
    answer(*reads.axes[1].promise, {axis("wdth")});
    // The names are requested only after the axes answer has come in, so the two reads of one run
    // can't be answered in reverse.
    ASSERT_TRUE(spinUntil([&] { return reads.names.size() == 1; }));
    answer(*reads.names[0], {"second licence", "second copyright"});
    ASSERT_TRUE(loaded(loader));

    // The first family's answer comes last and changes nothing.
    answer(*reads.axes[0].promise, {axis("wght"), axis("opsz")});
    // Gives a leftover continuation of the first run the chance to do its damage before the
    // checks.
    QCoreApplication::processEvents();
    ASSERT_EQ(loader.data().axes.size(), 1u);
    EXPECT_EQ(loader.data().axes[0].name, "wdth");
    EXPECT_EQ(loader.data().license, "second licence");
    EXPECT_EQ(reads.names.size(), 1u) << "the stale run read no names";

    // The same summary again starts nothing.
    loader.load(second);
    EXPECT_FALSE(loader.isLoading());
    EXPECT_EQ(reads.axes.size(), 2u);
}

TEST_F(FamilyDetailLoaderTest, WithoutALibraryEverythingIsEmpty) {
    makeModel();
    FamilySummary catalog = modelfixtures::family(-3, "Catalog Sans");
    catalog.provider = "Google Fonts";
    FamilyDetailLoader loader(model());
    loader.load(catalog);
    // A run with nothing to read must still finish, or the pane would stay in its loading state.
    ASSERT_TRUE(loaded(loader));
    EXPECT_TRUE(loader.data().faces.empty());
    EXPECT_TRUE(loader.data().axes.empty());
    EXPECT_TRUE(loader.data().tagRows.empty());
    EXPECT_TRUE(loader.data().license.isEmpty());
}
