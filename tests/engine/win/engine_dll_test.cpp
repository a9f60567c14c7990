// QKNestEngine.dll as the host loads it: by file name from the program's
// folder, every entry point by name, a background nest polled to its end,
// and the module's own export table read from memory.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "engine/api/qne_api.h"

namespace {

// The twenty names the host resolves. The export-table test compares this list, as a set, with the
// names the image itself exports, so a new entry point needs its name here and a pointer in
// Engine.
const char* const kExportNames[] = {
    "QNE_Begin",         "QNE_End",           "QNE_SetOptions",        "QNE_SetProgressCallback",
    "QNE_SetEngineMode", "QNE_SetQuality",    "QNE_SetContainer",      "QNE_AddPart",
    "QNE_AddPartEx",     "QNE_SetHoleMinSpan", "QNE_Run",              "QNE_RunAsync",
    "QNE_RunStatus",     "QNE_GetAsyncPct",   "QNE_AbortRun",          "QNE_GetPlacementCount",
    "QNE_GetPlacement",  "QNE_GetSheetCount", "QNE_GetFitness",        "QNE_Version",
};

// A name the library does not export yields a null pointer of type F rather than an error, and
// Engine::Complete reports that later.
template <class F>
F Resolve(HMODULE module, const char* name) {
    // Through the generic function pointer type, which converts to any other.
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// Holds one pointer per export, each typed by decltype from the declaration in qne_api.h. A
// changed signature there therefore changes the type checked at every call here. When the load
// fails, module and every pointer stay null.
struct Engine {
    HMODULE module = nullptr;
    decltype(&QNE_Begin) Begin = nullptr;
    decltype(&QNE_End) End = nullptr;
    decltype(&QNE_SetOptions) SetOptions = nullptr;
    decltype(&QNE_SetProgressCallback) SetProgressCallback = nullptr;
    decltype(&QNE_SetEngineMode) SetEngineMode = nullptr;
    decltype(&QNE_SetQuality) SetQuality = nullptr;
    decltype(&QNE_SetContainer) SetContainer = nullptr;
    decltype(&QNE_AddPart) AddPart = nullptr;
    decltype(&QNE_AddPartEx) AddPartEx = nullptr;
    decltype(&QNE_SetHoleMinSpan) SetHoleMinSpan = nullptr;
    decltype(&QNE_Run) Run = nullptr;
    decltype(&QNE_RunAsync) RunAsync = nullptr;
    decltype(&QNE_RunStatus) RunStatus = nullptr;
    decltype(&QNE_GetAsyncPct) GetAsyncPct = nullptr;
    decltype(&QNE_AbortRun) AbortRun = nullptr;
    decltype(&QNE_GetPlacementCount) GetPlacementCount = nullptr;
    decltype(&QNE_GetPlacement) GetPlacement = nullptr;
    decltype(&QNE_GetSheetCount) GetSheetCount = nullptr;
    decltype(&QNE_GetFitness) GetFitness = nullptr;
    decltype(&QNE_Version) Version = nullptr;

    // True only when all twenty pointers resolved. SetUp asserts this, so no test calls through a
    // null entry point.
    bool Complete() const {
        return Begin && End && SetOptions && SetProgressCallback && SetEngineMode && SetQuality &&
               SetContainer && AddPart && AddPartEx && SetHoleMinSpan && Run && RunAsync &&
               RunStatus && GetAsyncPct && AbortRun && GetPlacementCount && GetPlacement &&
               GetSheetCount && GetFitness && Version;
    }
};

// Cuts the running executable's path just after its last backslash or slash, so appending a file
// name names a file in the same folder. With no separator it returns an empty string, which leaves
// LoadLibraryW only the bare file name to search for.
std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p(path, n);
    const size_t slash = p.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : p.substr(0, slash + 1);
}

// Loaded once and kept, as the host keeps it.
const Engine& TheEngine() {
    // A function-local static is built on first use, and the language makes that initialization
    // thread-safe. A failed load is kept as it is: no later test retries it.
    static const Engine engine = [] {
        Engine e;
        // Loading by full path means that a library of the same name found elsewhere on the search
        // path is not used.
        e.module = LoadLibraryW((ProgramFolder() + L"QKNestEngine.dll").c_str());
        if (!e.module) return e;
        e.Begin = Resolve<decltype(e.Begin)>(e.module, "QNE_Begin");
        e.End = Resolve<decltype(e.End)>(e.module, "QNE_End");
        e.SetOptions = Resolve<decltype(e.SetOptions)>(e.module, "QNE_SetOptions");
        e.SetProgressCallback =
            Resolve<decltype(e.SetProgressCallback)>(e.module, "QNE_SetProgressCallback");
        e.SetEngineMode = Resolve<decltype(e.SetEngineMode)>(e.module, "QNE_SetEngineMode");
        e.SetQuality = Resolve<decltype(e.SetQuality)>(e.module, "QNE_SetQuality");
        e.SetContainer = Resolve<decltype(e.SetContainer)>(e.module, "QNE_SetContainer");
        e.AddPart = Resolve<decltype(e.AddPart)>(e.module, "QNE_AddPart");
        e.AddPartEx = Resolve<decltype(e.AddPartEx)>(e.module, "QNE_AddPartEx");
        e.SetHoleMinSpan = Resolve<decltype(e.SetHoleMinSpan)>(e.module, "QNE_SetHoleMinSpan");
        e.Run = Resolve<decltype(e.Run)>(e.module, "QNE_Run");
        e.RunAsync = Resolve<decltype(e.RunAsync)>(e.module, "QNE_RunAsync");
        e.RunStatus = Resolve<decltype(e.RunStatus)>(e.module, "QNE_RunStatus");
        e.GetAsyncPct = Resolve<decltype(e.GetAsyncPct)>(e.module, "QNE_GetAsyncPct");
        e.AbortRun = Resolve<decltype(e.AbortRun)>(e.module, "QNE_AbortRun");
        e.GetPlacementCount =
            Resolve<decltype(e.GetPlacementCount)>(e.module, "QNE_GetPlacementCount");
        e.GetPlacement = Resolve<decltype(e.GetPlacement)>(e.module, "QNE_GetPlacement");
        e.GetSheetCount = Resolve<decltype(e.GetSheetCount)>(e.module, "QNE_GetSheetCount");
        e.GetFitness = Resolve<decltype(e.GetFitness)>(e.module, "QNE_GetFitness");
        e.Version = Resolve<decltype(e.Version)>(e.module, "QNE_Version");
        return e;
    }();
    return engine;
}

// ---- the module's image, read in place -------------------------------------------

struct ImageFacts {
    // Set only at the end of ReadImage. It stays false for an image without the DOS or PE32+
    // signatures, or one with no export directory.
    bool valid = false;
    std::string name;  // the export directory's own name of the library
    std::vector<std::string> exports;
    // Size of the export address table. It can exceed the number of names when some entries are
    // exported by ordinal only, so requiring both to be twenty rules such entries out.
    DWORD functionCount = 0;
    // Count of address-table entries that point back inside the export directory.
    int forwarded = 0;
    // Names of imported libraries, lowercased so that prefix checks ignore the linker's casing.
    std::vector<std::string> imports;
};

// A module handle is the address the image is loaded at, so each relative virtual address in the
// headers is added to this base to reach the data in memory.
ImageFacts ReadImage(HMODULE module) {
    ImageFacts f;
    const auto* base = reinterpret_cast<const unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return f;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    // Only PE32+ headers are accepted, because the field offsets of IMAGE_NT_HEADERS64 do not fit
    // a 32-bit image.
    if (nt->Signature != IMAGE_NT_SIGNATURE ||
        nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC)
        return f;
    const IMAGE_DATA_DIRECTORY& ed = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (ed.VirtualAddress == 0) return f;
    const auto* exp = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + ed.VirtualAddress);
    f.name = reinterpret_cast<const char*>(base + exp->Name);
    f.functionCount = exp->NumberOfFunctions;
    const auto* names = reinterpret_cast<const DWORD*>(base + exp->AddressOfNames);
    for (DWORD i = 0; i < exp->NumberOfNames; ++i)
        f.exports.emplace_back(reinterpret_cast<const char*>(base + names[i]));
    // An entry whose address lies inside the export directory forwards to
    // another library instead of being code of this one.
    const auto* functions = reinterpret_cast<const DWORD*>(base + exp->AddressOfFunctions);
    // Walks every address-table slot, named or not, comparing each against the directory's range
    // [VirtualAddress, VirtualAddress + Size).
    for (DWORD i = 0; i < exp->NumberOfFunctions; ++i)
        if (functions[i] >= ed.VirtualAddress && functions[i] < ed.VirtualAddress + ed.Size)
            ++f.forwarded;
    const IMAGE_DATA_DIRECTORY& id = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (id.VirtualAddress != 0) {
        // The import descriptor array ends at the first entry whose Name is zero.
        for (const auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + id.VirtualAddress);
             d->Name != 0; ++d) {
            std::string n = reinterpret_cast<const char*>(base + d->Name);
            std::transform(n.begin(), n.end(), n.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            f.imports.push_back(n);
        }
    }
    f.valid = true;
    return f;
}

