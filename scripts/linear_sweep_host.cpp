// Scan host of scripts/linear_misread_sweep.py: loads libtnbarcode1d.so from LIBDIR (as a
// host does, by its exported names) and scans every page listed in LIST (one PBM path and
// its symbology mask a line) four times: every symbology on and only the page's own,
// performance 0 and 1 (noisy-image flag off, corrupted areas retried). Prints one line per
// scan: PATH TAB SETTING TAB STATUS, then TAB TYPE:CHECKED:VALUE for every valid result
// (bytes outside printable ASCII, TAB and backslash escaped as \xNN).
// Build: c++ -O2 -o HOST linear_sweep_host.cpp -ldl
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A P4 PBM as a packed 1-bit DIB (BITMAPINFOHEADER, palette black then white, rows bottom
// up, 0 = black).
bool LoadPbm(const std::string& path, std::vector<uint8_t>& dib) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.size() < 3 || file[0] != 'P' || file[1] != '4') return false;
  size_t at = 2;
  long numbers[2] = {0, 0};
  for (long& n : numbers) {
    while (at < file.size() && (isspace(file[at]) || file[at] == '#')) {
      if (file[at] == '#') {
        while (at < file.size() && file[at] != '\n') ++at;
      } else {
        ++at;
      }
    }
    while (at < file.size() && isdigit(file[at])) n = n * 10 + (file[at++] - '0');
  }
  ++at;  // the single white space before the bits
  const long w = numbers[0], h = numbers[1];
  if (w <= 0 || h <= 0) return false;
  const size_t pbmRow = static_cast<size_t>((w + 7) / 8);
  if (file.size() < at + pbmRow * static_cast<size_t>(h)) return false;
  const uint32_t row = static_cast<uint32_t>(((w + 31) / 32) * 4);
  dib.assign(48 + static_cast<size_t>(row) * h, 0);
  Put32(&dib[0], 40);
  Put32(&dib[4], static_cast<uint32_t>(w));
  Put32(&dib[8], static_cast<uint32_t>(h));
  dib[12] = 1;
  dib[14] = 1;
  Put32(&dib[20], row * static_cast<uint32_t>(h));
  Put32(&dib[24], 11811);  // 300 dpi
  Put32(&dib[28], 11811);
  Put32(&dib[32], 2);
  const uint8_t white[4] = {255, 255, 255, 0};
  std::memcpy(&dib[44], white, 4);
  for (long y = 0; y < h; ++y) {
    const uint8_t* s = &file[at + static_cast<size_t>(y) * pbmRow];
    uint8_t* d = &dib[48 + static_cast<size_t>(h - 1 - y) * row];
    std::memset(d, 0xFF, row);
    for (size_t i = 0; i < pbmRow; ++i) d[i] = static_cast<uint8_t>(~s[i]);  // PBM 1 = black
    const int tail = static_cast<int>(w % 8);
    if (tail != 0) d[pbmRow - 1] |= static_cast<uint8_t>(0xFF >> tail);
  }
  return true;
}

std::string Escape(const char* v) {
  std::string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(v); *p != 0; ++p) {
    if (*p < 32 || *p > 126 || *p == '\\' || *p == ':' || *p == '|') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", *p);
      out += buf;
    } else {
      out += static_cast<char>(*p);
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: HOST LIBDIR LIST\n");
    return 2;
  }
  void* lib = dlopen((std::string(argv[1]) + "/libtnbarcode1d.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 3;
  }
  const std::string pre = "TNBARCODE1DREADER_";
  auto sym = [&](const char* n) { return dlsym(lib, (pre + n).c_str()); };
  auto New = reinterpret_cast<void* (*)()>(sym("NewBarScanner"));
  auto Free = reinterpret_cast<void (*)(void*)>(sym("FreeBarScanner"));
  auto SetDib = reinterpret_cast<void (*)(void*, void*)>(sym("SetDibSource"));
  auto SetTypes = reinterpret_cast<void (*)(void*, int32_t)>(sym("SetBarcodeTypes"));
  auto SetPerformance = reinterpret_cast<void (*)(void*, uint8_t)>(sym("SetPerformance"));
  auto Scan = reinterpret_cast<int32_t (*)(void*, bool, bool, int32_t, int32_t, int32_t, float,
                                           float, double)>(sym("ScanBar"));
  auto Count = reinterpret_cast<int32_t (*)(void*)>(sym("GetBarcodeCount"));
  auto Get = reinterpret_cast<void* (*)(void*, int32_t)>(sym("GetBarcode"));
  auto Value = reinterpret_cast<const char* (*)(void*)>(sym("GetBarcodeValue"));
  auto Type = reinterpret_cast<int32_t (*)(void*)>(sym("GetBarcodeType"));
  auto Checked = reinterpret_cast<unsigned char (*)(void*)>(sym("HasCheckSum"));
  if (!New || !Free || !SetDib || !SetTypes || !SetPerformance || !Scan || !Count || !Get ||
      !Value || !Type || !Checked) {
    std::fprintf(stderr, "missing export\n");
    return 4;
  }
  std::ifstream list(argv[2]);
  std::string line;
  while (std::getline(list, line)) {
    std::istringstream fields(line);
    std::string path;
    long mask = 0;
    if (!(fields >> path >> mask)) continue;
    std::vector<uint8_t> dib;
    if (!LoadPbm(path, dib)) {
      std::printf("%s\tload\t-1\n", path.c_str());
      continue;
    }
    for (int setting = 0; setting < 4; ++setting) {
      const bool all = setting < 2;
      const uint8_t performance = static_cast<uint8_t>(setting % 2);
      std::vector<uint8_t> page = dib;
      void* scanner = New();
      SetDib(scanner, page.data());
      SetPerformance(scanner, performance);
      SetTypes(scanner, all ? -1 : static_cast<int32_t>(mask));
      const int32_t status = Scan(scanner, false, true, 100, 0, 0, 1.0f, 1.0f, 0.0);
      std::printf("%s\t%s%d\t%d", path.c_str(), all ? "all" : "own", performance, status);
      for (int32_t i = 0; i < Count(scanner); ++i) {
        void* r = Get(scanner, i);
        std::printf("\t%d:%d:%s", Type(r), Checked(r), Escape(Value(r)).c_str());
      }
      std::printf("\n");
      Free(scanner);
    }
    std::fflush(stdout);
  }
  return 0;
}
