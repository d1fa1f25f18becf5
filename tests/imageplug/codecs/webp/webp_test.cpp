// WebP plug-in: loads equal to dwebp, container metadata, animation, stream offsets; saves
// checked by webpinfo, webpmux, dwebp and against cwebp's bitstream; robustness sweep.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LoadSave.h"
#include "imageplug/core/MetadataStore.h"
#include "tests/imageplug/codecs/plugin_harness.h"

namespace {

using codectest::BitmapPtr;
using codectest::MessageLog;

// The static is filled once, on the first call, so the Python generator runs a single time for the
// whole test program. A script that exits non-zero is reported in whichever test called first. The
// path is returned even then, so later failures to read fixtures can stem from that one.
const std::string& Dir() {
  static const std::string dir = [] {
    const std::string d = tntest::TempPath("webp_fixtures");
    EXPECT_EQ(tntest::Run(std::string(tntest::kPython) + " " +
                          tntest::Quote(std::string(TN_SOURCE_DIR) +
                                        "/tests/imageplug/codecs/webp/webp_fixtures.py") +
                          " " + tntest::Quote(d)),
              0);
    return d;
  }();
  return dir;
}

// Goes through Dir(), so the first call of File() may also generate the fixtures.
std::vector<uint8_t> File(const std::string& name) { return tntest::ReadFile(Dir() + "/" + name); }

// Built on first use and shared by the tests that call the plug-in's procedures directly, so
// InitWEBP fills the table once.
const Plugin& Webp() {
  static const Plugin plugin = codectest::MakePlugin(InitWEBP, TOVANIC_FORMAT_WEBP);
  return plugin;
}

// Open, Load and Close over a memory stream positioned at `offset`.
BitmapPtr Load(const std::vector<uint8_t>& bytes, int flags = 0, int64_t offset = 0) {
  // The stream is opened on a local copy that stays in scope until after TOVANIC_CloseMemory, and
  // the caller's const bytes are left alone.
  std::vector<uint8_t> copy(bytes);
  TovanicMemory* stream = codectest::OpenBytes(copy);
  TovanicIO io;
  SetMemoryIO(&io);
  // The seek has to come before open_proc, because the plug-in is meant to take the current
  // position as the start of the file. With offset 100 it must not read from byte 0.
  TOVANIC_SeekMemory(stream, offset, SEEK_SET);
  // The handle from open_proc must reach both load_proc and close_proc. The arguments true, false
  // mark a read here, while Save passes false, false.
  void* mux = Webp().open_proc(&io, stream, true, false);
  BitmapPtr b(Webp().load_proc(&io, stream, 0, flags, mux, nullptr));
  // Runs also when load_proc gave no bitmap, so damaged input still releases the handle. It takes
  // the stream as an argument and therefore has to precede TOVANIC_CloseMemory.
  Webp().close_proc(&io, stream, mux);
  TOVANIC_CloseMemory(stream);
  return b;
}

// Open, Save and Close into a growing memory stream.
std::vector<uint8_t> Save(TovanicBitmap* b, int flags, double quality, bool* ok,
                          TovanicIO* io = nullptr) {
  TovanicMemory* stream = TOVANIC_OpenMemory(nullptr, 0);
  TovanicIO memory;
  SetMemoryIO(&memory);
  // A caller's io replaces the memory functions for open, save and close alike. The handle is
  // still a memory stream, so a custom io should start from SetMemoryIO and change single
  // functions, as the refused write in SizesFormatsAndRowOrder does.
  if (io == nullptr) io = &memory;
  void* mux = Webp().open_proc(io, stream, false, false);
  *ok = Webp().save_proc(io, b, stream, 0, flags, mux, quality);
  Webp().close_proc(io, stream, mux);
  // Copied after close_proc, so anything written while closing is included, and before
  // TOVANIC_CloseMemory ends the stream. A failed save also returns whatever was written so far,
  // which is why success is reported through ok and not by an empty vector.
  std::vector<uint8_t> out(stream->data, stream->data + stream->length);
  TOVANIC_CloseMemory(stream);
  return out;
}

// Writing the same name again replaces the earlier file, so a path is only good until the name is
// reused.
std::string WriteTemp(const std::string& name, const std::vector<uint8_t>& data) {
  const std::string path = tntest::TempPath(name);
  tntest::WriteFile(path, data);
  return path;
}

// A PAM (P7) with 8-bit samples: width, height, depth and samples.
struct Pam {
  int width = 0, height = 0, depth = 0;
  std::vector<uint8_t> samples;
  // Samples are interleaved and rows run from the top without padding. With width 61 and depth 4,
  // at(2, 1, 3) reads index (1 * 61 + 2) * 4 + 3 = 255. The cast makes the product size_t before
  // it can overflow an int.
  int at(int x, int y, int c) const { return samples[(static_cast<size_t>(y) * width + x) * depth + c]; }
};

bool ReadPam(const std::vector<uint8_t>& data, Pam* pam) {
  const std::string text(data.begin(), data.end());
  // The samples begin right after this line, so its position splits the text header from the
  // binary part. Without it the input is refused, as is data that does not start with the P7 line.
  const size_t end = text.find("ENDHDR\n");
  if (text.compare(0, 3, "P7\n") != 0 || end == std::string::npos) return false;
  // Cuts out the text between the three bytes of the magic line and ENDHDR, so that no sample byte
  // can be parsed as a key.
  std::istringstream head(text.substr(3, end - 3));
  std::string key;
  int maxval = 0;
  // The header is read as pairs of key and value. A key that is not one of the four, such as
  // TUPLTYPE, has its value read into key and dropped, which keeps the next read on a key.
  while (head >> key) {
    if (key == "WIDTH") head >> pam->width;
    else if (key == "HEIGHT") head >> pam->height;
    else if (key == "DEPTH") head >> pam->depth;
    else if (key == "MAXVAL") head >> maxval;
    else head >> key;
  }
  const size_t size = static_cast<size_t>(pam->width) * pam->height * pam->depth;
  // The 7 is the length of "ENDHDR\n". As maxval starts at 0, a header without MAXVAL is refused
  // too. Data shorter than the promised samples fails here, before the copy below could run past
  // its end, while extra bytes at the end are ignored.
  if (maxval != 255 || data.size() < end + 7 + size) return false;
  pam->samples.assign(data.begin() + end + 7, data.begin() + end + 7 + size);
  return true;
}

// dwebp's decoding of a file as a PAM (R, G, B, A).
bool Dwebp(const std::vector<uint8_t>& webp, Pam* pam) {
  // The counter gives every call its own input and output name, so a result left by an earlier
  // call cannot be taken for the new one.
  static int n = 0;
  const std::string in = WriteTemp("dwebp_in_" + std::to_string(++n) + ".webp", webp);
  const std::string out = in + ".pam";
  if (tntest::Run("dwebp -quiet " + tntest::Quote(in) + " -pam -o " + tntest::Quote(out)) != 0)
    return false;
  return ReadPam(tntest::ReadFile(out), pam);
}

// Mismatching samples between a 24- or 32-bit bitmap (B, G, R(, A)) and a PAM; -1 for sizes.
// With alpha, the colour of fully transparent pixels is not compared (the lossless encoder
// does not keep it).
int Mismatches(TovanicBitmap* b, const Pam& pam, bool alpha) {
  // A count of mismatches is 0 or more, so -1 cannot be mistaken for one, and a test expecting 0
  // fails on wrong sizes as well.
  if (TOVANIC_GetWidth(b) != pam.width || TOVANIC_GetHeight(b) != pam.height) return -1;
  const int bytes = TOVANIC_GetBPP(b) / 8;
  int bad = 0;
  for (int y = 0; y < pam.height; ++y) {
    // The top-down accessor pairs row y with PAM row y even though the bitmap is stored bottom-up.
    const uint8_t* row = TOVANIC_GetScanLineTopDown(b, y);
    for (int x = 0; x < pam.width; ++x) {
      const uint8_t* p = row + x * bytes;
      // Alpha is counted before the skip below, so a pixel that wrongly became transparent still
      // shows up. A pixel wrong in both alpha and colour adds 2, one wrong in several colour
      // channels adds 1 for them.
      if (alpha) bad += p[3] != pam.at(x, y, 3);
      if (alpha && p[3] == 0) continue;
      // The bitmap holds B, G, R and the PAM holds R, G, B, hence index 0 is compared with channel
      // 2 and index 2 with channel 0.
      bad += p[0] != pam.at(x, y, 2) || p[1] != pam.at(x, y, 1) || p[2] != pam.at(x, y, 0);
    }
  }
  return bad;
}

// Gives "<absent>" when the tag does not exist, so a missing tag fails a text comparison with a
// readable message and differs from a tag that is there but empty.
std::string TagText(TOVANIC_MDMODEL model, TovanicBitmap* b, const char* key) {
  TovanicMetadata* tag = nullptr;
  if (!TOVANIC_GetMetadata(model, b, key, &tag) || tag == nullptr) return "<absent>";
  // The length decides where the text ends, as a tag need not be terminated: MetadataChunks stores
  // its XMP without a final zero and Make with one. Stripping trailing zeros afterwards lets both
  // compare equal to the plain string.
  std::string text(static_cast<const char*>(TOVANIC_GetTagValue(tag)), TOVANIC_GetTagLength(tag));
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// ---- Load ------------------------------------------------------------------------------------

TEST(WebpLoad, EqualsDwebp) {
  const struct {
    const char* name;
    int bpp;
  } cases[] = {{"lossy", 24}, {"lossless", 24}, {"alpha", 32}, {"alpha_lossless", 32}, {"meta", 24}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BitmapPtr b = Load(File(std::string(c.name) + ".webp"));
    ASSERT_TRUE(b);
    EXPECT_EQ(TOVANIC_GetBPP(b.get()), c.bpp);
    EXPECT_EQ(TOVANIC_GetImageType(b.get()), TOVANIC_IT_BITMAP);
    Pam pam;
    ASSERT_TRUE(ReadPam(File(std::string(c.name) + ".pam"), &pam));
    // Alpha may only be compared for 32-bit bitmaps. In a 24-bit row p[3] would be the blue of the
    // next pixel, or lie past the last one.
    EXPECT_EQ(Mismatches(b.get(), pam, c.bpp == 32), 0);
  }
  // Through the routing (Open, Load, Close).
  std::vector<uint8_t> bytes = File("alpha.webp");
  TovanicMemory* stream = TOVANIC_OpenMemory(bytes.data(), static_cast<uint32_t>(bytes.size()));
  BitmapPtr routed(TOVANIC_LoadFromMemory(TOVANIC_FORMAT_WEBP, stream, false, false, false,
                                          false, false, nullptr, 1.0f));
  TOVANIC_CloseMemory(stream);
  // Proves that the format constant leads to the same plug-in without the test calling its
  // procedures by hand, and the check below that 32-bit results are marked as straight alpha.
  ASSERT_TRUE(routed);
  EXPECT_EQ(TOVANIC_GetAlphaType(routed.get()), TOVANIC_ALPHA_STRAIGHT);
}

TEST(WebpLoad, ContainerMetadata) {
  // Both passes expect the same size, profile and tags. Only the presence of pixels differs, so a
  // header-only load may skip decoding but not the metadata chunks.
  for (int flags : {0, TOVANIC_LOAD_HEADER_ONLY}) {
    SCOPED_TRACE(flags);
    BitmapPtr b = Load(File("meta.webp"), flags);
    ASSERT_TRUE(b);
    EXPECT_EQ(TOVANIC_HasPixels(b.get()), flags == 0);
    EXPECT_EQ(TOVANIC_GetWidth(b.get()), 61);
    const std::vector<uint8_t> icc = File("icc.icc");
    // Has to stop the test on a difference, because the memcmp below reads icc.size() bytes from
    // the bitmap's profile.
    ASSERT_EQ(TOVANIC_GetICCProfileLength(b.get()), icc.size());
    EXPECT_EQ(memcmp(TOVANIC_GetICCProfileData(b.get()), icc.data(), icc.size()), 0);
    const std::vector<uint8_t> xmp = File("xmp.xml");
    EXPECT_EQ(TagText(TOVANIC_MD_XMP, b.get(), "XMLPacket"), std::string(xmp.begin(), xmp.end()));
    EXPECT_EQ(TagText(TOVANIC_MD_EXIF_MAIN, b.get(), "Make"), "Tovanic Test");
    EXPECT_EQ(TagText(TOVANIC_MD_EXIF_MAIN, b.get(), "Model"), "Model 9");
    EXPECT_EQ(TagText(TOVANIC_MD_EXIF_EXIF, b.get(), "DateTimeOriginal"), "2022:05:06 07:08:09");
  }
}

// EXIF chunks of other writers hold the TIFF data without the "Exif" header; the tags must
// read as exiftool reports them.
TEST(WebpLoad, ExifOfOtherWriters) {
  for (const char* name : {"exif_cwebp.webp", "exif_webpmux.webp", "exif_exiftool.webp"}) {
    SCOPED_TRACE(name);
    const std::string path = Dir() + "/" + name;
    BitmapPtr b = Load(tntest::ReadFile(path));
    ASSERT_TRUE(b);
    const struct {
      TOVANIC_MDMODEL model;
      const char* key;
    } tags[] = {{TOVANIC_MD_EXIF_MAIN, "Make"},
                {TOVANIC_MD_EXIF_MAIN, "Model"},
                {TOVANIC_MD_EXIF_EXIF, "DateTimeOriginal"}};
    for (const auto& t : tags) {
      // With -s three times exiftool prints the bare value and a line feed, so the output can be
      // compared without cutting off a tag name.
      std::string expected =
          tntest::RunOutput("exiftool -s -s -s -EXIF:" + std::string(t.key) + " " + tntest::Quote(path));
      // An empty answer means exiftool found no such tag. The test must end here, since pop_back
      // on an empty string is undefined.
      ASSERT_FALSE(expected.empty()) << t.key;
      expected.pop_back();  // the line feed
      EXPECT_EQ(TagText(t.model, b.get(), t.key), expected) << t.key;
    }
  }
}

TEST(WebpLoad, FirstFrameAndStreamOffset) {
  BitmapPtr anim = Load(File("anim.webp"));
  ASSERT_TRUE(anim);
  tntest::Pnm frame;
  const std::string ppm = tntest::TempPath("frame1.ppm");
  // The frame's source picture is turned into a PPM, so the expected pixels do not come from a
  // WebP decoder.
  ASSERT_EQ(tntest::Run(std::string(tntest::kConvert) + " " + tntest::Quote(Dir() + "/frame1.png") +
                        " " + tntest::Quote(ppm)),
            0);
  ASSERT_TRUE(tntest::ReadPnm(ppm, &frame));
  // The loops below take their bounds from the source frame, so a different width has to stop the
  // test before pixels are read.
  ASSERT_EQ(TOVANIC_GetWidth(anim.get()), frame.width);
  int bad = 0;
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) {
      const codectest::Rgb p = codectest::PixelRgb(anim.get(), x, y);
      bad += p.r != frame.at(x, y, 0) || p.g != frame.at(x, y, 1) || p.b != frame.at(x, y, 2);
    }
  EXPECT_EQ(bad, 0);

  // A stream whose file starts at offset 100 of the buffer is read from there.
  std::vector<uint8_t> bytes(100, 0x52);
  const std::vector<uint8_t> file = File("lossless.webp");
  bytes.insert(bytes.end(), file.begin(), file.end());
  BitmapPtr b = Load(bytes, 0, 100);
  ASSERT_TRUE(b);
  Pam pam;
  ASSERT_TRUE(ReadPam(File("lossless.pam"), &pam));
  EXPECT_EQ(Mismatches(b.get(), pam, false), 0);
  // From offset 0 the same buffer starts with 0x52 filler, the letter R repeated, and not with a
  // RIFF header. The load must give nothing, which shows that the success above came from the
  // seek.
  EXPECT_FALSE(Load(bytes, 0, 0));
}

TEST(WebpLoad, Validate) {
  EXPECT_TRUE(codectest::ValidateBytes(Webp(), File("lossy.webp")));
  // A RIFF container alone is not enough: the form type at bytes 8 to 11 has to be checked too,
  // and here it is WAVE. The next case ends before that field, so the length matters as well.
  EXPECT_FALSE(codectest::ValidateBytes(Webp(), {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}));
  EXPECT_FALSE(codectest::ValidateBytes(Webp(), {'R', 'I', 'F', 'F'}));
}

// ---- Save ------------------------------------------------------------------------------------

// The picture of photo.png as a bottom-up 24- or 32-bit bitmap (alpha from photo_alpha.png).
BitmapPtr Picture(bool alpha, int alphaType = TOVANIC_ALPHA_STRAIGHT) {
  Pam pam;
  const std::vector<uint8_t> png = File(alpha ? "photo_alpha.png" : "photo.png");
  const std::string pamPath = tntest::TempPath(alpha ? "src_alpha.pam" : "src.pam");
  // The PAM: prefix sets the output format whatever the file is called. Turning alpha off for the
  // 24-bit picture leaves only colour in the samples.
  EXPECT_EQ(tntest::Run(std::string(tntest::kConvert) + " " +
                        tntest::Quote(Dir() + (alpha ? "/photo_alpha.png" : "/photo.png")) +
                        (alpha ? "" : " -alpha off") + " " + tntest::Quote("PAM:" + pamPath)),
            0);
  EXPECT_TRUE(ReadPam(tntest::ReadFile(pamPath), &pam));
  // The pixels are the same for each alphaType; only the label on the bitmap changes.
  // AlphaOnlyWhenStraight depends on that.
  BitmapPtr b(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, alphaType, 0, pam.width, pam.height,
                                   alpha ? 32 : 24, 0, 0, 0, 0));
  for (int y = 0; y < pam.height; ++y) {
    // Filling through the top-down accessor puts PAM row 0 at the top of the picture, wherever
    // that row lies in memory.
    uint8_t* row = TOVANIC_GetScanLineTopDown(b.get(), y);
    for (int x = 0; x < pam.width; ++x) {
      uint8_t* p = row + x * (alpha ? 4 : 3);
      p[0] = static_cast<uint8_t>(pam.at(x, y, 2));
      p[1] = static_cast<uint8_t>(pam.at(x, y, 1));
      p[2] = static_cast<uint8_t>(pam.at(x, y, 0));
      if (alpha) p[3] = static_cast<uint8_t>(pam.at(x, y, 3));
    }
  }
  return b;
}

// The bytes of the first image chunk ("VP8 " or "VP8L") and its type.
std::string ImageChunk(const std::vector<uint8_t>& webp, std::vector<uint8_t>* payload) {
  // The first 12 bytes are "RIFF", the file size and "WEBP"; chunks start after them.
  size_t p = 12;
  while (p + 8 <= webp.size()) {
    const std::string type(webp.begin() + p, webp.begin() + p + 4);
    // The chunk size is little-endian. The top byte is widened before its shift, because a value
    // of 128 or more shifted by 24 would not fit a signed int.
    const uint32_t n = webp[p + 4] | webp[p + 5] << 8 | webp[p + 6] << 16 |
                       static_cast<uint32_t>(webp[p + 7]) << 24;
    if (type == "VP8 " || type == "VP8L") {
      payload->assign(webp.begin() + p + 8, webp.begin() + p + 8 + n);
      return type;
    }
    // Steps over the 8-byte header, the payload and the pad byte that follows an odd size: n = 5
    // advances by 8 + 5 + 1 = 14, n = 6 also by 14. If no image chunk turns up, payload keeps its
    // old content.
    p += 8 + n + (n & 1);
  }
  return "<none>";
}

// Lossless from quality 100; lossy below with the quality clamped to 0..100: the bitstream
// is the one cwebp writes with the same settings (method 0, the flags' low bits).
TEST(WebpSave, QualityChoosesTheEncoding) {
  BitmapPtr b = Picture(false);
  const std::string png = Dir() + "/photo.png";
  // The value 250 must act like 100 and -3 like 0, so both ends of the clamp are covered. 99.5
  // shows that the fraction reaches the encoder and that lossless does not begin before 100.
  const struct {
    double quality;
    const char* type;
    const char* cwebp;
  } cases[] = {{100, "VP8L", "-lossless -q 75"},
               {250, "VP8L", "-lossless -q 75"},
               {99.5, "VP8 ", "-q 99.5"},
               {-3, "VP8 ", "-q 0"},
               {80, "VP8 ", "-q 80"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quality);
    bool ok = false;
    const std::vector<uint8_t> ours = Save(b.get(), 0, c.quality, &ok);
    ASSERT_TRUE(ok);
    // Only the image chunks are compared, so differences in the container around them do not
    // matter. Equal bytes mean equal encoder settings, a stricter test than comparing decoded
    // pixels.
    std::vector<uint8_t> ourChunk, theirChunk;
    EXPECT_EQ(ImageChunk(ours, &ourChunk), c.type);
    const std::string out = tntest::TempPath("cwebp.webp");
    ASSERT_EQ(tntest::Run(std::string("cwebp -quiet -m 0 ") + c.cwebp + " " + tntest::Quote(png) +
                          " -o " + tntest::Quote(out)),
              0);
    ImageChunk(tntest::ReadFile(out), &theirChunk);
    EXPECT_TRUE(ourChunk == theirChunk) << ourChunk.size() << " vs " << theirChunk.size();
    const std::string info =
        tntest::RunOutput("webpinfo " + tntest::Quote(WriteTemp("q.webp", ours)));
    EXPECT_NE(info.find(std::string("Chunk ") + c.type), std::string::npos) << info;
    Pam back;
    ASSERT_TRUE(Dwebp(ours, &back));
    // Pixel equality can be asked only of the lossless cases; the lossy ones just have to be
    // decodable by dwebp.
    if (c.quality >= 100) {
      EXPECT_EQ(Mismatches(b.get(), back, false), 0);
    }
  }
}

TEST(WebpSave, AlphaOnlyWhenStraight) {
  const struct {
    int alphaType;
    bool alpha;
  } cases[] = {{TOVANIC_ALPHA_STRAIGHT, true},
               {TOVANIC_ALPHA_PREMULTIPLIED, false},
               {TOVANIC_ALPHA_NONE, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alphaType);
    BitmapPtr b = Picture(true, c.alphaType);
    bool ok = false;
    // Quality 100 selects lossless, so the comparisons below can demand exact samples.
    const std::vector<uint8_t> ours = Save(b.get(), 0, 100, &ok);
    ASSERT_TRUE(ok);
    const std::string info = tntest::RunOutput("webpinfo " + tntest::Quote(WriteTemp("a.webp", ours)));
    EXPECT_EQ(info.find("Alpha: 1") != std::string::npos, c.alpha) << info;
    Pam back;
    ASSERT_TRUE(Dwebp(ours, &back));
    // Lossless: colour and alpha exact, or colour exact and every pixel opaque.
    if (c.alpha) {
      EXPECT_EQ(Mismatches(b.get(), back, true), 0);
    } else {
      // Alpha is left out of the comparison and the colour of every pixel counts, also where the
      // source alpha is 0: without an alpha channel in the file, no colour may be dropped. Opacity
      // is then checked on the decoded side alone.
      EXPECT_EQ(Mismatches(b.get(), back, false), 0);
      int opaque = 0;
      for (int y = 0; y < back.height; ++y)
        for (int x = 0; x < back.width; ++x) opaque += back.at(x, y, 3) == 255;
      EXPECT_EQ(opaque, back.width * back.height);
    }
  }
}

TEST(WebpSave, MetadataChunks) {
  BitmapPtr b = Picture(false);
  const std::vector<uint8_t> icc = File("icc.icc");
  TOVANIC_CreateICCProfile(b.get(), "", icc.data(), static_cast<int>(icc.size()));
  const std::string xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
  TovanicMetadata* tag = TOVANIC_CreateTag();
  TOVANIC_SetTagKey(tag, "XMLPacket");
  TOVANIC_SetTagType(tag, TOVANIC_MDT_ASCII);
  // The XMP packet is counted without a terminator, whereas Make below counts one: "Our Make" has
  // 8 characters and is stored with length 9, as EXIF text includes its final zero.
  TOVANIC_SetTagCount(tag, static_cast<uint32_t>(xmp.size()));
  TOVANIC_SetTagLength(tag, static_cast<uint32_t>(xmp.size()));
  TOVANIC_SetTagValue(tag, xmp.c_str());
  TOVANIC_SetMetadata(TOVANIC_MD_XMP, b.get(), "XMLPacket", tag);
  TOVANIC_DeleteTag(tag);
  const std::string make = "Our Make";
  tag = TOVANIC_CreateTag();
  TOVANIC_SetTagKey(tag, "Make");
  TOVANIC_SetTagID(tag, 0x10F);
  TOVANIC_SetTagType(tag, TOVANIC_MDT_ASCII);
  TOVANIC_SetTagCount(tag, static_cast<uint32_t>(make.size() + 1));
  TOVANIC_SetTagLength(tag, static_cast<uint32_t>(make.size() + 1));
  TOVANIC_SetTagValue(tag, make.c_str());
  TOVANIC_SetMetadata(TOVANIC_MD_EXIF_MAIN, b.get(), "Make", tag);
  TOVANIC_DeleteTag(tag);

  bool ok = false;
  // The low bits of the flags select method 4, and quality 75 makes the image lossy; the metadata
  // has to survive regardless of the image coding.
  const std::string path = WriteTemp("meta_out.webp", Save(b.get(), 4, 75, &ok));
  ASSERT_TRUE(ok);
  const std::string info = tntest::RunOutput("webpmux -info " + tntest::Quote(path));
  // The whole feature line is matched, so a missing chunk or an additional feature between these
  // would fail.
  EXPECT_NE(info.find("Features present: ICC profile EXIF metadata XMP metadata"), std::string::npos)
      << info;
  const std::string got = tntest::TempPath("got.icc");
  ASSERT_EQ(tntest::Run("webpmux -get icc " + tntest::Quote(path) + " -o " + tntest::Quote(got)), 0);
  // Has to be compared now, because the XMP extraction below writes to the same path.
  EXPECT_TRUE(tntest::ReadFile(got) == icc);
  ASSERT_EQ(tntest::Run("webpmux -get xmp " + tntest::Quote(path) + " -o " + tntest::Quote(got)), 0);
  const std::vector<uint8_t> gotXmp = tntest::ReadFile(got);
  EXPECT_EQ(std::string(gotXmp.begin(), gotXmp.end()), xmp);
  EXPECT_EQ(tntest::RunOutput("exiftool -s -s -s -EXIF:Make " + tntest::Quote(path)), make + "\n");
  // And our own load reads them back.
  BitmapPtr back = Load(tntest::ReadFile(path));
  ASSERT_TRUE(back);
  EXPECT_EQ(TagText(TOVANIC_MD_EXIF_MAIN, back.get(), "Make"), make);
  EXPECT_EQ(TOVANIC_GetICCProfileLength(back.get()), icc.size());
}

