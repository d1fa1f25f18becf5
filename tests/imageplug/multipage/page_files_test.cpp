// Files written page by page at a path and added to, as writers meet: two processes (and two
// threads) adding pages to one file take turns, and every page that answered true is in it; a
// thread that holds a file is refused a second record of it instead of waiting for itself. A
// file whose header cannot be written is refused at the start (a file made is removed, a link
// that led to it stays; so for the JBIG2 encoder's file); a file with no page is refused with a
// message; a new icon written through a host's stream whose tell fails keeps every page that
// answered true, and a page that cannot be taken out again says so.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "imageplug/codecs/bmp/bmp_test_helpers.h"
#include "imageplug/core/FileDestination.h"
#include "imageplug/jbig2/jbig2_encoder_exports.h"
#include "imageplug/multipage/lock_calls.h"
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

// A pipe whose readers wait until the test opens it (closes its writing end, which every child
// process closes as it starts).
class Gate {
 public:
  Gate() {
    if (pipe(ends_) != 0) ends_[0] = ends_[1] = -1;
    Live().push_back(this);
  }
  ~Gate() {
    Live().erase(std::find(Live().begin(), Live().end(), this));
    Open();
    close(ends_[0]);
  }
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;
  void Open() {
    if (ends_[1] >= 0) close(ends_[1]);
    ends_[1] = -1;
  }
  void Wait() {
    char c;
    while (read(ends_[0], &c, 1) > 0) {
    }
  }
  static void InChild() {
    for (Gate* g : Live()) g->Open();
  }

 private:
  static std::vector<Gate*>& Live() {
    static std::vector<Gate*> live;
    return live;
  }
  int ends_[2];
};

// A pipe that counts signs: each party gives one, the test waits for n of them.
class Signs {
 public:
  Signs() {
    if (pipe(ends_) != 0) ends_[0] = ends_[1] = -1;
  }
  ~Signs() {
    close(ends_[0]);
    close(ends_[1]);
  }
  Signs(const Signs&) = delete;
  Signs& operator=(const Signs&) = delete;
  void Give() {
    if (write(ends_[1], "!", 1) != 1) {
      // the test then waits until ctest's timeout ends it
    }
  }
  void Await(int n) {
    char c;
    for (int got = 0; got < n && read(ends_[0], &c, 1) == 1;) ++got;
  }

 private:
  int ends_[2];
};

