// Geometry the host relies on (Rotate, Flip, Duplicate, SetSize), the curve
// record round trip, and command groups with undo, all driven through the
// host's bridge and checked against references computed here.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <tuple>
#include <algorithm>

#include "host/framework/win/bridge.h"
#include "tests/standin/standin_util.h"

namespace {

using qkfw::DispatchRef;
using qktest::Points;
using qktest::World;

// A random curve shape: 1-3 sub-paths of 1-6 segments, lines and cubics,
// closed or open, within 0..200.
standin::CurveData RandomCurve(std::mt19937& rng) {
    // Coordinates are drawn from 0..200 and each sub-path gets 1..6 segments, so every curve has
    // at least one start point and one segment.
    std::uniform_real_distribution<double> coord(0.0, 200.0);
    std::uniform_int_distribution<int> count(1, 6);
    standin::CurveData c;
    const int paths = std::uniform_int_distribution<int>(1, 3)(rng);
    for (int p = 0; p < paths; ++p) {
        standin::SubPathData sp;
        sp.x = coord(rng), sp.y = coord(rng);
        const int n = count(rng);
        for (int i = 0; i < n; ++i) {
            standin::SegmentData s;
            // Roughly half the segments are cubics; the choice comes from the low bit of a raw
            // draw, separate from the coordinate distribution.
            s.curve = rng() % 2 == 0;
            s.c1x = coord(rng), s.c1y = coord(rng), s.c2x = coord(rng), s.c2y = coord(rng);
            // A straight segment has its control points zeroed after they are drawn. This keeps
            // the rng sequence the same for both kinds, and line segments always compare equal
            // regardless of unused controls.
            if (!s.curve) s.c1x = s.c1y = s.c2x = s.c2y = 0.0;
            s.x = coord(rng), s.y = coord(rng);
            sp.segments.push_back(s);
        }
        // Closedness is set through SetClosed rather than by writing the field.
        sp.SetClosed(rng() % 2 == 0);
        c.subPaths.push_back(sp);
    }
    return c;
}

// The tight box by dense sampling: a reference that shares nothing with the
// stand-in's closed-form extrema.
standin::Box SampledBox(const standin::CurveData& c) {
    // The reference box grows point by point from empty; each sub-path's start point is added
    // first, so a lone start point still counts.
    standin::Box b;
    for (const standin::SubPathData& sp : c.subPaths) {
        b.Add(sp.x, sp.y);
        // px, py carry the previous on-curve point, which is the first Bézier control for the next
        // cubic.
        double px = sp.x, py = sp.y;
        for (const standin::SegmentData& s : sp.segments) {
            if (s.curve)
                for (int i = 1; i < 4000; ++i) {
                    const double t = i / 4000.0, u = 1 - t;
                    // Bernstein form of the cubic: u³·P0 + 3u²t·C1 + 3ut²·C2 + t³·P3. For example,
                    // t = 0.5 gives weights 1/8, 3/8, 3/8, 1/8.
                    b.Add(u * u * u * px + 3 * u * u * t * s.c1x + 3 * u * t * t * s.c2x + t * t * t * s.x,
                          u * u * u * py + 3 * u * u * t * s.c1y + 3 * u * t * t * s.c2y + t * t * t * s.y);
                }
            // A segment's end point is added whether it is a line or a cubic, so lines contribute
            // only their ends.
            b.Add(s.x, s.y);
            px = s.x, py = s.y;
        }
    }
    return b;
}

// Wraps each number as a double argument in the given order and calls the member as a method. The
// return value is discarded; only the HRESULT reaches the caller.
HRESULT Call(IDispatch* obj, const wchar_t* name, std::initializer_list<double> args) {
    qkfw::InvokeArgs a;
    for (double v : args) a.Double(v);
    return qkfw::InvokeByName(obj, name, qkfw::kInvokeMethod, a, nullptr);
}

double Get(IDispatch* obj, const wchar_t* name) {
    // Starts as NaN, so a failed property read also makes any later EXPECT_NEAR against it fail,
    // besides the expectation naming the property.
    double v = std::nan("");
    EXPECT_TRUE(qkfw::GetPropertyDouble(obj, name, v)) << name;
    return v;
}

TEST(StandinGeometry, BoxesAreTightAroundCurves) {
    std::mt19937 rng(11);
    // Forty different random curves from a fixed seed keep the run repeatable.
    for (int round = 0; round < 40; ++round) {
        World w;
        const standin::CurveData c = RandomCurve(rng);
        const int id = w.doc->AddCurve(w.layer, c);
        DispatchRef s = DispatchRef::Adopt(w.Shape(id));
        const standin::Box ref = SampledBox(c);
        // Sampling can only fall short of the true extremes, by a hair.
        EXPECT_NEAR(Get(s.get(), L"LeftX"), ref.left, 1e-3);
        // The one-sided check uses 1e-12 of slack: the true left can never lie right of a sampled
        // point, since every sample lies on the curve.
        EXPECT_LE(Get(s.get(), L"LeftX"), ref.left + 1e-12);
        EXPECT_NEAR(Get(s.get(), L"RightX"), ref.right, 1e-3);
        EXPECT_GE(Get(s.get(), L"RightX"), ref.right - 1e-12);
        EXPECT_NEAR(Get(s.get(), L"BottomY"), ref.bottom, 1e-3);
        EXPECT_NEAR(Get(s.get(), L"TopY"), ref.top, 1e-3);
    }
}

TEST(StandinGeometry, RotateTurnsCounterClockwiseAboutTheBoxCentre) {
    std::mt19937 rng(5);
    // Random angles span two full turns each way, so results must wrap correctly past ±360.
    std::uniform_real_distribution<double> angle(-720.0, 720.0);
    for (int round = 0; round < 40; ++round) {
        World w;
        const standin::CurveData before = RandomCurve(rng);
        const int id = w.doc->AddCurve(w.layer, before);
        const standin::Box box = w.doc->Bounds(id);
        // The first four rounds use the exact quarter turns 0, 90, 180 and 270 before any random
        // angle is drawn.
        const double deg = round < 4 ? 90.0 * round : angle(rng);
        DispatchRef s = DispatchRef::Adopt(w.Shape(id));
        ASSERT_EQ(Call(s.get(), L"Rotate", {deg}), S_OK);
        const double t = deg * std::numbers::pi / 180.0;
        const double cx = box.CenterX(), cy = box.CenterY();
        // Points are compared by index, which relies on Rotate keeping the order and count of the
        // stored coordinates; the size check comes first so the loop cannot index past either
        // list.
        const auto was = Points(before), now = Points(w.doc->Shape(id)->geometry);
        ASSERT_EQ(was.size(), now.size());
        for (std::size_t i = 0; i < was.size(); ++i) {
            const double dx = was[i].first - cx, dy = was[i].second - cy;
            // Standard counter-clockwise rotation about the box centre (cx, cy). For deg = 90, cos
            // = 0 and sin = 1, so (dx, dy) maps to (−dy, dx); 1e-9 absorbs the inexact cos(π/2).
            EXPECT_NEAR(now[i].first, cx + std::cos(t) * dx - std::sin(t) * dy, 1e-9);
            EXPECT_NEAR(now[i].second, cy + std::sin(t) * dx + std::cos(t) * dy, 1e-9);
        }
    }
    // A point right of the centre goes up: counter-clockwise with y up.
    World w;
    // A single horizontal segment from (0,0) to (10,0), built in place; its box centre is (5,0).
    const int line = w.doc->AddCurve(w.layer, [] {
        standin::CurveData c;
        standin::SubPathData sp;
        sp.x = 0.0, sp.y = 0.0;
        standin::SegmentData s;
        s.x = 10.0, s.y = 0.0;
        sp.segments = {s};
        c.subPaths = {sp};
        return c;
    }());
    DispatchRef s = DispatchRef::Adopt(w.Shape(line));
    ASSERT_EQ(Call(s.get(), L"Rotate", {90.0}), S_OK);
    const standin::SubPathData& sp = w.doc->Shape(line)->geometry.subPaths[0];
    // Trace: the end point has dx = 5, dy = 0, and turns to (5 − 0, 0 + 5) = (5, 5). Exact
    // equality holds here because the expected values are whole numbers.
    EXPECT_EQ(sp.segments[0].x, 5.0);
    EXPECT_EQ(sp.segments[0].y, 5.0);
    // The start point has dx = −5 and goes to (5, −5); only its y is checked.
    EXPECT_EQ(sp.y, -5.0);
}

TEST(StandinGeometry, FlipMirrorsAboutTheBoxCentre) {
    std::mt19937 rng(7);
    // Axis is a bit mask: bit 1 mirrors x and bit 2 mirrors y, so axis 3 mirrors both. Each of the
    // three values gets ten random curves.
    for (int axis = 1; axis <= 3; ++axis) {
        for (int round = 0; round < 10; ++round) {
            World w;
            const standin::CurveData before = RandomCurve(rng);
            const int id = w.doc->AddCurve(w.layer, before);
            const standin::Box box = w.doc->Bounds(id);
            DispatchRef s = DispatchRef::Adopt(w.Shape(id));
            qkfw::InvokeArgs a;
            // Flip takes a long, so the argument is packed with Long and not through Call, which
            // only packs doubles.
            a.Long(axis);
            ASSERT_EQ(qkfw::InvokeByName(s.get(), L"Flip", qkfw::kInvokeMethod, a, nullptr), S_OK);
            const auto was = Points(before), now = Points(w.doc->Shape(id)->geometry);
            for (std::size_t i = 0; i < was.size(); ++i) {
                // A mirror about the centre is 2·c − v. For example, with the box spanning 20..60,
                // centre 40, a point at x = 25 goes to 55.
                const double x = (axis & 1) ? 2 * box.CenterX() - was[i].first : was[i].first;
                const double y = (axis & 2) ? 2 * box.CenterY() - was[i].second : was[i].second;
                EXPECT_NEAR(now[i].first, x, 1e-9);
                EXPECT_NEAR(now[i].second, y, 1e-9);
            }
            const standin::Box after = w.doc->Bounds(id);
            // Mirroring about its own centre maps the box onto itself, so left and top are
            // unchanged.
            EXPECT_NEAR(after.left, box.left, 1e-9);
            EXPECT_NEAR(after.top, box.top, 1e-9);
        }
    }
}

TEST(StandinGeometry, SetSizeScalesAboutTheBoxCentre) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> size(1.0, 300.0);
    for (int round = 0; round < 30; ++round) {
        World w;
        const standin::CurveData before = RandomCurve(rng);
        const int id = w.doc->AddCurve(w.layer, before);
        const standin::Box box = w.doc->Bounds(id);
        // A curve whose box has zero width or height cannot be scaled by a ratio, so that round is
        // skipped instead of dividing by zero.
        if (box.Width() <= 0.0 || box.Height() <= 0.0) continue;
        const double nw = size(rng), nh = size(rng);
        DispatchRef s = DispatchRef::Adopt(w.Shape(id));
        ASSERT_EQ(Call(s.get(), L"SetSize", {nw, nh}), S_OK);
        // SizeWidth and SizeHeight read back exactly the requested size, so the new box is the
        // requested one.
        EXPECT_NEAR(Get(s.get(), L"SizeWidth"), nw, 1e-9);
        EXPECT_NEAR(Get(s.get(), L"SizeHeight"), nh, 1e-9);
        const standin::Box after = w.doc->Bounds(id);
        EXPECT_NEAR(after.CenterX(), box.CenterX(), 1e-9);
        EXPECT_NEAR(after.CenterY(), box.CenterY(), 1e-9);
        const auto was = Points(before), now = Points(w.doc->Shape(id)->geometry);
        for (std::size_t i = 0; i < was.size(); ++i) {
            // Each coordinate scales away from the centre by new/old size. For example, with a box
            // of 10..30 (centre 20, width 20) and nw = 40, a point at x = 30 goes to 20 + 10·2 =
            // 40.
            EXPECT_NEAR(now[i].first, box.CenterX() + (was[i].first - box.CenterX()) * nw / box.Width(), 1e-9);
            EXPECT_NEAR(now[i].second, box.CenterY() + (was[i].second - box.CenterY()) * nh / box.Height(), 1e-9);
        }
    }
    // A horizontal line keeps its zero height and cannot be given one.
    World w;
    DispatchRef line;
    {
        // The line is made through the automation layer of the active document, the path a macro
        // would take, not by adding geometry to the model directly.
        DispatchRef layer = qkfw::GetPropertyObject(qkfw::GetPropertyObject(w.app, L"ActiveDocument").get(), L"ActiveLayer");
        qkfw::InvokeArgs a;
        // The four doubles are the two end points (0,0) and (10,0), so the line has zero height.
        a.Double(0).Double(0).Double(10).Double(0);
        line = qkfw::InvokeForObject(layer.get(), L"CreateLineSegment", qkfw::kInvokeMethod, a);
    }
    ASSERT_TRUE(line);
    // Setting the height to zero again is accepted, because it leaves the zero height as it is.
    EXPECT_EQ(Call(line.get(), L"SetSize", {20.0, 0.0}), S_OK);
    EXPECT_NEAR(Get(line.get(), L"SizeWidth"), 20.0, 1e-12);
    // Asking for a non-zero height on a zero-height box is refused as a dispatch exception, since
    // no scale factor can turn 0 into 5.
    EXPECT_EQ(Call(line.get(), L"SetSize", {20.0, 5.0}), DISP_E_EXCEPTION);
}

