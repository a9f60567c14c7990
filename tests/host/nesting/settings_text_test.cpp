// settings.ini's text: the file a fresh window writes, byte for byte; the
// four-decimal lengths exactly as printf writes them; a round trip; and the
// reader on the files people and accidents make (wrong case, any order,
// CRLF, junk, numbers no window should get).
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <random>
#include <string>

#include "host/nesting/settings_text.h"

namespace {

using qknest::FormatNesterSettings;
using qknest::NesterSettings;
using qknest::ParseNesterSettings;

// The exact text FormatNesterSettings gives a default-constructed NesterSettings: keys in a fixed
// order, doubles with four decimals, ints and bools as plain integers, and winX and winY at
// INT_MIN.
const char* const kDefaultFile =
    "sheetW=1000.0000\nsheetH=2000.0000\nusePage=0\nedgePad=0.0000\nminDist=5.0000\ntolerance=0.0500\n"
    "mirror=0\nignoreOpen=1\nsearchBest=0\ndivide=0\napprox=0\nfixAngle=0\noriginUi=2\ndir=0\nperRow=0\n"
    "gapX=100.0000\ngapY=100.0000\nflow=0\nborders=1\ncontainer=0\ngroupSheet=0\nquality=1\ntimer=3.0000\n"
    "count=4\ncore=0\ninside=0\ndivline=0\nunits=0\nwinW=0\nwinH=0\nwinX=-2147483648\nwinY=-2147483648\n"
    "autoCombine=0\n";

// Parsing the default file into settings whose sheetW and winX were changed first, then writing
// them out again, must give the same bytes. So every key in the file overwrites its field.
TEST(SettingsText, DefaultsWriteTheFileByteForByte) {
    EXPECT_EQ(FormatNesterSettings(NesterSettings{}), kDefaultFile);
    NesterSettings back;
    back.sheetW = 7;
    back.winX = 3;
    ParseNesterSettings(kDefaultFile, back);
    EXPECT_EQ(FormatNesterSettings(back), kDefaultFile);
}

// Each value is compared against snprintf's "%.4f". Halfway cases such as 1.23455, 0.00005 and
// 999999.99995 must round as printf rounds them.
TEST(SettingsText, LengthsAreWrittenAsPrintfWritesThem) {
    const double values[] = {0.0, 0.05, 1.23455, 0.00005, 0.00015, 2.5e-5, 999999.99995, 123456.789012, 0.1, 1e6};
    for (double v : values) {
        NesterSettings s;
        s.sheetW = v;
        const std::string text = FormatNesterSettings(s);
        char expected[64];
        std::snprintf(expected, sizeof expected, "sheetW=%.4f\n", v);
        EXPECT_EQ(text.substr(0, text.find('\n') + 1), expected) << v;
    }
}

// With the fixed seed 7, random settings are written, read back and written again; equal texts
// show that each field survives the trip. Bools and quality take any(rng) & 1, so they are 0 or 1.
// winW and winH add 5000, which keeps them in 0 to 10000.
TEST(SettingsText, EveryFieldComesBack) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> any(-5000, 5000);
    std::uniform_real_distribution<double> len(0.0, 5000.0);
    for (int round = 0; round < 20; ++round) {
        NesterSettings s;
        s.sheetW = len(rng), s.sheetH = len(rng), s.edgePad = len(rng), s.minDist = len(rng);
        s.tolerance = len(rng), s.gapX = len(rng), s.gapY = len(rng), s.timer = len(rng);
        s.usePage = any(rng) & 1, s.mirror = any(rng) & 1, s.ignoreOpen = any(rng) & 1, s.searchBest = any(rng) & 1;
        s.autoCombine = any(rng) & 1, s.borders = any(rng) & 1, s.container = any(rng) & 1;
        s.groupSheet = any(rng) & 1, s.divline = any(rng) & 1, s.inside = any(rng) & 1;
        s.divide = any(rng), s.approx = any(rng), s.fixAngle = any(rng), s.originUi = any(rng), s.dir = any(rng);
        s.perRow = any(rng), s.flow = any(rng), s.units = any(rng), s.core = any(rng), s.count = any(rng);
        s.winW = any(rng) + 5000, s.winH = any(rng) + 5000, s.winX = any(rng), s.winY = any(rng);
        s.quality = any(rng) & 1;
        const std::string text = FormatNesterSettings(s);
        NesterSettings back;
        ParseNesterSettings(text, back);
        EXPECT_EQ(FormatNesterSettings(back), text);
        // Only four decimals are written, so sheetW may come back off by up to half a unit in the
        // fourth place, 5e-5.
        EXPECT_NEAR(back.sheetW, s.sheetW, 5e-5);
        EXPECT_EQ(back.winX, s.winX);
        EXPECT_EQ(back.mirror, s.mirror);
    }
}

