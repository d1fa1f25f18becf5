// Files written page by page at a path and added to, as writers meet: two processes (and two
// threads) adding pages to one file take turns, and every page that answered true is in it; a
// thread that holds a file is refused a second record of it instead of waiting for itself. A
// file whose header cannot be written is refused at the start (a file made is removed, a link
// that led to it stays; so for the JBIG2 encoder's file); a file with no page is refused with a
// message; a new icon written through a host's stream whose tell fails keeps every page that
// answered true, and a page that cannot be taken out again says so.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "imageplug/codecs/bmp/bmp_test_helpers.h"
#include "imageplug/jbig2/jbig2_encoder_exports.h"
#include "imageplug/multipage/page_pictures.h"
#include "support/failing_io.h"
#include "support/limited_child.h"
#include "support/tn_test_support.h"

namespace {

using pagetest::OurPages;
using pagetest::Picture;
using savefix::Ptr;
using tntest::FailingIo;

// A multi-page format with a page of it (seed: which picture).
struct Format {
  const char* name;
  TOVANIC_FORMAT format;
  const char* ext;
  Ptr (*page)(int seed);
};

const std::vector<Format>& Formats() {
  static const std::vector<Format> formats = {
      {"gif", TOVANIC_FORMAT_GIF, "gif", [](int s) { return savefix::Make(8, 24, 20, s); }},
      {"tiff", TOVANIC_FORMAT_TIFF, "tif", [](int s) { return savefix::Make(24, 9, 7, s); }},
      {"ico", TOVANIC_FORMAT_ICO, "ico", [](int s) { return savefix::Make(32, 16, 16, s); }},
  };
  return formats;
}

// Writes a new file of the pages of the seeds; false when a call fails.
bool WriteFile(const Format& f, const std::string& path, const std::vector<int>& seeds) {
  TovanicBitmap* record = nullptr;
  if (TOVANIC_BeginMultiBitmapToFile(f.format, path.c_str(), &record) != 0) return false;
  bool ok = true;
  for (int seed : seeds) ok = TOVANIC_AppendPage(record, f.page(seed).get(), 0, 0) && ok;
  TOVANIC_Unload(record);
  return ok;
}

// Adds the page of seed to the file; whether the append answered true.
bool AppendTo(const Format& f, const std::string& path, int seed) {
  TOVANIC_FORMAT format = TOVANIC_FORMAT_UNKNOWN;
  TovanicBitmap* record = TOVANIC_LoadAppendU(&format, path.c_str());
  if (record == nullptr) return false;
  const bool ok = TOVANIC_AppendPage(record, f.page(seed).get(), 0, 0);
  TOVANIC_Unload(record);
  return ok;
}

// The pages as pictures, in some order, for comparing which pages a file holds.
std::vector<Picture> Sorted(std::vector<Picture> pages) {
  std::sort(pages.begin(), pages.end(), [](const Picture& a, const Picture& b) {
    return std::tie(a.width, a.height, a.bgra) < std::tie(b.width, b.height, b.bgra);
  });
  return pages;
}

// Runs each body in a child process of its own, all let go at once; what each printed.
std::vector<std::string> RunTogether(const std::vector<std::function<std::string()>>& bodies) {
  int gate[2];
  if (pipe(gate) != 0) return {};
  fflush(nullptr);
  std::vector<std::pair<pid_t, int>> children;
  for (const auto& body : bodies) {
    int out[2];
    if (pipe(out) != 0) break;
    const pid_t child = fork();
    if (child == 0) {
      close(gate[1]);
      close(out[0]);
      char c;
      while (read(gate[0], &c, 1) > 0) {
      }
      std::string said;
      try {
        said = body();
      } catch (const std::exception& e) {
        said = std::string("exception: ") + e.what();
      }
      for (size_t done = 0; done < said.size();) {
        const ssize_t n = write(out[1], said.data() + done, said.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
#ifdef TN_LIMITED_CHILD_ASAN
      __lsan_do_leak_check();
#endif
      _exit(0);
    }
    close(out[1]);
    children.push_back({child, out[0]});
  }
  close(gate[0]);
  close(gate[1]);  // the children start
  std::vector<std::string> said;
  for (const auto& [child, from] : children) {
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(from, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(from);
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      text += " (the child ended with status " + std::to_string(status) + ")";
    said.push_back(text);
  }
  return said;
}


// The picture as raw RGBA, top row first.
std::vector<uint8_t> Rgba(const Picture& p) {
  std::vector<uint8_t> out;
  for (int y = p.height - 1; y >= 0; --y)
    for (int x = 0; x < p.width; ++x) {
      const uint8_t* bgra = p.bgra.data() + 4 * (static_cast<size_t>(y) * p.width + x);
      out.insert(out.end(), {bgra[2], bgra[1], bgra[0], bgra[3]});
    }
  return out;
}

// Two processes add pages to one file of each multi-page format many times, both let go at
// once: the file holds its first pages and every page whose append answered true (and no
// other), read by our loader, Pillow and ImageMagick (and gifsicle, tiffinfo).
TEST(PageFiles, TwoProcessesAddingToOneFileTakeTurns) {
  constexpr int kRounds = 12;
  for (const Format& f : Formats()) {
    SCOPED_TRACE(f.name);
    const std::string path = tntest::TempPath(std::string("together.") + f.ext);
    ASSERT_TRUE(WriteFile(f, path, {1, 2}));
    std::vector<std::function<std::string()>> bodies;
    for (int who = 0; who < 2; ++who)
      bodies.push_back([&f, &path, who] {
        std::string results;
        for (int i = 0; i < kRounds; ++i) results += AppendTo(f, path, 10 + 100 * who + i) ? '1' : '0';
        return results;
      });
    const std::vector<std::string> said = RunTogether(bodies);
    ASSERT_EQ(said.size(), 2u);
    std::vector<Picture> want = {pagetest::AsPicture(f.page(1).get()), pagetest::AsPicture(f.page(2).get())};
    for (int who = 0; who < 2; ++who) {
      ASSERT_EQ(said[who].size(), static_cast<size_t>(kRounds)) << said[who];
      for (int i = 0; i < kRounds; ++i)
        if (said[who][i] == '1') want.push_back(pagetest::AsPicture(f.page(10 + 100 * who + i).get()));
    }
    EXPECT_EQ(said[0] + said[1], std::string(2 * kRounds, '1'));
    const std::vector<Picture> pages = OurPages(path);
    EXPECT_EQ(pages.size(), want.size());
    EXPECT_TRUE(Sorted(pages) == Sorted(want));

    const std::string folder = tntest::TempPath(std::string("together-") + f.name);
    ASSERT_EQ(tntest::Run("mkdir -p " + tntest::Quote(folder)), 0);
    for (size_t k = 0; k < want.size(); ++k) tntest::WriteFile(folder + "/" + std::to_string(k), Rgba(want[k]));
    // Pillow reads the same pages.
    EXPECT_EQ(tntest::RunOutput(pagetest::PillowPages() + " same " + tntest::Quote(path) + " " +
                                tntest::Quote(folder) + " 2>&1"),
              "");
    const std::string count = std::to_string(want.size());
    EXPECT_EQ(tntest::RunOutput(std::string(tntest::kIdentify) + " " + tntest::Quote(path) +
                                " 2>&1 | wc -l"),
              count + "\n");
    if (f.format == TOVANIC_FORMAT_GIF) {
      const std::string info = tntest::RunOutput("gifsicle --info " + tntest::Quote(path) + " 2>&1");
      EXPECT_NE(info.find(count + " images"), std::string::npos) << info;
    }
    if (f.format == TOVANIC_FORMAT_TIFF) {
      EXPECT_EQ(tntest::RunOutput("tiffinfo " + tntest::Quote(path) + " 2>&1 | grep -c '^=== TIFF directory'"),
                count + "\n");
    }
  }
}

// A record that holds a file makes another thread's record of it wait until it is unloaded; in
// its own thread a second record of the file, a new file at its path and an in-place save
// over it are refused with the reason, not left waiting.
TEST(PageFiles, ThreadsTakeTurnsAndAThreadIsNotLeftWaitingForItself) {
  const Format& f = Formats()[0];
  const std::string path = tntest::TempPath("threads.gif");
  ASSERT_TRUE(WriteFile(f, path, {1}));
  TOVANIC_FORMAT format = TOVANIC_FORMAT_UNKNOWN;
  TovanicBitmap* record = TOVANIC_LoadAppendU(&format, path.c_str());
  ASSERT_NE(record, nullptr);
  {
    bmptest::MessageRecorder messages;
    EXPECT_EQ(TOVANIC_LoadAppendU(&format, path.c_str()), nullptr);
    TovanicBitmap* other = nullptr;
    EXPECT_EQ(TOVANIC_BeginMultiBitmapToFile(f.format, path.c_str(), &other), 12);
    EXPECT_EQ(other, nullptr);
    // A file with a second link is written in place.
    const std::string link = tntest::TempPath("threads-link.gif");
    ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
    EXPECT_EQ(TOVANIC_SaveToFile(f.format, f.page(5).get(), path.c_str(), 0, 0), 12);
    unlink(link.c_str());
    EXPECT_EQ(messages.Messages(),
              (std::vector<std::string>{
                  "TOVANIC_LoadAppendU: failed to open input file: the file is being written in this thread already",
                  "TOVANIC_BeginMultiBitmapToFile: the file cannot be created: the file is being written in "
                  "this thread already",
                  "TOVANIC_SaveToFile: the file is being written in this thread already"}));
  }
  bool second = false;
  std::thread other([&] { second = AppendTo(f, path, 3); });
  EXPECT_TRUE(TOVANIC_AppendPage(record, f.page(2).get(), 0, 0));
  TOVANIC_Unload(record);
  other.join();
  EXPECT_TRUE(second);
  const std::vector<Picture> pages = OurPages(path);
  ASSERT_EQ(pages.size(), 3u);
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(pages[k] == pagetest::AsPicture(f.page(k + 1).get())) << k;
}

// The format's header cannot be written (the file size limit stops it): Begin answers 12 with a
// message saying so and gives no record; a file it made is removed, also where a dangling link
// led (the link stays); an existing file is left empty. A limit that lets the header through
// gives a record. The JBIG2 encoder's file made through a dangling link is removed by a failed
// EndImage, the link kept.
TEST(PageFiles, AHeaderThatCannotBeWrittenRefusesTheFile) {
  const std::string dir = tntest::TempPath("headers");
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  EXPECT_EQ(tntest::InLimitedChild([&] {
              std::string failures;
              struct Limit {
                const Format* f;
                rlim_t bytes;
              };
              const std::vector<Limit> limits = {{&Formats()[0], 0}, {&Formats()[0], 5},
                                                 {&Formats()[1], 0}, {&Formats()[1], 7}};
              for (const Limit& l : limits) {
                for (const char* way : {"new", "link", "existing"}) {
                  const std::string at = std::string(l.f->name) + " " + way + " limit " +
                                         std::to_string(l.bytes) + ": ";
                  const std::string path = dir + "/" + l.f->name + "." + l.f->ext;
                  const std::string target = dir + "/target";
                  unlink(path.c_str());
                  unlink(target.c_str());
                  if (std::string(way) == "link" && symlink("target", path.c_str()) != 0) return at + "no link\n";
                  if (std::string(way) == "existing") tntest::WriteFile(path, std::string("earlier"));
                  bmptest::MessageRecorder messages;
                  TovanicBitmap* record = nullptr;
                  tntest::LimitFileSize(l.bytes);
                  const int status = TOVANIC_BeginMultiBitmapToFile(l.f->format, path.c_str(), &record);
                  tntest::LimitFileSize(RLIM_INFINITY);
                  if (status != 12 || record != nullptr) failures += at + "Begin answered " + std::to_string(status) + "\n";
                  TOVANIC_Unload(record);
                  const std::string told = "TOVANIC_BeginMultiBitmapToFile: the file's header cannot be written: File too large";
                  if (messages.Messages() != std::vector<std::string>{told} ||
                      messages.Formats() != std::vector<int>{l.f->format})
                    failures += at + "not told why\n";
                  struct stat st;
                  const bool linkThere = lstat(path.c_str(), &st) == 0;
                  const bool targetThere = lstat(target.c_str(), &st) == 0;
                  if (std::string(way) == "new" && linkThere) failures += at + "the file is left\n";
                  if (std::string(way) == "link" && (!linkThere || targetThere))
                    failures += at + "the link is gone or the file it led to left\n";
                  if (std::string(way) == "existing" && (!linkThere || !tntest::ReadFile(path).empty()))
                    failures += at + "the existing file is not there, empty\n";
                }
              }
              // The header alone fits.
              for (const auto& [f, header] : {std::make_pair(&Formats()[0], 6), std::make_pair(&Formats()[1], 8)}) {
                const std::string path = dir + "/fits." + f->ext;
                TovanicBitmap* record = nullptr;
                tntest::LimitFileSize(static_cast<rlim_t>(header));
                const int status = TOVANIC_BeginMultiBitmapToFile(f->format, path.c_str(), &record);
                tntest::LimitFileSize(RLIM_INFINITY);
                if (status != 0 || record == nullptr) failures += std::string(f->name) + ": the header alone did not fit\n";
                TOVANIC_Unload(record);
                unlink(path.c_str());
              }
              // The encoder's file, made where the link leads, then not written.
              const std::string link = dir + "/link.jb2", target = dir + "/target.jb2";
              if (symlink("target.jb2", link.c_str()) != 0) return failures + "no link\n";
              std::vector<uint8_t> bits(25 * 40, 0xFF);
              for (size_t i = 0; i < bits.size(); i += 7) bits[i] = 0x0F;
              for (rlim_t limit : {rlim_t{20}, RLIM_INFINITY}) {
                JBIG2EncoderImage* image = JBIG2ENCODER_NewImage(link.c_str(), -1);
                if (image == nullptr) return failures + "no encoder image\n";
                for (int i = 0; i < 2; ++i) JBIG2ENCODER_AppendPage(image, bits.data(), 200, 40, 25, 300, 300);
                tntest::LimitFileSize(limit);
                const int status = JBIG2ENCODER_EndImage(image);
                tntest::LimitFileSize(RLIM_INFINITY);
                struct stat st;
                const bool linked = lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
                const bool written = stat(target.c_str(), &st) == 0 && st.st_size > 0;
                const bool there = lstat(target.c_str(), &st) == 0;
                const bool cut = limit != RLIM_INFINITY;
                if (status != (cut ? 1 : 0) || !linked || (cut ? there : !written))
                  failures += "JBIG2 file through a link, limit " + std::to_string(limit) + ": status " +
                              std::to_string(status) + (linked ? "" : ", the link is gone") +
                              (there ? (written ? ", the file written" : ", an empty file left") : ", no file") + "\n";
              }
              return failures + tntest::LeftIn(dir);
            }),
            "");
}

// A file without pages: a TIFF header whose first directory is at 0, a GIF of header, screen and
// trailer. Opening it to add pages is refused with a message and the format id; the file stays.
TEST(PageFiles, AFileWithoutPagesIsRefusedWithAMessage) {
  const std::vector<uint8_t> tiff = {'I', 'I', 42, 0, 0, 0, 0, 0};
  const std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 24, 0, 20, 0, 0, 0, 0, 0x3B};
  for (const auto& [format, bytes] : {std::make_pair(TOVANIC_FORMAT_TIFF, tiff), std::make_pair(TOVANIC_FORMAT_GIF, gif)}) {
    SCOPED_TRACE(format);
    const std::string path = tntest::TempPath("nopage" + std::to_string(format) + (format == TOVANIC_FORMAT_GIF ? ".gif" : ".tif"));
    tntest::WriteFile(path, bytes);
    bmptest::MessageRecorder messages;
    TOVANIC_FORMAT detected = TOVANIC_FORMAT_UNKNOWN;
    EXPECT_EQ(TOVANIC_LoadAppendU(&detected, path.c_str()), nullptr);
    EXPECT_EQ(detected, format);
    FailingIo stream(bytes, FailingIo::kNone, 0, true);
    EXPECT_EQ(TOVANIC_LoadFromHandleAppend(format, stream.io(), stream.handle()), nullptr);
    EXPECT_EQ(messages.Messages(), (std::vector<std::string>{"TOVANIC_LoadAppendU: the file holds no page",
                                                             "TOVANIC_LoadFromHandleAppend: the file holds no page"}));
    EXPECT_EQ(messages.Formats(), (std::vector<int>{format, format}));
    EXPECT_TRUE(tntest::ReadFile(path) == bytes);
    EXPECT_TRUE(stream.Bytes() == bytes);
  }
}

// A host stream whose tell fails, and, in the second part, also one whose writes stop.
struct NoTellIo {
  FailingIo inner;
  TovanicIO io{};
  explicit NoTellIo(FailingIo::Mode mode, uint64_t n) : inner({}, mode, n) {
    io = *inner.io();
    io.tell_proc = [](void*) -> int64_t { return -1; };
  }
};

// A new icon written page by page through a host's stream whose tell fails from some call on (or
// fails once): every page that answered true is in the stream and reads as it was given (by our
// loader and ImageMagick); a false one told why. Through a stream that cannot tell at all, pages
// are written as they are; one that stops part-way says that it could not be taken out again.
TEST(PageFiles, NewIconThroughAStreamWhoseTellFails) {
  const Format& f = Formats()[2];
  const std::vector<int> seeds = {1, 2, 3};
  FailingIo clean;
  {
    TovanicBitmap* record = TOVANIC_BeginMultiBitmapToHandle(f.format, clean.io(), clean.handle());
    ASSERT_NE(record, nullptr);
    for (int seed : seeds) ASSERT_TRUE(TOVANIC_AppendPage(record, f.page(seed).get(), 0, 0));
    TOVANIC_Unload(record);
  }
  const std::string path = tntest::TempPath("tell.ico");
  for (FailingIo::Mode mode : {FailingIo::kTellsFail, FailingIo::kOneTellFails}) {
    for (uint64_t n = 0; n <= clean.tells; ++n) {
      SCOPED_TRACE(std::to_string(mode) + " from tell " + std::to_string(n));
      FailingIo stream({}, mode, n);
      bmptest::MessageRecorder messages;
      TovanicBitmap* record = TOVANIC_BeginMultiBitmapToHandle(f.format, stream.io(), stream.handle());
      ASSERT_NE(record, nullptr);
      std::vector<Picture> want;
      for (int seed : seeds) {
        const size_t before = messages.Messages().size();
        if (TOVANIC_AppendPage(record, f.page(seed).get(), 0, 0))
          want.push_back(pagetest::AsPicture(f.page(seed).get()));
        else
          EXPECT_GT(messages.Messages().size(), before) << "a false append without a message";
      }
      TOVANIC_Unload(record);
      tntest::WriteFile(path, stream.Bytes());
      EXPECT_TRUE(OurPages(path) == want);
      if (!want.empty()) {
        EXPECT_EQ(tntest::RunOutput(std::string(tntest::kIdentify) + " " + tntest::Quote(path) + " 2>&1 | wc -l"),
                  std::to_string(want.size()) + "\n");
      }
    }
  }
  // No tell at all: each page is written as it is; writes stop inside the third page.
  const std::string one = tntest::TempPath("one.ico"), two = tntest::TempPath("two.ico");
  ASSERT_TRUE(WriteFile(f, one, {1}));
  ASSERT_TRUE(WriteFile(f, two, {1, 2}));
  NoTellIo stream(FailingIo::kWritesFail, tntest::ReadFile(one).size() + tntest::ReadFile(two).size() + 40);
  bmptest::MessageRecorder messages;
  TovanicBitmap* record = TOVANIC_BeginMultiBitmapToHandle(f.format, &stream.io, stream.inner.handle());
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(TOVANIC_AppendPage(record, f.page(1).get(), 0, 0));
  EXPECT_TRUE(TOVANIC_AppendPage(record, f.page(2).get(), 0, 0));
  EXPECT_TRUE(stream.inner.Bytes() == tntest::ReadFile(two));
  EXPECT_FALSE(TOVANIC_AppendPage(record, f.page(3).get(), 0, 0));
  EXPECT_TRUE(messages.Saw("TOVANIC_AppendPage: the failed page could not be taken out of the file again"));
  TOVANIC_Unload(record);
}

}  // namespace