// A body run beside the test, in a thread of this process or in a child process of its own
// (started at once, before the test holds any file, so that the child inherits no turn):
// Returned tells, without waiting, whether it has returned; Finish waits and gives what it
// returned.
class Beside {
 public:
  Beside(bool process, std::function<std::string()> body) : process_(process) {
    if (!process) {
      thread_ = std::thread([this, body] {
        std::string said;
        try {
          said = body();
        } catch (const std::exception& e) {
          said = std::string("exception: ") + e.what();
        }
        std::lock_guard<std::mutex> hold(mutex_);
        said_ = said;
        done_ = true;
      });
      return;
    }
    int out[2];
    if (pipe(out) != 0) return;
    fflush(nullptr);
    child_ = fork();
    if (child_ == 0) {
      Gate::InChild();
      close(out[0]);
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
    from_ = out[0];
  }
  ~Beside() { Finish(); }
  Beside(const Beside&) = delete;
  Beside& operator=(const Beside&) = delete;

  bool Returned() {
    if (!process_) {
      std::lock_guard<std::mutex> hold(mutex_);
      return done_;
    }
    struct pollfd p = {from_, POLLIN, 0};
    return poll(&p, 1, 0) == 1;  // what it printed, or its end
  }

  std::string Finish() {
    if (!process_) {
      if (thread_.joinable()) thread_.join();
      return said_;
    }
    if (child_ <= 0) return child_ < 0 ? "(no child)" : said_;
    char buffer[256];
    for (ssize_t n; (n = read(from_, buffer, sizeof buffer)) > 0;) said_.append(buffer, static_cast<size_t>(n));
    close(from_);
    int status = 0;
    if (waitpid(child_, &status, 0) != child_ || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      said_ += " (the child ended with status " + std::to_string(status) + ")";
    child_ = 0;
    return said_;
  }

 private:
  bool process_;
  std::thread thread_;
  std::mutex mutex_;
  bool done_ = false;
  pid_t child_ = -1;
  int from_ = -1;
  std::string said_;
};

// Runs each body in a child process of its own, all let go at once; what each printed.
std::vector<std::string> RunTogether(const std::vector<std::function<std::string()>>& bodies) {
  Gate gate;
  std::vector<std::unique_ptr<Beside>> children;
  for (const auto& body : bodies)
    children.push_back(std::make_unique<Beside>(true, [&gate, body] {
      gate.Wait();
      return body();
    }));
  gate.Open();
  std::vector<std::string> said;
  for (auto& child : children) said.push_back(child->Finish());
  return said;
}

// Messages of every thread and child process, each behind the name its thread took.
struct Told {
  Told() {
    Clear();
    TOVANIC_SetOutputMessage(Record);
  }
  ~Told() { TOVANIC_SetOutputMessage(nullptr); }
  Told(const Told&) = delete;
  Told& operator=(const Told&) = delete;
  static char& Name() {
    thread_local char name = '-';
    return name;
  }
  static void Clear() {
    std::lock_guard<std::mutex> hold(Mutex());
    All().clear();
  }
  // What the thread of that name was told, "; " before each.
  static std::string Of(char name) {
    std::lock_guard<std::mutex> hold(Mutex());
    std::string of;
    for (const std::string& m : All())
      if (m[0] == name) of += "; " + m.substr(1);
    return of;
  }

 private:
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::vector<std::string>& All() {
    static std::vector<std::string> all;
    return all;
  }
  static void Record(int, const char* message) {
    std::lock_guard<std::mutex> hold(Mutex());
    All().push_back(Name() + std::string(message != nullptr ? message : ""));
  }
};

// Writers waiting for the turn of the file the path names, as the system lists them.
int Waiting(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return 0;
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  std::ifstream locks("/proc/locks");
  int n = 0;
  for (std::string line; std::getline(locks, line);)
    n += line.find("-> FLOCK") != std::string::npos && line.find(inode) != std::string::npos;
  return n;
}

// Returns once n writers wait for the file's turn (a wait that never comes is ended by the
// test's timeout).
void UntilWaiting(const std::string& path, int n) {
  while (Waiting(path) < n) usleep(1000);
}

const char kNeverEnds[] =
    "waiting for the file would never end (its writer waits for a file this thread is writing)";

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
// its own thread a second record of the file, a new file at its path and a whole-file save of
// it (by its path, through a symbolic link, and through a second hard link, where it is written
// in place) are refused with the reason, not left waiting, and the record's later pages go to
// the file at the path; so is a record in a child process that fork made meanwhile.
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
    const std::string symbolic = tntest::TempPath("threads-symlink.gif");
    const std::string hard = tntest::TempPath("threads-link.gif");
    ASSERT_EQ(symlink(path.c_str(), symbolic.c_str()), 0);
    EXPECT_EQ(TOVANIC_SaveToFile(f.format, f.page(5).get(), path.c_str(), 0, 0), 12);
    EXPECT_EQ(TOVANIC_SaveToFile(f.format, f.page(5).get(), symbolic.c_str(), 0, 0), 12);
    ASSERT_EQ(::link(path.c_str(), hard.c_str()), 0);
    EXPECT_EQ(TOVANIC_SaveToFile(f.format, f.page(5).get(), hard.c_str(), 0, 0), 12);
    unlink(hard.c_str());
    unlink(symbolic.c_str());
    const std::string inSave = "TOVANIC_SaveToFile: the file is being written in this thread already";
    EXPECT_EQ(messages.Messages(),
              (std::vector<std::string>{
                  "TOVANIC_LoadAppendU: failed to open input file: the file is being written in this thread already",
                  "TOVANIC_BeginMultiBitmapToFile: the file cannot be created: the file is being written in "
                  "this thread already",
                  inSave, inSave, inSave}));
  }
  // A child process made meanwhile holds every file of the process with its descriptors (here
  // one of this thread's and one a thread that has ended opened): it is refused the same way.
  const std::string elsewhere = tntest::TempPath("threads-elsewhere.gif");
  ASSERT_TRUE(WriteFile(f, elsewhere, {1}));
  TovanicBitmap* kept = nullptr;
  std::thread([&] { kept = TOVANIC_LoadAppendU(&format, elsewhere.c_str()); }).join();
  ASSERT_NE(kept, nullptr);
  Beside child(true, [&] {
    bmptest::MessageRecorder messages;
    TOVANIC_FORMAT childFormat = TOVANIC_FORMAT_UNKNOWN;
    std::string said;
    for (const std::string& file : {path, elsewhere})
      said += TOVANIC_LoadAppendU(&childFormat, file.c_str()) == nullptr ? "refused " : "opened ";
    return said + (messages.Messages().size() == 2 && messages.Messages()[0] == messages.Messages()[1]
                       ? messages.Messages()[0]
                       : "other messages");
  });
  EXPECT_EQ(child.Finish(),
            "refused refused TOVANIC_LoadAppendU: failed to open input file: the file is being written in this "
            "thread already");
  TOVANIC_Unload(kept);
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

// A second record of a file waits for as long as the first keeps it, however many times the
// first replaces the file meanwhile (every page added to an icon renames a new file over it),
// and then opens the file the first left: to add a page to it, or to write it anew. Between
// threads and between processes.
TEST(PageFiles, ASecondRecordWaitsForAsLongAsTheFirstKeepsTheFile) {
  const Format& f = Formats()[2];
  constexpr int kPages = 70;
  Told told;
  for (bool process : {false, true}) {
    for (bool begin : {false, true}) {
      SCOPED_TRACE(std::string(process ? "processes" : "threads") + (begin ? ", a new file" : ", an append"));
      Told::Clear();
      const std::string path = tntest::TempPath("held.ico");
      ASSERT_TRUE(WriteFile(f, path, {1, 2}));
      Gate go;
      std::atomic<bool> unloading{false};
      Beside waiter(process, [&] {
        go.Wait();
        Told::Name() = 'B';
        TovanicBitmap* record = nullptr;
        TOVANIC_FORMAT format = TOVANIC_FORMAT_UNKNOWN;
        if (!begin) record = TOVANIC_LoadAppendU(&format, path.c_str());
        else if (TOVANIC_BeginMultiBitmapToFile(f.format, path.c_str(), &record) != 0) record = nullptr;
        // (in a child process the flag is its own copy: the holder looks at its pipe instead)
        std::string said = (process || unloading ? "" : "before the unload: ") + std::string("found ") +
                           std::to_string(TOVANIC_GetPageCount(record)) + (record != nullptr ? "" : " (refused)");
        if (record != nullptr && !TOVANIC_AppendPage(record, f.page(99).get(), 0, 0)) said += ", not added";
        TOVANIC_Unload(record);
        return said + Told::Of('B');
      });
      TOVANIC_FORMAT format = TOVANIC_FORMAT_UNKNOWN;
      TovanicBitmap* record = TOVANIC_LoadAppendU(&format, path.c_str());
      go.Open();
      if (record == nullptr) {
        ADD_FAILURE() << "not opened";
        continue;
      }
      UntilWaiting(path, 1);
      int added = 0;
      for (int i = 0; i < kPages; ++i) added += TOVANIC_AppendPage(record, f.page(10 + i).get(), 0, 0);
      EXPECT_EQ(added, kPages);
      EXPECT_FALSE(waiter.Returned());
      unloading = true;
      TOVANIC_Unload(record);
      EXPECT_EQ(waiter.Finish(), "found " + std::to_string(begin ? 0 : 2 + kPages));
      const std::vector<Picture> pages = OurPages(path);
      ASSERT_EQ(pages.size(), begin ? 1u : 3u + kPages);
      EXPECT_TRUE(pages.back() == pagetest::AsPicture(f.page(99).get()));
    }
  }
}

// Writers that hold a file each and then ask, each for the next one's file, in a circle: a wait
// that would never end is refused with the reason (the one of a circle of threads in one
// process that asks last; across processes at least one), and every other wait ends once the
// refused writer lets its file go. Calls that wait: a record adding pages, a new file, a
// whole-file save. Every page that was added stays in the files.
TEST(PageFiles, WaitsThatWouldNeverEndAreRefused) {
  const Format& f = Formats()[0];
  struct Party {
    bool process;
    char call;  // 'a': a record to add a page, 'b': a new file of one page, 's': a whole-file save
  };
  struct Case {
    const char* name;
    std::vector<Party> parties;
  };
  const std::vector<Case> cases = {
      {"two threads", {{false, 'a'}, {false, 'a'}}},
      {"two threads, a save and a new file", {{false, 's'}, {false, 'b'}}},
      {"three threads", {{false, 'a'}, {false, 'b'}, {false, 'a'}}},
      {"two processes", {{true, 'a'}, {true, 'a'}}},
      {"two processes, a save", {{true, 's'}, {true, 'a'}}},
      {"three processes", {{true, 'a'}, {true, 'a'}, {true, 'b'}}},
      {"a process between two threads", {{true, 'a'}, {false, 's'}, {false, 'a'}}},
  };
  const std::map<char, std::string> refusal = {
      {'a', "TOVANIC_LoadAppendU: failed to open input file: "},
      {'b', "TOVANIC_BeginMultiBitmapToFile: the file cannot be created: "},
      {'s', "TOVANIC_SaveToFile: "}};
  Told told;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Told::Clear();
    const size_t n = c.parties.size();
    std::vector<std::string> paths;
    for (size_t i = 0; i < n; ++i) {
      paths.push_back(tntest::TempPath("circle" + std::to_string(i) + ".gif"));
      ASSERT_TRUE(WriteFile(f, paths[i], {1}));
    }
    Signs held;
    Gate go;
    // Child processes first, so that none inherits a thread's turn.
    std::vector<std::unique_ptr<Beside>> parties(n);
    for (bool process : {true, false})
      for (size_t i = 0; i < n; ++i) {
        const Party p = c.parties[i];
        if (p.process != process) continue;
        const std::string mine = paths[i], next = paths[(i + 1) % n];
        const char name = static_cast<char>('A' + i);
        const int seed = static_cast<int>(i);
        parties[i] = std::make_unique<Beside>(p.process, [&f, &held, &go, p, mine, next, name, seed] {
          Told::Name() = name;
          TOVANIC_FORMAT format = TOVANIC_FORMAT_UNKNOWN;
          TovanicBitmap* first = TOVANIC_LoadAppendU(&format, mine.c_str());
          const bool added = first != nullptr && TOVANIC_AppendPage(first, f.page(10 + seed).get(), 0, 0);
          held.Give();
          go.Wait();
          TovanicBitmap* second = nullptr;
          int status = 12;
          if (p.call == 'a') {
            second = TOVANIC_LoadAppendU(&format, next.c_str());
            status = second != nullptr ? 0 : 12;
          } else if (p.call == 'b') {
            status = TOVANIC_BeginMultiBitmapToFile(f.format, next.c_str(), &second);
          } else {
            status = TOVANIC_SaveToFile(f.format, f.page(20 + seed).get(), next.c_str(), 0, 0);
          }
          std::string said = added ? "" : "the first page not added; ";
          if (second != nullptr && !TOVANIC_AppendPage(second, f.page(20 + seed).get(), 0, 0))
            said += "the second page not added; ";
          TOVANIC_Unload(second);
          TOVANIC_Unload(first);
          return said + (status == 0 ? "done" : "refused") + Told::Of(name);
        });
      }
    held.Await(static_cast<int>(n));
    go.Open();
    std::vector<bool> done(n);
    int refused = 0;
    for (size_t i = 0; i < n; ++i) {
      const std::string said = parties[i]->Finish();
      done[i] = said == "done";
      refused += said == "refused; " + refusal.at(c.parties[i].call) + kNeverEnds;
      EXPECT_TRUE(done[i] || said == "refused; " + refusal.at(c.parties[i].call) + kNeverEnds) << i << ": " << said;
    }
    EXPECT_GE(refused, 1);
    if (std::none_of(c.parties.begin(), c.parties.end(), [](const Party& p) { return p.process; })) {
      EXPECT_EQ(refused, 1);
    }
    // File i: its first page and its holder's, and after them the page of the call that asked
    // for it, when that was done (a new file and a save hold that page alone).
    for (size_t i = 0; i < n; ++i) {
      const size_t asker = (i + n - 1) % n;
      std::vector<Picture> want = {pagetest::AsPicture(f.page(1).get()),
                                   pagetest::AsPicture(f.page(10 + static_cast<int>(i)).get())};
      if (done[asker] && c.parties[asker].call != 'a') want.clear();
      if (done[asker]) want.push_back(pagetest::AsPicture(f.page(20 + static_cast<int>(asker)).get()));
      EXPECT_TRUE(OurPages(paths[i]) == want) << i;
    }
  }
}

