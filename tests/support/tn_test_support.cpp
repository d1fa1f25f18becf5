/*
 * Gives tests a scratch folder, shell commands, whole-file reads and writes, and a PNM parser.
 * TempDir makes the folder on first use, and TempPath builds names inside it. Commands go through
 * the shell, so arguments pass through Quote first; RerunWithFillByte builds such a command but
 * leaves running it to the caller. ReadPnm feeds ReadFile into ParsePnm, so an unreadable file
 * throws while malformed image data answers false.
 */
#include "support/tn_test_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tntest {

namespace {
struct TempDirHolder {
  std::string path;
  TempDirHolder() {
    std::string base = std::string(TN_BINARY_DIR) + "/test-tmp";
    // The result is ignored because the folder may exist from an earlier run; if it is really
    // absent, mkdtemp fails below and throws.
    mkdir(base.c_str(), 0755);
    std::string tmpl = base + "/run-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    // mkdtemp rewrites the X characters in place, so it needs a writable, null-terminated buffer.
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path = buf.data();
  }
  ~TempDirHolder() {
    // Setting TN_KEEP_TEMP to any value, even an empty one, keeps the folder for inspection.
    if (!path.empty() && !getenv("TN_KEEP_TEMP")) {
      std::string cmd = "rm -rf " + Quote(path);
      if (system(cmd.c_str()) != 0) {
      }
    }
  }
};
}  // namespace

const std::string& TempDir() {
  // Built by the first call and destroyed at normal program exit, so the returned reference stays
  // valid while tests run.
  static TempDirHolder holder;
  return holder.path;
}

std::string TempPath(const std::string& name) { return TempDir() + "/" + name; }

// Inside single quotes the shell treats everything literally except the quote itself, so each one
// closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string Quote(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

std::string RerunWithFillByte(int fill, const std::string& filter, const std::string& environment,
                              const std::string& asanExtra) {
  char self[4096] = {0};
  // readlink adds no terminator; the spare zeroed byte supplies it. On failure the answer is the
  // shell command false, so running it reports failure.
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return "false";
  const char* inherited = getenv("ASAN_OPTIONS");
  const std::string byte = std::to_string(fill);
  // The inherited options come first so that the fill settings, and then asanExtra, override them.
  const std::string asan = std::string(inherited != nullptr ? inherited : "") +
                           ":malloc_fill_byte=" + byte + ":max_malloc_fill_size=2147483647" +
                           asanExtra;
  return "ASAN_OPTIONS=" + Quote(asan) + " MALLOC_PERTURB_=" + byte + " " + environment + " " +
         Quote(self) + " --gtest_filter=" + Quote(filter) + " --gtest_also_run_disabled_tests";
}

int Run(const std::string& command) {
  int st = system(command.c_str());
  if (st == -1) return -1;
  // A shell ended by a signal has no exit status and falls through to -1.
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  return -1;
}

std::string RunOutput(const std::string& command, int* status) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) {
    if (status) *status = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  if (status) *status = (st != -1 && WIFEXITED(st)) ? WEXITSTATUS(st) : -1;
  return out;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!f) throw std::runtime_error("cannot write " + path);
}

void WriteFile(const std::string& path, const std::string& data) {
  WriteFile(path, std::vector<uint8_t>(data.begin(), data.end()));
}

namespace {
struct PnmReader {
  const std::vector<uint8_t>& d;
  size_t pos = 0;
  void skipSpace() {
    while (pos < d.size()) {
      if (d[pos] == '#') {
        while (pos < d.size() && d[pos] != '\n') ++pos;
      } else if (isspace(d[pos])) {
        ++pos;
      } else {
        break;
      }
    }
  }
  bool number(int* v) {
    skipSpace();
    if (pos >= d.size() || !isdigit(d[pos])) return false;
    long long n = 0;
    while (pos < d.size() && isdigit(d[pos])) {
      n = n * 10 + (d[pos++] - '0');
      // Stopping above 2^30 keeps the value within int, and n from overflowing on a long run of
      // digits.
      if (n > (1 << 30)) return false;
    }
    *v = static_cast<int>(n);
    return true;
  }
};
}  // namespace

bool ParsePnm(const std::vector<uint8_t>& data, Pnm* out) {
  if (data.size() < 3 || data[0] != 'P' || data[1] < '1' || data[1] > '6') return false;
  int kind = data[1] - '0';
  PnmReader r{data, 2};
  Pnm p;
  if (!r.number(&p.width) || !r.number(&p.height)) return false;
  p.bitmap = (kind == 1 || kind == 4);
  p.maxval = 1;
  if (!p.bitmap && !r.number(&p.maxval)) return false;
  p.channels = (kind == 3 || kind == 6) ? 3 : 1;
  size_t count = static_cast<size_t>(p.width) * p.height * p.channels;
  p.samples.resize(count);
  bool plain = kind <= 3;
  if (plain) {
    for (size_t i = 0; i < count; ++i) {
      if (kind == 1) {
        // Plain bitmap digits may touch, so 101 is three samples; number would read it as one.
        r.skipSpace();
        if (r.pos >= data.size()) return false;
        p.samples[i] = data[r.pos++] == '1';
      } else {
        int v;
        if (!r.number(&v)) return false;
        p.samples[i] = static_cast<uint16_t>(v);
      }
    }
  } else {
    // number stops on the first byte after the digits, so exactly one byte is skipped: the next
    // may be a sample that looks like whitespace.
    r.pos++;  // one whitespace byte after the header
    if (kind == 4) {
      // Rows are padded to whole bytes, leftmost pixel in the high bit: width 10 takes 2 bytes,
      // and x = 9 is bit 6 of the second.
      size_t rowBytes = (static_cast<size_t>(p.width) + 7) / 8;
      if (r.pos + rowBytes * p.height > data.size()) return false;
      for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
          p.samples[static_cast<size_t>(y) * p.width + x] =
              (data[r.pos + y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
    } else {
      // Two-byte samples are big-endian: bytes 1 and 44 give 300.
      size_t bps = p.maxval > 255 ? 2 : 1;
      if (r.pos + count * bps > data.size()) return false;
      for (size_t i = 0; i < count; ++i)
        p.samples[i] = bps == 2 ? static_cast<uint16_t>(data[r.pos + 2 * i] << 8 | data[r.pos + 2 * i + 1])
                                : data[r.pos + i];
    }
  }
  *out = std::move(p);
  return true;
}

bool ReadPnm(const std::string& path, Pnm* out) { return ParsePnm(ReadFile(path), out); }

}  // namespace tntest
