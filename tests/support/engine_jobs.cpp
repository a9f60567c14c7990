/*
 * Builds and inspects engine nesting jobs for tests. ScopedJob owns a job from NestJobInit and
 * frees it when it goes out of scope. BuildJob copies a JobPlan's sheet and options into a job,
 * then draws its parts from a generator seeded by the plan and adds each through PartBook, which
 * keeps the rings under the index the engine returned. After a run, LayoutFingerprint and
 * SamePlacements compare results. SetContainer reshapes the sheet around a ring and clears the
 * engine's caches, and WorkerCountGuard forces the NFP worker count for its lifetime.
 */
#include "tests/support/engine_jobs.h"

#include <cstring>
#include <random>
#include <utility>

#include "engine/nfp.h"
#include "engine/orient.h"
#include "engine/shapes.h"

namespace qktest {

// The member initializer has already created the job before this body runs, so the body only
// overwrites the sheet size and clearances.
ScopedJob::ScopedJob(double w, double h, double margin, double gap) {
    job->sheetW = w;
    job->sheetH = h;
    job->margin = margin;
    job->gap = gap;
}

// Frees the job NestJobInit made; copying is deleted, so only one ScopedJob ever frees a given
// job.
ScopedJob::~ScopedJob() { qne::NestJobFree(job); }

int PartBook::Add(qne::NestJob& job, int partId, std::vector<Ring> rings) {
    // A negative index means the engine did not take the part: nothing is kept, and the negative
    // value is returned unchanged.
    const int index = qne::AddPartInstance(job, partId, rings);
    if (index >= 0) {
        // The vector grows to reach the index, so indices arriving with gaps leave empty ring
        // lists in the skipped slots.
        if (rings_.size() <= static_cast<size_t>(index)) rings_.resize(index + 1);
        rings_[static_cast<size_t>(index)] = std::move(rings);
    }
    return index;
}

void BuildJob(const JobPlan& plan, qne::NestJob& job, PartBook& book) {
    job.sheetW = plan.sheetW;
    job.sheetH = plan.sheetH;
    job.margin = plan.margin;
    job.gap = plan.gap;
    // The plan's integers are cast straight to the engine's enums, so they must be values those
    // enums define.
    job.options.gravityCorner = static_cast<qne::GravityCorner>(plan.corner);
    job.options.fillAxis = static_cast<qne::FillAxis>(plan.fillAxis);
    job.options.rotationMode = static_cast<qne::RotationMode>(plan.rotationMode);
    job.options.allowMirror = plan.allowMirror;
    job.options.useHoles = plan.useHoles;
    // A fresh generator per call, seeded from the plan, gives the same parts in the same order on
    // every run of one plan.
    std::mt19937 rng(plan.seed);
    // Ids run 1000, 1001, ... in draw order; Add's result is dropped, so a part the engine refuses
    // just leaves no book entry.
    for (int i = 0; i < plan.count; ++i) book.Add(job, 1000 + i, RandomPart(plan.kind, rng));
}

uint64_t LayoutFingerprint(const qne::NestJob& job) {
    // An FNV-style step that mixes each value as one whole 64-bit word, not byte by byte, so it
    // does not equal an Fnv1a digest of the same values.
    const auto mix = [](uint64_t h, uint64_t v) { return (h ^ v) * 0x100000001b3ull; };
    // The double's raw bits are hashed, so 0.0 and -0.0 give different fingerprints even though
    // they compare equal.
    const auto bits = [](double v) {
        uint64_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    uint64_t h = 0xcbf29ce484222325ull;
    for (const qne::PartPlacement& p : job.placements) {
        h = mix(h, bits(p.x));
        h = mix(h, bits(p.y));
        h = mix(h, bits(p.angle));
        // The three small fields fold into one word: mirrored 1, sheet 2, placed 1 gives 7 + 262 +
        // 1 = 270.
        h = mix(h, static_cast<uint64_t>(p.mirrored * 7 + p.sheet * 131 + p.placed));
    }
    // The fitness goes in last; a job with no placements hashes the fitness alone.
    return mix(h, bits(job.bestFitness));
}

::testing::AssertionResult SamePlacements(const qne::NestJob& a, const qne::NestJob& b) {
    // Sizes are checked first so the loop below can index both jobs.
    if (a.placements.size() != b.placements.size())
        return ::testing::AssertionFailure() << a.placements.size() << " placements against " << b.placements.size();
    for (size_t i = 0; i < a.placements.size(); ++i) {
        const qne::PartPlacement& p = a.placements[i];
        const qne::PartPlacement& q = b.placements[i];
        // Plain != on doubles, so the first differing placement is reported with every field of
        // both sides.
        if (p.x != q.x || p.y != q.y || p.angle != q.angle || p.mirrored != q.mirrored || p.sheet != q.sheet ||
            p.placed != q.placed)
            return ::testing::AssertionFailure()
                   << "part " << i << ": (" << p.x << ", " << p.y << ", " << p.angle << ", mirrored " << p.mirrored
                   << ", sheet " << p.sheet << ", placed " << p.placed << ") against (" << q.x << ", " << q.y << ", "
                   << q.angle << ", mirrored " << q.mirrored << ", sheet " << q.sheet << ", placed " << q.placed << ")";
    }
    // Only the sheet count is compared, not what each sheet holds.
    if (a.sheets.size() != b.sheets.size())
        return ::testing::AssertionFailure() << a.sheets.size() << " sheets against " << b.sheets.size();
    if (a.bestFitness != b.bestFitness)
        return ::testing::AssertionFailure() << "fitness " << a.bestFitness << " against " << b.bestFitness;
    return ::testing::AssertionSuccess();
}

int PlacedCount(const qne::NestJob& job) {
    int n = 0;
    // placed is summed as a number.
    for (const qne::PartPlacement& p : job.placements) n += p.placed;
    return n;
}

Ring SetContainer(qne::NestJob& job, const Ring& ring) {
    const Box b = BoxOf({ring});
    // The clearance is the larger of gap and margin plus 20: gap 2, margin 5 gives e = 25.
    const double e = (job.gap > job.margin ? job.gap : job.margin) + 20;
    const Ring frame = Rect(b.minX - e, b.minY - e, b.maxX + e, b.maxY + e);
    // The ring goes in as the second ring of the frame's shape, so its inside is the frame's hole.
    job.containerKey = qne::InternShape(job, {frame, ring}, 4096, true);
    // The frame's lower-left corner, in the ring's coordinates, becomes the sheet's origin.
    job.containerOffsetX = b.minX - e;
    job.containerOffsetY = b.minY - e;
    job.containerMargin = job.margin;
    // A ring spanning 100 by 50 with e = 25 gives a 150 by 100 sheet.
    job.sheetW = 2 * e + (b.maxX - b.minX);
    job.sheetH = 2 * e + (b.maxY - b.minY);
    // Both caches were built against the old container, so they are cleared only after every
    // container field is set.
    qne::ClearOrientedShapeCache(job);
    qne::ClearNfpCache(job);
    // Angle 0 without mirroring only moves the ring so its box starts at (e, e): the ring in sheet
    // coordinates.
    return PlaceRings({ring}, 0, false, e, e)[0];
}

WorkerCountGuard::WorkerCountGuard(int count) { qne::ForceNfpWorkerCount(count); }

// 0 is passed on exit whatever count was in force before the guard.
WorkerCountGuard::~WorkerCountGuard() { qne::ForceNfpWorkerCount(0); }

}  // namespace qktest
