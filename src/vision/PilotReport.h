#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

// What one pilot run of a vision model on the reference set gave: the tokens
// it used, the answer for each family it classified and the reason for each
// family it could not. Kept per model as "pilot/<model id>.json" in the data
// folder, so the window can show the accuracy and the cost after a restart.
struct PilotReport {
    struct Entry {
        // The family's representative file hash (lowercase hex SHA-256) when
        // the pilot ran; a full run reuses the answer only while it matches.
        QString hash;
        QString familyClass;
        // In the answer's order.
        QStringList tags;
        // The model the reply names as having answered; none when it names none.
        std::optional<QString> servedBy;

        bool operator==(const Entry&) const = default;
    };

    // Id of the model the pilot ran with.
    QString model;
    // Start of the run, ISO 8601 in UTC to the second with "Z".
    QString date;
    int promptVersion = 0;
    // Sums over every reply read during the run.
    qint64 inputTokens = 0;
    qint64 outputTokens = 0;
    // Family name to its answer.
    std::map<QString, Entry> results;
    // Family name to why it got no usable answer, one line.
    std::map<QString, QString> failures;

    bool operator==(const PilotReport&) const = default;

    // The number of families the run handled.
    int familyCount() const { return static_cast<int>(results.size() + failures.size()); }

    // "pilot" in the data folder, and the report file of a model in it.
    static QString folder(const QString& dataDirectory);
    static QString path(const QString& dataDirectory, const QString& modelID);

    // Pretty-printed JSON with sorted keys; "servedBy" left out when none.
    QByteArray encoded() const;
    // Every key but "servedBy" is required; other keys are ignored. Nothing
    // when the bytes are not such a report.
    static std::optional<PilotReport> decoded(const QByteArray& bytes);

    // The report in the file; nothing when it is missing or unreadable.
    static std::optional<PilotReport> load(const QString& path);
    // Replaces the file whole or not at all, creating the folder first;
    // throws SaveFailure and leaves the old file as it was.
    void save(const QString& path) const;
};
