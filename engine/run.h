// The run driver: first decode, randomised improvement, compaction and the
// write-back of placements.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "engine/decoder.h"
#include "engine/job.h"

namespace qne {

// Longest time limit taken from the options, so that a deadline in
// nanoseconds cannot overflow (about eleven days).
constexpr double kMaxSeconds = 1e6;
// The options' time limit: NaN -> 0.25, else within [0.25, kMaxSeconds].
double TimeLimit(double seconds);
int64_t SecondsToNs(double s);
double SecondsSince(int64_t steadyNs);

// Uniform double in [0, 1) from two consecutive outputs.
double DrawUnit(std::mt19937& rng);
// Uniform integer in [0, n) by multiply-and-shift with rejection.
uint32_t DrawBelow(std::mt19937& rng, uint32_t n);

// A neighbour of the order: swaps of adjacent parts of similar size (parts of
// no size count as similar when swapSizeless), then maybe one short-range swap.
std::vector<int> PerturbOrder(const NestJob& job, const std::vector<int>& order,
                              std::mt19937& rng, bool swapSizeless);

// -1 without a job, 0 when nothing is pending, else the parts placed.
int RunSearch(NestJob& job, RunMode runMode);
std::vector<int> MutateOrder(NestJob& job, const std::vector<int>& order);
void CompactLayout(NestJob& job, DecodedLayout& layout);
void CompactSheet(NestJob& job, SheetLayout& sheet);
bool CompactOrderLess(const NestJob& job, const PlacedItem& a, const PlacedItem& b);

}  // namespace qne
