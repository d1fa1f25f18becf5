// JPEG test kit: the fixtures of jpeg_fixtures.py made once per test program, djpeg and
// cjpeg as oracles, the segments of a JPEG stream, and bitmap-to-PNM comparison. Other codec
// tests that carry JPEG data (JNG, TIFF, the DCT stream decoder) include it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "imageplug/core/Bitmap.h"
#include "support/tn_test_support.h"

namespace jpegtest {

// The folder holding every fixture of jpeg_fixtures.py (made on first use).
inline const std::string& FixtureDir() {
  static const std::string dir = [] {
    const std::string d = tntest::TempPath("jpeg_fixtures");
    const int rc = tntest::Run(std::string(tntest::kPython) + " " +
                               tntest::Quote(std::string(TN_SOURCE_DIR) +
                                             "/tests/imageplug/codecs/jpeg/jpeg_fixtures.py") +
                               " " + tntest::Quote(d));
    EXPECT_EQ(rc, 0) << "jpeg_fixtures.py failed";
    return d;
  }();
  return dir;
}

inline std::string FixturePath(const std::string& name) {
  return FixtureDir() + "/" + name + ".jpg";
}

inline std::vector<uint8_t> Fixture(const std::string& name) {
  return tntest::ReadFile(FixturePath(name));
}

// A file of the fixture folder other than a .jpg (photo.ppm, icc.icc, thumb.jpg ...).
inline std::string SourcePath(const std::string& file) { return FixtureDir() + "/" + file; }

// djpeg's PNM output of a file; false when djpeg failed (a warning, exit status 2, is no
// failure: a damaged file still gives its rows).
inline bool Djpeg(const std::string& path, const std::string& options, tntest::Pnm* out) {
  static int counter = 0;
  const std::string pnm = tntest::TempPath("djpeg_" + std::to_string(++counter) + ".pnm");
  const std::string cmd = "djpeg " + options + " -outfile " + tntest::Quote(pnm) + " " +
                          tntest::Quote(path) + " 2>/dev/null";
  const int status = tntest::Run(cmd);
  if (status != 0 && status != 2) return false;
  const bool ok = tntest::ReadPnm(pnm, out);
  std::remove(pnm.c_str());
  return ok;
}

inline bool DjpegBytes(const std::vector<uint8_t>& jpeg, const std::string& options,
                       tntest::Pnm* out) {
  static int counter = 0;
  const std::string path = tntest::TempPath("djpeg_in_" + std::to_string(++counter) + ".jpg");
  tntest::WriteFile(path, jpeg);
  const bool ok = Djpeg(path, options, out);
  std::remove(path.c_str());
  return ok;
}

// exiftool's values of a file in one run: the tag arguments (e.g. "-EXIF:Make -GPS:GPSLatitude#")
// give "Name: value" lines, read into (name, value) pairs in exiftool's order; -a repeats.
inline std::vector<std::pair<std::string, std::string>> Exiftool(const std::string& path,
                                                                 const std::string& tags) {
  std::vector<std::pair<std::string, std::string>> out;
  const std::string text =
      tntest::RunOutput("exiftool -s -s " + tags + " " + tntest::Quote(path) + " 2>/dev/null");
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    const size_t colon = line.find(": ");
    if (colon != std::string::npos) out.emplace_back(line.substr(0, colon), line.substr(colon + 2));
    at = end + 1;
  }
  return out;
}

// The first value of a name in exiftool's answer ("<absent>" when none).
inline std::string Value(const std::vector<std::pair<std::string, std::string>>& values,
                         const std::string& name) {
  for (const auto& v : values)
    if (v.first == name) return v.second;
  return "<absent>";
}

// One segment of a JPEG stream: marker code and payload (length field excluded).
struct Segment {
  uint8_t marker;
  std::vector<uint8_t> payload;
};