// Across processes a wait goes on where no circle of waits is, though each process holds a file
// the other waits for: in each, one thread holds a file (and waits for nothing) while another,
// which holds a file of its own, waits for the file the other process's first thread holds.
// Both waits end once the holders let their files go.
TEST(PageFiles, WaitsWithoutACircleGoOnAcrossProcesses) {
  const Format& f = Formats()[0];
  std::vector<std::string> paths;
  for (const char* name : {"x", "y", "px", "qy"}) {
    paths.push_back(tntest::TempPath(std::string("nocircle-") + name + ".gif"));
    ASSERT_TRUE(WriteFile(f, paths.back(), {1}));
  }
  Told told;
  Signs held;
  Gate go, release;
  auto process = [&](const std::string& mine, const std::string& own, const std::string& other, int seed) {
    return [&f, &held, &go, &release, mine, own, other, seed] {
      TOVANIC_FORMAT format = TOVANIC_FORMAT_UNKNOWN;
      TovanicBitmap* kept = TOVANIC_LoadAppendU(&format, mine.c_str());
      std::string said;
      std::thread waiter([&] {
        Told::Name() = 'W';
        TOVANIC_FORMAT ownFormat = TOVANIC_FORMAT_UNKNOWN;
        TovanicBitmap* ownRecord = TOVANIC_LoadAppendU(&ownFormat, own.c_str());
        held.Give();
        go.Wait();
        said = AppendTo(f, other, seed) ? "added" : "refused";
        TOVANIC_Unload(ownRecord);
        said += Told::Of('W');
      });
      held.Give();
      release.Wait();
      TOVANIC_Unload(kept);
      waiter.join();
      return said;
    };
  };
  Beside p(true, process(paths[0], paths[2], paths[1], 5));
  Beside q(true, process(paths[1], paths[3], paths[0], 6));
  held.Await(4);
  go.Open();
  UntilWaiting(paths[0], 1);
  UntilWaiting(paths[1], 1);
  release.Open();
  EXPECT_EQ(p.Finish(), "added");
  EXPECT_EQ(q.Finish(), "added");
  EXPECT_EQ(OurPages(paths[0]).size(), 2u);
  EXPECT_EQ(OurPages(paths[1]).size(), 2u);
}

