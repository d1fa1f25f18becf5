// Appending pages, for every format with a Save: to files opened for appending (after no page,
// one page or several pages were selected) and to files written page by page (flags 0 and each
// single flag bit). An append either adds its page after every earlier page, which stays as it
// was, or answers false and leaves the file byte for byte as it was. Pages are read back by our
// loader and by Pillow, ImageMagick and tiffinfo; a failed close of a file written through a
// host's stream is reported. Writes that fail part-way (a full volume, a write, read or tell that
// fails) are reported, leak nothing, and leave an existing file as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "imageplug/codecs/bmp/bmp_test_helpers.h"
#include "imageplug/convert/ConvertStandard.h"
#include "imageplug/core/LoadSave.h"
#include "imageplug/core/MultiPage.h"
#include "imageplug/core/PluginRegistry.h"
#include "imageplug/metadata/metadata_fixtures.h"
#include "imageplug/multipage/page_pictures.h"
#include "imageplug/routing/save_fixtures.h"
#include "support/failing_io.h"
#include "support/limited_child.h"
#include "support/tn_test_support.h"

namespace {

using savefix::Case;
using savefix::Ptr;
using pagetest::OurPages;
using pagetest::Picture;
using tntest::FailingIo;

// The save table, with the JPEG 2000 files (their appends are refused like any single page).
const std::vector<Case>& AppendCases() {
  static const std::vector<Case> cases = [] {
    std::vector<Case> all;
    for (const Case& c : savefix::SaveCases()) all.push_back({c.name, c.format, c.flags, c.quality, c.make});
    all.push_back({"j2k", TOVANIC_FORMAT_J2K, 0, 0, [](int s) { return savefix::Make(24, 19, 13, s); }});
    all.push_back({"jp2", TOVANIC_FORMAT_JP2, 0, 0, [](int s) { return savefix::Make(24, 19, 13, s); }});
    return all;
  }();
  return cases;
}

bool MultiPageFormat(TOVANIC_FORMAT format) {
  const CImageIoPlugin* plugin = CImageIo::GetPlugin(format);
  return plugin != nullptr && plugin->Procs().pagecount_proc != nullptr;
}

std::string FileName(const Case& c, const std::string& stem) {
  std::string ext = CImageIo::GetPlugin(c.format)->GetExtensions();
  ext = ext.substr(0, ext.find(','));
  return tntest::TempPath(std::string(c.name) + "-" + stem + "." + ext);
}

// Writes a file page by page from pictures of the given seeds; the result of each append.
std::vector<bool> WritePages(const Case& c, const std::string& path, const std::vector<int>& seeds,
                             int flags) {
  TovanicBitmap* record = nullptr;
  EXPECT_EQ(TOVANIC_BeginMultiBitmapToFile(c.format, path.c_str(), &record), 0);
  std::vector<bool> results;
  for (int seed : seeds) results.push_back(TOVANIC_AppendPage(record, c.make(seed).get(), flags, c.quality));
  TOVANIC_Unload(record);
  return results;
}

// Checks by the independent readers, run together at the end of a test: the frames of a file
// must render as the listed frames of other files do.
struct ToolCheck {
  std::string file;
  std::vector<std::pair<std::string, int>> frames;
  bool counts;  // also count its frames with ImageMagick (and tiffinfo for TIFF)
  std::string label;
};

void RunToolChecks(const std::vector<ToolCheck>& checks) {
  std::set<std::string> files;
  for (const ToolCheck& c : checks) {
    files.insert(c.file);
    for (const auto& f : c.frames) files.insert(f.first);
  }
  std::string command = pagetest::PillowPages() + " hashes";
  for (const std::string& f : files) command += " " + tntest::Quote(f);
  std::map<std::string, std::vector<std::string>> rendered;
  std::istringstream lines(tntest::RunOutput(command));
  std::string line;
  while (std::getline(lines, line)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::istringstream words(line.substr(tab + 1));
    std::vector<std::string> frames;
    for (std::string w; words >> w;) frames.push_back(w);
    rendered[line.substr(0, tab)] = frames;
  }
  for (const ToolCheck& c : checks) {
    SCOPED_TRACE(c.label);
    const std::vector<std::string>& got = rendered[c.file];
    std::vector<std::string> want;
    for (const auto& f : c.frames) {
      const auto& frames = rendered[f.first];
      ASSERT_LT(static_cast<size_t>(f.second), frames.size()) << f.first;
      want.push_back(frames[f.second]);
    }
    if (c.file.size() > 4 && c.file.compare(c.file.size() - 4, 4, ".ico") == 0)
      std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << "Pillow's frames of " << c.file;
    if (!c.counts) continue;
    int status = 0;
    const std::string n = tntest::RunOutput(std::string(tntest::kIdentify) + " -format '%n\\n' " +
                                            tntest::Quote(c.file) + " | head -n 1", &status);
    EXPECT_EQ(std::atoi(n.c_str()), static_cast<int>(c.frames.size())) << "ImageMagick";
    if (c.file.size() > 4 && c.file.compare(c.file.size() - 4, 4, ".tif") == 0) {
      const std::string dirs = tntest::RunOutput("tiffinfo " + tntest::Quote(c.file) +
                                                 " 2>&1 | grep -c '^=== TIFF directory'");
      EXPECT_EQ(std::atoi(dirs.c_str()), static_cast<int>(c.frames.size())) << "tiffinfo";
    }
  }
}

// How the pages of a record from TOVANIC_LoadAppendU are selected before the append.
enum class Selects { kNone, kOne, kSeveral };

TEST(AppendPage, ToFilesOpenedForAppending) {
  std::vector<ToolCheck> tools;
  for (const Case& c : AppendCases()) {
    const bool multi = MultiPageFormat(c.format);
    const std::string base = FileName(c, "base");
    const std::vector<bool> written = WritePages(c, base, multi ? std::vector<int>{1, 2} : std::vector<int>{1}, c.flags);
    ASSERT_EQ(written, std::vector<bool>(written.size(), true)) << c.name;
    const std::vector<uint8_t> before = tntest::ReadFile(base);
    const std::vector<Picture> earlier = OurPages(base);
    const int pages = static_cast<int>(written.size());
    // The new page as the same writer makes it on its own.
    const std::string alone = FileName(c, "alone");
    ASSERT_EQ(WritePages(c, alone, {9}, c.flags), std::vector<bool>{true}) << c.name;

    for (Selects selects : {Selects::kNone, Selects::kOne, Selects::kSeveral}) {
      const std::string label = std::string(c.name) + " after " +
                                (selects == Selects::kNone  ? "no SelectPage"
                                 : selects == Selects::kOne ? "one SelectPage"
                                                            : "several SelectPage calls");
      SCOPED_TRACE(label);
      const std::string path = FileName(c, "append" + std::to_string(static_cast<int>(selects)));
      tntest::WriteFile(path, before);
      bmptest::MessageRecorder messages;
      TOVANIC_FORMAT format = TOVANIC_FORMAT_UNKNOWN;
      TovanicBitmap* record = TOVANIC_LoadAppendU(&format, path.c_str());
      ASSERT_NE(record, nullptr);
      ASSERT_EQ(format, c.format);
      ASSERT_EQ(TOVANIC_GetPageCount(record), pages);
      // Pages are selected only where the format keeps plug-in data open (Open procedure).
      const bool selectable = record->plugin_data != nullptr;
      std::vector<int> order;
      if (selects == Selects::kOne) order = {0};
      if (selects == Selects::kSeveral) order = {pages - 1, 0, pages - 1, pages + 3};
      for (int page : order) {
        Ptr selected(TOVANIC_SelectPage(record, page, page == 0 && selects == Selects::kSeveral));
        // A format without pages reads its one picture whatever page is asked for: only the
        // first selection is checked there.
        if (multi || &page == &order.front()) {
          EXPECT_EQ(selected != nullptr, selectable && page < pages) << page;
        }
      }
      const bool appended = TOVANIC_AppendPage(record, c.make(9).get(), c.flags, c.quality);
      EXPECT_EQ(appended, multi);
      // Appended or not, the record goes on serving its pages.
      EXPECT_EQ(TOVANIC_GetPageCount(record), pages + (appended ? 1 : 0));
      if (multi) {
        EXPECT_TRUE(Ptr(TOVANIC_SelectPage(record, 0, false)));
        EXPECT_EQ(Ptr(TOVANIC_SelectPage(record, pages, false)) != nullptr, appended);
      }
      TOVANIC_Unload(record);

      if (!appended) {
        EXPECT_TRUE(tntest::ReadFile(path) == before) << "the file changed";
        ASSERT_FALSE(messages.Formats().empty());
        EXPECT_EQ(messages.Formats().back(), c.format);
        continue;
      }
      std::vector<Picture> now = OurPages(path);
      ASSERT_EQ(now.size(), static_cast<size_t>(pages + 1));
      for (int i = 0; i < pages; ++i) EXPECT_TRUE(now[i] == earlier[i]) << "page " << i;
      EXPECT_TRUE(now[pages] == OurPages(alone).at(0)) << "new page";
      ToolCheck check{path, {}, true, label};
      for (int i = 0; i < pages; ++i) check.frames.push_back({base, i});
      check.frames.push_back({alone, 0});
      tools.push_back(check);
    }
  }
  RunToolChecks(tools);
}

TEST(AppendPage, ToFilesWrittenPageByPageWithEachFlag) {
  std::vector<ToolCheck> tools;
  std::set<std::vector<uint8_t>> checked;
  for (const Case& c : AppendCases()) {
    std::vector<int> flagSet = {0};
    for (int bit = 0; bit < 32; ++bit) flagSet.push_back(static_cast<int>(1u << bit));
    for (int flags : flagSet) {
      const std::string label = std::string(c.name) + " flags " + std::to_string(flags);
      SCOPED_TRACE(label);
      bmptest::MessageRecorder quiet;
      const std::string both = FileName(c, "ab" + std::to_string(flags));
      const std::vector<bool> results = WritePages(c, both, {1, 2}, flags);
      if (results[1]) {
        EXPECT_TRUE(MultiPageFormat(c.format)) << "a second page in a single-page file";
      }
      // The file holds the pages whose appends answered true, and nothing of the others.
      std::vector<int> kept;
      for (int i = 0; i < 2; ++i)
        if (results[i]) kept.push_back(i + 1);
      if (kept.size() < 2) {
        const std::string expected = FileName(c, "kept" + std::to_string(flags));
        WritePages(c, expected, kept, flags);
        EXPECT_TRUE(tntest::ReadFile(both) == tntest::ReadFile(expected)) << "a refused page left bytes";
        continue;
      }
      const std::string first = FileName(c, "a" + std::to_string(flags));
      const std::string second = FileName(c, "b" + std::to_string(flags));
      ASSERT_EQ(WritePages(c, first, {1}, flags), std::vector<bool>{true});
      ASSERT_EQ(WritePages(c, second, {2}, flags), std::vector<bool>{true});
      const std::vector<Picture> pages = OurPages(both);
      ASSERT_EQ(pages.size(), 2u);
      EXPECT_TRUE(pages[0] == OurPages(first).at(0));
      EXPECT_TRUE(pages[1] == OurPages(second).at(0));
      // The independent reader once per distinct file (most flags are not read by most formats).
      if (checked.insert(tntest::ReadFile(both)).second)
        tools.push_back(ToolCheck{both, {{first, 0}, {second, 0}}, false, label});
    }
  }
  RunToolChecks(tools);
}

// A file written page by page through a host's stream that stops taking bytes near its end:
// either an append answers false, or the close reports that the file could not be completed.
TEST(AppendPage, FailedWritesNearTheEndAreReported) {
  constexpr int64_t kLast = 16;
  for (const Case& c : savefix::SaveCases()) {
    const CImageIoPlugin* plugin = CImageIo::GetPlugin(c.format);
    if (plugin->Procs().open_proc == nullptr) continue;
    const bool multi = MultiPageFormat(c.format);
    SCOPED_TRACE(c.name);
    auto run = [&](FailingIo* stream, std::vector<bool>* results) {
      bmptest::MessageRecorder messages;
      TovanicBitmap* record =
          TOVANIC_BeginMultiBitmapToHandle(c.format, stream->io(), stream->handle());
      if (record == nullptr) return false;
      for (int seed : {1, 2}) results->push_back(TOVANIC_AppendPage(record, c.make(seed).get(), c.flags, c.quality));
      const size_t before = messages.Messages().size();
      TOVANIC_Unload(record);
      bool closeReported = false;
      for (size_t i = before; i < messages.Messages().size(); ++i)
        closeReported |= messages.Messages()[i] == "TOVANIC_Unload: the file could not be completed";
      return closeReported;
    };
    FailingIo full;
    std::vector<bool> fullResults;
    EXPECT_FALSE(run(&full, &fullResults));
    if (fullResults.empty()) continue;  // no plug-in data: no record through a handle
    ASSERT_EQ(fullResults, (std::vector<bool>{true, multi}));
    const int64_t size = static_cast<int64_t>(full.Bytes().size());
    const int64_t written = static_cast<int64_t>(full.written);
    bool anyCloseReport = false;
    for (int64_t k = 1; k <= std::min(kLast, size); ++k) {
      for (bool byPosition : {true, false}) {
        FailingIo s({}, byPosition ? FailingIo::kWritesFailFrom : FailingIo::kWritesFail,
                    byPosition ? size - k : written - k);
        std::vector<bool> results;
        const bool closeReported = run(&s, &results);
        const bool appendFailed = results != fullResults;
        anyCloseReport |= closeReported;
        EXPECT_TRUE(appendFailed || closeReported)
            << (byPosition ? "bytes from position " : "writes after ")
            << (byPosition ? size - k : written - k) << " refused";
      }
    }
    // Only the EXIF and GPS directories of a TIFF file's first page are written at close.
    EXPECT_EQ(anyCloseReport, std::string(c.name) == "tiff-exif");
  }
}

// ---- Files other tools wrote --------------------------------------------------------------

// The part of a picture (rows stored bottom first) at left, top (from the top), width x height.
Picture Crop(const Picture& p, int left, int top, int width, int height) {
  Picture c;
  if (left + width > p.width || top + height > p.height) return c;
  c.width = width;
  c.height = height;
  for (int r = 0; r < height; ++r) {  // bottom row first
    const int y = p.height - 1 - (top + height - 1 - r);
    const auto from = p.bgra.begin() + 4 * (static_cast<ptrdiff_t>(y) * p.width + left);
    c.bgra.insert(c.bgra.end(), from, from + 4 * width);
  }
  return c;
}

// The images of an icon's pages: each directory entry's first 8 bytes, then its image.
std::vector<std::vector<uint8_t>> IconImages(const std::vector<uint8_t>& f) {
  auto le32 = [&](size_t at) {
    return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | static_cast<uint32_t>(f[at + 3]) << 24;
  };
  std::vector<std::vector<uint8_t>> images;
  const size_t count = f.size() >= 6 ? f[4] | f[5] << 8 : 0;
  for (size_t k = 0; k < count && 6 + 16 * (k + 1) <= f.size(); ++k) {
    const size_t e = 6 + 16 * k;
    const uint64_t size = le32(e + 8), offset = le32(e + 12);
    std::vector<uint8_t> image(f.begin() + e, f.begin() + e + 8);
    if (offset + size <= f.size()) image.insert(image.end(), f.begin() + offset, f.begin() + offset + size);
    images.push_back(image);
  }
  return images;
}

// The GIF file with a page appended, read by Pillow and gifsicle: one frame more than the file
// it was made from, a logical screen that holds the new frame (w x h at left, top) and the
// earlier screen, the earlier frames as they were on the earlier screen, and the new frame as
// Pillow shows the page written alone. Prints what differs.
const char kGifCheck[] = R"(
import subprocess, sys
from PIL import Image
appended, original, alone = sys.argv[1:4]
left, top, w, h = map(int, sys.argv[4:8])
def frames(path):
    im = Image.open(path)
    out = []
    for i in range(im.n_frames):
        im.seek(i)
        out.append(im.convert('RGBA'))
    return im.size, out
(W0, H0), old = frames(original)
size, new = frames(appended)
if size != (max(W0, left + w), max(H0, top + h)):
    print('screen', size)
if len(new) != len(old) + 1:
    print('frames', len(new))
for k in range(min(len(old), len(new))):
    if new[k].crop((0, 0, W0, H0)).tobytes() != old[k].tobytes():
        print('frame', k, 'changed')
_, page = frames(alone)
box = (left, top, left + w, top + h)
if new[-1].crop(box).tobytes() != page[0].crop(box).tobytes():
    print('new frame differs')
info = subprocess.run(['gifsicle', '--info', appended], capture_output=True, text=True).stdout
if f'logical screen {size[0]}x{size[1]}' not in info or f'{len(old) + 1} images' not in info:
    print('gifsicle:', info.splitlines()[:2])
)";