TEST(StandinGeometry, DuplicateLandsJustInFrontOfTheOriginal) {
    World w;
    // The same checks run for a top-level rectangle and for a member of a group, so Duplicate must
    // place the copy among the right siblings.
    for (const int id : {w.rect, w.groupA}) {
        // The sibling list is copied by value, because the duplicate changes the list the pointer
        // refers to.
        const std::vector<int> before = *w.doc->Siblings(id);
        DispatchRef s = DispatchRef::Adopt(w.Shape(id));
        qkfw::InvokeArgs a;
        // The two doubles are the offset of the copy: 2.5 in x and −1 in y.
        a.Double(2.5).Double(-1.0);
        DispatchRef copy = qkfw::InvokeForObject(s.get(), L"Duplicate", qkfw::kInvokeMethodOrGet, a);
        ASSERT_TRUE(copy);
        const int cid = standin::ShapeIdOf(copy.get());
        // The copy gets a new id above every id the World built, the group being the last of them.
        EXPECT_GT(cid, w.group);
        const std::vector<int>& after = *w.doc->Siblings(id);
        EXPECT_EQ(after.size(), before.size() + 1);
        int zo = 0, zc = 0;
        ASSERT_TRUE(qkfw::GetPropertyLong(s.get(), L"ZOrder", zo));
        ASSERT_TRUE(qkfw::GetPropertyLong(copy.get(), L"ZOrder", zc));
        // The copy's ZOrder is exactly one below the original's, so it sits directly next to it in
        // the stacking order.
        EXPECT_EQ(zc + 1, zo);
        EXPECT_EQ(w.doc->Shape(cid)->parent, w.doc->Shape(id)->parent);
        const auto orig = Points(w.doc->Shape(id)->geometry), dup = Points(w.doc->Shape(cid)->geometry);
        ASSERT_EQ(orig.size(), dup.size());
        for (std::size_t i = 0; i < orig.size(); ++i) {
            // The offset is checked per point with DOUBLE_EQ: the copy is the original shifted,
            // not rebuilt.
            EXPECT_DOUBLE_EQ(dup[i].first, orig[i].first + 2.5);
            EXPECT_DOUBLE_EQ(dup[i].second, orig[i].second - 1.0);
        }
        // Fill and name carry over unchanged.
        EXPECT_EQ(w.doc->Shape(cid)->fill, w.doc->Shape(id)->fill);
        EXPECT_EQ(w.doc->Shape(cid)->name, w.doc->Shape(id)->name);
    }
    // A group comes over with copies of its members.
    DispatchRef g = DispatchRef::Adopt(w.Shape(w.group));
    // Called with no arguments, so no offset is given here.
    DispatchRef copy = qkfw::InvokeForObject(g.get(), L"Duplicate", qkfw::kInvokeMethodOrGet, nullptr, 0);
    ASSERT_TRUE(copy);
    const standin::ShapeRecord* c = w.doc->Shape(standin::ShapeIdOf(copy.get()));
    // The group now holds groupA, the copy of groupA made in the loop above, and groupB.
    ASSERT_EQ(c->children.size(), 3u);  // groupA, its copy and groupB
    for (int k : c->children) {
        EXPECT_EQ(w.doc->Shape(k)->parent, c->id);
        // None of the copy's children appear in the original group, so members are duplicated, not
        // shared between the two groups.
        EXPECT_EQ(std::count(w.doc->Shape(w.group)->children.begin(), w.doc->Shape(w.group)->children.end(), k), 0);
    }
}

