// Radiance HDR codec: RGBE conversions and plane coding, header rules, run-length and flat
// scanlines, files from ImageMagick and pfstools, our files read back by ImageMagick, and
// a robustness sweep.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "imageplug/codecs/builtin/hdr/RgbeCodec.h"
#include "tests/imageplug/codecs/plugin_harness.h"

namespace {

using codectest::Codec;
using codectest::LastMessage;

// Each test that needs the plugin builds its own harness object here from the HDR init function
// and format id; RgbeConversion calls the conversion functions directly instead.
Codec Hdr() { return Codec(InitHDR, TOVANIC_FORMAT_HDR); }

// Row y counts from the top, and a pixel is three packed floats, hence the step of 3 * x. There is
// no bounds check, and the pointer leads into the bitmap's own rows, so it must not be used after
// TOVANIC_Unload.
const float* Pixel(TovanicBitmap* b, int x, int y) {
  return reinterpret_cast<const float*>(TOVANIC_GetScanLineTopDown(b, y)) + 3 * x;
}

// The empty line ends the header and the resolution line follows it, so pixel bytes can be
// appended straight to the result.
std::string Header(const std::string& resolution) {
  return "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n" + resolution + "\n";
}

// Taking ints lets tests list bytes above 127 without narrowing errors, and push_back keeps zero
// bytes that a C string literal would end at.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// A bitmap of floats from a function of the position.
template <typename F>
TovanicBitmap* MakeRgbf(int width, int height, F value) {
  // The caller owns the returned bitmap and must unload it.
  TovanicBitmap* b = TOVANIC_CreateBitmapType(TOVANIC_IT_RGBF, width, height);
  for (int y = 0; y < height; ++y) {
    float* row = reinterpret_cast<float*>(TOVANIC_GetScanLineTopDown(b, y));
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) row[3 * x + c] = value(x, y, c);
    }
  }
  return b;
}

// Reads a PFM written by a tool (either byte order, bottom row first) as top-down floats.
std::vector<float> ReadToolPfm(const std::string& path, int* width, int* height) {
  const std::vector<uint8_t> data = tntest::ReadFile(path);
  size_t at = 0;
  std::vector<std::string> tokens;
  // The four tokens are the magic, width, height and scale, parted by any whitespace. A '#' starts
  // a comment only where a token could begin.
  while (tokens.size() < 4 && at < data.size()) {
    if (data[at] == '#') {
      while (at < data.size() && data[at] != '\n') ++at;
      continue;
    }
    if (std::isspace(data[at])) {
      ++at;
      continue;
    }
    std::string t;
    while (at < data.size() && !std::isspace(data[at])) t.push_back(static_cast<char>(data[at++]));
    tokens.push_back(t);
  }
  // Exactly one byte is skipped, not a run of blanks, because the binary floats may begin with a
  // byte that looks like whitespace.
  ++at;  // the single blank after the scale
  *width = std::stoi(tokens[1]);
  *height = std::stoi(tokens[2]);
  // Only the sign of the scale matters here: positive means big-endian floats, negative
  // little-endian. Its size is ignored.
  const bool big = std::stod(tokens[3]) > 0;
  const int channels = tokens[0] == "PF" ? 3 : 1;
  std::vector<float> out(static_cast<size_t>(*width) * *height * channels);
  for (int y = 0; y < *height; ++y) {
    for (int i = 0; i < *width * channels; ++i) {
      uint8_t b[4];
      // Copying through a byte array avoids an unaligned float read, since the header length can
      // be any number of bytes.
      std::memcpy(b, &data[at + 4 * (static_cast<size_t>(y) * *width * channels + i)], 4);
      // Reversing the four bytes gives little-endian order, so the memcpy into f relies on a
      // little-endian host.
      if (big) {
        std::swap(b[0], b[3]);
        std::swap(b[1], b[2]);
      }
      float f;
      std::memcpy(&f, b, 4);
      // Rows are flipped while copying: with a height of 6, file row 0 lands in row 5, matching
      // the top-down order of Pixel().
      out[static_cast<size_t>(*height - 1 - y) * *width * channels + i] = f;
    }
  }
  return out;
}

