// The nesting data exports on a job filled by hand: text and ring copies at
// the edges of the caller's buffer, indexed getters on bad indices, a fresh
// job, what each setter stores (the search's bounds too), and the report's
// lines.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "host/nesting/nest_model.h"
#include "host/nesting/nesting_exports.h"

namespace {

using qknest::Job;

// Job() is one shared job, so the fixture frees it before and after each test; values left by
// FillJob or the setters would otherwise reach the next test, and the fresh-job checks rely on a
// freed job.
class NestJobTest : public ::testing::Test {
protected:
    void SetUp() override { qknest::FreeJob(); }
    void TearDown() override { qknest::FreeJob(); }
};

// A job of one part with a nest ring of three points and an open display
// ring of two, a report and a group key.
void FillJob() {
    qknest::NestPart part;
    // A single nest ring of three points, so QKH_RingPointCount reports 3 and a full copy takes 6
    // doubles.
    part.nestRings = {{{0, 0}, {4, 0}, {0, 3}}};
    // The display ring holds the two points (1,1) and (2,2); its false flag is what
    // PartDisplayRingClosed later reads back as 0.
    part.displayRings = {qknest::OutlineRing{{{{1, 1}, {2, 2}}, false}, {1, 1, 2, 2}}};
    part.groupKey = L"fill:255,0,0";
    Job().scan.parts.push_back(part);
    // A four-point square, so the container copy needs 8 doubles and QKH_ContainerRingPointCount
    // gives 4.
    Job().scan.containerRings = {{{0, 0}, {9, 0}, {9, 9}, {0, 9}}};
    Job().report.text = L"[OK ] done\r\n";
    Job().lastDumpPath = L"C:\\jobs\\qk_nest_job.txt";
}

// The copy contract checked below: a capacity above the length copies the text with its terminator
// and returns the length; a capacity of the length or less writes an empty string and returns
// minus the length so the caller learns the size; a capacity of 0 or less, or a null buffer,
// writes nothing and returns 0. For the 12-character report, capacity 13 returns 12 and capacity
// 12 returns -12.
TEST_F(NestJobTest, TextCopiesAtTheBufferEdges) {
    FillJob();
    struct Text {
        const char* name;
        // The captureless lambda for the group key converts to this plain pointer, fixing the part
        // index at 0.
        int (*copy)(wchar_t*, int);
        std::wstring text;
    };
    const Text texts[] = {
        {"report", &QKH_GetReport, Job().report.text},
        {"dump path", &QKH_LastDumpPath, Job().lastDumpPath},
        {"group key", [](wchar_t* d, int c) { return QKH_PartGroupKey(0, d, c); }, Job().scan.parts[0].groupKey},
    };
    for (const Text& t : texts) {
        const int len = static_cast<int>(t.text.size());
        struct Row {
            int cap;
            bool nullBuffer;
            int result;
            std::wstring after;  // what the buffer holds afterwards
        };
        // The buffer starts as '#', '\0', so reading it as a string gives "#" exactly when the
        // first character was never written.
        const std::wstring untouched(1, L'#');
        const Row rows[] = {
            {len + 1, false, len, t.text},  // room for the terminator
            {len, false, -len, L""},        // no room for it
            {len - 1, false, -len, L""},    // one short
            {0, false, 0, untouched},
            {-3, false, 0, untouched},
            {len + 1, true, 0, untouched},
        };
        for (const Row& r : rows) {
            // Eight spare characters so every capacity tried stays inside the buffer.
            std::vector<wchar_t> buf(static_cast<std::size_t>(len) + 8, L'#');
            buf[1] = L'\0';
            EXPECT_EQ(t.copy(r.nullBuffer ? nullptr : buf.data(), r.cap), r.result) << t.name << " cap " << r.cap;
            EXPECT_EQ(std::wstring(buf.data()), r.after) << t.name << " cap " << r.cap;
        }
    }
    // A bad part gives the empty string and 0.
    wchar_t key[8] = L"xyz";
    // Index 1 is past the only part: the buffer is still cleared to the empty string.
    EXPECT_EQ(QKH_PartGroupKey(1, key, 8), 0);
    EXPECT_EQ(std::wstring(key), L"");
}

// Capacities count doubles, two per point: at least twice the point count copies every pair and
// returns that number of doubles; anything smaller, zero and negative included, copies nothing and
// returns the negated number; a null buffer returns 0. For the three-point nest ring, capacity 5
// returns -6.
TEST_F(NestJobTest, RingCopiesAreWholeOrNothing) {
    FillJob();
    struct Ring {
        const char* name;
        int (*copy)(double*, int);
        std::vector<double> xy;
    };
    const Ring rings[] = {
        {"nest", [](double* d, int c) { return QKH_GetRing(0, 0, d, c); }, {0, 0, 4, 0, 0, 3}},
        {"container", [](double* d, int c) { return QKH_GetContainerRing(0, d, c); }, {0, 0, 9, 0, 9, 9, 0, 9}},
        {"display", [](double* d, int c) { return qknest::GetPartDisplayRing(0, 0, d, c); }, {1, 1, 2, 2}},
    };
    for (const Ring& r : rings) {
        const int n = static_cast<int>(r.xy.size());
        struct Row {
            int cap;
            bool nullBuffer;
            int result;
        };
        for (const Row& row : {Row{n + 1, false, n}, Row{n, false, n}, Row{n - 1, false, -n}, Row{0, false, -n},
                               Row{-1, false, -n}, Row{n, true, 0}}) {
            // One slot beyond the ring, all set to -7, shows both a partial copy and a write past
            // the ring's end.
            std::vector<double> buf(static_cast<std::size_t>(n) + 1, -7.0);
            EXPECT_EQ(r.copy(row.nullBuffer ? nullptr : buf.data(), row.cap), row.result) << r.name << " cap " << row.cap;
            std::vector<double> expect(static_cast<std::size_t>(n) + 1, -7.0);
            // Only a positive result replaces the first n values; the last slot must still hold
            // -7.
            if (row.result > 0) std::copy(r.xy.begin(), r.xy.end(), expect.begin());
            EXPECT_EQ(buf, expect) << r.name << " cap " << row.cap;
        }
    }
    double buf[16];
    // Indices on either side of the single part and its single ring; both getters return 0 for all
    // four.
    for (auto [part, ring] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}}) {
        EXPECT_EQ(QKH_GetRing(part, ring, buf, 16), 0);
        EXPECT_EQ(qknest::GetPartDisplayRing(part, ring, buf, 16), 0);
    }
    // The copy returns 0 here, while the count getters answer a bad index with QKH_BAD_INDEX.
    EXPECT_EQ(QKH_GetContainerRing(1, buf, 16), 0);
}

