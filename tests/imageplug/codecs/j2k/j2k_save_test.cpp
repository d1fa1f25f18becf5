// Saves through the J2K, JP2 and JP2STREAM plug-ins, read back with opj_dump and
// opj_decompress.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "imageplug/codecs/plugin_harness.h"
#include "imageplug/core/LoadSave.h"
#include "j2k_test_kit.h"

namespace {

using namespace j2ktest;
using codectest::MessageLog;

// A picture with gradients, a disc and noise, blue-green-red(-alpha) or 16-bit words.
BitmapPtr Picture(int width, int height, TOVANIC_IMAGE_TYPE type, int bpp, int alphaType = 0) {
  BitmapPtr b(TOVANIC_CreateBitmap(0, type, alphaType, 0, width, height, bpp, 0, 0, 0, 0));
  // The seed depends only on the size and bit depth, so the same call draws the same noise in
  // every run and a failure can be repeated.
  tntest::Rng rng(static_cast<uint64_t>(width * 131 + height * 7 + bpp));
  const bool wide = type != TOVANIC_IT_BITMAP;
  const int channels = wide ? bpp / 16 : bpp / 8;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = TOVANIC_GetScanLineTopDown(b.get(), y);
    for (int x = 0; x < width; ++x) {
      // The disc's squared radius is a sixteenth of the area: at 160 by 120 that is 1200, a radius
      // of about 34 pixels around (80, 40).
      const bool disc = (x - width / 2) * (x - width / 2) + (y - height / 3) * (y - height / 3) <
                        width * height / 16;
      for (int c = 0; c < channels; ++c) {
        // Inside the disc the channels are flat at 40, 100 and 160. Outside, two ramps are
        // averaged, and the one along x gets steeper with c, so v can pass 255 here and relies on
        // the clamp below.
        int v = disc ? 40 + 60 * c : (x * (c + 2) * 255 / width + y * 255 / height) / 2;
        // The ramp falls from 255 at the left edge to about 60 at the right (255 - 44 * 200 / 45 =
        // 60 for 45 pixels), so alpha stays well above zero even after the noise.
        if (c == 3) v = 255 - x * 200 / width;  // alpha: a ramp
        // The clamp comes after the noise of up to 4 levels either way; clamping first would let
        // the cast to a byte wrap around at the ends of the range.
        v = std::min(255, std::max(0, v + static_cast<int>(rng.below(9)) - 4));
        // Multiplying by 257 repeats the byte in both halves of the word, and x % 7 then makes the
        // low byte differ from the high one, so a save that kept only eight bits would show up.
        if (wide)
          reinterpret_cast<uint16_t*>(row)[x * channels + c] = static_cast<uint16_t>(v * 257 + x % 7);
        else
          row[x * channels + c] = static_cast<uint8_t>(v);
      }
    }
  }
  return b;
}

// Largest difference between a bitmap and the tool's decode of what we wrote; 8-bit colour
// is stored blue first, 16-bit colour red first.
int MaxDifference(TovanicBitmap* bitmap, const std::vector<Plane>& planes, size_t used) {
  // The count is compared first, so planes[0] is not touched when the tool failed and returned an
  // empty list. The -1 can't be mistaken for a perfect match, which is 0.
  if (planes.size() != used || planes[0].width != TOVANIC_GetWidth(bitmap) ||
      planes[0].height != TOVANIC_GetHeight(bitmap))
    return -1;
  const bool wide = bitmap->image_type != TOVANIC_IT_BITMAP;
  int worst = 0;
  for (int y = 0; y < planes[0].height; ++y)
    for (int x = 0; x < planes[0].width; ++x)
      for (size_t c = 0; c < used; ++c) {
        // With three or more 8-bit channels, stored channel 0 (blue) is compared with plane 2 and
        // channel 2 with plane 0; alpha, a single grey channel and 16-bit words keep their index.
        const size_t k = !wide && used >= 3 && c < 3 ? 2 - c : c;
        worst = std::max(worst, std::abs(Stored(bitmap, x, y, static_cast<int>(c)) -
                                         planes[k].at(x, y)));
      }
  return worst;
}

// One row of the parameter test: the first group of fields drives Picture and Save, the last three
// are what the written file must show.
struct SaveCase {
  const char* what;
  int format;
  int bpp;
  // Handed to Picture as the bitmap's alpha type. With 0, the 32-bit rows expect a fourth
  // component from J2K and JP2, but not from JP2STREAM.
  int alpha;
  int flags;
  int components;  // in the file
  int mct;
  double ratio;  // the file's size against the picture's samples (0: not checked)
};