// A page added to each file that other tools wrote (append_fixtures.py): icons with a PNG page
// of every colour type and depth, and with bitmap pages of icotool's depths, ImageMagick's and
// Pillow's; animated GIF files of gifsicle, ImageMagick and Pillow, whose frames are smaller than
// the screen and placed on it, given a page larger than the screen, a smaller one and one placed
// past its edge; TIFF files of tiffcp, ImageMagick and Pillow. Every earlier page reads as it
// did, by our loader and by Pillow, ImageMagick, tiffinfo and gifsicle; an icon's earlier images
// are its bytes as they were (a PNG page stays PNG); a GIF screen grows to hold the new frame,
// which reads whole.
TEST(AppendPage, ToFilesOtherToolsWrote) {
  const std::string dir = tntest::TempPath("others");
  ASSERT_EQ(tntest::Run("mkdir -p " + tntest::Quote(dir)), 0);
  ASSERT_EQ(tntest::Run(std::string(tntest::kPython) + " " +
                        tntest::Quote(std::string(TN_SOURCE_DIR) +
                                      "/tests/imageplug/multipage/append_fixtures.py") +
                        " " + tntest::Quote(dir)),
            0);
  struct Page {
    const char* name;
    int bpp, width, height, left, top;  // left, top: the GIF frame's place (-1: no tag)
  };
  const std::map<TOVANIC_FORMAT, std::vector<Page>> added = {
      {TOVANIC_FORMAT_ICO, {{"page", 32, 32, 32, -1, -1}}},
      {TOVANIC_FORMAT_TIFF, {{"page", 24, 19, 13, -1, -1}}},
      {TOVANIC_FORMAT_GIF,
       {{"larger", 8, 60, 40, -1, -1}, {"smaller", 8, 10, 8, -1, -1}, {"placed", 8, 16, 16, 20, 10}}},
  };
  auto make = [](const Page& p) {
    Ptr b = savefix::Make(p.bpp, p.width, p.height, 7);
    if (p.left >= 0) {
      const uint16_t left = static_cast<uint16_t>(p.left), top = static_cast<uint16_t>(p.top);
      mdtest::PutTag(b.get(), TOVANIC_MD_ANIMATION, "FrameLeft", 0x1001, TOVANIC_MDT_SHORT, 1, &left, 2);
      mdtest::PutTag(b.get(), TOVANIC_MD_ANIMATION, "FrameTop", 0x1002, TOVANIC_MDT_SHORT, 1, &top, 2);
    }
    return b;
  };
  std::vector<ToolCheck> tools;
  std::string gifChecks;
  std::istringstream cases(tntest::RunOutput("cat " + tntest::Quote(dir + "/cases.txt")));
  for (std::string name, file; cases >> name >> file;) {
    const std::string original = dir + "/" + file;
    const std::vector<uint8_t> before = tntest::ReadFile(original);
    const std::vector<Picture> earlier = OurPages(original);
    const std::string ext = file.substr(file.rfind('.'));
    const TOVANIC_FORMAT format = ext == ".ico"   ? TOVANIC_FORMAT_ICO
                                  : ext == ".gif" ? TOVANIC_FORMAT_GIF
                                                  : TOVANIC_FORMAT_TIFF;
    for (const Page& p : added.at(format)) {
      const std::string label = name + " + " + p.name;
      SCOPED_TRACE(label);
      const std::string path = dir + "/" + name + "-" + p.name + ext;
      const std::string alone = dir + "/" + name + "-" + p.name + "-alone" + ext;
      const Ptr page = make(p);
      TovanicBitmap* record = nullptr;
      ASSERT_EQ(TOVANIC_BeginMultiBitmapToFile(format, alone.c_str(), &record), 0);
      ASSERT_TRUE(TOVANIC_AppendPage(record, page.get(), 0, 0));
      TOVANIC_Unload(record);

      tntest::WriteFile(path, before);
      bmptest::MessageRecorder messages;
      TOVANIC_FORMAT detected = TOVANIC_FORMAT_UNKNOWN;
      record = TOVANIC_LoadAppendU(&detected, path.c_str());
      ASSERT_NE(record, nullptr);
      ASSERT_EQ(detected, format);
      ASSERT_EQ(TOVANIC_GetPageCount(record), static_cast<int>(earlier.size()));
      EXPECT_TRUE(TOVANIC_AppendPage(record, page.get(), 0, 0));
      TOVANIC_Unload(record);
      EXPECT_TRUE(messages.Messages().empty());

      const std::vector<Picture> now = OurPages(path);
      ASSERT_EQ(now.size(), earlier.size() + 1);
      const Picture mine = OurPages(alone).at(0);
      if (format == TOVANIC_FORMAT_GIF) {
        // Composed frames: the earlier ones as they were on the earlier screen, the new one
        // whole at its place.
        const int left = std::max(p.left, 0), top = std::max(p.top, 0);
        EXPECT_TRUE(now[0] == earlier[0]);
        for (size_t k = 1; k < earlier.size(); ++k) {
          EXPECT_TRUE(Crop(now[k], 0, 0, earlier[k].width, earlier[k].height) == earlier[k]) << "page " << k;
        }
        EXPECT_TRUE(Crop(now.back(), left, top, p.width, p.height) == mine) << "new page";
        gifChecks += tntest::RunOutput(
            std::string(tntest::kPython) + " -c " + tntest::Quote(kGifCheck) + " " +
            tntest::Quote(path) + " " + tntest::Quote(original) + " " + tntest::Quote(alone) + " " +
            std::to_string(left) + " " + std::to_string(top) + " " + std::to_string(p.width) +
            " " + std::to_string(p.height) + " 2>&1 | sed 's|^|" + label + ": |'");
        continue;
      }
      for (size_t k = 0; k < earlier.size(); ++k) EXPECT_TRUE(now[k] == earlier[k]) << "page " << k;
      EXPECT_TRUE(now.back() == mine) << "new page";
      if (format == TOVANIC_FORMAT_ICO) {
        // The earlier images, byte for byte, with their entries' sizes and depths.
        const auto was = IconImages(before), is = IconImages(tntest::ReadFile(path));
        ASSERT_EQ(is.size(), was.size() + 1);
        for (size_t k = 0; k < was.size(); ++k) EXPECT_TRUE(is[k] == was[k]) << "image " << k;
      }
      ToolCheck check{path, {}, true, label};
      for (size_t k = 0; k < earlier.size(); ++k) check.frames.push_back({original, static_cast<int>(k)});
      check.frames.push_back({alone, 0});
      tools.push_back(check);
    }
  }
  EXPECT_EQ(gifChecks, "");
  RunToolChecks(tools);
}

