// CPdf417PatternReader: finds the PDF417 start pattern, stop pattern and shortened stop
// pattern in a trace's runs, in reading order or reversed (a symbol seen upside down).
// Indexes are those of a pattern's first run; -1 means not found.
#pragma once

namespace tnbc {

class CPdf417PatternReader {
 public:
  static constexpr unsigned c_uiStartPatternLength = 8;
  static constexpr unsigned c_uiStopPatternLength = 9;
  static constexpr unsigned c_uiShortStopPatternLength = 7;
  static const unsigned c_xuiStartPattern[8];
  static const unsigned c_xuiStartPatternInverted[8];
  static const unsigned c_xuiStopPattern[9];
  static const unsigned c_xuiStopPatternInverted[9];
  static const unsigned c_xuiShortStopPattern[7];
  static const unsigned c_xuiShortStopPatternInverted[7];
  static constexpr int c_iPdfMaxQuietError = 14;

  static int FindStartPattern(const unsigned short* runs, int count);
  static int FindInvertedStartPattern(const unsigned short* runs, int count);
  static int FindStopPattern(const unsigned short* runs, int count, bool& isShort);
  static int FindInvertedStopPattern(const unsigned short* runs, int count, bool& isShort);
  static bool FindStartStopPattern(int& start, int& stop, bool& isShort,
                                   const unsigned short* runs, int count);
  static bool FindInvertedStartStopPattern(int& start, int& stop, bool& isShort,
                                           const unsigned short* runs, int count);
  // Reading order first (inverted = false), then reversed (inverted = true).
  static bool FindStartStopPattern(int& start, int& stop, bool& isShort, bool& inverted,
                                   const unsigned short* runs, int count);
};

}  // namespace tnbc
