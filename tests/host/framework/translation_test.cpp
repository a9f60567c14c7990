// The translation table, its lookup with the Arabic marks, the parsing half
// of the language choice and the formatter: the table's rules per row and
// column, the generated table against its .tsv source, and a scan of the
// host's sources for translated literals that have no row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "host/framework/translation.h"
#include "tests/support/framework_scopes.h"
#include "tests/support/source_literals.h"

namespace {

using namespace qkfw;

// The Unicode right-to-left embedding and pop directional formatting marks, which
// ApplyRightToLeftMarks puts around each piece of an Arabic text. Single characters are compared
// against their [0].
const wchar_t* const kRle = L"\u202B";
const wchar_t* const kPdf = L"\u202C";

using qktest::DecodeUtf8;
using qktest::FindTranslatedLiterals;
using qktest::FoundLiteral;
using qktest::HasLetters;
using qktest::LanguageScope;
using qktest::ReadFile;

// Encodes each code point as one to four UTF-8 bytes. For example, U+00DF becomes 0xC3 0x9F
// because 0xDF is below 0x800.
std::string Narrow(const std::wstring& w) {
    // For messages only: UTF-8 of the text.
    std::string out;
    for (std::size_t i = 0; i < w.size(); ++i) {
        std::uint32_t c = static_cast<std::uint32_t>(w[i]);
        if constexpr (sizeof(wchar_t) == 2) {
            // With 16-bit wchar_t a high surrogate joins the next unit: D83D then DE00 gives
            // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high surrogate at the very end is
            // encoded alone.
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < w.size()) {
                c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint32_t>(w[++i]) - 0xDC00);
            }
        }
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// QK_SOURCE_DIR comes from the build; both the .tsv check and the source scan resolve their paths
// from it.
std::filesystem::path SourceDir() { return std::filesystem::path(QK_SOURCE_DIR); }

// Counts spaces only; a tab does not count as a leading blank here.
std::size_t LeadingBlanks(const std::wstring& s) {
    std::size_t n = 0;
    while (n < s.size() && s[n] == L' ') ++n;
    return n;
}

// Names a cell by its row, its English key and its language code, for use in failure messages.
std::string Where(std::size_t row, int column) {
    return "row " + std::to_string(row) + " (" + Narrow(TranslationTable[row].text[0]) + "), column " +
           Narrow(LanguageCodes[column]);
}

// ---- the table's rules -------------------------------------------------------

TEST(TranslationTable, EveryRowHasNineCellsAndUniqueKeys) {
    // Requiring more than 200 rows stops an empty or cut-off table from passing every per-row
    // check trivially.
    ASSERT_GT(TranslationTableSize, 200u);
    std::set<std::wstring> keys;
    for (std::size_t r = 0; r < TranslationTableSize; ++r) {
        // Every cell, English included, must be present and non-empty.
        for (int c = 0; c < kLanguageCount; ++c) {
            const wchar_t* cell = TranslationTable[r].text[c];
            ASSERT_NE(cell, nullptr) << Where(r, c);
            EXPECT_NE(cell[0], L'\0') << Where(r, c);
        }
        // The English cell is the lookup key, so a second row with the same key could never be
        // found; insert returns false on the repeat.
        EXPECT_TRUE(keys.insert(TranslationTable[r].text[0]).second) << "repeated key: " << Where(r, 0);
    }
}

// Each translation must keep its key's conversions in order, its argument types, its count of "|"
// items and line feeds, and its leading blanks.
TEST(TranslationTable, EveryColumnKeepsPlaceholdersItemsLineBreaksAndLeadingBlanks) {
    for (std::size_t r = 0; r < TranslationTableSize; ++r) {
        const std::wstring key = TranslationTable[r].text[0];
        const auto conversions = FormatConversions(key.c_str());
        const auto bars = std::count(key.begin(), key.end(), L'|');
        const auto breaks = std::count(key.begin(), key.end(), L'\n');
        for (int c = 1; c < kLanguageCount; ++c) {
            const std::wstring cell = TranslationTable[r].text[c];
            EXPECT_EQ(FormatConversions(cell.c_str()), conversions) << Where(r, c);
            EXPECT_EQ(FormatSignature(cell.c_str()), FormatSignature(key.c_str())) << Where(r, c);
            EXPECT_EQ(std::count(cell.begin(), cell.end(), L'|'), bars) << Where(r, c);
            EXPECT_EQ(std::count(cell.begin(), cell.end(), L'\n'), breaks) << Where(r, c);
            EXPECT_EQ(LeadingBlanks(cell), LeadingBlanks(key)) << Where(r, c);
            // The marks belong to the lookup, carriage returns and tabs to no text.
            EXPECT_EQ(cell.find_first_of(L"\u202B\u202C\r\t"), std::wstring::npos) << Where(r, c);
            // No "|" item may be empty: a combo box would show a blank line.
            EXPECT_EQ(cell.find(L"||"), std::wstring::npos) << Where(r, c);
            // Only texts split into items are required to have no bar at either end.
            if (bars > 0) {
                EXPECT_NE(cell.front(), L'|') << Where(r, c);
                EXPECT_NE(cell.back(), L'|') << Where(r, c);
            }
        }
    }
}

// Formats fmt with arguments made from its signature and returns the text,
// along with what each conversion alone gives for its argument.
struct Formatted {
    std::wstring text;
    std::vector<std::wstring> pieces;
};

// Caps the number of arguments FormatWith appends, which also bounds its recursive instantiation.
constexpr std::size_t kMaxTableArguments = 4;

// Walks the signature one letter at a time, appending a sample argument of that type, and formats
// once all are in. For example, signature "is" formats with 40 and L"Beta". An unknown letter or a
// fifth argument records a failure and returns an empty text.
template <class... A>
std::wstring FormatWith(const wchar_t* fmt, const std::wstring& signature, std::size_t at, A... args) {
    if (at == signature.size()) return FormatString(4096, fmt, args...);
    // Without this compile-time bound, each call would instantiate FormatWith with one more
    // argument, without end.
    if constexpr (sizeof...(A) < kMaxTableArguments) {
        const int n = static_cast<int>(at);
        switch (signature[at]) {
        case L'i': return FormatWith(fmt, signature, at + 1, args..., 40 + 7 * n);
        case L'l': return FormatWith(fmt, signature, at + 1, args..., 40L + 7 * n);
        case L'd': return FormatWith(fmt, signature, at + 1, args..., 1234.5678 + n);
        case L's': return FormatWith(fmt, signature, at + 1, args..., n % 2 ? L"Beta" : L"Alpha");
        default: break;
        }
    }
    ADD_FAILURE() << "the table test has no sample for signature " << Narrow(signature)
                  << "; extend FormatWith";
    return {};
}

// Gives the same sample FormatWith passes for letter at position n, formatted by one conversion
// alone, so it can be found inside the full text. An unknown letter gives an empty string.
std::wstring SamplePiece(const std::wstring& conversion, wchar_t letter, int n) {
    switch (letter) {
    case L'i': return FormatString(64, conversion.c_str(), 40 + 7 * n);
    case L'l': return FormatString(64, conversion.c_str(), 40L + 7 * n);
    case L'd': return FormatString(64, conversion.c_str(), 1234.5678 + n);
    case L's': return FormatString(64, conversion.c_str(), n % 2 ? L"Beta" : L"Alpha");
    default: return {};
    }
}

// Every cell is formatted with arguments built from its key, because lookup swaps the format while
// callers keep passing the English arguments.
TEST(TranslationTable, EveryCellFormatsWithItsKeysArguments) {
    for (std::size_t r = 0; r < TranslationTableSize; ++r) {
        const wchar_t* key = TranslationTable[r].text[0];
        const std::wstring signature = FormatSignature(key);
        const auto conversions = FormatConversions(key);
        // What each conversion gives for its own argument, in order; the
        // samples depend on the argument's position as in FormatWith.
        std::vector<std::wstring> pieces;
        std::size_t arg = 0;
        for (const std::wstring& conversion : conversions) {
            // "%%" takes no argument: it yields "%" and does not advance arg, which keeps pieces
            // aligned with the signature letters.
            if (conversion == L"%%") {
                pieces.push_back(L"%");
                continue;
            }
            pieces.push_back(SamplePiece(conversion, signature[arg], int(arg)));
            ++arg;
        }
        for (int c = 0; c < kLanguageCount; ++c) {
            const std::wstring text = FormatWith(TranslationTable[r].text[c], signature, 0);
            ASSERT_FALSE(text.empty()) << Where(r, c);
            // Every argument shows, in the English order.
            std::size_t from = 0;
            for (const std::wstring& piece : pieces) {
                const std::size_t at = text.find(piece, from);
                ASSERT_NE(at, std::wstring::npos) << Where(r, c) << ": " << Narrow(text) << " lacks " << Narrow(piece);
                from = at + piece.size();
            }
        }
    }
}

TEST(TranslationTable, TellingRowsAndLanguageNamesAreExact) {
    // The texts below are written out for these nine languages; a table of
    // another count needs its own written out first.
    constexpr int kLanguagesWritten = 9;
    // Stops the test before the nine-entry arrays below could be indexed past their end.
    ASSERT_EQ(kLanguageCount, kLanguagesWritten)
        << "the table has " << kLanguageCount << " languages, this test knows " << kLanguagesWritten
        << ": give every row below and the codes and names a text for each language";
    struct Row {
        const wchar_t* text[kLanguagesWritten];
    };
    const Row telling[] = {
        {{L"mm|cm|m|in", L"\u0645\u0645|\u0633\u0645|\u0645|\u0625\u0646\u0634",
          L"\u6BEB\u7C73|\u5398\u7C73|\u7C73|\u82F1\u5BF8", L"mm|cm|m|Zoll", L"mm|cm|m|po", L"mm|cm|m|pollici",
          L"\u043C\u043C|\u0441\u043C|\u043C|\u0434\u044E\u0439\u043C", L"mm|cm|m|pulg", L"mm|cm|m|in\u00E7"}},
        {{L"%d placement(s) on %d sheet(s), %d unplaced - %.1f s",
          L"%d \u0639\u0646\u0635\u0631\u0627\u064B \u0639\u0644\u0649 %d \u0644\u0648\u062D\u060C "
          L"\u0648%d \u0644\u0645 \u064A\u064F\u0648\u0636\u0639 - %.1f \u062B",
          L"%d \u4E2A\u96F6\u4EF6\u6392\u5728 %d \u5757\u677F\u6750\u4E0A\uFF0C%d \u4E2A\u672A\u6392 - %.1f \u79D2",
          L"%d Platzierung(en) auf %d Platte(n), %d nicht platziert - %.1f s",
          L"%d placement(s) sur %d plaque(s), %d non plac\u00E9(s) - %.1f s",
          L"%d posizionamenti su %d lastre, %d non posizionati - %.1f s",
          L"%d \u0440\u0430\u0437\u043C\u0435\u0449\u0435\u043D\u043E \u043D\u0430 %d "
          L"\u043B\u0438\u0441\u0442(\u0430\u0445), %d \u043D\u0435 \u0440\u0430\u0437\u043C\u0435\u0449\u0435\u043D\u043E - %.1f \u0441",
          L"%d colocaci\u00F3n(es) en %d plancha(s), %d sin colocar - %.1f s",
          L"%d yerle\u015Fim, %d levhada, %d yerle\u015Fmedi - %.1f sn"}},
        {{L"Close %s first.", L"\u0623\u063A\u0644\u0642 %s \u0623\u0648\u0644\u064B\u0627.",
          L"\u8BF7\u5148\u5173\u95ED %s\u3002", L"Schlie\u00DFen Sie zuerst %s.", L"Fermez d'abord %s.",
          L"Chiudi prima %s.", L"\u0421\u043D\u0430\u0447\u0430\u043B\u0430 \u0437\u0430\u043A\u0440\u043E\u0439\u0442\u0435 %s.",
          L"Cierre primero %s.", L"\u00D6nce %s penceresini kapat\u0131n."}},
    };
    for (const Row& expected : telling) {
        // Rows are found by their English text, which is the first entry of each written row.
        const TranslationRow* row = FindTranslationRow(expected.text[0]);
        ASSERT_NE(row, nullptr) << Narrow(expected.text[0]);
        for (int c = 0; c < kLanguageCount; ++c) {
            EXPECT_EQ(std::wstring(row->text[c]), std::wstring(expected.text[c]))
                << Narrow(expected.text[0]) << " [" << Narrow(LanguageCodes[c]) << "]";
        }
    }
    // Codes and names follow the table's column order: column 3 is German and column 8 is Turkish.
    const wchar_t* codes[kLanguagesWritten] = {L"en", L"ar", L"zh", L"de", L"fr", L"it", L"ru", L"es", L"tr"};
    const wchar_t* names[kLanguagesWritten] = {
        L"English", L"\u0627\u0644\u0639\u0631\u0628\u064A\u0629", L"\u4E2D\u6587", L"Deutsch", L"Fran\u00E7ais",
        L"Italiano", L"\u0420\u0443\u0441\u0441\u043A\u0438\u0439", L"Espa\u00F1ol", L"T\u00FCrk\u00E7e"};
    for (int c = 0; c < kLanguageCount; ++c) {
        EXPECT_EQ(std::wstring(LanguageCodes[c]), codes[c]);
        EXPECT_EQ(std::wstring(LanguageNames[c]), names[c]);
    }
}

// ---- the generated table against its source -----------------------------

std::wstring UnescapeCell(const std::wstring& cell) {
    std::wstring out;
    for (std::size_t i = 0; i < cell.size(); ++i) {
        // A backslash escapes the next character: "\n" and "\t" become a line feed and a tab, and
        // any other character, such as a second backslash, stands for itself. A backslash at the
        // very end is kept.
        if (cell[i] == L'\\' && i + 1 < cell.size()) {
            const wchar_t n = cell[++i];
            out.push_back(n == L'n' ? L'\n' : n == L't' ? L'\t' : n);
        } else {
            out.push_back(cell[i]);
        }
    }
    return out;
}

// Parses translations.tsv as follows: lines are split on line feeds with any trailing carriage
// return dropped, blank and "#" lines are skipped, the first remaining line is the header and is
// dropped, and cells are split on every tab.
TEST(TranslationTable, GeneratedTableMatchesTheTsvSource) {
    const auto path = SourceDir() / "host" / "framework" / "translations.tsv";
    ASSERT_TRUE(std::filesystem::exists(path)) << path.string();
    const std::wstring text = DecodeUtf8(ReadFile(path));
    std::vector<std::vector<std::wstring>> rows;
    bool header = false;
    std::size_t start = 0;
    // The <= lets a last line without a line feed still be read. A file ending in a line feed
    // gives a final empty line, which is skipped.
    while (start <= text.size()) {
        std::size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) end = text.size();
        std::wstring line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        if (line.empty() || line[0] == L'#') continue;
        std::vector<std::wstring> cells;
        std::size_t from = 0;
        for (;;) {
            const std::size_t tab = line.find(L'\t', from);
            // Empty cells between two tabs are kept, so a missing translation shows up as a wrong
            // cell rather than a shifted row.
            cells.push_back(UnescapeCell(line.substr(from, tab == std::wstring::npos ? std::wstring::npos : tab - from)));
            if (tab == std::wstring::npos) break;
            from = tab + 1;
        }
        if (!header) {
            header = true;
            continue;
        }
        rows.push_back(std::move(cells));
    }
    const char* stale = "translation_data.inc is out of step with translations.tsv: run tools/gen_translations.py";
    // The row count and then each cell must match in order; any difference means the generated
    // table was not rebuilt from the .tsv.
    ASSERT_EQ(rows.size(), TranslationTableSize) << stale;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        ASSERT_EQ(rows[r].size(), std::size_t(kLanguageCount)) << "tsv row " << r;
        for (int c = 0; c < kLanguageCount; ++c) {
            EXPECT_EQ(rows[r][c], std::wstring(TranslationTable[r].text[c])) << stale << "; " << Where(r, c);
        }
    }
}