TEST(RgbeConversion, PixelsBothWaysAndPlaneCoding) {
  using tovanic::hdr::EncodePlane;
  using tovanic::hdr::FloatToRgbe;
  using tovanic::hdr::RgbeToFloat;
  float r, g, b;
  // A mantissa m with exponent byte e stands for m * 2^(e - 136). With e = 129 the factor is
  // 1/128, so 128, 64 and 32 give 1.0, 0.5 and 0.25.
  const uint8_t bytes[4] = {128, 64, 32, 129};
  RgbeToFloat(bytes, &r, &g, &b);
  EXPECT_EQ(r, 1.0f);
  EXPECT_EQ(g, 0.5f);
  EXPECT_EQ(b, 0.25f);
  // An exponent byte of 0 means black whatever the mantissas hold.
  const uint8_t black[4] = {200, 100, 50, 0};
  RgbeToFloat(black, &r, &g, &b);
  EXPECT_EQ(r + g + b, 0.0f);

  // The largest component sets the shared exponent. For 3.0 = 0.75 * 2^2 the exponent byte is 128
  // + 2 = 130 and the mantissa 0.75 * 256 = 192; 1.0 under the same exponent becomes 64.
  struct Case {
    float r, g, b;
    uint8_t rgbe[4];
  } cases[] = {
      {1.0f, 0.5f, 0.25f, {128, 64, 32, 129}},
      {1e-33f, 0.0f, 0.0f, {0, 0, 0, 0}},
      {0.0f, 0.0f, 0.0f, {0, 0, 0, 0}},
      {NAN, 0.5f, 0.0f, {0, 128, 0, 128}},        // NaN counts as 0
      {-3.0f, 0.5f, 0.0f, {0, 128, 0, 128}},      // nothing below 0
      {INFINITY, 0.0f, 0.0f, {255, 0, 0, 255}},   // beyond the largest exponent
      {3.0f, 1.0f, 0.0f, {192, 64, 0, 130}},
  };
  for (const Case& c : cases) {
    uint8_t out[4];
    FloatToRgbe(c.r, c.g, c.b, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(c.rgbe, c.rgbe + 4))
        << c.r << " " << c.g << " " << c.b;
  }

  // A count byte above 128 repeats the next byte count - 128 times; a count up to 128 is followed
  // by that many literal bytes. So 130, 5 is two fives and 132, 7 four sevens, while 130 fours
  // split into runs of 127 and 3.
  struct Plane {
    std::vector<uint8_t> in, coded;
  } planes[] = {
      {{5, 5, 7, 7, 7, 7, 9}, {130, 5, 132, 7, 1, 9}},
      {{1, 2, 3}, {3, 1, 2, 3}},
      {std::vector<uint8_t>(130, 4), {255, 4, 131, 4}},  // runs of at most 127
      {{8, 8, 8, 1}, {4, 8, 8, 8, 1}},  // a short run only before a long one
  };
  for (const Plane& p : planes) {
    std::vector<uint8_t> out;
    EncodePlane(p.in.data(), p.in.size(), &out);
    EXPECT_EQ(out, p.coded);
  }
  // Literals come in pieces of at most 128.
  std::vector<uint8_t> ramp(200);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> out;
  EncodePlane(ramp.data(), ramp.size(), &out);
  // 200 bytes without repeats become literals of 128 and 72, each with a count byte: 202 in all.
  // The second count sits at index 1 + 128 = 129.
  ASSERT_EQ(out.size(), 202u);
  EXPECT_EQ(out[0], 128);
  EXPECT_EQ(out[129], 72);
}

