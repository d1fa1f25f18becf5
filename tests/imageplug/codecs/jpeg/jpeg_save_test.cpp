// JPEG save: the encoding checked against cjpeg (quantisation tables, scan data) and read
// back by djpeg, identify and exiftool; flags, layouts by colour type, markers and their
// limits, thumbnails, write failures and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "imageplug/codecs/jpeg/jpeg_test_kit.h"
#include "imageplug/codecs/plugin_harness.h"
#include "imageplug/convert/ConvertStandard.h"
#include "imageplug/core/LoadSave.h"
#include "imageplug/core/MetadataStore.h"

using codectest::BitmapPtr;
using codectest::MessageLog;
using jpegtest::Segment;
using jpegtest::SegmentsOf;
using namespace std::string_literals;

namespace {

// Built on the first call and kept until the program ends, so the tests share one plugin object
// for both saving and loading.
const Plugin& Jpeg() {
  static const Plugin plugin = codectest::MakePlugin(InitJPEG, TOVANIC_FORMAT_JPEG);
  return plugin;
}

// Runs save_proc into a fresh memory stream and hands back what was written. With no ok pointer a
// refused save fails the test; with one, the caller judges the result, and whatever reached the
// stream before a failure is still returned.
std::vector<uint8_t> Save(TovanicBitmap* bitmap, int flags, double quality, bool* ok = nullptr) {
  TovanicMemory* stream = TOVANIC_OpenMemory(nullptr, 0);
  TovanicIO io;
  SetMemoryIO(&io);
  const bool result = Jpeg().save_proc(&io, bitmap, stream, -1, flags, nullptr, quality);
  // Copied before the stream is closed, so the result does not depend on the stream's buffer.
  std::vector<uint8_t> out(stream->data, stream->data + stream->length);
  TOVANIC_CloseMemory(stream);
  if (ok != nullptr) *ok = result;
  EXPECT_TRUE(ok != nullptr || result);
  return out;
}

// A bitmap of a PNM from the fixture folder: 24-bit B, G, R or 8-bit grey, bottom-up.
BitmapPtr FromPnm(const std::string& file) {
  tntest::Pnm pnm;
  EXPECT_TRUE(tntest::ReadPnm(jpegtest::SourcePath(file), &pnm));
  BitmapPtr b(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, TOVANIC_ALPHA_NONE, 0, pnm.width,
                                   pnm.height, pnm.channels * 8, 0, 0, 0, 0));
  for (int y = 0; y < pnm.height; ++y) {
    uint8_t* row = TOVANIC_GetScanLineTopDown(b.get(), y);
    // PNM samples come as R, G, B and the bitmap stores B, G, R, so 2 - c swaps the outer two:
    // red, c = 0, goes to byte 2. A grey picture has one channel and keeps its order.
    for (int x = 0; x < pnm.width; ++x)
      for (int c = 0; c < pnm.channels; ++c)
        row[x * pnm.channels + (pnm.channels == 3 ? 2 - c : c)] =
            static_cast<uint8_t>(pnm.at(x, y, c));
  }
  return b;
}

// The options go into the command line unquoted, so one string can carry several of them; the
// source path is quoted.
std::vector<uint8_t> Cjpeg(const std::string& source, const std::string& options) {
  return codectest::Tool("cjpeg " + options + " " + tntest::Quote(jpegtest::SourcePath(source)),
                         "cjpeg.jpg");
}

// Joins payloads so that two streams compare equal even if one puts its tables in a single segment
// and the other spreads them over several.
std::vector<uint8_t> Concat(const std::vector<Segment>& segments) {
  std::vector<uint8_t> out;
  for (const Segment& s : segments) out.insert(out.end(), s.payload.begin(), s.payload.end());
  return out;
}

// The temporary file has a fixed name and is overwritten by the next call, which is harmless
// because the tool's answer is read before returning.
std::string Identify(const std::vector<uint8_t>& jpeg, const std::string& format) {
  const std::string path = tntest::TempPath("identify.jpg");
  tntest::WriteFile(path, jpeg);
  return tntest::RunOutput(std::string(tntest::kIdentify) + " -format " + tntest::Quote(format) +
                           " " + tntest::Quote(path));
}

std::vector<std::pair<std::string, std::string>> ExiftoolOf(const std::vector<uint8_t>& jpeg,
                                                            const std::string& tags) {
  const std::string path = tntest::TempPath("exiftool.jpg");
  tntest::WriteFile(path, jpeg);
  return jpegtest::Exiftool(path, tags);
}

