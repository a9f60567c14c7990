/*
 * Holds the translation table and language lists, finds a text's translation by its English
 * wording, turns codes or file bytes into a language index, and formats printf-style wide formats.
 * TranslateText reads CurrentLanguageIndex and scans the rows for a matching English cell. For
 * Arabic it returns a copy with right-to-left marks, cached by cell address. The formatter parses
 * each conversion into a Conversion, reads its arguments with va_arg and writes through a Sink
 * that counts characters and stops at a limit. FormatTranslated compares a translation's
 * FormatSignature with the English one, so a translated format takes the same arguments as its
 * English one.
 */
#include "host/framework/translation.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <limits>
#include <new>
#include <unordered_map>

namespace qkfw {

// The generated include supplies the rows. The size below is counted from the array, so adding
// rows needs no other change.
const TranslationRow TranslationTable[] = {
#include "host/framework/translation_data.inc"
};

const std::size_t TranslationTableSize = sizeof(TranslationTable) / sizeof(TranslationTable[0]);

// FindTranslationRow walks this span from the start, so if two rows had the same English key, the
// first one would win.
std::span<const TranslationRow> TranslationRows() noexcept {
    return {TranslationTable, TranslationTableSize};
}

// The array index is the language index and also the column of TranslationRow.text.
// IndexOfTwoLetters compares only the first two characters of each code.
const wchar_t* const LanguageCodes[kLanguageCount] = {
    L"en", L"ar", L"zh", L"de", L"fr", L"it", L"ru", L"es", L"tr",
};

const wchar_t* const LanguageNames[kLanguageCount] = {
    L"English",
    L"\u0627\u0644\u0639\u0631\u0628\u064A\u0629",  // Arabic
    L"\u4E2D\u6587",                                // Chinese
    L"Deutsch",
    L"Fran\u00E7ais",
    L"Italiano",
    L"\u0420\u0443\u0441\u0441\u043A\u0438\u0439",  // Russian
    L"Espa\u00F1ol",
    L"T\u00FCrk\u00E7e",
};

// Starts as English, so TranslateText returns its argument unchanged until the language choice
// writes another index.
int CurrentLanguageIndex = kLanguageEnglish;

// ---- lookup ----------------------------------------------------------------

namespace {

// Marked copies of Arabic cells by cell address. Nodes of an unordered_map
// never move, so the copies' buffers stay where they are for the process.
std::unordered_map<const wchar_t*, std::wstring>& ArabicCache() {
    // A function-local static is built on first use, so no lookup depends on the order in which
    // statics of other files are initialised. Keys are cell pointers, not contents, so two rows
    // with equal Arabic text get separate entries.
    static std::unordered_map<const wchar_t*, std::wstring> cache;
    return cache;
}

}  // namespace

// A linear scan comparing the English column with wcscmp, so each call costs time in proportion to
// the table size. A null text gives null without touching the table.
const TranslationRow* FindTranslationRow(const wchar_t* text) noexcept {
    if (!text) return nullptr;
    for (const TranslationRow& row : TranslationRows()) {
        if (std::wcscmp(row.text[kLanguageEnglish], text) == 0) return &row;
    }
    return nullptr;
}

const wchar_t* TranslateText(const wchar_t* text) noexcept {
    // Read once, so the range check and the cell index below use the same value.
    const int language = CurrentLanguageIndex;
    // An index nobody should write still must not read outside a row.
    if (!text || language <= kLanguageEnglish || language >= kLanguageCount) return text;
    const TranslationRow* row = FindTranslationRow(text);
    if (!row) return text;
    const wchar_t* cell = row->text[language];
    // A null or empty cell falls back to the English text rather than showing nothing.
    if (!cell || !*cell) return text;
    // Only Arabic needs marked copies. Every other language returns the table cell itself.
    if (language != kLanguageArabic) return cell;
    try {
        auto& cache = ArabicCache();
        auto it = cache.find(cell);
        // Marks are applied once per cell. Later calls return the same cached buffer, so the
        // pointer handed out stays the same from call to call.
        if (it == cache.end()) it = cache.emplace(cell, ApplyRightToLeftMarks(cell)).first;
        return it->second.c_str();
    } catch (...) {
        // Out of memory: unmarked Arabic is better than no text.
        return cell;
    }
}

// The loop runs up to and including the terminator, so the last piece is flushed at i == length
// with no extra step after the loop. Example: L"ab|\ncd" gives RLE ab PDF, then | and \n, then RLE
// cd PDF. The empty piece between | and \n gets no marks.
std::wstring ApplyRightToLeftMarks(const wchar_t* text) {
    std::wstring out;
    if (!text) return out;
    const std::size_t length = std::wcslen(text);
    out.reserve(length + 8);
    std::size_t start = 0;
    for (std::size_t i = 0; i <= length; ++i) {
        const wchar_t c = text[i];
        if (c != L'\n' && c != L'|' && c != L'\0') continue;
        if (i > start) {
            out.push_back(kRightToLeftEmbedding);
            out.append(text + start, i - start);
            out.push_back(kPopDirectionalFormatting);
        }
        if (c != L'\0') out.push_back(c);
        start = i + 1;
    }
    return out;
}

// ---- the language choice ---------------------------------------------------

namespace {

// Only ASCII A to Z is folded. Any other character passes unchanged and so matches no code.
wchar_t AsciiLower(wchar_t c) noexcept { return (c >= L'A' && c <= L'Z') ? wchar_t(c - L'A' + L'a') : c; }

int IndexOfTwoLetters(wchar_t first, wchar_t second) noexcept {
    first = AsciiLower(first);
    second = AsciiLower(second);
    for (int i = 0; i < kLanguageCount; ++i) {
        // Only two characters are compared, so "english" matches index 0 just as "en" does.
        if (LanguageCodes[i][0] == first && LanguageCodes[i][1] == second) return i;
    }
    return -1;
}

}  // namespace

int LanguageIndexFromCode(const wchar_t* code) noexcept {
    // The || stops at the first null character, so a one-character string is never read past its
    // terminator.
    if (!code || !code[0] || !code[1]) return -1;
    return IndexOfTwoLetters(code[0], code[1]);
}

int LanguageIndexFromFileBytes(const void* bytes, std::size_t count) noexcept {
    if (!bytes) return -1;
    // At most 15 bytes are examined, however long the file is.
    constexpr std::size_t kReadLimit = 15;
    const auto* b = static_cast<const unsigned char*>(bytes);
    const std::size_t n = count < kReadLimit ? count : kReadLimit;
    std::size_t token = 0;
    while (token < n && b[token] > 32 && b[token] < 128) ++token;
    // The token is the run of printable ASCII at the very start. A leading blank, a byte-order
    // mark or a control byte makes it empty, which gives -1. Example: "de\r\n" gives a token of 2
    // bytes and index 3.
    if (token < 2) return -1;
    // Only the first two bytes decide, so "deutsch" picks German just as "de" does.
    return IndexOfTwoLetters(wchar_t(b[0]), wchar_t(b[1]));
}

int LanguageIndexFromHostCode(const wchar_t* code) noexcept {
    if (!code || !code[0] || !code[1]) return -1;
    const wchar_t a = AsciiLower(code[0]);
    const wchar_t b = AsciiLower(code[1]);
    // The drawing program names Chinese CS (simplified) and CT (traditional).
    if (a == L'c' && (b == L's' || b == L't')) return IndexOfTwoLetters(L'z', L'h');
    // Every code that is not Chinese is matched as LanguageIndexFromCode matches it, after folding
    // case.
    return IndexOfTwoLetters(a, b);
}

// ---- formatting ------------------------------------------------------------

namespace {

// kLongDouble stands for 'L'. With an integer conversion it is read as long long, and both
// ReadInteger and ArgumentLetter treat it that way.
enum class Length { kNone, kChar, kShort, kLong, kLongLong, kIntMax, kSize, kPtrDiff, kLongDouble };

// One parsed conversion. Width and precision stay -1 when absent. A '*' sets the matching flag
// instead, and the value is then read from the arguments.
struct Conversion {
    bool left = false;   // '-'
    bool plus = false;   // '+'
    bool space = false;  // ' '
    bool zero = false;   // '0'
    bool alt = false;    // '#'
    bool widthStar = false;
    int width = -1;
    bool precisionStar = false;
    int precision = -1;
    Length length = Length::kNone;
    wchar_t kind = 0;  // the conversion letter, or '%'
};

// Digits past the cap stop accumulating, so a huge written number cannot overflow int. Example:
// 99999999 reads as 1048576.
constexpr int kNumberCap = 1 << 20;  // widths and precisions beyond are no use
// Keeps fixed output of even the largest double, about 309 integer digits plus 100 fraction
// digits, inside PutFloat's 512-character buffer.
constexpr int kFloatPrecisionCap = 100;

bool IsDigit(wchar_t c) noexcept { return c >= L'0' && c <= L'9'; }

// p moves past every digit, even after the cap is reached, so parsing resumes after the whole
// number.
int ReadNumber(const wchar_t*& p) noexcept {
    int value = 0;
    while (IsDigit(*p)) {
        if (value < kNumberCap) value = value * 10 + int(*p - L'0');
        ++p;
    }
    return value < kNumberCap ? value : kNumberCap;
}

// p points just after a '%'. Returns the end of the conversion, or null when
// the text there is not one (it is then written out as it stands).
const wchar_t* ParseConversion(const wchar_t* p, Conversion& c) noexcept {
    // Reset first, so no field from the previous conversion carries over into this one.
    c = Conversion{};
    // '%%' counts only when the second '%' follows directly. "%5%" fails the kind check below and
    // is written out as text.
    if (*p == L'%') {
        c.kind = L'%';
        return p + 1;
    }
    // Flags may repeat and come in any order; each one only sets its field.
    for (;; ++p) {
        if (*p == L'-') c.left = true;
        else if (*p == L'+') c.plus = true;
        else if (*p == L' ') c.space = true;
        else if (*p == L'0') c.zero = true;
        else if (*p == L'#') c.alt = true;
        else break;
    }
    if (*p == L'*') {
        c.widthStar = true;
        ++p;
    } else if (IsDigit(*p)) {
        c.width = ReadNumber(p);
    }
    // A '.' with no digits reads 0, so "%.f" has precision 0, as in printf.
    if (*p == L'.') {
        ++p;
        if (*p == L'*') {
            c.precisionStar = true;
            ++p;
        } else {
            c.precision = ReadNumber(p);
        }
    }
    // Only one length modifier is taken. A second modifier letter then fails the kind check below.
    switch (*p) {
    case L'h':
        ++p;
        if (*p == L'h') {
            ++p;
            c.length = Length::kChar;
        } else {
            c.length = Length::kShort;
        }
        break;
    case L'l':
        ++p;
        if (*p == L'l') {
            ++p;
            c.length = Length::kLongLong;
        } else {
            c.length = Length::kLong;
        }
        break;
    case L'j': ++p; c.length = Length::kIntMax; break;
    case L'z': ++p; c.length = Length::kSize; break;
    case L't': ++p; c.length = Length::kPtrDiff; break;
    case L'L': ++p; c.length = Length::kLongDouble; break;
    default: break;
    }
    // 'n' and every other letter are missing from this list, so the caller writes the whole
    // sequence out literally.
    switch (*p) {
    case L'd': case L'i': case L'o': case L'u': case L'x': case L'X':
    case L'f': case L'F': case L'e': case L'E': case L'g': case L'G': case L'a': case L'A':
    case L'c': case L's': case L'p':
        c.kind = *p;
        return p + 1;
    default:
        return nullptr;
    }
}

bool IsIntegerKind(wchar_t k) noexcept {
    return k == L'd' || k == L'i' || k == L'o' || k == L'u' || k == L'x' || k == L'X';
}

bool IsFloatKind(wchar_t k) noexcept {
    return k == L'f' || k == L'F' || k == L'e' || k == L'E' || k == L'g' || k == L'G' ||
           k == L'a' || k == L'A';
}

// The argument letter of FormatSignature for one conversion (not '%').
wchar_t ArgumentLetter(const Conversion& c) noexcept {
    // Integer kinds map by length. %d, %hd and %hhd all give 'i', since char and short arrive
    // promoted to int. %lld and %Ld both give 'q'.
    if (IsIntegerKind(c.kind)) {
        switch (c.length) {
        case Length::kLong: return L'l';
        case Length::kLongLong: case Length::kLongDouble: return L'q';
        case Length::kIntMax: return L'j';
        case Length::kSize: return L'z';
        case Length::kPtrDiff: return L't';
        default: return L'i';
        }
    }
    if (IsFloatKind(c.kind)) return c.length == Length::kLongDouble ? L'D' : L'd';
    // For %c, %s and %p the conversion letter itself is the argument kind.
    return c.kind;  // 'c', 's', 'p'
}

// Collects output up to a fixed number of characters; the rest is dropped.
class Sink {
public:
    virtual ~Sink() = default;
    // Counts what was stored. The first character over the limit sets cut_, which FormatInto and
    // the loops below test so they can stop early.
    void Put(wchar_t ch) {
        if (length_ < limit_) {
            Store(ch);
            ++length_;
        } else {
            cut_ = true;
        }
    }
    // Stops at the first cut, so a long text does not step through characters that would all be
    // dropped.
    void Put(const wchar_t* text, std::size_t n) {
        for (std::size_t i = 0; i < n && !cut_; ++i) Put(text[i]);
    }
    void PutAscii(const char* text, std::size_t n) {
        // The cast through unsigned char turns bytes above 0x7F into U+0080 to U+00FF instead of
        // negative values.
        for (std::size_t i = 0; i < n && !cut_; ++i) Put(wchar_t(static_cast<unsigned char>(text[i])));
    }
    void Repeat(wchar_t ch, std::size_t n) {
        for (std::size_t i = 0; i < n && !cut_; ++i) Put(ch);
    }
    bool cut() const { return cut_; }
    std::size_t length() const { return length_; }

protected:
    // The limit counts characters without any terminator.
    explicit Sink(std::size_t limit) : limit_(limit) {}
    virtual void Store(wchar_t ch) = 0;
    // Protected, so a derived sink's Finish can take back a trailing high surrogate.
    std::size_t length_ = 0;

private:
    std::size_t limit_;
    bool cut_ = false;
};

class BufferSink final : public Sink {
public:
    // Capacity includes the terminator, so one slot is held back. A capacity of 0 must never reach
    // this point; FormatTextV returns before building a sink.
    BufferSink(wchar_t* buffer, std::size_t capacity) : Sink(capacity - 1), buffer_(buffer) {}
    std::size_t Finish() {
        // A cut between the halves of a surrogate pair would leave half a character.
        if constexpr (sizeof(wchar_t) == 2) {
            // Only a cut output can end in a high surrogate whose low half was dropped. That half
            // character is removed before the terminator is written.
            if (cut() && length_ > 0 && buffer_[length_ - 1] >= 0xD800 && buffer_[length_ - 1] <= 0xDBFF) {
                --length_;
            }
        }
        // length_ never exceeds capacity - 1, so the terminator always fits.
        buffer_[length_] = L'\0';
        return length_;
    }

private:
    // Writes at length_ before Put increments it.
    void Store(wchar_t ch) override { buffer_[length_] = ch; }
    wchar_t* buffer_;
};

class StringSink final : public Sink {
public:
    // The limit arrives already reduced by one from FormatStringV, which matches the buffer path.
    StringSink(std::wstring& out, std::size_t limit) : Sink(limit), out_(out) {}
    void Finish() {
        if constexpr (sizeof(wchar_t) == 2) {
            if (cut() && !out_.empty() && out_.back() >= 0xD800 && out_.back() <= 0xDBFF) out_.pop_back();
        }
    }

private:
    void Store(wchar_t ch) override { out_.push_back(ch); }
    std::wstring& out_;
};

// Sign or prefix, zeros, digits, padded to the width as printf pads.
void PutField(Sink& sink, const Conversion& c, int width, const char* prefix, std::size_t prefixLength,
              std::size_t leadingZeros, const char* digits, std::size_t digitCount, bool zeroPad) {
    // The body is everything except padding, and pad fills the rest of the width. Example: %-+6d
    // of 42 gives prefix "+", a body of 3 and a pad of 3, so the output is "+42   ".
    const std::size_t body = prefixLength + leadingZeros + digitCount;
    const std::size_t pad = (width > 0 && std::size_t(width) > body) ? std::size_t(width) - body : 0;
    // Zero padding goes between the sign or 0x prefix and the digits. '-' overrides '0', as it
    // does in printf.
    if (!c.left && !zeroPad) sink.Repeat(L' ', pad);
    sink.PutAscii(prefix, prefixLength);
    if (!c.left && zeroPad) sink.Repeat(L'0', pad);
    sink.Repeat(L'0', leadingZeros);
    sink.PutAscii(digits, digitCount);
    if (c.left) sink.Repeat(L' ', pad);
}

void PutInteger(Sink& sink, const Conversion& c, int width, int precision, bool negative,
                unsigned long long magnitude) {
    const int base = (c.kind == L'o') ? 8 : (c.kind == L'x' || c.kind == L'X') ? 16 : 10;
    // 72 bytes hold the 22 octal digits of the largest 64-bit value, with room to spare.
    char digits[72];
    std::size_t count = 0;
    // Precision 0 with the value 0 prints no digits, so %.0d of 0 gives an empty field.
    if (!(precision == 0 && magnitude == 0)) {
        auto [end, ec] = std::to_chars(digits, digits + sizeof(digits), magnitude, base);
        count = (ec == std::errc()) ? std::size_t(end - digits) : 0;
        if (c.kind == L'X') {
            for (std::size_t i = 0; i < count; ++i) {
                if (digits[i] >= 'a' && digits[i] <= 'f') digits[i] = char(digits[i] - 'a' + 'A');
            }
        }
    }
    // Precision is a minimum digit count. Example: %.5x of 255 gives "000ff".
    std::size_t zeros = (precision > 0 && std::size_t(precision) > count) ? std::size_t(precision) - count : 0;
    char prefix[3] = {0, 0, 0};
    std::size_t prefixLength = 0;
    if (c.kind == L'd' || c.kind == L'i') {
        if (negative) prefix[prefixLength++] = '-';
        else if (c.plus) prefix[prefixLength++] = '+';
        else if (c.space) prefix[prefixLength++] = ' ';
    } else if (c.alt && c.kind == L'o') {
        // '#' with octal forces a leading zero only when there is none. %#o of 8 gives "010", and
        // of 0 gives "0".
        if (zeros == 0 && (count == 0 || digits[0] != '0')) zeros = 1;
    } else if (c.alt && magnitude != 0 && (c.kind == L'x' || c.kind == L'X')) {
        // The 0x or 0X prefix is added only for a nonzero value.
        prefix[prefixLength++] = '0';
        prefix[prefixLength++] = char(c.kind);
    }
    // Once a precision is given, the '0' flag no longer pads integers.
    PutField(sink, c, width, prefix, prefixLength, zeros, digits, count, c.zero && precision < 0);
}

void PutFloat(Sink& sink, const Conversion& c, int width, int precision, double value) {
    const bool upper = (c.kind == L'F' || c.kind == L'E' || c.kind == L'G' || c.kind == L'A');
    // signbit is used, not < 0, so -0.0 prints with its minus sign.
    const bool negative = std::signbit(value);
    char prefix[4] = {0, 0, 0, 0};
    std::size_t prefixLength = 0;
    if (negative) prefix[prefixLength++] = '-';
    else if (c.plus) prefix[prefixLength++] = '+';
    else if (c.space) prefix[prefixLength++] = ' ';

    char digits[512];
    std::size_t count = 0;
    bool finite = std::isfinite(value);
    if (!finite) {
        const char* word = std::isnan(value) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
        std::memcpy(digits, word, 3);
        count = 3;
    } else {
        const double magnitude = std::fabs(value);
        // Precision defaults to 6 and is capped at kFloatPrecisionCap.
        int p = precision < 0 ? 6 : (precision > kFloatPrecisionCap ? kFloatPrecisionCap : precision);
        std::chars_format format = std::chars_format::fixed;
        switch (c.kind) {
        case L'e': case L'E': format = std::chars_format::scientific; break;
        case L'g': case L'G': format = std::chars_format::general; break;
        case L'a': case L'A': format = std::chars_format::hex; break;
        default: break;
        }
        std::to_chars_result r{};
        // %a without a precision uses the shortest exact hex form instead of 6 digits.
        if ((c.kind == L'a' || c.kind == L'A') && precision < 0) {
            r = std::to_chars(digits, digits + sizeof(digits), magnitude, format);
        } else {
            r = std::to_chars(digits, digits + sizeof(digits), magnitude, format, p);
        }
        // A failed conversion prints a single '?' rather than nothing.
        if (r.ec != std::errc()) {
            digits[0] = '?';
            count = 1;
        } else {
            count = std::size_t(r.ptr - digits);
        }
        // to_chars writes hex without "0x", so the prefix is added here, after any sign.
        if (c.kind == L'a' || c.kind == L'A') {
            prefix[prefixLength++] = '0';
            prefix[prefixLength++] = upper ? 'X' : 'x';
        }
        // Upper case covers hex digits, the exponent letter 'e' or 'p', and the words inf and nan.
        if (upper) {
            for (std::size_t i = 0; i < count; ++i) {
                if (digits[i] >= 'a' && digits[i] <= 'z') digits[i] = char(digits[i] - 'a' + 'A');
            }
        }
    }
    // Zero padding applies only to finite values, so an infinity or NaN stays padded with spaces.
    PutField(sink, c, width, prefix, prefixLength, 0, digits, count, c.zero && finite);
}

// A precision bounds how far the text is read, so only that many characters are looked at.
void PutText(Sink& sink, const Conversion& c, int width, int precision, const wchar_t* text) {
    if (!text) text = L"(null)";
    std::size_t n = 0;
    while (text[n] && (precision < 0 || n < std::size_t(precision))) ++n;
    const std::size_t pad = (width > 0 && std::size_t(width) > n) ? std::size_t(width) - n : 0;
    if (!c.left) sink.Repeat(L' ', pad);
    sink.Put(text, n);
    if (c.left) sink.Repeat(L' ', pad);
}

// Reads one integer argument of the conversion's length as printf would.
void ReadInteger(const Conversion& c, va_list& args, bool& negative, unsigned long long& magnitude) {
    const bool isSigned = (c.kind == L'd' || c.kind == L'i');
    long long s = 0;
    unsigned long long u = 0;
    switch (c.length) {
    case Length::kLong:
        if (isSigned) s = va_arg(args, long);
        else u = va_arg(args, unsigned long);
        break;
    case Length::kLongLong:
    case Length::kLongDouble:
        if (isSigned) s = va_arg(args, long long);
        else u = va_arg(args, unsigned long long);
        break;
    case Length::kIntMax:
        if (isSigned) s = static_cast<long long>(va_arg(args, std::intmax_t));
        else u = static_cast<unsigned long long>(va_arg(args, std::uintmax_t));
        break;
    case Length::kSize:
        u = va_arg(args, std::size_t);
        // %zd reads a size_t and reinterprets it as signed, so the bit pattern of -1 prints as -1.
        if (isSigned) s = static_cast<long long>(static_cast<std::ptrdiff_t>(u));
        break;
    case Length::kPtrDiff:
        s = va_arg(args, std::ptrdiff_t);
        // %tu reads a ptrdiff_t and shows it as a size_t, so -1 prints as the largest size_t.
        if (!isSigned) u = static_cast<unsigned long long>(static_cast<std::size_t>(s));
        break;
    default: {
        // char and short arguments arrive promoted to int and are narrowed here. %hhd of 200
        // prints -56, and %hhu of 300 prints 44.
        const int v = va_arg(args, int);
        if (c.length == Length::kChar) {
            s = static_cast<signed char>(v);
            u = static_cast<unsigned char>(v);
        } else if (c.length == Length::kShort) {
            s = static_cast<short>(v);
            u = static_cast<unsigned short>(v);
        } else {
            s = v;
            u = static_cast<unsigned int>(v);
        }
        break;
    }
    }
    if (isSigned) {
        negative = s < 0;
        // Negating in unsigned arithmetic is defined for the most negative value too.
        magnitude = negative ? 0ULL - static_cast<unsigned long long>(s) : static_cast<unsigned long long>(s);
    } else {
        negative = false;
        magnitude = u;
    }
}

// Copies literal characters and hands each conversion to its writer. Arguments are taken in the
// order: '*' width, '*' precision, then the value, which is the order FormatSignature lists them
// in.
void FormatInto(Sink& sink, const wchar_t* format, va_list& args) {
    if (!format) return;
    const wchar_t* p = format;
    // Stops as soon as the sink is cut, so no further arguments are read.
    while (*p && !sink.cut()) {
        if (*p != L'%') {
            sink.Put(*p++);
            continue;
        }
        Conversion c;
        const wchar_t* end = ParseConversion(p + 1, c);
        if (!end) {
            sink.Put(*p++);  // not a conversion: the '%' stands as written
            continue;
        }
        p = end;
        if (c.kind == L'%') {
            sink.Put(L'%');
            continue;
        }
        int width = c.width;
        if (c.widthStar) {
            // A negative '*' width means left-justified, as in printf. INT_MIN cannot be negated,
            // so it is mapped to the cap.
            width = va_arg(args, int);
            if (width < 0) {
                c.left = true;
                width = width == std::numeric_limits<int>::min() ? kNumberCap : -width;
            }
            if (width > kNumberCap) width = kNumberCap;
        }
        int precision = c.precision;
        if (c.precisionStar) {
            precision = va_arg(args, int);
            // A negative '*' precision counts as no precision.
            if (precision < 0) precision = -1;
            if (precision > kNumberCap) precision = kNumberCap;
        }
        if (IsIntegerKind(c.kind)) {
            bool negative = false;
            unsigned long long magnitude = 0;
            ReadInteger(c, args, negative, magnitude);
            PutInteger(sink, c, width, precision, negative, magnitude);
        } else if (IsFloatKind(c.kind)) {
            // A long double is narrowed to double before formatting.
            const double v = (c.length == Length::kLongDouble) ? static_cast<double>(va_arg(args, long double))
                                                                : va_arg(args, double);
            PutFloat(sink, c, width, precision, v);
        } else if (c.kind == L's') {
            // %s always reads a wide-string pointer, whatever its length modifier.
            PutText(sink, c, width, precision, va_arg(args, const wchar_t*));
        } else if (c.kind == L'c') {
            // %c reads an int, the promoted wide character, and prints it as a one-character
            // string. Any precision is ignored.
            const wchar_t ch[2] = {static_cast<wchar_t>(va_arg(args, int)), 0};
            PutText(sink, c, width, -1, ch);
        } else {  // 'p'
            // %p prints as %#x of the address with zero padding turned off. A null pointer prints
            // "0", since '#' adds no prefix to zero.
            const auto address = reinterpret_cast<std::uintptr_t>(va_arg(args, void*));
            Conversion hex = c;
            hex.kind = L'x';
            hex.alt = true;
            hex.zero = false;
            PutInteger(sink, hex, width, -1, false, address);
        }
    }
}

// Uses the same parser as FormatInto, so both agree on what is a conversion. visit receives the
// parsed conversion and the span from '%' to its end, and '%%' is visited too.
template <class Visit>
void ForEachConversion(const wchar_t* format, Visit visit) {
    if (!format) return;
    for (const wchar_t* p = format; *p;) {
        if (*p != L'%') {
            ++p;
            continue;
        }
        Conversion c;
        const wchar_t* end = ParseConversion(p + 1, c);
        if (!end) {
            ++p;
            continue;
        }
        visit(c, p, end);
        p = end;
    }
}

}  // namespace

std::size_t FormatTextV(wchar_t* buffer, std::size_t capacity, const wchar_t* format,
                        va_list args) noexcept {
    // Returns 0 here, so BufferSink never sees a capacity of 0.
    if (!buffer || capacity == 0) return 0;
    BufferSink sink(buffer, capacity);
    try {
        va_list copy;
        // Works on a copy, so the args list the caller passed in is not advanced.
        va_copy(copy, args);
        FormatInto(sink, format, copy);
        va_end(copy);
    } catch (...) {
        // Nothing in the buffer path allocates; keep what was written.
    }
    // Runs even after an exception, so the buffer always ends with a terminator.
    return sink.Finish();
}

std::size_t FormatText(wchar_t* buffer, std::size_t capacity, const wchar_t* format, ...) noexcept {
    va_list args;
    va_start(args, format);
    const std::size_t n = FormatTextV(buffer, capacity, format, args);
    va_end(args);
    return n;
}

std::wstring FormatStringV(std::size_t capacity, const wchar_t* format, va_list args) {
    std::wstring out;
    // capacity counts a terminator the string does not store, so at most capacity - 1 characters
    // are kept.
    if (capacity == 0) return out;
    StringSink sink(out, capacity - 1);
    va_list copy;
    va_copy(copy, args);
    // Growing the string can throw here, and unlike FormatTextV nothing here catches it.
    FormatInto(sink, format, copy);
    va_end(copy);
    sink.Finish();
    return out;
}

std::wstring FormatString(std::size_t capacity, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::wstring out;
    // va_end must run on both paths, so an exception is caught, the list is ended, and the
    // exception is rethrown.
    try {
        out = FormatStringV(capacity, format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    return out;
}

std::wstring FormatTranslatedV(std::size_t capacity, const wchar_t* englishFormat, va_list args) {
    // TranslateText returns the same pointer when there is no translation, so the signature check
    // below runs only for a real translation.
    const wchar_t* format = TranslateText(englishFormat);
    // Example: the English "%d of %d" has signature "ii". A translation written with "%s" has "s"
    // instead, so the English format is used.
    if (format != englishFormat && FormatSignature(format) != FormatSignature(englishFormat)) {
        format = englishFormat;
    }
    return FormatStringV(capacity, format, args);
}

std::wstring FormatTranslated(std::size_t capacity, const wchar_t* englishFormat, ...) {
    va_list args;
    va_start(args, englishFormat);
    std::wstring out;
    try {
        out = FormatTranslatedV(capacity, englishFormat, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    return out;
}

// '%%' adds nothing. A '*' width or precision adds an 'i' before the value's letter, so "%*.*f %s"
// gives "iids".
std::wstring FormatSignature(const wchar_t* format) {
    std::wstring signature;
    ForEachConversion(format, [&](const Conversion& c, const wchar_t*, const wchar_t*) {
        if (c.kind == L'%') return;
        if (c.widthStar) signature.push_back(L'i');
        if (c.precisionStar) signature.push_back(L'i');
        signature.push_back(ArgumentLetter(c));
    });
    return signature;
}

// Each conversion is kept as written, '%%' included. Example: "%5.1f%%" gives "%5.1f" and "%%".
std::vector<std::wstring> FormatConversions(const wchar_t* format) {
    std::vector<std::wstring> out;
    ForEachConversion(format, [&](const Conversion&, const wchar_t* begin, const wchar_t* end) {
        out.emplace_back(begin, end);
    });
    return out;
}

}  // namespace qkfw