TEST(HdrLoad, HeaderRulesAndScanlines) {
  const Codec hdr = Hdr();
  EXPECT_TRUE(hdr.Validate("#?anything"));
  EXPECT_FALSE(hdr.Validate("#!RADIANCE"));
  EXPECT_FALSE(hdr.Validate("#"));

  // Flat pixels, both resolution forms: first number rows, second pixels per row.
  std::string flat;
  // The exponent alternates between 129 and 130, so odd pixels are twice as bright as even ones.
  // Pixel 3 opens the second row with exponent 130, which makes its blue 32 / 64 = 0.5.
  for (int i = 0; i < 6; ++i) flat += Bytes({128, 64, 32, 129 + i % 2});
  for (const char* res : {"-Y 2 +X 3", "+X 2 +Y 3"}) {
    TovanicBitmap* b = hdr.Load(Header(res) + flat);
    ASSERT_NE(b, nullptr) << res;
    EXPECT_EQ(TOVANIC_GetWidth(b), 3);
    EXPECT_EQ(TOVANIC_GetHeight(b), 2);
    EXPECT_EQ(TOVANIC_GetBPP(b), 96);
    EXPECT_EQ(TOVANIC_GetImageType(b), TOVANIC_IT_RGBF);
    EXPECT_EQ(Pixel(b, 0, 0)[0], 1.0f);
    EXPECT_EQ(Pixel(b, 1, 0)[0], 2.0f);   // file order: second pixel of the top row
    EXPECT_EQ(Pixel(b, 0, 1)[2], 0.5f);   // fourth pixel opens the second row
    TOVANIC_Unload(b);
  }

  // Header lines are passed over; a header-only load has no pixels.
  TovanicBitmap* b = hdr.Load("#?RGBE\nGAMMA=1\n# note\nFORMAT=32-bit_rle_rgbe\nEXPOSURE=2\n\n"
                              "-Y 1 +X 1\n" + Bytes({1, 2, 3, 4}),
                              TOVANIC_LOAD_HEADER_ONLY);
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(TOVANIC_HasPixels(b));
  TOVANIC_Unload(b);

  // Run-length scanline of 8 pixels: runs and literals in each plane.
  const std::string rle = Bytes({2, 2, 0, 8}) + Bytes({136, 10}) +        // red: eight 10s
                          Bytes({4, 1, 2, 3, 4, 132, 20}) +               // green
                          Bytes({130, 7, 2, 8, 9, 132, 0}) +              // blue
                          Bytes({136, 136});                              // exponent
  // The marker is 2, 2 and then the width, high byte first. After it each plane covers the whole
  // row before the next plane starts.
  b = hdr.Load(Header("-Y 1 +X 8") + rle);
  ASSERT_NE(b, nullptr) << LastMessage();
  // The exponent plane is 136 throughout, so the scale is 2^0 = 1 and the mantissas are the
  // expected values themselves.
  const float f = std::ldexp(1.0f, 0);
  const float expect[8][3] = {{10, 1, 7}, {10, 2, 7}, {10, 3, 8}, {10, 4, 9},
                              {10, 20, 0}, {10, 20, 0}, {10, 20, 0}, {10, 20, 0}};
  for (int x = 0; x < 8; ++x) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(Pixel(b, x, 0)[c], expect[x][c] * f) << x << c;
  }
  TOVANIC_Unload(b);

  // A row of 8 that does not start with a marker is flat.
  std::string flat8;
  // The first two bytes are 1, 2 rather than 2, 2, so the row is read as plain pixels. Exponent
  // 137 doubles the mantissas, which turns green 2 into 4.0.
  for (int i = 0; i < 8; ++i) flat8 += Bytes({1, 2, 3, 137});
  b = hdr.Load(Header("-Y 1 +X 8") + flat8);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Pixel(b, 7, 0)[1], 4.0f);
  TOVANIC_Unload(b);

  // Messages are compared whole, including the newline that the format errors end with and the
  // others lack. In the scanline cases the width 9 disagrees with 8, a count of 0 is refused, and
  // 137 (a run of 9) and 9 (nine literals) both overrun a plane of 8.
  struct Bad {
    std::string file, message;
  } bads[] = {
      {"#?X\nFORMAT=32-bit_rle_rgbe\r\n\n-Y 1 +X 1\n", "RGBE bad file format: invalid header\n"},
      {"#?X\n\n-Y 1 +X 1\n", "RGBE bad file format: invalid header\n"},
      {"P6\n", "RGBE bad file format: bad initial token\n"},
      {"#?X\nFORMAT=32-bit_rle_rgbe\n\nY 1 X 1\n",
       "RGBE bad file format: missing image size specifier\n"},
      {Header("-Y -1 +X 1"), "RGBE bad file format: missing image size specifier\n"},
      {"#?X\nFORMAT=32-bit_rle_rgbe\n", "RGBE read error"},
      {"#?" + std::string(600, 'a') + "\n", "RGBE read error"},
      {Header("-Y 1 +X 8") + Bytes({2, 2, 0, 9}), "RGBE bad file format: wrong scanline width\n"},
      {Header("-Y 1 +X 8") + Bytes({2, 2, 0, 8, 0, 1}), "RGBE bad file format: bad scanline data\n"},
      {Header("-Y 1 +X 8") + Bytes({2, 2, 0, 8, 137, 1}),
       "RGBE bad file format: bad scanline data\n"},
      {Header("-Y 1 +X 8") + Bytes({2, 2, 0, 8, 9, 1}),
       "RGBE bad file format: bad scanline data\n"},
      {Header("-Y 1 +X 8") + Bytes({2, 2, 0, 8, 136, 1, 136}), "RGBE read error"},
      {Header("-Y 2 +X 2") + Bytes({1, 1, 1, 1}), "RGBE read error"},
      {Header("-Y 2000000 +X 2000000"), "Memory allocation failed"},
  };
  for (const Bad& bad : bads) {
    EXPECT_EQ(hdr.Load(bad.file), nullptr) << bad.message;
    EXPECT_EQ(LastMessage(), bad.message);
  }
  // A height of 0 gives an empty bitmap.
  b = hdr.Load(Header("-Y 0 +X 5"));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(TOVANIC_GetHeight(b), 0);
  TOVANIC_Unload(b);
}

