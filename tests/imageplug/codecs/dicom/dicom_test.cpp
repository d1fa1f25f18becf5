// DICOM plug-in: files from DCMTK's img2dcm and dcmodify and from pydicom render as DCMTK's
// dcm2pnm renders them with the same window; frames, palette and colour layouts, the data
// elements as metadata, window levelling again from the kept samples, and damaged files.
#include <algorithm>
#include <gdcmDict.h>
#include <gdcmDicts.h>
#include <gdcmGlobal.h>
#include <gdcmVR.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "imageplug/codecs/library/dicom/DicomFrames.h"
#include "imageplug/codecs/library/dicom/DicomPlugin.h"
#include "imageplug/codecs/plugin_harness.h"
#include "imageplug/core/Bitmap.h"
#include "imageplug/core/MetadataStore.h"

using codectest::BitmapPtr;
using codectest::MessageLog;

namespace {

const Plugin& Dicom() {
  static const Plugin plugin = codectest::MakePlugin(InitDICOM, TOVANIC_FORMAT_DICOM);
  return plugin;
}

const std::string& Fixtures() {
  static const std::string dir = [] {
    const std::string d = tntest::TempPath("dicom_fixtures");
    EXPECT_EQ(tntest::Run(std::string(tntest::kPython) + " " +
                          tntest::Quote(std::string(TN_SOURCE_DIR) +
                                        "/tests/imageplug/codecs/dicom/dicom_fixtures.py") +
                          " " + tntest::Quote(d)),
              0);
    return d;
  }();
  return dir;
}

std::string Fixture(const std::string& name) { return Fixtures() + "/" + name; }

// A file opened the way the registry opens it: Open, PageCount, Load of pages, Close.
class DicomFile {
 public:
  explicit DicomFile(const std::vector<uint8_t>& bytes) : bytes_(bytes) {
    SetMemoryIO(&io_);
    stream_ = codectest::OpenBytes(bytes_);
    data_ = Dicom().open_proc(&io_, stream_, true, false);
  }
  explicit DicomFile(const std::string& name) : DicomFile(tntest::ReadFile(Fixture(name))) {}
  ~DicomFile() {
    Dicom().close_proc(&io_, stream_, data_);
    TOVANIC_CloseMemory(stream_);
  }
  void* data() const { return data_; }
  int Pages() { return Dicom().pagecount_proc(&io_, stream_, data_); }
  BitmapPtr Load(int page = 0) {
    return BitmapPtr(Dicom().load_proc(&io_, stream_, page, 0, data_, nullptr));
  }