// ---- lookup -----------------------------------------------------------------

TEST(TranslateText, EnglishReturnsTheArgumentItself) {
    // Under English the lookup returns the very pointer it was given, with or without a row, and
    // passes null through.
    LanguageScope english(kLanguageEnglish);
    const wchar_t* withRow = L"Close";
    const wchar_t* withoutRow = L"No such text anywhere";
    EXPECT_EQ(TranslateText(withRow), withRow);
    EXPECT_EQ(TranslateText(withoutRow), withoutRow);
    EXPECT_EQ(TranslateText(nullptr), nullptr);
}

TEST(TranslateText, EveryKeyFindsItsOwnRowInEveryLanguage) {
    // Starts at 2 because English hands back its argument and Arabic returns a marked copy; both
    // are tested separately.
    for (int language = 2; language < kLanguageCount; ++language) {
        LanguageScope scope(language);
        for (std::size_t r = 0; r < TranslationTableSize; ++r) {
            // A copy, so the match is by content and not by address.
            const std::wstring key = TranslationTable[r].text[0];
            // Pointer equality: for these languages the lookup returns the table's own cell.
            EXPECT_EQ(TranslateText(key.c_str()), TranslationTable[r].text[language]) << Where(r, language);
        }
    }
}

TEST(TranslateText, ComparesExactlyAndFallsBackToTheArgument) {
    LanguageScope german(3);
    EXPECT_EQ(std::wstring(TranslateText(L"Close")), L"Schlie\u00DFen");
    // The match is exact: a different case, surrounding blanks and the empty text all miss and
    // return the argument pointer.
    const wchar_t* variants[] = {L"close", L"Close ", L" Close", L"CLOSE", L""};
    for (const wchar_t* v : variants) EXPECT_EQ(TranslateText(v), v) << Narrow(v);
    // Leading blanks belong to the key.
    EXPECT_EQ(std::wstring(TranslateText(L" Previous markers cleared.")), L" Vorherige Markierungen gel\u00F6scht.");
    EXPECT_EQ(std::wstring(TranslateText(L"Previous markers cleared.")), L"Previous markers cleared.");
}

