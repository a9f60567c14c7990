// Rhinestones timings, disabled in normal runs (they assert nothing about
// speed). Run with:
//   host_tests --gtest_also_run_disabled_tests --gtest_filter='RhinestoneBench*'
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "host/fill/rhinestone.h"
#include "tests/host/fill/rhinestone_util.h"

namespace {

using qkfill::RhinestoneEngine;
using rsttest::Ring;

// Returns the seconds elapsed on the steady clock since the given time point.
double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Resets the shared engine, loads the rings and sets the stone and layout. Only RunRhinestones is
// timed. The field size and rejected count are read back from the engine after the run.
void Report(const char* name, const std::vector<Ring>& rings, uint32_t mode) {
    RhinestoneEngine& e = qkfill::TheRhinestones();
    qkfill::BeginRhinestones(e);
    rsttest::AddStoneRings(e, rings);
    std::size_t segments = 0;
    // A closed ring has as many edges as points, so the point count gives the segment count.
    for (const Ring& r : rings) segments += r.size();
    qkfill::SetStone(e, 3.0, 0.5, 0.5, 0.0);
    qkfill::SetStoneLayout(e, mode, 3, 1, 0.0, 1, 0);  // three rows in mode 1
    const auto t0 = std::chrono::steady_clock::now();
    const int n = qkfill::RunRhinestones(e);
    const double run = Seconds(t0);
    std::printf("%-34s mode %u: %zu segments, %d stones in %zu rows, %lld rejected, field %d x %d, %.3f s\n", name,
                mode, segments, n, e.stonesPerRow.size(), static_cast<long long>(e.rejected), e.field.cols,
                e.field.rows, run);
    EXPECT_GT(n, 0);
}

// A single flower outline of 50,000 points.
std::vector<Ring> MetreOutline() { return {rsttest::Flower(0, 0, 480, 15, 40, 50000)}; }

// A flower with a reversed circle inside it as a hole.
std::vector<Ring> TypicalDesign() {
    return {rsttest::Flower(0, 0, 140, 12, 9, 2400), rsttest::Reversed(rsttest::Circle(10, -5, 40, 600))};
}

TEST(RhinestoneBench, DISABLED_RowsUntilFullOnAMetreOutline) {
    Report("1 m outline, 50,000 segments", MetreOutline(), 2);
}

TEST(RhinestoneBench, DISABLED_TypicalDesign) {
    for (const uint32_t mode : {0u, 1u, 2u, 3u}) {
        Report("300 mm design", TypicalDesign(), mode);
    }
}

// The field against one capped query per node, the way it was first
// computed: the same values, many times the time.
TEST(RhinestoneBench, DISABLED_FieldAgainstPerNodeQueries) {
    RhinestoneEngine& e = qkfill::TheRhinestones();
    const std::vector<Ring> rings = TypicalDesign();
    qkfill::BeginRhinestones(e);
    rsttest::AddStoneRings(e, rings);
    ASSERT_GT(qkfill::RunRhinestones(e), 0);
    const qne::Box& box = e.outline.box;
    // The limit is half the box's shorter side plus 3.5.
    const double limit = std::min(box.maxX - box.minX, box.maxY - box.minY) / 2 + 3.5;
    auto t0 = std::chrono::steady_clock::now();
    qkfill::BuildDistanceField(e, limit);
    const double fast = Seconds(t0);
    // Copies the field so the slow pass compares against the built values.
    const qkfill::DistanceField f = e.field;
    t0 = std::chrono::steady_clock::now();
    // Each node's query is capped at two cells beyond the limit.
    const double cap = 2 * f.cell + limit;
    std::size_t differ = 0;
    for (int j = 0; j <= f.rows; ++j) {
        for (int i = 0; i <= f.cols; ++i) {
            const double x = f.originX + i * f.cell, y = f.originY + j * f.cell;
            const double d = qkfill::NearestEdgeDistance(e.outline, x, y, cap);
            // The value is positive inside and negative outside, narrowed to float before the
            // comparison.
            const float v = static_cast<float>(qkfill::PointInOutline(e.outline, x, y) ? d : -d);
            // Values are stored row by row, with cols + 1 nodes per row and rows + 1 rows.
            differ += v != f.values[static_cast<std::size_t>(j) * (f.cols + 1) + i];
        }
    }
    const double slow = Seconds(t0);
    std::printf("field %d x %d: %.3f s, per-node queries %.3f s, %zu values differ\n", f.cols, f.rows, fast, slow,
                differ);
    EXPECT_EQ(differ, 0u);
}

}  // namespace
