/*
 * Reads and writes SVG drawings for the in-memory Document. Loading runs text through XmlReader
 * into an XmlNode tree, then Loader walks it: the viewBox is mapped onto a page in millimetres
 * with y turned upwards, top-level layer groups become layers, g elements become groups, and path,
 * rect, circle, ellipse, line, polyline and polygon elements become shapes whose fill and outline
 * come from inherited styles. Saving writes the active page with each layer as an Inkscape-style
 * layer group carrying data-qk attributes, and each shape as an absolute path in millimetre user
 * units with y flipped back against the page height, in the form the loader reads back. ToUtf8 and
 * FromUtf8 convert text where the wide strings of the model meet the byte text of the file.
 */
#include "standin/svg.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <optional>
#include <sstream>
#include <vector>

namespace standin {

// ---- text --------------------------------------------------------------------

std::string ToUtf8(std::wstring_view text) {
    // Encodes each code point in its shortest UTF-8 form; where wchar_t is 16 bits, a high
    // surrogate followed by a low one is first joined into one code point, e.g. 0xD83D then 0xDE00
    // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as four bytes.
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t c = static_cast<std::uint32_t>(text[i]);
        if constexpr (sizeof(wchar_t) == 2) {
            // A lone or unpaired surrogate is not joined and falls through to the three-byte
            // branch as it stands.
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) {
                const std::uint32_t lo = static_cast<std::uint32_t>(text[i + 1]);
                if (lo >= 0xDC00 && lo < 0xE000) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                    ++i;
                }
            }
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Only code points of 0x10000 and above reach here, either from a joined pair or from
            // a 32-bit wchar_t.
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Decodes one sequence at a time; the lead byte fixes its length n, and a byte that cannot lead, a
// cut-off tail or a bad continuation byte yields U+FFFD instead of the character.
std::wstring FromUtf8(std::string_view s) {
    std::wstring out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        std::uint32_t c;
        std::size_t n;
        if (b < 0x80) c = b, n = 1;
        else if ((b & 0xE0) == 0xC0) c = b & 0x1F, n = 2;
        else if ((b & 0xF0) == 0xE0) c = b & 0x0F, n = 3;
        else if ((b & 0xF8) == 0xF0) c = b & 0x07, n = 4;
        else c = 0xFFFD, n = 1;
        // A sequence cut off by the end of the input becomes a single U+FFFD that covers every
        // remaining byte.
        if (i + n > s.size()) {
            c = 0xFFFD;
            n = s.size() - i;
        } else {
            for (std::size_t k = 1; k < n; ++k) {
                const unsigned char t = static_cast<unsigned char>(s[i + k]);
                if ((t & 0xC0) != 0x80) {
                    c = 0xFFFD;
                    // Setting n to k leaves the offending byte to be read again as the lead of the
                    // next sequence, so only the broken prefix is replaced.
                    n = k;
                    break;
                }
                c = (c << 6) | (t & 0x3F);
            }
        }
        i += n;
        // With 16-bit wchar_t, code points above 0xFFFF become a surrogate pair: 0x1F600 minus
        // 0x10000 is 0xF600, giving 0xD800 + 0x3D and 0xDC00 + 0x200.
        if constexpr (sizeof(wchar_t) == 2) {
            if (c >= 0x10000 && c <= 0x10FFFF) {
                c -= 0x10000;
                out += static_cast<wchar_t>(0xD800 + (c >> 10));
                out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
                continue;
            }
            // Four-byte forms can reach 0x1FFFFF; anything past 0x10FFFF cannot be stored as a
            // pair and is replaced.
            if (c > 0xFFFF) c = 0xFFFD;
        }
        out += static_cast<wchar_t>(c);
    }
    return out;
}

namespace {

// ---- a small XML reader ------------------------------------------------------------

struct XmlNode {
    // Element name as written, prefix included; Local strips the prefix for tag comparisons.
    std::string name;
    // Attributes in file order with values already entity-decoded; repeated names are kept, not
    // merged.
    std::vector<std::pair<std::string, std::string>> attrs;
    std::vector<XmlNode> children;

    // Linear search in which the first attribute of that exact name wins; null when the attribute
    // is absent.
    const std::string* Attr(std::string_view key) const {
        for (const auto& [k, v] : attrs)
            if (k == key) return &v;
        return nullptr;
    }
    // Element name without a namespace prefix.
    std::string_view Local() const {
        // Only the first colon splits, so "svg:g" gives "g" and a name without a colon comes back
        // whole.
        const std::size_t colon = name.find(':');
        return colon == std::string::npos ? std::string_view(name) : std::string_view(name).substr(colon + 1);
    }
};

// A recursive-descent reader over a view of the text, with i_ as the single cursor that every
// helper advances, so the view must outlive Parse; it keeps element names, attributes and nesting
// and drops text, comments, instructions and the doctype.
class XmlReader {
public:
    explicit XmlReader(std::string_view text) : s_(text) {}

    bool Parse(XmlNode& root, std::string& error) {
        // A UTF-8 byte order mark is stepped over before the prolog is read.
        if (s_.substr(0, 3) == "\xEF\xBB\xBF") i_ = 3;
        if (!SkipMisc()) return Fail(error, "malformed prolog");
        if (i_ >= s_.size() || s_[i_] != '<') return Fail(error, "no root element");
        // Failures that set error_ (nesting depth, mismatched end tag) report that reason; the
        // rest report a generic one, and Fail appends the byte offset where the cursor stopped.
        if (!Element(root, 0)) return Fail(error, error_.empty() ? "malformed element" : error_);
        return true;
    }

private:
    // Limits recursion in Element, so a file nested deeper than this fails with an error rather
    // than running out of stack.
    static constexpr int kMaxDepth = 200;

    bool Fail(std::string& error, std::string why) {
        error = why + " near byte " + std::to_string(i_);
        return false;
    }

    bool StartsWith(std::string_view p) const { return s_.substr(i_, p.size()) == p; }

    // Moves past the next occurrence of end; when end never appears it returns false and leaves
    // the cursor where it was.
    bool SkipTo(std::string_view end) {
        const std::size_t at = s_.find(end, i_);
        if (at == std::string_view::npos) return false;
        i_ = at + end.size();
        return true;
    }

    void SkipSpace() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n')) ++i_;
    }

