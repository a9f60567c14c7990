// The job fixture: one scanned job as the host hands it to the engine (the
// options, the groups, the container and every part's nest rings in
// millimetres), as ASCII text with "\n" line ends, for a developer to
// replay outside the drawing program. Platform-free; nothing reads it back.
#pragma once

#include <string>

#include "host/nesting/nest_model.h"

namespace qknest {

inline constexpr std::size_t kFixtureLineCapacity = 512;  // characters, terminator included

// The whole text. Numbers are written without the locale; key characters
// outside printable ASCII become '?'.
std::string JobFixtureText(const NestOptions& options, const NestScan& scan);

// "qk_nest_job_YYYYMMDD_HHMMSS.txt".
std::wstring JobFixtureFileName(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                                unsigned second);

}  // namespace qknest
