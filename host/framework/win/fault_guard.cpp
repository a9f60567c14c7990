#include "host/framework/win/fault_guard.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#include "host/framework/win/ui_kit.h"

// The C++ frames' handler (libstdc++): a frame with it has exception tables.
extern "C" EXCEPTION_DISPOSITION __gxx_personality_seh0(PEXCEPTION_RECORD, void*, PCONTEXT, PDISPATCHER_CONTEXT);

// The throw itself, from the stub below.
extern "C" [[noreturn]] __attribute__((used)) void qk_throw_hardware_fault(DWORD code) {
    throw qkfw::HardwareFault{code};
}

// Where a faulting thread is sent: r10 holds the address just after the
// faulting instruction, r11 the exception code. The stub pushes r10 as the
// return address of a frame of its own, so the unwinder goes from here into
// the faulting frame as from a call made by that instruction (and looks the
// faulting instruction up in its tables, one byte back); then it aligns the
// stack and throws. The frame's unwind codes describe the push of rbp and
// rbp as the frame register, so the alignment is undone too.
asm(R"(
    .text
    .p2align 4
qk_fault_entry:
    pushq %r10
    .seh_proc qk_fault_frame
qk_fault_frame:
    pushq %rbp
    .seh_pushreg %rbp
    movq %rsp, %rbp
    .seh_setframe %rbp, 0
    .seh_endprologue
    andq $-16, %rsp
    subq $32, %rsp
    movl %r11d, %ecx
    call qk_throw_hardware_fault
    int3
    .seh_endproc
    .text
)");

extern "C" void qk_fault_entry();

namespace qkfw {
namespace {

// The thread that holds the scopes (0: none), its innermost scope, and the
// image this code lies in. Only the holding thread changes the last two.
std::atomic<DWORD> g_holder{0};
std::atomic<const HardwareFaultScope*> g_innermost{nullptr};
std::atomic<ULONG64> g_imageBase{0};

// Left on the stack below the fault, for the throw and its unwinding.
constexpr ULONG64 kStackToThrow = 64 * 1024;
// Deeper than any command goes: a walk that runs this long is lost.
constexpr int kMaxFrames = 1024;

bool IsHardwareFault(DWORD code) noexcept {
    return code == EXCEPTION_ACCESS_VIOLATION || code == EXCEPTION_IN_PAGE_ERROR ||
           code == EXCEPTION_INT_DIVIDE_BY_ZERO || code == EXCEPTION_INT_OVERFLOW;
}

// ---- the exception tables of a C++ frame ----------------------------------
// The language-specific data the compiler leaves after each frame's unwind
// codes: a header, the call-site table (ranges of the function, each with
// its landing pad and first action), the action chains and the type table.

constexpr std::uint8_t kOmitted = 0xff;

class TableReader {
public:
    explicit TableReader(const std::uint8_t* p) noexcept : p_(p) {}
    const std::uint8_t* at() const noexcept { return p_; }

    std::uint8_t Byte() noexcept { return *p_++; }

    std::uint64_t Uleb() noexcept {
        unsigned shift = 0;
        return Leb(shift);
    }

    std::int64_t Sleb() noexcept {
        unsigned shift = 0;
        std::uint64_t value = Leb(shift);
        if (shift < 64 && (p_[-1] & 0x40)) value |= ~std::uint64_t{0} << shift;
        return static_cast<std::int64_t>(value);
    }

    // A value in one of the plain forms; false for another form, or for one
    // applied to a base (pc-relative and the like) when that is not allowed.
    bool Encoded(std::uint8_t encoding, std::uint64_t& out, bool baseAllowed = false) noexcept {
        if (!baseAllowed && (encoding & 0x70) != 0) return false;
        switch (encoding & 0x0f) {
        case 0x01: out = Uleb(); return true;
        case 0x09: out = static_cast<std::uint64_t>(Sleb()); return true;
        default: break;
        }
        const std::size_t size = FixedSize(encoding);
        if (size == 0) return false;
        out = 0;
        std::memcpy(&out, p_, size);
        if ((encoding & 0x08) && size < 8 && (out >> (8 * size - 1)) & 1) out |= ~std::uint64_t{0} << (8 * size);
        p_ += size;
        return true;
    }

    // Bytes of a fixed form (absolute pointers are 8 here); 0 otherwise.
    static std::size_t FixedSize(std::uint8_t encoding) noexcept {
        switch (encoding & 0x0f) {
        case 0x00: case 0x04: case 0x0c: return 8;
        case 0x02: case 0x0a: return 2;
        case 0x03: case 0x0b: return 4;
        default: return 0;
        }
    }

private:
    // The bits of a LEB128 number; shift ends just past its last group.
    std::uint64_t Leb(unsigned& shift) noexcept {
        std::uint64_t value = 0;
        std::uint8_t b = 0;
        do {
            b = *p_++;
            if (shift < 64) value |= std::uint64_t{b & 0x7fu} << shift;
            shift += 7;
        } while (b & 0x80);
        return value;
    }

