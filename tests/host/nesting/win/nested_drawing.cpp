/*
 * Turns the macro runner's printed output into placement records and checks a nested drawing
 * against them with the tests' own geometry. CallOutputs pulls the numbers out of each matching
 * call's lines, and ReadPlacements builds on it, filing each record under its printed part number.
 * Points and Outline read a shape's leaves from a standin document. Points feeds the
 * point-by-point checks in SameShapeTurned and AsItWas, and Outline feeds the box, overlap and
 * distance checks. ExpectPartsOnTheirSheets joins these with the sheet boxes from SheetBorders,
 * indexed by each placement's 0-based sheet.
 */
#include "tests/host/nesting/win/nested_drawing.h"

#include <algorithm>
#include <cmath>

#include "standin/svg.h"

namespace qktest::nested {

// The printed results of the calls whose line starts with prefix: the
// call's result and each printed out-value.
std::vector<std::vector<double>> CallOutputs(const std::string& out, const std::string& prefix) {
    std::vector<std::vector<double>> all;
    std::size_t at = 0;
    // The search needs a newline before the prefix, so a call printed on the output's very first
    // line is not matched.
    while ((at = out.find("\n" + prefix, at)) != std::string::npos) {
        std::vector<double> v;
        // When no newline follows, eol is npos and the substr below runs to the end of the output.
        std::size_t eol = out.find('\n', at + 1);
        const std::string line = out.substr(at + 1, eol - at - 1);
        // The call's result is the text after the last "= ", so "QKH_GetPlacement(0) = 1" gives 1.
        v.push_back(std::stod(line.substr(line.rfind("= ") + 2)));
        // Each out-value is on a following line that starts with two spaces and '['; its number is
        // read from after "] ".
        while (eol != std::string::npos && out.compare(eol + 1, 3, "  [") == 0) {
            const std::size_t next = out.find('\n', eol + 1);
            const std::string item = out.substr(eol + 1, next - eol - 1);
            v.push_back(std::stod(item.substr(item.find("] ") + 2)));
            eol = next;
        }
        all.push_back(v);
        // The search resumes at the last line consumed, so its newline starts the next match; at
        // the end, out.size() ends the loop.
        at = eol == std::string::npos ? out.size() : eol;
    }
    return all;
}

// Every node and control point of the shape's leaves, in order.
std::vector<Vertex> Points(const standin::Document& d, int id) {
    std::vector<Vertex> pts;
    for (int leaf : d.Leaves(id))
        for (const standin::SubPathData& sp : d.Shape(leaf)->Shown().subPaths) {
            pts.push_back({sp.x, sp.y});
            // Per segment, a curve's two control points come before its end point, and this order
            // must be the same in both drawings for an index-by-index comparison.
            for (const standin::SegmentData& s : sp.segments) {
                if (s.curve) {
                    pts.push_back({s.c1x, s.c1y});
                    pts.push_back({s.c2x, s.c2y});
                }
                pts.push_back({s.x, s.y});
            }
        }
    return pts;
}

// The closed sub-paths of the shape's leaves, cubics in 64 steps.
std::vector<Ring> Outline(const standin::Document& d, int id) {
    std::vector<Ring> rings;
    for (int leaf : d.Leaves(id))
        for (const standin::SubPathData& sp : d.Shape(leaf)->Shown().subPaths) {
            // Open sub-paths are skipped, because only closed ones bound a region.
            if (!sp.closed) continue;
            Ring r{{sp.x, sp.y}};
            Vertex p{sp.x, sp.y};
            for (const standin::SegmentData& s : sp.segments) {
                // A line adds only its end point, while a cubic adds 64 samples from t = 1/64 to t
                // = 1, the last being its end point.
                const int steps = s.curve ? 64 : 1;
                for (int i = 1; i <= steps; ++i) {
                    const double t = static_cast<double>(i) / steps, u = 1 - t;
                    if (s.curve)
                        r.push_back({u * u * u * p.x + 3 * u * u * t * s.c1x + 3 * u * t * t * s.c2x + t * t * t * s.x,
                                     u * u * u * p.y + 3 * u * u * t * s.c1y + 3 * u * t * t * s.c2y + t * t * t * s.y});
                    else
                        r.push_back({s.x, s.y});
                }
                // The end point becomes the start of the next cubic's Bezier formula.
                p = {s.x, s.y};
            }
            // A ring that returns to its start drops the repeated point; for example, a square
            // drawn 0,0 to 10,0 to 10,10 to 0,10 to 0,0 ends with 4 vertices, not 5.
            if (r.size() > 1 && std::hypot(r.back().x - r.front().x, r.back().y - r.front().y) < 1e-9) r.pop_back();
            rings.push_back(std::move(r));
        }
    return rings;
}

namespace {
// Mirrored (x -> -x) first, then turned counter-clockwise.
Vertex Turn(Vertex v, double degrees, bool mirrored) {
    if (mirrored) v.x = -v.x;
    const double a = degrees * std::acos(-1.0) / 180.0;
    // Example: (1, 0) mirrored becomes (-1, 0), and turned 90 degrees it becomes (0, -1).
    return {v.x * std::cos(a) - v.y * std::sin(a), v.x * std::sin(a) + v.y * std::cos(a)};
}

}  // namespace

::testing::AssertionResult SameShapeTurned(const std::vector<Vertex>& before, const std::vector<Vertex>& after,
                                           double degrees, bool mirrored) {
    // An empty point list fails as well, since point 0 is needed as the reference.
    if (before.size() != after.size() || before.empty()) return ::testing::AssertionFailure() << "point counts differ";
    const Vertex t0 = Turn(before[0], degrees, mirrored);
    for (std::size_t i = 0; i < before.size(); ++i) {
        const Vertex t = Turn(before[i], degrees, mirrored);
        // Both sides are measured from their own point 0, so any shift between the drawings
        // cancels and only turn and mirror count.
        const double dx = (t.x - t0.x) - (after[i].x - after[0].x), dy = (t.y - t0.y) - (after[i].y - after[0].y);
        if (std::hypot(dx, dy) > 1e-6)
            return ::testing::AssertionFailure() << "point " << i << " is off by " << std::hypot(dx, dy);
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult AsItWas(const standin::Document& before, const standin::Document& after,
                                   const std::wstring& name) {
    const int was = before.FindByName(name), now = after.FindByName(name);
    // A name not found is reported by FindByName as 0, which the code treats as missing.
    if (!was || !now) return ::testing::AssertionFailure() << "no shape " << standin::ToUtf8(name);
    const std::vector<Vertex> a = Points(before, was), b = Points(after, now);
    if (a.size() != b.size()) return ::testing::AssertionFailure() << standin::ToUtf8(name) << ": point counts differ";
    for (std::size_t i = 0; i < a.size(); ++i)
        if (const double off = std::hypot(a[i].x - b[i].x, a[i].y - b[i].y); off > 1e-6)
            return ::testing::AssertionFailure() << standin::ToUtf8(name) << ": point " << i << " is off by " << off;
    return ::testing::AssertionSuccess();
}

Box BoxOf(const std::vector<Ring>& rings) { return qktest::BoxOf(rings); }

bool Overlap(const std::vector<Ring>& a, const std::vector<Ring>& b) {
    // True when either region's first vertex lies inside the other; both a and b must have a
    // non-empty first ring.
    return qktest::InsideRegion(b, a[0][0]) || qktest::InsideRegion(a, b[0][0]);
}


std::wstring PlacementCalls(int parts) {
    std::wstring calls;
    for (int i = 0; i < parts; ++i)
        calls += L" --call \"QKH_GetPlacement i:" + std::to_wstring(i) + L" out:i out:d out:d out:d out:i out:i out:i\"";
    return calls;
}

void ReadPlacements(const std::string& out, int parts, std::vector<Placement>& placements) {
    // Records start at their defaults, unplaced with sheet -1, and are overwritten as the printed
    // parts are read.
    placements.assign(static_cast<std::size_t>(parts), Placement{});
    const auto outs = CallOutputs(out, "QKH_GetPlacement(");
    ASSERT_EQ(outs.size(), static_cast<std::size_t>(parts));
    for (const auto& v : outs) {
        ASSERT_EQ(v.size(), 8u);
        // Each call's own result must be 1.
        ASSERT_EQ(v[0], 1);
        // v[1] is the 1-based part number, so printing order does not matter; part 3 is stored at
        // index 2.
        ASSERT_GE(v[1], 1);
        ASSERT_LE(v[1], parts);
        // The out-values are stored in the order x, y, angle, sheet, placed and mirrored, with the
        // last two true when nonzero.
        placements[static_cast<std::size_t>(v[1] - 1)] = {static_cast<int>(v[1]), v[2], v[3], v[4],
                                                          static_cast<int>(v[5]), v[6] != 0, v[7] != 0};
    }
}

std::vector<Box> SheetBorders(const standin::Document& d) {
    std::vector<Box> sheets;
    for (int id : d.PageShapes(1))
        if (d.Shape(id)->name == L"QNE_SheetBorder") {
            const standin::Box b = d.Bounds(id);
            // Inserting at the front gives the reverse of the order PageShapes lists the borders
            // in.
            sheets.insert(sheets.begin(), {b.left, b.bottom, b.right, b.top});
        }
    return sheets;
}

void ExpectSheets(const std::vector<Box>& sheets, const std::vector<Placement>& placements, double sheetW,
                  double sheetH) {
    int sheetCount = 0;
    // The number of sheets is the highest 0-based sheet plus one, so sheets 0, 0 and 2 expect
    // three borders.
    for (const Placement& p : placements) sheetCount = std::max(sheetCount, p.sheet + 1);
    ASSERT_EQ(static_cast<int>(sheets.size()), sheetCount);
    for (const Box& s : sheets) {
        EXPECT_NEAR(s.maxX - s.minX, sheetW, 1e-9);
        EXPECT_NEAR(s.maxY - s.minY, sheetH, 1e-9);
    }
}

void ExpectPartsOnTheirSheets(const standin::Document& before, const standin::Document& after,
                              const std::vector<std::wstring>& names, const std::vector<Placement>& placements,
                              const std::vector<Box>& sheets, double edgePad, double minDist, bool mirrorAllowed) {
    const int parts = static_cast<int>(names.size());
    ASSERT_EQ(placements.size(), names.size());
    std::vector<std::vector<Ring>> outlines(names.size());
    for (int k = 0; k < parts; ++k) {
        const std::wstring& name = names[static_cast<std::size_t>(k)];
        SCOPED_TRACE(standin::ToUtf8(name));
        const Placement& p = placements[static_cast<std::size_t>(k)];
        // The ASSERTs return from this function at the first failure, so later parts are not
        // checked once one fails.
        ASSERT_TRUE(p.placed);
        ASSERT_GE(p.sheet, 0);
        ASSERT_LT(p.sheet, static_cast<int>(sheets.size()));
        EXPECT_TRUE(mirrorAllowed || !p.mirrored);
        const int was = before.FindByName(name), now = after.FindByName(name);
        ASSERT_NE(was, 0);
        ASSERT_NE(now, 0);
        EXPECT_TRUE(SameShapeTurned(Points(before, was), Points(after, now), p.angle, p.mirrored));
        outlines[static_cast<std::size_t>(k)] = Outline(after, now);
        const Box box = BoxOf(outlines[static_cast<std::size_t>(k)]);
        const Box& sheet = sheets[static_cast<std::size_t>(p.sheet)];
        // At the placement's corner of its sheet (the engine measures the outline it was given,
        // flattened to 0.05 mm).
        EXPECT_NEAR(box.minX, sheet.minX + p.x, 0.06);
        EXPECT_NEAR(box.minY, sheet.minY + p.y, 0.06);
        // The outline's box must stay edgePad inside the sheet on all four sides, within the same
        // 0.06.
        EXPECT_GE(box.minX, sheet.minX + edgePad - 0.06);
        EXPECT_GE(box.minY, sheet.minY + edgePad - 0.06);
        EXPECT_LE(box.maxX, sheet.maxX - edgePad + 0.06);
        EXPECT_LE(box.maxY, sheet.maxY - edgePad + 0.06);
    }
    for (int a = 0; a < parts; ++a)
        for (int b = a + 1; b < parts; ++b) {
            // Only parts on the same sheet are compared. The numbers printed on failure are
            // 1-based part numbers, and the minimum distance allows 0.01 of slack.
            if (placements[static_cast<std::size_t>(a)].sheet != placements[static_cast<std::size_t>(b)].sheet) continue;
            EXPECT_FALSE(Overlap(outlines[static_cast<std::size_t>(a)], outlines[static_cast<std::size_t>(b)]))
                << a + 1 << " " << b + 1;
            EXPECT_GE(RegionDistance(outlines[static_cast<std::size_t>(a)], outlines[static_cast<std::size_t>(b)]),
                      minDist - 0.01)
                << a + 1 << " " << b + 1;
        }
}

}  // namespace qktest::nested