// ---- a small job and its independent check -------------------------------------

struct Part {
    int id;
    double w, h;
};

// Makes fourteen rectangles with ids 500 to 513. Widths cycle through 30, 37, 44, 51, 58 by i % 5
// and heights through 20, 29, 38, 47 by i % 4; part 6, for example, is 37 by 38.
std::vector<Part> SmallJob() {
    std::vector<Part> parts;
    for (int i = 0; i < 14; ++i) parts.push_back({500 + i, 30.0 + 7 * (i % 5), 20.0 + 9 * (i % 4)});
    return parts;
}

// Sends each rectangle as one ring of four corners from the origin, given as flat x,y pairs with
// one count per ring. The returned index must match the insertion order, because ExpectValidLayout
// reads placement i as part i.
void AddParts(const Engine& e, const std::vector<Part>& parts) {
    for (size_t i = 0; i < parts.size(); ++i) {
        const Part& p = parts[i];
        const double xy[] = {0, 0, p.w, 0, p.w, p.h, 0, p.h};
        const int counts[] = {4};
        ASSERT_EQ(e.AddPartEx(p.id, xy, counts, 1), static_cast<int>(i));
    }
}

struct Box {
    double x0, y0, x1, y1;
};

// Per axis, the clearance is the largest of zero and the two one-sided separations, so overlapping
// or touching boxes give 0. For example, x ranges [0,10] and [13,20] with overlapping y ranges
// give dx 3, dy 0 and a distance of 3.
double BoxDistance(const Box& a, const Box& b) {
    const double dx = std::max({0.0, b.x0 - a.x1, a.x0 - b.x1});
    const double dy = std::max({0.0, b.y0 - a.y1, a.y0 - b.y1});
    return std::sqrt(dx * dx + dy * dy);
}