TEST(TranslateText, AnIndexOutsideTheLanguagesGivesTheArgument) {
    // An index outside 0 to kLanguageCount - 1 behaves like a text with no row.
    for (int bad : {-1, kLanguageCount, 1000, INT_MIN}) {
        LanguageScope scope(bad);
        const wchar_t* text = L"Close";
        EXPECT_EQ(TranslateText(text), text) << bad;
    }
}

TEST(TranslateText, ArabicIsMarkedOnceAndKeptForTheProcess) {
    LanguageScope arabic(kLanguageArabic);
    // The second lookup passes different storage for the same key yet must return the same
    // pointer, so the marked text is made once and kept.
    const wchar_t* first = TranslateText(L"Close");
    const wchar_t* second = TranslateText(std::wstring(L"Close").c_str());
    EXPECT_EQ(first, second);
    EXPECT_EQ(first[0], kRle[0]);
    EXPECT_EQ(std::wstring(first), ApplyRightToLeftMarks(FindTranslationRow(L"Close")->text[kLanguageArabic]));

    // Each "|" item is wrapped on its own, so every item carries its own pair of marks.
    const std::wstring units = TranslateText(L"mm|cm|m|in");
    const std::wstring expected = std::wstring(kRle) + L"\u0645\u0645" + kPdf + L"|" + kRle + L"\u0633\u0645" + kPdf +
                                  L"|" + kRle + L"\u0645" + kPdf + L"|" + kRle + L"\u0625\u0646\u0634" + kPdf;
    EXPECT_EQ(units, expected);

    // Every Arabic cell: the marked copy, stable after many other lookups.
    std::vector<const wchar_t*> pointers;
    // All marked pointers are collected first and compared on a second pass, so later lookups must
    // not move texts that were marked earlier.
    for (std::size_t r = 0; r < TranslationTableSize; ++r) {
        const wchar_t* marked = TranslateText(TranslationTable[r].text[0]);
        EXPECT_EQ(std::wstring(marked), ApplyRightToLeftMarks(TranslationTable[r].text[kLanguageArabic])) << Where(r, 1);
        pointers.push_back(marked);
    }
    for (std::size_t r = 0; r < TranslationTableSize; ++r) {
        EXPECT_EQ(TranslateText(TranslationTable[r].text[0]), pointers[r]) << Where(r, 1);
    }
    // Texts without a row stay as they are, unmarked.
    const wchar_t* none = L"No such text anywhere";
    EXPECT_EQ(TranslateText(none), none);
}

