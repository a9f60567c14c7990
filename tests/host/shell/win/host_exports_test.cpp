// QKNestHost.dll as the macro loads it: its export table, read from the
// loaded image, names every function of every family the macro declares,
// and nothing else.
#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/win/macro_runner.h"

namespace {

// A named group of exports; the name only labels failure messages, and the test treats all
// families as one flat list of required names.
struct Family {
    const char* name;
    std::vector<std::string> exports;
};

// Each name must appear in the export table and in exactly one family. Adding an export to the
// library without listing it here fails the test, and so does listing a name that is not exported.
const Family kFamilies[] = {
    {"QKH_ nesting",
     {
      "QKH_SetSheet", "QKH_SetUsePage", "QKH_SetClearance", "QKH_SetModes", "QKH_SetDivideSource", "QKH_SetSearch",
      "QKH_SetEngine", "QKH_SetFlags", "QKH_SetLayout", "QKH_AnchorX", "QKH_AnchorY", "QKH_PageW", "QKH_PageH",
      "QKH_SheetUsedW", "QKH_SheetUsedH", "QKH_SheetPitchX", "QKH_SheetPitchY", "QKH_LastNestMs",
      "QKH_HasContainer", "QKH_PartCount", "QKH_GroupCount", "QKH_PlacementCount", "QKH_ContainerRingCount",
      "QKH_OpenSkipped", "QKH_SheetsSkipped", "QKH_SheetCount", "QKH_Unplaced", "QKH_Oversized", "QKH_WasCancelled",
      "QKH_Progress", "QKH_MaxProgressSeen", "QKH_CntContainerSet", "QKH_CntEnginePasses", "QKH_CntRotated",
      "QKH_CntMirrored", "QKH_CntBorders", "QKH_CntGroups", "QKH_CntContainerDup", "QKH_CntPollIterations",
      "QKH_CntCancelPolls", "QKH_CntAnchorClamped", "QKH_SheetsPerRun", "QKH_MaxSheets", "QKH_EffectiveSheetCount",
      "QKH_SheetBase", "QKH_RingCount", "QKH_RingPointCount", "QKH_ContainerRingPointCount", "QKH_GroupSize",
      "QKH_GroupPart", "QKH_GetRing", "QKH_GetContainerRing", "QKH_GetReport", "QKH_LastDumpPath",
      "QKH_PartGroupKey", "QKH_GetPlacement", "QKH_Cancel", "QKH_CancelAfterMs", "QKH_CollectParts",
      "QKH_BuildGroups", "QKH_DumpParts", "QKH_RunNest", "QKH_ApplyToDocument", "QKH_ShowNestingBar",
      "QKH_ShowNesterWindow",
     }},
    {"QKH_ shell",
     {
      "QKH_Tool", "QKH_Say", "QKH_SyncLanguage", "QKH_Version", "QKH_ShowToolsWindow", "QKH_ShowAboutWindow",
     }},
    {"RCF_",
     {
      "RCF_Begin", "RCF_End", "RCF_AddRing", "RCF_AddElemRing", "RCF_SetSizes", "RCF_SetOptions", "RCF_Run",
      "RCF_Count", "RCF_Get", "RCF_Steps", "RCF_StepSize", "RCF_StepCount", "RCF_ContainerArea", "RCF_Coverage",
      "RCF_Darts", "RCF_LastMs", "RCF_ElemInfo", "RCF_Version",
     }},
    {"RCH_",
     {
      "RCH_ShowWindow", "RCH_SetArea", "RCH_SetElement", "RCH_ClearElement", "RCH_Fill", "RCH_LastMessage",
      "RCH_LastDetail", "RCH_Version",
     }},
    {"RST_",
     {
      "RST_Begin", "RST_End", "RST_AddRing", "RST_SetStone", "RST_SetLayout", "RST_Run", "RST_Count", "RST_Get",
      "RST_Rows", "RST_RowCount", "RST_Rejected", "RST_LastMs", "RST_OutlineLength", "RST_ShapeArea",
      "RST_AutoPitch", "RST_AutoPitchMax", "RST_AutoAngle", "RST_Version",
     }},
    {"RSH_",
     {
      "RSH_ShowWindow", "RSH_SetShape", "RSH_SetElement", "RSH_ClearElement", "RSH_Place", "RSH_LastMessage",
      "RSH_LastDetail", "RSH_Version",
     }},
    {"PC_",
     {
      "PC_Version", "PC_Begin", "PC_End", "PC_AddShape", "PC_ShapeCount", "PC_ShapeId", "PC_Classify", "PC_Metrics",
      "PC_FindDuplicates", "PC_GroupOf", "PC_FindIntersections", "PC_HitCount", "PC_GetHit", "PC_Overflowed",
      "PC_SegCount", "PC_OvBegin", "PC_OvEnd", "PC_OvAddPath", "PC_OvRun", "PC_OvIsDead", "PC_OvPathCount",
      "PC_OvPathId", "PC_OvPartial",
     }},
    {"PCH_",
     {
      "PCH_Identify", "PCH_SelectByClass", "PCH_SelectBySize", "PCH_SelectDuplicates", "PCH_Overlap",
      "PCH_ClearMarkers", "PCH_LastMessage", "PCH_ShowWindow", "PCH_Version",
     }},
};

// Reads the names from the PE headers of the mapped image. It goes from the DOS header through
// e_lfanew to the NT headers, then through the export data directory to the name pointer table.
// Only named exports are collected, so a function exported by ordinal alone never appears here.
std::vector<std::string> ExportNames(HMODULE module) {
    std::vector<std::string> names;
    const auto* base = reinterpret_cast<const unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    // A bad DOS or NT signature, or an image with no export directory, yields an empty list. The
    // test then reports every family member as missing instead of crashing.
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return names;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE) return names;
    const IMAGE_DATA_DIRECTORY& ed = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (ed.VirtualAddress == 0) return names;
    const auto* exp = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + ed.VirtualAddress);
    const auto* table = reinterpret_cast<const DWORD*>(base + exp->AddressOfNames);
    // Each table entry is a relative address of a NUL-terminated name, so it is added to the
    // module base, which is where the loader mapped the image.
    for (DWORD i = 0; i < exp->NumberOfNames; ++i) names.emplace_back(reinterpret_cast<const char*>(base + table[i]));
    return names;
}

