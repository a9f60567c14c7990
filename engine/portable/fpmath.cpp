/*
 * Computes sine, cosine and arctangent from polynomial kernels and explicit argument reduction,
 * using only IEEE arithmetic, floor and fmod. SinCos reduces the angle once to a quadrant and a
 * two-part remainder, evaluates both kernels on that remainder and swaps or negates them by
 * quadrant; Sin and Cos each keep one of its outputs. Atan2 settles signs, zeros, infinities and
 * NaN itself, then places Atan of |y/x| in its quadrant.
 */
#include "engine/portable/fpmath.h"

#include <cmath>

// Polynomial kernels and reduction constants of the classic freely
// distributable math library; evaluated with -ffp-contract=off they give the
// same bits on every IEEE platform.
namespace qne {

namespace {

constexpr double kPi = 3.1415926535897931160e+00;
constexpr double kPiLo = 1.2246467991473531772e-16;
constexpr double kPio2Hi = 1.57079632679489655800e+00;
constexpr double kInvPio2 = 6.36619772367581382433e-01;
constexpr double kPio2_1 = 1.57079632673412561417e+00;   // first 33 bits of pi/2
constexpr double kPio2_2 = 6.07710050630396597660e-11;
constexpr double kPio2_2t = 2.02226624879595063154e-21;

// Sine of x + y for |x + y| up to about pi/4, where y is the low part of the reduced angle and
// enters only as a correction term.
double KernelSin(double x, double y) {
    constexpr double S1 = -1.66666666666666324348e-01, S2 = 8.33333333332248946124e-03,
                     S3 = -1.98412698298579493134e-04, S4 = 2.75573137070700676789e-06,
                     S5 = -2.50507602534068634195e-08, S6 = 1.58969099521155010221e-10;
    const double z = x * x;
    const double v = z * x;
    const double r = S2 + z * (S3 + z * (S4 + z * (S5 + z * S6)));
    return x - ((z * (0.5 * y - v * r) - y) - v * S1);
}

// Cosine of x + y: ((1 - w) - hz) recovers the rounding error of w = 1 - x*x/2 and adds it back
// together with the series and the -x*y tail.
double KernelCos(double x, double y) {
    constexpr double C1 = 4.16666666666666019037e-02, C2 = -1.38888888888741095749e-03,
                     C3 = 2.48015872894767294178e-05, C4 = -2.75573143513906633035e-07,
                     C5 = 2.08757232129817482790e-09, C6 = -1.13596475577881948265e-11;
    const double z = x * x;
    const double r = z * (C1 + z * (C2 + z * (C3 + z * (C4 + z * (C5 + z * C6)))));
    const double hz = 0.5 * z;
    const double w = 1.0 - hz;
    return w + (((1.0 - w) - hz) + (z * r - x * y));
}

// x = n * pi/2 + (y0 + y1), |y0 + y1| <= about pi/4; returns n mod 4.
int Reduce(double x, double& y0, double& y1) {
    if (std::fabs(x) <= 0.785398163397448279) {
        y0 = x;
        y1 = 0.0;
        return 0;
    }
    // n is the nearest multiple of pi/2: for x = 2, 2 * 0.6366 + 0.5 floors to 1, which leaves a
    // remainder of about 0.4292.
    const double fn = std::floor(x * kInvPio2 + 0.5);
    // Two Cody-Waite steps: exact enough for the angles the engine uses,
    // and deterministic for any finite input.
    const double t = x - fn * kPio2_1;
    double w = fn * kPio2_2;
    const double r = t - w;
    w = fn * kPio2_2t - ((t - r) - w);
    y0 = r - w;
    y1 = (r - y0) - w;
    // fmod keeps fn's sign, so n = -1 becomes quadrant 3.
    const double q = std::fmod(fn, 4.0);
    return static_cast<int>(q < 0 ? q + 4.0 : q);
}

double Atan(double x) {
    constexpr double atanhi[] = {4.63647609000806093515e-01, 7.85398163397448278999e-01,
                                 9.82793723247329054082e-01, 1.57079632679489655800e+00};
    constexpr double atanlo[] = {2.26987774529616870924e-17, 3.06161699786838301793e-17,
                                 1.39033110312309984516e-17, 6.12323399573676603587e-17};
    constexpr double aT[] = {3.33333333333329318027e-01,  -1.99999999998764832476e-01,
                             1.42857142725034663711e-01,  -1.11111104054623557880e-01,
                             9.09088713343650656196e-02,  -7.69187620504482999495e-02,
                             6.66107313738753120669e-02,  -5.83357013379057348645e-02,
                             4.97687799461593236017e-02,  -3.65315727442169155270e-02,
                             1.62858201153657823623e-02};
    if (std::isnan(x)) return x;
    const bool negative = std::signbit(x);
    double ax = std::fabs(x);
    if (ax >= 7.3786976294838206464e19) {  // 2^66
        const double z = atanhi[3] + atanlo[3];
        return negative ? -z : z;
    }
    int id = -1;
    // Below 0.4375 the series takes x directly; below 2^-27, atan(x) rounds to x.
    if (ax < 0.4375) {
        if (ax < 7.450580596923828125e-9) return x;  // 2^-27
    } else if (ax < 1.1875) {
        if (ax < 0.6875) {
            id = 0;
            ax = (2.0 * ax - 1.0) / (2.0 + ax);
        } else {
            id = 1;
            ax = (ax - 1.0) / (ax + 1.0);
        }
    } else if (ax < 2.4375) {
        id = 2;
        ax = (ax - 1.5) / (1.0 + 1.5 * ax);
    } else {
        id = 3;
        ax = -1.0 / ax;
    }
    const double v = id < 0 ? x : ax;
    const double z = v * v;
    const double w = z * z;
    const double s1 = z * (aT[0] + w * (aT[2] + w * (aT[4] + w * (aT[6] + w * (aT[8] + w * aT[10])))));
    const double s2 = w * (aT[1] + w * (aT[3] + w * (aT[5] + w * (aT[7] + w * aT[9]))));
    if (id < 0) return v - v * (s1 + s2);
    // The sign is applied last because the reduction worked on |x|.
    const double r = atanhi[id] - ((v * (s1 + s2) - atanlo[id]) - v);
    return negative ? -r : r;
}

}  // namespace

void SinCos(double x, double& s, double& c) {
    if (!std::isfinite(x)) {
        s = c = x - x;  // NaN
        return;
    }
    double y0, y1;
    const int n = Reduce(x, y0, y1);
    const double ks = KernelSin(y0, y1), kc = KernelCos(y0, y1);
    // sin(r + n pi/2) cycles through sin, cos, -sin, -cos: for example, n = 1 gives s = cos r and
    // c = -sin r.
    switch (n) {
        case 0: s = ks; c = kc; break;
        case 1: s = kc; c = -ks; break;
        case 2: s = -ks; c = -kc; break;
        default: s = -kc; c = ks; break;
    }
}

double Sin(double x) {
    double s, c;
    SinCos(x, s, c);
    return s;
}

double Cos(double x) {
    double s, c;
    SinCos(x, s, c);
    return c;
}

double Atan2(double y, double x) {
    if (std::isnan(x) || std::isnan(y)) return x + y;
    // A zero y keeps its sign when x is +0 or positive; when x is -0 or negative the result is pi
    // or -pi, following y's sign.
    if (y == 0.0) {
        if (!std::signbit(x)) return y;  // +0 or positive x
        return std::signbit(y) ? -kPi : kPi;
    }
    if (x == 0.0) return y > 0 ? kPio2Hi : -kPio2Hi;
    if (std::isinf(x)) {
        if (std::isinf(y)) {
            const double q = x > 0 ? kPio2Hi / 2 : 3 * kPio2Hi / 2;
            return y > 0 ? q : -q;
        }
        if (x > 0) return y > 0 ? 0.0 : -0.0;
        return y > 0 ? kPi : -kPi;
    }
    if (std::isinf(y)) return y > 0 ? kPio2Hi : -kPio2Hi;
    const double z = Atan(std::fabs(y / x));
    if (x > 0) return y > 0 ? z : -z;
    // kPiLo, the part of pi that kPi cannot hold, is taken from z first so it survives the
    // subtraction from pi.
    return y > 0 ? kPi - (z - kPiLo) : (z - kPiLo) - kPi;
}

double Hypot(double x, double y) { return std::sqrt(x * x + y * y); }

}  // namespace qne