// ---- Writes that fail part-way -----------------------------------------------------------

// One file written page by page: to a path or through a host's stream, new (Begin) or an
// existing one appended to.
struct Write {
  const Case* c;
  bool toPath;
  const std::vector<uint8_t>* base;  // the existing file, or null for a new one
  std::vector<int> seeds;
};

struct Outcome {
  bool opened = false;  // a record was made
  bool appended = false;  // every call answered true
  bool silent = false;    // ... and no message was sent
  bool lastAppended = false;
  bool toldWhy = true;  // every append (or Begin) that failed sent a message
  bool closeReported = false;  // the close sent its message with the record's format id
  bool exists = true;  // the file at the path is there
  std::vector<uint8_t> bytes;
  uint64_t tells = 0, reads = 0, writes = 0;  // calls of the host's stream
};

// The fault (the file size limit, or the stream's) is lifted after the first liftAfter appends
// (never when negative).
Outcome RunWrite(const Write& w, const std::string& path, FailingIo::Mode mode, int64_t n,
                 const std::vector<int>& seeds, int liftAfter = -1) {
  Outcome out;
  std::vector<Ptr> pages;
  for (int seed : seeds) pages.push_back(w.c->make(seed));
  if (w.toPath && w.base != nullptr) tntest::WriteFile(path, *w.base);
  if (w.toPath && w.base == nullptr) unlink(path.c_str());
  FailingIo stream(w.base != nullptr ? *w.base : std::vector<uint8_t>{}, mode,
                   static_cast<uint64_t>(std::max<int64_t>(n, 0)), true);
  bmptest::MessageRecorder messages;
  if (w.toPath && n >= 0) tntest::LimitFileSize(static_cast<rlim_t>(n));
  TovanicBitmap* record = nullptr;
  if (w.toPath && w.base != nullptr) {
    TOVANIC_FORMAT format = TOVANIC_FORMAT_UNKNOWN;
    record = TOVANIC_LoadAppendU(&format, path.c_str());
  } else if (w.toPath) {
    // A file whose header cannot be written is refused, with a message.
    if (TOVANIC_BeginMultiBitmapToFile(w.c->format, path.c_str(), &record) != 0) {
      record = nullptr;
      out.toldWhy = !messages.Messages().empty() && messages.Formats().back() == w.c->format;
    }
  } else if (w.base != nullptr) {
    record = TOVANIC_LoadFromHandleAppend(w.c->format, stream.io(), stream.handle());
  } else {
    record = TOVANIC_BeginMultiBitmapToHandle(w.c->format, stream.io(), stream.handle());
  }
  out.opened = record != nullptr;
  bool all = out.opened;
  for (size_t i = 0; i < pages.size(); ++i) {
    if (static_cast<int>(i) == liftAfter) {
      if (w.toPath) tntest::LimitFileSize(RLIM_INFINITY);
      stream.Lift();
    }
    const size_t before = messages.Messages().size();
    out.lastAppended =
        record != nullptr && TOVANIC_AppendPage(record, pages[i].get(), w.c->flags, w.c->quality);
    if (record != nullptr && !out.lastAppended)
      out.toldWhy = out.toldWhy && messages.Messages().size() > before &&
                    messages.Formats().back() == w.c->format;
    all = all && out.lastAppended;
  }
  const size_t beforeClose = messages.Messages().size();
  TOVANIC_Unload(record);
  for (size_t i = beforeClose; i < messages.Messages().size(); ++i)
    out.closeReported |= messages.Formats()[i] == w.c->format &&
                         messages.Messages()[i] == "TOVANIC_Unload: the file could not be completed";
  if (w.toPath && n >= 0) tntest::LimitFileSize(RLIM_INFINITY);
  out.appended = all;
  out.silent = all && messages.Messages().empty();
  out.exists = !w.toPath || access(path.c_str(), F_OK) == 0;
  out.bytes = !out.exists ? std::vector<uint8_t>{} : w.toPath ? tntest::ReadFile(path) : stream.Bytes();
  out.tells = stream.tells;
  out.reads = stream.reads;
  out.writes = stream.writes;
  return out;
}

