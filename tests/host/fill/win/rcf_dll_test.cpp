// The Random Circles exports as a macro reaches them: the host library
// loaded by name, every entry point found by its plain name.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "tests/support/digest.h"

namespace {

// Looks up one export and returns it as the function type Fn. A missing name is reported as a
// non-fatal failure carrying the name, and the result is then null, which the ASSERT_TRUE below
// catches before any call.
template <class Fn>
Fn Entry(HMODULE m, const char* name) {
    FARPROC p = GetProcAddress(m, name);
    EXPECT_NE(p, nullptr) << name;
    Fn fn = nullptr;
    static_assert(sizeof fn == sizeof p);
    // The bits are copied rather than cast between unrelated function-pointer types; the
    // static_assert above guarantees the copy covers the whole pointer.
    std::memcpy(&fn, &p, sizeof fn);
    return fn;
}

TEST(RcfExportsDll, FixtureLayoutMatchesTheNativeFingerprint) {
    HMODULE m = LoadLibraryW(L"QKNestHost.dll");
    ASSERT_NE(m, nullptr);
    // Every export is checked by name first, including those never called below, so a missing
    // entry point is reported under its own name.
    for (const char* name : {"RCF_Begin", "RCF_End", "RCF_AddRing", "RCF_AddElemRing", "RCF_SetSizes",
                             "RCF_SetOptions", "RCF_Run", "RCF_Count", "RCF_Get", "RCF_Steps", "RCF_StepSize",
                             "RCF_StepCount", "RCF_ContainerArea", "RCF_Coverage", "RCF_Darts", "RCF_LastMs",
                             "RCF_ElemInfo", "RCF_Version"}) {
        EXPECT_NE(GetProcAddress(m, name), nullptr) << name;
    }
    auto begin = Entry<int (*)()>(m, "RCF_Begin");
    auto end = Entry<void (*)()>(m, "RCF_End");
    auto addRing = Entry<int (*)(const double*, int)>(m, "RCF_AddRing");
    auto addElem = Entry<int (*)(const double*, int)>(m, "RCF_AddElemRing");
    auto setSizes = Entry<int (*)(double, double, int)>(m, "RCF_SetSizes");
    auto setOptions = Entry<int (*)(double, double, int, int, int, int, int, int)>(m, "RCF_SetOptions");
    auto run = Entry<int (*)()>(m, "RCF_Run");
    auto count = Entry<int (*)()>(m, "RCF_Count");
    auto get = Entry<int (*)(int, double*, double*, double*, double*)>(m, "RCF_Get");
    auto darts = Entry<int (*)()>(m, "RCF_Darts");
    auto version = Entry<int (*)()>(m, "RCF_Version");
    ASSERT_TRUE(begin && end && addRing && addElem && setSizes && setOptions && run && count && get && darts &&
                version);

    // Calls count() again on each pass and hashes all four values of every item in order. v starts
    // zeroed, so a failed get still feeds fixed values into the hash.
    auto hash = [&] {
        qktest::Fnv1a h;
        for (int i = 0; i < count(); ++i) {
            double v[4] = {};
            EXPECT_EQ(get(i, &v[0], &v[1], &v[2], &v[3]), 1);
            for (double d : v) h.Add(d);
        }
        return h.value();
    };

    EXPECT_EQ(version(), 1);
    // Calls follow the order begin, rings, sizes, options, run, then end. Each setup step is
    // asserted, so a rejected step stops the test before run.
    ASSERT_EQ(begin(), 1);
    // Six x,y pairs make the container and five make the hole; addRing answers 0 and then 1, in
    // the order the rings are added.
    const double outer[] = {0, 0, 80, 0, 80, 25, 45, 25, 45, 60, 0, 60};
    const double hole[] = {8, 22, 12, 40, 22, 30, 20, 12, 10, 10};
    ASSERT_EQ(addRing(outer, 6), 0);
    ASSERT_EQ(addRing(hole, 5), 1);
    ASSERT_EQ(setSizes(1.5, 6, 4), 4);
    ASSERT_EQ(setOptions(0.4, 0.3, 1, 1, 1, 12, 12345, 0), 1);
    // These three values are pinned from the native build, so they hold only while the fill
    // reproduces that build exactly.
    EXPECT_EQ(run(), 307);
    EXPECT_EQ(darts(), 10012);
    EXPECT_EQ(hash(), 9037605898614742368ULL);
    const double elem[] = {0, 0, 7, 0, 7, 3, 0, 3};
    ASSERT_EQ(addElem(elem, 4), 0);
    // The second run adds an element ring and uses other options. Only a positive count is
    // required here, but the hash is still pinned.
    ASSERT_EQ(setOptions(0.25, 0, 0, 0, 0, 20, -7, 0), 1);
    ASSERT_GT(run(), 0);
    EXPECT_EQ(hash(), 6070196674840619121ULL);
    // end comes before FreeLibrary, so no call reaches the library after it is unloaded.
    end();
    FreeLibrary(m);
}

}  // namespace
