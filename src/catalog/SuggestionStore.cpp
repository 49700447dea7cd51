/*
 * Remembers what was measured for catalog families, their specimen files and which suggestions the
 * user dismissed, in one JSON document inside the given folder. The constructor loads the document
 * into file_, the queries read that copy, and each method that changes it writes the whole
 * document back through save(). A family's traits hold only while the stored lastModified equals
 * the catalog's. downloadSpecimen stands apart: it touches no stored state and gives a file name
 * in the form that record() takes and specimenURL() later resolves.
 */
#include "catalog/SuggestionStore.h"

#include "store/DataFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>
#include <functional>

namespace {

// lastModified and traits are required. A specimen may be absent or null, but one of another type
// rejects the entry, and with it the whole document in decode().
std::optional<SuggestionStore::Entry> entryOf(const QJsonValue& value) {
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    const QJsonValue modified = object.value(QStringLiteral("lastModified"));
    std::optional<Suggestions::Traits> traits = Suggestions::Traits::fromJson(object.value(QStringLiteral("traits")));
    if (!modified.isString() || !traits) {
        return std::nullopt;
    }
    SuggestionStore::Entry entry{modified.toString(), std::move(*traits), std::nullopt};
    const QJsonValue specimen = object.value(QStringLiteral("specimen"));
    if (specimen.isString()) {
        entry.specimen = specimen.toString();
    } else if (!specimen.isUndefined() && !specimen.isNull()) {
        return std::nullopt;
    }
    return entry;
}

// A name of one entry directly inside a folder.
bool isPlainName(const QString& name) {
    // "." and ".." hold no slash yet name the folder itself and its parent, and a zero character
    // could cut the path short in a system call.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0)) &&
           name != QLatin1String(".") && name != QLatin1String("..");
}

} // namespace

// All or nothing: one malformed entry, name or penalty gives no result rather than a partly filled
// one. The version must be an integer, but its value is not compared with anything here.
std::optional<SuggestionStore::File> SuggestionStore::File::decode(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    const std::optional<qint64> version = GoogleFonts::jsonInteger(object.value(QStringLiteral("version")));
    const QJsonValue entries = object.value(QStringLiteral("entries"));
    const QJsonValue dismissed = object.value(QStringLiteral("dismissed"));
    const QJsonValue penalties = object.value(QStringLiteral("penalties"));
    if (!version || !entries.isObject() || !dismissed.isArray() || !penalties.isObject()) {
        return std::nullopt;
    }
    File file;
    file.version = *version;
    const QJsonObject entryObject = entries.toObject();
    for (auto it = entryObject.begin(); it != entryObject.end(); ++it) {
        std::optional<Entry> entry = entryOf(it.value());
        if (!entry) {
            return std::nullopt;
        }
        // Normalizing makes a letter with a combining accent and its single-character form the
        // same key. If two keys become equal this way, emplace keeps the first.
        file.entries.emplace(Text::nfc(it.key()), std::move(*entry));
    }
    for (const QJsonValue& name : dismissed.toArray()) {
        if (!name.isString()) {
            return std::nullopt;
        }
        file.dismissed.append(Text::nfc(name.toString()));
    }
    const QJsonObject penaltyObject = penalties.toObject();
    for (auto it = penaltyObject.begin(); it != penaltyObject.end(); ++it) {
        const std::optional<qint64> value = GoogleFonts::jsonInteger(it.value());
        if (!value) {
            return std::nullopt;
        }
        file.penalties.emplace(it.key(), *value);
    }
    return file;
}

// Writes the layout that decode() reads. An entry without a specimen leaves the key out, which
// decode() takes as none.
QByteArray SuggestionStore::File::encode() const {
    QJsonObject entryObject;
    for (const auto& [name, entry] : entries) {
        QJsonObject object;
        object.insert(QStringLiteral("lastModified"), entry.lastModified);
        object.insert(QStringLiteral("traits"), entry.traits.toJson());
        if (entry.specimen) {
            object.insert(QStringLiteral("specimen"), *entry.specimen);
        }
        entryObject.insert(name, object);
    }
    QJsonObject penaltyObject;
    for (const auto& [key, value] : penalties) {
        // The cast selects QJsonValue's 64-bit integer constructor.
        penaltyObject.insert(key, qint64(value));
    }
    QJsonObject object;
    object.insert(QStringLiteral("version"), version);
    object.insert(QStringLiteral("entries"), entryObject);
    object.insert(QStringLiteral("dismissed"), QJsonArray::fromStringList(dismissed));
    object.insert(QStringLiteral("penalties"), penaltyObject);
    // A "/" appears only inside strings, so escaping every one is safe.
    return QJsonDocument(object).toJson(QJsonDocument::Indented).replace("/", "\\/");
}

