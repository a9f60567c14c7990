/*
 * Starts qk_macro.exe with its standard output and error sent to a file in the work folder, then
 * reads that file back once the process has ended or been stopped. When the caller gives changes,
 * EnvironmentWith builds a full environment block with them. Without changes, the child inherits
 * this process's environment. OwnFolder gives the folder of the running executable, the default
 * place to look for the runner.
 */
#include "tests/support/win/macro_runner.h"

#include <cwchar>
#include <fstream>
#include <sstream>
#include <vector>

namespace qktest {

namespace fs = std::filesystem;

fs::path OwnFolder() {
    wchar_t self[MAX_PATH];
    // A null module asks for the running executable. The returned count excludes the terminator,
    // so it sizes the string exactly.
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    return fs::path(std::wstring(self, n)).parent_path();
}

namespace {

// This process's environment with the changes made, as a block for
// CreateProcessW (names compared without case, as Windows does).
std::vector<wchar_t> EnvironmentWith(const std::map<std::wstring, std::wstring>& changes) {
    std::vector<std::pair<std::wstring, std::wstring>> vars;
    if (wchar_t* env = GetEnvironmentStringsW()) {
        for (const wchar_t* p = env; *p; p += wcslen(p) + 1) {
            const std::wstring entry(p);
            // Searching from index 1 keeps a leading '=' as part of the name, so hidden entries
            // such as per-drive directories ("=C:=C:\...") are not split at their first character.
            const std::size_t eq = entry.find(L'=', 1);
            if (eq != std::wstring::npos) vars.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
        }
        FreeEnvironmentStringsW(env);
    }
    for (const auto& [name, value] : changes) {
        // Every existing entry whose name matches without case is dropped before the new one is
        // appended, so "temp" replaces "TEMP" instead of adding a second variable.
        std::erase_if(vars, [&](const auto& v) {
            return CompareStringOrdinal(v.first.c_str(), -1, name.c_str(), -1, TRUE) == CSTR_EQUAL;
        });
        vars.emplace_back(name, value);
    }
    std::vector<wchar_t> block;
    for (const auto& [name, value] : vars) {
        const std::wstring entry = name + L"=" + value;
        block.insert(block.end(), entry.begin(), entry.end());
        block.push_back(L'\0');
    }
    // The extra terminator ends the block: each entry ends in one null, the whole block in two.
    block.push_back(L'\0');
    return block;
}

}  // namespace

MacroRun RunMacro(const fs::path& folder, const fs::path& work, const std::wstring& args,
                  const std::map<std::wstring, std::wstring>& env, const fs::path& cwd) {
    MacroRun run;
    const fs::path out = work / "output.txt";
    // An inheritable handle is needed for the child to write to it, together with bInheritHandles
    // TRUE in CreateProcessW.
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE file = CreateFileW(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return run;
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = file;
    si.hStdError = file;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi = {};
    // The path is quoted so folders with spaces survive. The command sits in a writable string
    // because CreateProcessW may modify its buffer.
    std::wstring cmd = L"\"" + (folder / "qk_macro.exe").wstring() + L"\" " + args;
    std::vector<wchar_t> block;
    if (!env.empty()) block = EnvironmentWith(env);
    const BOOL started = CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE,
                                        env.empty() ? 0 : CREATE_UNICODE_ENVIRONMENT,
                                        env.empty() ? nullptr : block.data(),
                                        (cwd.empty() ? folder : cwd).c_str(), &si, &pi);
    // The child holds its own inherited copy, so the parent's handle is closed whether or not the
    // start succeeded.
    CloseHandle(file);
    if (!started) return run;
    // 120000 ms is the two-minute limit. On timeout the child is killed with exit code 99, and
    // finished stays false with exitCode left at 0.
    if (WaitForSingleObject(pi.hProcess, 120000) == WAIT_OBJECT_0) {
        run.finished = true;
        GetExitCodeProcess(pi.hProcess, &run.exitCode);
    } else {
        TerminateProcess(pi.hProcess, 99);
        WaitForSingleObject(pi.hProcess, 10000);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // The file is read after the process is gone, so it holds everything the child wrote, even
    // from a stopped run.
    std::ifstream in(out, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    run.output = text.str();
    return run;
}

}  // namespace qktest
