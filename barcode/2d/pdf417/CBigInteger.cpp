/*
 * Does schoolbook arithmetic on decimal digits stored least significant first. FromCodewords
 * weights each codeword with a power of 900 from a table built at compile time and adds the terms;
 * callers then take bytes off the low end with DivideBy256 or read the digits. Operations that may
 * leave leading zeros end with Trim, because IsZero and GetDigitCount rely on an exact digit
 * count. Fifteen codewords below 900 stay under 900^15, about 2.06 x 10^44, which just fits 45
 * digits.
 */
#include "barcode/2d/pdf417/CBigInteger.h"

#include <array>

namespace tnbc {

namespace {

using PowerTable = std::array<std::array<uint8_t, CBigInteger::c_uiMaxDigits>, 14>;

// Each round multiplies the running number by 900 and stores it, so row k holds 900^(k + 1). The
// carry never exceeds 899, since 9 x 900 + 899 = 8999.
constexpr PowerTable MakePowersOf900() {
  PowerTable table{};
  std::array<uint8_t, CBigInteger::c_uiMaxDigits> digits{};
  digits[0] = 1;
  for (int k = 0; k < 14; ++k) {
    uint32_t carry = 0;
    for (uint32_t i = 0; i < CBigInteger::c_uiMaxDigits; ++i) {
      const uint32_t v = digits[i] * 900u + carry;
      digits[i] = static_cast<uint8_t>(v % 10);
      carry = v / 10;
    }
    table[k] = digits;
  }
  return table;
}

constexpr PowerTable kPowersOf900 = MakePowersOf900();

}  // namespace

// A built-in array cannot be initialised from a std::array, so the macro spells out each element.
const uint8_t CBigInteger::c_xucCoefficientsForPowerOf900[14][c_uiMaxDigits] = {
#define TN_POWER_ROW(k)                                                                                       \
  {kPowersOf900[k][0],  kPowersOf900[k][1],  kPowersOf900[k][2],  kPowersOf900[k][3],  kPowersOf900[k][4],  \
   kPowersOf900[k][5],  kPowersOf900[k][6],  kPowersOf900[k][7],  kPowersOf900[k][8],  kPowersOf900[k][9],  \
   kPowersOf900[k][10], kPowersOf900[k][11], kPowersOf900[k][12], kPowersOf900[k][13], kPowersOf900[k][14], \
   kPowersOf900[k][15], kPowersOf900[k][16], kPowersOf900[k][17], kPowersOf900[k][18], kPowersOf900[k][19], \
   kPowersOf900[k][20], kPowersOf900[k][21], kPowersOf900[k][22], kPowersOf900[k][23], kPowersOf900[k][24], \
   kPowersOf900[k][25], kPowersOf900[k][26], kPowersOf900[k][27], kPowersOf900[k][28], kPowersOf900[k][29], \
   kPowersOf900[k][30], kPowersOf900[k][31], kPowersOf900[k][32], kPowersOf900[k][33], kPowersOf900[k][34], \
   kPowersOf900[k][35], kPowersOf900[k][36], kPowersOf900[k][37], kPowersOf900[k][38], kPowersOf900[k][39], \
   kPowersOf900[k][40], kPowersOf900[k][41], kPowersOf900[k][42], kPowersOf900[k][43], kPowersOf900[k][44]}
    TN_POWER_ROW(0),  TN_POWER_ROW(1),  TN_POWER_ROW(2),  TN_POWER_ROW(3),  TN_POWER_ROW(4),
    TN_POWER_ROW(5),  TN_POWER_ROW(6),  TN_POWER_ROW(7),  TN_POWER_ROW(8),  TN_POWER_ROW(9),
    TN_POWER_ROW(10), TN_POWER_ROW(11), TN_POWER_ROW(12), TN_POWER_ROW(13),
#undef TN_POWER_ROW
};

CBigInteger::CBigInteger(uint64_t value) {
  m_uiDigits = 0;
  // The body runs at least once so that 0 still gets one digit; 907 is stored as 7, 0, 9.
  do {
    m_xucDigits[m_uiDigits++] = static_cast<uint8_t>(value % 10);
    value /= 10;
  } while (value != 0 && m_uiDigits < c_uiMaxDigits);
}

CBigInteger CBigInteger::GetPowerOf900(uint32_t k) {
  // The table starts at 900^1, so the power 0 is answered here and k reads row k - 1.
  if (k == 0) return CBigInteger(1);
  CBigInteger result;
  if (k > 14) return result;
  for (uint32_t i = 0; i < c_uiMaxDigits; ++i) result.m_xucDigits[i] = c_xucCoefficientsForPowerOf900[k - 1][i];
  result.m_uiDigits = c_uiMaxDigits;
  result.Trim();
  return result;
}

CBigInteger CBigInteger::FromCodewords(const uint32_t* codewords, uint32_t count) {
  CBigInteger sum;
  if (codewords == nullptr) return sum;
  for (uint32_t i = 0; i < count && i < 15; ++i) {
    // The first codeword is the most significant: 1, 2, 3 give 1 x 810000 + 2 x 900 + 3 = 811803.
    const CBigInteger term = CBigInteger(codewords[i]).Multiply(GetPowerOf900(count - 1 - i));
    sum = sum.Add(term);
  }
  return sum;
}

CBigInteger CBigInteger::Multiply(const CBigInteger& other) const {
  uint32_t work[2 * c_uiMaxDigits] = {0};
  // Products are summed without carrying; a column reaches at most 45 x 81 = 3645, and the second
  // loop resolves the carries.
  for (uint32_t i = 0; i < m_uiDigits; ++i)
    for (uint32_t j = 0; j < other.m_uiDigits; ++j) work[i + j] += m_xucDigits[i] * other.m_xucDigits[j];
  CBigInteger result;
  uint32_t carry = 0;
  for (uint32_t i = 0; i < c_uiMaxDigits; ++i) {
    const uint32_t v = work[i] + carry;
    result.m_xucDigits[i] = static_cast<uint8_t>(v % 10);
    carry = v / 10;
  }
  result.m_uiDigits = c_uiMaxDigits;  // digits beyond 45 are dropped (never reached here)
  result.Trim();
  return result;
}

CBigInteger CBigInteger::Add(const CBigInteger& other) const {
  CBigInteger result;
  uint32_t carry = 0;
  for (uint32_t i = 0; i < c_uiMaxDigits; ++i) {
    // GetDigit answers 0 beyond a number's end, so operands of different lengths need no
    // alignment.
    const uint32_t v = GetDigit(i) + other.GetDigit(i) + carry;
    result.m_xucDigits[i] = static_cast<uint8_t>(v % 10);
    carry = v / 10;
  }
  result.m_uiDigits = c_uiMaxDigits;
  result.Trim();
  return result;
}

uint32_t CBigInteger::DivideBy256() {
  uint32_t remainder = 0;
  // Long division from the top digit down. The remainder is at most 255, so v is at most 2559 and
  // each quotient digit at most 9. For 1000 the quotient is 3 and the remainder 232.
  for (uint32_t i = m_uiDigits; i-- > 0;) {
    const uint32_t v = remainder * 10 + m_xucDigits[i];
    m_xucDigits[i] = static_cast<uint8_t>(v / 256);
    remainder = v % 256;
  }
  Trim();
  return remainder;
}

void CBigInteger::Trim() {
  while (m_uiDigits > 1 && m_xucDigits[m_uiDigits - 1] == 0) --m_uiDigits;
  // A count of zero becomes the single digit 0, the only form IsZero recognises.
  if (m_uiDigits == 0) {
    m_uiDigits = 1;
    m_xucDigits[0] = 0;
  }
}

std::string CBigInteger::ToDecimalString() const {
  std::string s;
  for (uint32_t i = m_uiDigits; i-- > 0;) s += static_cast<char>('0' + m_xucDigits[i]);
  return s;
}

}  // namespace tnbc