// Another program's fcntl lock over the whole of a file of a circle of two processes or threads
// (exclusive or shared, on either file), taken before they ask for each other's file: one of
// them is refused with the reason (of two threads exactly one) and every wait ends, whether the
// lock lasts until then or is let go while they wait (a shared one hides the marks behind it
// until then); every page that answered true is in the files.
TEST(PageFiles, ACircleIsRefusedWhateverLockAnotherProgramHolds) {
  const Format& f = Formats()[0];
  struct Case {
    bool process;
    short type;
    int file;   // the file the other program locks
    bool kept;  // until a writer of the circle has returned
  };
  std::vector<Case> cases;
  for (bool process : {true, false})
    for (short type : {short{F_WRLCK}, short{F_RDLCK}})
      for (int file : {0, 1})
        for (bool kept : {true, false})
          if (!kept || type == F_WRLCK) cases.push_back({process, type, file, kept});
  Told told;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.process ? "processes, " : "threads, ") +
                 (c.type == F_WRLCK ? "exclusive" : "shared") + " lock on file " +
                 std::to_string(c.file) + (c.kept ? ", kept" : ", let go"));
    Told::Clear();
    std::vector<std::string> paths;
    for (int i = 0; i < 2; ++i) {
      paths.push_back(tntest::TempPath("locked-circle" + std::to_string(i) + ".gif"));
      ASSERT_TRUE(WriteFile(f, paths[i], {1}));
    }
    Signs held, asked;
    Gate go;
    std::vector<std::unique_ptr<Beside>> parties;
    for (int i = 0; i < 2; ++i) {
      const std::string mine = paths[i], next = paths[1 - i];
      parties.push_back(std::make_unique<Beside>(c.process, [&f, &held, &asked, &go, mine, next, i] {
        const char name = static_cast<char>('A' + i);
        Told::Name() = name;
        TOVANIC_FORMAT format = TOVANIC_FORMAT_UNKNOWN;
        TovanicBitmap* first = TOVANIC_LoadAppendU(&format, mine.c_str());
        const bool added = first != nullptr && TOVANIC_AppendPage(first, f.page(10 + i).get(), 0, 0);
        held.Give();
        go.Wait();
        asked.Give();
        TovanicBitmap* second = TOVANIC_LoadAppendU(&format, next.c_str());
        std::string said = added ? "" : "the first page not added; ";
        if (second != nullptr && !TOVANIC_AppendPage(second, f.page(20 + i).get(), 0, 0))
          said += "the second page not added; ";
        TOVANIC_Unload(second);
        TOVANIC_Unload(first);
        return said + (second != nullptr ? "done" : "refused") + Told::Of(name);
      }));
    }
    // The other program: this one, through a descriptor of its own (the children were made
    // before, and such locks are not inherited anyway; this process's threads meet it as any
    // other program's).
    const int other = open(paths[c.file].c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    struct flock lock {};
    lock.l_type = c.type;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(other, F_SETLK, &lock), 0);
    held.Await(2);
    go.Open();
    asked.Await(2);
    std::vector<std::string> said(2);
    if (c.kept) {
      while (!parties[0]->Returned() && !parties[1]->Returned()) usleep(1000);
    }
    close(other);  // lets the lock go
    for (int i = 0; i < 2; ++i) said[i] = parties[i]->Finish();
    int refused = 0;
    for (int i = 0; i < 2; ++i) {
      const bool done = said[i] == "done";
      refused += !done;
      EXPECT_TRUE(done || said[i] == std::string("refused; TOVANIC_LoadAppendU: failed to open input file: ") + kNeverEnds)
          << i << ": " << said[i];
    }
    EXPECT_GE(refused, 1);
    if (!c.process) {
      EXPECT_EQ(refused, 1);
    }
    for (int i = 0; i < 2; ++i) {
      std::vector<Picture> want = {pagetest::AsPicture(f.page(1).get()), pagetest::AsPicture(f.page(10 + i).get())};
      if (said[1 - i] == "done") want.push_back(pagetest::AsPicture(f.page(21 - i).get()));
      EXPECT_TRUE(OurPages(paths[i]) == want) << i;
    }
  }
}

