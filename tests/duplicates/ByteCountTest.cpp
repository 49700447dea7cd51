/*
 * Runs one table of byte counts through ByteCount::fileStyle and compares the text, printing the
 * count when a row fails.
 */
#include "duplicates/ByteCount.h"

#include "Printing.h"

#include <gtest/gtest.h>

namespace {

TEST(ByteCount, FileStyleUnitsAndPrecision) {
    struct Case {
        std::int64_t bytes;
        const char* text;
    };
    // Units step by 1000 and halves round up: 1500 gives "2 KB", and 999'999 rounds into "1 MB".
    const Case cases[] = {
        {0, "Zero KB"},          {1, "1 byte"},          {999, "999 bytes"},     {1000, "1 KB"},
        {1499, "1 KB"},          {1500, "2 KB"},         {999'499, "999 KB"},    {999'999, "1 MB"},
        {1'250'000, "1.3 MB"},   {12'000'000, "12 MB"},  {1'234'567'890, "1.23 GB"}, {2'050'000'000, "2.05 GB"},
        {3'000'000'000'000, "3 TB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ByteCount::fileStyle(c.bytes), QString::fromUtf8(c.text)) << c.bytes;
    }
}

} // namespace
