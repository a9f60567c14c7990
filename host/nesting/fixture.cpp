/*
 * Turns a nesting job, meaning its options and its scanned parts, into line-based ASCII text. The
 * text holds a version header, SET lines for the options, optional group and container records,
 * and then each part's rings as lines of vertices. FixtureWriter formats each line with the host's
 * formatter into a wide string and then narrows it one character at a time, so every byte is
 * printable ASCII or a newline. JobFixtureFileName builds a timestamped name for the file.
 */
#include "host/nesting/fixture.h"

#include <cstdarg>
#include <vector>

#include "host/framework/translation.h"
#include "host/nesting/scan_parts.h"

namespace qknest {

namespace {

class FixtureWriter {
public:
    FixtureWriter() { text_.reserve(std::size_t{1} << 20); }

    // One line of the host's locale-free formatter, cut as one line may be.
    void Line(const wchar_t* format, ...) {
        va_list args;
        va_start(args, format);
        std::wstring line;
        // va_end must run on every path, so if the formatter throws, the list is ended before the
        // exception is rethrown.
        try {
            line = qkfw::FormatStringV(kFixtureLineCapacity, format, args);
        } catch (...) {
            va_end(args);
            throw;
        }
        va_end(args);
        for (wchar_t c : line) text_ += Ascii(c);
    }

    void Rings(const Ring& ring) {
        Line(L"RING %d\n", static_cast<int>(ring.size()));
        for (const Vertex& v : ring) Line(L"%.6f %.6f\n", v.x, v.y);
    }

    std::string Take() { return std::move(text_); }

private:
    // Characters outside 32..126 become '?', except newline, which is kept so lines stay separate.
    static char Ascii(wchar_t c) { return c >= 32 && c <= 126 ? static_cast<char>(c) : (c == L'\n' ? '\n' : '?'); }

    std::string text_;
};

// Keys go out in printable ASCII, whatever else the formatter keeps.
std::wstring PrintableKey(const std::wstring& key) {
    std::wstring out = key;
    for (wchar_t& c : out)
        if (c < 32 || c > 126) c = L'?';
    return out;
}

}  // namespace

// Part indices in PART lines follow scan.parts order; the last field is the part's index in the
// distinct-key list built below.
std::string JobFixtureText(const NestOptions& o, const NestScan& scan) {
    FixtureWriter w;
    w.Line(L"QKNEST-FIXTURE 1\n");
    w.Line(L"PARTS %d\n", static_cast<int>(scan.parts.size()));
    w.Line(L"SET sheetW=%.6f sheetH=%.6f edgePad=%.6f minDist=%.6f tol=%.6f\n", o.sheetW, o.sheetH, o.edgePad,
           o.minDist, o.tol);
    w.Line(L"SET fixAngle=%d origin=%d dir=%d quality=%d engineMode=%d\n", o.fixAngle, o.origin, o.dir, o.quality,
           o.engineMode);
    w.Line(L"SET allowInside=%d mirror=%d searchBest=%d timer=%.3f count=%d\n", o.allowInside, o.mirror,
           o.searchBest, o.timer, o.count);
    w.Line(L"SET divide=%d approx=%d container=%d\n", o.divide, o.approx, scan.hasContainer ? 1 : 0);
    if (!scan.groups.empty()) {
        w.Line(L"GROUPKEYS %d\n", static_cast<int>(scan.groups.size()));
        for (std::size_t g = 0; g < scan.groups.size(); ++g)
            w.Line(L"GROUP %d %d %s\n", static_cast<int>(g), static_cast<int>(scan.groups[g].members.size()),
                   PrintableKey(scan.groups[g].key).c_str());
    }
    if (scan.hasContainer) {
        w.Line(L"CONTAINER %d\n", static_cast<int>(scan.containerRings.size()));
        for (const Ring& r : scan.containerRings) w.Rings(r);
    }
    // The parts' own keys, distinct in order of first appearance.
    std::vector<PartGroup> keys;
    std::vector<int> keyIndex;
    keyIndex.reserve(scan.parts.size());
    for (const NestPart& p : scan.parts) {
        const PartGroup& g = GroupForKey(keys, p.groupKey);
        // The index is taken at once, by pointer difference, so no reference into keys is held
        // across the next GroupForKey call.
        keyIndex.push_back(static_cast<int>(&g - keys.data()));
    }
    w.Line(L"SET groups=%d\n", static_cast<int>(keys.size()));
    for (std::size_t i = 0; i < scan.parts.size(); ++i) {
        const NestPart& p = scan.parts[i];
        w.Line(L"PART %d %d %d\n", static_cast<int>(i), static_cast<int>(p.nestRings.size()), keyIndex[i]);
        for (const Ring& r : p.nestRings) w.Rings(r);
    }
    return w.Take();
}

std::wstring JobFixtureFileName(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                                unsigned second) {
    // Each field is zero-padded, so month 3 gives 03 and the names sort by time.
    return qkfw::FormatString(64, L"qk_nest_job_%04u%02u%02u_%02u%02u%02u.txt", year, month, day, hour, minute,
                              second);
}

}  // namespace qknest
