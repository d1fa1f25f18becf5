// bench-library: tnimageplug
// Generic-mode JBIG2 encoding (JBIG2ENCODER_EncodeSinglePagePDF, threshold 1) of an A4
// 300-dpi text page and of a dithered photo page, timed with libtiff's CCITT Group 4
// encoder (in process, one strip, into memory) on the same pages in the same run.
// Counters: ratio = our time / libtiff's, and the coded sizes (size_ratio = ours / G4).
// BM_Jbig2SymbolEncode: symbol mode (threshold 0.85, mostly Leptonica's classification) of
// the text page, with the sizes of the symbol-mode, generic-mode and G4 outputs.
// BM_Jbig2RefinementEncode/<dpi>/<level>: a rendered A4 page of 10-point text at 200 or
// 300 dpi (PIL, with scanner-like noise) written as a JBIG2 file (JBIG2ENCODER_NewImage,
// AppendPage, EndImage) without refinement (level -1) and with it (levels 0 and 6); the
// bytes per page, and the pixels off as libjbig2dec decodes the file, beside G4's time.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include <cstdio>
#include <string>

extern "C" {
#include <jbig2.h>
}

#include "imageplug/jbig2/jbig2_encoder_exports.h"
#include "tests/imageplug/jbig2/jbig2_text_page.h"

