#pragma once

#include "platform/Failure.h"

#include <QByteArray>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// Reads keyed archives (an object graph stored as a property list) into
// plain values. Only the classes a caller allows are made: dictionaries,
// arrays, strings, numbers, URLs and data as QVariantMap, QVariantList,
// QString, numbers, QUrl and QByteArray, and archived font descriptors as
// ArchivedFontDescriptor. Any other class is an error; nothing of it is made.
namespace KeyedArchive {

// The archive could not be decoded; the description says why.
class Error : public Failure {
public:
    using Failure::Failure;
};

enum class Kind { dictionary, array, string, number, url, data, fontDescriptor };

// A font descriptor's attributes as plain values.
struct ArchivedFontDescriptor {
    QVariantMap attributes;
    bool operator==(const ArchivedFontDescriptor&) const = default;
};

// A dictionary whose keys are not all strings: kept only so that it is
// never mistaken for one that is.
struct OtherDictionary {
    bool operator==(const OtherDictionary&) const = default;
};

// Decodes the value under a top-level key. Throws Error when the bytes are
// not a keyed archive, an object's class is not in allowed, or the graph
// refers to itself. An absent key gives an invalid QVariant.
QVariant decodeTop(const QByteArray& bytes, const QString& key, const QSet<Kind>& allowed);

} // namespace KeyedArchive

Q_DECLARE_METATYPE(KeyedArchive::ArchivedFontDescriptor)
Q_DECLARE_METATYPE(KeyedArchive::OtherDictionary)