// A thread that holds many files and opens one more that is free makes the same lock calls for
// it whatever it holds: a record of each of n files at once (a page added to each) costs as
// many lock calls a file at n = 300 as at n = 30.
TEST(PageFiles, OpeningAFreeFileCostsTheSameWhateverTheThreadHolds) {
  const Format& f = Formats()[0];
  const Ptr page = f.page(3);
  std::map<int, long> perFile;
  for (int n : {30, 300}) {
    SCOPED_TRACE(n);
    std::vector<std::string> paths;
    for (int i = 0; i < n; ++i) {
      paths.push_back(tntest::TempPath("held" + std::to_string(i) + ".gif"));
      ASSERT_TRUE(WriteFile(f, paths.back(), {1}));
    }
    const long before = locktest::LockCalls();
    std::vector<TovanicBitmap*> records;
    int added = 0;
    for (const std::string& path : paths) {
      TOVANIC_FORMAT format = TOVANIC_FORMAT_UNKNOWN;
      records.push_back(TOVANIC_LoadAppendU(&format, path.c_str()));
    }
    for (TovanicBitmap* record : records) added += record != nullptr && TOVANIC_AppendPage(record, page.get(), 0, 0);
    for (TovanicBitmap* record : records) TOVANIC_Unload(record);
    const long calls = locktest::LockCalls() - before;
    EXPECT_EQ(added, n);
    EXPECT_EQ(calls % n, 0) << calls;
    perFile[n] = calls / n;
  }
  EXPECT_GE(perFile[30], 1);
  EXPECT_EQ(perFile[300], perFile[30]);
}

