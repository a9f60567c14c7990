// The nesting job: sheet, clearances, options, parts, results, the current
// layout, the caches, and the run control every search step reports through.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "engine/nfp_cache.h"
#include "engine/oriented_shape_cache.h"
#include "engine/portable/geometry.h"

namespace qne {

struct ShapeRecord;

// Percentage in, 0 to ask the search to stop.
using ProgressCallback = int (*)(int);

// The option codes keep the caller's int as it came (the API converts, never
// clamps), so a value outside the names acts as the code's rule says.

// The angles a part may take (RotationSetForPart); any other value acts as
// RightAngles.
enum class RotationMode : int { RightAngles = 0, None = 1, ZeroNinety = 2, ZeroOneEighty = 3, PrincipalAxes = 4 };

// The corner the parts gather towards; any other value acts as LowXLowY.
enum class GravityCorner : int { LowXLowY = 0, HighXLowY = 1, LowXHighY = 2, HighXHighY = 3 };

inline bool GathersAtHighX(GravityCorner c) { return c == GravityCorner::HighXLowY || c == GravityCorner::HighXHighY; }
inline bool GathersAtHighY(GravityCorner c) { return c == GravityCorner::LowXHighY || c == GravityCorner::HighXHighY; }

// The axis the layout grows along. Extents and scores take only AlongX as
// x; the raster scan takes every value but AlongY as x first.
enum class FillAxis : int { AlongY = 0, AlongX = 1 };

// What a run places: every part afresh; the pending parts into the gaps of
// the current layout from its first sheet on; the pending parts onto new
// sheets after the used ones (in container mode as FillGaps). Any other
// value acts as FillGaps.
enum class RunMode : int { Fresh = 0, FillGaps = 1, NewSheets = 2 };

// How a raster worker's try weighs the orientations: as the fill axis says,
// without the wrong-way penalty, or with the penalty across the axis.
enum class TryStrategy : int { Normal = 0, NoPenalty = 1, CrossPenalty = 2 };

struct EngineOptions {
    RotationMode rotationMode = RotationMode::RightAngles;
    double reserved = 15.0;  // stored and kept; nothing reads it
    GravityCorner gravityCorner = GravityCorner::LowXLowY;
    FillAxis fillAxis = FillAxis::AlongY;
    int useHoles = 0;
    int improve = 0;
    double seconds = 3.0;
    int tries = 4;
    int seed = 123456789;
    int compaction = 1;
    int allowMirror = 0;
    TryStrategy tryStrategy = TryStrategy::Normal;
};

struct PartInstance {
    int partId = 0;
    uint64_t shapeKey = 0;
    double netArea = 0.0;
    double sizeKey = 0.0;
};

struct PartPlacement {
    int partId = 0;
    double x = 0.0;
    double y = 0.0;
    double angle = 0.0;
    int mirrored = 0;
    int sheet = -1;
    int placed = 0;
};

struct PlacedItem {
    uint64_t shapeKey = 0;
    int orientationKey = 0;
    double x = 0.0;
    double y = 0.0;
    double w = 0.0;
    double h = 0.0;
    bool locked = false;
    int index = -1;
};

struct SheetLayout {
    std::vector<PlacedItem> items;
    double usedArea = 0.0;
    std::map<uint64_t, int64_t> failMemo;
};

struct NestJob {
    NestJob();
    ~NestJob();
    NestJob(const NestJob&) = delete;
    NestJob& operator=(const NestJob&) = delete;

    double sheetW = 1000.0;
    double sheetH = 1000.0;
    double margin = 0.0;
    double gap = 0.0;
    EngineOptions options;
    std::vector<PartInstance> parts;
    std::vector<int> pending;
    std::vector<PartPlacement> placements;
    std::vector<SheetLayout> sheets;
    std::map<uint64_t, std::unique_ptr<ShapeRecord>> shapes;

    OrientedShapeCache orientedShapes;
    NfpCache nfpCache;

    std::mt19937 rng{123456789u};
    // Read by the run thread at every report while the API thread may set it.
    std::atomic<ProgressCallback> progressCallback{nullptr};
    // Set by workers and callbacks, tested by every search loop.
    std::atomic<bool> abort{false};
    int64_t reportCounter = 0;
    double bestFitness = 0.0;
    bool deadlineOn = false;
    int64_t deadline = 0;  // steady clock, nanoseconds
    uint64_t containerKey = 0;
    double containerMargin = 0.0;
    double containerOffsetX = 0.0;
    double containerOffsetY = 0.0;
    int rasterMode = 0;
    int quality = 1;
    // QNE_SetHoleMinSpan may write it while a run reads it.
    std::atomic<double> holeMinSpan{0.0};

    const ShapeRecord* FindShape(uint64_t key) const;
};

// Allocates a job with every field at its default.
NestJob* NestJobInit();
void NestJobFree(NestJob* job);

// The process-wide current job; replaced only by the API thread while no
// background run is going.
NestJob* CurrentJob();
void SetCurrentJob(NestJob* job);

// Run control, beside the current job.
void SetAbortRequest(bool on);
bool AbortRequested();
void SetAsyncPercent(int percent);
int AsyncPercent();
bool IsWorkerThread();
void SetWorkerThread(bool on);

// Every search step reports through here and learns of a stop by the job's
// abort flag afterwards.
void ReportProgress(NestJob& job, int percent);

// Monotonic clock in nanoseconds, the unit of the job's deadline.
int64_t SteadyNowNs();
bool DeadlinePassed(const NestJob& job);

// Lower is better.
double LayoutFitness(const NestJob& job, const std::vector<SheetLayout>& sheets, int orderCount,
                     int placedCount);

}  // namespace qne