// Every part read back, placed on a sheet that exists, at a right angle,
// inside the sheet less the margin and at least the gap from the others on
// its sheet (rectangles at right angles: their boxes are their outlines).
void ExpectValidLayout(const Engine& e, const std::vector<Part>& parts, double w, double h,
                       double margin, double gap) {
    ASSERT_EQ(e.GetPlacementCount(), parts.size());
    const size_t sheets = e.GetSheetCount();
    ASSERT_GE(sheets, 1u);
    std::vector<std::pair<int, Box>> placed;
    for (size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "part " << i);
        // The starting values lie outside every valid range, so a getter that leaves an output
        // unwritten fails the checks below.
        int id = 0, sheet = -2, isPlaced = 0, mirrored = -1;
        double x = 0, y = 0, angle = -1;
        ASSERT_EQ(e.GetPlacement(static_cast<int>(i), &id, &x, &y, &angle, &sheet, &isPlaced,
                                 &mirrored),
                  1);
        EXPECT_EQ(id, parts[i].id);
        ASSERT_EQ(isPlaced, 1);
        EXPECT_EQ(mirrored, 0);
        ASSERT_GE(sheet, 0);
        ASSERT_LT(static_cast<size_t>(sheet), sheets);
        // Angles are compared exactly. A quarter turn swaps the box's width and height: part 6 at
        // 90 degrees occupies 38 by 37.
        const bool quarter = angle == 90 || angle == 270;
        EXPECT_TRUE(quarter || angle == 0 || angle == 180) << angle;
        const double bw = quarter ? parts[i].h : parts[i].w;
        const double bh = quarter ? parts[i].w : parts[i].h;
        const Box b{x, y, x + bw, y + bh};
        // The 1e-6 slack absorbs rounding in the engine's coordinates on each sheet edge.
        EXPECT_GE(b.x0, margin - 1e-6);
        EXPECT_GE(b.y0, margin - 1e-6);
        EXPECT_LE(b.x1, w - margin + 1e-6);
        EXPECT_LE(b.y1, h - margin + 1e-6);
        placed.push_back({sheet, b});
    }
    // Checks every pair, but only pairs on the same sheet are held to the gap.
    for (size_t i = 0; i < placed.size(); ++i)
        for (size_t j = i + 1; j < placed.size(); ++j)
            if (placed[i].first == placed[j].first) {
                EXPECT_GE(BoxDistance(placed[i].second, placed[j].second), gap - 1e-6)
                    << "parts " << i << " and " << j;
            }
}

// These are written by the progress callback on whichever thread the engine calls it from, hence
// atomic. THREAD_PRIORITY_ERROR_RETURN and id 0 mean that no report has arrived yet.
std::atomic<int> g_runThreadPriority{THREAD_PRIORITY_ERROR_RETURN};
std::atomic<DWORD> g_runThreadId{0};
std::atomic<int> g_reports{0};

