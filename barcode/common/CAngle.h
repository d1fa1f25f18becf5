// CAngle: an angle in degrees, kept in [0, 360) (anticlockwise, image y pointing down).
#pragma once

namespace tnbc {

class CAngle {
 public:
  static constexpr double c_dDistantPointCoordinate = 10000.0;

  CAngle() = default;
  explicit CAngle(double degrees) : m_dValue(Normalize(degrees)) {}
  virtual ~CAngle() = default;

  double GetValue() const { return m_dValue; }
  void SetValue(double degrees) { m_dValue = Normalize(degrees); }

  CAngle operator+(const CAngle& o) const { return CAngle(m_dValue + o.m_dValue); }
  CAngle operator-(const CAngle& o) const { return CAngle(m_dValue - o.m_dValue); }
  CAngle operator-() const { return CAngle(-m_dValue); }

  // Brings a value into [0, 360); 360 itself (after rounding) becomes 0, and a value that
  // is not finite becomes 0.
  static double Normalize(double degrees);

 private:
  double m_dValue = 0.0;
};

}  // namespace tnbc