 private:
  std::vector<uint8_t> bytes_;
  TovanicIO io_{};
  TovanicMemory* stream_ = nullptr;
  void* data_ = nullptr;
};

BitmapPtr LoadFixture(const std::string& name, int page = 0) {
  DicomFile file(name);
  return file.Load(page);
}

// The model-10 value of a float, short or long tag (NaN when missing).
double Custom(TovanicBitmap* b, const char* key) {
  TovanicMetadata* tag = nullptr;
  if (!TOVANIC_GetMetadata(TOVANIC_MD_CUSTOM, b, key, &tag) || tag == nullptr) return NAN;
  const void* v = TOVANIC_GetTagValue(tag);
  switch (TOVANIC_GetTagType(tag)) {
    case TOVANIC_MDT_FLOAT:
      return *static_cast<const float*>(v);
    case TOVANIC_MDT_SHORT:
      return *static_cast<const uint16_t*>(v);
    case TOVANIC_MDT_SLONG:
      return *static_cast<const int32_t*>(v);
    default:
      return NAN;
  }
}

tntest::Pnm Dcm2pnm(const std::string& name, const std::string& options) {
  const std::string out = tntest::TempPath(name.substr(name.rfind('/') + 1) + ".pnm");
  const std::string path = name[0] == '/' ? name : Fixture(name);
  codectest::MustRun("dcm2pnm " + options + " " + tntest::Quote(path) + " " +
                     tntest::Quote(out) + " 2>/dev/null");
  tntest::Pnm pnm;
  EXPECT_TRUE(tntest::ReadPnm(out, &pnm));
  return pnm;
}

// Largest difference between our 8-bit grey or 24-bit rendering and dcm2pnm's.
int WorstDifference(TovanicBitmap* b, const tntest::Pnm& pnm) {
  EXPECT_EQ(TOVANIC_GetWidth(b), pnm.width);
  EXPECT_EQ(TOVANIC_GetHeight(b), pnm.height);
  if (TOVANIC_GetWidth(b) != pnm.width || TOVANIC_GetHeight(b) != pnm.height) return 999;
  int worst = 0;
  for (int y = 0; y < pnm.height; ++y)
    for (int x = 0; x < pnm.width; ++x) {
      const codectest::Rgb c = codectest::PixelRgb(b, x, y);
      const int ours[3] = {c.r, c.g, c.b};
      for (int k = 0; k < 3; ++k) {
        const int theirs = pnm.at(x, y, pnm.channels == 3 ? k : 0);
        worst = std::max(worst, std::abs(ours[k] - theirs));
      }
    }
  return worst;
}

std::string WindowOption(TovanicBitmap* b) {
  char text[80];
  snprintf(text, sizeof text, "+Ww %.6g %.6g", Custom(b, "WindowLevel"), Custom(b, "WindowWidth"));
  return text;
}

TEST(DicomLoad, GreyFilesRenderLikeDcm2pnm) {
  struct Case {
    const char* name;
    double level, width, slope, intercept;
    int type;  // samples bitmap type
  };
  const Case cases[] = {
      {"grey8_window.dcm", 100, 120, 1, 0, TOVANIC_IT_BITMAP},
      {"grey8_rescale.dcm", 150, 300, 2, -50, TOVANIC_IT_BITMAP},
      {"grey8_mono1.dcm", 128, 200, 1, 0, TOVANIC_IT_BITMAP},
      {"ct16.dcm", 40, 400, 1, -1024, TOVANIC_IT_UINT16},
      {"signed16.dcm", 300, 1000, 0.5, 10, TOVANIC_IT_UINT16},
      {"mono1_16.dcm", 30000, 40000, 1, 0, TOVANIC_IT_UINT16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageLog log;
    BitmapPtr b = LoadFixture(c.name);
    ASSERT_TRUE(b);
    EXPECT_TRUE(log.Texts().empty());
    EXPECT_EQ(TOVANIC_GetBPP(b.get()), 8);
    ASSERT_NE(b->parent, nullptr);
    EXPECT_EQ(b->parent->image_type, c.type);
    EXPECT_EQ(Custom(b.get(), "WindowLevel"), c.level);
    EXPECT_EQ(Custom(b.get(), "WindowWidth"), c.width);
    EXPECT_EQ(Custom(b.get(), "RescaleSlope"), c.slope);
    EXPECT_EQ(Custom(b.get(), "RescaleIntercept"), c.intercept);
    EXPECT_EQ(Custom(b.get(), "Page"), 1);
    EXPECT_LE(WorstDifference(b.get(), Dcm2pnm(c.name, WindowOption(b.get()))), 1);
  }
}

TEST(DicomLoad, CtWindowMapsStoredValues) {
  BitmapPtr b = LoadFixture("ct16.dcm");
  ASSERT_TRUE(b);
  const uint8_t* top = TOVANIC_GetScanLineTopDown(b.get(), 0);
  EXPECT_EQ(top[0], 127);  // 1064 - 1024 = 40, the window centre
  EXPECT_EQ(top[1], 0);    // 864 - 1024 = -160, the window's lower edge
  EXPECT_EQ(top[2], 0);
  EXPECT_EQ(Custom(b.get(), "Photometric"), 2);
  EXPECT_EQ(Custom(b.get(), "SignedPixel"), 0);
  EXPECT_EQ(Custom(b.get(), "BitsStored"), 16);
}

// Without window elements nor largest and smallest values, the frame's range is the window.
TEST(DicomLoad, NoWindowUsesTheFrameRange) {
  BitmapPtr b = LoadFixture("nowindow16.dcm");
  ASSERT_TRUE(b);
  // Stored values 100 + 120 x + 7 y over 32 x 24 pixels.
  const int smallest = 100, largest = 100 + 120 * 31 + 7 * 23;
  EXPECT_EQ(Custom(b.get(), "LargestImagePixelValue"), largest);
  EXPECT_EQ(Custom(b.get(), "SmallestImagePixelValue"), smallest);
  EXPECT_EQ(Custom(b.get(), "WindowLevel"), (largest + smallest) / 2.0);
  EXPECT_EQ(Custom(b.get(), "WindowWidth"), largest - smallest + 1);
  EXPECT_EQ(TOVANIC_GetScanLineTopDown(b.get(), 0)[0], 0);
  EXPECT_EQ(TOVANIC_GetScanLineTopDown(b.get(), 23)[31], 255);
  EXPECT_LE(WorstDifference(b.get(), Dcm2pnm("nowindow16.dcm", "+Wm")), 1);
}

TEST(DicomLoad, FramesAreDecodedOnceAndOutliveTheFile) {
  auto file = std::make_unique<DicomFile>("multi10.dcm");
  EXPECT_EQ(file->Pages(), 10);
  BitmapPtr page3 = file->Load(3);
  BitmapPtr page5 = file->Load(5);
  ASSERT_TRUE(page3);
  ASSERT_TRUE(page5);
  EXPECT_EQ(Custom(page3.get(), "Page"), 4);
  EXPECT_EQ(Custom(page5.get(), "Page"), 6);
  // One samples bitmap for all frames, held by the file and both pages.
  ASSERT_NE(page3->parent, nullptr);
  EXPECT_EQ(page3->parent, page5->parent);
  EXPECT_EQ(TOVANIC_GetHeight(page3->parent), 10 * 12);
  EXPECT_EQ(page3->parent->ref_count, 3);
  EXPECT_FALSE(file->Load(10));
  file.reset();
  EXPECT_EQ(page3->parent->ref_count, 2);
  EXPECT_LE(WorstDifference(page3.get(), Dcm2pnm("multi10.dcm", "+F 4 +Ww 128 256")), 1);
  EXPECT_LE(WorstDifference(page5.get(), Dcm2pnm("multi10.dcm", "+F 6 +Ww 128 256")), 1);
  // After the file is closed the kept samples still render another window.
  ASSERT_TRUE(TOVANIC_DicomWindowLeveling(page3.get(), 60, 90));
  EXPECT_LE(WorstDifference(page3.get(), Dcm2pnm("multi10.dcm", "+F 4 +Ww 90 60")), 1);
  EXPECT_EQ(Custom(page3.get(), "LastWindowLevel"), 90);
  EXPECT_EQ(Custom(page3.get(), "LastWindowWidth"), 60);
}

TEST(DicomLoad, ColourLayouts) {
  // Planes R, G, B become interleaved pixels.
  BitmapPtr planar = LoadFixture("planar.dcm");
  ASSERT_TRUE(planar);
  EXPECT_EQ(TOVANIC_GetBPP(planar.get()), 24);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x)
      ASSERT_EQ(codectest::PixelRgb(planar.get(), x, y), (codectest::Rgb{x * 30, y * 40, 200}))
          << x << "," << y;
  EXPECT_LE(WorstDifference(planar.get(), Dcm2pnm("planar.dcm", "")), 0);
  // Levelled again with the full 8-bit window, each channel keeps its colour (within the
  // levelling's truncation).
  ASSERT_TRUE(TOVANIC_DicomWindowLeveling(planar.get(), 256, 128));
  EXPECT_LE(WorstDifference(planar.get(), Dcm2pnm("planar.dcm", "")), 1);

  // 8-bit indices with 16-bit tables: the palette's colours, as dcm2pnm shows them.
  MessageLog log;
  BitmapPtr palette = LoadFixture("palette16.dcm");
  ASSERT_TRUE(palette);
  EXPECT_TRUE(log.Texts().empty());
  EXPECT_EQ(TOVANIC_GetBPP(palette.get()), 8);
  EXPECT_EQ(Custom(palette.get(), "Photometric"), 3);
  EXPECT_LE(WorstDifference(palette.get(), Dcm2pnm("palette16.dcm", "")), 1);
  // Levelling a palette image changes nothing.
  std::vector<uint8_t> before(palette->bits, palette->bits + palette->stride * 10);
  EXPECT_FALSE(TOVANIC_DicomWindowLeveling(palette.get(), 100, 50));
  EXPECT_EQ(std::vector<uint8_t>(palette->bits, palette->bits + palette->stride * 10), before);

  BitmapPtr rgb16 = LoadFixture("rgb16.dcm");
  EXPECT_FALSE(rgb16);
  EXPECT_EQ(log.Texts().back(), "NYI");
}

// Every element but sequences, by dictionary name, with its group and element numbers.
TEST(DicomLoad, ElementsAsMetadata) {
  BitmapPtr b = LoadFixture("ct16.dcm");
  ASSERT_TRUE(b);
  struct Want {
    const char* key;
    uint16_t group, element;
    const char* value;
  };
  const Want wants[] = {
      {"Patient's Name", 0x0010, 0x0010, "Test^Window"},
      {"Patient ID", 0x0010, 0x0020, "ID 42%s"},
      {"Window Center", 0x0028, 0x1050, "40"},
      {"Rows", 0x0028, 0x0010, "24"},
  };
  for (const Want& w : wants) {
    SCOPED_TRACE(w.key);
    TovanicMetadata* tag = nullptr;
    ASSERT_TRUE(TOVANIC_GetMetadata(TOVANIC_MD_DICOM, b.get(), w.key, &tag));
    EXPECT_EQ(TOVANIC_GetTagGroup(tag), w.group);
    EXPECT_EQ(TOVANIC_GetTagID(tag), w.element);
    EXPECT_EQ(TOVANIC_GetTagType(tag), TOVANIC_MDT_ASCII);
    const std::string value(static_cast<const char*>(TOVANIC_GetTagValue(tag)));
    EXPECT_EQ(value.substr(0, value.find_last_not_of(' ') + 1), w.value);
    EXPECT_EQ(TOVANIC_GetTagLength(tag), value.size() + 1);
  }
}

TEST(DicomWindowLeveling, RefusesWhatItCannotRender) {
  EXPECT_FALSE(TOVANIC_DicomWindowLeveling(nullptr, 100, 50));
  BitmapPtr plain(TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 2, 0, 8, 8, 8, 0, 0, 0, 0));
  EXPECT_FALSE(TOVANIC_DicomWindowLeveling(plain.get(), 100, 50));

  BitmapPtr b = LoadFixture("ct16.dcm");
  ASSERT_TRUE(b);
  std::vector<uint8_t> before(b->bits, b->bits + b->stride * 24);
  EXPECT_FALSE(TOVANIC_DicomWindowLeveling(b.get(), NAN, 50));
  // A "Page" edited past the frames held, or a wrong width, is refused.
  for (int32_t page : {2, 0, -5, 0x7FFFFFFF}) {
    TovanicMetadata* tag = TOVANIC_CreateTag();
    TOVANIC_SetTagKey(tag, "Page");
    TOVANIC_SetTagType(tag, TOVANIC_MDT_SLONG);
    TOVANIC_SetTagCount(tag, 1);
    TOVANIC_SetTagLength(tag, 4);
    TOVANIC_SetTagValue(tag, &page);
    TOVANIC_SetMetadata(TOVANIC_MD_CUSTOM, b.get(), "Page", tag);
    TOVANIC_DeleteTag(tag);
    EXPECT_FALSE(TOVANIC_DicomWindowLeveling(b.get(), 400, 40)) << page;
  }
  EXPECT_EQ(std::vector<uint8_t>(b->bits, b->bits + b->stride * 24), before);
  b->header.biWidth = 16;
  EXPECT_FALSE(TOVANIC_DicomWindowLeveling(b.get(), 400, 40));
  b->header.biWidth = 32;
}

