// Best position of one part in one orientation on one sheet.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/job.h"
#include "engine/nfp.h"

namespace qne {

struct SearchResult {
    bool found = false;
    double x = 0.0;
    double y = 0.0;
    double score = 1e300;
    double angle = 0.0;
    int mirrored = 0;
};

struct PlacedNfp {
    NfpHandle entry;  // held so the cache cannot drop it during the call
    double ox = 0.0;
    double oy = 0.0;
    bool locked = false;
};

// Replaces the result only by a free position of strictly lower score.
void FindBestPosition(NestJob& job, const std::vector<PlacedItem>& sheet, uint64_t shapeKey,
                      double angle, int mirrored, bool hasPreferred, int preferredCode,
                      SearchResult& result, bool thorough, bool hasHint = false,
                      double hintX = 0.0, double hintY = 0.0);

}  // namespace qne
