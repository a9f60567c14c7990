#!/usr/bin/env python3
"""Golden orders for the order-mutation test in run_test.cpp.

Written apart from the engine: a plain mt19937 (standard 32-bit seeding) and
the mutation rules of the improvement search, so the test's numbers do not
come from the code they check. Run it and paste its output into run_test.cpp
when the rules change:

    python3 tests/engine/mutate_order_golden.py
"""


class MT19937:
    N, M = 624, 397
    MATRIX_A, UPPER, LOWER = 0x9908B0DF, 0x80000000, 0x7FFFFFFF

    def __init__(self, seed):
        self.mt = [0] * self.N
        self.mt[0] = seed & 0xFFFFFFFF
        for i in range(1, self.N):
            prev = self.mt[i - 1]
            self.mt[i] = (1812433253 * (prev ^ (prev >> 30)) + i) & 0xFFFFFFFF
        self.index = self.N

    def _twist(self):
        mt = self.mt
        for i in range(self.N):
            y = (mt[i] & self.UPPER) | (mt[(i + 1) % self.N] & self.LOWER)
            v = mt[(i + self.M) % self.N] ^ (y >> 1)
            if y & 1:
                v ^= self.MATRIX_A
            mt[i] = v
        self.index = 0

    def __call__(self):
        if self.index >= self.N:
            self._twist()
        y = self.mt[self.index]
        self.index += 1
        y ^= y >> 11
        y ^= (y << 7) & 0x9D2C5680
        y ^= (y << 15) & 0xEFC60000
        y ^= y >> 18
        return y & 0xFFFFFFFF


def unit(rng):
    """Uniform double in [0, 1) from two consecutive outputs d1, d2."""
    d1 = rng()
    d2 = rng()
    return float(d2 * 2 ** 21 + d1 // 2 ** 11) * 2.0 ** -53


def below(rng, n):
    """Uniform integer in [0, n) by multiply-and-shift with rejection."""
    threshold = (2 ** 32 - n) % n
    m = rng() * n
    while (m & 0xFFFFFFFF) < threshold:
        m = rng() * n
    return m >> 32


def mutate(rng, order, size):
    out = list(order)
    n = len(out)
    for i in range(1, n):
        a = size[out[i - 1]]
        b = size[out[i]]
        hi, lo = max(a, b), min(a, b)
        if hi <= 1e-12 or lo / hi > 0.8:
            if unit(rng) < 0.5:
                out[i - 1], out[i] = out[i], out[i - 1]
    if n <= 2:
        return out
    if unit(rng) >= 0.7:
        return out
    b = below(rng, n)
    e = b + int(7 * unit(rng)) - 3  # floor: 7 * U is never negative
    e = max(0, min(n - 1, e))
    out[b], out[e] = out[e], out[b]
    return out


# (name, size key of each part, start order); every case restarts the
# generator from the seed and mutates the same start order CALLS times.
SEED = 123456789
CALLS = 6
CASES = [
    ("one", [50.0], [0]),
    ("two_similar", [100.0, 90.0], [0, 1]),
    ("three_distinct", [400.0, 100.0, 25.0], [0, 1, 2]),
    # Runs of similar sizes (ratio above 0.8) broken by distinct ones; the
    # start order lists the parts largest first, as the run does.
    ("ten_mixed", [100.0, 96.0, 90.0, 40.0, 36.0, 12.0, 11.0, 10.5, 10.0, 2.0],
     list(range(10))),
    ("ten_equal", [64.0] * 10, list(range(10))),
    # Ratios of exactly 0.8 and just below it are not similar; 45 / 50 is.
    ("ratio_edges", [100.0, 80.0, 64.0, 50.0, 45.0], list(range(5))),
]


def main():
    rng = MT19937(SEED)
    print("// First outputs of mt19937 seeded with %d:" % SEED)
    print("// {" + ", ".join("%du" % rng() for _ in range(5)) + "}")
    for name, size, order in CASES:
        rng = MT19937(SEED)
        print("// %s" % name)
        for _ in range(CALLS):
            print("{" + ", ".join(str(v) for v in mutate(rng, order, size)) + "},")
        print("// next raw output: %du" % rng())


if __name__ == "__main__":
    main()