    // Comments, processing instructions, the doctype and text between tags.
    bool SkipMisc() {
        // Skips any text up to the next '<', then one construct at a time; returns true at end of
        // input or at a '<' that starts an element or end tag, and false on a construct that never
        // ends.
        for (;;) {
            while (i_ < s_.size() && s_[i_] != '<') ++i_;
            if (i_ >= s_.size()) return true;
            if (StartsWith("<!--")) {
                if (!SkipTo("-->")) return false;
            } else if (StartsWith("<?")) {
                if (!SkipTo("?>")) return false;
            } else if (StartsWith("<![CDATA[")) {
                if (!SkipTo("]]>")) return false;
            } else if (StartsWith("<!")) {
                // A doctype may carry a bracketed internal subset, so a '>' inside the brackets
                // does not end it; only a '>' at depth zero or below does.
                int depth = 0;
                for (; i_ < s_.size(); ++i_) {
                    if (s_[i_] == '[') ++depth;
                    if (s_[i_] == ']') --depth;
                    if (s_[i_] == '>' && depth <= 0) break;
                }
                if (i_ >= s_.size()) return false;
                ++i_;
            } else {
                return true;
            }
        }
    }

    // Bytes 0x80 and above count as name characters, so names written in UTF-8 are read whole.
    static bool NameChar(char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ':' ||
               static_cast<unsigned char>(c) >= 0x80;
    }

    // Returns an empty string when the cursor is not on a name character; every caller treats that
    // as malformed.
    std::string Name() {
        const std::size_t start = i_;
        while (i_ < s_.size() && NameChar(s_[i_])) ++i_;
        return std::string(s_.substr(start, i_ - start));
    }

    // Replaces the five predefined entities and numeric references with UTF-8; an unknown name, a
    // missing ';', a reference spanning more than 12 bytes or a bad number keeps its '&' literally
    // and scanning resumes at the next byte.
    static std::string Decode(std::string_view v) {
        std::string out;
        out.reserve(v.size());
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (v[i] != '&') {
                out += v[i];
                continue;
            }
            const std::size_t semi = v.find(';', i);
            if (semi == std::string_view::npos || semi - i > 12) {
                out += v[i];
                continue;
            }
            const std::string_view ent = v.substr(i + 1, semi - i - 1);
            std::uint32_t code = 0;
            bool ok = true;
            if (ent == "amp") code = '&';
            else if (ent == "lt") code = '<';
            else if (ent == "gt") code = '>';
            else if (ent == "quot") code = '"';
            else if (ent == "apos") code = '\'';
            else if (ent.size() > 1 && ent[0] == '#') {
                const bool hex = ent[1] == 'x' || ent[1] == 'X';
                const std::string_view digits = ent.substr(hex ? 2 : 1);
                auto r = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
                // The digits must be all of the reference and the value must lie in 1..0x10FFFF,
                // so &#0; or &#x110000; stays as literal text.
                ok = r.ec == std::errc() && r.ptr == digits.data() + digits.size() && code > 0 && code <= 0x10FFFF;
            } else {
                ok = false;
            }
            if (!ok) {
                out += v[i];
                continue;
            }
            wchar_t w[2];
            std::size_t n = 1;
            // Goes through a wide buffer and ToUtf8, so on a 16-bit platform the pair built here
            // is joined again into one four-byte sequence.
            if (sizeof(wchar_t) == 2 && code >= 0x10000) {
                w[0] = static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
                w[1] = static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
                n = 2;
            } else {
                w[0] = static_cast<wchar_t>(code);
            }
            out += ToUtf8(std::wstring_view(w, n));
            // The loop's ++i then steps past the ';'.
            i = semi;
        }
        return out;
    }

    // Entered with the cursor on '<'; reads the name and attributes, then children up to the
    // matching end tag, and leaves the cursor just past it. Attribute values run to the next
    // matching quote, with no escaping of that quote.
    bool Element(XmlNode& node, int depth) {
        if (depth > kMaxDepth) {
            error_ = "elements nested too deeply";
            return false;
        }
        ++i_;  // '<'
        node.name = Name();
        if (node.name.empty()) return false;
        for (;;) {
            SkipSpace();
            if (i_ >= s_.size()) return false;
            // A self-closing tag ends the element with no children.
            if (StartsWith("/>")) {
                i_ += 2;
                return true;
            }
            if (s_[i_] == '>') {
                ++i_;
                break;
            }
            std::string key = Name();
            if (key.empty()) return false;
            SkipSpace();
            if (i_ >= s_.size() || s_[i_] != '=') return false;
            ++i_;
            SkipSpace();
            if (i_ >= s_.size() || (s_[i_] != '"' && s_[i_] != '\'')) return false;
            const char q = s_[i_++];
            const std::size_t end = s_.find(q, i_);
            if (end == std::string_view::npos) return false;
            node.attrs.emplace_back(std::move(key), Decode(s_.substr(i_, end - i_)));
            i_ = end + 1;
        }
        // SkipMisc stops only at a '<' that is not a comment, instruction or doctype, which is
        // either this element's end tag or the start of a child.
        for (;;) {
            if (!SkipMisc()) return false;
            if (i_ >= s_.size()) return false;
            if (StartsWith("</")) {
                i_ += 2;
                const std::string close = Name();
                SkipSpace();
                // The end tag must repeat the start tag's name exactly, prefix included, and space
                // is allowed before its '>'.
                if (close != node.name || i_ >= s_.size() || s_[i_] != '>') {
                    error_ = "mismatched end tag";
                    return false;
                }
                ++i_;
                return true;
            }
            node.children.emplace_back();
            if (!Element(node.children.back(), depth + 1)) return false;
        }
    }

    std::string_view s_;
    std::size_t i_ = 0;
    std::string error_;
};

// ---- numbers, lengths, colours, transforms -----------------------------------------

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// Commas count as whitespace, so "1,2" and "1 2" read the same, and runs of commas pass as well.
void SkipSeparators(std::string_view s, std::size_t& i) {
    while (i < s.size() && (IsSpace(s[i]) || s[i] == ',')) ++i;
}

// One number as path data writes them ("-1.5e3", ".5", "1.5.5" is two numbers).
bool ReadNumber(std::string_view s, std::size_t& i, double& out) {
    SkipSeparators(s, i);
    // Scanning stops at the first character that cannot continue the number, so "1.5.5" reads 1.5
    // and leaves ".5"; start sits after any '+' so that from_chars, which rejects a leading '+',
    // sees only the sign it accepts.
    std::size_t j = i;
    if (j < s.size() && s[j] == '+') ++j;
    const std::size_t start = j;
    if (j < s.size() && s[j] == '-') ++j;
    bool digits = false;
    while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j, digits = true;
    if (j < s.size() && s[j] == '.') {
        ++j;
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j, digits = true;
    }
    if (!digits) return false;
    // An exponent is taken only when a digit follows, so in "3em" the 'e' stays for the caller,
    // and UserLength then sees the unit "em" and rejects it.
    if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
        std::size_t k = j + 1;
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
        if (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) {
            while (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) ++k;
            j = k;
        }
    }
    std::string token(s.substr(start, j - start));
    double v = 0.0;
    auto r = std::from_chars(token.data(), token.data() + token.size(), v);
    // Overflowing text such as 1e999 fails; i then keeps only the separators already skipped.
    if (r.ec != std::errc() || !std::isfinite(v)) return false;
    out = v;
    i = j;
    return true;
}

