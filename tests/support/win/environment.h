// Environment variables of this process set for one scope of a test and put
// back, the last set first, when it ends. One thread at a time; nothing
// throws.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qktest {

class EnvironmentScope {
public:
    EnvironmentScope() = default;
    ~EnvironmentScope() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
            SetEnvironmentVariableW(it->first.c_str(), it->second ? it->second->c_str() : nullptr);
    }
    EnvironmentScope(const EnvironmentScope&) = delete;
    EnvironmentScope& operator=(const EnvironmentScope&) = delete;

    // Sets the variable; an empty value removes it.
    void Set(const wchar_t* name, const std::wstring& value) {
        saved_.push_back({name, Read(name)});
        SetEnvironmentVariableW(name, value.empty() ? nullptr : value.c_str());
    }

private:
    static std::optional<std::wstring> Read(const wchar_t* name) {
        const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
        if (size == 0) return std::nullopt;
        std::wstring value(size, L'\0');
        const DWORD n = GetEnvironmentVariableW(name, value.data(), size);
        if (n == 0 || n >= size) return std::nullopt;
        value.resize(n);
        return value;
    }

    std::vector<std::pair<std::wstring, std::optional<std::wstring>>> saved_;
};

}  // namespace qktest