TEST(HdrSave, HeaderScanlinesAndRoundTrip) {
  const Codec hdr = Hdr();
  std::vector<uint8_t> out;
  EXPECT_FALSE(hdr.Save(nullptr, &out));
  // An 8-bit bitmap is refused, not converted to floats.
  TovanicBitmap* grey = TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, 4, 4, 8, 0, 0, 0, 0);
  EXPECT_FALSE(hdr.Save(grey, &out));
  TOVANIC_Unload(grey);

  // 7 pixels flat, 8 with a marker; the header makes the file loadable.
  for (int width : {1, 7, 8, 40}) {
    TovanicBitmap* b = MakeRgbf(width, 3, [](int x, int y, int c) {
      // The largest integer is 39 + 32 + 1 = 72, which fits in 8 bits along with every smaller
      // value sharing its exponent, and ldexp only shifts a whole row by a power of two. This is
      // what allows exact comparison after the round trip.
      return (x % 5 == 0 && c == 2) ? 0.0f : std::ldexp(static_cast<float>(x + 16 * c + 1), y - 4);
    });
    ASSERT_TRUE(hdr.Save(b, &out));
    const std::string header = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 3 +X " +
                               std::to_string(width) + "\n";
    ASSERT_EQ(std::string(out.begin(), out.begin() + header.size()), header);
    // The flat files cannot look marked by chance: their first pixel is 1/16, 17/16, 0, which
    // encodes as 8, 136, 0, 129.
    const bool marker = out[header.size()] == 2 && out[header.size() + 1] == 2;
    EXPECT_EQ(marker, width >= 8) << width;
    if (width < 8) {
      EXPECT_EQ(out.size(), header.size() + 3u * width * 4);
    }
    TovanicBitmap* back = hdr.Load(out);
    ASSERT_NE(back, nullptr) << LastMessage();
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < width; ++x) {
        const float* p = Pixel(b, x, y);
        const float* q = Pixel(back, x, y);
        // Values of up to 8 significant bits survive RGBE exactly.
        for (int c = 0; c < 3; ++c) EXPECT_EQ(p[c], q[c]) << x << "," << y << "," << c;
      }
    }
    TOVANIC_Unload(back);
    TOVANIC_Unload(b);
  }

  // A height of 0 writes nothing.
  TovanicBitmap* empty = TOVANIC_CreateBitmapType(TOVANIC_IT_RGBF, 4, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(hdr.Save(empty, &out));
  // The vector still held the 40-pixel file before this call, so Save must replace old contents,
  // not append to them.
  EXPECT_TRUE(out.empty());
  TOVANIC_Unload(empty);

  // A failed write is reported.
  TovanicBitmap* b = MakeRgbf(9, 2, [](int, int, int) { return 0.5f; });
  TovanicIO io;
  SetMemoryIO(&io);
  // The file would need 45 header bytes and two marked scanlines of 12 bytes each, 69 in all, so
  // it cannot fit into 50.
  uint8_t small[50];
  TovanicMemory* stream = TOVANIC_OpenMemory(small, sizeof small);
  // The save procedure is called directly here, so any message left from earlier work is cleared
  // by hand.
  LastMessage().clear();
  EXPECT_FALSE(hdr.procs().save_proc(&io, b, stream, -1, 0, nullptr, 0.0));
  EXPECT_EQ(LastMessage(), "RGBE write error");
  TOVANIC_CloseMemory(stream);
  TOVANIC_Unload(b);
}

