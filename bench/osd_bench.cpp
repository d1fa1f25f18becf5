// bench-library: tnvision
// Orientation and script detection of a 1-bit A4 page (2480 x 3508, 25 lines of DejaVu Sans
// 11 pt rendered with PIL) turned 0, 90, 180 and 270 degrees clockwise (netpbm pamflip):
// SetImage + TOVANICTESS_DetectOrientation (engine on the "osd" data, 50 to 250 characters,
// as the library's defaults) against `tesseract --psm 0` on the same page file, both on one
// thread (OMP_THREAD_LIMIT=1 for the CLI, no active OpenMP region here). The CLI's time is
// its run on the page minus its run on an empty image (start-up and data loading; best of
// three each). Counters per page: ratio = our best time / the CLI's, same = 1 when both report
// the same orientation, ours_deg and cli_deg. BM_RefineWord times the word refinement of a
// rendered word by glyph alignment (us per word).
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vision/ocr/TovanicOrientation.h"
#include "vision/ocr/TovanicTess.h"
#include "vision/ocr/WordSegmentationRefiner.h"

namespace {

using Clock = std::chrono::steady_clock;

// Wall-clock time from a monotonic clock, so a span around Run also counts the child process and
// the shell that starts it.
double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs the command through the shell and blocks until it ends, so files the command writes are
// complete when the caller opens them. The result is its standard output; the exit status is
// dropped, and a pipe that cannot be opened gives an empty string. Callers therefore judge success
// by what was produced.
std::string Run(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    // The byte count goes to append, so zero bytes in the output do not cut the string short.
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// Takes the data folder from the first pair of double quotes in the language listing, so the
// engine and the CLI load the same files. A listing that names "/usr/share/tessdata/" gives
// /usr/share/tessdata. Without two quotes the result is empty.
std::string TessData() {
  // Standard error is merged in, so the folder is found whichever stream the listing goes to.
  const std::string out = Run("tesseract --list-langs 2>&1");
  const size_t open = out.find('"'), close = out.find('"', open + 1);
  if (open == std::string::npos || close == std::string::npos) return "";
  std::string folder = out.substr(open + 1, close - open - 1);
  if (!folder.empty() && folder.back() == '/') folder.pop_back();
  return folder;
}

// Writes r0.pbm, the upright page, and empty.pbm, a white 64 x 64 image for measuring start-up. A
// size of 46 pixels at 300 dpi is 46 * 72 / 300 = 11.04 pt, and the last line starts at y = 250 +
// 110 * 24 = 2890, inside the page. Grey is cut at 128 before convert("1"), because PIL dithers
// grey values in that conversion and would roughen the letter edges.
const char kRender[] = R"(
import sys, numpy as np
from PIL import Image, ImageDraw, ImageFont
lines = [
 "The quick brown fox jumps over the lazy dog near the river bank.",
 "Every morning the baker opens his shop at seven and sells fresh bread.",
 "Scanned documents often contain noise, skew and faint printing.",
 "A careful reader checks each page twice before filing the report.",
 "Invoices list the amount due, the date and the customer number.",
 "Please return the signed form to our office within ten days.",
 "The committee will meet again on Thursday to review the budget.",
 "Bright yellow flowers grew along the fence behind the old barn.",
 "Our library keeps maps, letters and photographs from many years.",
 "She wrote the address on the envelope and added two stamps.",
 "Machines can read printed text when the letters are clear.",
 "The train left the station quietly just after midnight.",
 "Winter evenings are long, so we read books by the warm fire.",
 "Each chapter ends with a short summary and several questions.",
 "The museum opened a new hall for paintings and sculptures.",
 "Children played football in the park until the sun went down.",
 "Good records help a small business plan for the coming year.",
 "The recipe needs flour, sugar, butter, eggs and a pinch of salt.",
 "Heavy rain flooded the road, so the bus took a longer route.",
 "Travellers should keep their tickets until the journey ends.",
 "The engineer measured the bridge and wrote down every value.",
 "Fresh vegetables from the market taste better than canned ones.",
 "A quiet room and good light make reading much more pleasant.",
 "The letter arrived on Monday, three weeks after it was sent.",
 "At the end of the day the workers locked the gates and went home."]
out = sys.argv[1]
img = Image.new("L", (2480, 3508), 255)
d = ImageDraw.Draw(img)
f = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 46)
for i, line in enumerate(lines):
    d.text((200, 250 + 110 * i), line, font=f, fill=0)
Image.fromarray(np.where(np.asarray(img) < 128, 0, 255).astype(np.uint8)).convert("1").save(out + "/r0.pbm")
Image.new("1", (64, 64), 1).save(out + "/empty.pbm")
)";

