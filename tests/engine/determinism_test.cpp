// The same job must give the same layout, to the bit, in the native build and
// in the Windows build: both run this file and compare with one fingerprint.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "engine/portable/fpmath.h"
#include "engine/job.h"
#include "engine/run.h"
#include "engine/shapes.h"
#include "tests/support/engine_jobs.h"

using namespace qne;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Stars, odd polygons and framed parts, turned by angles whose sines and
// cosines the platform libraries round differently.
void AddParts(NestJob& job) {
    for (int i = 0; i < 20; ++i) {
        Ring r;
        const int n = 5 + i % 7;
        for (int k = 0; k < n; ++k) {
            const double a = 2 * kPi * k / n + 0.1 * i;
            const double rad = (k % 2 ? 8 : 14) + (i % 5);
            r.push_back({rad * Cos(a), rad * Sin(a)});
        }
        std::vector<Ring> rings{r};
        if (i % 6 == 0) rings.push_back(qktest::Reversed(qktest::RegularPolygon(12, 4, 0, 0, 0.05 * i)));
        ASSERT_GE(AddPartInstance(job, i, rings), 0);
    }
}

}  // namespace

TEST(Determinism, LayoutFingerprintIsTheSameOnEveryPlatform) {
    ForceNfpWorkerCount(1);
    qktest::ScopedJob job(200, 150, 3, 1.5);
    job->options.rotationMode = RotationMode::PrincipalAxes;
    job->options.allowMirror = 1;
    job->options.useHoles = 1;
    job->options.seconds = 1e6;
    AddParts(*job);
    EXPECT_EQ(RunSearch(*job, RunMode::Fresh), 20);
    ForceNfpWorkerCount(0);
    const uint64_t fp = qktest::LayoutFingerprint(*job);
    EXPECT_EQ(fp, 0x260615877edaf009ull) << std::hex << "fingerprint 0x" << fp;
}

TEST(PortableMath, AgreesWithTheLibraryWithinAnUlpOrTwo) {
    std::mt19937_64 g(7);
    std::uniform_real_distribution<double> d(-40, 40);
    for (int i = 0; i < 200000; ++i) {
        const double x = d(g), y = d(g);
        ASSERT_NEAR(Sin(x), std::sin(x), 4e-16) << x;
        ASSERT_NEAR(Cos(x), std::cos(x), 4e-16) << x;
        ASSERT_NEAR(Atan2(y, x), std::atan2(y, x), 1e-15) << y << ", " << x;
        ASSERT_NEAR(Hypot(x, y), std::hypot(x, y), 1e-13) << x << ", " << y;
    }
}

TEST(PortableMath, SpecialValues) {
    const struct {
        double y, x, want;
    } atan2Cases[] = {
        {0.0, 1.0, 0.0},       {0.0, -1.0, kPi},       {-0.0, -1.0, -kPi},   {1.0, 0.0, kPi / 2},
        {-1.0, 0.0, -kPi / 2}, {1.0, 1.0, kPi / 4},    {1.0, -1.0, 3 * kPi / 4},
        {-1.0, -1.0, -3 * kPi / 4}, {INFINITY, INFINITY, kPi / 4}, {1.0, -INFINITY, kPi},
        {1e300, 1e-300, kPi / 2},
    };
    for (const auto& c : atan2Cases) EXPECT_DOUBLE_EQ(Atan2(c.y, c.x), c.want) << c.y << ", " << c.x;
    EXPECT_TRUE(std::isnan(Atan2(NAN, 1.0)));
    EXPECT_TRUE(std::isnan(Sin(INFINITY)));
    EXPECT_TRUE(std::isnan(Cos(NAN)));
    EXPECT_EQ(Sin(0.0), 0.0);
    EXPECT_EQ(Cos(0.0), 1.0);
    EXPECT_NEAR(Sin(kPi / 2), 1.0, 1e-16);
    EXPECT_NEAR(Cos(kPi), -1.0, 1e-16);
    // Large but finite arguments stay finite and bounded.
    for (double x : {1e6, -1e9, 1e15}) {
        EXPECT_LE(std::fabs(Sin(x)), 1.0);
        EXPECT_LE(std::fabs(Cos(x)), 1.0);
    }
}
