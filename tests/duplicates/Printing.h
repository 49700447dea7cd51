/*
 * Lets GoogleTest print Stay and Plan values as readable text in failure messages, with the Plan
 * printer calling the Stay printer for each path.
 */
#pragma once

#include "duplicates/DuplicatePlan.h"
#include "QtPrinters.h"

#include <QString>

#include <ostream>

namespace DuplicateFinder {

inline void PrintTo(const Stay& stay, std::ostream* out) {
    // Indexed by the numeric value of stay.reason, so the words must keep the enum's order.
    const char* words[] = {"onlyCopy", "unnamedFace", "linked", "outsideLibrary", "otherDesign", "otherGlyphs"};
    *out << words[int(stay.reason)];
    if (!stay.names.isEmpty()) {
        *out << "(" << stay.names.join(", ").toStdString() << ")";
    }
}

inline void PrintTo(const Plan& plan, std::ostream* out) {
    *out << "removals [" << plan.removals.join(", ").toStdString() << "] stays {";
    // Sorted so that equal plans print alike.
    QStringList paths = plan.stays.keys();
    paths.sort();
    for (const QString& path : paths) {
        *out << " " << path.toStdString() << ": ";
        PrintTo(plan.stays.value(path), out);
    }
    *out << " }";
}

} // namespace DuplicateFinder
