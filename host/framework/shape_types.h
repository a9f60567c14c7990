// The drawing program's shape type codes (Shape.Type) and the English word
// the tools use for each. One table for every reader of a type code: the
// code that describes a shape, the code that decides how to read one, and
// the stand-in that plays the program. Platform-free.
#pragma once

#include <string_view>

namespace qkfw {

inline constexpr int kShapeRectangle = 1;
inline constexpr int kShapeEllipse = 2;
inline constexpr int kShapeCurve = 3;
inline constexpr int kShapePolygon = 4;
inline constexpr int kShapeText = 6;
inline constexpr int kShapeGroup = 7;

struct ShapeTypeName {
    int code;
    const wchar_t* word;
};

inline constexpr ShapeTypeName kShapeTypeNames[] = {
    {kShapeRectangle, L"rectangle"}, {kShapeEllipse, L"ellipse"}, {kShapeCurve, L"curve"},
    {kShapePolygon, L"polygon"},     {kShapeText, L"text"},       {kShapeGroup, L"group"},
};

// The word for every other code (bitmaps and the rest).
inline constexpr const wchar_t* kPlainShapeWord = L"shape";

// The English word of a type code; "shape" for a code the table lacks.
constexpr const wchar_t* ShapeTypeWord(int code) noexcept {
    for (const ShapeTypeName& t : kShapeTypeNames)
        if (t.code == code) return t.word;
    return kPlainShapeWord;
}

// The code of an English word of the table (exact, lower case); 0 for any
// other word, "shape" included.
constexpr int ShapeTypeCode(std::wstring_view word) noexcept {
    for (const ShapeTypeName& t : kShapeTypeNames)
        if (word == t.word) return t.code;
    return 0;
}

}  // namespace qkfw
