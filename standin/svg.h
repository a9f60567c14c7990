// Drawings in and out as SVG, so a person can hand the tools a real drawing
// and look at the result. Read: svg with width/height/viewBox, g (layers by
// data-qk-layer or inkscape:groupmode="layer"), path (M L H V C S Q T A Z,
// absolute and relative), rect (rounded too), circle, ellipse, line,
// polyline, polygon; transform lists; fill, stroke and stroke-width as
// attributes or in style, inherited from groups. Written: every shape as a
// path in millimetres, groups as g, layers as top-level g, with data-qk-*
// attributes for what SVG has no word for (shape type, name, effects, layer
// flags), so a saved drawing reads back as it was:
//   data-qk-type="text"         the program's shape type by its word
//                               (rectangle, ellipse, curve, polygon, text)
//   data-qk-effects="N"         N effects on the shape
//   data-qk-effect-d="PATH"     the outline as the shape's effect draws it
//                               (path data in the frame of d); d keeps the
//                               outline the effect starts from
//   data-qk-name, data-qk-layer, data-qk-printable/editable/visible
// Platform-free.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "standin/model.h"

namespace standin {

// Reads into page 1 of a new document (its page takes the drawing's size).
// False with a reason when the text is not an SVG document; path data that
// goes wrong midway keeps what came before the fault, as viewers do.
bool LoadSvgText(std::string_view text, Document& doc, std::wstring* error = nullptr);
bool LoadSvgFile(const std::filesystem::path& path, Document& doc, std::wstring* error = nullptr);

// The active page.
std::string SaveSvgText(const Document& doc);
bool SaveSvgFile(const std::filesystem::path& path, const Document& doc, std::wstring* error = nullptr);

std::string ToUtf8(std::wstring_view text);
std::wstring FromUtf8(std::string_view text);

}  // namespace standin