TEST(StandinGeometry, LengthsFollowTheDocumentUnit) {
    World w;
    // The unit is switched on the model directly; the bridge converts every length it reads or
    // writes from then on.
    w.doc->unit = standin::kUnitInch;
    DispatchRef s = DispatchRef::Adopt(w.Shape(w.rect));
    // The rectangle is 30 model units wide, and the test reads it as 30/25.4 inches, so model
    // lengths are in millimetres.
    EXPECT_NEAR(Get(s.get(), L"SizeWidth"), 30.0 / 25.4, 1e-12);
    ASSERT_EQ(Call(s.get(), L"Move", {1.0, 0.0}), S_OK);
    // A move of 1 inch shifts the left edge from 10 by 25.4 model units.
    EXPECT_NEAR(w.doc->Bounds(w.rect).left, 10.0 + 25.4, 1e-9);
    ASSERT_EQ(qkfw::PutPropertyDouble(qkfw::GetPropertyObject(s.get(), L"Outline").get(), L"Width", 0.1), S_OK);
    // The outline width goes through the same conversion: 0.1 inch is stored as 2.54.
    EXPECT_NEAR(w.doc->Shape(w.rect)->outline.width, 2.54, 1e-12);
}

// ---- curve records --------------------------------------------------------------

qkfw::CurveInfoRecord Rec(double x, double y, int type, int flags) {
    qkfw::CurveInfoRecord r;
    r.x = x, r.y = y, r.elementType = type, r.flags = flags;
    return r;
}

