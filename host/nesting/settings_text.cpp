/*
 * Reads and writes the nester settings as key=value lines through one table that maps each key to
 * a member pointer and a kind. Formatting walks the table in its order and clamps each value by
 * its kind. Parsing matches whole keys, reads each value the way atof does and stores it through
 * the same clamps. Unknown keys and lines without '=' are ignored, while a value that is not a
 * number reads as 0.
 */
#include "host/nesting/settings_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <limits>

namespace qknest {

namespace {

// The kind picks the clamp: Length and Seconds bound doubles, WindowSize and Quality bound ints,
// while Bool and Int pass through unchanged.
enum class Kind { Length, Seconds, Bool, Int, WindowSize, Quality };

// Exactly one of d, b and i is set, and Store and AppendLine dispatch on whichever is non-null.
struct Field {
    const char* key;
    Kind kind;
    double NesterSettings::*d = nullptr;
    bool NesterSettings::*b = nullptr;
    int NesterSettings::*i = nullptr;
};

constexpr Field D(const char* key, double NesterSettings::*m, Kind k = Kind::Length) { return {key, k, m, nullptr, nullptr}; }
constexpr Field B(const char* key, bool NesterSettings::*m) { return {key, Kind::Bool, nullptr, m, nullptr}; }
constexpr Field I(const char* key, int NesterSettings::*m, Kind k = Kind::Int) { return {key, k, nullptr, nullptr, m}; }

// The file's order.
constexpr std::array<Field, 33> kFields = {
    D("sheetW", &NesterSettings::sheetW),
    D("sheetH", &NesterSettings::sheetH),
    B("usePage", &NesterSettings::usePage),
    D("edgePad", &NesterSettings::edgePad),
    D("minDist", &NesterSettings::minDist),
    D("tolerance", &NesterSettings::tolerance),
    B("mirror", &NesterSettings::mirror),
    B("ignoreOpen", &NesterSettings::ignoreOpen),
    B("searchBest", &NesterSettings::searchBest),
    I("divide", &NesterSettings::divide),
    I("approx", &NesterSettings::approx),
    I("fixAngle", &NesterSettings::fixAngle),
    I("originUi", &NesterSettings::originUi),
    I("dir", &NesterSettings::dir),
    I("perRow", &NesterSettings::perRow),
    D("gapX", &NesterSettings::gapX),
    D("gapY", &NesterSettings::gapY),
    I("flow", &NesterSettings::flow),
    B("borders", &NesterSettings::borders),
    B("container", &NesterSettings::container),
    B("groupSheet", &NesterSettings::groupSheet),
    I("quality", &NesterSettings::quality, Kind::Quality),
    D("timer", &NesterSettings::timer, Kind::Seconds),
    I("count", &NesterSettings::count),
    I("core", &NesterSettings::core),
    B("inside", &NesterSettings::inside),
    B("divline", &NesterSettings::divline),
    I("units", &NesterSettings::units),
    I("winW", &NesterSettings::winW, Kind::WindowSize),
    I("winH", &NesterSettings::winH, Kind::WindowSize),
    I("winX", &NesterSettings::winX),
    I("winY", &NesterSettings::winY),
    B("autoCombine", &NesterSettings::autoCombine),
};

// Negatives become 0 and anything above the kind's limit becomes that limit.
double BoundDouble(Kind k, double v) {
    const double hi = k == Kind::Seconds ? kSettingsMaxSeconds : kSettingsMaxLength;
    return std::clamp(v, 0.0, hi);
}

int BoundInt(Kind k, int v) {
    if (k == Kind::WindowSize) return std::clamp(v, 0, kSettingsMaxWindowSize);
    // Quality has two values: 1 or more gives 1, anything else 0.
    if (k == Kind::Quality) return v >= 1 ? 1 : 0;
    return v;
}

// Toward zero, saturating; nothing for NaN.
bool ToInt(double v, int& out) {
    if (std::isnan(v)) return false;
    // Saturating before the cast avoids the undefined conversion of a double outside int's range.
    if (v <= static_cast<double>(INT_MIN)) {
        out = INT_MIN;
    } else if (v >= static_cast<double>(INT_MAX)) {
        out = INT_MAX;
    } else {
        out = static_cast<int>(v);
    }
    return true;
}

// The value as the C library's atof reads it, in the C locale: leading
// blanks, then the longest number there is (inf and nan included), else 0.
// Too large a magnitude is infinite, too small a one 0.
double ReadNumber(std::string_view s) {
    std::size_t at = 0;
    while (at < s.size() && (s[at] == ' ' || (s[at] >= '\t' && s[at] <= '\r'))) ++at;
    bool negative = false;
    if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
        negative = s[at] == '-';
        ++at;
    }
    // from_chars takes a minus sign but no plus; the sign is applied here.
    if (at < s.size() && (s[at] == '+' || s[at] == '-')) return 0.0;
    double v = 0.0;
    const char* first = s.data() + at;
    const char* last = s.data() + s.size();
    const std::from_chars_result r = std::from_chars(first, last, v, std::chars_format::general);
    // from_chars leaves v alone on overflow and underflow alike; the exponent's sign tells them
    // apart, so 1e999 gives infinity and 1e-999 gives 0.
    if (r.ec == std::errc::result_out_of_range) {
        // An exponent with a minus sign is an underflow.
        const std::string_view digits(first, static_cast<std::size_t>(r.ptr - first));
        const std::size_t e = digits.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && e + 1 < digits.size() && digits[e + 1] == '-';
        v = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (r.ec != std::errc()) {
        // Text without digits, such as an empty value or a word, gives 0.
        v = 0.0;
    }
    return negative ? -v : v;
}

void Store(const Field& f, double v, NesterSettings& s) {
    if (f.d) {
        // An infinite or NaN value leaves the member unchanged, so "sheetW=1e999" has no effect.
        if (std::isfinite(v)) s.*f.d = BoundDouble(f.kind, v);
    } else if (f.b) {
        s.*f.b = v != 0.0;  // NaN too: not a number, but not 0 either
    } else if (f.kind == Kind::Quality) {
        // The double is compared directly, so 0.5 and NaN both give 0.
        s.*f.i = v >= 1.0 ? 1 : 0;
    } else {
        int n = 0;
        if (ToInt(v, n)) s.*f.i = BoundInt(f.kind, n);
    }
}

// One "key=value\n" line into out; out has room for any line.
void AppendLine(const Field& f, const NesterSettings& s, std::string& out) {
    char buf[64];
    char* const end = buf + sizeof buf;
    std::to_chars_result r{buf, std::errc()};
    if (f.d) {
        // A non-finite stored value is written as the default settings' value instead.
        const double fallback = NesterSettings{}.*f.d;
        const double v = std::isfinite(s.*f.d) ? BoundDouble(f.kind, s.*f.d) : fallback;
        r = std::to_chars(buf, end, v, std::chars_format::fixed, 4);
    } else if (f.b) {
        r = std::to_chars(buf, end, s.*f.b ? 1 : 0);
    } else {
        r = std::to_chars(buf, end, BoundInt(f.kind, s.*f.i));
    }
    // Bounded values always fit; the guard keeps a bad one from writing junk.
    if (r.ec != std::errc()) r.ptr = buf;
    out += f.key;
    out += '=';
    out.append(buf, r.ptr);
    out += '\n';
}

}  // namespace

std::string FormatNesterSettings(const NesterSettings& settings) {
    std::string out;
    out.reserve(640);
    for (const Field& f : kFields) AppendLine(f, settings, out);
    return out;
}

void ParseNesterSettings(std::string_view text, NesterSettings& settings) {
    // Only the first kSettingsReadLimit bytes are read; a line cut at that point is parsed as it
    // stands.
    text = text.substr(0, std::min(text.size(), kSettingsReadLimit));
    while (!text.empty()) {
        const std::size_t eol = text.find('\n');
        const std::string_view line = text.substr(0, eol);
        // A last line without a newline is still read.
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, eq);
        // Keys must match exactly, with no blanks trimmed, so "sheetW =1" sets nothing; a key
        // repeated on a later line overwrites the earlier value.
        for (const Field& f : kFields) {
            if (key != f.key) continue;
            // A trailing carriage return stays in the value, but from_chars stops before it, so
            // the number still reads.
            Store(f, ReadNumber(line.substr(eq + 1)), settings);
            break;
        }
    }
}

}  // namespace qknest