// A child process that fork made holds a copy of its parent's record, not a share of it: a
// page the child gives is refused with a message, the child's Unload writes nothing and does
// not end the parent's turn (another process still waits for it), and the parent's pages go
// on into the file. For a record adding pages and a new file, in each multi-page format.
TEST(PageFiles, ARecordInAChildProcessIsTheParentsAlone) {
  const std::string refusal =
      "; TOVANIC_AppendPage: the record was opened by another process, which alone adds pages to it";
  Told told;
  for (const Format& f : Formats()) {
    for (bool begin : {false, true}) {
      SCOPED_TRACE(std::string(f.name) + (begin ? ", a new file" : ", an append"));
      Told::Clear();
      const std::string path = tntest::TempPath(std::string("forked.") + f.ext);
      ASSERT_TRUE(WriteFile(f, path, {1, 2}));
      Gate go;
      Beside waiter(true, [&] {
        go.Wait();
        Told::Name() = 'O';
        return std::string(AppendTo(f, path, 7) ? "added" : "refused") + Told::Of('O');
      });
      TovanicBitmap* record = nullptr;
      TOVANIC_FORMAT format = TOVANIC_FORMAT_UNKNOWN;
      if (begin) {
        ASSERT_EQ(TOVANIC_BeginMultiBitmapToFile(f.format, path.c_str(), &record), 0);
        ASSERT_TRUE(TOVANIC_AppendPage(record, f.page(3).get(), 0, 0));
      } else {
        record = TOVANIC_LoadAppendU(&format, path.c_str());
        ASSERT_NE(record, nullptr);
      }
      Beside child(true, [&] {
        Told::Name() = 'C';
        const bool added = TOVANIC_AppendPage(record, f.page(5).get(), 0, 0);
        TOVANIC_Unload(record);
        return std::string(added ? "added" : "refused") + Told::Of('C');
      });
      EXPECT_EQ(child.Finish(), "refused" + refusal);
      go.Open();
      UntilWaiting(path, 1);
      EXPECT_TRUE(TOVANIC_AppendPage(record, f.page(4).get(), 0, 0));
      EXPECT_FALSE(waiter.Returned());
      TOVANIC_Unload(record);
      EXPECT_EQ(waiter.Finish(), "added");
      std::vector<Picture> want;
      for (int seed : begin ? std::vector<int>{3, 4, 7} : std::vector<int>{1, 2, 4, 7})
        want.push_back(pagetest::AsPicture(f.page(seed).get()));
      EXPECT_TRUE(OurPages(path) == want);
    }
  }
}

