// A rational number (signed 64-bit numerator and denominator) for tag values.
#pragma once

#include <cstdint>
#include <string>

#include "common/tn_export.h"
#include "imageplug/core/TovanicTypes.h"

// Holds a fraction that construction, copying and initialize bring to lowest terms, with 0/0
// standing for no usable value. The getters return the stored pair as it is, while isInteger and
// toString read 0/0 as zero.
class TN_EXPORT TovanicRational {
 public:
  TovanicRational();
  TovanicRational(int64_t numerator, int64_t denominator);
  TovanicRational(uint32_t numerator, uint32_t denominator);
  explicit TovanicRational(TovanicMetadata* tag);
  explicit TovanicRational(float value);
  TovanicRational(const TovanicRational& other);
  TovanicRational& operator=(const TovanicRational& other);

  void initialize(int64_t numerator, int64_t denominator);
  void normalize();
  int64_t getNumerator();
  int64_t getDenominator();
  int64_t gcd(int64_t a, int64_t b);
  bool isInteger();
  std::string toString();

 private:
  int64_t numerator_;
  int64_t denominator_;
};