// A missing or rejected document is not an error: the store starts with a default File, and the
// next save replaces what is on disk. Nothing is written here.
SuggestionStore::SuggestionStore(QString directory) : directory_(std::move(directory)) {
    if (const std::optional<QByteArray> bytes = DataFile::read(catalogURL())) {
        if (std::optional<File> read = File::decode(*bytes)) {
            file_ = std::move(*read);
        }
    }
}

QString SuggestionStore::specimensFolder() const { return directory_ + QStringLiteral("/specimens"); }
QString SuggestionStore::catalogURL() const { return directory_ + QStringLiteral("/catalog.json"); }

void SuggestionStore::save() {
    // The folder may not exist before the first save.
    QDir().mkpath(directory_);
    DataFile::writeAtomically(catalogURL(), file_.encode());
}

void SuggestionStore::record(const GoogleFonts::Family& record, const Suggestions::Traits& traits,
                             const std::optional<QString>& specimen) {
    // The specimen of a family's earlier revision goes once nothing names
    // it, so the folder keeps one file per family rather than one per
    // revision. Only a plain name inside the folder is ever removed: the
    // name comes from the document on disk.
    std::optional<QString> earlier;
    // The old name is copied out before insert_or_assign overwrites the entry that holds it.
    if (const auto found = file_.entries.find(record.family); found != file_.entries.end()) {
        earlier = found->second.specimen;
    }
    file_.entries.insert_or_assign(record.family, Entry{record.lastModified, traits, specimen});
    // Saving comes before the removal, so that an interruption between the two leaves an unused
    // file rather than a document that still names a deleted one.
    save();
    if (!earlier || earlier == specimen || !isPlainName(*earlier)) {
        return;
    }
    // file_ already holds the new entry, so a match here means that another family uses the same
    // file, which then stays.
    for (const auto& [name, entry] : file_.entries) {
        if (entry.specimen == earlier) {
            return;
        }
    }
    QFile::remove(specimensFolder() + QLatin1Char('/') + *earlier);
}

// Leaves out families with no entry or with an entry for another revision; needsTraits() is true
// for exactly those. Revisions are compared for equality, not order, so a catalog that goes back
// to an earlier date also makes an entry stale.
QHash<QString, Suggestions::Traits> SuggestionStore::knownTraits(const std::vector<GoogleFonts::Family>& catalog) const {
    QHash<QString, Suggestions::Traits> known;
    for (const GoogleFonts::Family& family : catalog) {
        const auto found = file_.entries.find(family.family);
        if (found != file_.entries.end() && found->second.lastModified == family.lastModified) {
            known.insert(family.family, found->second.traits);
        }
    }
    return known;
}

bool SuggestionStore::needsTraits(const GoogleFonts::Family& record) const {
    const auto found = file_.entries.find(record.family);
    return found == file_.entries.end() || found->second.lastModified != record.lastModified;
}

// Gives a path only for a file that is there now, so a specimen deleted from the folder reads as
// none even though its entry remains.
std::optional<QString> SuggestionStore::specimenURL(const QString& family) const {
    const auto found = file_.entries.find(family);
    if (found == file_.entries.end() || !found->second.specimen) {
        return std::nullopt;
    }
    const QString& name = *found->second.specimen;
    if (!isPlainName(name)) {
        return std::nullopt;
    }
    const QString path = specimensFolder() + QLatin1Char('/') + name;
    const QFileInfo info(path);
    // exists() follows a link to its target, so links have to be ruled out separately.
    return info.exists() && !info.isSymLink() ? std::optional<QString>(path) : std::nullopt;
}

QSet<QString> SuggestionStore::dismissed() const { return QSet<QString>(file_.dismissed.begin(), file_.dismissed.end()); }

// The family is listed once, but the cluster's penalty rises on each call. A new key starts at 0,
// so dismissing two families of one cluster leaves it at 2.
void SuggestionStore::dismiss(const QString& family, const Suggestions::Cluster& cluster) {
    if (!file_.dismissed.contains(family)) {
        file_.dismissed.append(family);
    }
    file_.penalties[cluster.key()] += 1;
    save();
}