// The segments from after SOI up to and including the first SOS.
inline std::vector<Segment> Segments(const std::vector<uint8_t>& jpeg) {
  std::vector<Segment> out;
  size_t p = 2;
  while (p + 4 <= jpeg.size() && jpeg[p] == 0xFF) {
    const uint8_t marker = jpeg[p + 1];
    const size_t length = static_cast<size_t>(jpeg[p + 2] << 8 | jpeg[p + 3]);
    if (length < 2 || p + 2 + length > jpeg.size()) break;
    out.push_back({marker, std::vector<uint8_t>(jpeg.begin() + p + 4,
                                                jpeg.begin() + p + 2 + length)});
    if (marker == 0xDA) break;
    p += 2 + length;
  }
  return out;
}

inline std::vector<Segment> SegmentsOf(const std::vector<uint8_t>& jpeg, uint8_t marker) {
  std::vector<Segment> out;
  for (Segment& s : Segments(jpeg))
    if (s.marker == marker) out.push_back(std::move(s));
  return out;
}

// The bytes from the first SOS on (scan header, entropy-coded data, EOI).
inline std::vector<uint8_t> ScanData(const std::vector<uint8_t>& jpeg) {
  size_t p = 2;
  while (p + 4 <= jpeg.size() && jpeg[p] == 0xFF && jpeg[p + 1] != 0xDA)
    p += 2 + static_cast<size_t>(jpeg[p + 2] << 8 | jpeg[p + 3]);
  return std::vector<uint8_t>(jpeg.begin() + std::min(p, jpeg.size()), jpeg.end());
}

// Sample c of image pixel (x, y), y from the top, of an 8-, 24- or 32-bit bitmap as stored.
inline int Stored(TovanicBitmap* bitmap, int x, int y, int c) {
  const int bytes = TOVANIC_GetBPP(bitmap) / 8;
  return TOVANIC_GetScanLineTopDown(bitmap, y)[x * bytes + c];
}

// Largest difference between a grey or B, G, R bitmap and a PNM (R, G, B); -1 when the
// shapes differ.
inline int MaxDifference(TovanicBitmap* bitmap, const tntest::Pnm& pnm) {
  const int bytes = TOVANIC_GetBPP(bitmap) / 8;
  if (TOVANIC_GetWidth(bitmap) != pnm.width || TOVANIC_GetHeight(bitmap) != pnm.height ||
      bytes != pnm.channels)
    return -1;
  int worst = 0;
  for (int y = 0; y < pnm.height; ++y)
    for (int x = 0; x < pnm.width; ++x)
      for (int c = 0; c < bytes; ++c) {
        const int ours = Stored(bitmap, x, y, bytes == 3 ? 2 - c : c);
        worst = std::max(worst, std::abs(ours - static_cast<int>(pnm.at(x, y, c))));
      }
  return worst;
}

// A write-only stream that accepts at most `room` bytes in all and counts the write calls;
// a call that does not fit takes what fits.
struct LimitedSink {
  std::vector<uint8_t> data;
  size_t room = SIZE_MAX;
  int calls = 0;
  int short_call = 0;  // the first call that could not write everything (0: none)

  static unsigned Write(void* buffer, unsigned size, unsigned count, void* handle) {
    LimitedSink* s = static_cast<LimitedSink*>(handle);
    ++s->calls;
    if (size == 0) return 0;
    const size_t left = s->room - std::min(s->room, s->data.size());
    const size_t items = std::min<size_t>(count, left / size);
    if (items < count && s->short_call == 0) s->short_call = s->calls;
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    s->data.insert(s->data.end(), p, p + items * size);
    return static_cast<unsigned>(items);
  }
  static unsigned Read(void*, unsigned, unsigned, void*) { return 0; }
  static int Seek(void*, int64_t, int) { return -1; }
  static int64_t Tell(void* handle) {
    return static_cast<int64_t>(static_cast<LimitedSink*>(handle)->data.size());
  }
  static TovanicIO* Io() {
    static TovanicIO io{Read, Write, Seek, Tell};
    return &io;
  }
};

}  // namespace jpegtest
