// bench-library: tnvision
// Anchor search and mark detection. TOVANICOMR_Anchor of a 120 x 80 anchor over a 1000 x 1000
// 24-bit form region (PIL text page, the anchor a framed label on it) in sampling modes 1 and
// 0, against cv2.matchTemplate (TM_SQDIFF) + minMaxLoc on the same images turned grey and
// thresholded; TOVANICOMR_OMRDetectOvalMarks of 200 answer bubbles on an A4 300-dpi page
// against cv2.connectedComponentsWithStats over the same item areas. Peers single-threaded
// (cv2.setNumThreads(1)), timed in the same run by bench/omr_bench_peer.py. Counters: ms
// (best of the rounds), peer_ms, ratio = ours / the peer's, found (1 when the anchor is found
// at its place, score 100) or marked (items marked).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "vision/ocr/TovanicOmr.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Script() { return std::string(TN_BENCH_SOURCE_DIR) + "/bench/omr_bench_peer.py"; }

const std::string& Folder() {
  static const std::string folder = [] {
    char dir[] = "/tmp/tn_omr_benchXXXXXX";
    if (!mkdtemp(dir)) return std::string();
    const std::string command = "/usr/bin/python3 " + Script() + " pages " + dir;
    if (std::system(command.c_str()) != 0) return std::string();
    return std::string(dir);
  }();
  return folder;
}

struct Cleanup {
  ~Cleanup() {
    if (!Folder().empty()) std::system(("rm -rf " + Folder()).c_str());
  }
} g_cleanup;

double Peer(const char* what, int rounds) {
  double seconds = 0;
  const std::string command = "/usr/bin/python3 " + Script() + " " + what + " " + Folder() + " " +
                              std::to_string(rounds);
  if (FILE* pipe = popen(command.c_str(), "r")) {
    if (std::fscanf(pipe, "%lf", &seconds) != 1) seconds = 0;
    pclose(pipe);
  }
  return seconds;
}

// Binary PNM body (P4 or P6).
std::vector<unsigned char> ReadPnm(const std::string& path, int& w, int& h) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  in >> magic >> w >> h;
  if (magic == "P6") {
    int maxval;
    in >> maxval;
  }
  in.get();
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

void Report(benchmark::State& state, double ours, double peer) {
  state.counters["ms"] = ours * 1e3;
  state.counters["peer_ms"] = peer * 1e3;
  if (peer > 0) state.counters["ratio"] = ours / peer;
}

void Anchor(benchmark::State& state, int mode) {
  int w = 0, h = 0;
  std::vector<unsigned char> rgb = ReadPnm(Folder() + "/region.ppm", w, h);
  const int stride = 3 * w;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) std::swap(rgb[i], rgb[i + 2]);  // blue first
  int ax = 0, ay = 0, aw = 0, ah = 0;
  std::ifstream(Folder() + "/anchor.txt") >> ax >> ay >> aw >> ah;
  tagAnchorTemplate* anchor =
      TOVANICOMR_NewAnchorTemplate(rgb.data() + static_cast<size_t>(ay) * stride + 3 * ax, stride, aw, ah);
  const double peer = Peer("anchor", 5);
  double best = 1e9;
  int found = 0;
  for (auto _ : state) {
    int32_t x = 0, y = 0, uw = 0, uh = 0;
    double score = 0;
    const auto start = Clock::now();
    TOVANICOMR_Anchor(anchor, rgb.data(), 24, w, h, stride, 0, 0, w, h, &x, &y, &uw, &uh, &score, mode);
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    found = x == ax && y == ay && score == 100.0;
  }
  TOVANICOMR_DeleteAnchorTemplate(anchor);
  Report(state, best, peer);
  state.counters["found"] = found;
}

void BM_AnchorMode1(benchmark::State& state) { Anchor(state, 1); }
BENCHMARK(BM_AnchorMode1)->Unit(benchmark::kMillisecond)->Iterations(5);
void BM_AnchorMode0(benchmark::State& state) { Anchor(state, 0); }
BENCHMARK(BM_AnchorMode0)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_OvalMarks200(benchmark::State& state) {
  int w = 0, h = 0;
  std::vector<unsigned char> page = ReadPnm(Folder() + "/marks.pbm", w, h);
  for (unsigned char& b : page) b = static_cast<unsigned char>(~b);  // 0 black
  const int stride = (w + 7) / 8;
  std::vector<int> a;
  std::ifstream in(Folder() + "/marks.txt");
  for (int v; in >> v;) a.push_back(v);
  const int n = static_cast<int>(a.size() / 4);
  tagOMRMarks* marks = TOVANICOMR_OMRNewMarks(n);
  tagOMRConfidence* confidence = TOVANICOMR_NewConfidence(n);
  for (int i = 0; i < n; ++i)
    TOVANICOMR_SetMarkItemArea(marks, i, a[4 * i], a[4 * i + 1], a[4 * i + 2], a[4 * i + 3]);
  const double peer = Peer("marks", 5);
  double best = 1e9;
  for (auto _ : state) {
    const auto start = Clock::now();
    TOVANICOMR_OMRDetectOvalMarks(page.data(), marks, confidence, 0, 0, 0, 1, stride, 2.0);
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  Report(state, best, peer);
  state.counters["items"] = n;
  state.counters["marked"] = marks->markedCount;
  TOVANICOMR_DeleteMarks(marks);
  TOVANICOMR_DeleteConfidence(confidence);
}
BENCHMARK(BM_OvalMarks200)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