TEST(DicomValidate, SignaturesAndPreamble) {
  EXPECT_TRUE(codectest::ValidateBytes(Dicom(), tntest::ReadFile(Fixture("ct16.dcm"))));
  EXPECT_TRUE(codectest::ValidateBytes(Dicom(), tntest::ReadFile(Fixture("grey8.dcm"))));
  std::vector<uint8_t> bare = tntest::ReadFile(Fixture("bare.dcm"));
  bare.resize(std::max<size_t>(bare.size(), 140), 0);
  EXPECT_TRUE(codectest::ValidateBytes(Dicom(), bare));
  std::vector<uint8_t> group(140, 0);
  const uint8_t head[8] = {0x08, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00};
  std::copy(head, head + 8, group.begin());
  EXPECT_TRUE(codectest::ValidateBytes(Dicom(), group));
  group[4] = 0x05;
  EXPECT_FALSE(codectest::ValidateBytes(Dicom(), group));
  const std::string pdf = "%PDF-1.4 and more than one hundred and thirty-two bytes of text, "
                          "padded out to pass the preamble of a DICOM file, DICM is not here.";
  EXPECT_FALSE(codectest::ValidateBytes(Dicom(), std::vector<uint8_t>(pdf.begin(), pdf.end())));
  EXPECT_FALSE(codectest::ValidateBytes(Dicom(), {}));
  EXPECT_STREQ(Dicom().extension_proc(), "dicom,dcm");
  // The bare data set also loads.
  DicomFile file(tntest::ReadFile(Fixture("bare.dcm")));
  BitmapPtr b = file.Load();
  ASSERT_TRUE(b);
  EXPECT_EQ(TOVANIC_GetWidth(b.get()), 6);
  // Stored values 9 x: the frame's range is the window.
  EXPECT_EQ(TOVANIC_GetScanLineTopDown(b.get(), 3)[0], 0);
  EXPECT_EQ(TOVANIC_GetScanLineTopDown(b.get(), 3)[5], 255);
  EXPECT_EQ(Custom(b.get(), "LargestImagePixelValue"), 45);
}

// Every prefix and random byte flips: null or a bitmap, never a crash or a stray access.
// An image element whose explicit VR is not its dictionary one (High Bit as SS, Rows as UL)
// is refused before the decoder sees it: the decoder asserts on such elements.
TEST(DicomLoad, ImageElementWithForeignVr) {
  TOVANIC_SetOutputMessage(nullptr);
  const std::vector<uint8_t> bytes = tntest::ReadFile(Fixture("grey8.dcm"));
  ASSERT_FALSE(bytes.empty());
  struct Case {
    uint8_t element[2];
    const char* vr;
  } cases[] = {{{0x02, 0x01}, "SS"}, {{0x10, 0x00}, "UL"}, {{0x00, 0x01}, "OB"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vr);
    const uint8_t tag[6] = {0x28, 0x00, c.element[0], c.element[1], 'U', 'S'};
    auto at = std::search(bytes.begin(), bytes.end(), tag, tag + 6);
    ASSERT_NE(at, bytes.end()) << "fixture is not explicit VR little endian";
    std::vector<uint8_t> damaged(bytes);
    const size_t vrAt = static_cast<size_t>(at - bytes.begin()) + 4;
    damaged[vrAt] = static_cast<uint8_t>(c.vr[0]);
    damaged[vrAt + 1] = static_cast<uint8_t>(c.vr[1]);
    DicomFile file(damaged);
    EXPECT_FALSE(file.Load(0));
  }
}

TEST(DicomLoad, DamagedFiles) {
  TOVANIC_SetOutputMessage(nullptr);
  for (const char* name : {"planar.dcm", "palette16.dcm", "multi10.dcm", "bare.dcm", "grey8.dcm",
                           "deflated.dcm", "segmented.dcm", "rle.dcm", "jpegls.dcm", "j2k.dcm",
                           "colour/ybr_422.dcm", "frames/jpeg_stray_fragment.dcm",
                           "frames/jpegls_planes_rgb.dcm", "frames/un_undefined_length.dcm",
                           "frames/jpegls_8frames.dcm", "overlay_activation.dcm",
                           "signed12_jpegls.dcm", "signed12_j2k.dcm"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> bytes = tntest::ReadFile(Fixture(name));
    ASSERT_FALSE(bytes.empty());
    auto attempt = [](const std::vector<uint8_t>& damaged) {
      DicomFile file(damaged);
      const int pages = file.Pages();
      BitmapPtr first = file.Load(0);
      if (pages > 1) BitmapPtr last = file.Load(pages - 1);
      if (first) TOVANIC_DicomWindowLeveling(first.get(), 50, 20);
    };
    for (size_t n = 0; n < bytes.size(); ++n)
      attempt(std::vector<uint8_t>(bytes.begin(), bytes.begin() + n));
    tntest::Rng rng(bytes.size());
    for (int i = 0; i < 300; ++i) {
      std::vector<uint8_t> damaged(bytes);
      const int changes = 1 + static_cast<int>(rng.below(4));
      for (int k = 0; k < changes; ++k)
        damaged[rng.below(static_cast<uint32_t>(damaged.size()))] =
            static_cast<uint8_t>(rng.below(256));
      attempt(damaged);
    }
  }
}

}  // namespace

namespace {

// Opens, counts pages, loads the first and last page and levels it again: a null or a bitmap,
// never a crash, an abort or a stray access.
void Attempt(const std::vector<uint8_t>& bytes) {
  DicomFile file(bytes);
  const int pages = file.Pages();
  BitmapPtr first = file.Load(0);
  if (pages > 1) BitmapPtr last = file.Load(pages - 1);
  if (first) TOVANIC_DicomWindowLeveling(first.get(), 50, 20);
}

// The DICOM samples that Debian's packages install (pydicom's, nibabel's, DICOMscope's and
// GDCM's), and those of a folder named by TN_DICOM_SAMPLES.
std::vector<std::string> DebianSamples() {
  std::vector<std::string> dirs = {
      "/usr/lib/python3/dist-packages/pydicom/data/test_files",
      "/usr/lib/python3/dist-packages/pydicom/data/palettes",
      "/usr/lib/python3/dist-packages/pydicom/data/charset_files",
      "/usr/lib/python3/dist-packages/nibabel/tests/data",
      "/usr/lib/python3/dist-packages/nibabel/nicom/tests/data",
      "/usr/share/dicomscope/reports",
      "/usr/share/doc/libgdcm3.0/examples",
  };
  if (const char* extra = getenv("TN_DICOM_SAMPLES")) dirs.push_back(extra);
  std::vector<std::string> files;
  for (const std::string& dir : dirs) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
      std::string extension = entry.path().extension().string();
      for (char& ch : extension) ch = static_cast<char>(tolower(ch));
      if (entry.is_regular_file() && extension == ".dcm") files.push_back(entry.path().string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

// Every sample file whole, cut at several points and with random bytes changed.
TEST(DicomLoad, SweepOverDebianSamples) {
  TOVANIC_SetOutputMessage(nullptr);
  const std::vector<std::string> files = DebianSamples();
  if (files.empty()) GTEST_SKIP() << "no DICOM samples installed";
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    const std::vector<uint8_t> bytes = tntest::ReadFile(path);
    if (bytes.empty()) continue;
    Attempt(bytes);
    for (size_t cut : {size_t{8}, size_t{131}, size_t{140}, size_t{400}}) {
      if (cut < bytes.size()) Attempt(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut));
    }
    for (int k = 1; k < 8; ++k)
      Attempt(std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() * k / 8));
    tntest::Rng rng(bytes.size());
    for (int i = 0; i < 16; ++i) {
      std::vector<uint8_t> damaged(bytes);
      const int changes = 1 + static_cast<int>(rng.below(3));
      for (int k = 0; k < changes; ++k)
        damaged[rng.below(static_cast<uint32_t>(damaged.size()))] =
            static_cast<uint8_t>(rng.below(256));
      Attempt(damaged);
    }
  }
}