TEST(StandinCurveRecords, ACurveReadsAsItsRecords) {
    World w;
    // The Curve object of World's sample curve shape, read through the bridge.
    DispatchRef curve = qkfw::GetPropertyObject(DispatchRef::Adopt(w.Shape(w.curve)).get(), L"Curve");
    std::vector<qkfw::CurveInfoRecord> recs;
    ASSERT_TRUE(qkfw::GetCurveRecords(curve.get(), recs));
    // Eight records describe the sample curve: six for its first sub-path and two for the second.
    // The record values are compared exactly as given.
    const std::vector<qkfw::CurveInfoRecord> expected = {
        Rec(50, 100, 0, 140), Rec(80, 100, 1, 132), Rec(90, 100, 3, 128), Rec(90, 130, 3, 128),
        Rec(80, 130, 2, 132), Rec(50, 100, 1, 136), Rec(60, 150, 0, 132), Rec(70, 160, 1, 132),
    };
    ASSERT_EQ(recs.size(), expected.size());
    for (std::size_t i = 0; i < recs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(recs[i].x, expected[i].x);
        EXPECT_EQ(recs[i].y, expected[i].y);
        EXPECT_EQ(recs[i].elementType, expected[i].elementType);
        EXPECT_EQ(recs[i].flags, expected[i].flags);
        // The reserved field is always written as zero.
        EXPECT_EQ(recs[i].reserved, 0);
    }
}