// Arc flags are single characters, so "11" reads as two flags without a separator between them.
bool ReadFlag(std::string_view s, std::size_t& i, bool& out) {
    SkipSeparators(s, i);
    if (i >= s.size() || (s[i] != '0' && s[i] != '1')) return false;
    out = s[i++] == '1';
    return true;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A length in user units (1 user unit = 1 px = 1/96 in).
std::optional<double> UserLength(std::string_view text) {
    // Unit names compare case-insensitively and a bare number means px; e.g. "10mm" gives 37.795
    // user units, "2pc" gives 32 and "3em" gives nullopt.
    text = Trim(text);
    std::size_t i = 0;
    double v;
    if (!ReadNumber(text, i, v)) return std::nullopt;
    const std::string unit = Lower(Trim(text.substr(i)));
    if (unit.empty() || unit == "px") return v;
    if (unit == "mm") return v * 96.0 / 25.4;
    if (unit == "cm") return v * 96.0 / 2.54;
    if (unit == "in") return v * 96.0;
    if (unit == "pt") return v * 96.0 / 72.0;
    if (unit == "pc") return v * 16.0;
    return std::nullopt;  // percentages and font units are not followed
}

// A length in millimetres; millimetres are taken as written, so a page
// size comes back from a save and a load exactly.
std::optional<double> MillimetreLength(std::string_view text) {
    // Exactly "mm" returns the number unchanged; every other unit goes through user units, e.g.
    // "96px" and "1in" both give 25.4.
    text = Trim(text);
    std::size_t i = 0;
    double v;
    if (ReadNumber(text, i, v) && Lower(Trim(text.substr(i))) == "mm") return v;
    const std::optional<double> px = UserLength(text);
    if (!px) return std::nullopt;
    return *px * 25.4 / 96.0;
}

// A missing or unreadable attribute gives fallback, which callers set to -1 to tell an absent
// value from zero.
double AttrLength(const XmlNode& n, std::string_view key, double fallback = 0.0) {
    const std::string* a = n.Attr(key);
    if (!a) return fallback;
    return UserLength(*a).value_or(fallback);
}

struct Paint {
    // Set for "none" or "transparent"; color is meaningful only while this is false.
    bool none = false;
    ColorValue color;
};

// nullopt means the value was not understood, and ApplyProperty then keeps the inherited paint.
std::optional<Paint> ParsePaint(std::string_view text) {
    const std::string t = Lower(Trim(text));
    Paint p;
    if (t.empty()) return std::nullopt;
    if (t == "none" || t == "transparent") {
        p.none = true;
        return p;
    }
    if (t[0] == '#') {
        const std::string hex = t.substr(1);
        unsigned v = 0;
        auto r = std::from_chars(hex.data(), hex.data() + hex.size(), v, 16);
        if (r.ec != std::errc() || r.ptr != hex.data() + hex.size()) return std::nullopt;
        // Three digits double each nibble, e.g. #f80 becomes 255, 136, 0; any length other than 3
        // or 6 fails.
        if (hex.size() == 3)
            p.color = ColorValue::Rgb(((v >> 8) & 15) * 17, ((v >> 4) & 15) * 17, (v & 15) * 17);
        else if (hex.size() == 6)
            p.color = ColorValue::Rgb((v >> 16) & 255, (v >> 8) & 255, v & 255);
        else
            return std::nullopt;
        return p;
    }
    if (t.rfind("rgb(", 0) == 0) {
        std::size_t i = 4;
        double c[3];
        for (double& x : c) {
            if (!ReadNumber(t, i, x)) return std::nullopt;
            // A percentage is scaled onto 0..255 and every channel is clamped before rounding, so
            // rgb(100%,0,0) and rgb(300,0,0) are both full red.
            if (i < t.size() && t[i] == '%') {
                x = x * 2.55;
                ++i;
            }
        }
        auto channel = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 255.0))); };
        p.color = ColorValue::Rgb(channel(c[0]), channel(c[1]), channel(c[2]));
        return p;
    }
    // Gradients and patterns show as a mid grey.
    if (t.rfind("url(", 0) == 0) {
        p.color = ColorValue::Rgb(128, 128, 128);
        return p;
    }
    // Matched after lowercasing, so "Red" and "RED" work too; currentcolor is taken as black.
    static const struct {
        const char* name;
        int r, g, b;
    } kNamed[] = {
        {"black", 0, 0, 0},       {"white", 255, 255, 255}, {"red", 255, 0, 0},       {"green", 0, 128, 0},
        {"lime", 0, 255, 0},      {"blue", 0, 0, 255},      {"yellow", 255, 255, 0},  {"cyan", 0, 255, 255},
        {"aqua", 0, 255, 255},    {"magenta", 255, 0, 255}, {"fuchsia", 255, 0, 255}, {"gray", 128, 128, 128},
        {"grey", 128, 128, 128},  {"silver", 192, 192, 192}, {"maroon", 128, 0, 0},   {"olive", 128, 128, 0},
        {"navy", 0, 0, 128},      {"purple", 128, 0, 128},  {"teal", 0, 128, 128},    {"orange", 255, 165, 0},
        {"currentcolor", 0, 0, 0},
    };
    for (const auto& n : kNamed)
        if (t == n.name) {
            p.color = ColorValue::Rgb(n.r, n.g, n.b);
            return p;
        }
    return std::nullopt;
}

// A transform list; nullopt when malformed (the element then keeps its parent's).
std::optional<Affine> ParseTransform(std::string_view s) {
    Affine m;
    std::size_t i = 0;
    // Each entry is a name followed by a parenthesized list of up to six numbers; a seventh
    // number, an unknown name or a wrong count rejects the whole list.
    for (;;) {
        SkipSeparators(s, i);
        if (i >= s.size()) return m;
        std::size_t j = i;
        while (j < s.size() && std::isalpha(static_cast<unsigned char>(s[j]))) ++j;
        const std::string name(s.substr(i, j - i));
        i = j;
        SkipSeparators(s, i);
        if (i >= s.size() || s[i] != '(') return std::nullopt;
        ++i;
        double a[6];
        int n = 0;
        for (;;) {
            SkipSeparators(s, i);
            if (i < s.size() && s[i] == ')') {
                ++i;
                break;
            }
            if (n >= 6 || !ReadNumber(s, i, a[n])) return std::nullopt;
            ++n;
        }
        Affine t;
        const double rad = std::numbers::pi / 180.0;
        if (name == "matrix" && n == 6) {
            t = {a[0], a[1], a[2], a[3], a[4], a[5]};
        } else if (name == "translate" && (n == 1 || n == 2)) {
            t = Affine::Translate(a[0], n == 2 ? a[1] : 0.0);
        } else if (name == "scale" && (n == 1 || n == 2)) {
            t = {a[0], 0.0, 0.0, n == 2 ? a[1] : a[0], 0.0, 0.0};
        } else if (name == "rotate" && (n == 1 || n == 3)) {
            const double c = std::cos(a[0] * rad), sn = std::sin(a[0] * rad);
            const double cx = n == 3 ? a[1] : 0.0, cy = n == 3 ? a[2] : 0.0;
            // Rotation about (cx, cy), which is a move to the origin, a rotation and a move back
            // folded into the last two terms; with one argument the centre is the origin.
            t = {c, sn, -sn, c, cx - c * cx + sn * cy, cy - sn * cx - c * cy};
        } else if (name == "skewX" && n == 1) {
            t = {1.0, 0.0, std::tan(a[0] * rad), 1.0, 0.0, 0.0};
        } else if (name == "skewY" && n == 1) {
            t = {1.0, std::tan(a[0] * rad), 0.0, 1.0, 0.0, 0.0};
        } else {
            return std::nullopt;
        }
        // Later entries of the list act first on the element's points.
        m = t.Then(m);
    }
}

