/*
 * Builders for the plain records that the model tests compare and feed in, with fixed values for
 * the fields a test seldom cares about, so that each test spells out only what matters to it.
 */
#pragma once

#include "records/LibraryRecords.h"

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <optional>

// Small family rows for the model's tests.
namespace modelfixtures {

inline FamilySummary family(std::int64_t id, const QString& name) {
    FamilySummary row;
    row.id = id;
    row.name = name;
    row.foundry = QStringLiteral("Unknown");
    row.faceCount = 1;
    row.weightRanges = {QStringLiteral("Regular")};
    row.widthRanges = {QStringLiteral("Normal")};
    return row;
}

// The items are read as UTF-8, so literals may hold letters outside ASCII.
inline TextSet texts(std::initializer_list<const char*> items) {
    TextSet set;
    for (const char* item : items) {
        set.insert(QString::fromUtf8(item));
    }
    return set;
}

} // namespace modelfixtures
