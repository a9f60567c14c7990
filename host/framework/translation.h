// The host's texts in nine languages: the translation table, the lookup by
// English wording, the right-to-left marks of Arabic, the parsing half of
// the language choice and the one formatter for (translated) formats.
// Platform-free: wide strings only; the table is the same whether wchar_t is
// 16-bit (Windows) or 32-bit (native builds). The Win32 half of the language
// choice (language file, the drawing program's language) is in
// win/language.h.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace qkfw {

inline constexpr int kLanguageCount = 9;
inline constexpr int kLanguageEnglish = 0;
inline constexpr int kLanguageArabic = 1;

// Right-to-left embedding and pop directional formatting.
inline constexpr wchar_t kRightToLeftEmbedding = L'\u202B';
inline constexpr wchar_t kPopDirectionalFormatting = L'\u202C';

// One text in every language, in the column order of LanguageCodes; text[0]
// is the English wording and the row's key. No cell is null or empty.
struct TranslationRow {
    const wchar_t* text[kLanguageCount];
};

// Generated from translations.tsv (tools/gen_translations.py). Keys are
// unique; every cell keeps its key's placeholders, "|" items and line breaks.
extern const TranslationRow TranslationTable[];
extern const std::size_t TranslationTableSize;
std::span<const TranslationRow> TranslationRows() noexcept;

// "en", "ar", "zh", "de", "fr", "it", "ru", "es", "tr"; index = language index.
extern const wchar_t* const LanguageCodes[kLanguageCount];
// Each language's name in its own script, for the language list.
extern const wchar_t* const LanguageNames[kLanguageCount];

// The language every lookup uses: 0..8, 0 English. UI thread only; changed
// by the language choice (SyncLanguageFromHost, SaveLanguageChoice).
extern int CurrentLanguageIndex;

// The text in the current language: a table cell or a cached Arabic copy
// (both valid for the rest of the process), or the argument itself when the
// language is English, the text is null or has no row. Never fails.
const wchar_t* TranslateText(const wchar_t* text) noexcept;

// Every non-empty piece between line feeds and "|" wrapped in U+202B ...
// U+202C; separators copied, empty pieces left empty. Null gives "".
std::wstring ApplyRightToLeftMarks(const wchar_t* text);

// The row whose English cell equals text exactly, or null.
const TranslationRow* FindTranslationRow(const wchar_t* text) noexcept;

// Marks a literal that is translated later rather than where it is written
// (a message key kept for a later lookup, a caption handed to a helper), so
// that the table's coverage check finds it: TranslatableText(L"Ready.").
// The check also reads the literal arguments of TranslateText, of
// FormatTranslated's format and of the tools' own message helpers.
constexpr const wchar_t* TranslatableText(const wchar_t* text) noexcept { return text; }

// ---- the language choice, platform-free half -------------------------

// The index of a language code from its first two characters (ASCII letters
// compared without case); -1 when it is shorter or matches no code.
int LanguageIndexFromCode(const wchar_t* code) noexcept;

// The language file's content: of its first 15 bytes, the leading run of
// bytes above the blank and below 0x80 is the token; its first two letters
// pick the language. -1 when the token is shorter or matches no code.
int LanguageIndexFromFileBytes(const void* bytes, std::size_t count) noexcept;

// The drawing program's user-interface language code: codes beginning with
// "CS" or "CT" (any case) are Chinese; otherwise as LanguageIndexFromCode.
int LanguageIndexFromHostCode(const wchar_t* code) noexcept;

// ---- formatting --------------------------------------------------------
//
// The formatter of every text the host shows. printf conversions as the C
// library writes them (flags -+ #0, width and precision, also *, lengths hh
// h l ll j z t L, conversions d i u o x X f F e E g G a A c s p, %%), with
// these differences, so that one format works in both builds and in every
// language and locale:
// - %s takes a wide string whatever its length modifier (%s, %ls and %hs
//   alike) and %c a wide character; a null string prints "(null)";
// - numbers never depend on the locale (the point is always ".");
// - %n and anything that is not a conversion are written out as they stand;
// - a float's precision is capped at 100 digits.
// Output is cut to capacity - 1 characters plus the terminator; a cut never
// leaves half a surrogate pair.

// Writes into buffer (capacity in characters, terminator included) and
// returns the characters written without the terminator. A null buffer or
// a capacity of 0 writes nothing; a null format writes "".
std::size_t FormatTextV(wchar_t* buffer, std::size_t capacity, const wchar_t* format,
                        va_list args) noexcept;
std::size_t FormatText(wchar_t* buffer, std::size_t capacity, const wchar_t* format, ...) noexcept;

// The same into a string of at most capacity - 1 characters.
std::wstring FormatStringV(std::size_t capacity, const wchar_t* format, va_list args);
std::wstring FormatString(std::size_t capacity, const wchar_t* format, ...);

// Looks englishFormat up with TranslateText and formats the translation.
// Should a translation ever take other arguments than its English format
// (a damaged row), the English format is used instead.
std::wstring FormatTranslated(std::size_t capacity, const wchar_t* englishFormat, ...);
std::wstring FormatTranslatedV(std::size_t capacity, const wchar_t* englishFormat, va_list args);

// The kinds of argument a format takes, one letter per argument in order:
// i int, l long, q long long, z size_t, j intmax_t, t ptrdiff_t, d double,
// D long double, s wide string, c wide character, p pointer (a '*' width or
// precision is an i). Two formats can take the same arguments exactly when
// their signatures are equal.
std::wstring FormatSignature(const wchar_t* format);

// The conversions of a format in order, each as written ("%d", "%.1f",
// "%%"); what the table's checks compare between languages.
std::vector<std::wstring> FormatConversions(const wchar_t* format);

}  // namespace qkfw