// ---- path data --------------------------------------------------------------------

class PathBuilder {
public:
    // The geometry built so far; each Move opens a sub-path and every segment is appended to the
    // last one.
    CurveData curve;

    // Also records the start point that Close returns the pen to.
    void Move(double x, double y) {
        SubPathData sp;
        sp.x = x;
        sp.y = y;
        curve.subPaths.push_back(sp);
        open_ = true;
        cx_ = sx_ = x;
        cy_ = sy_ = y;
    }
    void Line(double x, double y) {
        Ensure();
        SegmentData s;
        s.x = x;
        s.y = y;
        curve.subPaths.back().segments.push_back(s);
        cx_ = x, cy_ = y;
    }
    void Cubic(double c1x, double c1y, double c2x, double c2y, double x, double y) {
        Ensure();
        SegmentData s;
        s.curve = true;
        s.c1x = c1x, s.c1y = c1y, s.c2x = c2x, s.c2y = c2y, s.x = x, s.y = y;
        curve.subPaths.back().segments.push_back(s);
        cx_ = x, cy_ = y;
    }
    // Adds a closing line only when the pen is away from the start, so "M0 0 L10 0 L0 0 Z" gets no
    // zero-length segment; a sub-path with no segments stays unclosed, and either way the pen
    // returns to the start.
    void Close() {
        if (!open_) return;
        SubPathData& sp = curve.subPaths.back();
        if (!sp.segments.empty()) {
            if (cx_ != sx_ || cy_ != sy_) Line(sx_, sy_);
            sp.closed = true;
        }
        open_ = false;
        cx_ = sx_, cy_ = sy_;
    }
    double x() const { return cx_; }
    double y() const { return cy_; }

private:
    // Drawing after a close starts a new sub-path at the closed one's start.
    void Ensure() {
        if (!open_) Move(cx_, cy_);
    }
    // False before the first Move and after each Close, which makes the next Line or Cubic open a
    // sub-path.
    bool open_ = false;
    double cx_ = 0.0, cy_ = 0.0, sx_ = 0.0, sy_ = 0.0;
};

