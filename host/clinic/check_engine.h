// Path Clinic's check engine: open/closed classification, metrics, duplicate
// copies and edge crossings over flattened shapes, in millimetres.
// Pure geometry: no automation calls, no texts, no locks; one calling thread.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/portable/geom_types.h"

namespace qkclinic {

using qne::Vertex;

inline constexpr double kDefaultJoinTol = 0.05;
inline constexpr int kMaxCheckHits = 3000;

struct CheckSubPath {
    int32_t first = 0;  // index of its first point in the shape's point list
    int32_t last = 0;   // index of its last point
    bool closed = false;        // caller's flag, or end-to-start gap <= joinTol
    bool callerClosed = false;  // caller's flag alone
    double length = 0.0;        // closing segment included when closed
    double area = 0.0;          // |shoelace| / 2, closing pair always included
};

struct CheckShape {
    int32_t id = 0;
    int32_t empty = 1;
    std::vector<Vertex> points;  // all sub-paths one after another
    std::vector<CheckSubPath> subPaths;
    int32_t openCount = 0;
    int32_t closedCount = 0;
    qne::Box box = qne::kZeroBox;  // over all points; 0s when empty
    double length = 0.0;
    double closedArea = 0.0;
};

struct CheckEdge : qne::Segment {
    int32_t shape = 0;   // index into shapes
    int32_t serial = 0;  // sub-path serial, from 1 over all non-empty shapes
    int32_t k = 0;       // number among the kept edges of its sub-path
    int32_t n = 0;       // kept edges of its sub-path
    uint8_t closed = 0;
};

struct CheckHit {
    double x = 0.0;
    double y = 0.0;
    int32_t kind = 0;  // PC_HIT_BETWEEN_SHAPES or PC_HIT_WITHIN_SHAPE
};

struct CheckEngineState {
    double joinTol = kDefaultJoinTol;
    std::vector<CheckShape> shapes;
    std::vector<CheckEdge> edges;
    std::vector<CheckHit> hits;
    uint8_t overflow = 0;
    std::vector<int32_t> groupOf;  // empty until the first duplicate search
};

// joinTol as the engine keeps it: negative or NaN gives the default.
double NormalisedJoinTol(double joinTol);

// Stores one shape (always, so indices follow the caller's list); returns its index.
int AddCheckShape(CheckEngineState& st, int id, const double* xy, const int* pointCounts,
                  const int* closedFlags, int subPathCount);

// PC_CLASS_CLOSED, PC_CLASS_OPEN, PC_CLASS_MIXED, or PC_CLASS_NONE for a bad
// index or an empty shape.
int ClassifyShape(const CheckEngineState& st, int index, bool byStoredFlagOnly);

// Groups duplicate copies into st.groupOf; returns the number of groups.
int FindDuplicates(CheckEngineState& st, bool samePlace, double tol);

// Refills st.hits (and st.edges when a flag is set); returns the number of hits.
int FindIntersections(CheckEngineState& st, bool betweenShapes, bool selfCrossings, double tol);

}  // namespace qkclinic
