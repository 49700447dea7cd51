#pragma once

#include "records/LibraryRecords.h"

#include <QString>

#include <vector>

// A pending web export of some families, for the export window.
struct CSSExportRequest {
    QString title;
    std::vector<FamilySummary> families;

    bool operator==(const CSSExportRequest&) const = default;
};