// Turns an elliptical arc from the pen to (x2, y2) into cubics by finding the ellipse centre in a
// frame rotated by angle and splitting the swept angle into equal pieces; equal end points draw
// nothing and a zero radius draws a straight line.
void ArcTo(PathBuilder& p, double rx, double ry, double angle, bool large, bool sweep, double x2, double y2) {
    const double x1 = p.x(), y1 = p.y();
    if (x1 == x2 && y1 == y2) return;
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    if (rx == 0.0 || ry == 0.0) {
        p.Line(x2, y2);
        return;
    }
    const double phi = angle * std::numbers::pi / 180.0;
    const double cp = std::cos(phi), sp = std::sin(phi);
    const double dx = 0.5 * (x1 - x2), dy = 0.5 * (y1 - y2);
    const double x1p = cp * dx + sp * dy, y1p = -sp * dx + cp * dy;
    const double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
    // Radii too small to reach the end point are scaled up by sqrt(lambda) until the ellipse just
    // fits; num is then about zero and the centre lands on the chord midpoint.
    if (lambda > 1.0) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
    const double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
    // max(0, ...) keeps rounding from producing a negative square root argument right after that
    // scaling.
    double coef = den > 0.0 ? std::sqrt(std::max(0.0, num / den)) : 0.0;
    // Of the two centres that fit the radii, the sign chooses the one matching the requested
    // large-arc and sweep combination.
    if (large == sweep) coef = -coef;
    const double cxp = coef * rx * y1p / ry, cyp = -coef * ry * x1p / rx;
    const double cx = cp * cxp - sp * cyp + 0.5 * (x1 + x2);
    const double cy = sp * cxp + cp * cyp + 0.5 * (y1 + y2);
    auto angleOf = [](double ux, double uy, double vx, double vy) {
        return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    const double t1 = angleOf(1.0, 0.0, (x1p - cxp) / rx, (y1p - cyp) / ry);
    double dt = angleOf((x1p - cxp) / rx, (y1p - cyp) / ry, (-x1p - cxp) / rx, (-y1p - cyp) / ry);
    // The swept angle is made negative for sweep 0 and positive for sweep 1 by adding or removing
    // a full turn.
    if (!sweep && dt > 0.0) dt -= 2.0 * std::numbers::pi;
    if (sweep && dt < 0.0) dt += 2.0 * std::numbers::pi;
    // One cubic per quarter turn or less; the small epsilon keeps an exact 90 degrees from
    // rounding up to two pieces, so a 180-degree arc gives 2 pieces of 90.
    const int pieces = std::max(1, static_cast<int>(std::ceil(std::fabs(dt) / (0.5 * std::numbers::pi) - 1e-12)));
    const double step = dt / pieces;
    // Control-point distance for a circular arc of angle step on the unit circle; map then
    // stretches and rotates the result onto the ellipse.
    const double k = 4.0 / 3.0 * std::tan(step / 4.0);
    auto map = [&](double u, double v, double& ox, double& oy) {
        ox = cx + rx * cp * u - ry * sp * v;
        oy = cy + rx * sp * u + ry * cp * v;
    };
    for (int i = 0; i < pieces; ++i) {
        const double a1 = t1 + step * i, a2 = t1 + step * (i + 1);
        double c1x, c1y, c2x, c2y, ex, ey;
        map(std::cos(a1) - k * std::sin(a1), std::sin(a1) + k * std::cos(a1), c1x, c1y);
        map(std::cos(a2) + k * std::sin(a2), std::sin(a2) - k * std::cos(a2), c2x, c2y);
        // The last piece ends exactly on the requested point, so rounding in the angles does not
        // move the pen off it.
        if (i + 1 == pieces) {
            ex = x2, ey = y2;
        } else {
            map(std::cos(a2), std::sin(a2), ex, ey);
        }
        p.Cubic(c1x, c1y, c2x, c2y, ex, ey);
    }
}

// Reads path data into user-space geometry; stops at the first fault.
CurveData ParsePathData(std::string_view d) {
    PathBuilder p;
    std::size_t i = 0;
    // cmd persists across iterations, so numbers after a command repeat it, e.g. "L 1 2 3 4" draws
    // two lines; numbers after Z or before any command end parsing.
    char cmd = 0;
    // The last cubic's second control point and the last quadratic's control point, which S and T
    // reflect through the pen only when the previous command was of the same family; otherwise the
    // first control point is the pen itself.
    double lastCx = 0.0, lastCy = 0.0, lastQx = 0.0, lastQy = 0.0;
    char prev = 0;
    for (;;) {
        SkipSeparators(d, i);
        if (i >= d.size()) break;
        if (std::isalpha(static_cast<unsigned char>(d[i]))) {
            cmd = d[i++];
        } else if (cmd == 0 || cmd == 'Z' || cmd == 'z') {
            break;  // numbers without a command
        }
        const bool rel = std::islower(static_cast<unsigned char>(cmd)) != 0;
        // Relative offsets come from the pen before this command; H and V use only the axis they
        // move along.
        const double ox = rel ? p.x() : 0.0, oy = rel ? p.y() : 0.0;
        double a[7];
        auto read = [&](int n) {
            for (int k = 0; k < n; ++k)
                if (!ReadNumber(d, i, a[k])) return false;
            return true;
        };
        const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(cmd)));
        switch (up) {
        case 'M':
            // A short or unreadable argument list ends parsing but keeps everything built before
            // it.
            if (!read(2)) return p.curve;
            p.Move(ox + a[0], oy + a[1]);
            cmd = rel ? 'l' : 'L';  // further pairs are lines
            break;
        case 'L':
            if (!read(2)) return p.curve;
            p.Line(ox + a[0], oy + a[1]);
            break;
        case 'H':
            if (!read(1)) return p.curve;
            p.Line(ox + a[0], p.y());
            break;
        case 'V':
            if (!read(1)) return p.curve;
            p.Line(p.x(), oy + a[0]);
            break;
        case 'C':
            if (!read(6)) return p.curve;
            p.Cubic(ox + a[0], oy + a[1], ox + a[2], oy + a[3], ox + a[4], oy + a[5]);
            lastCx = ox + a[2], lastCy = oy + a[3];
            break;
        case 'S': {
            if (!read(4)) return p.curve;
            double c1x = p.x(), c1y = p.y();
            if (prev == 'C' || prev == 'S') c1x = 2.0 * p.x() - lastCx, c1y = 2.0 * p.y() - lastCy;
            p.Cubic(c1x, c1y, ox + a[0], oy + a[1], ox + a[2], oy + a[3]);
            lastCx = ox + a[0], lastCy = oy + a[1];
            break;
        }
        case 'Q':
        case 'T': {
            double qx, qy, ex, ey;
            if (up == 'Q') {
                if (!read(4)) return p.curve;
                qx = ox + a[0], qy = oy + a[1], ex = ox + a[2], ey = oy + a[3];
            } else {
                if (!read(2)) return p.curve;
                qx = p.x(), qy = p.y();
                if (prev == 'Q' || prev == 'T') qx = 2.0 * p.x() - lastQx, qy = 2.0 * p.y() - lastQy;
                ex = ox + a[0], ey = oy + a[1];
            }
            const double x0 = p.x(), y0 = p.y();
            // A quadratic is raised to a cubic by putting each control two thirds of the way from
            // its own end toward the quadratic control point, which draws the same curve.
            p.Cubic(x0 + 2.0 / 3.0 * (qx - x0), y0 + 2.0 / 3.0 * (qy - y0), ex + 2.0 / 3.0 * (qx - ex),
                    ey + 2.0 / 3.0 * (qy - ey), ex, ey);
            lastQx = qx, lastQy = qy;
            break;
        }
        case 'A': {
            bool large, sweep;
            // Arc arguments mix numbers and one-character flags, so they are read in their own
            // order: rx, ry, angle, two flags, then the end point.
            if (!read(3) || !ReadFlag(d, i, large) || !ReadFlag(d, i, sweep) || !ReadNumber(d, i, a[3]) ||
                !ReadNumber(d, i, a[4]))
                return p.curve;
            ArcTo(p, a[0], a[1], a[2], large, sweep, ox + a[3], oy + a[4]);
            break;
        }
        case 'Z':
            p.Close();
            break;
        // Any letter that is not a path command stops parsing.
        default:
            return p.curve;
        }
        // prev holds the upper-case command, so relative and absolute forms count alike for
        // reflection.
        prev = up;
    }
    return p.curve;
}

// ---- reading a drawing ---------------------------------------------------------------

struct Style {
    Paint fill;  // black
    // The stroke starts as none, so an element with no stroke setting anywhere above it has no
    // outline.
    Paint stroke{true, ColorValue()};
    double strokeWidth = 1.0;  // user units of the element that uses it
    // Set false by display:none; StyleOf resets it for each element because display does not
    // inherit.
    bool display = true;
};

// A value that fails to parse keeps the inherited setting, and a negative stroke-width is ignored
// in the same way.
void ApplyProperty(Style& st, std::string_view key, std::string_view value) {
    value = Trim(value);
    if (key == "fill") {
        if (auto p = ParsePaint(value)) st.fill = *p;
    } else if (key == "stroke") {
        if (auto p = ParsePaint(value)) st.stroke = *p;
    } else if (key == "stroke-width") {
        if (auto w = UserLength(value); w && *w >= 0.0) st.strokeWidth = *w;
    } else if (key == "display") {
        st.display = Lower(value) != "none";
    }
}

// Presentation attributes apply first and the style attribute after them, so a declaration in
// style wins, e.g. fill="red" style="fill:blue" gives blue; other properties are ignored.
Style StyleOf(const XmlNode& n, Style st) {
    st.display = true;  // display does not inherit
    for (const char* key : {"fill", "stroke", "stroke-width", "display"})
        if (const std::string* v = n.Attr(key)) ApplyProperty(st, key, *v);
    if (const std::string* css = n.Attr("style")) {
        std::string_view s = *css;
        // Declarations split on ';' and then on their first ':'; property names are trimmed and
        // lowercased here, values are trimmed in ApplyProperty.
        while (!s.empty()) {
            const std::size_t semi = s.find(';');
            const std::string_view decl = s.substr(0, semi);
            const std::size_t colon = decl.find(':');
            if (colon != std::string_view::npos)
                ApplyProperty(st, Lower(Trim(decl.substr(0, colon))), decl.substr(colon + 1));
            if (semi == std::string_view::npos) break;
            s.remove_prefix(semi + 1);
        }
    }
    return st;
}