// Builds a text tag and attaches it under the key. countZero says whether the terminating zero
// belongs to the stored length: "Maker" is 6 bytes with it and 5 without. The result is false as
// soon as one step fails, and the later steps are then skipped.
bool SetAscii(TovanicBitmap* b, TOVANIC_MDMODEL model, const char* key, const std::string& text,
              bool countZero = true, uint16_t id = 0) {
  TovanicMetadata* tag = TOVANIC_CreateTag();
  const uint32_t length = static_cast<uint32_t>(text.size() + (countZero ? 1 : 0));
  std::string value = text;
  // The zero is appended even when it is not counted, so the buffer covers length in both cases.
  value.push_back('\0');
  const bool ok = TOVANIC_SetTagKey(tag, key) && TOVANIC_SetTagID(tag, id) &&
                  TOVANIC_SetTagType(tag, TOVANIC_MDT_ASCII) &&
                  TOVANIC_SetTagCount(tag, length) && TOVANIC_SetTagLength(tag, length) &&
                  TOVANIC_SetTagValue(tag, value.data()) &&
                  TOVANIC_SetMetadata(model, b, key, tag);
  TOVANIC_DeleteTag(tag);
  return ok;
}

// Loads with the plugin that did the saving, so a mistake shared by both directions would pass
// here; the tests that use outside tools cover that side.
BitmapPtr Reload(const std::vector<uint8_t>& jpeg, int flags = 0x2) {
  return codectest::LoadBytes(Jpeg(), jpeg, flags);
}

TEST(JpegSave, QualityGivesCjpegTables) {
  BitmapPtr photo = FromPnm("photo.ppm");
  struct Case {
    double quality;
    const char* cjpeg;
  };
  // Fractions are cut off, not rounded (50.99 matches 50), and a negative quality matches 0. The
  // low qualities need -baseline because table entries must stay within 8 bits: at quality 3 the
  // scale is 5000 / 3 = 1666 percent, which turns a base entry of 16 into 267, and baseline caps
  // it at 255.
  const Case cases[] = {
      {100.9, "-quality 100"},          {-5, "-quality 0 -baseline"},
      {75, "-quality 75"},              {50.99, "-quality 50"},
      {3, "-quality 3 -baseline"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cjpeg);
    const std::vector<uint8_t> ours = Save(photo.get(), 0, c.quality);
    const std::vector<uint8_t> theirs = Cjpeg("photo.ppm", c.cjpeg);
    // Stops here when cjpeg gave no file, so that a tool failure is not reported as a difference
    // in tables.
    ASSERT_FALSE(theirs.empty());
    EXPECT_EQ(Concat(SegmentsOf(ours, 0xDB)), Concat(SegmentsOf(theirs, 0xDB)));
  }
}