TEST(StandinCurveRecords, RecordsWrittenBackLeaveTheCurveAsItWas) {
    std::mt19937 rng(17);
    // Millimetres are the model's own unit, so no conversion happens; inches force a divide and
    // multiply by 25.4 on the way out and back.
    for (int unit : {standin::kUnitMillimetre, standin::kUnitInch}) {
        for (int round = 0; round < 25; ++round) {
            World w;
            w.doc->unit = unit;
            const standin::CurveData before = RandomCurve(rng);
            const int id = w.doc->AddCurve(w.layer, before);
            DispatchRef curve = qkfw::GetPropertyObject(DispatchRef::Adopt(w.Shape(id)).get(), L"Curve");
            std::vector<qkfw::CurveInfoRecord> recs;
            ASSERT_TRUE(qkfw::GetCurveRecords(curve.get(), recs));
            // The records read out are written straight back unchanged.
            ASSERT_EQ(qkfw::PutCurveRecords(curve.get(), recs), S_OK);
            const standin::CurveData& after = w.doc->Shape(id)->geometry;
            if (unit == standin::kUnitMillimetre) {
                // Without conversion the round trip must reproduce the curve exactly, including
                // closedness and the zeroed controls of lines.
                EXPECT_EQ(after, before);
                continue;
            }
            // Through inches the structure stays and coordinates move by rounding only.
            ASSERT_EQ(after.subPaths.size(), before.subPaths.size());
            for (std::size_t p = 0; p < after.subPaths.size(); ++p) {
                EXPECT_EQ(after.subPaths[p].closed, before.subPaths[p].closed);
                EXPECT_EQ(after.subPaths[p].segments.size(), before.subPaths[p].segments.size());
            }
            const auto a = Points(after), b = Points(before);
            for (std::size_t i = 0; i < a.size(); ++i) {
                // With inches, each coordinate may differ only by floating-point rounding, within
                // 1e-12 on values up to 200.
                EXPECT_NEAR(a[i].first, b[i].first, 1e-12);
                EXPECT_NEAR(a[i].second, b[i].second, 1e-12);
            }
        }
    }
}

TEST(StandinCurveRecords, CircleRecordsMakeOneClosedSubPathPerCircle) {
    World w;
    DispatchRef doc = qkfw::GetPropertyObject(w.app, L"ActiveDocument");
    qkfw::InvokeArgs da;
    da.Object(doc.get());
    DispatchRef curve = qkfw::InvokeForObject(w.app, L"CreateCurve", qkfw::kInvokeMethod, da);
    ASSERT_TRUE(curve);
    // An empty curve still carries the record description.
    IRecordInfo* info = qkfw::GetCurveRecordInfo(curve.get());
    ASSERT_NE(info, nullptr);
    info->Release();
    qkfw::InvokeArgs sa;
    sa.Double(0.0).Double(0.0);
    // A sub-path is started at the origin first, yet the result holds only the two circles, so
    // putting records replaces everything the curve held.
    ASSERT_TRUE(qkfw::InvokeForObject(curve.get(), L"CreateSubPath", qkfw::kInvokeMethod, sa));
    // k·r is the handle length that makes one cubic approximate a quarter circle of radius r.
    const double k = 0.5522847498307936;
    std::vector<qkfw::CurveInfoRecord> recs;
    // Each circle takes thirteen records: a start point, then four quarter arcs of two control
    // points and an end point each, ending back at the start.
    for (const auto& [cx, cy, r] : {std::tuple{10.0, 10.0, 5.0}, std::tuple{30.0, 10.0, 2.0}}) {
        recs.push_back(Rec(cx + r, cy, 0, 140));
        recs.push_back(Rec(cx + r, cy + k * r, 3, 128));
        recs.push_back(Rec(cx + k * r, cy + r, 3, 128));
        recs.push_back(Rec(cx, cy + r, 2, 132));
        recs.push_back(Rec(cx - k * r, cy + r, 3, 128));
        recs.push_back(Rec(cx - r, cy + k * r, 3, 128));
        recs.push_back(Rec(cx - r, cy, 2, 132));
        recs.push_back(Rec(cx - r, cy - k * r, 3, 128));
        recs.push_back(Rec(cx - k * r, cy - r, 3, 128));
        recs.push_back(Rec(cx, cy - r, 2, 132));
        recs.push_back(Rec(cx + k * r, cy - r, 3, 128));
        recs.push_back(Rec(cx + r, cy - k * r, 3, 128));
        recs.push_back(Rec(cx + r, cy, 2, 136));
    }
    ASSERT_EQ(qkfw::PutCurveRecords(curve.get(), recs), S_OK);
    DispatchRef layer = qkfw::GetPropertyObject(doc.get(), L"ActiveLayer");
    qkfw::InvokeArgs la;
    la.Object(curve.get());
    // The layer turns the built curve into a shape, and its model record is then looked up by the
    // id the bridge reports.
    DispatchRef shape = qkfw::InvokeForObject(layer.get(), L"CreateCurve", qkfw::kInvokeMethod, la);
    ASSERT_TRUE(shape);
    const standin::CurveData& g = w.doc->Shape(standin::ShapeIdOf(shape.get()))->geometry;
    ASSERT_EQ(g.subPaths.size(), 2u);
    for (const standin::SubPathData& sp : g.subPaths) {
        EXPECT_TRUE(sp.closed);
        EXPECT_EQ(sp.segments.size(), 4u);
        // Four segments that end on the start point give four nodes, not five, because the closing
        // node coincides with the first.
        EXPECT_EQ(sp.NodeCount(), 4);
    }
    EXPECT_EQ(qkfw::GetCountProperty(qkfw::GetPropertyObject(qkfw::GetPropertyObject(shape.get(), L"Curve").get(), L"SubPaths").get()), 2);
    std::vector<qkfw::CurveInfoRecord> back;
    ASSERT_TRUE(qkfw::GetCurveRecords(qkfw::GetPropertyObject(shape.get(), L"Curve").get(), back));
    ASSERT_EQ(back.size(), recs.size());
    // Reading the records back gives the same values, types and flags that were put in.
    for (std::size_t i = 0; i < back.size(); ++i) {
        EXPECT_EQ(back[i].x, recs[i].x);
        EXPECT_EQ(back[i].y, recs[i].y);
        EXPECT_EQ(back[i].elementType, recs[i].elementType);
        EXPECT_EQ(back[i].flags, recs[i].flags);
    }
}