// Shapes the decoder stops the process on, or refuses, that are legal and load: an RT Dose
// frame pointer without Number of Frames (one frame), 7 bits stored in 8, a deflated data set;
// and compressed frames. 12 signed bits stored in 16 with the unused bits clear, compressed by
// DCMTK's dcmcjpls and by OpenJPEG (a 16-bit unsigned codestream), are the sign-extended values
// of the uncompressed twin; a missing High Bit is the one below the stored bits' top, as dcm2pnm
// takes it. Pixels as DCMTK's dcm2pnm shows them.
TEST(DicomLoad, RewrittenShapesRenderLikeDcm2pnm) {
  struct Case {
    const char* name;
    const char* oracle;  // the file dcm2pnm renders
    int bpp;
  };
  const Case cases[] = {
      {"rtdose16.dcm", "rtdose16.dcm", 8},     {"mono7.dcm", "mono7.dcm", 8},
      {"deflated.dcm", "ct16.dcm", 8},         {"rle.dcm", "rgb8.dcm", 24},
      {"jpegls.dcm", "rgb8.dcm", 24},          {"j2k.dcm", "rgb8.dcm", 24},
      {"signed12_jpegls.dcm", "signed12.dcm", 8}, {"signed12_j2k.dcm", "signed12.dcm", 8},
      {"highbit_missing.dcm", "highbit_missing.dcm", 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageLog log;
    DicomFile file(c.name);
    EXPECT_EQ(file.Pages(), 1);
    BitmapPtr b = file.Load();
    ASSERT_TRUE(b);
    EXPECT_TRUE(log.Texts().empty());
    EXPECT_EQ(TOVANIC_GetBPP(b.get()), c.bpp);
    const std::string window = c.bpp == 8 ? WindowOption(b.get()) : "";
    EXPECT_EQ(WorstDifference(b.get(), Dcm2pnm(c.oracle, window)), 0);
  }
  // The stored bits are what the file says, and the unused top bit is not a sample bit.
  BitmapPtr mono7 = LoadFixture("mono7.dcm");
  ASSERT_TRUE(mono7);
  EXPECT_EQ(Custom(mono7.get(), "BitsStored"), 7);
  EXPECT_LE(Custom(mono7.get(), "LargestImagePixelValue"), 127);
  for (const auto& [key, value] : {std::pair<const char*, const char*>{"Bits Stored", "7"},
                                   {"High Bit", "6"}}) {
    TovanicMetadata* element = nullptr;
    ASSERT_TRUE(TOVANIC_GetMetadata(TOVANIC_MD_DICOM, mono7.get(), key, &element));
    EXPECT_STREQ(static_cast<const char*>(TOVANIC_GetTagValue(element)), value) << key;
  }
  // The deflated file holds the CT slice: same samples, same elements.
  BitmapPtr deflated = LoadFixture("deflated.dcm"), ct = LoadFixture("ct16.dcm");
  ASSERT_TRUE(deflated && ct);
  const size_t bytes = static_cast<size_t>(ct->parent->stride) * 24;
  EXPECT_EQ(memcmp(deflated->parent->bits, ct->parent->bits, bytes), 0);
  TovanicMetadata* tag = nullptr;
  ASSERT_TRUE(TOVANIC_GetMetadata(TOVANIC_MD_DICOM, deflated.get(), "Patient's Name", &tag));
  EXPECT_STREQ(static_cast<const char*>(TOVANIC_GetTagValue(tag)), "Test^Window ");  // padded
}

// pydicom's deflated sample, when installed, as dcm2pnm shows it.
TEST(DicomLoad, PydicomDeflatedSample) {
  const std::string path = "/usr/lib/python3/dist-packages/pydicom/data/test_files/image_dfl.dcm";
  const std::vector<uint8_t> bytes = tntest::ReadFile(path);
  if (bytes.empty()) GTEST_SKIP() << "pydicom's test files are not installed";
  DicomFile file(bytes);
  BitmapPtr b = file.Load();
  ASSERT_TRUE(b);
  EXPECT_EQ(WorstDifference(b.get(), Dcm2pnm(path, WindowOption(b.get()))), 0);
}

// Segmented palette tables (discrete, linear and indirect segments) give the colours pydicom's
// apply_color_lut gives.
TEST(DicomLoad, SegmentedPaletteMatchesPydicom) {
  MessageLog log;
  BitmapPtr b = LoadFixture("segmented.dcm");
  ASSERT_TRUE(b);
  EXPECT_TRUE(log.Texts().empty());
  EXPECT_EQ(TOVANIC_GetBPP(b.get()), 8);
  EXPECT_EQ(Custom(b.get(), "Photometric"), 3);
  tntest::Pnm pnm;
  ASSERT_TRUE(tntest::ReadPnm(Fixture("segmented.ppm"), &pnm));
  EXPECT_EQ(WorstDifference(b.get(), pnm), 0);
}

// Files the decoder would stop the process on, write past its buffer for or fill with heap
// bytes: refused before it sees them, with the message of the step that fails (the layout,
// the data's length, the decoding, or the data set itself).
TEST(DicomLoad, RefusesWhatTheDecoderCannotTake) {
  const char* kFormat = "Unsupported pixel format.";
  const char* kLength = "Unexpected image data length";
  const char* kDecode = "Can't decode image";
  const char* kDamaged = "Can not load embedded image.";
  struct Case {
    const char* name;
    const char* message;
  };
  const Case cases[] = {
      {"spp2.dcm", kFormat},                // two samples per pixel
      {"bits1_rgb.dcm", kFormat},           // 1-bit colour
      {"rle_0seg.dcm", kDecode},            // an RLE frame of no segments
      {"rle_ba64.dcm", kFormat},            // RLE at 64 bits allocated
      {"jpegls_ba16.dcm", kDecode},         // an 8-bit JPEG-LS stream, 16 bits allocated
      {"jpegls_wide.dcm", kDecode},         // Columns wider than the stream
      {"j2k_narrow.dcm", kDecode},          // Columns narrower than the stream
      {"j2k_wide.dcm", kDecode},            // Columns wider than the stream
      {"j2k_tiny.dcm", kDecode},            // one column for a 32-column stream
      {"segmented_loop.dcm", kDamaged},     // indirect segments copying empty ones
      // Uncompressed data shorter than the image elements need.
      {"short_columns.dcm", kLength},       // a wider image
      {"short_cut.dcm", kLength},           // the file cut inside the pixel data
      {"short_frames.dcm", kLength},        // more frames
      {"short_bigendian.dcm", kLength},     // a wider image, big endian
      {"short_deflated.dcm", kLength},      // a wider image, deflated
      {"packed12_long.dcm", kLength},       // packed 12-bit samples with bytes to spare
      // Descriptions the plug-in does not present.
      {"ybr422_odd.dcm", kFormat},          // YBR_FULL_422 of an odd number of columns
      {"palette_ba16.dcm", kFormat},        // 16-bit palette indices
      {"bits_allocated4.dcm", kFormat},
      {"bits_allocated65535.dcm", kFormat},
      {"j2k_ybrict.dcm", kFormat},          // YBR_ICT on one sample
      // Tables, frame headers and elements that do not agree with the description.
      {"palette_missing.dcm", kDecode},     // PALETTE COLOR without tables
      {"palette_bits8.dcm", kDecode},       // an 8-bit descriptor over 16-bit data
      {"jpeg_precision15.dcm", kDecode},    // a progressive frame of precision 15
      {"jpeg_scan_twice.dcm", kDecode},     // a scan naming one component twice
      {"jpeg_adobe_ycck.dcm", kDecode},     // the YCCK transform on three components
      {"rescale_intercept_only.dcm", kDecode},
      {"spacing_us.dcm", kDamaged},         // Pixel Spacing with the VR of a number
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageLog log;
    DicomFile file(c.name);
    EXPECT_EQ(file.Pages(), 1);
    EXPECT_FALSE(file.Load());
    EXPECT_EQ(log.Texts(), std::vector<std::string>{c.message});
  }
}

// Uncompressed data longer than the image needs, an icon the decoder would stop on (not
// shown), an overlay said to lie in the pixel data's stored bits and to be larger than the
// picture (not shown either; dcm2pnm shows the stored values) and packed 12-bit samples load:
// the same samples as the file without the change, or as dcm2pnm shows them.
TEST(DicomLoad, LoadsWhatTheDecoderCanTake) {
  BitmapPtr ct = LoadFixture("ct16.dcm"), grey = LoadFixture("grey8.dcm");
  BitmapPtr longer = LoadFixture("long.dcm"), icon = LoadFixture("icon_bits_allocated4.dcm");
  BitmapPtr overlay = LoadFixture("overlay_embedded.dcm");
  ASSERT_TRUE(ct && grey && longer && icon && overlay);
  ASSERT_EQ(longer->parent->stride, ct->parent->stride);
  EXPECT_EQ(memcmp(longer->parent->bits, ct->parent->bits, ct->parent->stride * 24), 0);
  ASSERT_EQ(overlay->parent->stride, ct->parent->stride);
  EXPECT_EQ(memcmp(overlay->parent->bits, ct->parent->bits, ct->parent->stride * 24), 0);
  ASSERT_EQ(icon->parent->stride, grey->parent->stride);
  EXPECT_EQ(memcmp(icon->parent->bits, grey->parent->bits, grey->parent->stride * 30), 0);
  BitmapPtr packed = LoadFixture("packed12.dcm");
  ASSERT_TRUE(packed);
  EXPECT_EQ(packed->parent->image_type, TOVANIC_IT_UINT16);
  EXPECT_EQ(WorstDifference(packed.get(), Dcm2pnm("packed12.dcm", "+Ww 2048 4096")), 0);
  // A JPEG frame whose components come in scans of their own, as DCMTK's dcmj2pnm shows it.
  BitmapPtr scans = LoadFixture("jpeg_separate_scans.dcm");
  ASSERT_TRUE(scans);
  const std::string pnm = tntest::TempPath("jpeg_separate_scans.ppm");
  codectest::MustRun("dcmj2pnm " + tntest::Quote(Fixture("jpeg_separate_scans.dcm")) + " " +
                     tntest::Quote(pnm) + " 2>/dev/null");
  tntest::Pnm theirs;
  ASSERT_TRUE(tntest::ReadPnm(pnm, &theirs));
  EXPECT_LE(WorstDifference(scans.get(), theirs), 1);
}

// Colour samples stored as YCbCr (YBR_FULL, YBR_FULL_422) in every transfer syntax that carries
// them load as RGB, as DCMTK (dcmj2pnm, dcml2pnm), OpenJPEG (opj_decompress, which undoes the
// JPEG 2000 component transforms itself) or pydicom (the JFIF equations, rounded) show them.
// DCMTK centres the chroma at 127.5, which moves its values by up to 2; lossy JPEG frames differ
// by the decoders' own rounding as well.
TEST(DicomLoad, YcbcrFilesLoadAsRgb) {
  struct Case {
    const char* file;    // colour/FILE.dcm
    const char* oracle;  // colour/ORACLE.F.ppm for frame F from 1
    int frames, tolerance;
  };
  const Case cases[] = {
      // Uncompressed: interleaved, plane after plane, pairs sharing their chroma, frames.
      {"ybr_full", "ybr_full", 1, 2},
      {"ybr_full", "ybr_full_pydicom", 1, 0},
      {"ybr_planar", "ybr_planar", 1, 2},
      {"ybr_422", "ybr_422", 1, 2},
      {"ybr_422", "ybr_422_pydicom", 1, 0},
      {"ybr_full_3frames", "ybr_full_3frames", 3, 2},
      {"SC_ybr_full_422_uncompressed", "SC_ybr_full_422_uncompressed", 1, 2},
      // Lossless codings of YBR_FULL samples.
      {"jpeg_lossless_ybr", "jpeg_lossless_ybr", 1, 2},
      {"jpeg_lossless_sv1_ybr", "jpeg_lossless_sv1_ybr", 1, 2},
      {"jpegls_ybr", "jpegls_ybr", 1, 2},
      {"rle_ybr", "rle_ybr", 1, 2},
      {"rle_ybr_3frames", "rle_ybr_3frames", 3, 2},
      {"j2k_ybr_full", "j2k_ybr_full", 1, 0},
      // Lossy JPEG, 4:2:2 (YBR_FULL_422) and 4:4:4, 4:1:1 (YBR_FULL) frames.
      {"jpeg_base_422", "jpeg_base_422", 1, 3},
      {"jpeg_base_444", "jpeg_base_444", 1, 3},
      {"jpeg_extended_422", "jpeg_extended_422", 1, 3},
      {"jpeg_progressive_422", "jpeg_progressive_422", 1, 3},
      {"jpeg_base_422_3frames", "jpeg_base_422_3frames", 3, 3},
      {"SC_rgb_jpeg_dcmtk", "SC_rgb_jpeg_dcmtk", 1, 3},
      {"SC_rgb_dcmtk_+eb+cy+s2", "SC_rgb_dcmtk_+eb+cy+s2", 1, 3},
      {"SC_rgb_dcmtk_+eb+cy+s4", "SC_rgb_dcmtk_+eb+cy+s4", 1, 3},
      {"SC_rgb_dcmtk_+eb+cy+n1", "SC_rgb_dcmtk_+eb+cy+n1", 1, 3},
      {"SC_rgb_dcmtk_+eb+cy+n2", "SC_rgb_dcmtk_+eb+cy+n2", 1, 3},
      {"SC_rgb_dcmtk_+eb+cy+np", "SC_rgb_dcmtk_+eb+cy+np", 1, 3},
      {"SC_rgb_small_odd_jpeg", "SC_rgb_small_odd_jpeg", 1, 3},
      // JPEG 2000 component transforms come out of the decoder as RGB: not converted again,
      // also when the file says YBR_FULL over a transformed stream.
      {"j2k_rct", "j2k_rct", 1, 0},
      {"j2k_ict", "j2k_ict", 1, 0},
      {"j2k_rct_said_ybr_full", "j2k_rct_said_ybr_full", 1, 0},
      {"GDCMJ2K_TextGBR", "GDCMJ2K_TextGBR", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " against " + c.oracle);
    const std::vector<uint8_t> bytes = tntest::ReadFile(Fixture("colour/" + std::string(c.file) + ".dcm"));
    // Our own fixtures have lower-case names; pydicom's samples may not be installed.
    const bool ours = islower(static_cast<unsigned char>(c.file[0])) != 0;
    if (bytes.empty() && ours) ADD_FAILURE() << "no fixture";
    if (bytes.empty()) continue;
    MessageLog log;
    DicomFile file(bytes);
    ASSERT_EQ(file.Pages(), c.frames);
    for (int frame = 0; frame < c.frames; ++frame) {
      BitmapPtr b = file.Load(frame);
      ASSERT_TRUE(b);
      EXPECT_EQ(TOVANIC_GetBPP(b.get()), 24);
      EXPECT_EQ(Custom(b.get(), "Photometric"), 4);  // what the samples now hold
      tntest::Pnm pnm;
      ASSERT_TRUE(tntest::ReadPnm(
          Fixture("colour/" + std::string(c.oracle) + "." + std::to_string(frame + 1) + ".ppm"),
          &pnm));
      const int worst = WorstDifference(b.get(), pnm);
      EXPECT_LE(worst, c.tolerance) << "frame " << frame;
      if (getenv("TN_DICOM_SHOW_COLOUR") != nullptr)
        printf("colour %s vs %s frame %d: %d\n", c.file, c.oracle, frame, worst);
    }
    EXPECT_TRUE(log.Texts().empty());
  }
  // The data element keeps the file's own interpretation.
  BitmapPtr b = LoadFixture("colour/jpeg_base_422.dcm");
  ASSERT_TRUE(b);
  TovanicMetadata* tag = nullptr;
  ASSERT_TRUE(TOVANIC_GetMetadata(TOVANIC_MD_DICOM, b.get(), "Photometric Interpretation", &tag));
  EXPECT_STREQ(static_cast<const char*>(TOVANIC_GetTagValue(tag)), "YBR_FULL_422");
}

// ---- Compressed frames: one process, fragments, frames, separate scans -------------------------

namespace {

volatile sig_atomic_t s_endedChildren = 0;
void CountChild(int) { s_endedChildren = s_endedChildren + 1; }

// While it lives: TMPDIR is an empty folder of its own, standard output goes to a file, and
// every child process that ends (each sends SIGCHLD) is counted.
class OtherProcessTraces {
 public:
  OtherProcessTraces()
      : folder_(tntest::TempPath("dicom_tmpdir")), output_(tntest::TempPath("dicom_stdout")) {
    EXPECT_EQ(tntest::Run("rm -rf " + tntest::Quote(folder_) + " && mkdir " +
                          tntest::Quote(folder_)),
              0);
    if (const char* tmpdir = getenv("TMPDIR")) savedTmpdir_ = tmpdir, hadTmpdir_ = true;
    setenv("TMPDIR", folder_.c_str(), 1);
    fflush(stdout);
    savedStdout_ = dup(STDOUT_FILENO);
    const int file = open(output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(file, STDOUT_FILENO);
    close(file);
    s_endedChildren = 0;
    struct sigaction count {};
    count.sa_handler = CountChild;
    count.sa_flags = SA_RESTART;
    sigemptyset(&count.sa_mask);
    sigaction(SIGCHLD, &count, &savedAction_);
  }
  ~OtherProcessTraces() { Restore(); }
  // Ends the watch: the children counted, what was written and what was left in the folder.
  void Stop(int* children, std::string* written, std::vector<std::string>* left) {
    Restore();
    *children = s_endedChildren;
    const std::vector<uint8_t> bytes = tntest::ReadFile(output_);
    written->assign(bytes.begin(), bytes.end());
    for (const auto& entry : std::filesystem::directory_iterator(folder_))
      left->push_back(entry.path().filename().string());
  }

 private:
  void Restore() {
    if (savedStdout_ < 0) return;
    fflush(stdout);
    dup2(savedStdout_, STDOUT_FILENO);
    close(savedStdout_);
    savedStdout_ = -1;
    sigaction(SIGCHLD, &savedAction_, nullptr);
    if (hadTmpdir_)
      setenv("TMPDIR", savedTmpdir_.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }

  std::string folder_, output_, savedTmpdir_;
  bool hadTmpdir_ = false;
  int savedStdout_ = -1;
  struct sigaction savedAction_ {};
};

// Largest difference between frame `frame` of the samples a grey page holds and a PGM.
int WorstSampleDifference(TovanicBitmap* page, int frame, const tntest::Pnm& pgm) {
  TovanicBitmap* samples = page->parent;
  if (samples == nullptr || TOVANIC_GetBPP(samples) != 8 ||
      TOVANIC_GetWidth(samples) != pgm.width || TOVANIC_GetHeight(page) != pgm.height)
    return 999;
  int worst = 0;
  for (int y = 0; y < pgm.height; ++y) {
    const uint8_t* row = TOVANIC_GetScanLineTopDown(samples, frame * pgm.height + y);
    for (int x = 0; x < pgm.width; ++x) worst = std::max(worst, std::abs(row[x] - pgm.at(x, y)));
  }
  return worst;
}

}  // namespace

// JPEG frames GDCM's JPEG codec fails on (its decoder would then write them to temporary files
// and run pvrg-jpeg through a shell, which may print, hang and leak), compressed frames of
// several fragments, a stray fragment (GDCM's codec stopped the process), Number of Frames
// above the frames held, colour frames of separate JPEG-LS scans, and an unknown element of
// undefined length (refused before). No load starts a process, writes a temporary file or
// prints on standard output; pages are DCMTK's (dcmj2pnm, dcml2pnm, dcm2pnm) or OpenJPEG's.
TEST(DicomLoad, CompressedFramesStayInProcessAndMatchDcmtk) {
  const char* kDecode = "Can't decode image";
  struct Case {
    const char* name;     // frames/NAME.dcm, its pages frames/NAME.F.pnm for frame F from 1
    int pages;            // 0: refused with the message
    const char* message;
    int tolerance;
  };
  const Case cases[] = {
      {"jpeg_damaged_scan", 0, kDecode, 0},  // the frame does not decode
      {"jpeg_damaged_table", 0, kDecode, 0},  // nor does its header, read with the file
      {"jpeg_3frames_said", 0, "Unexpected image data length", 0},
      {"jpeg_stray_fragment", 2, nullptr, 0},
      {"jpeg_stray_fragment_no_table", 2, nullptr, 0},
      {"jpegls_fragments_table", 2, nullptr, 0},
      {"jpegls_fragments_no_table", 2, nullptr, 0},
      {"j2k_fragments", 2, nullptr, 0},
      {"jpegls_planes_rgb", 2, nullptr, 0},
      {"jpegls_planes_ybr", 3, nullptr, 2},  // DCMTK centres chroma at 127.5
      {"un_undefined_length", 1, nullptr, 0},
  };
  struct Result {
    int pages = 0;
    std::vector<BitmapPtr> loaded;
    std::vector<std::string> messages;
  };
  std::vector<std::vector<uint8_t>> files;
  for (const Case& c : cases)
    files.push_back(tntest::ReadFile(Fixture("frames/" + std::string(c.name) + ".dcm")));
  std::vector<Result> results(std::size(cases));
  int children = 0;
  std::string written;
  std::vector<std::string> left;
  {
    OtherProcessTraces traces;
    for (size_t i = 0; i < std::size(cases); ++i) {
      MessageLog log;
      DicomFile file(files[i]);
      results[i].pages = file.Pages();
      for (int page = 0; page < results[i].pages; ++page)
        results[i].loaded.push_back(file.Load(page));
      results[i].messages = log.Texts();
    }
    traces.Stop(&children, &written, &left);
  }
  EXPECT_EQ(children, 0);
  EXPECT_EQ(written, "");
  EXPECT_TRUE(left.empty()) << left.size() << " files, " << left.front();

  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const Result& r = results[i];
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(files[i].empty()) << "no fixture";
    if (c.pages == 0) {
      EXPECT_EQ(r.pages, 1);
      for (const BitmapPtr& page : r.loaded) EXPECT_FALSE(page);
      EXPECT_EQ(r.messages, std::vector<std::string>{c.message});
      continue;
    }
    EXPECT_TRUE(r.messages.empty());
    ASSERT_EQ(r.pages, c.pages);
    for (int frame = 0; frame < c.pages; ++frame) {
      TovanicBitmap* page = r.loaded[frame].get();
      if (page == nullptr) {
        ADD_FAILURE() << "frame " << frame << " not loaded";
        continue;
      }
      tntest::Pnm pnm;
      ASSERT_TRUE(tntest::ReadPnm(
          Fixture("frames/" + std::string(c.name) + "." + std::to_string(frame + 1) + ".pnm"),
          &pnm));
      const int worst = pnm.channels == 3 ? WorstDifference(page, pnm)
                                          : WorstSampleDifference(page, frame, pnm);
      EXPECT_LE(worst, c.tolerance) << "frame " << frame;
    }
  }
}

// ---- Header fields changed one at a time -----------------------------------------------------

namespace {

// The pages a caller would see: each page's size and a hash of its pixels, or the messages of
// a refusal. Up to four pages: the first three and the last.
std::string SweepResult(const std::vector<uint8_t>& bytes) {
  MessageLog log;
  DicomFile file(bytes);
  const int pages = file.Pages();
  std::string result = std::to_string(pages) + " pages:";
  for (int page = 0; page < pages; ++page) {
    if (page == 3 && pages > 4) page = pages - 1;
    BitmapPtr b = file.Load(page);
    if (!b) {
      result += " null";
      continue;
    }
    const int width = TOVANIC_GetWidth(b.get()), height = TOVANIC_GetHeight(b.get());
    const int bpp = TOVANIC_GetBPP(b.get());
    const size_t rowBytes = (static_cast<size_t>(width) * bpp + 7) / 8;
    uint64_t hash = 14695981039346656037ull;
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = TOVANIC_GetScanLineTopDown(b.get(), y);
      for (size_t x = 0; x < rowBytes; ++x) hash = (hash ^ row[x]) * 1099511628211ull;
    }
    char text[80];
    snprintf(text, sizeof text, " %dx%dx%d:%016llx", width, height, bpp,
             static_cast<unsigned long long>(hash));
    result += text;
  }
  for (const std::string& text : log.Texts()) result += " [" + text + "]";
  return result;
}

// One case of the sweep (dicom_sweep.py): a file, and bytes that replace some of it; and what
// the case must give, when the list says (dicom_vr_table.py).
struct SweepCase {
  std::string name, file;
  long offset = -1;
  std::vector<uint8_t> patch;
  std::string expect;
};

std::vector<SweepCase> ReadSweep(const std::string& path) {
  std::vector<SweepCase> cases;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    SweepCase c;
    std::string offset, hex;
    std::getline(fields, c.name, '\t');
    std::getline(fields, c.file, '\t');
    std::getline(fields, offset, '\t');
    std::getline(fields, hex, '\t');
    std::getline(fields, c.expect, '\t');
    if (offset != "-") {
      c.offset = std::stol(offset);
      for (size_t k = 0; k + 1 < hex.size(); k += 2)
        c.patch.push_back(static_cast<uint8_t>(std::stoi(hex.substr(k, 2), nullptr, 16)));
    }
    cases.push_back(c);
  }
  return cases;
}

}  // namespace