// Square root of the absolute determinant, a single mean scale used for stroke widths, e.g.
// scale(2,8) gives 4; the page flip's negative determinant does not matter.
double ScaleOf(const Affine& m) { return std::sqrt(std::fabs(m.a * m.d - m.b * m.c)); }

// Reads numbers until the first thing that is not one, so trailing text cuts the list short.
std::vector<double> Numbers(std::string_view s) {
    std::vector<double> out;
    std::size_t i = 0;
    double v;
    while (ReadNumber(s, i, v)) out.push_back(v);
    return out;
}

// Fills a Document from the parsed tree; everything goes onto page 1, and each shape goes into the
// layer of its top-level layer group or the page's first layer.
class Loader {
public:
    explicit Loader(Document& doc) : doc_(doc) {}

    bool Load(const XmlNode& root, std::wstring* error) {
        if (root.Local() != "svg") {
            if (error) *error = L"the document is not an SVG drawing";
            return false;
        }
        // The viewport in millimetres and the viewBox onto it.
        const std::vector<double> vb = root.Attr("viewBox") ? Numbers(*root.Attr("viewBox")) : std::vector<double>();
        // A viewBox counts only with exactly four numbers and a positive width and height.
        const bool hasBox = vb.size() == 4 && vb[2] > 0.0 && vb[3] > 0.0;
        const double pxToMm = 25.4 / 96.0;
        auto side = [&](const char* key, double boxSide, double fallback) {
            const std::string* a = root.Attr(key);
            const double mm = a ? MillimetreLength(*a).value_or(-1.0) : -1.0;
            // A positive width or height in millimetres wins, then the viewBox side read as px,
            // then A4; e.g. no width with viewBox 0 0 96 96 gives 25.4 mm sides.
            return mm > 0.0 ? mm : hasBox ? boxSide * pxToMm : fallback;
        };
        const double pageW = side("width", hasBox ? vb[2] : 0.0, 210.0);
        const double pageH = side("height", hasBox ? vb[3] : 0.0, 297.0);
        // Without a viewBox one user unit is one px, so it maps to 25.4/96 mm on both axes.
        double sx = pxToMm, sy = pxToMm, tx = 0.0, ty = 0.0;
        if (hasBox) {
            sx = pageW / vb[2];
            sy = pageH / vb[3];
            const std::string* par = root.Attr("preserveAspectRatio");
            // Any value other than one starting with "none" is handled as centred meet: the
            // smaller scale serves both axes and the slack is split evenly, e.g. a 200 by 100 mm
            // page with viewBox 0 0 100 100 gives scale 1, tx 50 and ty 0.
            if (!par || Trim(*par).substr(0, 4) != "none") {
                // xMidYMid meet
                const double s = std::min(sx, sy);
                tx = 0.5 * (pageW - s * vb[2]);
                ty = 0.5 * (pageH - s * vb[3]);
                sx = sy = s;
            }
            // Shifts the mapping so that the viewBox's minimum x and y land on the offset just
            // found.
            tx -= sx * vb[0];
            ty -= sy * vb[1];
        }
        doc_.SetPageSize(1, pageW, pageH);
        // y grows downwards in the file and upwards in the drawing.
        const Affine page{sx, 0.0, 0.0, -sy, tx, pageH - ty};
        const int defaultLayer = doc_.Page(1)->layers.front();
        // The root's own styles seed inheritance for everything below it.
        Style st = StyleOf(root, Style());
        for (const XmlNode& child : root.children) {
            // Only direct children of the root can be layers; a layer group nested deeper is read
            // as an ordinary group by Walk.
            if (IsLayer(child)) {
                const int layer = LayerFor(child);
                const Affine m = TransformOf(child, page);
                const Style ls = StyleOf(child, st);
                // A hidden layer group is skipped with all its content, after LayerFor has already
                // found or created its layer.
                if (!ls.display) continue;
                for (const XmlNode& c : child.children) Walk(c, m, ls, layer);
            } else {
                Walk(child, page, st, defaultLayer);
            }
        }
        doc_.ClearSelection();
        doc_.SetActiveLayer(defaultLayer);
        return true;
    }

private:
    // A g is a layer when it carries data-qk-layer or the Inkscape layer mode, the two forms
    // SaveSvgText writes side by side.
    static bool IsLayer(const XmlNode& n) {
        if (n.Local() != "g") return false;
        if (n.Attr("data-qk-layer")) return true;
        const std::string* mode = n.Attr("inkscape:groupmode");
        return mode && *mode == "layer";
    }

    // The name comes from data-qk-layer, then inkscape:label, then id, else "Layer N" with N one
    // past the current layer count; an existing layer of that name is reused, so two groups with
    // one name share a layer.
    int LayerFor(const XmlNode& n) {
        std::wstring name;
        if (const std::string* a = n.Attr("data-qk-layer")) name = FromUtf8(*a);
        else if (const std::string* l = n.Attr("inkscape:label")) name = FromUtf8(*l);
        else if (const std::string* id = n.Attr("id")) name = FromUtf8(*id);
        if (name.empty()) name = L"Layer " + std::to_wstring(doc_.Page(1)->layers.size() + 1);
        int id = doc_.FindLayer(1, name);
        if (!id) id = doc_.AddLayer(1, name);
        LayerRecord* l = doc_.EditLayer(id);
        auto flag = [&](const char* key, bool& out) {
            // A flag changes only when its attribute is present; any value other than "0" after
            // trimming means true.
            if (const std::string* v = n.Attr(key)) out = Trim(*v) != "0";
        };
        flag("data-qk-printable", l->printable);
        flag("data-qk-editable", l->editable);
        flag("data-qk-visible", l->visible);
        return id;
    }

    // The element's own transform acts first and the parent's after it; a malformed list leaves
    // the parent's unchanged.
    static Affine TransformOf(const XmlNode& n, const Affine& parent) {
        const std::string* t = n.Attr("transform");
        if (!t) return parent;
        const std::optional<Affine> m = ParseTransform(*t);
        return m ? m->Then(parent) : parent;
    }