TEST(StandinCurveRecords, MalformedRecordsAreRefusedAndChangeNothing) {
    // Each entry is a record list the bridge must reject; the third has three control points in a
    // row and the sixth a NaN x.
    const std::vector<std::vector<qkfw::CurveInfoRecord>> bad = {
        {Rec(0, 0, 1, 132), Rec(1, 1, 1, 132)},                      // no start
        {Rec(0, 0, 0, 132), Rec(1, 0, 3, 128), Rec(1, 1, 2, 132)},  // one control point
        {Rec(0, 0, 0, 132), Rec(1, 0, 3, 128), Rec(1, 0, 3, 128), Rec(1, 0, 3, 128), Rec(1, 1, 2, 132)},
        {Rec(0, 0, 0, 132), Rec(1, 0, 3, 128), Rec(1, 1, 1, 132)},  // a line after a control point
        {Rec(0, 0, 0, 132), Rec(1, 0, 7, 132)},                      // no such element
        {Rec(0, 0, 0, 132), Rec(std::nan(""), 0, 1, 132)},
        {Rec(0, 0, 0, 132), Rec(1, 0, 3, 128), Rec(2, 0, 3, 128)},  // controls left open at the end
    };
    for (std::size_t i = 0; i < bad.size(); ++i) {
        SCOPED_TRACE(i);
        World w;
        DispatchRef curve = qkfw::GetPropertyObject(DispatchRef::Adopt(w.Shape(w.curve)).get(), L"Curve");
        // Any failing HRESULT is enough here; the specific code is not pinned down.
        EXPECT_TRUE(FAILED(qkfw::PutCurveRecords(curve.get(), bad[i])));
        // Rejection happens before any change, so the curve still equals a freshly built sample
        // curve.
        EXPECT_EQ(w.doc->Shape(w.curve)->geometry, World::SampleCurve());
    }
}

TEST(StandinCurveRecords, TheCountArgumentLimitsTheElementsTaken) {
    World w;
    DispatchRef curve = qkfw::GetPropertyObject(DispatchRef::Adopt(w.Shape(w.curve)).get(), L"Curve");
    std::vector<qkfw::CurveInfoRecord> recs;
    ASSERT_TRUE(qkfw::GetCurveRecords(curve.get(), recs));
    IRecordInfo* info = qkfw::GetCurveRecordInfo(curve.get());
    ASSERT_NE(info, nullptr);
    // One array is built from all eight records of the sample curve.
    SAFEARRAY* all = qkfw::CreateCurveRecordArray(info, recs.data(), recs.size());
    // A count of 6 takes only the first sub-path's records, so the curve keeps one sub-path.
    ASSERT_EQ(qkfw::PutCurveRecordArray(curve.get(), all, 6), S_OK);  // the closed sub-path only
    EXPECT_EQ(w.doc->Shape(w.curve)->geometry.subPaths.size(), 1u);
    SAFEARRAY* again = qkfw::CreateCurveRecordArray(info, recs.data(), recs.size());
    // A count of 9 is more than the eight records in the array and is refused.
    EXPECT_TRUE(FAILED(qkfw::PutCurveRecordArray(curve.get(), again, 9)));
    info->Release();
    // The refused call left the one-sub-path result of the earlier call in place.
    EXPECT_EQ(w.doc->Shape(w.curve)->geometry.subPaths.size(), 1u);
}

// ---- command groups and undo ---------------------------------------------------