// Each row parses its text over a copy of the defaults d. Fields the text does not set must keep
// their default, which is what the checks on 1000.0, 2000.0 and 5.0 compare against.
TEST(SettingsText, ReaderTable) {
    const NesterSettings d;
    struct Row {
        const char* name;
        std::string text;
        void (*check)(const NesterSettings&);
    };
    // n bytes of comment ending in a line feed.
    const auto filler = [](std::size_t n) { return std::string(n - 1, '#') + '\n'; };
    // filler(n) is n bytes ending in '\n'. Let L be kSettingsReadLimit. filler(L-2) fills bytes 0
    // to L-3, so "sheetW=1" starts at L-2 and runs past byte L-1. filler(L-6) makes "gapX=9" fill
    // bytes L-6 to L-1 exactly. A line reaching past byte L-1 is ignored; one ending there is
    // read.
    const Row rows[] = {
        {"wrong-case key ignored", "SheetW=5\nsheetw=6\n", [](const NesterSettings& s) { EXPECT_EQ(s.sheetW, 1000.0); }},
        {"reordered, blank and unknown lines",
         "\n\ncount=9\n\nfoo=3\nsheetH=12.5\n = 4\nsheetW=11\n",
         [](const NesterSettings& s) {
             // The blank lines, the unknown key foo and the key-less " = 4" are all skipped, and
             // the lines after them are still read.
             EXPECT_EQ(s.count, 9);
             EXPECT_EQ(s.sheetH, 12.5);
             EXPECT_EQ(s.sheetW, 11.0);
         }},
        {"CRLF", "sheetW=12.25\r\nmirror=1\r\nwinX=-7\r\n",
         [](const NesterSettings& s) {
             // The trailing '\r' of each CRLF line does not spoil the number before it.
             EXPECT_EQ(s.sheetW, 12.25);
             EXPECT_TRUE(s.mirror);
             EXPECT_EQ(s.winX, -7);
         }},
        {"later line wins", "count=2\ncount=3\n", [](const NesterSettings& s) { EXPECT_EQ(s.count, 3); }},
        {"no '=' skipped, last line without \\n", "sheetW 5\ncount=6",
         [](const NesterSettings& s) {
             // "sheetW 5" has no '=', so sheetW keeps its default. The last line is read even
             // without its '\n'.
             EXPECT_EQ(s.sheetW, 1000.0);
             EXPECT_EQ(s.count, 6);
         }},
        {"key past byte 8191 ignored", filler(qknest::kSettingsReadLimit - 2) + "sheetW=1\n", [](const NesterSettings& s) { EXPECT_EQ(s.sheetW, 1000.0); }},
        {"key ending at byte 8191 read", filler(qknest::kSettingsReadLimit - 6) + "gapX=9",
         [](const NesterSettings& s) { EXPECT_EQ(s.gapX, 9.0); }},
        {"non-finite doubles keep their value", "sheetW=nan\nsheetH=inf\nminDist=-inf\ntimer=1e400\n",
         [](const NesterSettings& s) {
             // nan, inf, -inf and 1e400 (which overflows to inf) all leave each double at the
             // value it had before parsing.
             EXPECT_EQ(s.sheetW, 1000.0);
             EXPECT_EQ(s.sheetH, 2000.0);
             EXPECT_EQ(s.minDist, 5.0);
             EXPECT_EQ(s.timer, 3.0);
         }},
        {"absurd lengths and seconds bounded", "sheetW=1e300\ngapX=-20\ntimer=1e300\ntolerance=1e-400\n",
         [](const NesterSettings& s) {
             // Finite values are clamped: the huge sheetW and timer go to their maximum constants
             // and the negative gapX goes to 0. 1e-400 underflows to 0 and is kept as 0.
             EXPECT_EQ(s.sheetW, qknest::kSettingsMaxLength);
             EXPECT_EQ(s.gapX, 0.0);
             EXPECT_EQ(s.timer, qknest::kSettingsMaxSeconds);
             EXPECT_EQ(s.tolerance, 0.0);
         }},
        {"ints truncate toward zero and saturate",
         "winX=-3e9\nwinY=1e300\ncount=-2.9\nperRow=2.9\ncore=nan\ndivide=inf\n",
         [](const NesterSettings& s) {
             // Unlike doubles, ints take non-finite input: nan gives 0 and inf gives INT_MAX.
             // Finite values truncate toward zero (-2.9 gives -2) and saturate at INT_MIN and
             // INT_MAX.
             EXPECT_EQ(s.winX, INT_MIN);
             EXPECT_EQ(s.winY, INT_MAX);
             EXPECT_EQ(s.count, -2);
             EXPECT_EQ(s.perRow, 2);
             EXPECT_EQ(s.core, 0);
             EXPECT_EQ(s.divide, INT_MAX);
         }},
        {"window size bounded", "winW=1e9\nwinH=-5\n",
         [](const NesterSettings& s) {
             // Window sizes are clamped to the range 0 to kSettingsMaxWindowSize.
             EXPECT_EQ(s.winW, qknest::kSettingsMaxWindowSize);
             EXPECT_EQ(s.winH, 0);
         }},
        {"quality 0.5 is Fast", "quality=0.5\n", [](const NesterSettings& s) { EXPECT_EQ(s.quality, 0); }},
        {"quality 2 is Balanced", "quality=2\n", [](const NesterSettings& s) { EXPECT_EQ(s.quality, 1); }},
        {"quality nan is Fast", "quality=nan\n", [](const NesterSettings& s) { EXPECT_EQ(s.quality, 0); }},
        {"bools: junk is 0, nan is not", "mirror=abc\nborders=abc\ncontainer=nan\nusePage= +2x\n",
         [](const NesterSettings& s) {
             // "abc" reads as 0, so it gives false. nan is nonzero, so it gives true, as does "
             // +2x", which reads as 2.
             EXPECT_FALSE(s.mirror);
             EXPECT_FALSE(s.borders);
             EXPECT_TRUE(s.container);
             EXPECT_TRUE(s.usePage);
         }},
        {"mirror nan is true, as any value but 0", "mirror=nan\n", [](const NesterSettings& s) { EXPECT_TRUE(s.mirror); }},
        {"numbers as atof reads them", "sheetW=  +12.5mm\nsheetH=1,5\nedgePad=.5\nminDist=3e1\ncount=--4\n",
         [](const NesterSettings& s) {
             // Leading spaces, a sign, a leading '.' and exponents are accepted. Trailing text
             // such as "mm" or ",5" stops the number, and "--4" reads as 0.
             EXPECT_EQ(s.sheetW, 12.5);
             EXPECT_EQ(s.sheetH, 1.0);
             EXPECT_EQ(s.edgePad, 0.5);
             EXPECT_EQ(s.minDist, 30.0);
             EXPECT_EQ(s.count, 0);
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        NesterSettings s = d;
        ParseNesterSettings(r.text, s);
        r.check(s);
    }
}

// Values the reader would never produce are written as it would clamp them. sheetW 1e300 becomes
// 1000000.0000, NaN sheetH becomes its default 2000.0000, winW becomes 32767 and quality 7 becomes
// 1. The size bound shows 1e300 is not printed in full by %.4f.
TEST(SettingsText, AbsurdValuesInMemoryAreWrittenAsTheReaderWouldTakeThem) {
    NesterSettings s;
    s.sheetW = 1e300;
    s.sheetH = std::numeric_limits<double>::quiet_NaN();
    s.winW = INT_MAX;
    s.quality = 7;
    const std::string text = FormatNesterSettings(s);
    EXPECT_NE(text.find("sheetW=1000000.0000\nsheetH=2000.0000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("winW=32767\n"), std::string::npos);
    EXPECT_NE(text.find("quality=1\n"), std::string::npos);
    EXPECT_LT(text.size(), 700u);
}

}  // namespace
