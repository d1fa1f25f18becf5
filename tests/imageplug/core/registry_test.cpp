// Plug-in registry: the table of formats, extension look-up and signature detection.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imageplug/core/PluginRegistry.h"
#include "imageplug/core/TovanicIO.h"
#include "support/tn_test_support.h"

namespace {

// One expected row of the library's table: a numeric format id and the exact comma-separated
// extension list its plug-in must return. The ids have gaps, so a row's position is not its id;
// the row at index 8, for example, has id 9.
struct FormatRow {
  int id;
  const char* extensions;
};

// Formats in id order with their extension lists.
const FormatRow kFormats[] = {
    {0, "bmp"}, {1, "ico,cur"}, {2, "jpg,jif,jpeg,jpe"}, {3, "jng"}, {4, "koa"}, {5, "iff,lbm"},
    {6, "mng"}, {7, "pbm,pgm,ppm"}, {9, "pcd"}, {10, "pcx"}, {13, "png"}, {16, "ras"},
    {17, "tga,targa"}, {18, "tif,tiff"}, {19, "wap,wbmp,wbm"}, {20, "psd"}, {21, "cut"},
    {22, "xbm"}, {23, "xpm"}, {24, "dds"}, {25, "gif"}, {26, "hdr"}, {27, "g3,fax"},
    {28, "sgi,rgb,rgba,bw"}, {29, "exr"}, {30, "j2k,j2c"}, {31, "jp2"}, {32, "pfm"},
    {33, "pct,pict,pic"},
    {34, "3fr,arw,bay,bmq,cap,cine,cr2,crw,cs1,dc2,dcr,drf,dsc,dng,erf,fff,ia,iiq,k25,kc2,kdc,"
         "mdc,mef,mos,mrw,nef,nrw,orf,pef,ptx,pxn,qtk,raf,raw,rdc,rw2,rwl,rwz,sr2,srf,srw,sti,"
         "x3f"},
    {35, "jp2stream"}, {36, "jbig2,jb2"}, {37, "webp"}, {38, "dicom,dcm"}, {39, "wsq"},
    {40, "heif,heic"},
};

TEST(PluginTable, HoldsEveryFormatInIdOrder) {
  const tovanic::PluginTableView table = tovanic::PluginTable();
  // This is an ASSERT because the loop indexes kFormats with table.count as its limit. A longer
  // table would otherwise read past the 36 rows listed above.
  ASSERT_EQ(table.count, 36u);
  for (size_t i = 0; i < table.count; ++i) {
    EXPECT_EQ(table.entries[i]->GetFormat(), kFormats[i].id);
    EXPECT_STREQ(table.entries[i]->GetExtensions(), kFormats[i].extensions);
    // Look-up by id must return the very object stored in the table, so pointers are compared
    // rather than contents. At index 8 this means GetPlugin(9) gives entries[8].
    EXPECT_EQ(CImageIo::GetPlugin(kFormats[i].id), table.entries[i]);
  }
  // Building again does not add entries.
  InitPluginTable();
  EXPECT_EQ(tovanic::PluginTable().count, 36u);
  // These ids are the holes in kFormats plus one value below and one above its range. Each must
  // give null rather than a neighbouring entry.
  for (int unused : {-1, 8, 11, 12, 14, 15, 41}) EXPECT_EQ(CImageIo::GetPlugin(unused), nullptr);
}

// Walks all listed formats and calls the CImageIo front only where the plug-in left the matching
// procedure null. The test therefore holds whichever codecs are built in, and it never runs a real
// codec on the empty stream.
TEST(PluginTable, FormatsWithoutACodecFailCleanly) {
  TovanicMemory* stream = TOVANIC_OpenMemory(nullptr, 0);
  TovanicIO io;
  SetMemoryIO(&io);
  for (const FormatRow& row : kFormats) {
    const CImageIoPlugin* entry = CImageIo::GetPlugin(row.id);
    ASSERT_NE(entry, nullptr);
    // Whatever procs a codec brings, the front answers for absent ones as documented.
    const Plugin& procs = entry->Procs();
    if (procs.load_proc == nullptr) {
      EXPECT_EQ(CImageIo::Load(row.id, &io, stream, -1, 0, nullptr, nullptr), nullptr);
    }
    // Unlike the other fallbacks, a missing page counter does not report failure: the stream
    // counts as one page.
    if (procs.pagecount_proc == nullptr) {
      EXPECT_EQ(CImageIo::PageCount(row.id, &io, stream, nullptr), 1);
    }
    if (procs.save_proc == nullptr) {
      EXPECT_FALSE(CImageIo::Save(row.id, &io, nullptr, stream, -1, 0, nullptr, 0.0));
    }
    if (procs.open_proc == nullptr) {
      EXPECT_EQ(CImageIo::Open(row.id, &io, stream, true, false), nullptr);
    }
    if (procs.get_native_proc == nullptr) {
      EXPECT_EQ(CImageIo::GetNative(row.id, nullptr), nullptr);
    }
    // Close returns nothing to compare, so the check is just that the call comes back when the
    // format has no close procedure and the data pointer is null.
    if (procs.close_proc == nullptr) CImageIo::Close(row.id, &io, stream, nullptr);
  }
  // Id 8 has no plug-in at all, so these calls take the path where the look-up itself gives null.
  // The answers match those for a plug-in with missing procedures: null, one page, false.
  EXPECT_EQ(CImageIo::Load(8, &io, stream, -1, 0, nullptr, nullptr), nullptr);
  EXPECT_EQ(CImageIo::PageCount(8, &io, stream, nullptr), 1);
  EXPECT_FALSE(CImageIo::IsValid(8, &io, stream));
  TOVANIC_CloseMemory(stream);
}

// Checks that the text after the last dot is matched without regard to case against whole items of
// each list. So "x.jp" and "x.jpgx" miss although "jpg" is listed, "x.jp2" and "x.jp2stream" stay
// apart as 31 and 35, and the dot in "dir.d/x.tif" does no harm.
TEST(ExtensionLookup, NamesToFormats) {
  struct Case {
    const char* name;
    int format;
  };
  const Case cases[] = {
      {"photo.JPG", 2},       {"archive.tar.gz", -1}, {"noextension", -1}, {"a.rgb", 28},
      {"a.pic", 33},          {"a.raw", 34},          {"a.NEF", 34},       {"dir.d/x.tif", 18},
      {"x.TIFF", 18},         {"x.cur", 1},           {"x.jb2", 36},       {"x.heic", 40},
      {"x.bw", 28},           {"x.", -1},             {"x.jp", -1},        {"x.jpgx", -1},
      {"x.jp2stream", 35},    {"x.jp2", 31},          {"x.Wbm", 19},       {".png", 13},
      {"x.3fr", 34},          {"x.x3f", 34},          {"x.fax", 27},       {"x.dcm", 38},
  };
  for (const Case& c : cases) EXPECT_EQ(CImageIo::GetFormatFromExtension(c.name), c.format) << c.name;
  EXPECT_EQ(CImageIo::GetFormatFromExtension(nullptr), -1);
  // With a path that cannot be opened, the answer comes from the extension alone, and it is 13 for
  // both values of the second argument. A null path gives -1.
  EXPECT_EQ(TOVANIC_GetFileTypeFromPathU("no/such/folder/picture.PNG", 0), 13);
  EXPECT_EQ(TOVANIC_GetFileTypeFromPathU("no/such/folder/picture.png", 1), 13);
  EXPECT_EQ(TOVANIC_GetFileTypeFromPathU(nullptr, 1), -1);

  const CImageIoPlugin* sgi = CImageIo::GetPlugin(28);
  for (const char* yes : {"sgi", "RGB", "rgba", "bw"}) EXPECT_TRUE(sgi->IsSupportedExtension(yes));
  // A match must cover one whole list item. "sgi,rgb" occurs literally at the start of the SGI
  // list but spans two items, so it is refused, as are the empty string and the partial "rg" and
  // "b".
  for (const char* no : {"rg", "rgbaa", "", "b", "sgi,rgb"})
    EXPECT_FALSE(sgi->IsSupportedExtension(no)) << no;
}

// ---- Signature detection over a table of test plug-ins ----------------------------------
// Each test Validate reads through the procedures (moving the position) and compares.

bool StartsWith(TovanicIO* io, void* handle, const char* magic, size_t n) {
  // The buffer limits n to 16; the longest signature passed here has 8 bytes. Items of size 1 are
  // read, so the return value is a byte count and a stream that ends early fails the comparison
  // with n. The position is left after the bytes read, and putting it back is up to the detection
  // code.
  uint8_t buf[16] = {};
  if (io->read_proc(buf, 1, static_cast<unsigned>(n), handle) != n) return false;
  return memcmp(buf, magic, n) == 0;
}

bool ValidateJpeg(TovanicIO* io, void* h) { return StartsWith(io, h, "\xFF\xD8\xFF", 3); }
bool ValidatePng(TovanicIO* io, void* h) { return StartsWith(io, h, "\x89PNG", 4); }
bool ValidateGif(TovanicIO* io, void* h) { return StartsWith(io, h, "GIF8", 4); }
bool ValidateTiff(TovanicIO* io, void* h) {
  // Accepts both byte orders of the TIFF header. The read asks for one item of four bytes, so
  // success is 1, not 4. memcmp is needed because the signatures contain a zero byte, where a
  // string comparison would stop.
  uint8_t buf[4];
  if (io->read_proc(buf, 4, 1, h) != 1) return false;
  return memcmp(buf, "II*\0", 4) == 0 || memcmp(buf, "MM\0*", 4) == 0;
}
// Camera raw: a TIFF header followed by "RAWX".
bool ValidateRaw(TovanicIO* io, void* h) { return StartsWith(io, h, "II*\0RAWX", 8); }
// A weak test: any stream whose first byte is 'G' or 'Z'.
bool ValidateTarga(TovanicIO* io, void* h) {
  uint8_t b = 0;
  if (io->read_proc(&b, 1, 1, h) != 1) return false;
  // Accepting 'G' makes this test overlap with ValidateGif on purpose-built data such as
  // "GIF89a..", which gives the probe two candidates to choose between. 'Z' gives a stream that no
  // other test here accepts.
  return b == 'G' || b == 'Z';
}

// The format is a template argument so that each instantiation is a separate plain function for
// the CImageIoPlugin constructor. It can then check that the id passed at run time is the one the
// plug-in was created with. The lambdas capture nothing, which lets them convert to function
// pointers.
template <int kFormat>
void InitTest(Plugin* plugin, int format) {
  EXPECT_EQ(format, kFormat);
  switch (kFormat) {
    case 2:
      plugin->extension_proc = [] { return "jpg,jpeg"; };
      plugin->validate_proc = ValidateJpeg;
      break;
    // Format 9 gets extensions but no validate_proc. It stands for the formats that cannot be
    // recognised by content, which the "scan.pcd" cases rely on.
    case 9:
      plugin->extension_proc = [] { return "pcd"; };
      break;
    case 13:
      plugin->extension_proc = [] { return "png"; };
      plugin->validate_proc = ValidatePng;
      break;
    case 17:
      plugin->extension_proc = [] { return "tga"; };
      plugin->validate_proc = ValidateTarga;
      break;
    case 18:
      plugin->extension_proc = [] { return "tif,tiff"; };
      plugin->validate_proc = ValidateTiff;
      break;
    case 25:
      plugin->extension_proc = [] { return "gif"; };
      plugin->validate_proc = ValidateGif;
      break;
    case 34:
      plugin->extension_proc = [] { return "nef,raw"; };
      plugin->validate_proc = ValidateRaw;
      break;
  }
}

// Fixture with its own seven-entry table, so detection results do not depend on the codecs in the
// library's table. gtest builds a fresh fixture for each test, and every test gets new plug-ins
// and a memory-stream TovanicIO.
class DetectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    entries_ = {new CImageIoPlugin(InitTest<2>, 2),   new CImageIoPlugin(InitTest<9>, 9),
                new CImageIoPlugin(InitTest<13>, 13), new CImageIoPlugin(InitTest<17>, 17),
                new CImageIoPlugin(InitTest<18>, 18), new CImageIoPlugin(InitTest<25>, 25),
                new CImageIoPlugin(InitTest<34>, 34)};
    // The view points into the vector's storage, so it is set after entries_ is filled. Adding
    // entries later could move that storage and leave table_ dangling.
    table_ = tovanic::PluginTableView{entries_.data(), entries_.size()};
    SetMemoryIO(&io_);
  }
  void TearDown() override {
    // The vector holds raw pointers owned by the fixture, while table_ only borrows them.
    for (CImageIoPlugin* e : entries_) delete e;
  }
  // Detects the format of prefix + content by name, starting at the prefix's end, and
  // checks that the position is back there afterwards.
  int Detect(const char* name, const std::string& content) {
    // Three bytes in front of the content make the start position nonzero. Detection that rewound
    // to 0 would see "xyz" instead of the signature, and the position check below would fail too.
    std::string bytes = "xyz" + content;
    TovanicMemory* s = TOVANIC_OpenMemory(reinterpret_cast<uint8_t*>(&bytes[0]),
                                          static_cast<uint32_t>(bytes.size()));
    TOVANIC_SeekMemory(s, 3, SEEK_SET);
    const int format = name != nullptr
                           ? tovanic::FileTypeFromNameAndStream(table_, name, &io_, s)
                           : tovanic::ProbeSignature(table_, &io_, s);
    // An EXPECT rather than an ASSERT, so the stream is still closed after a mismatch.
    EXPECT_EQ(TOVANIC_TellMemory(s), 3) << (name ? name : "(probe)");
    TOVANIC_CloseMemory(s);
    return format;
  }

  std::vector<CImageIoPlugin*> entries_;
  tovanic::PluginTableView table_{};
  TovanicIO io_{};
};

