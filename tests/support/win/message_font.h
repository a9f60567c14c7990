// The system message font changed for one scope of a test, so that the host
// windows build at another UI scale, and put back when it ends, the host's
// scale computed again. UI thread; nothing throws.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "host/framework/ui_metrics.h"
#include "host/framework/win/ui_kit.h"

namespace qktest {

class MessageFontScope {
public:
    // The font at this height as LOGFONT takes it (a positive one asks for
    // the cell); 0 leaves the font as the system has it.
    explicit MessageFontScope(LONG height) {
        saved_.cbSize = qkfw::kNonClientMetricsSize;
        if (height == 0 || !SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, saved_.cbSize, &saved_, 0)) return;
        NONCLIENTMETRICSW m = saved_;
        m.lfMessageFont.lfHeight = height;
        changed_ = SystemParametersInfoW(SPI_SETNONCLIENTMETRICS, m.cbSize, &m, 0) != 0;
    }
    ~MessageFontScope() {
        if (changed_) SystemParametersInfoW(SPI_SETNONCLIENTMETRICS, saved_.cbSize, &saved_, 0);
        qkfw::ComputeUiScale();
    }
    MessageFontScope(const MessageFontScope&) = delete;
    MessageFontScope& operator=(const MessageFontScope&) = delete;

private:
    NONCLIENTMETRICSW saved_{};
    bool changed_ = false;
};

// The height of the system's message font face (a text height, so negative)
// that gives the host the UI scale percent; 0 for 100, the font as it is.
inline LONG MessageFontHeightForScale(int percent) {
    NONCLIENTMETRICSW m{};
    m.cbSize = qkfw::kNonClientMetricsSize;
    if (percent == 100 || !SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, m.cbSize, &m, 0)) return 0;
    // The scale is 5 x the text height.
    for (int h = 10; h < 80; ++h) {
        m.lfMessageFont.lfHeight = -h;
        if (qkfw::UiScaleForFont(m.lfMessageFont) == percent) break;
    }
    return m.lfMessageFont.lfHeight;
}

}  // namespace qktest
