#include "library/Library.h"

#include "classify/LocalClass.h"
#include "fonts/FontReader.h"
#include "fonts/FontTraits.h"
#include "fonts/FoundryGuess.h"
#include "library/ConcurrentLoop.h"
#include "records/Text.h"
#include "records/Vocabulary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <numeric>
#include <tuple>

namespace {

// One face of a family as the rebuild reads it back.
struct FaceRow {
    std::int64_t id = 0;
    QString path;
    std::int64_t faceIndex = 0;
    QString style;
    double weight = 0;
    double width = 0;
    bool isItalic = false;
    bool isVariable = false;
    bool isMonospaced = false;
    int os2Class = 0;
    int panoseFamily = 0;
    int panoseSerif = 0;
    QString hash;
    bool isCapsOnly = false;
    int os2Weight = 0;
    std::int64_t fileSize = 0;
};

// Everything decided about one family before anything is written.
struct FamilyPlan {
    std::int64_t familyID = 0;
    QString name;
    QString foundry;
    FaceRow representative;
    std::vector<FaceRow> faces;
    std::optional<LocalClass::ShapeReading> shape;
    std::optional<ClassModel::Reading> model;
};

// Rebuilt families are measured and classified this many at a time, one
// classifier batch each.
constexpr std::size_t chunkSize = 64;
// Faces are opened at this size for the shape reading and the sample.
constexpr double measuringSize = 100;
// A sample face's file is read into memory whole up to this size, as the
// sync reads files, so its tables are taken from those bytes instead of
// each being read and copied on its own; a file that holds the sample
// faces of several families, which share its bytes, up to the larger size.
constexpr std::int64_t wholeFileLimit = std::int64_t{16} << 20;
constexpr std::int64_t sharedFileLimit = std::int64_t{64} << 20;
// Families whose sample faces lie in files from this size on are measured
// first (see rebuildFamilies).
constexpr std::int64_t largeFile = std::int64_t{4} << 20;

// Upright faces of normal weight and width score lowest.
double representativeScore(const FaceRow& face) {
    const QString style = face.style.toLower();
    const bool slanted =
        face.isItalic || style.contains(QLatin1String("italic")) || style.contains(QLatin1String("oblique"));
    return (slanted ? 10000.0 : 0.0) + 1000 * std::abs(FontTraits::weight(face.style, face.os2Weight, face.weight)) +
           100 * std::abs(face.width);
}

const FaceRow& chooseRepresentative(const std::vector<FaceRow>& faces) {
    const FaceRow* best = &faces.front();
    double bestScore = representativeScore(*best);
    for (const FaceRow& face : faces) {
        const double score = representativeScore(face);
        const bool better =
            score < bestScore ||
            (score == bestScore && (Text::codePointLess(face.path, best->path) ||
                                    (face.path == best->path && face.faceIndex < best->faceIndex)));
        if (better) {
            best = &face;
            bestScore = score;
        }
    }
    return *best;
}

const QString& noFoundry() {
    static const QString name = QStringLiteral("Unknown Foundry");
    return name;
}

// The first-level folder of the library folder that holds most of the
// family's faces; "Unknown Foundry" when none lies in such a folder.
QString folderFoundry(const std::vector<FaceRow>& faces, const QString& rootForm, const QString& realRootForm) {
    std::map<QString, int, Text::CodePointLess> votes;
    for (const FaceRow& face : faces) {
        QString rest;
        if (face.path.startsWith(rootForm)) {
            rest = face.path.mid(rootForm.size());
        } else if (face.path.startsWith(realRootForm)) {
            rest = face.path.mid(realRootForm.size());
        } else {
            continue;
        }
        const QStringList pieces = rest.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (pieces.size() >= 2) {
            votes[Text::nfc(pieces.front())] += 1;
        }
    }
    QString winner = noFoundry();
    int most = 0;
    // Code-point order: on a tie the name that sorts first stays.
    for (const auto& [name, count] : votes) {
        if (count > most) {
            winner = name;
            most = count;
        }
    }
    return winner;
}

// The process's classifier: loaded on first use unless a host provided one.
struct ClassModelSlot {
    std::mutex lock;
    bool decided = false;
    std::shared_ptr<const ClassModel> model;
};

ClassModelSlot& classModelSlot() {
    static ClassModelSlot slot;
    return slot;
}

} // namespace

std::shared_ptr<const ClassModel> Library::classModel() {
    ClassModelSlot& slot = classModelSlot();
    const std::lock_guard guard(slot.lock);
    if (!slot.decided) {
        slot.decided = true;
        if (std::optional<ClassModel> loaded = ClassModel::load()) {
            slot.model = std::make_shared<const ClassModel>(std::move(*loaded));
        }
    }
    return slot.model;
}