// Rate, layers, components and colour transform, as opj_dump reads them.
TEST(J2KSave, ParametersReadByTheTools) {
  // Small flag values are the ratio itself, and 0 stands for 16. The 0x800 row has ratio 0, which
  // skips the size check.
  const SaveCase cases[] = {
      {"flags 0: ratio 16", kJ2K, 24, 2, 0, 3, 1, 16},
      {"flags 40: ratio 40", kJ2K, 24, 2, 40, 3, 1, 40},
      {"JP2 file, ratio 16", kJP2, 24, 2, 0, 3, 1, 16},
      {"alpha kept, no transform", kJ2K, 32, 0, 0, 4, 0, 16},
      {"alpha kept in JP2", kJP2, 32, 0, 0, 4, 0, 16},
      {"stream drops alpha", kJP2Stream, 32, 0, 0, 3, 1, 16},
      {"stream 0x800: no transform", kJP2Stream, 32, 0, 0x800, 3, 0, 0},
      {"stream 0x4000: ratio 512", kJP2Stream, 32, 0, 0x4000, 3, 0, 512},
      {"stream ratio 20", kJP2Stream, 24, 2, 20, 3, 1, 20},
  };
  const int width = 160, height = 120;
  for (const SaveCase& c : cases) {
    SCOPED_TRACE(c.what);
    BitmapPtr b = Picture(width, height, TOVANIC_IT_BITMAP, c.bpp, c.alpha);
    bool ok = false;
    const std::vector<uint8_t> out = Save(c.format, b.get(), c.flags, &ok);
    ASSERT_TRUE(ok);
    const std::string ext = c.format == kJ2K ? "j2k" : "jp2";
    // Only the J2K plug-in writes a bare code stream; the JP2STREAM output must carry the JP2
    // signature too.
    EXPECT_EQ(JP2Signature(out), c.format != kJ2K);
    const std::string dump = Dump(out, ext);
    EXPECT_EQ(DumpValue(dump, "numcomps"), c.components);
    EXPECT_EQ(DumpValue(dump, "numlayers"), 1);
    EXPECT_EQ(DumpValue(dump, "mct"), c.mct);
    EXPECT_EQ(DumpValue(dump, "numresolutions"), 6);  // the library default
    if (c.ratio > 0) {
      // Samples are one byte each here, so they double as the uncompressed size: 160 * 120 * 3 =
      // 57600, and ratio 16 gives a target of 3600 bytes.
      const double samples = static_cast<double>(width) * height * c.components;
      const double target = samples / c.ratio;
      // The fixed 300 bytes leave room for headers, which matter at high ratios: for 3600 the
      // limit is 4080, but for ratio 512 the target is about 112 bytes and the limit about 418.
      EXPECT_LE(static_cast<double>(out.size()), target * 1.05 + 300) << out.size();
      // The lower bound catches a save that compresses much harder than asked, at 2520 bytes for a
      // target of 3600.
      EXPECT_GE(static_cast<double>(out.size()), target * 0.7) << out.size();
    }
    const std::vector<Plane> planes = DecodeWithTool(out, ext);
    ASSERT_EQ(planes.size(), static_cast<size_t>(c.components));
    // Lossy, but the picture is still there.
    EXPECT_LE(MaxDifference(b.get(), planes, 3), c.ratio > 0 && c.ratio < 100 ? 60 : 255);
  }
}

TEST(J2KSave, SmallSideGivesOneResolution) {
  // The sizes sit on both sides of the limit: 31 is tried as width and as height, and 32 by 32 is
  // the smallest square that keeps the default.
  for (const auto& size : {std::pair<int, int>{31, 40}, {40, 31}, {32, 32}}) {
    BitmapPtr b = Picture(size.first, size.second, TOVANIC_IT_BITMAP, 24);
    bool ok = false;
    const std::vector<uint8_t> out = Save(kJ2K, b.get(), 1, &ok);
    ASSERT_TRUE(ok);
    // Six resolutions mean five halvings, which bring 32 samples down to one. A single side below
    // 32 is enough to drop to one resolution.
    const int expected = size.first < 32 || size.second < 32 ? 1 : 6;
    EXPECT_EQ(DumpValue(Dump(out, "j2k"), "numresolutions"), expected)
        << size.first << "x" << size.second;
  }
}