TEST(ApplyRightToLeftMarks, WrapsEveryPieceBetweenLineFeedsAndBars) {
    const std::wstring R = kRle;
    const std::wstring P = kPdf;
    struct Case {
        const wchar_t* in;
        std::wstring out;
    };
    // Pieces are split at line feeds and bars. Each non-empty piece is wrapped and empty ones stay
    // empty, while blanks and carriage returns stay inside their piece.
    const Case cases[] = {
        {L"a\n\nb", R + L"a" + P + L"\n\n" + R + L"b" + P},
        {L"", L""},
        {L"|", L"|"},
        {L"\n", L"\n"},
        {L"a|", R + L"a" + P + L"|"},
        {L"|a", L"|" + R + L"a" + P},
        {L"ab|cd|e", R + L"ab" + P + L"|" + R + L"cd" + P + L"|" + R + L"e" + P},
        // A carriage return is no separator.
        {L"a\r\nb", R + L"a\r" + P + L"\n" + R + L"b" + P},
        {L" x ", R + L" x " + P},
    };
    for (const Case& c : cases) EXPECT_EQ(ApplyRightToLeftMarks(c.in), c.out) << Narrow(c.in);
    // Null gives an empty text rather than failing.
    EXPECT_EQ(ApplyRightToLeftMarks(nullptr), L"");
}