namespace {

// The width is a whole number of bytes, (2480 + 7) / 8 = 310 with 310 * 8 = 2480, so rows have no
// padding bits and inverting a page flips pixels alone.
constexpr int kWidth = 2480;
constexpr int kHeight = 3508;
constexpr int kRow = (kWidth + 7) / 8;

// One generator state serves both synthetic pages, so their content depends on the order in which
// they are built. Next keeps the upper 31 bits of the state, and n must not be zero.
uint64_t g_seed = 99;
uint32_t Next(uint32_t n) {
  g_seed = g_seed * 6364136223846793005ull + 1442695040888963407ull;
  return static_cast<uint32_t>((g_seed >> 33) % n);
}

// Black pixels as 1 (the G4 form); the raw page is its inverse.
struct Page {
  std::vector<uint8_t> black;
  std::vector<uint8_t> raw;
  // The leftmost pixel is the top bit of its byte: x = 10 goes to byte 1 with mask 0x80 >> 2 =
  // 0x20. Nothing checks the range, so black must already have its full size and x, y must lie on
  // the page.
  void Set(int x, int y) { black[static_cast<size_t>(y) * kRow + (x >> 3)] |= static_cast<uint8_t>(0x80 >> (x & 7)); }
  // Call after the last Set: raw is a copy made here and does not follow later changes to black.
  void Finish() {
    raw = black;
    for (auto& b : raw) b = static_cast<uint8_t>(~b);
  }
};

// Draws 70 random glyph shapes once and then places them over and over, so that symbol mode finds
// repeated shapes to share. Lines start at row 250 and step by 44, the last at 3198, which gives
// 68 lines.
Page TextPage() {
  Page p;
  p.black.assign(static_cast<size_t>(kRow) * kHeight, 0);
  std::vector<std::vector<uint8_t>> glyphs;
  std::vector<int> widths;
  for (int g = 0; g < 70; ++g) {
    const int w = 14 + static_cast<int>(Next(10)), h = 30;
    std::vector<uint8_t> glyph(static_cast<size_t>(w * h), 0);
    for (int s = 0; s < 4; ++s) {
      const bool vertical = Next(2) != 0;
      // Leaves room for the 3-pixel stroke: with w = 14 the offset is 0 to 10, so the stroke ends
      // at column 12 at the latest.
      const int at = static_cast<int>(Next(static_cast<uint32_t>(vertical ? w - 3 : h - 3)));
      for (int k = 0; k < (vertical ? h : w); ++k)
        for (int t = 0; t < 3; ++t) glyph[vertical ? static_cast<size_t>(k * w + at + t) : static_cast<size_t>((at + t) * w + k)] = 1;
    }
    glyphs.push_back(glyph);
    widths.push_back(w);
  }
  for (int line = 250; line + 40 < kHeight - 250; line += 44) {
    int x = 200;
    while (x < kWidth - 250) {
      const int letters = 2 + static_cast<int>(Next(8));
      // The limit is tested before each letter, not only before each word. A glyph starts at
      // column 2229 at the latest and is at most 23 wide, so it ends by 2251 and Set stays inside
      // the row.
      for (int l = 0; l < letters && x < kWidth - 250; ++l) {
        const int g = static_cast<int>(Next(70));
        for (int y = 0; y < 30; ++y)
          for (int gx = 0; gx < widths[g]; ++gx)
            if (glyphs[g][static_cast<size_t>(y * widths[g] + gx)]) p.Set(x + gx, line + y);
        // Three blank columns part the letters of a word; the 18 added after the word make that
        // gap 21.
        x += widths[g] + 3;
      }
      x += 18;
    }
  }
  p.Finish();
  return p;
}

// A smooth picture with some texture, Floyd-Steinberg dithered.
Page PhotoPage() {
  Page p;
  p.black.assign(static_cast<size_t>(kRow) * kHeight, 0);
  // Two rows of carried error, each with a spare cell at both ends, so that x - 1 at the left edge
  // and x + 1 at the right edge need no test.
  std::vector<float> err(static_cast<size_t>(kWidth + 2) * 2, 0.0f);
  for (int y = 0; y < kHeight; ++y) {
    // The two rows swap roles by the parity of y, and the pointers sit one cell in, which makes
    // index -1 valid.
    float* cur = &err[static_cast<size_t>(y & 1) * (kWidth + 2) + 1];
    float* nxt = &err[static_cast<size_t>((y + 1) & 1) * (kWidth + 2) + 1];
    // The next row's buffer still holds the errors of the row before this one and must be cleared,
    // spare cells included, before new errors are added.
    for (int x = -1; x <= kWidth; ++x) nxt[x] = 0.0f;
    for (int x = 0; x < kWidth; ++x) {
      const float gray = 0.5f + 0.35f * static_cast<float>(((x / 7) ^ (y / 9)) % 17) / 17.0f -
                         0.3f * static_cast<float>(x + y) / (kWidth + kHeight) + 0.05f * (Next(100) / 100.0f);
      const float v = gray + cur[x];
      // The output is pure black or white, and black pixels are the ones set. For v = 0.4 the
      // pixel is black and e = 0.4: 0.175 goes right, 0.075 below left, 0.125 below and 0.025
      // below right, which adds up to 0.4 again.
      const float out = v < 0.5f ? 0.0f : 1.0f;
      if (out == 0.0f) p.Set(x, y);
      const float e = v - out;
      cur[x + 1] += e * 7 / 16;
      nxt[x - 1] += e * 3 / 16;
      nxt[x] += e * 5 / 16;
      nxt[x + 1] += e * 1 / 16;
    }
  }
  p.Finish();
  return p;
}

// The first call builds both pages, whichever is asked for, and the text page comes first. That
// fixed order keeps the random sequence, and so the photo, the same when a filter runs just one
// benchmark.
const Page& Pages(int which) {
  static const Page text = TextPage();
  static const Page photo = PhotoPage();
  return which == 0 ? text : photo;
}

// libtiff writing into memory.
struct Memory {
  std::vector<uint8_t> bytes;
  // The file position, which a seek may move past the end of bytes.
  toff_t at = 0;
};
// A read is cut to what is left and returns the count copied, 0 at or past the end.
tmsize_t MemRead(thandle_t h, void* buf, tmsize_t n) {
  auto* m = static_cast<Memory*>(h);
  const size_t left = m->at < m->bytes.size() ? m->bytes.size() - m->at : 0;
  const size_t k = static_cast<size_t>(n) < left ? static_cast<size_t>(n) : left;
  std::memcpy(buf, m->bytes.data() + m->at, k);
  m->at += k;
  return static_cast<tmsize_t>(k);
}
// Grows the buffer only when the write runs past its end. libtiff goes back to patch offsets, and
// such a write replaces bytes in place: 4 bytes at position 8 of a 20-byte file leave it at 20.
tmsize_t MemWrite(thandle_t h, void* buf, tmsize_t n) {
  auto* m = static_cast<Memory*>(h);
  if (m->at + static_cast<size_t>(n) > m->bytes.size()) m->bytes.resize(m->at + static_cast<size_t>(n));
  std::memcpy(m->bytes.data() + m->at, buf, static_cast<size_t>(n));
  m->at += static_cast<toff_t>(n);
  return n;
}
// toff_t is unsigned, so a backward step arrives as a wrapped value and the addition wraps it
// back. Seeking does not grow the buffer; a later write does.
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<Memory*>(h);
  if (whence == SEEK_SET) m->at = off;
  else if (whence == SEEK_CUR) m->at += off;
  else m->at = m->bytes.size() + off;
  return m->at;
}
// The Memory belongs to the caller of TIFFClientOpen, so closing has nothing to release.
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<Memory*>(h)->bytes.size(); }
// Returning 0 tells libtiff that the file cannot be mapped, which leaves it with the read and seek
// callbacks.
int MemMap(thandle_t, void**, toff_t*) { return 0; }
void MemUnmap(thandle_t, void*, toff_t) {}

