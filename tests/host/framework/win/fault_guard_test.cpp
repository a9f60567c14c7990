// Hardware faults under a fault scope: an access violation or a divide fault
// in this program's own code is thrown from the faulting instruction, so the
// guards of the faulting frame and of every frame up to the scope run and
// the scope's owner gets its failure value; every other fault goes on to the
// program's own handling as before, which ends the (child) process with the
// fault's code. Built with -fnon-call-exceptions, as the guarded commands are.
#include "host/framework/win/fault_guard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {

using qkfw::GuardedAgainstFaults;

volatile int* volatile g_nowhere = reinterpret_cast<volatile int*>(16);
volatile int g_zero = 0;
volatile int g_never = -1;
// Called through a pointer, so the call stays a call into the C runtime.
void* (*volatile g_systemMemset)(void*, int, std::size_t) = std::memset;

// Counts its end: a guard of the frame it lives in.
struct Guard {
    int& ends;
    ~Guard() { ++ends; }
};

__attribute__((noinline)) int ReadNowhere(int& ends) {
    const Guard g{ends};
    return *g_nowhere;
}

__attribute__((noinline)) int WriteNowhere(int& ends) {
    const Guard g{ends};
    *g_nowhere = 1;
    return 0;
}

__attribute__((noinline)) int DivideByZero(int& ends) {
    const Guard g{ends};
    return 100 / g_zero;
}

__attribute__((noinline)) int ReadNowhereNoexcept(int& ends) noexcept {
    const Guard g{ends};
    return *g_nowhere;
}

// A frame between the fault and the scope, with a guard of its own.
__attribute__((noinline)) int Through(int (*fault)(int&), int& ends) {
    const Guard g{ends};
    return fault(ends) + 1;
}

__attribute__((noinline)) int Recurse(int depth) {
    if (depth == g_never) return 0;
    volatile char frame[256];
    frame[0] = static_cast<char>(depth);
    return Recurse(depth + 1) + frame[0];
}

// The code of the fault being handled, inside a catch.
DWORD HandledFaultCode() {
    try {
        throw;
    } catch (const qkfw::HardwareFault& f) {
        return f.code;
    } catch (...) {
        return 0;
    }
}

TEST(FaultGuard, AFaultInOwnCodeIsThrownFromTheFaultingFrame) {
    struct Case {
        const char* name;
        int (*fault)(int&);
        DWORD code;
    };
    const Case cases[] = {
        {"read", ReadNowhere, EXCEPTION_ACCESS_VIOLATION},
        {"write", WriteNowhere, EXCEPTION_ACCESS_VIOLATION},
        {"divide", DivideByZero, EXCEPTION_INT_DIVIDE_BY_ZERO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Twice: the first fault leaves the guard as it found it.
        for (int round = 0; round < 2; ++round) {
            int ends = 0;
            DWORD code = 0;
            EXPECT_EQ(GuardedAgainstFaults(-1, [&] { return Through(c.fault, ends); },
                                           [&] { code = HandledFaultCode(); }),
                      -1);
            EXPECT_EQ(code, c.code);
            EXPECT_EQ(ends, 2);  // the faulting frame's guard and its caller's
        }
    }
}

TEST(FaultGuard, NestedScopesEachCatchTheirOwn) {
    int ends = 0;
    int inner = 0;
    const int outer = GuardedAgainstFaults(
        -1,
        [&] {
            inner = GuardedAgainstFaults(-2, [&] { return ReadNowhere(ends); }, [] {});
            return DivideByZero(ends);  // the outer scope still holds
        },
        [] {});
    EXPECT_EQ(inner, -2);
    EXPECT_EQ(outer, -1);
    EXPECT_EQ(ends, 2);
}

#if GTEST_HAS_DEATH_TEST
// Each of these ends the process as it would without a scope: not caught,
// and not turned into std::terminate (which exits with 3).
TEST(FaultGuard, FaultsItCannotUnwindFromGoOn) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto av = ::testing::ExitedWithCode(static_cast<int>(EXCEPTION_ACCESS_VIOLATION));
    int ends = 0;
    // After the scope has ended: its handler is gone.
    EXPECT_EXIT(
        {
            GuardedAgainstFaults(0, [] { return 1; }, [] {});
            ReadNowhere(ends);
        },
        av, "");
    // In a noexcept frame: the throw would end in std::terminate.
    EXPECT_EXIT(GuardedAgainstFaults(0, [&] { return ReadNowhereNoexcept(ends); }, [] {}), av, "");
    // In the C runtime's code, not this program's.
    EXPECT_EXIT(GuardedAgainstFaults(0, [] { return g_systemMemset(const_cast<int*>(g_nowhere), 0, 64) != nullptr; }, [] {}), av,
                "");
    // On another thread than the scope's.
    EXPECT_EXIT(GuardedAgainstFaults(0,
                                     [&] {
                                         std::thread other([&] { ReadNowhere(ends); });
                                         other.join();
                                         return 1;
                                     },
                                     [] {}),
                av, "");
    // A stack overflow (Wine does not end the process with its code).
    EXPECT_EXIT(GuardedAgainstFaults(0, [] { return Recurse(0); }, [] {}), [](int status) { return status != 3; },
                "");
}
#endif

}  // namespace