// Equal bytes from the first SOS on mean that colour conversion, sampling, quantisation and
// entropy coding all agree with cjpeg. The headers before it are left out because the two writers
// may arrange their markers differently. For a progressive file the compared range also takes in
// the later scans and the tables between them.
TEST(JpegSave, ScanDataEqualsCjpeg) {
  struct Case {
    const char* source;
    int flags;
    const char* cjpeg;
  };
  const Case cases[] = {
      {"photo.ppm", 0, "-quality 90"},
      {"photo.ppm", 0x10000, "-quality 90 -sample 1x1"},
      {"photo.ppm", 0x8000, "-quality 90 -sample 2x1"},
      {"photo.ppm", 0x2000, "-quality 90 -progressive"},
      {"photo.ppm", 0x20000, "-quality 90 -optimize"},
      {"photo.pgm", 0, "-quality 90"},
      {"small.ppm", 0x4000, "-quality 90 -sample 2x2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cjpeg);
    BitmapPtr b = FromPnm(c.source);
    const std::vector<uint8_t> ours = Save(b.get(), c.flags, 90);
    const std::vector<uint8_t> theirs = Cjpeg(c.source, c.cjpeg);
    ASSERT_FALSE(theirs.empty());
    EXPECT_EQ(jpegtest::ScanData(ours), jpegtest::ScanData(theirs));
    // There must be exactly one frame header, either baseline (0xC0) or progressive (0xC2).
    EXPECT_EQ(SegmentsOf(ours, 0xC0).size() + SegmentsOf(ours, 0xC2).size(), 1u);
  }
}

TEST(JpegSave, SamplingFlags) {
  BitmapPtr photo = FromPnm("photo.ppm");
  struct Case {
    int flags;
    double quality;
    const char* sampling;
  };
  // When sampling flags are combined, the coarser one wins: 0x1000 over 0x8000, and 0x8000 over
  // 0x10000. Quality 100 turns subsampling off, even when 0x1000 asks for 4x1. The factors are
  // listed for luma and then the two chroma components, so 2x2,1x1,1x1 keeps one chroma sample for
  // four pixels.
  const Case cases[] = {
      {0, 90, "2x2,1x1,1x1"},        {0x1000, 90, "4x1,1x1,1x1"},
      {0x4000, 90, "2x2,1x1,1x1"},   {0x8000, 90, "2x1,1x1,1x1"},
      {0x10000, 90, "1x1,1x1,1x1"},  {0x1000 | 0x8000, 90, "4x1,1x1,1x1"},
      {0x8000 | 0x10000, 90, "2x1,1x1,1x1"},
      {0x1000, 100, "1x1,1x1,1x1"},  {0, 100, "1x1,1x1,1x1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Identify(Save(photo.get(), c.flags, c.quality), "%[jpeg:sampling-factor]"),
              c.sampling)
        << std::hex << c.flags << " quality " << c.quality;
}

// A bitmap carrying every kind of extra marker.
BitmapPtr Decorated() {
  BitmapPtr b = FromPnm("photo.ppm");
  SetAscii(b.get(), TOVANIC_MD_COMMENTS, "Comment", "a comment");
  // The packet is stored without its terminating zero, so the length covers the XML text alone.
  SetAscii(b.get(), TOVANIC_MD_XMP, "XMLPacket", "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>", false);
  SetAscii(b.get(), TOVANIC_MD_IPTC, "ObjectName", "Name");
  // 271 is the Exif tag number of Make. The Exif tags in these tests are given their number as
  // well as their key.
  SetAscii(b.get(), TOVANIC_MD_EXIF_MAIN, "Make", "Maker", true, 271);
  const std::vector<uint8_t> icc = tntest::ReadFile(jpegtest::SourcePath("icc.icc"));
  TOVANIC_CreateICCProfile(b.get(), nullptr, icc.data(), static_cast<int>(icc.size()));
  BitmapPtr thumb = FromPnm("small.ppm");
  TOVANIC_SetThumbnail(b.get(), thumb.get());
  return b;
}

TEST(JpegSave, ProgressiveOptimisedAndBare) {
  BitmapPtr b = Decorated();
  const std::vector<uint8_t> plain = Save(b.get(), 0, 80);
  const std::vector<uint8_t> progressive = Save(b.get(), 0x2000, 80);
  EXPECT_EQ(SegmentsOf(progressive, 0xC2).size(), 1u);
  EXPECT_EQ(SegmentsOf(progressive, 0xC0).size(), 0u);
  EXPECT_EQ(SegmentsOf(plain, 0xC0).size(), 1u);
  // Huffman tables fitted to the picture replace the standard ones, so the same coefficients take
  // fewer bytes.
  EXPECT_LT(Save(b.get(), 0x20000, 80).size(), plain.size());

  // Every extra marker and the JFIF marker in the ordinary file, none in the bare one.
  int app = 0;
  // Counts the APP0 to APP15 segments and the comments.
  for (const Segment& s : jpegtest::Segments(plain)) app += (s.marker >= 0xE0 && s.marker <= 0xEF) || s.marker == 0xFE;
  // Seven is one each for JFIF, JFXX, comment, ICC, IPTC, XMP and Exif; a profile or record block
  // cut into pieces would add more.
  EXPECT_GE(app, 7);
  const std::vector<uint8_t> bare = Save(b.get(), 0x40000, 80);
  for (const Segment& s : jpegtest::Segments(bare)) {
    EXPECT_FALSE(s.marker >= 0xE0 && s.marker <= 0xEF) << std::hex << int(s.marker);
    EXPECT_NE(s.marker, 0xFE);
  }
  tntest::Pnm decoded;
  // Leaving the markers out must not cost anything a decoder needs.
  EXPECT_TRUE(jpegtest::DjpegBytes(bare, "", &decoded));
}

TEST(JpegSave, MarkerOrderAndRoundTrip) {
  BitmapPtr b = Decorated();
  const std::vector<uint8_t> jpeg = Save(b.get(), 0, 90);
  std::vector<std::string> order;
  for (const Segment& s : jpegtest::Segments(jpeg)) {
    // Four bytes are enough to tell apart markers that share a code. The min keeps the range
    // inside a payload shorter than that.
    const std::string head(s.payload.begin(), s.payload.begin() + std::min<size_t>(4, s.payload.size()));
    if (s.marker == 0xE0) order.push_back(head);
    if (s.marker == 0xFE) order.push_back("COM");
    if (s.marker == 0xE2) order.push_back("ICC");
    if (s.marker == 0xED) order.push_back("IPTC");
    // Exif and XMP both live in APP1; a segment that does not start with Exif is counted as XMP.
    if (s.marker == 0xE1) order.push_back(head == "Exif" ? "EXIF" : "XMP");
  }
  // The JFIF format wants its marker straight after SOI and the JFXX extension directly behind it,
  // so these two have to stay in front.
  EXPECT_EQ(order, (std::vector<std::string>{"JFIF", "JFXX", "COM", "ICC", "IPTC", "XMP", "EXIF"}));
  const auto jfif = SegmentsOf(jpeg, 0xE0)[0].payload;
  // The payload starts with the five bytes of JFIF and its zero, so the major version is at index
  // 5 and the minor at 6.
  EXPECT_EQ(jfif[5], 1);
  EXPECT_EQ(jfif[6], 2) << "a thumbnail needs JFIF 1.02";

  // A header-only load skips the pixels but must still deliver the comment, XMP packet, profile
  // and thumbnail.
  BitmapPtr back = Reload(jpeg, TOVANIC_LOAD_HEADER_ONLY);
  ASSERT_TRUE(back);
  TovanicMetadata* tag = nullptr;
  ASSERT_TRUE(TOVANIC_GetMetadata(TOVANIC_MD_COMMENTS, back.get(), "Comment", &tag));
  EXPECT_STREQ(static_cast<const char*>(TOVANIC_GetTagValue(tag)), "a comment");
  ASSERT_TRUE(TOVANIC_GetMetadata(TOVANIC_MD_XMP, back.get(), "XMLPacket", &tag));
  EXPECT_STREQ(static_cast<const char*>(TOVANIC_GetTagValue(tag)),
               "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>");
  EXPECT_EQ(TOVANIC_GetICCProfileLength(back.get()), TOVANIC_GetICCProfileLength(b.get()));
  ASSERT_NE(TOVANIC_GetThumbnail(back.get()), nullptr);
  EXPECT_EQ(TOVANIC_GetWidth(TOVANIC_GetThumbnail(back.get())), 20);

  // exiftool reads the same values.
  const auto values = ExiftoolOf(jpeg, "-EXIF:Make -IPTC:ObjectName -Comment -ICC-header:ProfileCMMType");
  EXPECT_EQ(jpegtest::Value(values, "Make"), "Maker");
  EXPECT_EQ(jpegtest::Value(values, "ObjectName"), "Name");
  EXPECT_EQ(jpegtest::Value(values, "Comment"), "a comment");
  EXPECT_EQ(jpegtest::Value(values, "ProfileCMMType"), "Little CMS");
}

TEST(JpegSave, LayoutsByColourType) {
  // 24-bit photo, then the same picture as 32 bits with opaque alpha, as an 8-bit colour
  // palette, and as grey with ascending and descending palettes: djpeg gives the pixels back
  // within the quality's error.
  BitmapPtr rgb = FromPnm("photo.ppm");
  BitmapPtr rgba(TOVANIC_ConvertTo32Bits(rgb.get(), TOVANIC_ALPHA_STRAIGHT));
  BitmapPtr grey = FromPnm("photo.pgm");
  BitmapPtr inverted(TOVANIC_Clone(grey.get()));
  // Reversing the ramp makes index 0 white and index 255 black, while the stored samples stay
  // those of the grey picture.
  for (int i = 0; i < 256; ++i) {
    const uint8_t v = static_cast<uint8_t>(255 - i);
    TOVANIC_GetPalette(inverted.get())[i] = RGBQUAD{v, v, v, 255};
  }
  BitmapPtr palette(TOVANIC_Clone(grey.get()));
  for (int i = 0; i < 256; ++i)
    TOVANIC_GetPalette(palette.get())[i] =
        RGBQUAD{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i / 2), 255};
  // The two clones differ from the grey bitmap in nothing but their palettes. If the colour type
  // were not derived from those entries, the cases below would not test the layouts they name.
  ASSERT_EQ(TOVANIC_GetColorType(inverted.get()), TOVANIC_CT_MINISWHITE);
  ASSERT_EQ(TOVANIC_GetColorType(palette.get()), TOVANIC_CT_PALETTE);

  struct Case {
    const char* name;
    TovanicBitmap* bitmap;
    int components;
  };
  // Alpha is not written, so 32 bits give three components like 24. A colour palette is expanded
  // to three, while both grey ramps stay at one.
  const Case cases[] = {{"rgb", rgb.get(), 3},         {"rgba", rgba.get(), 3},
                        {"grey", grey.get(), 1},       {"white to black", inverted.get(), 1},
                        {"palette", palette.get(), 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 0x10000 keeps chroma at full resolution, matching -sample 1x1 below and leaving quantisation
    // and rounding as the main sources of error.
    const std::vector<uint8_t> jpeg = Save(c.bitmap, 0x10000, 95);
    const auto sof = SegmentsOf(jpeg, 0xC0);
    ASSERT_EQ(sof.size(), 1u);
    // A frame header holds the precision (1 byte), height (2) and width (2) before the component
    // count, hence index 5.
    EXPECT_EQ(sof[0].payload[5], c.components);
    // cjpeg given the picture's colours as a PNM writes the same scan.
    const int w = TOVANIC_GetWidth(c.bitmap), h = TOVANIC_GetHeight(c.bitmap);
    std::string pnm = (c.components == 1 ? "P5\n" : "P6\n") + std::to_string(w) + " " +
                      std::to_string(h) + "\n255\n";
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // The colour is taken through the palette, so the PNM holds what the picture shows and not
        // its indices. For grey, the red value stands for all three.
        const codectest::Rgb v = codectest::PixelRgb(c.bitmap, x, y);
        pnm += static_cast<char>(v.r);
        if (c.components == 3) pnm += {static_cast<char>(v.g), static_cast<char>(v.b)};
      }
    tntest::WriteFile(tntest::TempPath("layout.pnm"), pnm);
    const std::vector<uint8_t> theirs = codectest::Tool(
        "cjpeg -quality 95 -sample 1x1 " + tntest::Quote(tntest::TempPath("layout.pnm")), "l.jpg");
    EXPECT_EQ(jpegtest::ScanData(jpeg), jpegtest::ScanData(theirs));
    // djpeg gives the colours back within the quality's error.
    tntest::Pnm out;
    ASSERT_TRUE(jpegtest::DjpegBytes(jpeg, "", &out));
    ASSERT_EQ(out.width, w);
    double total = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const codectest::Rgb v = codectest::PixelRgb(c.bitmap, x, y);
        const int want[3] = {v.r, v.g, v.b};
        for (int k = 0; k < c.components; ++k) total += std::abs(int(out.at(x, y, k)) - want[k]);
      }
    // This is the mean absolute error per sample, out of a range of 255.
    EXPECT_LT(total / (w * h * c.components), 4.0);
  }
  // The white-to-black grey is written as inverted samples: the same file as the plain grey
  // picture with every sample inverted.
  BitmapPtr flipped(TOVANIC_Clone(grey.get()));
  // Inverts the samples and keeps the ascending palette. Index 10 becomes 245 here, and the
  // reversed palette shows index 10 as 245 too, so both bitmaps describe the same picture.
  for (int y = 0; y < TOVANIC_GetHeight(grey.get()); ++y)
    for (int x = 0; x < TOVANIC_GetWidth(grey.get()); ++x)
      TOVANIC_GetScanLineTopDown(flipped.get(), y)[x] =
          static_cast<uint8_t>(255 - TOVANIC_GetScanLineTopDown(grey.get(), y)[x]);
  EXPECT_EQ(jpegtest::ScanData(Save(inverted.get(), 0, 90)),
            jpegtest::ScanData(Save(flipped.get(), 0, 90)));
}

