// Engine jobs for the tests: a job owned by one test, the book of the rings
// each part was added with, the layout fingerprint that builds compare, and
// the worker count pinned for a test.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/job.h"
#include "tests/support/geometry.h"

namespace qktest {

// Owns a fresh job for one test.
struct ScopedJob {
    qne::NestJob* job = qne::NestJobInit();
    ScopedJob() = default;
    ScopedJob(double w, double h, double margin = 0, double gap = 0);
    ~ScopedJob();
    ScopedJob(const ScopedJob&) = delete;
    ScopedJob& operator=(const ScopedJob&) = delete;
    qne::NestJob& operator*() { return *job; }
    qne::NestJob* operator->() { return job; }
};

// The rings of every part as the test added it.
class PartBook {
public:
    // Adds the part to the job and keeps its rings; the part's index.
    int Add(qne::NestJob& job, int partId, std::vector<Ring> rings);
    const std::vector<Ring>& Rings(int index) const { return rings_[static_cast<size_t>(index)]; }
    size_t size() const { return rings_.size(); }

private:
    std::vector<std::vector<Ring>> rings_;
};

// A seeded job: the sheet, the search's options and `count` parts of one
// kind drawn from the seed.
struct JobPlan {
    const char* name;
    PartKind kind;
    int count;
    double sheetW, sheetH, margin, gap;
    int corner, fillAxis, rotationMode, allowMirror, useHoles;
    uint32_t seed;
};

// Sets the plan's sheet and options, then adds its parts (ids from 1000) to
// the job and the book. Options the plan does not name are the caller's to
// set first: adding a part reads them.
void BuildJob(const JobPlan& plan, qne::NestJob& job, PartBook& book);

// A hash of every placement and the fitness, to the bit: builds that must
// agree on a layout compare this one number.
uint64_t LayoutFingerprint(const qne::NestJob& job);

// Two jobs' results agree to the bit: every placement, the sheet count and
// the fitness.
::testing::AssertionResult SamePlacements(const qne::NestJob& a, const qne::NestJob& b);

int PlacedCount(const qne::NestJob& job);

// The container as the API frames it: a solid frame 20 units (plus the
// larger clearance) around the ring, whose inside becomes a hole of the
// frame; the sheet becomes the framed box. Returns the container's free area
// in sheet coordinates.
Ring SetContainer(qne::NestJob& job, const Ring& ring);

// Restores the machine's worker count when the test ends.
struct WorkerCountGuard {
    explicit WorkerCountGuard(int count);
    ~WorkerCountGuard();
    WorkerCountGuard(const WorkerCountGuard&) = delete;
    WorkerCountGuard& operator=(const WorkerCountGuard&) = delete;
};

}  // namespace qktest