// A whole-file save of a path a record holds, from another thread or process, waits until the
// record is unloaded and then writes the file: the record's pages go to the file at the path
// until then.
TEST(PageFiles, ASaveOfAHeldFileWaitsForTheRecord) {
  for (const Format& f : Formats()) {
    for (bool process : {false, true}) {
      SCOPED_TRACE(std::string(f.name) + (process ? ", processes" : ", threads"));
      const std::string path = tntest::TempPath(std::string("saved.") + f.ext);
      ASSERT_TRUE(WriteFile(f, path, {1, 2}));
      Gate go;
      Beside saver(process, [&] {
        go.Wait();
        return std::to_string(TOVANIC_SaveToFile(f.format, f.page(7).get(), path.c_str(), 0, 0));
      });
      TOVANIC_FORMAT format = TOVANIC_FORMAT_UNKNOWN;
      TovanicBitmap* record = TOVANIC_LoadAppendU(&format, path.c_str());
      const bool first = record != nullptr && TOVANIC_AppendPage(record, f.page(3).get(), 0, 0);
      go.Open();
      if (!first) {
        ADD_FAILURE() << "not opened";
        TOVANIC_Unload(record);
        continue;
      }
      UntilWaiting(path, 1);
      EXPECT_TRUE(TOVANIC_AppendPage(record, f.page(4).get(), 0, 0));
      EXPECT_EQ(OurPages(path).size(), 4u);
      EXPECT_FALSE(saver.Returned());
      TOVANIC_Unload(record);
      EXPECT_EQ(saver.Finish(), "0");
      const std::vector<Picture> pages = OurPages(path);
      ASSERT_EQ(pages.size(), 1u);
      EXPECT_TRUE(pages[0] == pagetest::AsPicture(f.page(7).get()));
    }
  }
}