TEST(JpegSave, CmykReloadsToTheSameSamples) {
  // 8 x 8 blocks of one colour: quality 100 keeps them exactly.
  BitmapPtr cmyk(TOVANIC_CreateBitmap(0, TOVANIC_IT_CMYK, TOVANIC_ALPHA_NONE, 0, 32, 24, 32, 0, 0,
                                      0, 0));
  // The integer divisions make each sample constant over an 8 x 8 block while blocks and channels
  // differ: at x = 8, y = 8, channel 1 it is 61 + 97 + 50 = 208.
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 32; ++x)
      for (int c = 0; c < 4; ++c)
        TOVANIC_GetScanLineTopDown(cmyk.get(), y)[x * 4 + c] =
            static_cast<uint8_t>(((x / 8) * 61 + (y / 8) * 97 + c * 50) % 256);
  const std::vector<uint8_t> jpeg = Save(cmyk.get(), 0, 100);
  // Decoders rely on this marker to learn how the four components are coded.
  ASSERT_EQ(SegmentsOf(jpeg, 0xEE).size(), 1u) << "Adobe marker";
  EXPECT_EQ(SegmentsOf(jpeg, 0xE0).size(), 0u) << "no JFIF marker without a thumbnail";
  BitmapPtr back = Reload(jpeg);
  ASSERT_TRUE(back);
  EXPECT_EQ(TOVANIC_GetImageType(back.get()), TOVANIC_IT_CMYK);
  // A row is 32 * 4 = 128 bytes, already a multiple of four, so no padding bytes enter the
  // comparison. It passes only if whatever the saver does to the samples is undone on load.
  EXPECT_EQ(memcmp(TOVANIC_GetBits(back.get()), TOVANIC_GetBits(cmyk.get()),
                   TOVANIC_GetStride(cmyk.get()) * 24u),
            0);
  EXPECT_EQ(Identify(jpeg, "%[colorspace]"), "CMYK");
}