TEST_F(NestJobTest, IndexedGettersAndAFreshJob) {
    // No scan yet: counts 0, anchor 0, and still at least one sheet.
    EXPECT_EQ(QKH_PartCount(), 0);
    EXPECT_EQ(QKH_GroupCount(), 0);
    EXPECT_EQ(QKH_PlacementCount(), 0);
    EXPECT_EQ(QKH_ContainerRingCount(), 0);
    EXPECT_EQ(QKH_AnchorX(), 0.0);
    // QKH_EffectiveSheetCount is at least 1 even with no placements.
    EXPECT_GE(QKH_EffectiveSheetCount(), 1);
    // The freed job's default sheet gives a used size of 1000 x 2000.
    EXPECT_EQ(QKH_SheetUsedW(), 1000.0);
    EXPECT_EQ(QKH_SheetUsedH(), 2000.0);

    FillJob();
    Job().scan.groups = {{L"*all*", {0}}};
    // Fields in the order QKH_GetPlacement hands them back below: part, x, y, angle, sheet,
    // placed, mirrored.
    Job().placements = {{1, 12.5, -3.0, 90.0, 2, true, true}};
    EXPECT_EQ(QKH_RingCount(0), 1);
    EXPECT_EQ(QKH_RingCount(1), QKH_BAD_INDEX);
    EXPECT_EQ(QKH_RingPointCount(0, 0), 3);
    EXPECT_EQ(QKH_RingPointCount(0, 1), QKH_BAD_INDEX);
    EXPECT_EQ(QKH_ContainerRingPointCount(0), 4);
    EXPECT_EQ(QKH_ContainerRingPointCount(-1), QKH_BAD_INDEX);
    EXPECT_EQ(QKH_GroupSize(0), 1);
    EXPECT_EQ(QKH_GroupSize(1), QKH_BAD_INDEX);
    EXPECT_EQ(QKH_GroupPart(0, 0), 0);
    EXPECT_EQ(QKH_GroupPart(0, 1), QKH_BAD_INDEX);
    // The window's accessors: a bad part has no display rings, not -1.
    EXPECT_EQ(qknest::PartDisplayRingCount(0), 1);
    // Unlike QKH_RingCount, an out-of-range part gives 0 rather than QKH_BAD_INDEX.
    EXPECT_EQ(qknest::PartDisplayRingCount(5), 0);
    EXPECT_EQ(qknest::PartDisplayRingPointCount(0, 0), 2);
    EXPECT_EQ(qknest::PartDisplayRingPointCount(0, 1), QKH_BAD_INDEX);
    // The open ring and a ring that does not exist both read 0, so 0 alone does not tell them
    // apart.
    EXPECT_EQ(qknest::PartDisplayRingClosed(0, 0), 0);
    EXPECT_EQ(qknest::PartDisplayRingClosed(0, 9), 0);

    int part = 0, sheet = 0, placed = 0, mirrored = 0;
    double x = 0, y = 0, angle = 0;
    EXPECT_EQ(QKH_GetPlacement(0, &part, &x, &y, &angle, &sheet, &placed, &mirrored), 1);
    EXPECT_EQ(part, 1);
    EXPECT_EQ(x, 12.5);
    EXPECT_EQ(y, -3.0);
    EXPECT_EQ(angle, 90.0);
    EXPECT_EQ(sheet, 2);
    EXPECT_EQ(placed, 1);
    EXPECT_EQ(mirrored, 1);
    // Null output pointers are accepted and the lookup still reports 1.
    EXPECT_EQ(QKH_GetPlacement(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    // The 77 shows that a failed lookup leaves its outputs untouched.
    part = 77;
    EXPECT_EQ(QKH_GetPlacement(1, &part, &x, &y, &angle, &sheet, &placed, &mirrored), 0);
    EXPECT_EQ(QKH_GetPlacement(-1, &part, &x, &y, &angle, &sheet, &placed, &mirrored), 0);
    EXPECT_EQ(part, 77);
}

// Each argument lands in its own field: a swapped pair would nest with the
// wrong option.
TEST_F(NestJobTest, SettersStoreEachArgumentInItsField) {
    // Sheet width, height and reduce.
    QKH_SetSheet(1, 2, 3);
    // A nonzero page flag such as -5 is stored as 1.
    QKH_SetUsePage(-5);
    // Edge pad, minimum distance and tolerance.
    QKH_SetClearance(4, 5, 6);
    // divide, approx, fixAngle, origin and dir.
    QKH_SetModes(7, 8, 9, 10, 11);
    // A divide source of 2 is stored as 1.
    QKH_SetDivideSource(2);
    // allowInside, searchBest, timer and count; the double 14.5 shows the timer is not truncated.
    QKH_SetSearch(12, 13, 14.5, 15);
    // compact, mirror, engineMode and quality.
    QKH_SetEngine(16, 17, 18, 19);
    QKH_SetFlags(20, 21);
    // gapX, gapY, perRow, flow, borders and groupSheet.
    QKH_SetLayout(22, 23, 24, 25, 26, 27);
    qknest::SetAutoCombine(28);
    const qknest::NestOptions& o = Job().options;
    EXPECT_EQ((std::vector<double>{o.sheetW, o.sheetH, o.reduce, o.edgePad, o.minDist, o.tol, o.timer, o.gapX, o.gapY}),
              (std::vector<double>{1, 2, 3, 4, 5, 6, 14.5, 22, 23}));
    EXPECT_EQ((std::vector<int>{o.usePage, o.divide, o.approx, o.fixAngle, o.origin, o.dir, o.divideSource,
                                o.allowInside, o.searchBest, o.count, o.compact, o.mirror, o.engineMode, o.quality,
                                o.ignoreOpen, o.container, o.perRow, o.flow, o.borders, o.groupSheet, o.autoCombine}),
              (std::vector<int>{1, 7, 8, 9, 10, 11, 1, 12, 13, 15, 16, 17, 18, 19, 20, 21, 24, 25, 26, 27, 28}));
    QKH_SetUsePage(0);
    QKH_SetDivideSource(0);
    EXPECT_FALSE(Job().options.usePage);
    EXPECT_EQ(Job().options.divideSource, 0);
    // With the page flag off, the used width is the sheet width set above, 1.
    EXPECT_EQ(QKH_SheetUsedW(), 1.0);
}

// A macro's search time and attempts read as the nester window's fields do.
TEST_F(NestJobTest, TheSearchSetterReadsTimeAndCountAsTheWindowDoes) {
    struct Row {
        int searchBest;
        double timer;
        int count;
        double wantTimer;
        int wantCount;
    };
    // A negative or NaN timer becomes 0; a count below the minimum rises to 1, or to 2 when
    // searchBest is set, as with -7 giving 2.
    const Row rows[] = {{0, -4, 0, 0, 1},  {1, std::nan(""), 1, 0, 2}, {1, 2.5, -7, 2.5, 2},
                        {0, 1.5, 1, 1.5, 1}, {0, 0, -3, 0, 1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.timer);
        QKH_SetSearch(0, r.searchBest, r.timer, r.count);
        EXPECT_EQ(Job().options.timer, r.wantTimer);
        EXPECT_EQ(Job().options.count, r.wantCount);
    }
}

// ReportLine formats printf-style, cuts the line to 1023 characters and then appends CRLF; the
// second line is 6 blanks plus 2000 x's, 2006 characters, so 1025 are stored.
TEST_F(NestJobTest, ReportLinesEndInCrLfAndAreCutAt1023Characters) {
    qknest::ReportLine(Job().report, L"[i  ] page %.1f x %.1f mm, %ls", 210.0, 297.0, L"A4");
    qknest::ReportLine(Job().report, L"      %ls", std::wstring(2000, L'x').c_str());
    const std::wstring& text = Job().report.text;
    const std::wstring first = L"[i  ] page 210.0 x 297.0 mm, A4\r\n";
    ASSERT_EQ(text.substr(0, first.size()), first);
    const std::wstring second = text.substr(first.size());
    EXPECT_EQ(second.size(), 1023u + 2u);
    EXPECT_EQ(second.substr(0, 6), L"      ");
    EXPECT_EQ(second.substr(1023), L"\r\n");
}

}  // namespace