// A save that makes a new file while a record makes one at the same path (here from inside the
// save's writing) does not rename its file over the record's: it waits for the record to be
// unloaded, then writes the file anew.
TEST(PageFiles, ASaveOfANewFileWaitsForARecordThatMadeOneMeanwhile) {
  const Format& f = Formats()[0];
  const std::string path = tntest::TempPath("meanwhile.gif");
  unlink(path.c_str());
  Signs held;
  Gate go;
  bool added[2] = {false, false};
  size_t seen = 0;
  std::thread record, watcher([&] {
    held.Await(1);
    UntilWaiting(path, 1);
    seen = OurPages(path).size();
    go.Open();
  });
  int rounds = 0;
  std::string reason;
  const int status = tovanic::files::WriteFile(
      path.c_str(),
      [&](TovanicIO* io, void* handle) {
        if (rounds++ == 0) {
          record = std::thread([&] {
            TovanicBitmap* made = nullptr;
            if (TOVANIC_BeginMultiBitmapToFile(f.format, path.c_str(), &made) == 0)
              added[0] = TOVANIC_AppendPage(made, f.page(1).get(), 0, 0);
            held.Give();
            held.Give();
            go.Wait();
            added[1] = made != nullptr && TOVANIC_AppendPage(made, f.page(2).get(), 0, 0);
            TOVANIC_Unload(made);
          });
          held.Await(1);
        }
        return io->write_proc(const_cast<char*>("saved"), 5, 1, handle) == 1;
      },
      &reason);
  if (record.joinable()) record.join();
  watcher.join();
  EXPECT_EQ(status, 0) << reason;
  EXPECT_EQ(rounds, 2);
  EXPECT_TRUE(added[0] && added[1]);
  EXPECT_EQ(seen, 1u);
  EXPECT_EQ(tntest::ReadFile(path), std::vector<uint8_t>({'s', 'a', 'v', 'e', 'd'}));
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