TEST(JpegSave, ResolutionInDotsPerInch) {
  BitmapPtr b = FromPnm("small.ppm");
  struct Case {
    int dpm;
    int dpi;
  };
  // One metre is 39.37 inches, so dots per metre times 0.0254 gives dots per inch, rounded to the
  // nearest: 11811 gives 299.9994 and must be written as 300, where cutting off would give 299.
  // Zero stays zero.
  for (const Case& c : {Case{2835, 72}, Case{11811, 300}, Case{0, 0}, Case{3937, 100}}) {
    TOVANIC_SetDotsPerMeterX(b.get(), c.dpm);
    // The vertical value stays fixed, so a swap of the two directions shows up.
    TOVANIC_SetDotsPerMeterY(b.get(), 2835);
    const std::vector<uint8_t> jfif = SegmentsOf(Save(b.get(), 0, 90), 0xE0).at(0).payload;
    EXPECT_EQ(jfif[7], 1) << "dots per inch";
    EXPECT_EQ(jfif[8] << 8 | jfif[9], c.dpi);
    EXPECT_EQ(jfif[10] << 8 | jfif[11], 72);
  }
}

TEST(JpegSave, MarkerLimits) {
  BitmapPtr b = FromPnm("small.ppm");
  {
    SCOPED_TRACE("comment of 70000 characters");
    std::string text(70000, 'c');
    // A marker's 16-bit length counts its own two bytes, which leaves 65535 - 2 = 65533 for the
    // payload. The d sits at the first position that no longer fits and must therefore open the
    // second comment.
    text[65533] = 'd';
    SetAscii(b.get(), TOVANIC_MD_COMMENTS, "Comment", text);
    const auto com = SegmentsOf(Save(b.get(), 0, 90), 0xFE);
    ASSERT_EQ(com.size(), 2u);
    EXPECT_EQ(com[0].payload.size(), 65533u);
    // 70000 - 65533 = 4467, so the terminating zero counted in the tag is not written to the file.
    EXPECT_EQ(com[1].payload.size(), 4467u);
    EXPECT_EQ(com[1].payload[0], 'd');
    TOVANIC_SetMetadata(TOVANIC_MD_COMMENTS, b.get(), "Comment", nullptr);
  }
  // A profile piece spends 14 bytes on its 12-byte name, number and count, leaving 65533 - 14 =
  // 65519 for data. One byte more forces a second marker with a payload of 14 + 1 = 15.
  for (size_t size : {size_t{65519}, size_t{65520}}) {
    SCOPED_TRACE("ICC profile of " + std::to_string(size));
    std::vector<uint8_t> icc(size);
    // Multiplying by 7 runs through all 256 byte values before repeating, so a lost or shifted
    // byte is noticed when the profile is put together again.
    for (size_t i = 0; i < size; ++i) icc[i] = static_cast<uint8_t>(i * 7);
    TOVANIC_CreateICCProfile(b.get(), nullptr, icc.data(), static_cast<int>(size));
    const std::vector<uint8_t> jpeg = Save(b.get(), 0, 90);
    const auto app2 = SegmentsOf(jpeg, 0xE2);
    ASSERT_EQ(app2.size(), size == 65519 ? 1u : 2u);
    for (size_t i = 0; i < app2.size(); ++i) {
      EXPECT_EQ(std::string(app2[i].payload.begin(), app2[i].payload.begin() + 12),
                std::string("ICC_PROFILE\0", 12));
      // Pieces are numbered from 1, and each one also carries the total.
      EXPECT_EQ(app2[i].payload[12], i + 1);
      EXPECT_EQ(app2[i].payload[13], app2.size());
    }
    EXPECT_EQ(app2.back().payload.size(), size == 65519 ? 65533u : 15u);
    BitmapPtr back = Reload(jpeg, TOVANIC_LOAD_HEADER_ONLY);
    ASSERT_EQ(TOVANIC_GetICCProfileLength(back.get()), size);
    EXPECT_EQ(memcmp(TOVANIC_GetICCProfileData(back.get()), icc.data(), size), 0);
    TOVANIC_DestroyICCProfile(b.get());
  }
  // 32767 is the longest packet that gets written. One byte more and the packet is left out while
  // the save still succeeds, since Save is called without an ok pointer.
  for (size_t size : {size_t{32767}, size_t{32768}}) {
    SCOPED_TRACE("XMP packet of " + std::to_string(size));
    SetAscii(b.get(), TOVANIC_MD_XMP, "XMLPacket", std::string(size, 'x'), false);
    const auto app1 = SegmentsOf(Save(b.get(), 0, 90), 0xE1);
    // APP1 may also hold Exif, so a segment counts as XMP by its 29-byte name, terminating zero
    // included. The value stays 0 when there is none.
    size_t xmp = 0;
    for (const Segment& s : app1)
      if (s.payload.size() > 29 && memcmp(s.payload.data(), "http://ns.adobe.com/xap/1.0/", 29) == 0)
        xmp = s.payload.size() - 29;
    EXPECT_EQ(xmp, size == 32767 ? 32767u : 0u);
    TOVANIC_SetMetadata(TOVANIC_MD_XMP, b.get(), "XMLPacket", nullptr);
  }
}