// Takes back one dismiss() and needs the same cluster to find the right penalty. The count drops
// whether or not the family was listed, so calls must pair up with dismissals.
void SuggestionStore::undismiss(const QString& family, const Suggestions::Cluster& cluster) {
    file_.dismissed.removeAll(family);
    const auto found = file_.penalties.find(cluster.key());
    if (found != file_.penalties.end()) {
        // A count of 2 becomes 1, and a count of 1 is erased, so that no zero penalties are
        // stored.
        if (found->second > 1) {
            found->second -= 1;
        } else {
            file_.penalties.erase(found);
        }
    }
    save();
}

void SuggestionStore::resetDismissals() {
    file_.dismissed.clear();
    file_.penalties.clear();
    save();
}

// Prefers an upright file with "[" in its name, then an upright one ending in "-Regular", then the
// first upright, then the first of any kind; an empty list gives nothing. From "X-Bold.ttf",
// "X-Regular.ttf" and "X[wght].ttf" it picks the last. The pointers refer into the argument, so
// the result is returned as a copy.
std::optional<GoogleFonts::FontFile> SuggestionStore::specimenFile(const std::vector<GoogleFonts::FontFile>& files) {
    std::vector<const GoogleFonts::FontFile*> upright;
    for (const GoogleFonts::FontFile& file : files) {
        if (!file.filename.contains(QStringLiteral("italic"), Qt::CaseInsensitive)) {
            upright.push_back(&file);
        }
    }
    const auto stemEndsRegular = [](const GoogleFonts::FontFile* file) {
        const QString name = file->filename;
        const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        // A dot counts as the start of an extension only after at least one character of the file
        // name, which excludes dots in folder names and a leading dot. In "static/X-Regular.ttf"
        // the slash is at 6 and the dot at 16, so the stem is "static/X-Regular".
        const QString stem = dot > slash + 1 ? name.left(dot) : name;
        return stem.endsWith(QStringLiteral("-Regular"));
    };
    // The rules form the outer loop, so a better rule wins over an earlier place in the list. Each
    // lambda has its own type; std::function gives the two a common one for the braced list.
    for (const auto& rule : {std::function<bool(const GoogleFonts::FontFile*)>(
                                 [](const GoogleFonts::FontFile* file) { return file->filename.contains(QLatin1Char('[')); }),
                             std::function<bool(const GoogleFonts::FontFile*)>(stemEndsRegular)}) {
        const auto found = std::find_if(upright.begin(), upright.end(), rule);
        if (found != upright.end()) {
            return **found;
        }
    }
    if (!upright.empty()) {
        return *upright.front();
    }
    if (!files.empty()) {
        return files.front();
    }
    return std::nullopt;
}

// The parameters are taken by value because the coroutine outlives the call: references could
// dangle once it suspends. Failures of the check, the requests or the folder reach the caller when
// it awaits the task.
QCoro::Task<QString> SuggestionStore::downloadSpecimen(GoogleFonts::Family family, QString specimensFolder,
                                                       GoogleFonts::Endpoints endpoints) {
    // Comes first so that no request goes out to an endpoint that fails the check.
    GoogleFonts::checkEndpoints(endpoints);
    const QByteArray list =
        co_await GoogleFonts::fetch(GoogleFonts::downloadListURL(family.family, endpoints), GoogleFonts::fileListBytesMax);
    const std::optional<GoogleFonts::FontFile> chosen =
        specimenFile(GoogleFonts::downloadFiles(list, endpoints.fileHost));
    if (!chosen) {
        throw GoogleFonts::Failure::noFiles(family.family);
    }
    // Made only once a file is chosen, so a family without files leaves no new folder behind.
    GoogleFonts::makeFolder(specimensFolder);
    // All specimens share one flat folder, so the family's name goes in front of the file's. Only
    // this name is returned, not the path, which is what isPlainName() later requires.
    const QString name = GoogleFonts::safeName(family.family) + QLatin1Char('-') + GoogleFonts::diskName(*chosen);
    co_await GoogleFonts::fetchToFile(chosen->url, specimenBytesMax, specimensFolder + QLatin1Char('/') + name);
    co_return name;
}
