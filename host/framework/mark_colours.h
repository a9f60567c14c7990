// The colours the tools draw their marks into the document with, in one
// table: Path Clinic's crossing markers and shared-line marks, the nesting
// tool's sheet borders. Components 0..255, as the program's RGBAssign and
// CreateRGBColor take them. Constants only; platform-free.
#pragma once

namespace qkfw {

struct MarkColour {
    int red;
    int green;
    int blue;
};

inline constexpr MarkColour kMarkCrossingBetweenShapes{220, 30, 30};  // red
inline constexpr MarkColour kMarkCrossingWithinShape{30, 80, 220};    // blue
inline constexpr MarkColour kMarkSharedLine{0, 170, 80};              // green
inline constexpr MarkColour kMarkSheetBorder{237, 28, 36};

}  // namespace qkfw
