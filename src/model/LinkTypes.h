#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// The linked libraries as the model holds them: one manifest per library
// mirrored from the network. Reading, refreshing and removing them comes
// with the linked libraries themselves.
namespace LibrarySource {

struct Link {
    enum class Kind { github, gcs, s3, zip };
    Kind kind = Kind::github;
    QString location;
    QString prefix;
    QString ref;
    QString host;

    bool operator==(const Link&) const = default;
};

struct Manifest {
    Link link;
    QMap<QString, QString> files; // path to version
    std::optional<QString> etag;
    std::optional<QDateTime> lastRefresh;
    int fontCount = 0;
    QStringList licenseFiles;
    std::optional<QString> licenseName;
    bool usesToken = false;

    bool operator==(const Manifest&) const = default;
};

} // namespace LibrarySource