    const std::uint8_t* p_;
};

enum class FrameOutcome { Passes, Catches, Ends };

// What the handler does with an exception whose type no handler names, when
// it goes through a catch chain: a catch (...) takes it, a typed handler
// lets it by, a dynamic throw list (the noexcept kind) ends the program.
FrameOutcome FollowActions(const std::uint8_t* action, std::uint8_t typeEncoding,
                           const std::uint8_t* typeTableEnd) noexcept {
    for (int step = 0; step < kMaxFrames; ++step) {
        TableReader r(action);
        const std::int64_t filter = r.Sleb();
        const std::uint8_t* next = r.at();
        const std::int64_t displacement = r.Sleb();
        if (filter < 0) return FrameOutcome::Ends;
        if (filter > 0) {
            const std::size_t size = TableReader::FixedSize(typeEncoding);
            if (!typeTableEnd || size == 0) return FrameOutcome::Ends;
            const std::uint8_t* entry = typeTableEnd - static_cast<std::uint64_t>(filter) * size;
            std::uint64_t type = 0;
            std::memcpy(&type, entry, size);
            if (type == 0) return FrameOutcome::Catches;
        }
        if (displacement == 0) return FrameOutcome::Passes;
        action = next + displacement;
    }
    return FrameOutcome::Ends;
}

// What the C++ handler of a frame does with the exception at ip (the return
// address less one, as the handler looks it up): passes it on (no entry
// there, or cleanups only), catches it, or ends the program (ip in no range).
FrameOutcome FrameHandles(const void* tables, ULONG64 functionStart, ULONG64 ip) noexcept {
    TableReader r(static_cast<const std::uint8_t*>(tables));
    if (const std::uint8_t lpEncoding = r.Byte(); lpEncoding != kOmitted) {
        std::uint64_t ignored = 0;
        if (!r.Encoded(lpEncoding, ignored, true)) return FrameOutcome::Ends;
    }
    const std::uint8_t typeEncoding = r.Byte();
    const std::uint8_t* typeTableEnd = nullptr;
    if (typeEncoding != kOmitted) {
        const std::uint64_t offset = r.Uleb();
        typeTableEnd = r.at() + offset;
    }
    const std::uint8_t siteEncoding = r.Byte();
    const std::uint64_t siteBytes = r.Uleb();
    const std::uint8_t* actions = r.at() + siteBytes;
    while (r.at() < actions) {
        std::uint64_t start = 0, length = 0, landing = 0;
        if (!r.Encoded(siteEncoding, start) || !r.Encoded(siteEncoding, length) ||
            !r.Encoded(siteEncoding, landing))
            return FrameOutcome::Ends;
        const std::uint64_t action = r.Uleb();
        if (ip < functionStart + start) break;  // the table is sorted
        if (ip >= functionStart + start + length) continue;
        if (landing == 0 || action == 0) return FrameOutcome::Passes;
        return FollowActions(actions + action - 1, typeEncoding, typeTableEnd);
    }
    return FrameOutcome::Ends;
}

// ---- the walk -------------------------------------------------------------

// Unwinding the faulting frame from the faulting instruction and from just
// after it (where the throw leaves it) must come to the same caller; a
// byte inside the instruction that reads as an epilogue would not.
bool UnwindsAlike(const CONTEXT& fault, PRUNTIME_FUNCTION function, ULONG64 base) noexcept {
    ULONG64 faultBase = 0;
    if (RtlLookupFunctionEntry(fault.Rip, &faultBase, nullptr) != function) return false;
    CONTEXT from = fault;
    CONTEXT after = fault;
    PVOID data = nullptr;
    ULONG64 frame = 0;
    RtlVirtualUnwind(UNW_FLAG_NHANDLER, base, fault.Rip, function, &from, &data, &frame, nullptr);
    RtlVirtualUnwind(UNW_FLAG_NHANDLER, base, fault.Rip + 1, function, &after, &data, &frame, nullptr);
    return from.Rip == after.Rip && from.Rsp == after.Rsp;
}

// Whether a C++ throw from the faulting instruction reaches a catch (...)
// in a frame at or below limit (the innermost scope) through frames of this
// image alone, none of which would end the program. It walks the frames as
// the system's dispatcher will walk them for the throw, and asks each
// frame's tables what the C++ handler will. The tables speak for the
// faulting instruction only in code built with -fnon-call-exceptions:
// elsewhere it is no throw point, and the destructors of what its own frame
// holds may be missing from them.
bool ThrowReachesCatch(const CONTEXT& fault, ULONG64 imageBase, ULONG64 limit) noexcept {
    CONTEXT frame = fault;
    ULONG64 pc = fault.Rip + 1;
    for (int depth = 0; depth < kMaxFrames; ++depth) {
        if (frame.Rsp > limit) return false;
        ULONG64 base = 0;
        const PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(pc, &base, nullptr);
        if (!function || base != imageBase) return false;
        if (depth == 0 && !UnwindsAlike(fault, function, base)) return false;
        PVOID tables = nullptr;
        ULONG64 establisher = 0;
        const PEXCEPTION_ROUTINE handler =
            RtlVirtualUnwind(UNW_FLAG_EHANDLER, base, pc, function, &frame, &tables, &establisher, nullptr);
        if (handler) {
            if (reinterpret_cast<void*>(handler) != reinterpret_cast<void*>(&__gxx_personality_seh0) || !tables)
                return false;
            switch (FrameHandles(tables, base + function->BeginAddress, pc - 1)) {
            case FrameOutcome::Catches: return true;
            case FrameOutcome::Ends: return false;
            case FrameOutcome::Passes: break;
            }
        }
        pc = frame.Rip;
    }
    return false;
}

// A fault on the thread's own stack (an overflow, or a write gone wild into
// it), or one with too little stack left under it to throw in.
bool StackIsInvolved(const EXCEPTION_RECORD& record, const CONTEXT& context) noexcept {
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    if (context.Rsp < low || context.Rsp >= high || context.Rsp - low < kStackToThrow) return true;
    const bool touchesMemory =
        record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION || record.ExceptionCode == EXCEPTION_IN_PAGE_ERROR;
    if (touchesMemory && record.NumberParameters >= 2) {
        const ULONG64 address = record.ExceptionInformation[1];
        if (address >= low && address < high) return true;
    }
    return false;
}

LONG CALLBACK OnFault(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD& record = *info->ExceptionRecord;
    // As the processor raised it: not raised by code, not a fault in a handler.
    if (!IsHardwareFault(record.ExceptionCode) || record.ExceptionFlags != 0) return EXCEPTION_CONTINUE_SEARCH;
    if (g_holder.load(std::memory_order_acquire) != GetCurrentThreadId()) return EXCEPTION_CONTINUE_SEARCH;
    const HardwareFaultScope* scope = g_innermost.load(std::memory_order_relaxed);
    CONTEXT& context = *info->ContextRecord;
    if (!scope || reinterpret_cast<ULONG64>(record.ExceptionAddress) != context.Rip) return EXCEPTION_CONTINUE_SEARCH;
    if (StackIsInvolved(record, context)) return EXCEPTION_CONTINUE_SEARCH;
    if (!ThrowReachesCatch(context, g_imageBase.load(std::memory_order_relaxed), reinterpret_cast<ULONG64>(scope)))
        return EXCEPTION_CONTINUE_SEARCH;
    context.R10 = context.Rip + 1;
    context.R11 = record.ExceptionCode;
    context.Rip = reinterpret_cast<DWORD64>(&qk_fault_entry);
    return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

HardwareFaultScope::HardwareFaultScope() noexcept {
    const DWORD self = GetCurrentThreadId();
    if (g_holder.load(std::memory_order_acquire) == self) {
        outer_ = g_innermost.load(std::memory_order_relaxed);
        g_innermost.store(this, std::memory_order_relaxed);
        active_ = true;
        return;
    }
    const HMODULE image = GetOwnModuleHandle();
    if (!image) return;
    DWORD none = 0;
    if (!g_holder.compare_exchange_strong(none, self, std::memory_order_acq_rel)) return;  // another thread's
    g_imageBase.store(reinterpret_cast<ULONG64>(image), std::memory_order_relaxed);
    g_innermost.store(this, std::memory_order_relaxed);
    handler_ = AddVectoredExceptionHandler(1, OnFault);
    if (!handler_) {
        g_innermost.store(nullptr, std::memory_order_relaxed);
        g_holder.store(0, std::memory_order_release);
        return;
    }
    active_ = true;
}

HardwareFaultScope::~HardwareFaultScope() {
    if (!active_) return;
    g_innermost.store(outer_, std::memory_order_relaxed);
    if (outer_) return;
    RemoveVectoredExceptionHandler(handler_);
    g_holder.store(0, std::memory_order_release);
}

}  // namespace qkfw