// The worker of HeaderFieldSweep, in a process of its own: the cases of the file named by
// TN_DICOM_SWEEP, one result line each into the file named by TN_DICOM_SWEEP_OUT. Each line's
// name is written before the load, so that a stopped process shows where.
TEST(DicomHeaderSweep, DISABLED_Worker) {
  const char* sweep = getenv("TN_DICOM_SWEEP");
  const char* results = getenv("TN_DICOM_SWEEP_OUT");
  ASSERT_TRUE(sweep != nullptr && results != nullptr);
  FILE* out = fopen(results, "w");
  ASSERT_NE(out, nullptr);
  std::map<std::string, std::vector<uint8_t>> files;
  for (const SweepCase& c : ReadSweep(sweep)) {
    auto& original = files[c.file];
    if (original.empty()) original = tntest::ReadFile(c.file);
    std::vector<uint8_t> bytes = original;
    if (c.offset >= 0 && c.offset + c.patch.size() <= bytes.size())
      std::copy(c.patch.begin(), c.patch.end(), bytes.begin() + c.offset);
    fprintf(out, "%s\t", c.name.c_str());
    fflush(out);
    fprintf(out, "%s\n", SweepResult(bytes).c_str());
    fflush(out);
  }
  fclose(out);
}

// Real samples of every transfer syntax with each image-pixel element, each palette descriptor
// and each field of the first frame's header set to hostile values: every case loads or is
// refused without a stop or a sanitizer report, in two processes whose allocators fill new
// memory with different bytes, and a load gives the same pixels in both; none leaves a file in
// the temporary folder (GDCM's external JPEG program works through such files). The samples as
// they are load.
TEST(DicomLoad, HeaderFieldSweep) {
  const std::string dir = tntest::TempPath("dicom_sweep");
  codectest::MustRun(std::string(tntest::kPython) + " " +
                     tntest::Quote(std::string(TN_SOURCE_DIR) +
                                   "/tests/imageplug/codecs/dicom/dicom_sweep.py") +
                     " " + tntest::Quote(Fixtures()) + " " + tntest::Quote(dir));
  const std::vector<SweepCase> cases = ReadSweep(dir + "/sweep.txt");
  ASSERT_FALSE(cases.empty());
  const std::string tmpdir = dir + "/tmpdir";
  codectest::MustRun("mkdir -p " + tntest::Quote(tmpdir));
  // Both workers at once, each with its fill byte, its results and its status; a smaller
  // quarantine keeps the two within a few hundred megabytes.
  const int fills[2] = {0x00, 0xBE};
  std::string script;
  for (int fill : fills) {
    const std::string out = dir + "/results." + std::to_string(fill);
    script += "(" +
              tntest::RerunWithFillByte(
                  fill, "DicomHeaderSweep.DISABLED_Worker",
                  "TN_DICOM_SWEEP=" + tntest::Quote(dir + "/sweep.txt") +
                      " TN_DICOM_SWEEP_OUT=" + tntest::Quote(out) +
                      " TMPDIR=" + tntest::Quote(tmpdir),
                  ":quarantine_size_mb=32") +
              " >/dev/null 2>" + tntest::Quote(out + ".log") + "; echo $? >" +
              tntest::Quote(out + ".status") + ") & ";
  }
  ASSERT_EQ(tntest::Run(script + "wait"), 0);
  EXPECT_TRUE(std::filesystem::is_empty(tmpdir)) << "files left in the temporary folder";
  std::vector<std::vector<std::string>> results;
  for (int fill : fills) {
    const std::string out = dir + "/results." + std::to_string(fill);
    const std::vector<uint8_t> written = tntest::ReadFile(out);
    std::istringstream text(std::string(written.begin(), written.end()));
    results.emplace_back();
    for (std::string line; std::getline(text, line);) results.back().push_back(line);
    const std::vector<uint8_t> status = tntest::ReadFile(out + ".status");
    const std::vector<uint8_t> log = tntest::ReadFile(out + ".log");
    const std::string report(log.end() - std::min<size_t>(log.size(), 4000), log.end());
    ASSERT_EQ(std::string(status.begin(), status.end()), "0\n")
        << "fill byte " << fill << ", stopped at "
        << (results.back().empty() ? "" : results.back().back()) << "\n"
        << report;
    ASSERT_EQ(results.back().size(), cases.size());
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(results[0][i], results[1][i]);
    if (cases[i].name.find('.') == std::string::npos) {
      EXPECT_EQ(results[0][i].find(" null"), std::string::npos) << results[0][i];
      EXPECT_EQ(results[0][i].find('['), std::string::npos) << results[0][i];
    }
  }
}

