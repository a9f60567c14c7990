// qk_macro.exe started as a user starts it, from the folder that holds it
// and QKNestHost.dll (the folder of the test program in the build), with
// its output kept for the test to read.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <filesystem>
#include <map>
#include <string>

namespace qktest {

// The folder of the running program.
std::filesystem::path OwnFolder();

struct MacroRun {
    bool finished = false;
    DWORD exitCode = 0;
    std::string output;
};

// Runs folder/qk_macro.exe with args, its output into work/output.txt; a run
// that does not end within two minutes is stopped and reported unfinished.
// env replaces variables of this process's environment for the run (the
// folders a tool writes to, a switch file's folder). The runner starts in cwd,
// or in its own folder when cwd is empty.
MacroRun RunMacro(const std::filesystem::path& folder, const std::filesystem::path& work, const std::wstring& args,
                  const std::map<std::wstring, std::wstring>& env = {},
                  const std::filesystem::path& cwd = {});

}  // namespace qktest
