/*
 * Keeps the one process-wide job behind a function-local pointer that only Job and FreeJob touch.
 * It appends formatted lines to the report. It copies rings and texts into caller buffers all or
 * nothing, returning minus the needed size when the buffer is short.
 */
#include "host/nesting/nest_model.h"

#include <climits>
#include <cstdarg>
#include <cstdint>

#include "host/framework/translation.h"

namespace qknest {

namespace {

// A pointer rather than a static object, so static destruction never runs the job's destructor.
NestJob*& JobSlot() noexcept {
    static NestJob* job = nullptr;
    return job;
}

// A count that fits an int result (rings and texts never come near it).
int CountResult(std::size_t n) noexcept { return n > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n); }

}  // namespace

void ReportLine(NestReport& report, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::wstring line;
    // va_end must run on the throwing path too, so the catch calls it before rethrowing.
    try {
        line = qkfw::FormatStringV(kReportLineCapacity, format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    report.text += line;
    report.text += L"\r\n";
}

NestJob& Job() {
    NestJob*& job = JobSlot();
    // Made on the first call; after FreeJob clears the slot, the next call makes a fresh job.
    if (!job) job = new NestJob();
    return *job;
}

void FreeJob() noexcept {
    NestJob*& job = JobSlot();
    delete job;
    job = nullptr;
}

int CopyRingOut(const Ring& ring, double* dst, int cap) noexcept {
    if (!dst) return 0;
    const std::size_t doubles = 2 * ring.size();
    const int n = CountResult(doubles);
    // Example: a 3-point ring needs 6 doubles. cap 5, or any negative cap, returns -6 and writes
    // nothing.
    if (cap < 0 || static_cast<std::size_t>(cap) < doubles) return -n;
    for (const Vertex& v : ring) {
        *dst++ = v.x;
        *dst++ = v.y;
    }
    return n;
}

int CopyTextOut(const std::wstring& text, wchar_t* dst, int cap) noexcept {
    if (!dst || cap <= 0) return 0;
    const int n = CountResult(text.size());
    // The terminator needs room: a 4-character text needs cap 5. cap 4 writes an empty string and
    // returns -4.
    if (static_cast<std::size_t>(cap) <= text.size()) {
        dst[0] = L'\0';
        return -n;
    }
    text.copy(dst, text.size());
    dst[text.size()] = L'\0';
    return n;
}

}  // namespace qknest
