// Turns an order of parts into a layout: each part on the first sheet that
// takes it, at that sheet's best position over its orientations.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/job.h"
#include "engine/search.h"

namespace qne {

struct DecodeRecord {
    int partIndex = 0;
    double x = 0.0;
    double y = 0.0;
    double angle = 0.0;
    int mirrored = 0;
    int sheet = -1;
    bool placed = false;
};

struct DecodedLayout {
    std::vector<SheetLayout> sheets;
    std::vector<DecodeRecord> records;
    double fitness = 0.0;
    int placedCount = 0;
};

DecodedLayout DecodeOrder(NestJob& job, const std::vector<int>& order,
                          const std::vector<SheetLayout>& baseSheets, int startSheet);
void TryVariants(NestJob& job, const std::vector<PlacedItem>& sheet, uint64_t shapeKey,
                 const std::vector<double>& angles, bool hasPreferred, int preferredCode,
                 SearchResult& result);

}  // namespace qne