TEST(HostExports, TheLibraryExportsEveryFamilyWhole) {
    const std::wstring path = (qktest::OwnFolder() / L"QKNestHost.dll").wstring();
    HMODULE dll = LoadLibraryW(path.c_str());
    ASSERT_NE(dll, nullptr);
    const std::vector<std::string> names = ExportNames(dll);
    const std::set<std::string> got(names.begin(), names.end());
    // The set drops repeats, so a set smaller than the list means the export table holds some name
    // twice.
    EXPECT_EQ(got.size(), names.size()) << "a name exported twice";
    std::set<std::string> want;
    for (const Family& f : kFamilies) {
        for (const std::string& n : f.exports) {
            EXPECT_TRUE(got.count(n)) << f.name << ": " << n << " is missing";
            // insert returns false on a repeat, which catches a name listed twice in one family or
            // in two families.
            EXPECT_TRUE(want.insert(n).second) << n << " listed twice";
            // Resolving the name through the loader confirms it leads to an address, not only that
            // it is written in the table.
            EXPECT_NE(GetProcAddress(dll, n.c_str()), nullptr) << n;
        }
    }
    // The reverse check: every exported name must belong to some family.
    for (const std::string& n : got) EXPECT_TRUE(want.count(n)) << n << " is exported but in no family";
    // The version function of each family answers 1.
    for (const char* v : {"QKH_Version", "RCF_Version", "RCH_Version", "RST_Version", "RSH_Version", "PC_Version",
                          "PCH_Version"}) {
        // The detour through void* turns the FARPROC into a pointer to a function taking nothing
        // and returning int, which is the shape every version function is called with here.
        auto fn = reinterpret_cast<int (*)()>(reinterpret_cast<void*>(GetProcAddress(dll, v)));
        ASSERT_NE(fn, nullptr) << v;
        EXPECT_EQ(fn(), 1) << v;
    }
    // Unloads the library, which was loaded once at the start of the test.
    FreeLibrary(dll);
}

}  // namespace
