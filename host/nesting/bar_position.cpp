#include "host/nesting/bar_position.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>

namespace qknest {

namespace {

constexpr std::int64_t kScreenSlack = 40;

std::optional<int> NumberAfter(const std::string& text, const char* key) {
    const std::size_t at = text.find(key);
    if (at == std::string::npos) return std::nullopt;
    const char* start = text.c_str() + at + 2;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(start, &end, 10);
    // long is 64-bit in one build and 32-bit in the other: the int range
    // is the rule in both.
    if (end == start || errno == ERANGE || v < INT_MIN || v > INT_MAX) return std::nullopt;
    return static_cast<int>(v);
}

}  // namespace

std::optional<BarPoint> ParseBarPosition(std::string_view text) {
    // strtol wants a terminated string; a stray NUL ends the text as it
    // ends a C string.
    std::string s(text.substr(0, kBarFileReadLimit));
    if (const std::size_t nul = s.find('\0'); nul != std::string::npos) s.resize(nul);
    const std::optional<int> x = NumberAfter(s, "x=");
    const std::optional<int> y = NumberAfter(s, "y=");
    if (!x || !y) return std::nullopt;
    return BarPoint{*x, *y};
}

bool BarPointOnScreen(BarPoint p, int left, int top, int width, int height) noexcept {
    const std::int64_t x = p.x, y = p.y;
    return x >= left - kScreenSlack && x <= std::int64_t{left} + width - kScreenSlack && y >= top - kScreenSlack &&
           y <= std::int64_t{top} + height - kScreenSlack;
}

std::string FormatBarPosition(BarPoint p) {
    return "x=" + std::to_string(p.x) + "\r\ny=" + std::to_string(p.y) + "\r\n";
}

}  // namespace qknest