TEST(JpegSave, IptcPiecesAndExif) {
  BitmapPtr b = FromPnm("small.ppm");
  // About 90 kB of keywords: the record block is cut over two APP13 markers.
  std::string keywords;
  // A keyword is 8 + 6 + 13 = 27 characters and its dataset adds a 5-byte header, so 3000 of them
  // take 96000 bytes, more than one marker can hold.
  for (int i = 0; i < 3000; ++i) keywords += (i ? ";" : "") + std::string("keyword-") + std::to_string(100000 + i) + "-padding-text";
  SetAscii(b.get(), TOVANIC_MD_IPTC, "Keywords", keywords);
  SetAscii(b.get(), TOVANIC_MD_IPTC, "City", "Strasbourg");
  SetAscii(b.get(), TOVANIC_MD_EXIF_MAIN, "Artist", "Jane Doe", true, 315);
  SetAscii(b.get(), TOVANIC_MD_EXIF_MAIN, "Software", "Tovanic", true, 305);
  const std::vector<uint8_t> jpeg = Save(b.get(), 0, 90);
  const auto app13 = SegmentsOf(jpeg, 0xED);
  ASSERT_GE(app13.size(), 2u);
  for (const Segment& s : app13) {
    EXPECT_LE(s.payload.size(), 65533u);
    EXPECT_EQ(std::string(s.payload.begin(), s.payload.begin() + 14), std::string("Photoshop 3.0\0", 14));
    // The resource header is the signature 8BIM, the number 0x0404 for IPTC data and an empty name
    // padded to two bytes; a big-endian size follows.
    EXPECT_EQ(std::string(s.payload.begin() + 14, s.payload.begin() + 22), "8BIM\x04\x04\0\0"s);
    const size_t piece = static_cast<size_t>(s.payload[22]) << 24 | s.payload[23] << 16 |
                         s.payload[24] << 8 | s.payload[25];
    // The headers take 14 + 4 + 2 + 2 + 4 = 26 bytes. Data of odd length gets a pad byte that the
    // size does not count: a piece of 1001 bytes makes a payload of 1028.
    EXPECT_EQ(26 + piece + (piece & 1), s.payload.size());
  }
  // Pieces hold whole datasets, each as many as fit: every piece starts a dataset.
  for (const Segment& s : app13) EXPECT_EQ(s.payload[26], 0x1C);
  // A further keyword dataset needs 32 bytes, so a piece filled with whole datasets leaves less
  // than the 64 allowed here.
  EXPECT_GT(app13[0].payload.size(), 65533u - 64) << "the first piece is as large as fits";
  // The -a option makes exiftool report repeated tags, without which the keywords of the other
  // pieces would be missing from the count.
  const auto values =
      ExiftoolOf(jpeg, "-a -IPTC:City -IPTC:Keywords -EXIF:Artist -EXIF:Software -EXIF:XResolution");
  EXPECT_EQ(jpegtest::Value(values, "City"), "Strasbourg");
  // One list of keywords per piece.
  size_t listed = 0;
  for (const auto& v : values)
    if (v.first == "Keywords") listed += 1 + std::count(v.second.begin(), v.second.end(), ',');
  EXPECT_EQ(listed, 3000u) << "every keyword";
  EXPECT_EQ(jpegtest::Value(values, "Artist"), "Jane Doe");
  EXPECT_EQ(jpegtest::Value(values, "Software"), "Tovanic");
  // The test sets no XResolution tag, so the saver has to supply this one.
  EXPECT_EQ(jpegtest::Value(values, "XResolution"), "72");
}

