// bench-library: tnimageplug
// An embedded A4 300-dpi text page in symbol mode (one symbol dictionary of the page's
// glyphs, one text region placing them) decoded through the JBIG2DEC_ exports, timed with
// libjbig2dec decoding the same stream in the same run; counter "ratio" = ours /
// libjbig2dec. Single-threaded.
// BM_Jbig2DecRenderedPage/<dpi>/<level>: a rendered A4 page of 10-point text at 200 or 300
// dpi (PIL, with scanner-like noise) as our encoder writes it without refinement (level
// -1) and with it (levels 0 and 6), its file header dropped so that it is an embedded
// stream; the same two decoders, the stream's bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

extern "C" {
#include <jbig2.h>
}

#include <cstdio>
#include <string>

#include "imageplug/jbig2/jbig2_encoder_exports.h"
#include "imageplug/jbig2/jbig2_exports.h"
#include "tests/imageplug/jbig2/jbig2_test_encoder.h"
#include "tests/imageplug/jbig2/jbig2_text_page.h"

namespace {

constexpr int kWidth = 2480;
constexpr int kHeight = 3508;

// Glyph shapes of a few strokes, sorted by height for the dictionary's height classes.
std::vector<jbig2test::Image> MakeGlyphs() {
  jbig2test::Lcg r(7);
  std::vector<jbig2test::Image> glyphs;
  for (int g = 0; g < 70; ++g) {
    jbig2test::Image glyph(14 + r.below(10), 22 + r.below(10));
    for (int s = 0; s < 4; ++s) {
      const bool vertical = r.below(2) != 0;
      const int at = r.below(vertical ? glyph.w - 3 : glyph.h - 3);
      for (int k = 0; k < (vertical ? glyph.h : glyph.w); ++k)
        for (int t = 0; t < 3; ++t) vertical ? glyph.set(at + t, k, 1) : glyph.set(k, at + t, 1);
    }
    glyphs.push_back(glyph);
  }
  std::stable_sort(glyphs.begin(), glyphs.end(),
                   [](const jbig2test::Image& a, const jbig2test::Image& b) { return a.h < b.h; });
  return glyphs;
}

const std::vector<uint8_t>& Stream() {
  static const std::vector<uint8_t> stream = [] {
    const std::vector<jbig2test::Image> glyphs = MakeGlyphs();
    std::vector<const jbig2test::Image*> symbols;
    for (const auto& g : glyphs) symbols.push_back(&g);
    // Lines of words, glyphs standing on a base line (bottom-left reference corner).
    jbig2test::Lcg r(8);
    std::vector<jbig2test::TextInstance> instances;
    for (int line = 250; line + 40 < kHeight - 250; line += 44) {
      int x = 200;
      while (x < kWidth - 250) {
        const int letters = 2 + r.below(8);
        for (int l = 0; l < letters && x < kWidth - 250; ++l) {
          jbig2test::TextInstance in;
          in.id = static_cast<uint32_t>(r.below(static_cast<int>(glyphs.size())));
          in.x = x;
          in.y = line + 32 - glyphs[in.id].h;
          instances.push_back(in);
          x += glyphs[in.id].w + 3;
        }
        x += 18;
      }
    }
    std::vector<jbig2test::DictSymbol> dict;
    for (const auto& g : glyphs) {
      jbig2test::DictSymbol d;
      d.image = g;
      dict.push_back(d);
    }
    jbig2test::TextParams p;
    p.corner = 0;
    p.strips = 4;
    return jbig2test::WriteEmbedded(
        {jbig2test::Seg(0, 48, 1, jbig2test::PageInfo(kWidth, kHeight)),
         jbig2test::Seg(1, 0, 1,
                        jbig2test::SymbolDictionary(jbig2test::DictParams(), {}, dict,
                                                    std::vector<bool>(glyphs.size(), true))),
         jbig2test::Seg(2, 38 - 32, 1, jbig2test::TextRegion(kWidth, kHeight, 0, 0, 0, symbols, p, instances), {1}),
         jbig2test::Seg(3, 49, 1)});
  }();
  return stream;
}

int Ours(const std::vector<uint8_t>& s) {
  tn::jbig2::JBIG2Decoder* d = JBIG2DEC_PDFNewImage();
  JBIG2DEC_ReadBuffer(d, s.data(), static_cast<uint32_t>(s.size()));
  int result = JBIG2DEC_DecodeImage(d, 0);
  const auto* bits = static_cast<const uint8_t*>(JBIG2DEC_GetImageData(d));
  if (bits != nullptr) result += bits[300 * JBIG2DEC_GetImageStride(d) + 100];
  JBIG2DEC_ReleaseImage(d);
  return result;
}

void Quiet(void*, const char*, Jbig2Severity, uint32_t) {}

int Library(const std::vector<uint8_t>& s) {
  Jbig2Ctx* ctx = jbig2_ctx_new(nullptr, JBIG2_OPTIONS_EMBEDDED, nullptr, Quiet, nullptr);
  if (ctx == nullptr) return -1;
  jbig2_data_in(ctx, s.data(), s.size());
  jbig2_complete_page(ctx);
  Jbig2Image* image = jbig2_page_out(ctx);
  int result = -1;
  if (image != nullptr) {
    result = image->data[300 * image->stride + 100];
    jbig2_release_page(ctx, image);
  }
  jbig2_ctx_free(ctx);
  return result;
}

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Our decoder and libjbig2dec on the same stream, each once an iteration (the iteration time
// is ours): their times, the ratio and the stream's size.
void TimeBoth(benchmark::State& state, const std::vector<uint8_t>& s) {
  if (Ours(s) != Library(s)) state.SkipWithError("the decoders disagree on the page");
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(Ours(s));
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(Library(s));
    const auto t2 = std::chrono::steady_clock::now();
    ours += Seconds(t0, t1);
    theirs += Seconds(t1, t2);
    state.SetIterationTime(Seconds(t0, t1));
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = ours / n * 1e3;
  state.counters["jbig2dec_ms"] = theirs / n * 1e3;
  state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
  state.counters["stream_bytes"] = static_cast<double>(s.size());
}

void BM_Jbig2DecSymbolPage(benchmark::State& state) {
  const std::vector<uint8_t>& s = Stream();
  TimeBoth(state, s);
}
BENCHMARK(BM_Jbig2DecSymbolPage)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The rendered page encoded by JBIG2ENCODER_NewImage at a refinement level, as an embedded
// stream (the file without its 13-byte header); empty when it cannot be made.
std::vector<uint8_t> RenderedStream(int dpi, int level) {
  const int w = dpi == 200 ? 1654 : 2480, h = dpi == 200 ? 2339 : 3508;
  const jbig2test::Image page = jbig2test::RenderedTextPage(w, h, dpi == 200 ? 28 : 42, "decbench" + std::to_string(dpi));
  if (page.w == 0) return {};
  const int stride = (w + 7) / 8;
  std::vector<uint8_t> raw(static_cast<size_t>(stride) * h, 0xFF);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (page.get(x, y)) raw[static_cast<size_t>(y) * stride + (x >> 3)] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
  const std::string path = "/tmp/tn_jbig2_decbench_" + std::to_string(dpi) + "_" + std::to_string(level) + ".jb2";
  JBIG2EncoderImage* image = JBIG2ENCODER_NewImage(path.c_str(), level);
  if (image == nullptr) return {};
  JBIG2ENCODER_AppendPage(image, raw.data(), w, h, stride, 300.0, 300.0);
  std::vector<uint8_t> file;
  if (JBIG2ENCODER_EndImage(image) == 0) {
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
      int c;
      while ((c = std::fgetc(f)) != EOF) file.push_back(static_cast<uint8_t>(c));
      std::fclose(f);
    }
  }
  std::remove(path.c_str());
  if (file.size() <= 13) return {};
  return std::vector<uint8_t>(file.begin() + 13, file.end());
}

void BM_Jbig2DecRenderedPage(benchmark::State& state) {
  const int dpi = static_cast<int>(state.range(0)), level = static_cast<int>(state.range(1));
  const std::vector<uint8_t> s = RenderedStream(dpi, level);
  if (s.empty()) {
    state.SkipWithError("python3 with PIL and numpy is needed to render the page");
    return;
  }
  TimeBoth(state, s);
  state.SetLabel(std::to_string(dpi) + " dpi, " + (level < 0 ? std::string("no refinement") : "refinement level " + std::to_string(level)));
}
BENCHMARK(BM_Jbig2DecRenderedPage)
    ->ArgsProduct({{200, 300}, {-1, 0, 6}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
