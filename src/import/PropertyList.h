#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QVariant>

#include <optional>

// Reads property lists, XML ("<plist>") and binary ("bplist00"), into
// QVariant trees: QVariantMap (dictionary), QVariantList (array and set),
// QString, qint64, double, bool, QByteArray (data), QDateTime (date) and
// PropertyList::Uid (the object references of keyed archives). Every
// offset, count and reference is checked against the bytes; a reference
// cycle, nesting deeper than maxDepth or a tree of more than maxObjects
// values counting shared ones each time they appear is refused.
namespace PropertyList {

struct Uid {
    quint64 value = 0;
    bool operator==(const Uid&) const = default;
};

inline constexpr int maxDepth = 512;
inline constexpr qint64 maxObjects = 1'000'000;

// Either format; nothing when the bytes are neither.
std::optional<QVariant> read(const QByteArray& bytes);
std::optional<QVariant> readBinary(const QByteArray& bytes);
std::optional<QVariant> readXML(const QByteArray& bytes);

} // namespace PropertyList

Q_DECLARE_METATYPE(PropertyList::Uid)
