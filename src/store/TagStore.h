#pragma once

#include "platform/Failure.h"
#include "store/DataFile.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// The user's tag data: the vision model's answers and the user's own tag
// edits, per family name ("tags.json").
struct TagFile {
    struct VisionResult {
        // Content hash of the font file the answer was made for.
        QString hash;
        QString model;
        qint64 promptVersion = 0;
        // May hold a legacy class name; readers migrate it.
        QString familyClass;
        QStringList tags;
        // When the answer was stored (ISO 8601); never read here.
        QString time;

        bool operator==(const VisionResult&) const = default;
    };

    struct Edits {
        // Both sorted by code point; no tag in both; at most one class tag
        // in added. A hand-edited file may break this until the family's
        // next edit.
        QStringList added;
        QStringList removed;

        bool operator==(const Edits&) const = default;
    };

    // 1 in a new document; a read document keeps its number.
    qint64 version = 1;
    QMap<QString, VisionResult> vision;
    QMap<QString, Edits> edits;

    bool operator==(const TagFile&) const = default;

    // Reads a whole document; every member is required, there are no
    // defaults. Nothing, with the reason, when the bytes do not decode.
    static std::optional<TagFile> decode(const QByteArray& bytes, QString* reason = nullptr);
    QByteArray encode() const;
};

// The only writer of the tags file. Every edit rereads the file, changes it
// and saves it; a file that cannot be read is never written over. Not safe
// for use from several threads at once: the library calls it from its one
// worker thread.
class TagStore final {
public:
    // The tags file exists but cannot be read or decoded.
    class Unreadable : public Failure {
    public:
        Unreadable(QString url, QString reason);
        const QString& url() const { return url_; }
        const QString& reason() const { return reason_; }

    private:
        QString url_;
        QString reason_;
    };

    // Opens the store: restores a missing or empty file from the mirror,
    // loads it, and refreshes the mirror. Never fails; see problem().
    TagStore(QString url, std::optional<QString> backupDirectory, std::optional<QString> mirrorDirectory,
             DataFile::Clock clock = {});

    const QString& url() const { return url_; }
    const std::optional<QString>& backupDirectory() const { return backupDirectory_; }
    const std::optional<QString>& mirrorDirectory() const { return mirrorDirectory_; }
    // The document as last loaded and edited.
    const TagFile& file() const { return file_; }
    TagFile& file() { return file_; }
    // Set while the file on disk cannot be read.
    const std::optional<Unreadable>& problem() const { return problem_; }

    // Reads the file into file(); a missing file gives an empty document.
    // Throws Unreadable.
    void load();
    // Writes file(). Throws the stored Unreadable while problem() is set, or
    // SaveFailure.
    void save();

    void setVision(const TagFile::VisionResult& result, const QString& family);
    void setVisions(const QMap<QString, TagFile::VisionResult>& results);
    void addTag(const QString& tag, const QStringList& families);
    void removeTag(const QString& tag, const QStringList& families);
    void resetTag(const QString& tag, const QString& family);

private:
    template <typename Change>
    void edit(Change&& change);

    QString url_;
    std::optional<QString> backupDirectory_;
    std::optional<QString> mirrorDirectory_;
    TagFile file_;
    std::optional<Unreadable> problem_;
    DataFile::Clock clock_;
};
