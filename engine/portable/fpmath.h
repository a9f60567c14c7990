// Trigonometry and lengths computed from IEEE basic operations only, so the
// engine gives bit-identical layouts whatever C runtime it links: the
// platform math libraries differ in the last bits, which flips ties.
#pragma once

namespace qne {

double Sin(double x);
double Cos(double x);
// Both at once, sharing one argument reduction.
void SinCos(double x, double& s, double& c);
double Atan2(double y, double x);
// sqrt(x*x + y*y): sqrt is correctly rounded everywhere.
double Hypot(double x, double y);

}  // namespace qne