TEST(JpegSave, Thumbnails) {
  BitmapPtr b = FromPnm("photo.ppm");
  BitmapPtr thumb = FromPnm("small.ppm");
  TOVANIC_SetThumbnail(b.get(), thumb.get());
  {
    const auto app0 = SegmentsOf(Save(b.get(), 0, 90), 0xE0);
    ASSERT_EQ(app0.size(), 2u);
    const std::vector<uint8_t>& jfxx = app0[1].payload;
    ASSERT_GT(jfxx.size(), 6u);
    // The extension code 0x10 says that the thumbnail is itself stored as a JPEG stream.
    EXPECT_EQ(std::string(jfxx.begin(), jfxx.begin() + 6), "JFXX\0\x10"s);
    // The thumbnail is a bare stream at quality 100.
    const std::vector<uint8_t> stream(jfxx.begin() + 6, jfxx.end());
    // The main picture is saved at 90, so this also shows that its quality is not passed on to the
    // thumbnail.
    EXPECT_EQ(stream, Save(thumb.get(), 0x40000, 100));
  }
  // Noise at quality 100 takes more than one marker can hold.
  BitmapPtr noise(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, TOVANIC_ALPHA_NONE, 0, 200, 200, 24,
                                       0, 0, 0, 0));
  tntest::Rng rng(5);
  // Noise hardly compresses. A row is 200 pixels of 3 bytes, hence 600.
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 600; ++x)
      TOVANIC_GetScanLineTopDown(noise.get(), y)[x] = static_cast<uint8_t>(rng.next());
  TOVANIC_SetThumbnail(b.get(), noise.get());
  const size_t encoded = Save(noise.get(), 0x40000, 100).size();
  // 65527 is the 65533-byte payload less the 6 bytes of JFXX name and code. The thumbnail must
  // exceed it, or the warning below would not be provoked.
  ASSERT_GT(encoded, 65527u);
  MessageLog log;
  bool ok = false;
  const std::vector<uint8_t> jpeg = Save(b.get(), 0, 90, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(log.Texts(), std::vector<std::string>{
                             "Warning: attached thumbnail is " + std::to_string(encoded - 65527) +
                             " bytes larger than maximum supported size - Thumbnail saving aborted"});
  // The oversized thumbnail is dropped and the save goes on: the JFIF marker is left without its
  // extension.
  EXPECT_EQ(SegmentsOf(jpeg, 0xE0).size(), 1u);
}