TEST(HdrOracle, ToolFilesLoadAndOurFilesReadBack) {
  const Codec hdr = Hdr();
  // ImageMagick writes run-length scanlines; its own PFM of the same file is the reference
  // (values up to 1 survive its 16-bit store to within 1/65535).
  const std::string source = tntest::TempPath("im_source.pfm");
  {
    std::vector<uint8_t> pfm;
    // The negative scale declares little-endian data, which lets the loop append each float's
    // bytes as they lie in memory.
    const std::string head = "PF\n40 6\n-1.0\n";
    pfm.assign(head.begin(), head.end());
    for (int i = 0; i < 40 * 6 * 3; ++i) {
      // Values stay within 0 to 96/97, below the 1.0 limit that the tolerance relies on.
      const float f = static_cast<float>((i * 37) % 97) / 97.0f;
      const uint8_t* p = reinterpret_cast<const uint8_t*>(&f);
      pfm.insert(pfm.end(), p, p + 4);
    }
    tntest::WriteFile(source, pfm);
  }
  const std::string imHdr = tntest::TempPath("im.hdr");
  const std::string imPfm = tntest::TempPath("im_back.pfm");
  codectest::MustRun(std::string(tntest::kConvert) + " " + source + " " + imHdr);
  // The reference is made from the HDR file, not from the source PFM, because RGBE has already
  // rounded the source values to 8-bit mantissas.
  codectest::MustRun(std::string(tntest::kConvert) + " " + imHdr + " " + imPfm);
  int w = 0, h = 0;
  std::vector<float> ref = ReadToolPfm(imPfm, &w, &h);
  TovanicBitmap* b = hdr.LoadFile(imHdr);
  ASSERT_NE(b, nullptr) << LastMessage();
  ASSERT_EQ(TOVANIC_GetWidth(b), w);
  ASSERT_EQ(TOVANIC_GetHeight(b), h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c) {
        ASSERT_NEAR(Pixel(b, x, y)[c], ref[(static_cast<size_t>(y) * w + x) * 3 + c], 2e-5)
            << x << "," << y;
      }
    }
  }

  // pfstools reads the same file through its own RGBE reader (and an XYZ round trip).
  const std::string pfsPfm = tntest::TempPath("pfs.pfm");
  // This check is skipped where pfsin is not installed. Its tolerance is wider, 1e-4, to leave
  // room for the colour conversion there and back.
  if (tntest::Run("command -v pfsin >/dev/null") == 0) {
    codectest::MustRun("pfsin " + imHdr + " | pfsout " + pfsPfm);
    ref = ReadToolPfm(pfsPfm, &w, &h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        for (int c = 0; c < 3; ++c) {
          ASSERT_NEAR(Pixel(b, x, y)[c], ref[(static_cast<size_t>(y) * w + x) * 3 + c], 1e-4);
        }
      }
    }
  }

  // Our file, ImageMagick reads the same floats.
  std::vector<uint8_t> ours;
  // The bitmap came from an RGBE file, so its values already fit 8-bit mantissas and the tight
  // 2e-5 tolerance can be used again.
  ASSERT_TRUE(hdr.Save(b, &ours));
  const std::string oursPath = tntest::TempPath("ours.hdr");
  tntest::WriteFile(oursPath, ours);
  const std::string oursPfm = tntest::TempPath("ours_back.pfm");
  codectest::MustRun(std::string(tntest::kConvert) + " " + oursPath + " " + oursPfm);
  ref = ReadToolPfm(oursPfm, &w, &h);
  ASSERT_EQ(w, 40);
  ASSERT_EQ(h, 6);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c) {
        ASSERT_NEAR(Pixel(b, x, y)[c], ref[(static_cast<size_t>(y) * w + x) * 3 + c], 2e-5);
      }
    }
  }
  TOVANIC_Unload(b);

  // The sweep starts from valid files of both writers, ImageMagick's and our own.
  hdr.Sweep(tntest::ReadFile(imHdr), 1500, 26);
  hdr.Sweep(ours, 500, 27);
}

}  // namespace