// Ratio 1 keeps every sample: each kind the encoder takes comes back as written.
TEST(J2KSave, LosslessRoundTrips) {
  struct Case {
    TOVANIC_IMAGE_TYPE type;
    int bpp;
    int alpha;
    size_t components;
  };
  // The 32-bit bitmap appears twice because its alpha type decides the outcome: 2 drops the fourth
  // channel, 0 keeps it. The 64-bit kind keeps four components even with 2.
  const Case cases[] = {
      {TOVANIC_IT_BITMAP, 8, 2, 1},     {TOVANIC_IT_BITMAP, 24, 2, 3},
      {TOVANIC_IT_BITMAP, 32, 2, 3},    {TOVANIC_IT_BITMAP, 32, 0, 4},
      {TOVANIC_IT_UINT16, 16, 2, 1},    {TOVANIC_IT_RGB16, 48, 2, 3},
      {TOVANIC_IT_RGBA16, 64, 2, 4},
  };
  for (const Case& c : cases) {
    for (int format : {kJ2K, kJP2}) {
      SCOPED_TRACE("bpp " + std::to_string(c.bpp) + " type " + std::to_string(c.type) +
                   " format " + std::to_string(format));
      BitmapPtr b = Picture(45, 33, c.type, c.bpp, c.alpha);
      bool ok = false;
      const std::vector<uint8_t> out = Save(format, b.get(), 1, &ok);
      ASSERT_TRUE(ok);
      const std::vector<Plane> planes = DecodeWithTool(out, format == kJ2K ? "j2k" : "jp2");
      ASSERT_EQ(planes.size(), c.components);
      EXPECT_EQ(planes[0].prec, c.type == TOVANIC_IT_BITMAP ? 8 : 16);
      // Exactly 0 is required, so the -1 for a wrong shape fails here as well.
      EXPECT_EQ(MaxDifference(b.get(), planes, c.components), 0);
      // And our own load gives the bitmap back.
      BitmapPtr back = Load(format, out);
      ASSERT_TRUE(back);
      // The planes already matched the source, so matching them again shows that the reloaded
      // bitmap equals the source in the compared channels.
      EXPECT_EQ(MaxDifference(back.get(), planes, c.components), 0);
    }
  }
}