TEST(JpegSave, ShortWriteFails) {
  BitmapPtr b(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, TOVANIC_ALPHA_NONE, 0, 120, 90, 24, 0,
                                   0, 0, 0));
  tntest::Rng rng(9);
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 360; ++x)
      TOVANIC_GetScanLineTopDown(b.get(), y)[x] = static_cast<uint8_t>(rng.next());
  const size_t full = Save(b.get(), 0, 90).size();
  // The file must span more than two 4096-byte blocks, so that the limits below fall into
  // different writes.
  ASSERT_GT(full, 2 * 4096u);
  // The limits sit around block edges: 4095 cuts the first write one byte short, 4096 lets it
  // through and fails the second at its start, and full - 1 spoils just the last write.
  for (size_t room : {size_t{0}, size_t{100}, size_t{4095}, size_t{4096}, size_t{10000}, full - 1}) {
    SCOPED_TRACE(room);
    jpegtest::LimitedSink stream;
    stream.room = room;
    MessageLog log;
    EXPECT_FALSE(Jpeg().save_proc(jpegtest::LimitedSink::Io(), b.get(), &stream, -1, 0, nullptr, 90));
    EXPECT_EQ(log.Texts(), std::vector<std::string>{"Output file write error --- out of disk space?"});
    EXPECT_EQ(codectest::Messages()[0].first, TOVANIC_FORMAT_JPEG);
    // The sink records the number of its first short call; being equal to the total means that
    // this call was also the last.
    EXPECT_EQ(stream.short_call, stream.calls) << "nothing is written after the short write";
  }
  jpegtest::LimitedSink stream;
  stream.room = full;
  EXPECT_TRUE(Jpeg().save_proc(jpegtest::LimitedSink::Io(), b.get(), &stream, -1, 0, nullptr, 90));
  // Adding 4095 rounds up, so a partly filled last block counts as a write: 10000 bytes would need
  // 3.
  EXPECT_EQ(stream.calls, static_cast<int>((full + 4095) / 4096)) << "4096-byte writes";
}

TEST(JpegSave, Refusals) {
  MessageLog log;
  const char* text = "only 32-bit, 24-bit highcolor or 8-bit greyscale/palette bitmaps can be saved as JPEG";
  struct Case {
    TOVANIC_IMAGE_TYPE type;
    int bpp;
  };
  for (const Case& c : {Case{TOVANIC_IT_BITMAP, 1}, Case{TOVANIC_IT_BITMAP, 4},
                        Case{TOVANIC_IT_BITMAP, 16}, Case{TOVANIC_IT_RGB16, 48},
                        Case{TOVANIC_IT_UINT16, 16}, Case{TOVANIC_IT_CMYKA, 40}}) {
    BitmapPtr b(TOVANIC_CreateBitmap(0, c.type, TOVANIC_ALPHA_NONE, 0, 8, 8, c.bpp, 0, 0, 0, 0));
    ASSERT_TRUE(b);
    bool ok = true;
    const std::vector<uint8_t> out = Save(b.get(), 0, 90, &ok);
    EXPECT_FALSE(ok) << c.bpp;
    // The refusal comes before any output, so the stream holds not even an SOI.
    EXPECT_TRUE(out.empty());
    // Messages pile up over the loop, so the newest one belongs to this case.
    EXPECT_EQ(codectest::Messages().back().second, text);
  }
  // Emptied so that the check below sees nothing but the two calls with a null argument, which
  // must fail without a message.
  codectest::Messages().clear();
  BitmapPtr b = FromPnm("small.ppm");
  TovanicIO io;
  SetMemoryIO(&io);
  // The bitmap pointer merely serves as a non-null handle; the call has to return before writing
  // to it.
  EXPECT_FALSE(Jpeg().save_proc(&io, nullptr, b.get(), -1, 0, nullptr, 90));
  EXPECT_FALSE(Jpeg().save_proc(&io, b.get(), nullptr, -1, 0, nullptr, 90));
  EXPECT_TRUE(codectest::Messages().empty());

  // Through the routing a 1-bit bitmap is converted to 24 bits first.
  BitmapPtr bits(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, TOVANIC_ALPHA_NONE, 0, 8, 8, 1, 0, 0, 0, 0));
  TovanicMemory* stream = TOVANIC_OpenMemory(nullptr, 0);
  // The plugin itself refused this depth in the loop above, so success shows that the conversion
  // happens before save_proc is reached.
  EXPECT_TRUE(TOVANIC_SaveToHandle(TOVANIC_FORMAT_JPEG, bits.get(), nullptr, stream, 0, 90));
  TOVANIC_CloseMemory(stream);
}

}  // namespace
