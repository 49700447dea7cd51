/*
 * Converts the report of a pilot run to and from JSON and keeps it in a file named after the model
 * id. save passes the output of encoded to DataFile, and load hands the bytes it reads to decoded.
 * Decoding is strict: the helpers in the unnamed namespace fetch a required member, check its type
 * and pass its path along for the error. A JsonRead::Error from any of them ends the whole read as
 * nullopt, so a report is read completely or not at all.
 */
#include "vision/PilotReport.h"

#include "records/Text.h"
#include "store/DataFile.h"
#include "store/JsonRead.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>

#include <limits>

namespace {

QString key(const char* name) {
    return QString::fromLatin1(name);
}

// Where a member sits, for the reason of a failed read ("results.Inter.hash").
QString memberPath(const QString& path, const char* name) {
    return path.isEmpty() ? key(name) : path + QLatin1Char('.') + key(name);
}

QJsonValue member(const QJsonObject& object, const QString& path, const char* name) {
    return JsonRead::required(object, key(name), memberPath(path, name));
}

QString text(const QJsonObject& object, const QString& path, const char* name) {
    return JsonRead::string(member(object, path, name), memberPath(path, name));
}

// Takes no path because it is used only on members of the root, where the path is the bare key.
qint64 integer(const QJsonObject& object, const char* name) {
    return JsonRead::integer(member(object, QString(), name), key(name));
}

} // namespace

QString PilotReport::folder(const QString& dataDirectory) {
    return QDir(dataDirectory).filePath(QStringLiteral("pilot"));
}

// The id becomes the file name as it stands, so a second report for the same model has the same
// path as the first.
QString PilotReport::path(const QString& dataDirectory, const QString& modelID) {
    return QDir(folder(dataDirectory)).filePath(modelID + QStringLiteral(".json"));
}

QByteArray PilotReport::encoded() const {
    QJsonObject resultObjects;
    for (const auto& [name, entry] : results) {
        QJsonObject object{{key("familyClass"), entry.familyClass},
                           {key("hash"), entry.hash},
                           {key("tags"), QJsonArray::fromStringList(entry.tags)}};
        // Leaving the key out keeps "no name given" distinct from an empty name.
        if (entry.servedBy) {
            object.insert(key("servedBy"), *entry.servedBy);
        }
        resultObjects.insert(name, object);
    }
    QJsonObject failureObjects;
    for (const auto& [name, text] : failures) {
        failureObjects.insert(name, text);
    }
    return DataFile::encode(QJsonObject{{key("date"), date},
                                        {key("failures"), failureObjects},
                                        {key("inputTokens"), inputTokens},
                                        {key("model"), model},
                                        {key("outputTokens"), outputTokens},
                                        {key("promptVersion"), promptVersion},
                                        {key("results"), resultObjects}});
}

std::optional<PilotReport> PilotReport::decoded(const QByteArray& bytes) {
    const std::optional<QJsonObject> root = JsonRead::document(bytes, nullptr);
    if (!root) {
        return std::nullopt;
    }
    try {
        PilotReport report;
        report.model = text(*root, QString(), "model");
        report.date = text(*root, QString(), "date");
        const qint64 version = integer(*root, "promptVersion");
        // The version is read as 64 bits and checked before it is narrowed: 2147483648 does not
        // fit an int, so the report is refused instead of getting a wrong version.
        if (version < std::numeric_limits<int>::min() || version > std::numeric_limits<int>::max()) {
            return std::nullopt;
        }
        report.promptVersion = static_cast<int>(version);
        report.inputTokens = integer(*root, "inputTokens");
        report.outputTokens = integer(*root, "outputTokens");

        const QJsonObject results = JsonRead::object(member(*root, QString(), "results"), key("results"));
        for (auto it = results.begin(); it != results.end(); ++it) {
            const QString path = QStringLiteral("results.") + it.key();
            const QJsonObject object = JsonRead::object(it.value(), path);
            Entry entry;
            entry.hash = text(object, path, "hash");
            entry.familyClass = text(object, path, "familyClass");
            entry.tags = JsonRead::strings(member(object, path, "tags"), memberPath(path, "tags"));
            // The one member that may be absent; a value found here must still be a string, or the
            // whole report is refused.
            if (const std::optional<QJsonValue> servedBy = JsonRead::optional(object, key("servedBy"))) {
                entry.servedBy = JsonRead::string(*servedBy, memberPath(path, "servedBy"));
            }
            // The map is keyed by the normalised name, while the error path keeps the key as the
            // file spells it. If two keys normalise to the same name, the one met later wins.
            report.results.insert_or_assign(Text::nfc(it.key()), std::move(entry));
        }

        const QJsonObject failures = JsonRead::object(member(*root, QString(), "failures"), key("failures"));
        for (auto it = failures.begin(); it != failures.end(); ++it) {
            report.failures.insert_or_assign(Text::nfc(it.key()),
                                             JsonRead::string(it.value(), QStringLiteral("failures.") + it.key()));
        }
        return report;
    } catch (const JsonRead::Error&) {
        return std::nullopt;
    }
}

std::optional<PilotReport> PilotReport::load(const QString& path) {
    const std::optional<QByteArray> bytes = DataFile::read(path);
    // No bytes and refused bytes both give nullopt, so a caller cannot tell the two cases apart.
    if (!bytes) {
        return std::nullopt;
    }
    return decoded(*bytes);
}

// The caller chooses the path; it is not compared with the model named in the report.
void PilotReport::save(const QString& path) const {
    DataFile::save(path, encoded());
}
