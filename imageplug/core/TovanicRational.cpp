/*
 * Reduces fractions built from 64-bit pairs, unsigned 32-bit pairs, rational tags or floats, and
 * answers questions about the result. Signed pairs, copies and assignments go through initialize,
 * which divides by the gcd and moves a negative denominator's sign to the numerator; the unsigned
 * and float constructors store their pairs directly. A zero denominator, an unusable tag or a
 * non-finite float leaves 0/0, which isInteger and toString treat as zero.
 */
#include "imageplug/core/TovanicRational.h"

#include <cmath>
#include <cstring>

namespace {

// Truncating remainder and quotient that stay defined for INT64_MIN / -1.
int64_t Remainder(int64_t a, int64_t b) { return b == -1 ? 0 : a % b; }
// Dividing by -1 negates in unsigned arithmetic, which wraps: INT64_MIN stays INT64_MIN, where the
// signed division would overflow.
int64_t Quotient(int64_t a, int64_t b) {
  return b == -1 ? static_cast<int64_t>(0 - static_cast<uint64_t>(a)) : a / b;
}
int64_t Negate(int64_t v) { return static_cast<int64_t>(0 - static_cast<uint64_t>(v)); }

uint32_t UnsignedGcd(uint32_t a, uint32_t b) {
  while (b != 0) {
    const uint32_t r = a % b;
    a = b;
    b = r;
  }
  return a;
}

}  // namespace

TovanicRational::TovanicRational() : numerator_(0), denominator_(0) {}

TovanicRational::TovanicRational(int64_t numerator, int64_t denominator)
    : numerator_(0), denominator_(0) {
  initialize(numerator, denominator);
}

TovanicRational::TovanicRational(uint32_t numerator, uint32_t denominator)
    : numerator_(0), denominator_(0) {
  if (denominator == 0) return;
  // A 1 on either side means the pair is already in lowest terms. A zero numerator is still
  // reduced: 0/5 has gcd 5 and becomes 0/1.
  if (numerator != 1 && denominator != 1) {
    const uint32_t g = UnsignedGcd(numerator, denominator);
    if (g != 0) {
      numerator /= g;
      denominator /= g;
    }
  }
  numerator_ = numerator;
  denominator_ = denominator;
}

// A rational value is two 32-bit integers, numerator first, so fewer than 8 bytes, a null link or
// another tag type leaves 0/0.
TovanicRational::TovanicRational(TovanicMetadata* tag) : numerator_(0), denominator_(0) {
  if (tag == nullptr || tag->data == nullptr || tag->data->value == nullptr ||
      tag->data->length < 8)
    return;
  const TovanicTagData& data = *tag->data;
  if (data.type == TOVANIC_MDT_RATIONAL) {
    uint32_t pair[2];
    // Copying the bytes out makes no demand on the alignment of value.
    memcpy(pair, data.value, sizeof pair);
    *this = TovanicRational(pair[0], pair[1]);
  } else if (data.type == TOVANIC_MDT_SRATIONAL) {
    int32_t pair[2];
    memcpy(pair, data.value, sizeof pair);
    initialize(pair[0], pair[1]);
  }
}

TovanicRational::TovanicRational(float value) : numerator_(0), denominator_(0) {
  if (!std::isfinite(value)) return;
  // Values beyond the 64-bit range are integers already; keep them in range.
  if (std::fabs(value) >= 9.2e18f) return;
  // The range check above keeps this cast defined.
  const int64_t whole = static_cast<int64_t>(value);
  if (static_cast<float>(whole) == value) {
    numerator_ = whole;
    denominator_ = 1;
    return;
  }
  // Continued fraction of |value| in single precision, at most four terms.
  float x = std::fabs(value);
  int64_t terms[4];
  int count = 0;
  float a0 = std::floor(x);
  terms[count++] = static_cast<int64_t>(a0);
  float r = x - a0;
  while (r != 0.0f && count < 4) {
    const float inverse = 1.0f / r;
    const float term = std::floor(inverse);
    // A tiny remainder can make the inverse huge or infinite; stopping here keeps the cast below
    // in range.
    if (!(term < 9.2e18f)) break;
    terms[count++] = static_cast<int64_t>(term);
    r = inverse - term;
  }
  // Convergent p/q (unsigned arithmetic: the terms of a float stay far from overflow).
  uint64_t pPrev = 1, qPrev = 0;
  // Each step computes a * current + previous. For 2.5 the terms are 2 and 2, so p = 2 * 2 + 1 = 5
  // and q = 2 * 1 + 0 = 2, giving 5/2.
  uint64_t p = static_cast<uint64_t>(terms[0]), q = 1;
  for (int k = 1; k < count; ++k) {
    const uint64_t a = static_cast<uint64_t>(terms[k]);
    const uint64_t pNext = a * p + pPrev;
    const uint64_t qNext = a * q + qPrev;
    pPrev = p;
    qPrev = q;
    p = pNext;
    q = qNext;
  }
  numerator_ = value < 0 ? Negate(static_cast<int64_t>(p)) : static_cast<int64_t>(p);
  denominator_ = static_cast<int64_t>(q);
}

TovanicRational::TovanicRational(const TovanicRational& other)
    : numerator_(0), denominator_(0) {
  initialize(other.numerator_, other.denominator_);
}

TovanicRational& TovanicRational::operator=(const TovanicRational& other) {
  if (this != &other) initialize(other.numerator_, other.denominator_);
  return *this;
}

void TovanicRational::initialize(int64_t numerator, int64_t denominator) {
  if (denominator == 0) {
    numerator_ = 0;
    denominator_ = 0;
    return;
  }
  numerator_ = numerator;
  denominator_ = denominator;
  if (numerator != 1 && denominator != 1) {
    const int64_t g = gcd(numerator, denominator);
    if (g != 0) {
      numerator_ = Quotient(numerator_, g);
      denominator_ = Quotient(denominator_, g);
    }
  }
  // gcd may return a negative divisor, so the sign is settled only after dividing: -6/4 has gcd
  // -2, becomes 3/-2, then -3/2.
  if (denominator_ < 0) {
    numerator_ = Negate(numerator_);
    denominator_ = Negate(denominator_);
  }
}

void TovanicRational::normalize() {
  if (denominator_ == 0) {
    if (numerator_ != 0) numerator_ = 1;
    return;
  }
  initialize(numerator_, denominator_);
}

int64_t TovanicRational::getNumerator() { return numerator_; }
int64_t TovanicRational::getDenominator() { return denominator_; }

// Euclid's algorithm on signed values; the result can be negative, and it is 0 only when both
// arguments are 0.
int64_t TovanicRational::gcd(int64_t a, int64_t b) {
  while (b != 0) {
    const int64_t r = Remainder(a, b);
    a = b;
    b = r;
  }
  return a;
}

bool TovanicRational::isInteger() {
  if (denominator_ == 0) return numerator_ == 0;
  return denominator_ == 1 || Remainder(numerator_, denominator_) == 0;
}

std::string TovanicRational::toString() {
  char text[64];
  if (denominator_ == 0) {
    return numerator_ != 0 ? std::to_string(numerator_) + "/0" : std::string("0");
  }
  if (denominator_ != 1 && Remainder(numerator_, denominator_) != 0) {
    return std::to_string(numerator_) + "/" + std::to_string(denominator_);
  }
  // The quotient is printed as a signed 32-bit value.
  const int32_t quotient =
      static_cast<int32_t>(static_cast<uint32_t>(Quotient(numerator_, denominator_) & 0xFFFFFFFF));
  snprintf(text, sizeof text, "%d", quotient);
  return text;
}