// ---- Data elements of every kind ---------------------------------------------------------------

namespace {

// A result of SweepResult with every page loaded and no message.
bool LoadsEveryPage(const std::string& result) {
  return result.find(" null") == std::string::npos && result.find('[') == std::string::npos;
}

// A result of SweepResult without any page, with a message.
bool Refused(const std::string& result) {
  const size_t message = result.find('[');
  return message != std::string::npos &&
         std::count(result.begin(), result.begin() + static_cast<long>(message), ':') == 1;
}

}  // namespace

// Elements of every VR (public, private and in a sequence; in explicit VR, implicit VR and as
// UN), every tag the decoder's dictionary gives more than one VR (in implicit VR and as UN),
// extended offset tables on single- and multi-frame JPEG, JPEG-LS and JPEG 2000, an RLE fragment
// past the frames, a second sequence delimiter, every element of the overlay and curve groups
// alone and together in each group, embedded overlays, missing High Bits, 12 bits stored in
// compressed frames, JPEG-LS frames of every DCMTK option and cut ones (dicom_vr_table.py): each
// file loads as the same picture without it does (or as its uncompressed twin), or is refused
// with a message, in a process that ends normally (the decoder's assertions would stop it).
TEST(DicomLoad, ElementsOfEveryKindLoadOrAreRefusedWithAMessage) {
  const std::string dir = tntest::TempPath("dicom_vr_table");
  codectest::MustRun("rm -rf " + tntest::Quote(dir) + " && mkdir -p " + tntest::Quote(dir));
  std::string ambiguous;
  const gdcm::Dict& dictionary = gdcm::Global::GetInstance().GetDicts().GetPublicDict();
  for (auto it = dictionary.Begin(); it != dictionary.End(); ++it) {
    if (!gdcm::VR(it->second.GetVR()).IsDual() || it->first == gdcm::Tag(0x7FE0, 0x0010))
      continue;
    char line[16];
    snprintf(line, sizeof line, "%04x %04x\n", it->first.GetGroup(), it->first.GetElement());
    ambiguous += line;
  }
  ASSERT_FALSE(ambiguous.empty());
  tntest::WriteFile(dir + "/ambiguous.txt", ambiguous);
  codectest::MustRun(std::string(tntest::kPython) + " " +
                     tntest::Quote(std::string(TN_SOURCE_DIR) +
                                   "/tests/imageplug/codecs/dicom/dicom_vr_table.py") +
                     " " + tntest::Quote(dir + "/ambiguous.txt") + " " + tntest::Quote(dir));
  const std::vector<SweepCase> cases = ReadSweep(dir + "/table.txt");
  ASSERT_FALSE(cases.empty());

  const std::string out = dir + "/results";
  const int status = tntest::Run(
      tntest::RerunWithFillByte(0, "DicomHeaderSweep.DISABLED_Worker",
                                "TN_DICOM_SWEEP=" + tntest::Quote(dir + "/table.txt") +
                                    " TN_DICOM_SWEEP_OUT=" + tntest::Quote(out)) +
      " >/dev/null 2>" + tntest::Quote(out + ".log"));
  const std::vector<uint8_t> written = tntest::ReadFile(out);
  std::istringstream text(std::string(written.begin(), written.end()));
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  const std::vector<uint8_t> log = tntest::ReadFile(out + ".log");
  ASSERT_EQ(status, 0) << "stopped at " << (lines.empty() ? "" : lines.back()) << "\n"
                       << std::string(log.end() - std::min<size_t>(log.size(), 4000), log.end());
  ASSERT_EQ(lines.size(), cases.size());

  std::map<std::string, std::string> results;
  for (const std::string& line : lines) {
    const size_t tab = line.find('\t');
    results[line.substr(0, tab)] = line.substr(tab + 1);
  }
  for (const SweepCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string& got = results[c.name];
    if (c.expect == "+") {
      EXPECT_TRUE(LoadsEveryPage(got)) << got;
    } else if (c.expect == "!") {
      EXPECT_TRUE(Refused(got)) << got;
    } else {
      const std::string& like = results[c.expect.substr(1)];
      ASSERT_TRUE(LoadsEveryPage(like)) << c.expect << ": " << like;
      if (c.expect[0] == '=' || !Refused(got)) {
        EXPECT_EQ(got, like);
      }
    }
  }

  // The text of elements of a VR the decoder has no text form for (OD, OL), and of one whose VR
  // it leaves to the data set (US or SS, before Pixel Representation): the values written.
  for (const SweepCase& c : cases) {
    if (c.name.compare(0, 5, "text/") != 0) continue;
    SCOPED_TRACE(c.name);
    DicomFile file(tntest::ReadFile(c.file));
    BitmapPtr b = file.Load();
    ASSERT_TRUE(b);
    for (const auto& [key, value] :
         {std::pair<const char*, const char*>{"Volumetric Curve Points", "1.5\\-2.25"},
          {"Long Primitive Point Index List", "1\\4294967295"},
          {"Zero Velocity Pixel Value", "65531\\7"}}) {
      TovanicMetadata* tag = nullptr;
      ASSERT_TRUE(TOVANIC_GetMetadata(TOVANIC_MD_DICOM, b.get(), key, &tag)) << key;
      EXPECT_STREQ(static_cast<const char*>(TOVANIC_GetTagValue(tag)), value) << key;
    }
  }
}