// ---- the language choice, parsing ------------------------------------------

TEST(LanguageChoice, FileContentPicksTheLanguage) {
    struct Case {
        std::string bytes;
        int index;
    };
    // The token must start at the first byte, and its first two letters pick the language
    // regardless of case, so "deutsch" counts as "de". A byte order mark, a leading blank or line
    // feed, or a single letter gives -1.
    const Case cases[] = {
        {"DE\r\n", 3},
        {"de", 3},
        {"deutsch", 3},
        {"fr", 4},
        {"Tr", 8},
        {"en", 0},
        {"ar\n", 1},
        {"zh", 2},
        // The token's first two letters count: "german" reads as "ge".
        {"german", -1},
        {"d", -1},
        {"", -1},
        {"\xEF\xBB\xBF" "de", -1},  // UTF-8 byte order mark
        {" de", -1},
        {"\nde", -1},
        {"xx", -1},
        {"e\x80", -1},
        {std::string("it\0ru", 5), 5},
        // Only the first 15 bytes are read; the token may fill them.
        {"esxxxxxxxxxxxxxxxxxxxxxx", 7},
        {std::string(15, ' ') + "de", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LanguageIndexFromFileBytes(c.bytes.data(), c.bytes.size()), c.index) << '"' << c.bytes << '"';
    }
    // A null buffer gives -1 whatever the count.
    EXPECT_EQ(LanguageIndexFromFileBytes(nullptr, 4), -1);
    // A count beyond 15 never reads beyond the 15th byte.
    const char shortToken[] = "r";
    // One byte holds only a single letter, which is too short for any code.
    EXPECT_EQ(LanguageIndexFromFileBytes(shortToken, 1), -1);
}