    // The shapes an element makes, as top-level ids of the layer.
    std::vector<int> Walk(const XmlNode& n, const Affine& parent, const Style& inherited, int layer) {
        std::vector<int> made;
        const std::string_view tag = n.Local();
        // Definitions, text, images and references are not drawn, and nothing inside them is read.
        static const char* kSkipped[] = {"defs", "symbol", "clipPath", "mask", "marker", "pattern", "linearGradient",
                                         "radialGradient", "style", "script", "metadata", "title", "desc", "text",
                                         "image", "foreignObject", "use", "namedview", "filter"};
        for (const char* s : kSkipped)
            if (tag == s) return made;
        const Style st = StyleOf(n, inherited);
        if (!st.display) return made;
        const Affine m = TransformOf(n, parent);
        // Containers recurse with their own transform and style; a nested svg is read as a plain
        // group, without its own viewport or viewBox.
        if (tag == "g" || tag == "a" || tag == "switch" || tag == "svg") {
            std::vector<int> members;
            for (const XmlNode& c : n.children) {
                std::vector<int> sub = Walk(c, m, st, layer);
                members.insert(members.end(), sub.begin(), sub.end());
            }
            // A container that yields no shapes makes nothing.
            if (members.empty()) return made;
            const int g = doc_.Group(members);
            // When Group gives 0 the members stay loose in the layer and are passed up unchanged.
            if (!g) return members;
            if (const std::string* name = n.Attr("data-qk-name")) doc_.Edit(g)->name = FromUtf8(*name);
            made.push_back(g);
            return made;
        }
        CurveData geometry;
        ShapeType type = kCurveShape;
        if (tag == "path") {
            geometry = ParsePathData(n.Attr("d") ? std::string_view(*n.Attr("d")) : std::string_view());
        } else if (tag == "rect") {
            const double x = AttrLength(n, "x"), y = AttrLength(n, "y");
            const double w = AttrLength(n, "width"), h = AttrLength(n, "height");
            if (!(w > 0.0 && h > 0.0)) return made;
            // rx and ry each default to the other; with neither given both end up 0 and the
            // corners are square.
            double rx = AttrLength(n, "rx", -1.0), ry = AttrLength(n, "ry", -1.0);
            if (rx < 0.0) rx = ry;
            if (ry < 0.0) ry = rx;
            // Built upright in the drawing's own frame, then placed, so a plain
            // rectangle starts at its bottom-left corner as new ones do.
            geometry = RectangleCurve(0.0, 0.0, w, h, std::max(rx, 0.0), std::max(ry, 0.0));
            // The flip and offset put the upright rectangle's corner (0, 0) at (x, y + h) in file
            // space, which after the page flip is its bottom-left, e.g. x=10, y=20, h=5 gives (10,
            // 25).
            TransformCurve(geometry, Affine{1.0, 0.0, 0.0, -1.0, x, y + h});
            type = kRectangleShape;
        } else if (tag == "circle" || tag == "ellipse") {
            const double cx = AttrLength(n, "cx"), cy = AttrLength(n, "cy");
            double rx, ry;
            if (tag == "circle") {
                rx = ry = AttrLength(n, "r");
            } else {
                rx = AttrLength(n, "rx", -1.0);
                ry = AttrLength(n, "ry", -1.0);
                if (rx < 0.0) rx = ry;
                if (ry < 0.0) ry = rx;
            }
            // A circle without a positive r is skipped, as is an ellipse with neither radius
            // positive.
            if (!(rx > 0.0 && ry > 0.0)) return made;
            geometry = EllipseCurve(0.0, 0.0, rx, ry);
            // Built at the origin and moved to cx, cy with the same y flip as rectangles, before
            // the element's own transform is applied.
            TransformCurve(geometry, Affine{1.0, 0.0, 0.0, -1.0, cx, cy});
            type = kEllipseShape;
        } else if (tag == "line") {
            PathBuilder p;
            p.Move(AttrLength(n, "x1"), AttrLength(n, "y1"));
            p.Line(AttrLength(n, "x2"), AttrLength(n, "y2"));
            geometry = p.curve;
        } else if (tag == "polyline" || tag == "polygon") {
            const std::vector<double> pts = n.Attr("points") ? Numbers(*n.Attr("points")) : std::vector<double>();
            // Fewer than two points draw nothing, and an odd trailing number is dropped by the i +
            // 1 bound.
            if (pts.size() < 4) return made;
            PathBuilder p;
            p.Move(pts[0], pts[1]);
            for (std::size_t i = 2; i + 1 < pts.size(); i += 2) p.Line(pts[i], pts[i + 1]);
            // Only a polygon closes back to its first point; a polyline stays open.
            if (tag == "polygon") p.Close();
            geometry = p.curve;
        } else {
            return made;
        }
        // Geometry has been in the element's user units until here; m carries it through every
        // ancestor transform onto page millimetres with y upwards.
        TransformCurve(geometry, m);
        // Shapes whose coordinates went infinite or NaN through the transforms are dropped.
        if (!IsFinite(geometry)) return made;
        ShapeRecord r;
        r.type = type;
        r.geometry = std::move(geometry);
        // The program's type by its word ("text" marks a text shape); a
        // group is made by g elements only.
        if (const std::string* t = n.Attr("data-qk-type")) {
            // An unknown word gives 0 and the type chosen from the tag stays.
            const int code = qkfw::ShapeTypeCode(FromUtf8(*t));
            if (code && code != kGroupShape) r.type = static_cast<ShapeType>(code);
        }
        if (const std::string* name = n.Attr("data-qk-name")) r.name = FromUtf8(*name);
        // atoi gives 0 for text that is not a number, and negative counts clamp to 0.
        if (const std::string* fx = n.Attr("data-qk-effects")) r.effects = std::max(0, std::atoi(fx->c_str()));
        // The outline as an effect draws it, in the frame of d.
        if (const std::string* fd = n.Attr("data-qk-effect-d")) {
            CurveData shown = ParsePathData(*fd);
            TransformCurve(shown, m);
            if (IsFinite(shown) && !shown.subPaths.empty()) {
                r.effectGeometry = std::move(shown);
                // An effect outline implies at least one effect, even when data-qk-effects was
                // missing or 0.
                r.effects = std::max(r.effects, 1);
            }
        }
        r.fill.type = st.fill.none ? kFillNone : kFillUniform;
        r.fill.color = st.fill.color;
        // A zero stroke-width turns the outline off as surely as stroke="none".
        r.outline.type = st.stroke.none || st.strokeWidth <= 0.0 ? kOutlineNone : kOutlineSolid;
        r.outline.color = st.stroke.color;
        // Width scales with the whole transform, e.g. stroke-width 2 under scale(3) in a file
        // without viewBox gives 2 × 3 × 25.4/96 = 1.5875 mm.
        r.outline.width = r.outline.type == kOutlineNone ? 0.0 : st.strokeWidth * ScaleOf(m);
        // Each shape is added as a top-level shape of the layer; an enclosing g then groups the
        // returned ids.
        made.push_back(doc_.AddShape(layer, std::move(r)));
        return made;
    }

    Document& doc_;
};

// ---- writing ------------------------------------------------------------------------