std::string Describe(const Write& w) {
  return std::string(w.c->name) + (w.toPath ? " to a path, " : " through a stream, ") +
         (w.base != nullptr ? "appended" : "new");
}

// A file as a failed append left it, to be read by our loader and the independent readers: it
// must hold the earlier pages as they were.
struct Kept {
  std::string label;
  std::vector<uint8_t> bytes;
};

// Every fault of the table for one write; what went wrong, one line each. Of the files that
// failed appends through a stream left, the one with the most bytes past the earlier end is
// put in kept (its bytes stay empty when there is none).
std::string RunFaults(const Write& w, const std::string& path, const Outcome& clean, Kept* kept) {
  std::ostringstream failures;
  const int64_t size = static_cast<int64_t>(clean.bytes.size());
  std::set<int64_t> cuts = {0, size / 2};
  for (int64_t k = 1; k <= 16; ++k) cuts.insert(std::max<int64_t>(size - k, 0));
  // Through the page appended to an existing file, at about 8 places.
  const int64_t earlier = w.base != nullptr ? static_cast<int64_t>(w.base->size()) : 0;
  for (int64_t at = earlier; at < size; at += std::max<int64_t>(1, (size - earlier) / 8))
    cuts.insert(at);
  // Every byte of a page is written by its append: a close writes only the EXIF and GPS
  // directories of a new TIFF file's first page, and reports when it cannot.
  const Ptr first = w.c->make(w.seeds.front());
  const bool closeWrites = w.c->format == TOVANIC_FORMAT_TIFF && w.base == nullptr &&
                           (TOVANIC_GetMetadataCount(TOVANIC_MD_EXIF_EXIF, first->metadata) > 0 ||
                            TOVANIC_GetMetadataCount(TOVANIC_MD_EXIF_GPS, first->metadata) > 0);
  auto check = [&](const Outcome& o, const std::string& fault) {
    if (o.appended && o.bytes != clean.bytes && !(closeWrites && o.closeReported))
      failures << Describe(w) << ", " << fault << ": every call answered true"
               << (o.silent ? " and no message came" : "") << ", but the file is not complete ("
               << o.bytes.size() << " of " << size << " bytes)\n";
    if (!o.toldWhy)
      failures << Describe(w) << ", " << fault << ": a call failed without a message\n";
    if (!o.exists && (o.opened || w.base != nullptr))
      failures << Describe(w) << ", " << fault << ": the file is gone\n";
    if (o.appended || w.base == nullptr) return;
    // A failed append leaves the existing file as it was: byte for byte at a path; through a
    // stream, which cannot be shortened, its bytes as they were, with what the page wrote past
    // them left after the end the file's own structure marks.
    const std::vector<uint8_t>& base = *w.base;
    const bool prefix = o.bytes.size() >= base.size() &&
                        std::equal(base.begin(), base.end(), o.bytes.begin());
    if (w.toPath ? o.bytes != base : !prefix)
      failures << Describe(w) << ", " << fault << ": the failed append changed the file\n";
    else if (!w.toPath && o.bytes.size() > base.size() && o.bytes.size() > kept->bytes.size())
      *kept = {Describe(w) + ", " + fault, o.bytes};  // the most left past the end
  };
  for (int64_t cut : cuts) {
    if (cut >= size) continue;
    check(RunWrite(w, path, FailingIo::kWritesFailFrom, cut, w.seeds),
          "no byte written at " + std::to_string(cut) + " or beyond");
  }
  for (uint64_t n = 0; !w.toPath && n < clean.tells; ++n)
    check(RunWrite(w, path, FailingIo::kOneTellFails, static_cast<int64_t>(n), w.seeds),
          "tell " + std::to_string(n) + " fails");
  // Through a stream: each write refused alone, and the reads of an append, each alone and
  // each with every later one (of the hundreds of calls that large pages take, about 12
  // spread over them).
  auto step = [](uint64_t calls) { return std::max<uint64_t>(1, calls / 12); };
  for (uint64_t n = 0; !w.toPath && n < clean.writes; n += step(clean.writes))
    check(RunWrite(w, path, FailingIo::kOneWriteFails, static_cast<int64_t>(n), w.seeds),
          "write " + std::to_string(n) + " refused");
  for (uint64_t n = 0; !w.toPath && w.base != nullptr && n < clean.reads; n += step(clean.reads)) {
    check(RunWrite(w, path, FailingIo::kReadOfZero, static_cast<int64_t>(n), w.seeds),
          "read " + std::to_string(n) + " finds nothing");
    check(RunWrite(w, path, FailingIo::kReadsFail, static_cast<int64_t>(n), w.seeds),
          "reads from " + std::to_string(n) + " on find nothing");
  }
  // A page that failed part-way and is given again once there is room: the file is the one
  // the clean write made. TIFF takes no page after a failed one: the retry answers false.
  std::vector<int> seeds = {w.seeds.front()};
  seeds.insert(seeds.end(), w.seeds.begin(), w.seeds.end());
  const int64_t cut = earlier + (size - earlier) / (2 * static_cast<int64_t>(w.seeds.size()));
  const Outcome o = RunWrite(w, path, FailingIo::kWritesFailFrom, cut, seeds, 1);
  if (w.c->format == TOVANIC_FORMAT_TIFF) {
    if (o.lastAppended) failures << Describe(w) << ": a page after a failed one was taken\n";
  } else if (!o.lastAppended || o.bytes != clean.bytes) {
    failures << Describe(w) << ": a page given again after one that failed at " << cut
             << (o.lastAppended ? " answered true" : " answered false") << ", and the file has "
             << o.bytes.size() << " bytes, not the " << size << " of the complete one\n";
  }
  return failures.str();
}

