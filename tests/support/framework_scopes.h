// The host windows' two process-wide settings, each set for one scope of a
// test and put back when it ends: the UI scale and the language. UI thread
// only, as the settings are; nothing throws. A test that uses them links the
// host's framework.
#pragma once

#include "host/framework/translation.h"
#include "host/framework/ui_metrics.h"

namespace qktest {

template <int& Setting>
class SettingScope {
public:
    explicit SettingScope(int value) : saved_(Setting) { Setting = value; }
    ~SettingScope() { Setting = saved_; }
    SettingScope(const SettingScope&) = delete;
    SettingScope& operator=(const SettingScope&) = delete;

private:
    int saved_;
};

using ScaleScope = SettingScope<qkfw::UiScalePercent>;
using LanguageScope = SettingScope<qkfw::CurrentLanguageIndex>;

}  // namespace qktest
