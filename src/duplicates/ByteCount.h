#pragma once

#include <QString>

#include <cstdint>

// Sizes of files as the file manager writes them: decimal units (1 KB is
// 1000 bytes), whole kilobytes, one decimal for megabytes, two from
// gigabytes on, trailing zeros dropped: "Zero KB", "1 byte", "640 bytes",
// "12 KB", "1.5 MB", "2.05 GB".
namespace ByteCount {

QString fileStyle(std::int64_t bytes);

} // namespace ByteCount
