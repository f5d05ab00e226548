/*
 * Tests that cly::Event returns the key, count, sum and duration it was built with and writes them
 * to JSON as "key", "count", "sum" and "dur", adding "segmentation" only after an entry is set.
 */
#include <analytics-kit/event.h>

#include <gmock/gmock.h>

namespace {

TEST(Event, CarriesItsValues)
{
    cly::Event event("device_added", 1, 1.0, 0.0);
    EXPECT_EQ(event.key(), "device_added");
    EXPECT_EQ(event.count(), 1);
    EXPECT_EQ(event.sum(), 1.0);
    EXPECT_EQ(event.duration(), 0.0);
    EXPECT_EQ(event.toJson(),
              nlohmann::json::parse(R"({"key":"device_added","count":1,"sum":1.0,"dur":0.0})"));
}

TEST(Event, SegmentationOnlyWhenGivenAndLaterEntriesReplace)
{
    cly::Event event("device_input_changed", 2, 0.5, 3.0);
    EXPECT_FALSE(event.toJson().contains("segmentation"));

    event.addSegmentation("device_input", "RCA");
    event.addSegmentation("device_model", "L5");
    // Setting "device_input" again replaces "RCA" with "XLR", so the segmentation holds two keys,
    // not three.
    event.addSegmentation("device_input", "XLR");
    EXPECT_EQ(event.toJson().at("segmentation"),
              nlohmann::json::parse(R"({"device_input":"XLR","device_model":"L5"})"));
}

} // namespace
