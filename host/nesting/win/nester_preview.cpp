#include "host/nesting/win/nester_state.h"

namespace qknest {

void PaintNesterPreview(HDC dc, const RECT& rect) noexcept {
    HBRUSH brush = CreateSolidBrush(RGB(250, 250, 250));
    if (brush) {
        FillRect(dc, &rect, brush);
        DeleteObject(brush);
    }
}

void ResetPreviewCache() noexcept {}

}  // namespace qknest