// ---- Overlays, windows and cut frames --------------------------------------------------------

// A complete overlay plane with an activation layer (the decoder's overlay reader stops the
// process on it): the picture is the one without the overlay (not shown), and the overlay's
// elements keep their text, group and element numbers.
TEST(DicomLoad, OverlayElementsKeepTheirText) {
  MessageLog log;
  BitmapPtr overlay = LoadFixture("overlay_activation.dcm"), grey = LoadFixture("grey8.dcm");
  ASSERT_TRUE(overlay && grey);
  EXPECT_TRUE(log.Texts().empty());
  ASSERT_EQ(overlay->parent->stride, grey->parent->stride);
  EXPECT_EQ(memcmp(overlay->parent->bits, grey->parent->bits, grey->parent->stride * 30), 0);
  for (const auto& [key, element, value] :
       {std::tuple<const char*, uint16_t, const char*>{"Overlay Activation Layer", 0x1001, "X "},
        {"Overlay Rows", 0x0010, "30"},
        {"Overlay Type", 0x0040, "G "}}) {
    TovanicMetadata* tag = nullptr;
    ASSERT_TRUE(TOVANIC_GetMetadata(TOVANIC_MD_DICOM, overlay.get(), key, &tag)) << key;
    EXPECT_EQ(TOVANIC_GetTagGroup(tag), 0x6000) << key;
    EXPECT_EQ(TOVANIC_GetTagID(tag), element) << key;
    EXPECT_STREQ(static_cast<const char*>(TOVANIC_GetTagValue(tag)), value) << key;
  }
}