void Library::provideClassModel(std::shared_ptr<const ClassModel> model) {
    ClassModelSlot& slot = classModelSlot();
    const std::lock_guard guard(slot.lock);
    slot.decided = true;
    slot.model = std::move(model);
}

QStringList Library::foundryFolders(const QString& root) {
    QStringList names;
    // Folders and links to folders. The listing's own entry types spare a
    // look at each of the thousands of font files a library folder may hold;
    // only links are followed.
    std::error_code error;
    for (std::filesystem::directory_iterator entries(QFile::encodeName(root).toStdString(), error), end;
         !error && entries != end; entries.increment(error)) {
        const std::filesystem::directory_entry& entry = *entries;
        std::error_code typeError;
        const QString name = QFile::decodeName(entry.path().filename().c_str());
        if (name.startsWith(QLatin1Char('.')) || !entry.is_directory(typeError) || FoundryGuess::isUnknown(name)) {
            continue;
        }
        names.append(Text::nfc(name));
    }
    return names;
}

void Library::rebuildFamilies(const TextSet& names, const QString& root, FontFile::Sweep* sweep) {
    const QStringList known = foundryFolders(root);
    const QString cleanRoot = QDir::cleanPath(root);
    const QString rootForm = cleanRoot + QLatin1Char('/');
    const QString realRoot = QFileInfo(cleanRoot).canonicalFilePath();
    const QString realRootForm = (realRoot.isEmpty() ? cleanRoot : realRoot) + QLatin1Char('/');

    std::vector<std::int64_t> deletions;
    std::vector<FamilyPlan> plans;
    for (const QString& name : names) {
        const std::optional<std::int64_t> familyID =
            database_.scalarInt("SELECT id FROM families WHERE name = ?", {name});
        if (!familyID) {
            continue;
        }
        std::vector<FaceRow> faces;
        database_.query("SELECT id, path, face_index, style, weight, width, italic, variable, monospaced, "
                        "os2_class, panose_family, panose_serif, hash,\n"
                        "       COALESCE(caps_only, 0), os2_weight, size\n"
                        "FROM faces WHERE family_id = ?",
                        {*familyID}, [&](const SQLRow& row) {
                            faces.push_back(FaceRow{row.int64(0), row.text(1), row.int64(2), row.text(3),
                                                    row.double_(4), row.double_(5), row.int64(6) != 0,
                                                    row.int64(7) != 0, row.int64(8) != 0, int(row.int64(9)),
                                                    int(row.int64(10)), int(row.int64(11)), row.text(12),
                                                    row.int64(13) != 0, int(row.int64(14)), row.int64(15)});
                        });
        if (faces.empty()) {
            deletions.push_back(*familyID);
            continue;
        }
        const FaceRow representative = chooseRepresentative(faces);
        // A family without a foundry folder is guessed from its file's own
        // words, which are read with the shapes below.
        const QString foundry = folderFoundry(faces, rootForm, realRootForm);
        plans.push_back(FamilyPlan{*familyID, name, foundry, representative, std::move(faces), std::nullopt,
                                   std::nullopt});
    }

    const std::shared_ptr<const ClassModel> model = classModel();
    // A file that holds the representatives of several families is read
    // once for them, and keeps one of their sample faces open while the next
    // of them is near: the faces of a collection then share its bytes, or
    // its large tables (a CJK collection's outlines) when it is too large to
    // hold whole, instead of each reading them again. A file whose next
    // family comes much later is let go meanwhile and read again then, so
    // what is held stays within a chunk's reach.
    struct SharedFile {
        int families = 0;
        int left = 0;
        std::optional<PreviewFont> keeper;
        // Taken while the file's reading starts, so that its families read
        // it once.
        std::mutex starting;
        // Set and taken under sharedLock. While the file is being read, the
        // threads of its other families help read it instead of waiting.
        std::shared_ptr<FontFile::Loading> loading;
        std::shared_ptr<const FontFile> file;
    };
    std::mutex sharedLock;
    std::map<QString, SharedFile> sharedFiles;
    for (const FamilyPlan& plan : plans) {
        SharedFile& shared = sharedFiles[plan.representative.path];
        shared.families += 1;
        shared.left += 1;
    }
    const auto measureFamily = [&](FamilyPlan& plan, std::optional<ClassModel::Input>& input,
                                   std::optional<PreviewFont>& sampleFont) {
        const QString& path = plan.representative.path;
        const int faceIndex = int(plan.representative.faceIndex);
        // With a classifier the sample face's own font face gives the
        // shapes and the maker too, so the face is opened once.
        std::optional<FontFace::Face> font;
        if (model != nullptr) {
            SharedFile* shared = nullptr;
            std::shared_ptr<const FontFile> file;
            {
                // Stays until the last family of the file is done with it.
                const std::lock_guard guard(sharedLock);
                shared = &sharedFiles.at(path);
            }
            std::shared_ptr<FontFile::Loading> loading;
            {
                const std::lock_guard starting(shared->starting);
                {
                    const std::lock_guard guard(sharedLock);
                    file = shared->file;
                    loading = shared->loading;
                }
                if (!file && !loading) {
                    loading =
                        FontReader::startUsableFile(path, shared->families > 1 ? sharedFileLimit : wholeFileLimit,
                                                    sweep);
                    const std::lock_guard guard(sharedLock);
                    shared->loading = loading;
                }
            }
            if (!file && loading) {
                file = loading->join();
                const std::lock_guard guard(sharedLock);
                if (shared->loading == loading) {
                    shared->file = file;
                    shared->loading.reset();
                }
            }
            sampleFont = ClassModel::sampleFont(path, faceIndex, file);
        } else {
            font = FontReader::font(path, faceIndex, measuringSize);
        }
        const auto measure = [&](const FontFace::Face& face) {
            if (FoundryGuess::isUnknown(plan.foundry)) {
                plan.foundry = FoundryGuess::guess(FoundryGuess::facts(face), known);
            }
            plan.shape = LocalClass::read(face);
        };
        if (sampleFont) {
            sampleFont->face->withFontFace(measure);
        } else if (font) {
            measure(*font);
        } else {
            // Only a face that does not open is looked for in the file
            // again for its maker.
            if (FoundryGuess::isUnknown(plan.foundry)) {
                plan.foundry = FoundryGuess::guess(FoundryGuess::facts(path, faceIndex), known);
            }
            return;
        }
        if (sampleFont) {
            if (const auto sample = ClassModel::renderSample(*sampleFont)) {
                input = ClassModel::pixelBuffer(*sample);
            }
        }
    };
    // The families whose sample faces lie in large files (a CJK
    // collection's, whose outline table alone is tens of megabytes) start
    // first, largest first, so that they are measured while the other cores
    // go through the rest instead of at the end with the other cores idle.
    std::vector<std::size_t> order(plans.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    const auto largestFirst = [&](std::size_t a, std::size_t b) {
        const std::int64_t sizeA = plans[a].representative.fileSize;
        const std::int64_t sizeB = plans[b].representative.fileSize;
        return sizeA != sizeB ? sizeA > sizeB : a < b;
    };
    const auto early = std::ptrdiff_t(std::count_if(
        plans.begin(), plans.end(), [](const FamilyPlan& plan) { return plan.representative.fileSize >= largeFile; }));
    std::partial_sort(order.begin(), order.begin() + early, order.end(), largestFirst);
    std::sort(order.begin() + early, order.end());
    // Families are measured on every core in one loop, with no wait at the
    // end of a chunk: the thread that finishes a chunk's last family makes
    // the chunk's batch prediction while the others go on with the next
    // families. A chunk is the next 64 families in that order, so chunks are
    // done one after the other as the loop goes, each prediction made while
    // the loop still has work for the other cores, and a chunk's inputs are
    // held only until it is done.
    struct Chunk {
        std::atomic<std::size_t> left{0};
        std::vector<std::optional<ClassModel::Input>> inputs;
    };
    std::vector<Chunk> chunks((plans.size() + chunkSize - 1) / chunkSize);
    for (std::size_t c = 0; c < chunks.size(); ++c) {
        const std::size_t count = std::min(chunkSize, plans.size() - c * chunkSize);
        chunks[c].left = count;
        chunks[c].inputs.resize(count);
    }
    // Where in that order the next family of the same file comes.
    std::vector<std::size_t> nextOfFile(order.size(), order.size());
    {
        std::map<QString, std::size_t> later;
        for (std::size_t k = order.size(); k-- > 0;) {
            const QString& path = plans[order[k]].representative.path;
            if (const auto found = later.find(path); found != later.end()) {
                nextOfFile[k] = found->second;
            }
            later[path] = k;
        }
    }
    concurrentLoop(order.size(), [&](std::size_t k) {
        const std::size_t n = order[k];
        FamilyPlan& plan = plans[n];
        Chunk& chunk = chunks[k / chunkSize];
        std::optional<PreviewFont> sampleFont;
        try {
            measureFamily(plan, chunk.inputs[k % chunkSize], sampleFont);
        } catch (...) {
            // The family keeps what was measured; the counts below still go.
        }
        std::optional<PreviewFont> released;
        std::shared_ptr<const FontFile> releasedFile;
        {
            const std::lock_guard guard(sharedLock);
            const auto shared = sharedFiles.find(plan.representative.path);
            if (--shared->second.left == 0) {
                released = std::move(shared->second.keeper);
                releasedFile = std::move(shared->second.file);
                sharedFiles.erase(shared);
            } else if (nextOfFile[k] - k > chunkSize) {
                released = std::move(shared->second.keeper);
                releasedFile = std::move(shared->second.file);
            } else if (!shared->second.keeper) {
                shared->second.keeper = std::move(sampleFont);
            }
        }
        // Faces and files close outside the lock.
        released.reset();
        sampleFont.reset();
        releasedFile.reset();
        if (--chunk.left == 0 && model != nullptr) {
            const std::size_t first = k / chunkSize * chunkSize;
            const std::vector<std::optional<ClassModel::Reading>> readings = model->classify(chunk.inputs);
            for (std::size_t i = 0; i < chunk.inputs.size() && i < readings.size(); ++i) {
                plans[order[first + i]].model = ClassModel::Reading::accepted(readings[i]);
            }
            chunk.inputs = {};
        }
    });

    const auto& vision = tagStore_->file().vision;
    database_.transaction([&] {
        for (const QString& name : names) {
            database_.run("DELETE FROM families_to_rebuild WHERE name = ?", {name});
        }
        for (const std::int64_t familyID : deletions) {
            database_.run("DELETE FROM families WHERE id = ?", {familyID});
            database_.run("DELETE FROM family_search WHERE rowid = ?", {familyID});
        }
        for (const FamilyPlan& plan : plans) {
            database_.run("UPDATE families SET foundry = ?, rep_face_id = ? WHERE id = ?",
                          {plan.foundry, plan.representative.id, plan.familyID});
            database_.run("UPDATE faces SET shape_ratio = ? WHERE id = ?",
                          {plan.shape ? SQLValue(plan.shape->ratio) : SQLValue(), plan.representative.id});
            database_.run("DELETE FROM family_tags WHERE family_id = ?", {plan.familyID});

            std::vector<TagRow> rows;
            const auto automatic = [&](const QString& tag, TagSource source,
                                       std::optional<double> confidence = std::nullopt) {
                rows.push_back(TagRow{tag, source, TagState::automatic, confidence});
            };
            const auto any = [&](bool FaceRow::*flag) {
                return std::any_of(plan.faces.begin(), plan.faces.end(),
                                   [&](const FaceRow& face) { return face.*flag; });
            };
            if (any(&FaceRow::isMonospaced)) {
                automatic(QStringLiteral("Monospaced"), TagSource::facts);
            }
            if (any(&FaceRow::isVariable)) {
                automatic(QStringLiteral("Variable"), TagSource::facts);
            }
            if (any(&FaceRow::isCapsOnly)) {
                automatic(QStringLiteral("All Caps"), TagSource::facts);
            }
            if (const auto declared = LocalClass::declared(plan.name)) {
                automatic(*declared, TagSource::name);
            }
            using LocalClass::Declared;
            const std::optional<Declared> metadata =
                LocalClass::metadataClass(plan.representative.os2Class, plan.representative.panoseFamily,
                                          plan.representative.panoseSerif);
            if ((!metadata || metadata == Declared::serif || metadata == Declared::sans) && plan.shape) {
                if (const auto shapeClass = plan.shape->familyClass()) {
                    automatic(*shapeClass, TagSource::shape);
                }
            }
            if (metadata == Declared::serif) {
                automatic(QStringLiteral("Serif"), TagSource::metadata);
            } else if (metadata == Declared::sans) {
                automatic(QStringLiteral("Sans Serif"), TagSource::metadata);
            } else if (metadata == Declared::script) {
                automatic(QStringLiteral("Script"), TagSource::metadata);
            }
            if (plan.model && Vocabulary::isClass(plan.model->familyClass)) {
                automatic(plan.model->familyClass, TagSource::model, plan.model->confidence);
            }
            if (const auto answer = vision.constFind(Text::nfc(plan.name));
                answer != vision.cend() && answer->hash == plan.representative.hash) {
                if (const auto migrated = Vocabulary::migrateClass(answer->familyClass)) {
                    automatic(*migrated, TagSource::vision);
                }
                for (const QString& tag : answer->tags) {
                    automatic(tag, TagSource::vision);
                }
            }
            for (const TagRow& row : storedTagRows(plan.name)) {
                rows.push_back(row);
            }
            for (const TagRow& row : rows) {
                database_.run("INSERT OR REPLACE INTO family_tags(family_id, tag, source, confidence, state) "
                              "VALUES(?,?,?,?,?)",
                              {plan.familyID, row.tag, toString(row.source), row.confidence, toString(row.state)});
            }
            enqueueForClassification(plan.familyID, plan.name, plan.representative.hash);
            updateSearchRow(plan.familyID);
        }
    });
}
