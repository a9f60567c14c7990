// Pieces the Windows benchmarks share: a curve like a cut part's outline,
// and the clock.
#pragma once

#include <chrono>

#include "standin/model.h"

namespace qkbench {

using Clock = std::chrono::steady_clock;

inline double SecondsSince(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// A closed curve of eight segments, lines and cubics in turn, near (x, y).
inline standin::CurveData EightSegmentCurve(double x, double y) {
    standin::CurveData c;
    standin::SubPathData sp;
    sp.x = x, sp.y = y;
    const double pts[8][2] = {{10, 0}, {20, 5}, {20, 15}, {10, 20}, {0, 20}, {-5, 10}, {-3, 4}, {0, 0}};
    for (int i = 0; i < 8; ++i) {
        standin::SegmentData s;
        s.curve = i % 2 == 1;
        s.x = x + pts[i][0], s.y = y + pts[i][1];
        if (s.curve) {
            s.c1x = s.x - 3.0, s.c1y = s.y - 1.0;
            s.c2x = s.x - 1.0, s.c2y = s.y - 3.0;
        }
        sp.segments.push_back(s);
    }
    sp.closed = true;
    c.subPaths.push_back(sp);
    return c;
}

}  // namespace qkbench