// Returns the size of the coded strip alone, without the TIFF header and directory, so it compares
// with the bare coded data of the PDF encoder. 0 means that libtiff could not open the output.
size_t G4(const uint8_t* black, int width, int height) {
  Memory m;
  TIFF* out = TIFFClientOpen("page.tif", "w", &m, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap, MemUnmap);
  if (out == nullptr) return 0;
  TIFFSetField(out, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(out, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
  // With this setting 0 is white, so the set bits of black are ink without any inversion.
  TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  // One strip spans the whole height, so strip 0 holds the full page and its size is the full
  // coded size.
  TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, height);
  std::vector<uint8_t> rows(black, black + static_cast<size_t>((width + 7) / 8) * height);  // libtiff may scribble
  TIFFWriteEncodedStrip(out, 0, rows.data(), static_cast<tmsize_t>(rows.size()));
  // Must be read before TIFFClose, which frees the handle.
  const size_t size = static_cast<size_t>(TIFFRawStripSize(out, 0));
  TIFFClose(out);
  return size;
}

size_t G4(const Page& p) { return G4(p.black.data(), kWidth, kHeight); }

// Symbol mode returns two blocks, the page data and the shared globals. Both are counted, since a
// decoder needs both to rebuild the page.
size_t Symbol(const Page& p) {
  uint8_t *data = nullptr, *global = nullptr;
  int length = 0, globalLength = 0;
  JBIG2ENCODER_EncodeSinglePagePDF(p.raw.data(), kWidth, kHeight, kRow, &data, &length, 300.0, 300.0, 0.85f, &global,
                                   &globalLength);
  JBIG2ENCODER_Free(data);
  JBIG2ENCODER_Free(global);
  return static_cast<size_t>(length) + static_cast<size_t>(globalLength);
}

// The output is freed inside the function, so the timed span covers the release, just as the G4
// span covers TIFFClose.
size_t Ours(const Page& p) {
  uint8_t* data = nullptr;
  int length = 0;
  JBIG2ENCODER_EncodeSinglePagePDF(p.raw.data(), kWidth, kHeight, kRow, &data, &length, 300.0, 300.0, 1.0f, nullptr,
                                   nullptr);
  JBIG2ENCODER_Free(data);
  return static_cast<size_t>(length);
}

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

void BM_Jbig2GenericEncode(benchmark::State& state) {
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
  // Fetched before the loop, so building the pages is not part of the measured time.
  const Page& page = Pages(static_cast<int>(state.range(0)));
  double ours = 0, theirs = 0;
  size_t ourBytes = 0, g4Bytes = 0;
  // Both encoders run in each iteration, so a change in machine load tends to reach both sides of
  // the ratio. Only our span is reported as the iteration time.
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    ourBytes = Ours(page);
    const auto t1 = std::chrono::steady_clock::now();
    g4Bytes = G4(page);
    const auto t2 = std::chrono::steady_clock::now();
    ours += Seconds(t0, t1);
    theirs += Seconds(t1, t2);
    state.SetIterationTime(Seconds(t0, t1));
  }
  const double n = static_cast<double>(state.iterations());
  state.SetLabel(state.range(0) == 0 ? "text page" : "dithered photo");
  // The mean over the iterations: 0.5 s in total over 10 iterations gives 50 ms.
  state.counters["ours_ms"] = ours / n * 1e3;
  state.counters["g4_ms"] = theirs / n * 1e3;
  state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
  state.counters["ours_bytes"] = static_cast<double>(ourBytes);
  state.counters["g4_bytes"] = static_cast<double>(g4Bytes);
  // g4Bytes is 0 when G4 fails, and the test keeps that from becoming a division by zero.
  state.counters["size_ratio"] = g4Bytes > 0 ? static_cast<double>(ourBytes) / static_cast<double>(g4Bytes) : 0;
}
void BM_Jbig2SymbolEncode(benchmark::State& state) {
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
  const Page& page = Pages(0);
  double ours = 0, theirs = 0;
  size_t symbolBytes = 0, g4Bytes = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    symbolBytes = Symbol(page);
    const auto t1 = std::chrono::steady_clock::now();
    g4Bytes = G4(page);
    const auto t2 = std::chrono::steady_clock::now();
    ours += Seconds(t0, t1);
    theirs += Seconds(t1, t2);
    state.SetIterationTime(Seconds(t0, t1));
  }
  const double n = static_cast<double>(state.iterations());
  // The generic size is wanted only for comparison, so that encoding runs once, outside the timed
  // loop.
  const size_t genericBytes = Ours(page);
  state.counters["symbol_ms"] = ours / n * 1e3;
  state.counters["g4_ms"] = theirs / n * 1e3;
  state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
  state.counters["symbol_bytes"] = static_cast<double>(symbolBytes);
  state.counters["generic_bytes"] = static_cast<double>(genericBytes);
  state.counters["g4_bytes"] = static_cast<double>(g4Bytes);
}
// With manual time the two-second minimum counts our encoder's time alone, so the wall time is
// longer by the G4 runs.
BENCHMARK(BM_Jbig2SymbolEncode)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A rendered A4 text page: black rows for G4 and the raw rows (set bits white).
struct TextScan {
  // A width of 0 marks a page that has not been rendered.
  int width = 0, height = 0, row = 0;
  std::vector<uint8_t> black, raw;
  // The number of black pixels, a scale against which to read pixels_off.
  int ink = 0;
};

