#pragma once

#include "store/SmartCollection.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The collections file ("collections.json"): hand-made collections of
// family names and the saved filters beside them.
struct CollectionFile {
    struct Collection {
        // Upper-case UUID text for new collections; any text when read.
        QString id;
        QString name;
        QStringList families;
        // Colour and icon names from the sidebar's style sheet; absent means
        // the default look. Not interpreted here.
        std::optional<QString> color;
        std::optional<QString> icon;

        bool operator==(const Collection&) const = default;
    };

    // 1 in a new document; a read document keeps its number.
    qint64 version = 1;
    std::vector<Collection> collections;
    std::vector<SmartCollection> smart;

    bool operator==(const CollectionFile&) const = default;

    // Absent keys take their defaults; a missing required key or a value of
    // the wrong type makes the whole document unreadable (nothing, with the
    // reason).
    static std::optional<CollectionFile> decode(const QByteArray& bytes, QString* reason = nullptr);
    QByteArray encode() const;
};