struct TempFolder {
  std::string path;
  TempFolder() {
    // mkdtemp writes the final name over the X characters, so this must be a writable array, not a
    // pointer to a literal. If it fails, path stays empty and the destructor removes nothing.
    char name[] = "/tmp/tn_osd_benchXXXXXX";
    if (mkdtemp(name) != nullptr) path = name;
  }
  ~TempFolder() {
    if (!path.empty()) Run("rm -rf " + path);
  }
};

// Created on first use and removed at exit; the page fixtures and the word fixture share it.
const TempFolder& Folder() {
  static const TempFolder folder;
  return folder;
}

struct Page {
  std::string file;
  int width = 0, height = 0, stride = 0;
  std::vector<unsigned char> bits;  // set bit white
};

// A binary PBM (P4) as rows of set-bit-white bytes.
Page ReadPbm(const std::string& file) {
  Page p;
  p.file = file;
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  in >> magic >> p.width >> p.height;
  // Consumes the one whitespace byte that ends the header. Left in place, it would shift the whole
  // raster by eight pixels.
  in.get();
  // A file that is absent, empty or of another format comes back as a Page with empty bits, which
  // the benchmarks test before they run.
  if (magic != "P4" || p.width <= 0 || p.height <= 0) return Page{};
  // Rows are padded to whole bytes: 2480 pixels take 310 bytes, so the A4 page holds 310 * 3508 =
  // 1087480 bytes.
  p.stride = (p.width + 7) / 8;
  p.bits.resize(static_cast<size_t>(p.stride) * p.height);
  in.read(reinterpret_cast<char*>(p.bits.data()), static_cast<std::streamsize>(p.bits.size()));
  for (unsigned char& b : p.bits) b = static_cast<unsigned char>(~b);  // PBM: 1 is black
  return p;
}

// Renders once and keeps the four pages for the whole run. Index i is the page turned 90 * i
// degrees clockwise, so 3 is r270.pbm, made by one counter-clockwise turn. If rendering or a turn
// fails, the pages concerned have empty bits and their benchmarks are skipped.
const std::array<Page, 4>& Pages() {
  static const std::array<Page, 4> pages = [] {
    std::array<Page, 4> out;
    const std::string dir = Folder().path;
    if (dir.empty()) return out;
    const std::string script = dir + "/render.py";
    if (FILE* f = std::fopen(script.c_str(), "w")) {
      std::fputs(kRender, f);
      std::fclose(f);
    }
    Run("/usr/bin/python3 " + script + " " + dir);
    Run("pamflip -cw " + dir + "/r0.pbm > " + dir + "/r90.pbm");
    Run("pamflip -r180 " + dir + "/r0.pbm > " + dir + "/r180.pbm");
    Run("pamflip -ccw " + dir + "/r0.pbm > " + dir + "/r270.pbm");
    for (int i = 0; i < 4; ++i) out[i] = ReadPbm(dir + "/r" + std::to_string(90 * i) + ".pbm");
    return out;
  }();
  return pages;
}

// The CLI's orientation and its time for the page (best of three, start-up removed).
struct Cli {
  // Stays -1 when the CLI prints no orientation.
  int degrees = -1;
  double seconds = 0;
};

// Times whole processes. With a best page run of 0.9 s and a best empty run of 0.3 s, the page
// counts as 0.6 s. Noise can push the difference to zero or below, which is why the caller checks
// it before dividing.
Cli CliOn(const Page& page) {
  const std::string base = "OMP_THREAD_LIMIT=1 tesseract --tessdata-dir " + TessData() +
                           " --psm 0 ";
  Cli c;
  double best = 1e9, empty = 1e9;
  std::string out;
  for (int i = 0; i < 3; ++i) {
    auto start = Clock::now();
    out = Run(base + page.file + " - 2>/dev/null");
    best = std::min(best, Seconds(start));
    start = Clock::now();
    Run(base + Folder().path + "/empty.pbm - >/dev/null 2>&1");
    empty = std::min(empty, Seconds(start));
  }
  const std::string key = "Orientation in degrees: ";
  const size_t at = out.find(key);
  // atoi stops at the end of the number, so the lines that follow in the report do no harm.
  if (at != std::string::npos) c.degrees = std::atoi(out.c_str() + at + key.size());
  c.seconds = best - empty;
  return c;
}