// Renders each resolution once and keeps it; 200 has its own slot and any other value shares the
// second. A failed rendering leaves width at 0, so the next call tries again.
const TextScan& RenderedPage(int dpi) {
  static TextScan pages[2];
  TextScan& t = pages[dpi == 200 ? 0 : 1];
  if (t.width == 0) {
    const int w = dpi == 200 ? 1654 : 2480, h = dpi == 200 ? 2339 : 3508;
    // Ten points are 10 * 200 / 72 = 27.8 pixels at 200 dpi and 41.7 at 300 dpi, hence 28 and 42.
    const jbig2test::Image im = jbig2test::RenderedTextPage(w, h, dpi == 200 ? 28 : 42, "bench" + std::to_string(dpi));
    if (im.w == 0) return t;
    // At 200 dpi a row is (1654 + 7) / 8 = 207 bytes, or 1656 bits, so two padding bits follow the
    // last pixel.
    t.width = w, t.height = h, t.row = (w + 7) / 8;
    t.black.assign(static_cast<size_t>(t.row) * h, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (im.get(x, y)) {
          t.black[static_cast<size_t>(y) * t.row + (x >> 3)] |= static_cast<uint8_t>(0x80 >> (x & 7));
          ++t.ink;
        }
    t.raw = t.black;
    // The inversion sets the padding bits too, so they read as white.
    for (auto& b : t.raw) b = static_cast<uint8_t>(~b);
  }
  return t;
}

// The file written for the page at a refinement level; its size.
size_t EncodeFile(const TextScan& t, int level, const std::string& path) {
  JBIG2EncoderImage* image = JBIG2ENCODER_NewImage(path.c_str(), level);
  if (image == nullptr) return 0;
  JBIG2ENCODER_AppendPage(image, t.raw.data(), t.width, t.height, t.row, 300.0, 300.0);
  // The file has to be finished here before its length can be read.
  if (JBIG2ENCODER_EndImage(image) != 0) return 0;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return 0;
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fclose(f);
  return size > 0 ? static_cast<size_t>(size) : 0;
}

// Drops libjbig2dec's messages so that they do not mix with the benchmark's output.
void Quiet(void*, const char*, Jbig2Severity, uint32_t) {}

// Pixels where libjbig2dec's page of the file differs from the input; -1 when it fails.
long PixelsOff(const TextScan& t, const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return -1;
  std::vector<uint8_t> file;
  int c;
  while ((c = std::fgetc(f)) != EOF) file.push_back(static_cast<uint8_t>(c));
  std::fclose(f);
  // No option is set, so the decoder expects a complete file with its header, not an embedded
  // stream.
  Jbig2Ctx* ctx = jbig2_ctx_new(nullptr, static_cast<Jbig2Options>(0), nullptr, Quiet, nullptr);
  if (ctx == nullptr) return -1;
  jbig2_data_in(ctx, file.data(), file.size());
  jbig2_complete_page(ctx);
  Jbig2Image* page = jbig2_page_out(ctx);
  // Stays -1 when no page comes out or its size differs from the input, so a failure cannot pass
  // for a perfect match of 0.
  long off = -1;
  if (page != nullptr && static_cast<int>(page->width) == t.width && static_cast<int>(page->height) == t.height) {
    off = 0;
    for (int y = 0; y < t.height; ++y)
      for (int x = 0; x < t.width; ++x) {
        // Both bitmaps hold the leftmost pixel in the top bit, but each has its own row length.
        // For x = 10 the bit is in byte 1, shifted down by 5.
        const int a = (page->data[static_cast<size_t>(y) * page->stride + (x >> 3)] >> (7 - (x & 7))) & 1;
        const int b = (t.black[static_cast<size_t>(y) * t.row + (x >> 3)] >> (7 - (x & 7))) & 1;
        off += a != b;
      }
  }
  // The page goes back before its context is freed, because releasing it needs the context.
  if (page != nullptr) jbig2_release_page(ctx, page);
  jbig2_ctx_free(ctx);
  return off;
}

void BM_Jbig2RefinementEncode(benchmark::State& state) {
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
  const int dpi = static_cast<int>(state.range(0)), level = static_cast<int>(state.range(1));
  const TextScan& page = RenderedPage(dpi);
  if (page.width == 0) {
    state.SkipWithError("python3 with PIL and numpy is needed to render the page");
    return;
  }
  // Resolution and level are both in the name, so each combination writes its own file.
  const std::string path = "/tmp/tn_jbig2_refine_bench_" + std::to_string(dpi) + "_" + std::to_string(level) + ".jb2";
  double ours = 0, theirs = 0;
  size_t bytes = 0, g4Bytes = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    bytes = EncodeFile(page, level, path);
    const auto t1 = std::chrono::steady_clock::now();
    g4Bytes = G4(page.black.data(), page.width, page.height);
    const auto t2 = std::chrono::steady_clock::now();
    ours += Seconds(t0, t1);
    theirs += Seconds(t1, t2);
    state.SetIterationTime(Seconds(t0, t1));
  }
  const double n = static_cast<double>(state.iterations());
  state.SetLabel(std::to_string(dpi) + " dpi, " + (level < 0 ? std::string("no refinement") : "refinement level " + std::to_string(level)));
  state.counters["ms_per_page"] = ours / n * 1e3;
  state.counters["g4_ms"] = theirs / n * 1e3;
  state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
  state.counters["bytes_per_page"] = static_cast<double>(bytes);
  state.counters["g4_bytes"] = static_cast<double>(g4Bytes);
  // Decodes the file left by the last iteration, outside the timing, and so must come before the
  // file is removed.
  state.counters["pixels_off"] = static_cast<double>(PixelsOff(page, path));
  state.counters["ink"] = static_cast<double>(page.ink);
  std::remove(path.c_str());
}
// The product of the two lists gives 2 * 3 = 6 runs.
BENCHMARK(BM_Jbig2RefinementEncode)
    ->ArgsProduct({{200, 300}, {-1, 0, 6}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// Argument 0 selects the text page and 1 the dithered photo.
BENCHMARK(BM_Jbig2GenericEncode)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
