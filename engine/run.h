// The run driver: first decode, randomised improvement, compaction and the
// write-back of placements.
#pragma once

#include <vector>

#include "decoder.h"
#include "job.h"

namespace qne {

// -1 without a job, 0 when nothing is pending, else the parts placed.
int RunSearch(NestJob& job, int runMode);
std::vector<int> MutateOrder(NestJob& job, const std::vector<int>& order);
void CompactLayout(NestJob& job, DecodedLayout& layout);
void CompactSheet(NestJob& job, SheetLayout& sheet);
bool CompactOrderLess(const NestJob& job, const PlacedItem& a, const PlacedItem& b);

}  // namespace qne
