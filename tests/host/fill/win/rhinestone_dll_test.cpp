// The RST_* exports as the macro reaches them: looked up by name in
// QKNestHost.dll, and giving the layouts the native build gives.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>

#include "tests/host/fill/rhinestone_util.h"

namespace {

// Every RST_ name the first test requires. The list is wider than what Api() fills, so exports the
// layouts never call are still checked.
const char* const kExports[] = {
    "RST_Begin",         "RST_End",       "RST_AddRing",   "RST_SetStone",     "RST_SetLayout", "RST_Run",
    "RST_Count",         "RST_Get",       "RST_Rows",      "RST_RowCount",     "RST_Rejected",  "RST_LastMs",
    "RST_OutlineLength", "RST_ShapeArea", "RST_AutoPitch", "RST_AutoPitchMax", "RST_AutoAngle", "RST_Version",
};

// Goes through void* to turn the FARPROC into F. Nothing is checked here, so a missing export
// comes back null.
template <class F>
F Lookup(HMODULE m, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}

// Each test loads the library in SetUp and releases it in TearDown.
class RhinestoneDll : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = LoadLibraryW(L"QKNestHost.dll");
        ASSERT_NE(module_, nullptr) << "QKNestHost.dll beside the test";
    }
    // A failed ASSERT in SetUp leaves module_ null, which is why it is checked before FreeLibrary.
    void TearDown() override {
        if (module_ != nullptr) {
            FreeLibrary(module_);
        }
    }
    // Members not assigned below stay value-initialized by api{}.
    rsttest::RstApi Api() const {
        using rsttest::RstApi;
        RstApi api{};
        api.Begin = Lookup<decltype(api.Begin)>(module_, "RST_Begin");
        api.End = Lookup<decltype(api.End)>(module_, "RST_End");
        api.AddRing = Lookup<decltype(api.AddRing)>(module_, "RST_AddRing");
        api.SetStone = Lookup<decltype(api.SetStone)>(module_, "RST_SetStone");
        api.SetLayout = Lookup<decltype(api.SetLayout)>(module_, "RST_SetLayout");
        api.Run = Lookup<decltype(api.Run)>(module_, "RST_Run");
        api.Count = Lookup<decltype(api.Count)>(module_, "RST_Count");
        api.Get = Lookup<decltype(api.Get)>(module_, "RST_Get");
        api.Rows = Lookup<decltype(api.Rows)>(module_, "RST_Rows");
        api.RowCount = Lookup<decltype(api.RowCount)>(module_, "RST_RowCount");
        api.Rejected = Lookup<decltype(api.Rejected)>(module_, "RST_Rejected");
        api.AutoPitch = Lookup<decltype(api.AutoPitch)>(module_, "RST_AutoPitch");
        api.AutoPitchMax = Lookup<decltype(api.AutoPitchMax)>(module_, "RST_AutoPitchMax");
        api.AutoAngle = Lookup<decltype(api.AutoAngle)>(module_, "RST_AutoAngle");
        return api;
    }
    HMODULE module_ = nullptr;
};

TEST_F(RhinestoneDll, ExportsEveryEntryPointByItsPlainName) {
    for (const char* name : kExports) {
        EXPECT_NE(GetProcAddress(module_, name), nullptr) << name;
    }
    // Looked up apart from Api() and asserted non-null before it is called.
    const auto version = Lookup<int (*)()>(module_, "RST_Version");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version(), 1);
}

// For every golden layout, the same rings and plan run through the DLL and through the linked-in
// API. The DLL's count must equal the golden count, and the two digests must agree.
TEST_F(RhinestoneDll, LayoutsMatchTheNativeBuild) {
    const rsttest::RstApi dll = Api();
    for (const rsttest::GoldenLayout& g : rsttest::GoldenLayouts()) {
        const auto rings = rsttest::FixtureRings(g.plan.shape);
        const rsttest::Layout viaDll = rsttest::RunLayout(dll, rings, g.plan);
        const rsttest::Layout linked = rsttest::RunLayout(rsttest::LinkedApi(), rings, g.plan);
        EXPECT_EQ(viaDll.result, g.count) << g.plan.name;
        EXPECT_EQ(rsttest::Digest(viaDll), rsttest::Digest(linked)) << g.plan.name;
        // Summed for every mode but read only in the else branch.
        double sx = 0, sy = 0;
        for (const auto& st : viaDll.stones) {
            sx += st.x;
            sy += st.y;
        }
        // Modes below 3 must reproduce the golden digest bit for bit. Mode 3 and above are held
        // only to the sums of the stone coordinates, within 1e-6.
        if (g.plan.mode < 3) {
            EXPECT_EQ(rsttest::Digest(viaDll), g.digest) << g.plan.name << ": bit for bit";
        } else {
            EXPECT_NEAR(sx, g.sumX, 1e-6) << g.plan.name;
            EXPECT_NEAR(sy, g.sumY, 1e-6) << g.plan.name;
        }
    }
}

}  // namespace