std::string Num(double v) {
    if (v == 0.0) return "0";  // never "-0"
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Escapes for both text and double-quoted attributes after conversion to UTF-8; multibyte
// sequences pass through untouched because all of their bytes are 0x80 or above.
std::string Escape(std::wstring_view text) {
    std::string out;
    for (char c : ToUtf8(text)) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Colours in other models are converted with ToRgb first; each channel is written as two
// lower-case hex digits of its low byte.
std::string Hex(const ColorValue& c) {
    const ColorValue v = c.ToRgb();
    static const char* kHex = "0123456789abcdef";
    std::string s = "#";
    for (int x : {v.r, v.g, v.b}) {
        s += kHex[(x >> 4) & 15];
        s += kHex[x & 15];
    }
    return s;
}

// Writes shapes as path elements in the y-down frame that the loader flips back; h_ is the page
// height used for that flip.
class Writer {
public:
    Writer(const Document& doc, double pageHeight) : doc_(doc), h_(pageHeight) {}

    // Groups recurse with two more spaces of indentation per level; an id without a shape record
    // writes nothing.
    void Shape(std::ostringstream& o, int id, int indent) {
        const ShapeRecord* r = doc_.Shape(id);
        if (!r) return;
        const std::string pad(static_cast<std::size_t>(indent) * 2, ' ');
        if (r->type == kGroupShape) {
            o << pad << "<g";
            if (!r->name.empty()) o << " data-qk-name=\"" << Escape(r->name) << '"';
            o << ">\n";
            for (int c : r->children) Shape(o, c, indent + 1);
            o << pad << "</g>\n";
            return;
        }
        // Every shape other than a group becomes a path, rectangles and ellipses included, and
        // data-qk-type tells the loader which type to restore.
        o << pad << "<path d=\"" << PathData(r->geometry) << '"';
        o << " fill=\"" << (r->fill.type == kFillNone ? std::string("none") : Hex(r->fill.color)) << '"';
        if (r->outline.type == kOutlineNone || r->outline.width <= 0.0)
            o << " stroke=\"none\"";
        else
            o << " stroke=\"" << Hex(r->outline.color) << "\" stroke-width=\"" << Num(r->outline.width) << '"';
        // evenodd is written on every path, though the loader does not read fill-rule.
        o << " fill-rule=\"evenodd\"";
        // Plain curves omit data-qk-type because a curve is the loader's default.
        if (r->type != kCurveShape)
            o << " data-qk-type=\"" << ToUtf8(qkfw::ShapeTypeWord(r->type)) << '"';
        if (!r->name.empty()) o << " data-qk-name=\"" << Escape(r->name) << '"';
        if (r->effects > 0) o << " data-qk-effects=\"" << r->effects << '"';
        if (r->HasEffectGeometry()) o << " data-qk-effect-d=\"" << PathData(r->effectGeometry) << '"';
        o << "/>\n";
    }

private:
    // Flips y against the page height, e.g. on a 297 mm page the point (10, 0) is written as "10
    // 297".
    std::string Pt(double x, double y) const { return Num(x) + " " + Num(h_ - y); }

    // Each sub-path starts with M at its own start point and uses only absolute L and C, with Z
    // added only for closed sub-paths.
    std::string PathData(const CurveData& c) const {
        std::string d;
        for (const SubPathData& sp : c.subPaths) {
            if (!d.empty()) d += ' ';
            d += "M " + Pt(sp.x, sp.y);
            for (const SegmentData& s : sp.segments) {
                if (s.curve)
                    d += " C " + Pt(s.c1x, s.c1y) + " " + Pt(s.c2x, s.c2y) + " " + Pt(s.x, s.y);
                else
                    d += " L " + Pt(s.x, s.y);
            }
            if (sp.closed) d += " Z";
        }
        return d;
    }

    const Document& doc_;
    double h_;
};

}  // namespace

// Parsing comes first, so malformed XML leaves the document untouched; a wrong root element also
// fails before anything changes, and only a full load marks the document clean.
bool LoadSvgText(std::string_view text, Document& doc, std::wstring* error) {
    XmlNode root;
    std::string why;
    if (!XmlReader(text).Parse(root, why)) {
        if (error) *error = L"not well-formed XML: " + FromUtf8(why);
        return false;
    }
    if (!Loader(doc).Load(root, error)) return false;
    doc.MarkClean();
    return true;
}

// Reads the whole file as raw bytes and hands it to LoadSvgText; the error names the path when the
// file cannot be opened.
bool LoadSvgFile(const std::filesystem::path& path, Document& doc, std::wstring* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = L"cannot open " + path.wstring();
        return false;
    }
    std::ostringstream buf;
    buf << in.rdbuf();
    return LoadSvgText(buf.str(), doc, error);
}

// Only the active page is written, and without one the canvas is A4 with no layers; width and
// height in mm with a viewBox of the same numbers make one user unit one millimetre, so the loader
// gets the page size back exactly with scale 1.
std::string SaveSvgText(const Document& doc) {
    const PageRecord* page = doc.Page(doc.ActivePage());
    const double w = page ? page->width : 210.0, h = page ? page->height : 297.0;
    std::ostringstream o;
    o << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    o << "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\""
      << " width=\"" << Num(w) << "mm\" height=\"" << Num(h) << "mm\" viewBox=\"0 0 " << Num(w) << ' ' << Num(h)
      << "\">\n";
    Writer writer(doc, h);
    if (page) {
        // Layer group ids count 1, 2, ... in page order; ids without a layer record are skipped
        // and take no number.
        int n = 0;
        for (int id : page->layers) {
            const LayerRecord* l = doc.Layer(id);
            if (!l) continue;
            // The layer name goes into both inkscape:label and data-qk-layer, and the loader
            // prefers the latter.
            o << "  <g id=\"layer" << ++n << "\" inkscape:groupmode=\"layer\" inkscape:label=\"" << Escape(l->name)
              << "\" data-qk-layer=\"" << Escape(l->name) << '"';
            // Flags are written only when off; on load an absent attribute leaves the layer's flag
            // as it already is.
            if (!l->printable) o << " data-qk-printable=\"0\"";
            if (!l->editable) o << " data-qk-editable=\"0\"";
            if (!l->visible) o << " data-qk-visible=\"0\"";
            o << ">\n";
            for (int s : l->shapes) writer.Shape(o, s, 2);
            o << "  </g>\n";
        }
    }
    o << "</svg>\n";
    return o.str();
}

bool SaveSvgFile(const std::filesystem::path& path, const Document& doc, std::wstring* error) {
    // trunc replaces any existing file at the path.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        if (error) *error = L"cannot write " + path.wstring();
        return false;
    }
    out << SaveSvgText(doc);
    // Closing flushes the stream, so checking it afterwards catches write failures that opening
    // did not show.
    out.close();
    if (!out) {
        if (error) *error = L"writing " + path.wstring() + L" failed";
        return false;
    }
    return true;
}

}  // namespace standin