TEST(J2KSave, GreyPalettes) {
  // Min-is-white is written inverted, so the file shows the same picture.
  BitmapPtr b = Picture(45, 33, TOVANIC_IT_BITMAP, 8);
  // The pointer leads into the bitmap's own palette, so the writes below, and the later swap,
  // change how the same pixels are read.
  RGBQUAD* pal = TOVANIC_GetPalette(b.get());
  for (int i = 0; i < 256; ++i) {
    const uint8_t v = static_cast<uint8_t>(255 - i);
    pal[i] = RGBQUAD{v, v, v, 255};
  }
  // Makes sure the falling ramp is recognised as min-is-white; otherwise the inversion would not
  // be what is tested.
  ASSERT_EQ(TOVANIC_GetColorType(b.get()), TOVANIC_CT_MINISWHITE);
  bool ok = false;
  std::vector<Plane> planes = DecodeWithTool(Save(kJ2K, b.get(), 1, &ok), "j2k");
  ASSERT_TRUE(ok);
  ASSERT_EQ(planes.size(), 1u);
  int wrong = 0;
  // Index 10 has grey 245 in this palette, so the file must hold 245. Mismatches are counted to
  // give one failure instead of up to 1485.
  for (int y = 0; y < 33; ++y)
    for (int x = 0; x < 45; ++x) wrong += planes[0].at(x, y) != 255 - Stored(b.get(), x, y, 0);
  EXPECT_EQ(wrong, 0);

  // A grey palette that is no ramp is refused, directly (without a word) and through the save
  // routing, which tells why.
  std::swap(pal[3], pal[200]);
  ASSERT_EQ(TOVANIC_GetColorType(b.get()), TOVANIC_CT_PALETTE);
  for (int format : {kJ2K, kJP2, kJP2Stream}) {
    // A fresh log for each format keeps the exact comparison below valid: one message, and only
    // from the routed save, since the direct save has been checked to be silent.
    MessageLog log;
    Save(format, b.get(), 0, &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(log.Texts().empty());
    TovanicMemory* stream = TOVANIC_OpenMemory(nullptr, 0);
    EXPECT_FALSE(TOVANIC_SaveToHandle(static_cast<TOVANIC_FORMAT>(format), b.get(), nullptr,
                                      stream, 0, 0));
    TOVANIC_CloseMemory(stream);
    EXPECT_EQ(log.Texts(),
              std::vector<std::string>{"TOVANIC_SaveToHandle_Internal: the picture could not be written."});
  }
}

// Premultiplied alpha is un-premultiplied on the way out.
TEST(J2KSave, PremultipliedAlpha) {
  // The alpha type only labels the bitmap; Picture still fills in straight colours, so the loop
  // below multiplies them itself.
  BitmapPtr b = Picture(45, 33, TOVANIC_IT_BITMAP, 32, TOVANIC_ALPHA_PREMULTIPLIED);
  for (int y = 0; y < 33; ++y) {
    uint8_t* row = TOVANIC_GetScanLineTopDown(b.get(), y);
    for (int x = 0; x < 45; ++x)
      for (int c = 0; c < 3; ++c) row[x * 4 + c] = static_cast<uint8_t>(row[x * 4 + c] * row[x * 4 + 3] / 255);
  }
  bool ok = false;
  const std::vector<Plane> planes = DecodeWithTool(Save(kJP2, b.get(), 1, &ok), "jp2");
  ASSERT_TRUE(ok);
  ASSERT_EQ(planes.size(), 4u);
  int worst = 0;
  for (int y = 0; y < 33; ++y)
    for (int x = 0; x < 45; ++x) {
      const int a = Stored(b.get(), x, y, 3);
      EXPECT_EQ(planes[3].at(x, y), a);
      for (int c = 0; c < 3; ++c) {
        const int stored = Stored(b.get(), x, y, c);
        // The expected value rounds to nearest: colour 200 at alpha 100 was stored as 78, and (78
        // * 255 + 50) / 100 gives 199. The lost level comes from the premultiplied storage, not
        // from the save.
        const int straight = a == 0 ? stored : std::min(255, (stored * 255 + a / 2) / a);
        worst = std::max(worst, std::abs(planes[2 - c].at(x, y) - straight));
      }
    }
  // Ratio 1 adds no loss, so the one level allowed is only for a different rounding in the
  // division. Alpha is not divided and must match exactly.
  EXPECT_LE(worst, 1);
}

// A save that starts inside a stream leaves what precedes it alone.
TEST(J2KSave, FileAfterOtherData) {
  BitmapPtr b = Picture(45, 33, TOVANIC_IT_BITMAP, 24);
  const std::vector<uint8_t> prefix(100, 0x5A);
  for (int format : {kJ2K, kJP2, kJP2Stream}) {
    bool ok = false;
    const std::vector<uint8_t> out = Save(format, b.get(), 1, &ok, prefix);
    ASSERT_TRUE(ok);
    // Stops the test before the iterator arithmetic below would run past the end of a stream that
    // gained nothing.
    ASSERT_GT(out.size(), prefix.size());
    EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), out.begin()));
    const std::vector<uint8_t> file(out.begin() + 100, out.end());
    // The bytes after the prefix must decode as a complete file of their own, without the 100
    // bytes before them.
    EXPECT_EQ(MaxDifference(b.get(), DecodeWithTool(file, format == kJ2K ? "j2k" : "jp2"), 3), 0)
        << format;
  }
}