TEST(WebpSave, SizesFormatsAndRowOrder) {
  MessageLog log;
  bool ok = false;
  // 16383, or 2^14 - 1, is the largest side WebP allows, so this pair of bitmaps tests both sides
  // of the limit.
  BitmapPtr wide(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, 16383, 100, 24, 0, 0, 0, 0));
  const std::vector<uint8_t> file = Save(wide.get(), 0, 50, &ok);
  EXPECT_TRUE(ok);
  Pam pam;
  EXPECT_TRUE(Dwebp(file, &pam));
  EXPECT_EQ(pam.width, 16383);
  BitmapPtr wider(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, 16384, 100, 24, 0, 0, 0, 0));
  Save(wider.get(), 0, 50, &ok);
  EXPECT_FALSE(ok);
  // The list was not cleared since the log was created, so exactly one entry also proves that the
  // save at the limit reported nothing.
  EXPECT_EQ(log.Texts(), std::vector<std::string>{"Unsupported image size: width x height = 16384 x 100"});

  // The log reads this shared list. Without clearing it the texts of the previous step would still
  // stand in front of the expected one.
  codectest::Messages().clear();
  BitmapPtr grey(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 0, 0, 8, 8, 8, 0, 0, 0, 0));
  Save(grey.get(), 0, 50, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(log.Texts(), std::vector<std::string>{"Unsupported format"});

  // The rows of a bottom-up bitmap are in order after a save, failed or not (method 7 is
  // refused by the encoder's configuration check).
  BitmapPtr b = Picture(true);
  // Cloned before any save as the reference for both memcmp checks, one after a refused save and
  // one after a successful one.
  BitmapPtr before(TOVANIC_Clone(b.get()));
  codectest::Messages().clear();
  Save(b.get(), 7, 50, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(log.Texts(), std::vector<std::string>{"Failed to initialize encoder"});
  EXPECT_EQ(memcmp(TOVANIC_GetBits(b.get()), TOVANIC_GetBits(before.get()),
                   TOVANIC_GetStride(b.get()) * TOVANIC_GetHeight(b.get())),
            0);
  // The low bits ask for method 2. Were 0x8 counted into the method, it would be 10, above
  // libwebp's highest method 6, and the save would be refused.
  const std::vector<uint8_t> good = Save(b.get(), 0x8 | 2, 100, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(memcmp(TOVANIC_GetBits(b.get()), TOVANIC_GetBits(before.get()),
                   TOVANIC_GetStride(b.get()) * TOVANIC_GetHeight(b.get())),
            0);
  ASSERT_TRUE(Dwebp(good, &pam));
  EXPECT_EQ(Mismatches(b.get(), pam, true), 0);  // top row first

  // A write that fails.
  codectest::Messages().clear();
  TovanicIO refusing;
  SetMemoryIO(&refusing);
  // Replaces the write function after SetMemoryIO has filled the table, as the other order would
  // undo it. Returning 0 reports that no element was written. The lambda captures nothing, which
  // lets it convert to a plain function pointer.
  refusing.write_proc = [](void*, unsigned, unsigned, void*) -> unsigned { return 0; };
  Save(b.get(), 0, 50, &ok, &refusing);
  EXPECT_FALSE(ok);
  EXPECT_EQ(log.Texts(), std::vector<std::string>{"Failed to write webp output file"});
}

TEST(WebpLoad, RobustnessSweep) {
  // Messages are switched off for the sweep, whose many damaged loads are judged only by coming
  // back.
  TOVANIC_SetOutputMessage(nullptr);
  for (const char* name : {"alpha.webp", "meta.webp", "anim.webp", "alpha_lossless.webp"}) {
    const std::vector<uint8_t> bytes = File(name);
    // Cuts at 0, 3, 6 bytes and so on, always shorter than the file. The results are dropped on
    // purpose: a truncated file may load or fail, but must not crash.
    for (size_t n = 0; n < bytes.size(); n += 3) Load(std::vector<uint8_t>(bytes.begin(), bytes.begin() + n));
    // A fixed seed, set anew for each file, makes a failure repeatable and independent of the
    // files before it.
    tntest::Rng rng(31);
    for (int i = 0; i < 150; ++i) {
      std::vector<uint8_t> damaged(bytes);
      // One to four bytes are replaced. Two changes may hit the same place and a new value may
      // equal the old one, so a round can leave the file as it was.
      const int changes = 1 + static_cast<int>(rng.below(4));
      for (int k = 0; k < changes; ++k)
        damaged[rng.below(static_cast<uint32_t>(damaged.size()))] = static_cast<uint8_t>(rng.below(256));
      Load(damaged);
      // The header-only path gets the same bytes, since it has to cope with damaged chunks too.
      Load(damaged, TOVANIC_LOAD_HEADER_ONLY);
    }
  }
}

}  // namespace