TEST(StandinUndo, ACommandGroupIsOneStepThatUndoTakesBackExactly) {
    World w;
    // The change is made on the model directly, before MarkClean and the snapshot, so it is part
    // of the state that Undo must return to.
    w.doc->Edit(w.curve)->effects = 1;
    w.doc->MarkClean();
    // The snapshot covers the drawing only; the document unit is kept apart from it.
    const standin::Drawing before = w.doc->drawing();
    DispatchRef doc = qkfw::GetPropertyObject(w.app, L"ActiveDocument");
    // The unit switch lies outside the group, as the tools place it.
    ASSERT_EQ(qkfw::PutPropertyLong(doc.get(), L"Unit", standin::kUnitMillimetre), S_OK);
    ASSERT_EQ(qkfw::InvokeMethodWithText(doc.get(), L"BeginCommandGroup", L"Shape Fill"), S_OK);
    {
        DispatchRef rect = DispatchRef::Adopt(w.Shape(w.rect));
        DispatchRef curve = DispatchRef::Adopt(w.Shape(w.curve));
        // The edits below cover moving, rotating, renaming, fill, duplicating, conversion,
        // records, combining, ungrouping, a new layer with a shape, outline width and deletion,
        // all inside the one outer group.
        ASSERT_EQ(Call(rect.get(), L"Move", {3.0, 4.0}), S_OK);
        ASSERT_EQ(Call(rect.get(), L"Rotate", {33.0}), S_OK);
        ASSERT_EQ(qkfw::PutPropertyString(rect.get(), L"Name", L"moved"), S_OK);
        ASSERT_EQ(qkfw::InvokeByName(qkfw::GetPropertyObject(rect.get(), L"Fill").get(), L"ApplyNoFill",
                                    qkfw::kInvokeMethod, nullptr, 0, nullptr),
                  S_OK);
        ASSERT_TRUE(qkfw::InvokeForObject(curve.get(), L"Duplicate", qkfw::kInvokeMethodOrGet, nullptr, 0));
        ASSERT_EQ(qkfw::InvokeByName(curve.get(), L"ConvertToCurves", qkfw::kInvokeMethod, nullptr, 0, nullptr), S_OK);
        ASSERT_EQ(qkfw::PutCurveRecords(qkfw::GetPropertyObject(curve.get(), L"Curve").get(),
                                       std::vector<qkfw::CurveInfoRecord>{Rec(0, 0, 0, 132), Rec(5, 5, 1, 132)}),
                  S_OK);
        // A nested group folds into the outer one.
        ASSERT_EQ(qkfw::InvokeMethodWithText(doc.get(), L"BeginCommandGroup", L"inner"), S_OK);
        DispatchRef range = qkfw::GetPropertyObject(w.app, L"ActiveSelectionRange");
        ASSERT_TRUE(qkfw::InvokeForObject(range.get(), L"Combine", qkfw::kInvokeMethodOrGet, nullptr, 0));
        ASSERT_EQ(qkfw::InvokeByName(doc.get(), L"EndCommandGroup", qkfw::kInvokeMethod, nullptr, 0, nullptr), S_OK);
        ASSERT_EQ(qkfw::InvokeByName(DispatchRef::Adopt(w.Shape(w.group)).get(), L"Ungroup", qkfw::kInvokeMethod,
                                    nullptr, 0, nullptr),
                  S_OK);
        DispatchRef page = qkfw::GetPropertyObject(doc.get(), L"ActivePage");
        qkfw::InvokeArgs la;
        la.Text(L"Path Clinic Markers");
        // The new layer and the ellipse on it are also inside the group, so Undo must remove both.
        DispatchRef markers = qkfw::InvokeForObject(page.get(), L"CreateLayer", qkfw::kInvokeMethodOrGet, la);
        ASSERT_TRUE(markers);
        ASSERT_EQ(qkfw::PutPropertyBool(markers.get(), L"Printable", false), S_OK);
        qkfw::InvokeArgs ea;
        ea.Double(1.0).Double(1.0).Double(0.5);
        ASSERT_TRUE(qkfw::InvokeForObject(markers.get(), L"CreateEllipse2", qkfw::kInvokeMethodOrGet, ea));
        ASSERT_EQ(qkfw::PutPropertyDouble(qkfw::GetPropertyObject(DispatchRef::Adopt(w.Shape(w.groupA)).get(), L"Outline").get(),
                                         L"Width", 1.5),
                  S_OK);
        ASSERT_EQ(qkfw::InvokeByName(DispatchRef::Adopt(w.Shape(w.groupB)).get(), L"Delete", qkfw::kInvokeMethod,
                                    nullptr, 0, nullptr),
                  S_OK);
    }
    ASSERT_EQ(qkfw::InvokeByName(doc.get(), L"EndCommandGroup", qkfw::kInvokeMethod, nullptr, 0, nullptr), S_OK);
    ASSERT_EQ(qkfw::PutPropertyLong(doc.get(), L"Unit", standin::kUnitInch), S_OK);

    // Neither unit switch, before or after the group, counts as a change outside groups.
    EXPECT_EQ(w.doc->ChangesOutsideGroups(), 0);
    ASSERT_EQ(w.doc->UndoCount(), 1u);
    // The single undo step carries the name given to the outer Begin, "Shape Fill", not "inner".
    EXPECT_EQ(w.doc->LastUndoName(), L"Shape Fill");
    EXPECT_NE(w.doc->drawing(), before);
    ASSERT_TRUE(w.doc->Undo());
    // One Undo brings back the whole drawing as it was, including the deleted and ungrouped
    // shapes.
    EXPECT_EQ(w.doc->drawing(), before);
    // The unit set after the group survives Undo, because it is not part of the drawing.
    EXPECT_EQ(w.doc->unit, standin::kUnitInch);  // not part of the drawing
    // Nothing remains to undo, so a second Undo reports false.
    EXPECT_FALSE(w.doc->Undo());

    // The call log shows the bracket opened and closed once each at the outside.
    const auto& log = w.model->session().log;
    // The session log records both Begin calls and both End calls made through the bridge, inner
    // and outer alike.
    EXPECT_EQ(log.Count(L"BeginCommandGroup", standin::CallKind::Method), 2u);
    EXPECT_EQ(log.Count(L"EndCommandGroup", standin::CallKind::Method), 2u);
}

