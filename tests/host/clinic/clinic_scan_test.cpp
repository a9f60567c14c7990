// The scan's platform-free pieces: cleaning read points, which sub-paths the
// overlap engine may trust, and the order in which duplicate copies are met.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "host/clinic/clinic_scan.h"

namespace {

using qkclinic::DropRepeatedPoints;
using qkclinic::KeepOrder;
using qkclinic::ScannedShape;
using qkclinic::ScannedSubPath;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(ClinicScan, DropRepeatedPointsKeepsEachPointOnce) {
    struct Case {
        const char* what;
        std::vector<double> in;
        bool closed;
        std::vector<double> out;
    };
    const Case cases[] = {
        {"closed square back at its start", {0, 0, 10, 0, 10, 0, 10, 10, 0, 10, 0, 0}, true, {0, 0, 10, 0, 10, 10, 0, 10}},
        {"open run keeps its end on its start", {0, 0, 10, 0, 0, 0}, false, {0, 0, 10, 0, 0, 0}},
        {"closed pair keeps both", {0, 0, 5, 5, 0, 0}, true, {0, 0, 5, 5}},
        {"all points on one spot", {3, 4, 3, 4, 3, 4}, true, {3, 4}},
        {"a lone point is left alone", {3, 4}, false, {3, 4}},
    };
    for (const Case& c : cases) {
        std::vector<double> pts = c.in;
        DropRepeatedPoints(pts, c.closed);
        EXPECT_EQ(pts, c.out) << c.what;
    }
    // NaN differs from everything, itself included.
    std::vector<double> pts = {kNaN, 0, kNaN, 0, 1, 1};
    DropRepeatedPoints(pts, false);
    EXPECT_EQ(pts.size(), 6u);
}

TEST(ClinicScan, CurvesWhoseFlatteningFallsShortAreNotTrustedByTheOverlapEngine) {
    // A straight square (the program's length agrees), an arc-like run whose
    // length the program puts well above the polyline, one without a length.
    ScannedShape shape;
    shape.subPaths.push_back({{0, 0, 10, 0, 10, 10, 0, 10}, true, 40.0});
    shape.subPaths.push_back({{0, 0, 10, 10, 20, 0}, false, 31.4});
    shape.subPaths.push_back({{0, 0, 3, 4}, false, -1.0});
    qkclinic::OverlapState st;
    std::vector<int> owners;
    std::vector<int> counts;
    EXPECT_EQ(qkclinic::FeedOverlapEngine(st, 2, shape, 0.001, owners, counts), 1);
    ASSERT_EQ(st.paths.size(), 3u);
    EXPECT_TRUE(st.paths[0].eligible);
    EXPECT_FALSE(st.paths[1].eligible);
    EXPECT_TRUE(st.paths[2].eligible);
    EXPECT_DOUBLE_EQ(st.paths[2].length, 5.0);  // no length from the program: the polyline's
    EXPECT_EQ(owners, (std::vector<int>{2, 2, 2}));
    EXPECT_EQ(counts, (std::vector<int>{0, 0, 3}));

    ScannedShape unreadable;
    unreadable.unreadable = true;
    EXPECT_EQ(qkclinic::FeedOverlapEngine(st, 0, unreadable, 0.001, owners, counts), 0);
    EXPECT_EQ(st.paths.size(), 3u);
}

TEST(ClinicScan, KeepOrderMeetsTheBackmostCopyOfEachLayerFirst) {
    struct Case {
        const char* what;
        std::vector<int> z;
        std::vector<std::wstring> layer;
        std::vector<int> order;
    };
    const Case cases[] = {
        // Scan order front to back: z-orders 1, 2, 3; the back one (3) comes first.
        {"one layer", {1, 2, 3}, {L"A", L"A", L"A"}, {2, 1, 0}},
        {"z-orders decide over scan order", {3, 1, 2}, {L"A", L"A", L"A"}, {0, 2, 1}},
        {"an unread z-order keeps the scan order from the back", {3, 0, 2}, {L"A", L"A", L"A"}, {2, 1, 0}},
        // Layers by first appearance from the last scanned shape back.
        {"two layers", {1, 1, 2, 2}, {L"Top", L"Low", L"Top", L"Low"}, {3, 1, 2, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(KeepOrder(c.z, c.layer), c.order) << c.what;
}

}  // namespace