// Every format with a Save, written page by page to a path and through a host's stream, new and
// appended to, under a full volume cut at the start, the middle, through the appended page and
// at each of the last bytes, and through a stream under a tell that fails, a write refused and
// the reads of an append failing at each of their calls: either every call answers true and the
// file is the complete one, or a call that could not complete answers false with a message or
// the close sends its own. A failed append leaves the existing file as it was: every earlier
// page read alike by our loader, Pillow, ImageMagick and tiffinfo, the page count unchanged. A
// page given again once there is room completes the file (TIFF refuses it). The complete files
// are read by our loader and by ImageMagick. The path writes run in a child process, which
// alone takes the file size limit.
TEST(AppendPage, WritesThatFailPartWay) {
  std::vector<Case> cases = AppendCases();
  cases.push_back({"jp2stream", TOVANIC_FORMAT_JP2STREAM, 0, 0,
                   [](int s) { return savefix::Make(24, 19, 13, s); }});
  // LZW pages of noise whose strip outgrows the bytes libtiff gathers before writing: a write
  // that fails inside the strip stops the page while the encoder still holds its end.
  cases.push_back({"tiff-exif-large", TOVANIC_FORMAT_TIFF, 0, 0, [](int s) {
                     constexpr int kWidth = 320, kHeight = 280;
                     Ptr b = savefix::WithExif(kWidth, kHeight, s);
                     uint32_t state = 2463534242u + static_cast<uint32_t>(s);
                     for (int y = 0; y < kHeight; ++y) {
                       uint8_t* row = TOVANIC_GetScanLineDownTop(b.get(), y);
                       for (int i = 0; i < 3 * kWidth; ++i) {
                         state ^= state << 13, state ^= state >> 17, state ^= state << 5;
                         row[i] = static_cast<uint8_t>(state);
                       }
                     }
                     return b;
                   }});
  // The existing files: two pages of each format that holds several.
  std::vector<std::vector<uint8_t>> bases(cases.size());
  std::vector<Write> writes;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const bool multi = MultiPageFormat(c.format);
    const std::vector<int> seeds = multi ? std::vector<int>{1, 2} : std::vector<int>{1};
    if (multi) {
      const std::string base = FileName(c, "fault-base");
      ASSERT_EQ(WritePages(c, base, seeds, c.flags), std::vector<bool>(seeds.size(), true));
      bases[i] = tntest::ReadFile(base);
    }
    for (bool toPath : {true, false}) {
      writes.push_back({&c, toPath, nullptr, seeds});
      if (multi) writes.push_back({&c, toPath, &bases[i], {9}});
    }
  }
  // The clean writes: complete, silent files our loader and ImageMagick read in full.
  std::vector<Outcome> clean;
  std::vector<std::string> files;
  for (size_t i = 0; i < writes.size(); ++i) {
    const Write& w = writes[i];
    SCOPED_TRACE(Describe(w));
    const std::string path = FileName(*w.c, "fault" + std::to_string(i));
    clean.push_back(RunWrite(w, path, FailingIo::kNone, -1, w.seeds));
    // No record through a stream for a format without plug-in data.
    if (!w.toPath && w.base == nullptr && !clean.back().opened) continue;
    ASSERT_TRUE(clean.back().silent);
    const std::string complete = FileName(*w.c, "complete" + std::to_string(i));
    tntest::WriteFile(complete, clean.back().bytes);
    const size_t pages = w.seeds.size() + (w.base != nullptr ? 2 : 0);
    EXPECT_EQ(OurPages(complete).size(), pages);
    files.push_back(complete);
  }
  for (const std::string& f : files) {
    // ImageMagick knows WBMP files by the coder's name only.
    const bool wbmp = f.size() > 4 && f.compare(f.size() - 4, 4, ".wap") == 0;
    const std::string n = tntest::RunOutput(std::string(tntest::kIdentify) + " -format '%n\\n' " +
                                            (wbmp ? "wbmp:" : "") + tntest::Quote(f) +
                                            " 2>/dev/null | head -n 1");
    EXPECT_GE(std::atoi(n.c_str()), 1) << "ImageMagick cannot read " << f;
  }

  // Through the host's stream, here; to a path, in a child with the file size limit. What
  // failed appends through a stream left is read by our loader and the independent readers as
  // the existing file is.
  std::vector<ToolCheck> tools;
  for (size_t i = 0; i < writes.size(); ++i) {
    if (writes[i].toPath || !clean[i].opened) continue;
    Kept kept;
    const std::string failures = RunFaults(writes[i], "", clean[i], &kept);
    EXPECT_TRUE(failures.empty()) << failures;
    if (kept.bytes.empty()) continue;
    SCOPED_TRACE(kept.label);
    const std::string base = FileName(*writes[i].c, "fault-base");
    const std::vector<Picture> earlier = OurPages(base);
    ToolCheck check{FileName(*writes[i].c, "kept" + std::to_string(i)), {}, true, kept.label};
    for (size_t p = 0; p < earlier.size(); ++p) check.frames.push_back({base, static_cast<int>(p)});
    tntest::WriteFile(check.file, kept.bytes);
    EXPECT_TRUE(OurPages(check.file) == earlier);
    tools.push_back(check);
  }
  RunToolChecks(tools);
  EXPECT_EQ(tntest::InLimitedChild([&] {
              std::string failures;
              Kept unused;  // a failed append to a path leaves the file byte for byte
              for (size_t i = 0; i < writes.size(); ++i)
                if (writes[i].toPath)
                  failures += RunFaults(writes[i], FileName(*writes[i].c, "fault" + std::to_string(i)),
                                        clean[i], &unused);
              // Nothing is left beside the files (the temporary files of appends written beside).
              return failures + tntest::LeftIn(tntest::TempDir());
            }),
            "");
}