TEST(StandinUndo, ChangesOutsideACommandGroupAreCounted) {
    World w;
    DispatchRef rect = DispatchRef::Adopt(w.Shape(w.rect));
    ASSERT_EQ(Call(rect.get(), L"Move", {1.0, 1.0}), S_OK);
    // A Move outside any group is counted once as an outside change.
    EXPECT_EQ(w.doc->ChangesOutsideGroups(), 1);
    // Reading and selecting change nothing.
    Get(rect.get(), L"LeftX");
    // Selecting through the bridge adds no change and no undo step.
    ASSERT_EQ(qkfw::InvokeByName(rect.get(), L"CreateSelection", qkfw::kInvokeMethod, nullptr, 0, nullptr), S_OK);
    EXPECT_EQ(w.doc->ChangesOutsideGroups(), 1);
    // Edits outside a group do not create undo steps.
    EXPECT_EQ(w.doc->UndoCount(), 0u);
}

}  // namespace

namespace {

// Every live shape sits once in its parent's list, groups are never empty,
// members share their group's layer, the selection holds live shapes only.
void ExpectSoundTree(const standin::Document& d) {
    // Each check is run for every live shape, with its sibling list looked up by id.
    for (int id : d.AllShapes()) {
        const standin::ShapeRecord* r = d.Shape(id);
        const std::vector<int>* sib = d.Siblings(id);
        // ASSERT here only leaves this helper, so the caller has to check HasFailure itself.
        ASSERT_NE(sib, nullptr);
        EXPECT_EQ(std::count(sib->begin(), sib->end(), id), 1) << id;
        if (r->parent) {
            // Only a group can be a parent; a zero parent means the shape sits directly on a
            // layer.
            EXPECT_EQ(d.Shape(r->parent)->type, standin::kGroupShape);
        }
        if (r->type == standin::kGroupShape) {
            EXPECT_FALSE(r->children.empty()) << id;
        }
        for (int c : r->children) {
            ASSERT_NE(d.Shape(c), nullptr);
            EXPECT_EQ(d.Shape(c)->parent, id);
            // A child must live on the same layer as its group.
            EXPECT_EQ(d.Shape(c)->layer, r->layer);
        }
    }
    // Deleted shapes must also have left the selection.
    for (int s : d.Selection()) EXPECT_NE(d.Shape(s), nullptr);
}

TEST(StandinModel, RandomEditsKeepTheTreeSoundAndUndoRestoresIt) {
    std::mt19937 rng(9);
    for (int round = 0; round < 60; ++round) {
        // Each round builds a fresh model with its own session and no bridge, working on the model
        // alone.
        standin::Document d(std::make_shared<standin::Session>());
        // One layer from page 1 and a second added one, so edits can mix shapes across layers.
        const int layers[2] = {d.Page(1)->layers[0], d.AddLayer(1, L"two")};
        // Ten overlapping 5×5 rectangles are spread at random over the two layers.
        for (int i = 0; i < 10; ++i) d.AddRectangle(layers[rng() % 2], i, i, 5, 5);
        d.MarkClean();
        for (int group = 0; group < 6; ++group) {
            // The drawing is saved before each group, so a later Undo can be compared against it.
            const standin::Drawing before = d.drawing();
            d.BeginCommandGroup(L"edit");
            for (int op = 0; op < 30; ++op) {
                // The id list is taken again before every operation, because the one before may
                // have added or removed shapes.
                const std::vector<int> all = d.AllShapes();
                if (all.empty()) break;
                // Picks may repeat, so Group and Combine can receive the same id more than once,
                // and shapes from both layers.
                auto pick = [&] { return all[rng() % all.size()]; };
                std::vector<int> ids;
                switch (rng() % 9) {
                case 0: d.Duplicate(pick(), 1, 1); break;
                case 1: d.Delete(pick()); break;
                case 2:
                    // The count runs from rng()%4 down to 0 inclusive, which gives one to four
                    // ids.
                    for (int k = static_cast<int>(rng() % 4); k >= 0; --k) ids.push_back(pick());
                    d.Group(ids);
                    break;
                case 3: d.Ungroup(pick()); break;
                case 4:
                    // Combine gets one to three ids the same way.
                    for (int k = static_cast<int>(rng() % 3); k >= 0; --k) ids.push_back(pick());
                    d.Combine(ids);
                    break;
                case 5: d.Transform(pick(), standin::Affine::Rotate(33, 1, 2)); break;
                case 6: d.ConvertToCurves(pick()); break;
                case 7: d.Select(pick(), rng() % 2 == 0); break;
                case 8: d.AddEllipse(layers[rng() % 2], 3, 3, 2, 1); break;
                }
                ExpectSoundTree(d);
                // Stops the whole test at the first broken tree, which keeps a failure from
                // flooding the output with repeated errors.
                if (HasFailure()) return;
            }
            ASSERT_TRUE(d.EndCommandGroup());
            // About half the groups are undone at once, each of which must restore the drawing
            // from before that group.
            if (rng() % 2) {
                ASSERT_TRUE(d.Undo());
                EXPECT_EQ(d.drawing(), before);
            }
        }
        // All edits went through command groups, so no change was counted outside one.
        EXPECT_EQ(d.ChangesOutsideGroups(), 0);
    }
}

}  // namespace