TEST(LanguageChoice, HostCodesPickTheLanguage) {
    struct Case {
        const wchar_t* code;
        int index;
    };
    // Host codes accept two-letter codes, with or without a suffix, and three-letter ones such as
    // DEU or ENU. CS and CT in any case map to column 2, while CHS and CHT give -1.
    const Case cases[] = {
        {L"CS", 2},  {L"ct", 2},  {L"cT", 2},  {L"Cs-x", 2}, {L"ZH", 2},  {L"zh-CN", 2},
        {L"CHS", -1}, {L"CHT", -1}, {L"DEU", 3}, {L"ENU", 0},  {L"FRA", 4}, {L"ar", 1},
        {L"RUS", 6}, {L"ESP", 7}, {L"TR", 8},  {L"ITA", 5},  {L"d", -1},  {L"", -1},
        {L"SV", -1}, {L"\u00C4x", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(LanguageIndexFromHostCode(c.code), c.index) << Narrow(c.code);
    EXPECT_EQ(LanguageIndexFromHostCode(nullptr), -1);
    EXPECT_EQ(LanguageIndexFromCode(L"CS"), -1);  // only the drawing program's codes know CS
    // The general code parser ignores case too, so "De" is German.
    EXPECT_EQ(LanguageIndexFromCode(L"De"), 3);
}

// ---- formatting --------------------------------------------------------------

TEST(FormatText, FixedCasesComeOutTheSameInBothBuilds) {
    struct Case {
        std::wstring got;
        const wchar_t* expected;
    };
    // Rounding follows the exact binary value: %.0f of 2.5 gives 2 (the tie goes to even), 0.05 is
    // stored a hair above and gives 0.1, and 1.005 a hair below gives 1.00. %hd of 70000 wraps to
    // 70000 - 65536 = 4464, and %hhu of 300 to 44. %s, %ls and %hs all take wide strings, null
    // prints "(null)", and a negative * width left-justifies. 1e300 overflows the 256 capacity, so
    // only its start is compared.
    const Case cases[] = {
        {FormatString(256, L"%d|%5d|%-5d|%05d|%+d|% d|%.3d", 42, 42, 42, 42, 42, 42, 7),
         L"42|   42|42   |00042|+42| 42|007"},
        {FormatString(256, L"%d %d %d", 0, -1, INT_MIN), L"0 -1 -2147483648"},
        {FormatString(256, L"%u %x %X %#x %o %#o %#x", 4294967295u, 255u, 255u, 255u, 8u, 8u, 0u),
         L"4294967295 ff FF 0xff 10 010 0"},
        {FormatString(256, L"%ld %lld %zu %hd %hhu", -5L, -9000000000LL, std::size_t(77), 70000, 300),
         L"-5 -9000000000 77 4464 44"},
        {FormatString(256, L"%.0f %.1f %.2f %.4f %f", 2.5, 0.05, 1.005, 3.14159265, 1.0),
         L"2 0.1 1.00 3.1416 1.000000"},
        {FormatString(256, L"%10.3f|%-10.2f|%+.1f|%010.2f", 3.14159, 2.5, 7.0, -1.5),
         L"     3.142|2.50      |+7.0|-000001.50"},
        {FormatString(256, L"%e %.3e %E", 12345.678, 0.000123456, 1.0), L"1.234568e+04 1.235e-04 1.000000E+00"},
        {FormatString(256, L"%g %.4g %g %g %G", 0.0001, 3.14159, 1e20, 100.0, 1e-10),
         L"0.0001 3.142 1e+20 100 1E-10"},
        {FormatString(256, L"%.1f %.1f %.1f", -0.0, std::numeric_limits<double>::infinity(),
                      -std::numeric_limits<double>::infinity()),
         L"-0.0 inf -inf"},
        {FormatString(256, L"%5.1f|%F", std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()),
         L"  nan|INF"},
        {FormatString(256, L"%s|%ls|%hs|%5s|%-5s|%.2s", L"a", L"b", L"c", L"ab", L"ab", L"abcdef"),
         L"a|b|c|   ab|ab   |ab"},
        {FormatString(256, L"%s", static_cast<const wchar_t*>(nullptr)), L"(null)"},
        {FormatString(256, L"%c%c%lc", L'x', 0x4E2D, L'y'), L"x\u4E2Dy"},
        {FormatString(256, L"%d%%   %.1f s", 50, 1.25), L"50%   1.2 s"},
        {FormatString(256, L"%*d|%-*d|%.*f|%*d", 4, 7, 3, 8, 2, 3.14159, -3, 1), L"   7|8  |3.14|1  "},
        // Not conversions: written as they stand, no argument taken.
        {FormatString(256, L"100% %q %n %d", 5), L"100% %q %n 5"},
        {FormatString(256, L"end %"), L"end %"},
        {FormatString(256, L"%.0d|%.f", 0, 2.5), L"|2"},
        {FormatString(256, L"%.2f", 1e300).substr(0, 4), L"1000"},
        {FormatString(256, nullptr), L""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << Narrow(c.expected);
    // %p writes the address in lower-case hex after 0x.
    const std::wstring pointer = FormatString(64, L"%p", reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(pointer, L"0x1234");
}

TEST(FormatText, CutsAtTheCapacityAndAlwaysTerminates) {
    wchar_t buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), L'#');
    // The capacity counts the terminator: 5 leaves room for "1234", the return is the 4 characters
    // written, and buffer[5] keeps its fill.
    EXPECT_EQ(FormatText(buffer, 5, L"%d", 123456), 4u);
    EXPECT_EQ(std::wstring(buffer), L"1234");
    EXPECT_EQ(buffer[5], L'#');  // nothing written past the capacity

    // A capacity of 1 holds only the terminator.
    EXPECT_EQ(FormatText(buffer, 1, L"abc"), 0u);
    EXPECT_EQ(buffer[0], L'\0');

    std::fill(std::begin(buffer), std::end(buffer), L'#');
    // A capacity of 0 writes nothing at all, not even a terminator, and a null buffer returns 0.
    EXPECT_EQ(FormatText(buffer, 0, L"abc"), 0u);
    EXPECT_EQ(buffer[0], L'#');
    EXPECT_EQ(FormatText(nullptr, 8, L"abc"), 0u);

    // A huge width is bounded by the capacity, not by the width.
    EXPECT_EQ(FormatText(buffer, 16, L"%999999999d", 1), 15u);
    // INT_MAX padding is cut at 10 blanks, before the "x" is reached.
    EXPECT_EQ(FormatString(11, L"%*s", INT_MAX, L"x"), std::wstring(10, L' '));
    EXPECT_EQ(FormatString(4, L"abcdef"), L"abc");
    EXPECT_EQ(FormatString(0, L"abcdef"), L"");

    // Half a surrogate pair is never left at the cut (16-bit wchar_t only has pairs).
    const std::wstring emoji = FormatString(3, L"a\U0001F600");
    if constexpr (sizeof(wchar_t) == 2) {
        EXPECT_EQ(emoji, L"a");
        wchar_t pair[3];
        // The same holds for a pair that arrives through %ls: only "a" is written.
        EXPECT_EQ(FormatText(pair, 3, L"a%ls", L"\U0001F600"), 1u);
    } else {
        EXPECT_EQ(emoji, L"a\U0001F600");
    }
}

#ifndef _WIN32
// Numbers as the C library writes them, for random values and conversions; the
// C library of this build is the reference (the Windows one has quirks of
// its own, which is why the host does not use it).
TEST(FormatText, NumbersMatchTheCLibraryForRandomValues) {
    // Each round formats one int and one double, taking the conversions in turn, and compares them
    // with snprintf. Every third int is cut to below 1000 in size, and the doubles span magnitudes
    // from about 1e-12 to 1e20.
    std::mt19937_64 rng(20240611);
    const char* intConversions[] = {"%d", "%5d", "%-7d", "%05d", "%+d", "% d", "%.3d", "%x", "%#X", "%o", "%8.4d", "%-+6d"};
    const char* floatConversions[] = {"%.0f", "%.1f", "%.2f", "%.3f", "%.4f", "%f", "%10.3f", "%-9.2f", "%+.1f",
                                "%e",   "%.3e", "%g",   "%.4g", "%G",   "%012.3f", "% .2f"};
    std::uniform_int_distribution<int> anyInt(INT_MIN, INT_MAX);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-12, 20);
    for (int round = 0; round < 4000; ++round) {
        const int i = round % 3 == 0 ? anyInt(rng) % 1000 : anyInt(rng);
        const char* is = intConversions[round % std::size(intConversions)];
        char expected[128];
        std::snprintf(expected, sizeof expected, is, i);
        // The conversions are ASCII, so widening one char per wide character rebuilds the same
        // format.
        EXPECT_EQ(Narrow(FormatString(128, std::wstring(is, is + std::strlen(is)).c_str(), i)), expected) << is << " " << i;

        const double d = unit(rng) * std::pow(10.0, exponent(rng));
        const char* fs = floatConversions[round % std::size(floatConversions)];
        std::snprintf(expected, sizeof expected, fs, d);
        EXPECT_EQ(Narrow(FormatString(128, std::wstring(fs, fs + std::strlen(fs)).c_str(), d)), expected) << fs << " " << d;
    }
}
#endif

TEST(FormatText, SignaturesAndConversions) {
    struct Case {
        const wchar_t* format;
        const wchar_t* signature;
    };
    // Each argument taken adds a letter, and a star adds one for its width or precision, so "%*d
    // %.*f" gives "iiid". "%%" and the unknown "%q" add none.
    const Case cases[] = {
        {L"Done. %d %s placed.", L"is"},
        {L"%ld %.2f %ls %%", L"lds"},
        {L"%*d %.*f", L"iiid"},
        {L"%lld %zu %c %p %Lf %hhd %jd %td", L"qzcpDijt"},
        {L"100% %q", L""},
        {L"", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatSignature(c.format), c.signature) << Narrow(c.format);
    EXPECT_EQ(FormatSignature(nullptr), L"");
    // Unlike the signature, the conversion list keeps "%%", in the order written.
    const std::vector<std::wstring> conversions = {L"%d", L"%%", L"%.1f"};
    EXPECT_EQ(FormatConversions(L"Please wait - nesting...  %d%%   %.1f s"), conversions);
}

TEST(FormatText, TranslatedFormatsUseTheCurrentLanguage) {
    {
        LanguageScope english(kLanguageEnglish);
        // FormatTranslated looks the format up first; a format with no row is used as it is.
        EXPECT_EQ(FormatTranslated(256, L"Close %s first.", L"Path Clinic"), L"Close Path Clinic first.");
        EXPECT_EQ(FormatTranslated(256, L"No row %d here", 3), L"No row 3 here");
    }
    {
        LanguageScope german(3);
        // An argument that should show translated must be looked up by the caller. Below, 3.25
        // with %.1f gives 3.2 because the tie goes to even.
        EXPECT_EQ(FormatTranslated(256, L"Close %s first.", TranslateText(L"Path Clinic")),
                  L"Schlie\u00DFen Sie zuerst Pfad-Klinik.");
        EXPECT_EQ(FormatTranslated(256, L"%d placement(s) on %d sheet(s), %d unplaced - %.1f s", 12, 2, 1, 3.25),
                  L"12 Platzierung(en) auf 2 Platte(n), 1 nicht platziert - 3.2 s");
        // A capacity of 12 keeps 11 characters of the German text: "Schließen S".
        EXPECT_EQ(FormatTranslated(12, L"Close %s first.", L"X"), L"Schlie\u00DFen S");
    }
    {
        LanguageScope turkish(8);
        EXPECT_EQ(FormatTranslated(256, L"Please wait - nesting...  %d%%   %.1f s", 40, 2.0),
                  L"L\u00FCtfen bekleyin - yerle\u015Ftiriliyor...  40%   2.0 sn");
    }
    {
        LanguageScope arabic(kLanguageArabic);
        // The Arabic result starts and ends with the marks and carries the formatted -3 inside.
        const std::wstring text = FormatTranslated(256, L"Nesting failed (code %d).", -3);
        EXPECT_EQ(text.front(), kRle[0]);
        EXPECT_EQ(text.back(), kPdf[0]);
        EXPECT_NE(text.find(L"-3"), std::wstring::npos);
    }
}

// ---- coverage: every translated literal of the sources has a row ----------

TEST(TranslationCoverage, FindsTheLiteralsOfLookupCallsRowBuildersAndTextFields) {
    // The sample covers what the scan must skip: comments, a declaration, non-literal arguments, a
    // literal in the wrong argument position, a quote in a char literal, a longer name containing
    // TranslateText, the .className and .label fields, and a plain assignment.
    const std::string source = R"src(
        // TranslateText(L"in a comment") is no call.
        /* nor TranslateText(L"in a block
           comment") */
        const wchar_t* TranslateText(const wchar_t* text) noexcept;
        void f() {
            show(TranslateText(L"Close"));
            show(TranslateText(
                L"Stopped after %.1f s - "
                L"%d nested"));
            show(qkfw::TranslateText(L"Line\none \"quoted\" \u00B0"));
            show(TranslateText(flag ? L"a" : L"b"));
            show(TranslateText(name));
            FormatTranslated(256, L"Nesting failed (code %d).", rc);
            FormatTranslated(n(1, 2), L"Apply failed (code %d).", g(L"not this"));
            FormatTranslated(L"wrong place", 3);
            SetFillMessage(L"Done. %d %s placed.", drawn, TranslateText(L"items"));
            TranslatableText(L"2");
            TranslatableText(L"90°");
            char c = '"'; TranslateText(L"after a quote char");
            NotTranslateTextEither(L"x");
        }
        constexpr PanelControl kRows[] = {
            QK_PANEL_HEADER(3019, 3022, L"SIZES", 121), QK_PANEL_ROW(kMin, L"Smallest size", L"2", 145),
            QK_PANEL_CHECK(kKeep, L"Keep inside", 282, true), QK_FILL_RUN_ROW(kFill, L"Fill", kStatus, L"Ready.", 392),
        };
        constexpr Texts kTexts = {.ready = L"Ready. " L"Press Fill.", .className = L"QKPanel",
                                  .action = {.pickFirst = L"Pick first."}, .count = 3, .label = Label(L"no")};
        status.label = L"not designated";
    )src";
    const std::vector<FoundLiteral> found = FindTranslatedLiterals(source);
    std::vector<std::wstring> texts;
    for (const FoundLiteral& f : found) texts.push_back(f.text);
    // Adjacent literals are joined and escapes are decoded. "2" appears twice: once from
    // TranslatableText and once as a panel row's default.
    const std::vector<std::wstring> expected = {
        L"Close",
        L"Stopped after %.1f s - %d nested",
        L"Line\none \"quoted\" \u00B0",
        L"Nesting failed (code %d).",
        L"Apply failed (code %d).",
        L"Done. %d %s placed.",
        L"items",
        L"2",
        L"90\u00B0",
        L"after a quote char",
        L"SIZES",
        L"Smallest size",
        L"2",
        L"Keep inside",
        L"Fill",
        L"Ready.",
        L"Ready. Press Fill.",
        L"Pick first.",
    };
    EXPECT_EQ(texts, expected);
    ASSERT_GE(found.size(), 2u);
    EXPECT_EQ(found[0].line, 7);
    EXPECT_EQ(found[1].line, 9);
}

// Scans every .cpp and .h under host; literals without letters are skipped, and the number checked
// is recorded as a test property.
TEST(TranslationCoverage, EveryTranslatedLiteralInTheHostSourcesHasARow) {
    const auto host = SourceDir() / "host";
    ASSERT_TRUE(std::filesystem::is_directory(host)) << host.string();
    std::size_t files = 0;
    std::size_t literals = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(host)) {
        if (!entry.is_regular_file()) continue;
        const std::string ext = entry.path().extension().string();
        if (ext != ".cpp" && ext != ".h") continue;
        ++files;
        for (const FoundLiteral& f : FindTranslatedLiterals(ReadFile(entry.path()))) {
            if (!HasLetters(f.text)) continue;  // numbers such as the panels' defaults
            ++literals;
            // Each failure names the file, line, call and text, so the missing row can be added to
            // the .tsv.
            EXPECT_NE(FindTranslationRow(f.text.c_str()), nullptr)
                << std::filesystem::relative(entry.path(), SourceDir()).string() << ":" << f.line << ": " << f.call
                << " of \"" << Narrow(f.text) << "\" has no row in host/framework/translations.tsv";
        }
    }
    EXPECT_GT(files, 0u);
    RecordProperty("translated_literals", static_cast<int>(literals));
}

}  // namespace
