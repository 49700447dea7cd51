/*
 * Checks that Perf::measure is transparent to the body it times, handing back its value, reference
 * or exception, and that begin and end pair up through an Interval the caller holds, even when
 * intervals overlap.
 */
#include "platform/Perf.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

TEST(Perf, MeasureRunsTheBodyOnceAndReturnsItsValue) {
    int runs = 0;
    const std::string result = Perf::measure("Test.measure", [&] {
        ++runs;
        return std::string("done");
    });
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(result, "done");
}

TEST(Perf, MeasurePassesTheBodysFailureThroughUnchanged) {
    int runs = 0;
    try {
        Perf::measure("Test.measure", [&]() -> int {
            ++runs;
            throw std::runtime_error("the body failed");
        });
        FAIL() << "the failure was swallowed";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "the body failed");
    }
    EXPECT_EQ(runs, 1);
}

TEST(Perf, MeasureReturnsReferencesAsReferences) {
    int value = 1;
    // The explicit int& return type matters: a plain lambda would deduce int, and a temporary
    // cannot bind to same. Writing 7 through same then proves it is value itself, not a copy.
    int& same = Perf::measure("Test.measure", [&]() -> int& { return value; });
    same = 7;
    EXPECT_EQ(value, 7);
}

TEST(Perf, OverlappingIntervalsOfOneNameHaveTheirOwnIds) {
    Perf::Interval first = Perf::begin("Test.overlap");
    Perf::Interval second = Perf::begin("Test.overlap");
    // Both carry one name, so the id tells them apart.
    EXPECT_NE(first.id, second.id);
    EXPECT_TRUE(first.open);
    EXPECT_TRUE(second.open);
    Perf::end("Test.overlap", first);
    EXPECT_FALSE(first.open);
    EXPECT_TRUE(second.open);
    Perf::end("Test.overlap", second);
}

TEST(Perf, EndingTwiceIsHarmless) {
    Perf::Interval interval = Perf::begin("Test.twice");
    Perf::end("Test.twice", interval);
    Perf::end("Test.twice", interval);
    EXPECT_FALSE(interval.open);
}

TEST(Perf, ProbesAreOffWithoutATracer) {
    EXPECT_FALSE(Perf::enabled());
}
