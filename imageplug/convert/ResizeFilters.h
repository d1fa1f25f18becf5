// Separable resampling filters: each gives the weight of a source sample at a signed
// distance x (in source pixels at scale 1). Comparisons are on doubles, so a NaN distance
// falls through every range and weighs 0.
#pragma once

#include <cmath>

namespace tovanic {

// Derived constructors set the support radius. The virtual destructor matters because
// TOVANIC_Resize deletes filters through this base pointer.
class CGenericFilter {
 public:
  explicit CGenericFilter(double width) : m_width(width) {}
  virtual ~CGenericFilter() {}
  virtual double Evaluate(double x) = 0;
  double GetWidth() const { return m_width; }

 protected:
  double m_width;  // support radius at scale 1
};

class CBoxFilter : public CGenericFilter {
 public:
  CBoxFilter() : CGenericFilter(0.5) {}
  // Both edges are inclusive, so a position halfway between two samples gives each of them, at
  // -0.5 and 0.5, the weight 1.
  double Evaluate(double x) override { return std::fabs(x) <= m_width ? 1.0 : 0.0; }
};

class CBilinearFilter : public CGenericFilter {
 public:
  CBilinearFilter() : CGenericFilter(1.0) {}
  double Evaluate(double x) override {
    const double a = std::fabs(x);
    // A triangle: 1 at the centre, 0.75 at x = -0.25, 0 from distance 1 on.
    return a < m_width ? m_width - a : 0.0;
  }
};

// Mitchell-Netravali cubic with B = C = 1/3.
class CBicubicFilter : public CGenericFilter {
 public:
  // The p terms serve distances below 1 and the q terms those from 1 to 2. Both give 1/18 at
  // distance 1, so the curve has no step there; a changed coefficient must keep that.
  CBicubicFilter()
      : CGenericFilter(2.0),
        p0(8.0 / 9.0),
        p2(-2.0),
        p3(7.0 / 6.0),
        q0(16.0 / 9.0),
        q1(-10.0 / 3.0),
        q2(2.0),
        q3(-7.0 / 18.0) {}
  double Evaluate(double x) override {
    const double a = std::fabs(x);
    if (a < 1.0) return p0 + x * x * (p2 + p3 * a);
    if (a < 2.0) return q0 + a * (q1 + a * (q2 + q3 * a));
    return 0.0;
  }

 private:
  double p0, p2, p3, q0, q1, q2, q3;
};

class CBSplineFilter : public CGenericFilter {
 public:
  CBSplineFilter() : CGenericFilter(2.0) {}
  // Never negative, but only 4/6 at the centre with 1/6 at distance 1, so it smooths even where
  // positions match.
  double Evaluate(double x) override {
    const double a = std::fabs(x);
    if (a < 1.0) return (4.0 + x * x * (-6.0 + 3.0 * a)) / 6.0;
    if (a < 2.0) {
      const double t = 2.0 - a;
      return t * t * t / 6.0;
    }
    return 0.0;
  }
};

class CCatmullRomFilter : public CGenericFilter {
 public:
  CCatmullRomFilter() : CGenericFilter(2.0) {}
  double Evaluate(double x) override {
    // The tests run from left to right on the signed x, each relying on the one before having
    // failed. The outer lobes are negative: x = 1.5 gives 0.5 * (4 - 4.125) = -0.0625.
    if (x < -2.0) return 0.0;
    if (x < -1.0) return 0.5 * (4.0 + x * (8.0 + x * (5.0 + x)));
    if (x < 0.0) return 0.5 * (2.0 + x * x * (-5.0 - 3.0 * x));
    if (x < 1.0) return 0.5 * (2.0 + x * x * (-5.0 + 3.0 * x));
    if (x < 2.0) return 0.5 * (4.0 + x * (-8.0 + x * (5.0 - x)));
    return 0.0;
  }
};

class CLanczos3Filter : public CGenericFilter {
 public:
  CLanczos3Filter() : CGenericFilter(3.0) {}
  double Evaluate(double x) override {
    const double a = std::fabs(x);
    // The second factor is the same sinc stretched to the radius, which brings the weight down to
    // 0 at distance 3.
    if (a < m_width) return Sinc(a) * Sinc(a / m_width);
    return 0.0;
  }

 private:
  static double Sinc(double v) {
    // The quotient would be 0 / 0 here, so its limit is returned.
    if (v == 0.0) return 1.0;
    const double pv = 3.141592653589793 * v;
    return std::sin(pv) / pv;
  }
};

}  // namespace tovanic