TEST_F(DetectionTest, NameAndSignatureRules) {
  const std::string png("\x89PNG\r\n\x1a\n", 8);
  // The explicit length keeps the zero bytes; building the string from the literal alone would
  // stop after "II*". The raw sample starts with the same four bytes, so both the TIFF and the raw
  // test accept it.
  const std::string tiff("II*\0\x08\0\0\0", 8);
  const std::string raw("II*\0RAWX", 8);
  const std::string gif = "GIF89a..";
  const std::string weak = "Zzzzzzzz";
  const std::string nothing = "........";
  struct Case {
    const char* name;  // null: signature probe alone
    const std::string* content;
    int format;
  };
  // Each row pairs a name with content. For "camera.nef" with plain TIFF bytes, ValidateRaw fails
  // for want of "RAWX" and the probe sees TIFF, yet 34 is kept. "odd.gif" with unrecognised bytes
  // gives -1, because a named format that has a signature test is not believed once that test
  // fails.
  const Case cases[] = {
      {"photo.jpg", &png, 13},      // the JPEG test fails, the probe finds PNG
      {"photo.png", &png, 13},
      {"scan.pcd", &nothing, 9},    // no signature: the extension stays
      {"scan.pcd", &png, 13},       // no-signature formats ask the probe first
      {"scan.dat", &nothing, -1},
      {"camera.nef", &tiff, 34},    // TIFF-structured raw named as raw
      {"camera.nef", &raw, 34},
      {"camera.tif", &tiff, 18},
      {"camera.tif", &raw, 18},     // the TIFF test accepts
      {"camera.tif", &png, 13},
      {"odd.tga", &gif, 17},        // the named format's own test accepts
      {"odd.gif", &nothing, -1},
      {nullptr, &weak, 17},         // only TARGA accepts
      {nullptr, &gif, 25},          // TARGA and GIF accept: GIF wins
      {nullptr, &tiff, 18},
      {nullptr, &nothing, -1},
      {"unknown", &gif, 25},
      {"", &nothing, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Detect(c.name, *c.content), c.format) << (c.name ? c.name : "(probe)");
}

TEST_F(DetectionTest, ShortStreamsAndMissingHandles) {
  // Cuts the raw signature to every length from 0 to 8. Below four bytes the TIFF read comes up
  // short and nothing matches. From four on the answer is 18, even at n = 8, where ValidateRaw
  // accepts as well.
  for (size_t n = 0; n <= 8; ++n) {
    const std::string prefix = std::string("II*\0RAWX", 8).substr(0, n);
    const int f = Detect(nullptr, prefix);
    EXPECT_EQ(f, n >= 4 ? 18 : -1) << n;
  }
  EXPECT_EQ(tovanic::ProbeSignature(table_, &io_, nullptr), -1);
  // &io_ serves here just as a non-null handle, so that the missing procedures alone must lead to
  // -1.
  EXPECT_EQ(tovanic::ProbeSignature(table_, nullptr, &io_), -1);
  // Without a stream to read, the name decides by itself: "a.png" gives 13, and an extension
  // outside the table gives -1.
  EXPECT_EQ(tovanic::FileTypeFromNameAndStream(table_, "a.png", nullptr, nullptr), 13);
  EXPECT_EQ(tovanic::FileTypeFromNameAndStream(table_, "a.xyz", &io_, nullptr), -1);
}

TEST_F(DetectionTest, FileStreamsKeepTheirPosition) {
  const std::string path = tntest::TempPath("detect.bin");
  tntest::WriteFile(path, std::string("abcdGIF89a", 10));
  FILE* f = fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  TovanicIO io;
  SetFileIO(&io);
  fseek(f, 4, SEEK_SET);
  // Starting at offset 4 the file reads "GIF89a", so the PNG test fails and the probe answers 25,
  // although the TARGA test also accepts 'G'. Six bytes remain there, fewer than the eight
  // ValidateRaw asks for, and the position must be 4 again even after a short read.
  EXPECT_EQ(tovanic::FileTypeFromNameAndStream(table_, "x.png", &io, f), 25);
  EXPECT_EQ(ftell(f), 4);
  fclose(f);
}

// Runs the exported functions on the library's own table instead of the fixture's. Results that
// depend on which codecs are present are therefore checked only under a condition.
TEST(DetectionExports, LibraryTableAndNullArguments) {
  EXPECT_EQ(TOVANIC_GetFileTypeFromMemory(nullptr, 0), -1);
  EXPECT_EQ(TOVANIC_GetFileTypeFromHandle(nullptr, nullptr), -1);
  EXPECT_EQ(TOVANIC_GetFileTypeFromHandle2("x.gif", nullptr, nullptr), 25);
  uint8_t bytes[16] = {'G', 'I', 'F', '8', '9', 'a'};
  TovanicMemory* s = TOVANIC_OpenMemory(bytes, sizeof bytes);
  // A nonzero start lets the later position check tell a restored position from one rewound to the
  // beginning.
  TOVANIC_SeekMemory(s, 2, SEEK_SET);
  const int format = TOVANIC_GetFileTypeFromMemory(s, 0);
  // Without a GIF codec in the table nothing can claim the stream by signature.
  if (CImageIo::GetPlugin(25)->Procs().validate_proc == nullptr) {
    EXPECT_EQ(format, -1);
  }
  EXPECT_EQ(TOVANIC_TellMemory(s), 2);
  TOVANIC_CloseMemory(s);

  const std::string path = tntest::TempPath("probe.xyz");
  // These files do exist, so their content can be examined. Neither the tildes nor ".xyz"
  // identifies a format, giving -1, while the same bytes under ".pcd" keep the extension's answer,
  // 9.
  tntest::WriteFile(path, std::string(64, '~'));
  EXPECT_EQ(TOVANIC_GetFileTypeFromPathU(path.c_str(), 0), -1);
  const std::string named = tntest::TempPath("probe.pcd");
  tntest::WriteFile(named, std::string(64, '~'));
  EXPECT_EQ(TOVANIC_GetFileTypeFromPathU(named.c_str(), 1), 9);
}

}  // namespace