// Window values past the float range level as their ends: every sample inside a huge window
// (mid-grey) or far above a window placed far below. As DCMTK's dcm2pnm shows them with the
// file's window; an infinite window passed to the levelling does the same.
TEST(DicomLoad, HugeWindowsLevelAsTheirLimits) {
  for (const char* name : {"window_width_huge.dcm", "window_center_huge.dcm",
                           "window_center_huge_positive.dcm", "window_width_past_float.dcm"}) {
    SCOPED_TRACE(name);
    MessageLog log;
    BitmapPtr b = LoadFixture(name);
    ASSERT_TRUE(b);
    EXPECT_TRUE(log.Texts().empty());
    EXPECT_EQ(WorstDifference(b.get(), Dcm2pnm(name, "+Wi 1")), 0);
  }
  BitmapPtr wide = LoadFixture("window_width_huge.dcm");
  ASSERT_TRUE(wide);
  EXPECT_EQ(Custom(wide.get(), "WindowWidth"), std::numeric_limits<float>::max());
  const std::vector<uint8_t> levelled(wide->bits, wide->bits + wide->stride * 4);
  ASSERT_TRUE(TOVANIC_DicomWindowLeveling(wide.get(), 100, 40));
  ASSERT_TRUE(TOVANIC_DicomWindowLeveling(wide.get(), INFINITY, 40));
  EXPECT_EQ(std::vector<uint8_t>(wide->bits, wide->bits + wide->stride * 4), levelled);
}

// A JPEG-LS frame cut short (its end marker lost) is refused before the decoder sees it, on
// every page; frames that fail to decode fail every page after one decoding. Counted in frames
// handed to the decoder.
TEST(DicomLoad, JpegLsFramesFailOnceWithoutLongDecoding) {
  struct Case {
    const char* name;  // frames/NAME.dcm
    int pages;         // loaded: 0 .. pages - 1
    size_t decoded;    // frames handed to the decoder for all of them
    bool loads;
  };
  const Case cases[] = {
      {"jpegls_cut", 1, 0, false},
      {"jpegls_cut_8frames", 8, 0, false},
      {"jpegls_bad_scan_3frames", 3, 2, false},  // the first decodes, the second does not
      {"jpegls_8frames", 8, 8, true},             // the same frames whole, decoded once
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageLog log;
    DicomFile file("frames/" + std::string(c.name) + ".dcm");
    const size_t before = tovanic::dicomcodec::DecoderCalls();
    for (int page = 0; page < c.pages; ++page) EXPECT_EQ(static_cast<bool>(file.Load(page)), c.loads);
    EXPECT_EQ(tovanic::dicomcodec::DecoderCalls() - before, c.decoded);
    EXPECT_EQ(log.Texts(), std::vector<std::string>(c.loads ? 0 : c.pages, "Can't decode image"));
  }
}
