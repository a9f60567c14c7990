// What the duplicate cleaner picks from a scan: identical copies in one
// style lying on one another, and lines of one style drawn wholly by others,
// with, for each, the shapes that still draw it once it is gone; and the
// fingerprint that tells whether a shape is still the one that was picked.
// Platform-free; win/cleaner_commands.cpp acts on the document.
#pragma once

#include <cstdint>
#include <vector>

#include "host/clinic/clinic_scan.h"

namespace qkclinic {

struct CleanerPick {
    std::vector<int> chosen;                  // scan indices, in scan order
    std::vector<std::vector<int>> originals;  // per chosen shape: the shapes that draw it on
    int copies = 0;
    int lines = 0;
};

// styles and shapes have one entry per scanned shape; keepOrder decides
// which copy of a group stays (the first met). A line's originals are the
// shapes of its style, not picked themselves, whose boxes reach its box
// within tol: the covering shapes are among them.
CleanerPick PickForCleaner(const std::vector<ScannedShape>& shapes, const std::vector<std::int32_t>& styles,
                           const std::vector<int>& keepOrder, bool dupObjects, bool dupLines, double tol);

// A hash of the style and every point and closed flag as read, exactly.
std::uint64_t ShapeFingerprint(const ScannedShape& shape, std::int32_t style);

}  // namespace qkclinic
