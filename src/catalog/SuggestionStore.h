#pragma once

#include "catalog/GoogleFonts.h"
#include "catalog/Suggestions.h"
#include "records/Text.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <map>
#include <optional>
#include <vector>

// What the suggestions learn across launches: the measured traits of catalog
// families, the families marked "Not for me" and the penalty of each cluster
// they hit; and the folder of specimen font files. Lives on the main thread.
// A document that cannot be read is replaced by a new one at the next save.
class SuggestionStore final {
public:
    struct Entry {
        // The catalog record's lastModified when the traits were measured.
        QString lastModified;
        Suggestions::Traits traits;
        // File name in the specimens folder.
        std::optional<QString> specimen;

        bool operator==(const Entry&) const = default;
    };

    // The document "catalog.json".
    struct File {
        qint64 version = 1;
        std::map<QString, Entry, Text::CodePointLess> entries;
        // In the order they were dismissed, no repeats.
        QStringList dismissed;
        Suggestions::Penalties penalties;

        bool operator==(const File&) const = default;

        // Strict: every key required, with its type; nothing otherwise.
        static std::optional<File> decode(const QByteArray& bytes);
        // Pretty-printed, keys sorted, slashes escaped.
        QByteArray encode() const;
    };

    explicit SuggestionStore(QString directory);

    // Writes the document; failures are ignored.
    void save();

    void record(const GoogleFonts::Family& record, const Suggestions::Traits& traits, const std::optional<QString>& specimen);
    // The traits of every listed family measured at its current revision.
    QHash<QString, Suggestions::Traits> knownTraits(const std::vector<GoogleFonts::Family>& catalog) const;
    bool needsTraits(const GoogleFonts::Family& record) const;
    // The entry's specimen file, when it names one that exists. The name
    // comes from the document on disk: only a plain name of a file directly
    // in the specimens folder counts, never a link.
    std::optional<QString> specimenURL(const QString& family) const;
    QString specimensFolder() const;
    QString catalogURL() const;
    QSet<QString> dismissed() const;
    const File& file() const { return file_; }

    void dismiss(const QString& family, const Suggestions::Cluster& cluster);
    void undismiss(const QString& family, const Suggestions::Cluster& cluster);
    // Empties dismissed names and penalties; entries stay.
    void resetDismissals();

    // Downloads one font file of the family into the specimens folder and
    // gives its file name. Touches only that folder, never the document.
    // The file goes to disk as it comes and appears only once whole; one
    // longer than specimenBytesMax is refused and leaves nothing behind.
    static QCoro::Task<QString> downloadSpecimen(GoogleFonts::Family family, QString specimensFolder,
                                                 GoogleFonts::Endpoints endpoints);
    // A specimen is one upright file of a family, as a catalog preview is:
    // the same bound holds.
    static constexpr qint64 specimenBytesMax = GoogleFonts::previewFileBytesMax;
    // The file a specimen is made from, or none for an empty list.
    static std::optional<GoogleFonts::FontFile> specimenFile(const std::vector<GoogleFonts::FontFile>& files);

private:
    QString directory_;
    File file_;
};