// A TIFF page that fails part-way ends the file, even when the stream takes bytes again after
// the one write it refused: nothing more reaches the stream (neither a later page, refused with
// its message, nor the failed page at the close), the close reports that the first page's EXIF
// and GPS directories could not be written, and the file keeps the first page.
TEST(AppendPage, ATiffPageThatFailsPartWayEndsTheFile) {
  const std::string notAdding = "The TIFF file is not open for adding pages";
  const std::string notCompleted = "TOVANIC_Unload: the file could not be completed";
  for (int flags : {0x0800, 0}) {  // uncompressed, LZW
    SCOPED_TRACE(flags);
    const Ptr first = savefix::WithExif(19, 13, 1);
    FailingIo counted;
    TovanicBitmap* record =
        TOVANIC_BeginMultiBitmapToHandle(TOVANIC_FORMAT_TIFF, counted.io(), counted.handle());
    ASSERT_TRUE(TOVANIC_AppendPage(record, first.get(), flags, 0));
    const uint64_t firstWrites = counted.writes;
    TOVANIC_Unload(record);
    const std::string alone = tntest::TempPath("alone" + std::to_string(flags) + ".tif");
    tntest::WriteFile(alone, counted.Bytes());

    FailingIo s({}, FailingIo::kOneWriteFails, firstWrites);
    bmptest::MessageRecorder messages;
    record = TOVANIC_BeginMultiBitmapToHandle(TOVANIC_FORMAT_TIFF, s.io(), s.handle());
    ASSERT_TRUE(TOVANIC_AppendPage(record, first.get(), flags, 0));
    const std::vector<uint8_t> kept = s.Bytes();
    EXPECT_FALSE(TOVANIC_AppendPage(record, savefix::WithExif(19, 13, 2).get(), flags, 0));
    const size_t before = messages.Messages().size();
    EXPECT_FALSE(TOVANIC_AppendPage(record, savefix::WithExif(19, 13, 3).get(), flags, 0));
    ASSERT_EQ(messages.Messages().size(), before + 1);
    EXPECT_EQ(messages.Messages().back(), notAdding);
    EXPECT_EQ(messages.Formats().back(), TOVANIC_FORMAT_TIFF);
    TOVANIC_Unload(record);
    EXPECT_EQ(messages.Messages().back(), notCompleted);
    EXPECT_EQ(messages.Formats().back(), TOVANIC_FORMAT_TIFF);
    EXPECT_TRUE(s.Bytes() == kept) << "bytes written after the failed page";
    const std::string path = tntest::TempPath("ended" + std::to_string(flags) + ".tif");
    tntest::WriteFile(path, s.Bytes());
    const std::vector<Picture> pages = OurPages(path);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(pages[0] == OurPages(alone).at(0));
  }
}

}  // namespace
