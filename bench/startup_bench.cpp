// bench-library: tnimageplug
// Start-up cost of the shared libraries as a host pays it: CPU time (user + system, from
// getrusage of the children) of a fresh process that opens the library with dlopen, against a
// peer tool's whole run in the same loop:
//   open/imageplug    opening libtnimageplug.so      vs  djpeg decoding a 64 x 64 JPEG
//   convert/imageplug JPEG -> PNM through the library vs  djpeg doing the same
//   open/vision       opening libtnvision.so (MICR, marks, analysis; no OCR library)
//                                                    vs  tesseract --version
//   open/vision_ocr   libtnvision.so and its OCR module (Tesseract and its dependencies, the
//                     cost of a process that runs OCR)  vs  tesseract --version
//   open/empty        the host alone (no library)     vs  djpeg
//   open/all_modules  libtnimageplug.so and every codec module (all back-ends, the cost of a
//                     process that meets every format) vs djpeg
// Each iteration runs ours and the peer once, one after the other; counters: ours_s and
// peer_s (mean CPU seconds per process), ratio = ours / peer.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace {

const std::string kLib = TN_LIBRARY_DIR;

double ChildrenCpu() {
  rusage ru{};
  getrusage(RUSAGE_CHILDREN, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
}

// Runs argv to its end; the CPU seconds it used, or a negative value when it failed.
double RunCpu(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const double before = ChildrenCpu();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return ChildrenCpu() - before;
}

const std::string& Dir() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/tn_startup_bench_XXXXXX";
    if (mkdtemp(pattern) == nullptr) return std::string();
    const std::string d = pattern;
    // A small photo-like picture for the conversions.
    FILE* out = fopen((d + "/small.ppm").c_str(), "wb");
    if (out == nullptr) return std::string();
    fprintf(out, "P6\n64 64\n255\n");
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        const unsigned char rgb[3] = {static_cast<unsigned char>(x * 4),
                                      static_cast<unsigned char>(y * 4),
                                      static_cast<unsigned char>((x ^ y) * 4)};
        fwrite(rgb, 1, 3, out);
      }
    fclose(out);
    const std::string cmd = "cjpeg -quality 90 -outfile " + d + "/small.jpg " + d + "/small.ppm";
    if (system(cmd.c_str()) != 0) return std::string();
    return d;
  }();
  return dir;
}

struct Case {
  std::vector<std::string> ours;
  std::vector<std::string> peer;
};

Case MakeCase(int which) {
  const std::string loader = TN_STARTUP_LOADER;
  const std::string jpeg = Dir() + "/small.jpg";
  const std::vector<std::string> djpeg = {"/usr/bin/djpeg", "-outfile", Dir() + "/peer.pnm",
                                          jpeg};
  switch (which) {
    case 0:
      return {{loader, kLib + "/libtnimageplug.so"}, djpeg};
    case 1:
      // Format 7: PNM.
      return {{loader, "--convert", kLib + "/libtnimageplug.so", jpeg, Dir() + "/ours.pnm", "7"},
              djpeg};
    case 2:
      return {{loader, kLib + "/libtnvision.so"}, {"/usr/bin/tesseract", "--version"}};
    case 4:
      return {{loader, kLib + "/libtnimageplug.so", kLib + "/tnimageplug-dicom.so",
               kLib + "/tnimageplug-raw.so", kLib + "/tnimageplug-heif.so",
               kLib + "/tnimageplug-exr.so", kLib + "/tnimageplug-exif.so"},
              djpeg};
    case 5:
      return {{loader, kLib + "/libtnvision.so", kLib + "/tnvision-ocr.so"},
              {"/usr/bin/tesseract", "--version"}};
    default:
      return {{loader}, djpeg};
  }
}

void BM_Startup(benchmark::State& state) {
  if (Dir().empty()) {
    state.SkipWithError("no fixture");
    return;
  }
  const Case c = MakeCase(static_cast<int>(state.range(0)));
  double ours = 0, peer = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    const double a = RunCpu(c.ours);
    const double b = RunCpu(c.peer);
    if (a < 0 || b < 0) {
      state.SkipWithError("a process failed");
      return;
    }
    state.SetIterationTime(a);
    ours += a;
    peer += b;
    ++runs;
  }
  if (runs == 0) return;
  state.counters["ours_s"] = ours / runs;
  state.counters["peer_s"] = peer / runs;
  state.counters["ratio"] = peer > 0 ? ours / peer : 0;
}

}  // namespace

BENCHMARK(BM_Startup)->Arg(0)->ArgName("open_imageplug")->UseManualTime()->Iterations(40);
BENCHMARK(BM_Startup)->Arg(1)->ArgName("convert_imageplug")->UseManualTime()->Iterations(40);
BENCHMARK(BM_Startup)->Arg(2)->ArgName("open_vision")->UseManualTime()->Iterations(20);
BENCHMARK(BM_Startup)->Arg(3)->ArgName("open_empty")->UseManualTime()->Iterations(40);
BENCHMARK(BM_Startup)->Arg(4)->ArgName("open_all_modules")->UseManualTime()->Iterations(20);
BENCHMARK(BM_Startup)->Arg(5)->ArgName("open_vision_ocr")->UseManualTime()->Iterations(20);

BENCHMARK_MAIN();