// Records the calling thread's priority and id, and counts the call. The argument is ignored and
// the result is 1 on every call.
int WatchRunThread(int) {
    g_runThreadPriority.store(GetThreadPriority(GetCurrentThread()));
    g_runThreadId.store(GetCurrentThreadId());
    g_reports.fetch_add(1);
    return 1;
}

// Polls a background run to its end as the host does; the cap only keeps a
// broken build from hanging the suite.
int PollRun(const Engine& e, int& polls) {
    // The loop treats -2 as still running and returns the first other status. The cap of 24000
    // polls with 5 ms sleeps comes to about two minutes.
    int status = -2;
    for (polls = 0; polls < 24000 && (status = e.RunStatus()) == -2; ++polls) {
        // The percentage is checked on every poll, not only at the end.
        const int pct = e.GetAsyncPct();
        EXPECT_GE(pct, 0);
        EXPECT_LE(pct, 100);
        Sleep(5);
    }
    return status;
}

// A run that goes on until it is stopped.
void StartEndlessRun(const Engine& e) {
    // A 2000 by 2000 sheet, in the same order of width, height, margin and gap as the other tests
    // use.
    ASSERT_EQ(e.Begin(2000, 2000, 2, 3), 1);
    ASSERT_EQ(e.SetOptions(0, 15.0, 0, 0, 0, 1, 60.0, 1000000, 7, 1, 0), 1);
    std::vector<Part> parts;
    // Thirty rectangles with widths 20 + (7i mod 40) and heights 15 + (11i mod 35). Part 3, for
    // example, is 41 by 48.
    for (int i = 0; i < 30; ++i) parts.push_back({i, 20.0 + (i * 7) % 40, 15.0 + (i * 11) % 35});
    AddParts(e, parts);
    g_reports.store(0);
    ASSERT_EQ(e.SetProgressCallback(&WatchRunThread), 1);
    ASSERT_EQ(e.RunAsync(0), 1);
    // Waits for the first callback so the run is known to have started. The -2 status afterwards
    // confirms it has not yet ended.
    for (int i = 0; i < 24000 && g_reports.load() == 0; ++i) Sleep(5);
    ASSERT_GT(g_reports.load(), 0);
    ASSERT_EQ(e.RunStatus(), -2);
}

class EngineDll : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test depends on the library having loaded from beside the executable.
        ASSERT_NE(TheEngine().module, nullptr) << "QKNestEngine.dll not loaded from the program's folder";
        ASSERT_TRUE(TheEngine().Complete());
    }
    // Runs even after a failed SetUp or assertion, so the session is always ended before the next
    // test calls Begin. The null check covers a library that never loaded.
    void TearDown() override {
        if (TheEngine().End) TheEngine().End();
    }
};

TEST_F(EngineDll, EveryEntryPointIsFoundByName) {
    for (const char* name : kExportNames)
        EXPECT_NE(GetProcAddress(TheEngine().module, name), nullptr) << name;
    // The version number is pinned to an exact value.
    EXPECT_EQ(TheEngine().Version(), 114);
}

TEST_F(EngineDll, ExportTableHoldsExactlyTheTwentyNames) {
    const ImageFacts f = ReadImage(TheEngine().module);
    ASSERT_TRUE(f.valid);
    EXPECT_EQ(f.name, "QKNestEngine.dll");
    const std::set<std::string> want(std::begin(kExportNames), std::end(kExportNames));
    const std::set<std::string> got(f.exports.begin(), f.exports.end());
    EXPECT_EQ(f.exports.size(), 20u);
    // A function count equal to the name count means no entry is exported by ordinal alone.
    EXPECT_EQ(f.functionCount, 20u);
    EXPECT_EQ(got, want);
    EXPECT_EQ(f.forwarded, 0);
    // The GCC runtime is inside the library: it loads with nothing beside it.
    for (const std::string& dll : f.imports) {
        // rfind with position 0 matches only at the start of the string, so this is a prefix test.
        EXPECT_EQ(dll.rfind("libstdc++", 0), std::string::npos) << dll;
        EXPECT_EQ(dll.rfind("libgcc", 0), std::string::npos) << dll;
        EXPECT_EQ(dll.rfind("libwinpthread", 0), std::string::npos) << dll;
    }
}

