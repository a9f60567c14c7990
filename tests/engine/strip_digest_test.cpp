// Runs of a fixed number of tries at a fixed seed, on every strip instance,
// must keep their layouts to the bit: a change that moves a single part of
// one of them changes that instance's digest. Both builds run this file.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/run.h"
#include "tests/support/engine_jobs.h"
#include "tests/support/strip_jobs.h"

using namespace qktest;

namespace {

uint64_t RunDigest(const StripInstance& inst, int rasterMode, int workers) {
    WorkerCountGuard count(workers);
    ScopedJob job;
    job->rasterMode = rasterMode;
    SetUpStripJob(*job, inst);
    job->options.improve = 1;
    job->options.tries = 3;
    job->options.seconds = 1e6;  // the tries end the search, never the clock
    EXPECT_EQ(qne::RunSearch(*job, qne::RunMode::Fresh), static_cast<int>(job->parts.size()));
    return LayoutFingerprint(*job);
}

}  // namespace

TEST(StripDigests, FixedTriesRunsKeepEveryPlacement) {
    // The polygon engine on two threads (its parallel steps give what one
    // thread gives), the raster engine on one worker.
    const struct {
        const char* name;
        uint64_t polygon;
        uint64_t raster;
    } want[] = {
        {"albano", 0xd06a73d5397cc828ull, 0x93ebda42472d1641ull},
        {"dagli", 0xdb052cedf98124ecull, 0xf84b94907f74b022ull},
        {"fu", 0xd2c470907066028aull, 0xcef8c4184f17aa78ull},
        {"jakobs1", 0xe4b0c2f954aed9a4ull, 0xba41b071f8f73a4dull},
        {"jakobs2", 0xf975ccdbbd7eb5fbull, 0x9f132fbd65f85b5cull},
        {"mao", 0x5776e530198c3e79ull, 0xd5b66e68c5857a38ull},
        {"marques", 0xaec00c0f0b0e2a70ull, 0xe6b09e6bd7ed465eull},
        {"shapes0", 0x9870b8ab04c034dcull, 0xa1d68905300ac126ull},
    };
    const std::vector<StripInstance> instances =
        LoadStripInstances(std::string(QK_SOURCE_DIR) + "/bench/strip");
    ASSERT_EQ(instances.size(), std::size(want));
    for (size_t i = 0; i < instances.size(); ++i) {
        const StripInstance& inst = instances[i];
        SCOPED_TRACE(inst.name);
        ASSERT_EQ(inst.name, want[i].name);
        const uint64_t polygon = RunDigest(inst, 0, 2);
        const uint64_t raster = RunDigest(inst, 1, 1);
        EXPECT_EQ(polygon, want[i].polygon) << std::hex << "polygon 0x" << polygon;
        EXPECT_EQ(raster, want[i].raster) << std::hex << "raster 0x" << raster;
    }
}
