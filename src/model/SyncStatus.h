#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// The status line a finished sync leaves.
namespace SyncStatus {

// "12,345 families, 12,350 files", then, when folders could not be read, the
// suffix naming the first two and counting the rest. Counts are grouped the
// way every count of the program is (English grouping in the C locale).
QString summary(std::size_t families, std::int64_t files, const std::vector<QString>& unreadableFolders);

// "Reading fonts… 4,210 of 20,370": what a sync that reads files says while
// it reads them, counts grouped as in the summary.
QString reading(std::int64_t read, std::int64_t total);

// The unreadable folders of a sync report with each folder once: the report
// lists a watched folder that lies behind a link under its path and again
// under its real path. The first form in the report's order stays. Reads the
// file system, so it runs off the main thread.
std::vector<QString> namedOnce(const std::vector<QString>& folders);

} // namespace SyncStatus