// Looks the OpenMP call up at run time, so this program need not link an OpenMP runtime itself. If
// none is loaded the lookup gives null and nothing is set. A limit of 0 active levels makes
// parallel regions run on the calling thread alone.
void SingleThreaded() {
  using SetLevels = void (*)(int);
  if (auto set = reinterpret_cast<SetLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels")))
    set(0);
}

void BM_DetectOrientation(benchmark::State& state) {
  const Page& page = Pages()[state.range(0)];
  if (page.bits.empty()) {
    state.SkipWithError("page could not be rendered");
    return;
  }
  SingleThreaded();
  TovanicTesseract* engine = TOVANICTESS_NewEngine();
  // Loading happens before the timed loop, matching the start-up time subtracted from the CLI's
  // figure.
  TOVANICTESS_Init(engine, TessData().c_str(), "osd");
  double best = 1e9;
  int32_t degrees = -1, detected = -1, count = -1;
  float confidence = 0, again = 0, share = 0, latin = 0;
  const char* script = nullptr;
  for (auto _ : state) {
    const auto start = Clock::now();
    TOVANICTESS_SetImage(engine, page.bits.data(), 1, page.stride, page.width, page.height, 300,
                         300);
    const int status = TOVANICTESS_DetectOrientation(engine, 0, 0, page.width, page.height, 50,
                                                     250, 0, &degrees, &detected, &confidence,
                                                     &again, &script, &count, &share, &latin);
    best = std::min(best, Seconds(start));
    // There is no return here, so the engine is still deleted below.
    if (status != 0 || count <= 0) state.SkipWithError("no orientation");
  }
  TOVANICTESS_DeleteEngine(engine);
  const Cli cli = CliOn(page);
  state.counters["ours_deg"] = degrees;
  state.counters["cli_deg"] = cli.degrees;
  state.counters["same"] = degrees == cli.degrees ? 1 : 0;
  state.counters["best_ms"] = best * 1e3;
  state.counters["cli_ms"] = cli.seconds * 1e3;
  if (cli.seconds > 0) state.counters["ratio"] = best / cli.seconds;
}
BENCHMARK(BM_DetectOrientation)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(3);

// One word rendered by the tests' word script ("minimum", DejaVu Sans 28 px, letters
// touching), refined by glyph alignment.
void BM_RefineWord(benchmark::State& state) {
  const std::string source = std::string(TN_SOURCE_DIR) + "/tests/vision/ocr/refine_words.py";
  const std::string prefix = Folder().path + "/word";
  Run("/usr/bin/python3 " + source + " " + prefix +
      " /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf 28 -3 minimum");
  const Page word = ReadPbm(prefix + ".pbm");
  if (word.bits.empty()) {
    state.SkipWithError("word could not be rendered");
    return;
  }
  // Indexed by character code, with zeroed entries for codes the glyph file does not list.
  std::vector<GlyphInfo> table(65536, GlyphInfo{});
  std::vector<std::vector<unsigned char>> pixels;
  pixels.reserve(16);
  std::ifstream glyphs(prefix + ".glyphs");
  std::string line;
  // Each line holds code, width, top and bottom, then the pixel values up to the end of the line.
  while (std::getline(glyphs, line)) {
    std::istringstream in(line);
    int code, width, top, bottom, v;
    in >> code >> width >> top >> bottom;
    pixels.emplace_back();
    while (in >> v) pixels.back().push_back(static_cast<unsigned char>(v));
    // The entry borrows the pixel buffer, so `pixels` must outlive the timed loop and its inner
    // vectors must not be changed after this point.
    table[code] = GlyphInfo{width, 0, 0, 0, top, bottom, 1, pixels.back().data()};
  }
  // Copies the pointer too, so both entries share one pixel buffer.
  table[45] = table['m'];
  Boxa* boxa = boxaCreate(1);
  // L_INSERT hands the box to the boxa, so boxaDestroy frees both.
  boxaAddBox(boxa, boxCreate(0, 0, word.width, word.height), L_INSERT);
  for (auto _ : state) {
    int32_t count = 0, success = 0, method = 0;
    float score = 0;
    GlyphBox* boxes = nullptr;
    TOVANICTESS_RefineWordSegmentation(table.data(), boxa, word.bits.data(), word.stride, 1,
                                       10000, 10000, 0, 0, word.width, word.height, "minimum", 0,
                                       &count, &boxes, &success, &method, &score);
    // The boxes are allocated anew by each call; freeing them here keeps memory flat, and its cost
    // is part of the time per word.
    TOVANICTESS_Free(boxes);
    benchmark::DoNotOptimize(count);
  }
  boxaDestroy(&boxa);
}
BENCHMARK(BM_RefineWord)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