TEST_F(EngineDll, BackgroundNestIsPolledToItsEndAndReadBack) {
    const Engine& e = TheEngine();
    const double w = 600, h = 400, margin = 5, gap = 3;
    ASSERT_EQ(e.Begin(w, h, margin, gap), 1);
    ASSERT_EQ(e.SetOptions(0, 15.0, 0, 0, 0, 1, 0.5, 8, 99, 1, 0), 1);
    ASSERT_EQ(e.SetEngineMode(0), 1);
    ASSERT_EQ(e.SetQuality(1), 1);
    e.SetHoleMinSpan(0);
    const std::vector<Part> parts = SmallJob();
    AddParts(e, parts);
    // Reset before the run so that the values read afterwards come only from this run's callbacks.
    g_runThreadId.store(0);
    g_runThreadPriority.store(THREAD_PRIORITY_ERROR_RETURN);
    ASSERT_EQ(e.SetProgressCallback(&WatchRunThread), 1);

    ASSERT_EQ(e.RunAsync(0), 1);
    int polls = 0;
    // The final status PollRun returns must equal the number of parts, here fourteen.
    EXPECT_EQ(PollRun(e, polls), static_cast<int>(parts.size()));
    // Once that status has been returned, later calls read -3, and progress stays at 100.
    EXPECT_EQ(e.RunStatus(), -3);
    EXPECT_EQ(e.GetAsyncPct(), 100);
    EXPECT_GT(e.GetFitness(), 0.0);
    ExpectValidLayout(e, parts, w, h, margin, gap);

    // The search ran on a thread of its own, at below-normal priority.
    EXPECT_NE(g_runThreadId.load(), 0u);
    // Here the callback must have run on a thread other than the test's own.
    EXPECT_NE(g_runThreadId.load(), GetCurrentThreadId());
    EXPECT_EQ(g_runThreadPriority.load(), THREAD_PRIORITY_BELOW_NORMAL);

    // A run on the calling thread leaves the caller's priority alone.
    const int mine = GetThreadPriority(GetCurrentThread());
    // The synchronous Run repeats the search on this thread, so the callback's records now name
    // the caller.
    EXPECT_EQ(e.Run(0), static_cast<int>(parts.size()));
    EXPECT_EQ(g_runThreadId.load(), GetCurrentThreadId());
    EXPECT_EQ(g_runThreadPriority.load(), mine);
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), mine);
    ExpectValidLayout(e, parts, w, h, margin, gap);
}

TEST_F(EngineDll, StoppedRunIsCollectedAndTheNextPlacesEveryPart) {
    const Engine& e = TheEngine();
    StartEndlessRun(e);
    // The getters wait for the run to be collected.
    EXPECT_EQ(e.GetPlacementCount(), 0u);
    EXPECT_EQ(e.GetSheetCount(), 0u);
    // After the abort, PollRun collects whatever status the stopped run ends with, which must be
    // non-negative.
    ASSERT_EQ(e.AbortRun(), 1);
    int polls = 0;
    EXPECT_GE(PollRun(e, polls), 0);
    // A fresh synchronous run in the same session must still place all thirty parts.
    ASSERT_EQ(e.SetOptions(0, 15.0, 0, 0, 0, 0, 1.0, 1, 7, 0, 0), 1);
    EXPECT_EQ(e.Run(0), 30);
    EXPECT_EQ(e.GetPlacementCount(), 30u);
}

TEST_F(EngineDll, EndDuringARunReturns) {
    const Engine& e = TheEngine();
    StartEndlessRun(e);
    // End must return while the search is running. The session is then empty: status -3 and no
    // placements.
    EXPECT_EQ(e.End(), 1);
    EXPECT_EQ(e.RunStatus(), -3);
    EXPECT_EQ(e.GetPlacementCount(), 0u);
}

#if GTEST_HAS_DEATH_TEST
// Windows ends the run thread before the library's statics go; the library
// must neither hang on it nor end the process by std::terminate.
TEST_F(EngineDll, ProcessExitWithAnUncollectedRunEndsCleanly) {
    // The threadsafe style runs each statement in a freshly started process, which loads the
    // library and begins its own run.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // This child exits while the endless run is still in progress, and must exit with code 0.
    EXPECT_EXIT(
        {
            StartEndlessRun(TheEngine());
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // This child waits until placements appear but never calls RunStatus, then exits. Exit code 3
    // means that no placement appeared within the cap.
    EXPECT_EXIT(
        {
            const Engine& e = TheEngine();
            e.Begin(600, 400, 5, 3);
            AddParts(e, SmallJob());
            e.RunAsync(0);
            for (int i = 0; i < 24000 && e.GetPlacementCount() == 0; ++i) Sleep(5);
            std::exit(e.GetPlacementCount() != 0 ? 0 : 3);  // finished, never collected
        },
        ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