// A stream that stops taking bytes fails the save with its message; nothing hangs.
TEST(J2KSave, FailedWrites) {
  BitmapPtr b = Picture(64, 64, TOVANIC_IT_BITMAP, 24);
  // No room refuses the very first byte, 10 bytes end inside the 12-byte JP2 signature, and 2000
  // run out later, as 64 * 64 * 3 = 12288 noisy samples stored without loss need more.
  for (size_t room : {size_t{0}, size_t{10}, size_t{2000}}) {
    for (int format : {kJ2K, kJP2}) {
      SCOPED_TRACE(room);
      MessageLog log;
      const Plugin& plugin = PluginFor(format);
      std::vector<uint8_t> sink;
      // The handle behind the callbacks. The lambdas capture nothing, so that they convert to
      // plain function pointers, and all state travels through this struct.
      struct Room {
        std::vector<uint8_t>* out;
        size_t left;
        int64_t position;
      } state{&sink, room, 0};
      TovanicIO io{
          [](void*, unsigned, unsigned, void*) -> unsigned { return 0; },
          [](void* buffer, unsigned size, unsigned count, void* h) -> unsigned {
            Room* r = static_cast<Room*>(h);
            const size_t n = std::min<size_t>(static_cast<size_t>(size) * count, r->left);
            r->left -= n;
            r->position += static_cast<int64_t>(n);
            r->out->insert(r->out->end(), static_cast<uint8_t*>(buffer),
                           static_cast<uint8_t*>(buffer) + n);
            // Reports whole items, as fwrite does: with 10 bytes left, 5 items of 4 bytes return
            // 2, a short count that tells the caller of the failure. A size of 0 must not reach
            // the division.
            return size == 0 ? 0 : static_cast<unsigned>(n / size);
          },
          [](void* h, int64_t offset, int origin) -> int {
            Room* r = static_cast<Room*>(h);
            // Only the reported position moves; the sink is always appended to. Seeking succeeds
            // every time, so writing is the one operation that fails.
            r->position = origin == SEEK_SET ? offset : r->position + offset;
            return 0;
          },
          [](void* h) -> int64_t { return static_cast<Room*>(h)->position; }};
      void* data = plugin.open_proc(&io, &state, false, false);
      EXPECT_FALSE(plugin.save_proc(&io, b.get(), &state, -1, 1, data, 0.0));
      // Close is called after a failed save too, since the data from open_proc still belongs to
      // this session.
      plugin.close_proc(&io, &state, data);
      ASSERT_FALSE(log.Texts().empty());
      // Only the last message is compared, as others may be logged before it.
      EXPECT_EQ(log.Texts().back(), "Failed to encode image");
    }
  }
  // No bitmap, no pixels, no stream: false without a word.
  MessageLog log;
  BitmapPtr header(TOVANIC_CreateBitmap(1, TOVANIC_IT_BITMAP, 2, 0, 64, 64, 24, 0, 0, 0, 0));
  for (int format : {kJ2K, kJP2, kJP2Stream}) {
    const Plugin& plugin = PluginFor(format);
    TovanicIO io;
    SetMemoryIO(&io);
    TovanicMemory* stream = TOVANIC_OpenMemory(nullptr, 0);
    void* data = plugin.open_proc(&io, stream, false, false);
    // Each call lacks one thing: the bitmap, its pixels, then the data that open_proc returned.
    // The open below lacks the stream and must return null.
    EXPECT_FALSE(plugin.save_proc(&io, nullptr, stream, -1, 0, data, 0.0));
    EXPECT_FALSE(plugin.save_proc(&io, header.get(), stream, -1, 0, data, 0.0));
    EXPECT_FALSE(plugin.save_proc(&io, b.get(), stream, -1, 0, nullptr, 0.0));
    EXPECT_EQ(plugin.open_proc(&io, nullptr, false, false), nullptr);
    plugin.close_proc(&io, stream, data);
    TOVANIC_CloseMemory(stream);
  }
  EXPECT_TRUE(log.Texts().empty());
}

// Through the save routing: a 4-bit palette picture becomes 24 bits, JP2STREAM writes JP2.
TEST(J2KSave, Routing) {
  BitmapPtr b(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 2, 0, 40, 36, 4, 0, 0, 0, 0));
  RGBQUAD* pal = TOVANIC_GetPalette(b.get());
  for (int i = 0; i < 16; ++i) pal[i] = RGBQUAD{static_cast<uint8_t>(i * 16), 30, static_cast<uint8_t>(255 - i * 9), 255};
  for (int y = 0; y < 36; ++y) {
    uint8_t* row = TOVANIC_GetScanLineTopDown(b.get(), y);
    // Each byte holds two pixels, the left one in the high half, so 20 bytes cover 40 pixels. At x
    // = 3, y = 5 the indexes are 8 and 15, stored as 0x8F.
    for (int x = 0; x < 20; ++x) row[x] = static_cast<uint8_t>(((x + y) % 16) << 4 | (x * y) % 16);
  }
  for (int format : {kJ2K, kJP2, kJP2Stream}) {
    TovanicMemory* stream = TOVANIC_OpenMemory(nullptr, 0);
    ASSERT_TRUE(TOVANIC_SaveToHandle(static_cast<TOVANIC_FORMAT>(format), b.get(), nullptr,
                                     stream, 1, 0));
    // The bytes are copied out before the stream that holds them is closed.
    const std::vector<uint8_t> out(stream->data, stream->data + stream->length);
    TOVANIC_CloseMemory(stream);
    EXPECT_EQ(JP2Signature(out), format != kJ2K);
    const std::vector<Plane> planes = DecodeWithTool(out, format == kJ2K ? "j2k" : "jp2");
    ASSERT_EQ(planes.size(), 3u);
    int wrong = 0;
    for (int y = 0; y < 36; ++y)
      for (int x = 0; x < 40; ++x) {
        // The expected colour comes from the palette bitmap, so this checks the conversion to 24
        // bits along with the save. Flag 1 keeps every sample, hence no tolerance.
        const codectest::Rgb c = codectest::PixelRgb(b.get(), x, y);
        wrong += planes[0].at(x, y) != c.r || planes[1].at(x, y) != c.g || planes[2].at(x, y) != c.b;
      }
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace
