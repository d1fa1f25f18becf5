// The codec library as a host loads it: the shared object opened with dlopen, the plug-ins of
// DICOM, RAW, HEIF and EXR and the EXIF writer reached through the private modules beside it.
// Every result is compared with the static twin, which has the same code compiled in; the
// start-up tests run a small host (load_probe) in processes of their own.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "imageplug/codecs/library/dicom/DicomPlugin.h"
#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LoadSave.h"
#include "imageplug/core/PluginRegistry.h"
#include "support/probe_run.h"
#include "support/tn_test_support.h"

namespace {

// Loads the same files through the shared codec library and through the code linked into this
// program, and expects equal formats, shapes and pixels. In-process tests share one library handle
// from Lib() and one folder of files from Fixtures(), and reduce every bitmap to a Picture; a
// bitmap must be read and freed through the side that loaded it. The later tests need a process
// with no modules loaded yet, so they drive the probe program and search its printed lines for
// loaded objects, results and messages.
const std::string kLibDir = std::string(TN_BINARY_DIR) + "/lib";
const std::string kLibrary = kLibDir + "/libtnimageplug.so";

// The exports the tests call through the shared library.
struct Shared {
  // Not closed again: the one instance lives in Lib() for the whole run.
  void* handle = nullptr;
  // The pointer types are taken from the declarations in the headers, so a changed signature
  // changes them too.
  decltype(&TOVANIC_LoadU) LoadU = nullptr;
  decltype(&TOVANIC_Unload) Unload = nullptr;
  decltype(&TOVANIC_GetBits) GetBits = nullptr;
  decltype(&TOVANIC_GetStride) GetStride = nullptr;
  decltype(&TOVANIC_GetWidth) GetWidth = nullptr;
  decltype(&TOVANIC_GetHeight) GetHeight = nullptr;
  decltype(&TOVANIC_GetBPP) GetBPP = nullptr;
  decltype(&TOVANIC_GetFileTypeFromPathU) FileType = nullptr;
  decltype(&TOVANIC_SaveToFile) SaveToFile = nullptr;
  decltype(&TOVANIC_DicomWindowLeveling) WindowLeveling = nullptr;

  // RTLD_NOW resolves every symbol at once, so a missing one fails here and not in the middle of a
  // test. RTLD_LOCAL keeps the library's names apart from the equally named functions linked into
  // this program. After a failed open all pointers stay null and Ready() answers false.
  Shared() {
    handle = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return;
    Get(LoadU, "TOVANIC_LoadU");
    Get(Unload, "TOVANIC_Unload");
    Get(GetBits, "TOVANIC_GetBits");
    Get(GetStride, "TOVANIC_GetStride");
    Get(GetWidth, "TOVANIC_GetWidth");
    Get(GetHeight, "TOVANIC_GetHeight");
    Get(GetBPP, "TOVANIC_GetBPP");
    Get(FileType, "TOVANIC_GetFileTypeFromPathU");
    Get(SaveToFile, "TOVANIC_SaveToFile");
    Get(WindowLeveling, "TOVANIC_DicomWindowLeveling");
  }
  // Deduces the pointer type from the member it fills; a name the library does not export leaves
  // null, which Ready() reports.
  template <typename F>
  void Get(F& f, const char* name) {
    f = reinterpret_cast<F>(dlsym(handle, name));
  }
  // To be asserted before any pointer is used, as the calls themselves do not check.
  bool Ready() const {
    return handle != nullptr && LoadU && Unload && GetBits && GetStride && GetWidth &&
           GetHeight && GetBPP && FileType && SaveToFile && WindowLeveling;
  }
};

// Opened on first use and shared by the tests in this process.
Shared& Lib() {
  static Shared lib;
  return lib;
}

// The path comes back quoted for the shell, ready to be put into a command line.
std::string Script(const std::string& area, const std::string& name) {
  return tntest::Quote(std::string(TN_SOURCE_DIR) + "/tests/imageplug/codecs/" + area + "/" +
                       name);
}

// One file of each module's format (and a few others), made by the codecs' fixture scripts
// and by ImageMagick.
const std::string& Fixtures() {
  // The initialiser runs once, at the first call. It records failures with EXPECT because ASSERT
  // cannot be used in a lambda that returns a value; a failed script thus still yields the folder,
  // and the tests then fail on the absent file.
  static const std::string dir = [] {
    const std::string d = tntest::TempPath("module_fixtures");
    const std::string py = std::string(tntest::kPython) + " ";
    EXPECT_EQ(tntest::Run("mkdir -p " + tntest::Quote(d)), 0);
    EXPECT_EQ(tntest::Run(py + Script("dicom", "dicom_fixtures.py") + " " + tntest::Quote(d) +
                          " >/dev/null 2>&1"),
              0);
    EXPECT_EQ(tntest::Run(py + Script("heif", "heif_fixtures.py") + " " + tntest::Quote(d) +
                          " >/dev/null 2>&1"),
              0);
    // This script takes the output file, while the two above take the folder.
    EXPECT_EQ(tntest::Run(py + Script("raw", "raw_fixtures.py") + " " +
                          tntest::Quote(d + "/small.dng") + " >/dev/null 2>&1"),
              0);
    // The size 32 x 24 is what the probe tests look for in "load 13 32 24 ".
    const std::string convert = std::string(tntest::kConvert) + " -size 32x24 ";
    EXPECT_EQ(tntest::Run(convert + "gradient:red-blue " + tntest::Quote(d + "/ramp.exr")), 0);
    EXPECT_EQ(tntest::Run(convert + "gradient:red-blue " + tntest::Quote(d + "/ramp.png")), 0);
    EXPECT_EQ(tntest::Run(convert + "plasma:fractal -seed 3 " + tntest::Quote(d + "/photo.webp")),
              0);
    EXPECT_EQ(tntest::Run(convert + "gradient:red-blue -set comment x " +
                          tntest::Quote(d + "/ramp.jpg")),
              0);
    // 700 seeded random bytes, equal on each run. They serve as a file of no known format and also
    // as a broken module.
    std::vector<uint8_t> noise(700);
    tntest::Rng rng(5);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(rng.next());
    tntest::WriteFile(d + "/noise.bin", noise);
    return d;
  }();
  return dir;
}

std::string Fixture(const std::string& name) { return Fixtures() + "/" + name; }

// A loaded bitmap's shape and pixels.
struct Picture {
  // The format is kept for a failed load too, so both sides must agree on it even when there are
  // no pixels.
  bool loaded = false;
  int format = -2, width = 0, height = 0, bpp = 0;
  std::vector<uint8_t> pixels;
  bool operator==(const Picture& o) const {
    return loaded == o.loaded && format == o.format && width == o.width && height == o.height &&
           bpp == o.bpp && pixels == o.pixels;
  }
};

// Found by googletest when a comparison fails; it gives the number of pixel bytes, as listing them
// all would bury the message.
void PrintTo(const Picture& p, std::ostream* os) {
  *os << (p.loaded ? "" : "(not loaded) ") << "format " << p.format << ", " << p.width << "x"
      << p.height << "x" << p.bpp << ", " << p.pixels.size() << " bytes";
}

// Works with Shared or Static, which name their members alike. The pixels are copied, so the
// bitmap can be unloaded afterwards; a null bitmap gives a Picture with just the format set.
template <typename Api>
Picture Describe(const Api& api, TovanicBitmap* b, int format) {
  Picture p;
  p.format = format;
  if (b == nullptr) return p;
  p.loaded = true;
  p.width = api.GetWidth(b);
  p.height = api.GetHeight(b);
  p.bpp = api.GetBPP(b);
  const uint8_t* bits = api.GetBits(b);
  // Whole rows are copied, with any padding the stride includes, and the size is widened to size_t
  // before it is multiplied.
  if (bits != nullptr) p.pixels.assign(bits, bits + size_t{api.GetStride(b)} * p.height);
  return p;
}

// The static twin's exports, shaped like Shared.
struct Static {
  // The defaults make Static{} ready for use, with no loading step.
  decltype(&TOVANIC_GetWidth) GetWidth = TOVANIC_GetWidth;
  decltype(&TOVANIC_GetHeight) GetHeight = TOVANIC_GetHeight;
  decltype(&TOVANIC_GetBPP) GetBPP = TOVANIC_GetBPP;
  decltype(&TOVANIC_GetBits) GetBits = TOVANIC_GetBits;
  decltype(&TOVANIC_GetStride) GetStride = TOVANIC_GetStride;
};

// Describe has to run before Unload, and Unload has to be the library's own, since the bitmap was
// made there.
Picture LoadShared(const std::string& path) {
  TOVANIC_FORMAT format = TOVANIC_FORMAT_UNKNOWN;
  TovanicBitmap* b =
      Lib().LoadU(&format, path.c_str(), false, false, false, false, false, nullptr, 1.0f);
  Picture p = Describe(Lib(), b, format);
  if (b != nullptr) Lib().Unload(b);
  return p;
}

// Passes the same arguments as LoadShared, so that a difference can only come from the libraries.
Picture LoadStatic(const std::string& path) {
  TOVANIC_FORMAT format = TOVANIC_FORMAT_UNKNOWN;
  TovanicBitmap* b =
      TOVANIC_LoadU(&format, path.c_str(), false, false, false, false, false, nullptr, 1.0f);
  Picture p = Describe(Static{}, b, format);
  if (b != nullptr) TOVANIC_Unload(b);
  return p;
}

TEST(CodecModules, SharedLibraryLoadsAndDetectsLikeTheStaticTwin) {
  ASSERT_TRUE(Lib().Ready()) << dlerror();
  struct Case {
    // Name of a file in the Fixtures folder.
    const char* file;
    int format;  // what detection must answer
    bool loads;
  };
  // Detection and loading are separate columns because they can differ: not_heif.heic is detected
  // as HEIF but must fail to load, and must fail alike on both sides.
  const Case cases[] = {
      {"ct16.dcm", TOVANIC_FORMAT_DICOM, true},
      {"multi10.dcm", TOVANIC_FORMAT_DICOM, true},
      {"palette16.dcm", TOVANIC_FORMAT_DICOM, true},
      {"bare.dcm", TOVANIC_FORMAT_DICOM, true},
      {"small.dng", TOVANIC_FORMAT_RAW, true},
      {"photo.heic", TOVANIC_FORMAT_HEIF, true},
      {"not_heif.heic", TOVANIC_FORMAT_HEIF, false},
      {"ramp.exr", TOVANIC_FORMAT_EXR, true},
      {"ramp.png", TOVANIC_FORMAT_PNG, true},
      {"photo.webp", TOVANIC_FORMAT_WEBP, true},
      {"noise.bin", TOVANIC_FORMAT_UNKNOWN, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = Fixture(c.file);
    // Equality alone would accept the same wrong answer twice, so the next line holds the static
    // side to the table.
    EXPECT_EQ(Lib().FileType(path.c_str(), 1), TOVANIC_GetFileTypeFromPathU(path.c_str(), 1));
    EXPECT_EQ(TOVANIC_GetFileTypeFromPathU(path.c_str(), 1), c.format);
    const Picture shared = LoadShared(path);
    EXPECT_EQ(shared, LoadStatic(path));
    EXPECT_EQ(shared.loaded, c.loads);
  }
  // Detection by name alone knows every extension of the deferred formats.
  for (int format : {TOVANIC_FORMAT_EXR, TOVANIC_FORMAT_RAW, TOVANIC_FORMAT_DICOM,
                     TOVANIC_FORMAT_HEIF}) {
    // The extensions come from the static registry and are then put to the shared library, whose
    // own list must cover them.
    const CImageIoPlugin* entry = CImageIo::GetPlugin(format);
    ASSERT_NE(entry, nullptr);
    std::string list = entry->GetExtensions();
    size_t at = 0;
    // Takes the list apart at commas. For "a,b" the pieces start at 0 and 2; the last one ends at
    // the list's size, and at then becomes 4, past the size of 3, which ends the loop.
    while (at <= list.size()) {
      const size_t comma = std::min(list.find(',', at), list.size());
      const std::string name = "x." + list.substr(at, comma - at);
      EXPECT_EQ(Lib().FileType(name.c_str(), 0), format) << name;
      at = comma + 1;
    }
  }
}

TEST(CodecModules, WindowLevellingAndExifWritingGoThroughTheirModules) {
  ASSERT_TRUE(Lib().Ready());
  const std::string ct = Fixture("ct16.dcm");
  TOVANIC_FORMAT f1 = TOVANIC_FORMAT_UNKNOWN, f2 = TOVANIC_FORMAT_UNKNOWN;
  TovanicBitmap* shared =
      Lib().LoadU(&f1, ct.c_str(), false, false, false, false, false, nullptr, 1.0f);
  TovanicBitmap* own = TOVANIC_LoadU(&f2, ct.c_str(), false, false, false, false, false, nullptr, 1.0f);
  ASSERT_NE(shared, nullptr);
  ASSERT_NE(own, nullptr);
  // The same two values go to both bitmaps, so the pictures compared below are the altered ones.
  EXPECT_TRUE(Lib().WindowLeveling(shared, 300.0f, 40.0f));
  EXPECT_TRUE(TOVANIC_DicomWindowLeveling(own, 300.0f, 40.0f));
  EXPECT_EQ(Describe(Lib(), shared, f1), Describe(Static{}, own, f2));
  // A null bitmap must be answered with false and not crash.
  EXPECT_FALSE(Lib().WindowLeveling(nullptr, 300.0f, 40.0f));
  Lib().Unload(shared);
  TOVANIC_Unload(own);

  // A JPEG saved with its EXIF block (written by Exiv2 in the EXIF module).
  for (const char* source : {"ramp.jpg", "small.dng"}) {
    SCOPED_TRACE(source);
    // Each side writes a file of its own, so that the two can be compared byte by byte.
    const std::string out1 = tntest::TempPath(std::string("shared_") + source + ".jpg");
    const std::string out2 = tntest::TempPath(std::string("static_") + source + ".jpg");
    TOVANIC_FORMAT format = TOVANIC_FORMAT_UNKNOWN;
    TovanicBitmap* a = Lib().LoadU(&format, Fixture(source).c_str(), false, false, false, false,
                                   false, nullptr, 1.0f);
    TovanicBitmap* b = TOVANIC_LoadU(&format, Fixture(source).c_str(), false, false, false,
                                     false, false, nullptr, 1.0f);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Zero means saved.
    EXPECT_EQ(Lib().SaveToFile(TOVANIC_FORMAT_JPEG, a, out1.c_str(), 0, 0.0), 0);
    EXPECT_EQ(TOVANIC_SaveToFile(TOVANIC_FORMAT_JPEG, b, out2.c_str(), 0, 0.0), 0);
    Lib().Unload(a);
    TOVANIC_Unload(b);
    const std::vector<uint8_t> bytes = tntest::ReadFile(out1);
    EXPECT_EQ(bytes, tntest::ReadFile(out2));
    // The literal holds seven bytes with its closing NUL; the search uses the first six, the
    // marker that opens an EXIF block.
    const char kExif[] = "Exif\0\0";
    // Needed beside the byte comparison, which would also pass if neither side had written any
    // EXIF data.
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), kExif, kExif + 6), bytes.end());
  }
}

// ---- Start-up and module placement, in processes of their own ------------------------------

using tntest::Has;

// The commands run in order in one process, so "load X objects" lists what is loaded after X was
// opened. The environment is shell text for that process; the default leaves it as it is.
std::string Probe(const std::string& library, const std::string& commands,
                  const std::string& environment = "") {
  return tntest::RunProbe(TN_LOAD_PROBE, library, commands, environment);
}

TEST(CodecModules, OpeningTheLibraryLoadsNoBackEndUntilAFileNeedsIt) {
  // Beginnings of the printed lines. "object tnimageplug-" matches the modules but not the library
  // itself, whose name starts with lib.
  const char* kBackEnds[] = {"object libgdcm", "object libraw", "object libheif",
                             "object libOpenEXR", "object libexiv2", "object tnimageplug-"};
  const std::string opened = Probe(kLibrary, "objects");
  // Checked first, because an empty listing would satisfy all the expectations of absence below.
  ASSERT_TRUE(Has(opened, "object libtnimageplug.so")) << opened;
  for (const char* b : kBackEnds) EXPECT_FALSE(Has(opened, b)) << b << "\n" << opened;

  struct Case {
    const char* file;
    const char* module;    // the module the load opens
    const char* backEnd;   // one of its libraries
  };
  const Case cases[] = {
      {"ct16.dcm", "tnimageplug-dicom.so", "object libgdcmDSED"},
      {"small.dng", "tnimageplug-raw.so", "object libraw_r"},
      {"photo.heic", "tnimageplug-heif.so", "object libheif"},
      {"ramp.exr", "tnimageplug-exr.so", "object libOpenEXR"},
  };
  // Each file gets a new process, so a module opened for one case cannot be mistaken for the next
  // one's.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string out = Probe(kLibrary, "load " + tntest::Quote(Fixture(c.file)) + " objects");
    EXPECT_FALSE(Has(out, "load null")) << out;
    EXPECT_TRUE(Has(out, std::string("object ") + c.module)) << out;
    EXPECT_TRUE(Has(out, c.backEnd)) << out;
    // Loading must not bring in Exiv2, which belongs to the module that writes EXIF.
    EXPECT_FALSE(Has(out, "object libexiv2")) << out;
  }
  // Threads that meet a format at the same moment open its module once and all load.
  for (const char* file : {"ct16.dcm", "small.dng"}) {
    // Eight threads load the same file. The newline in the expected text keeps a longer number
    // from matching, and any message at all fails the case.
    const std::string out =
        Probe(kLibrary, "parallel 8 " + tntest::Quote(Fixture(file)) + " objects");
    EXPECT_TRUE(Has(out, "parallel 8\n")) << out;
    EXPECT_FALSE(Has(out, "message")) << out;
  }
  // A PNG found by its name loads without any module; a JPEG save opens the EXIF writer's.
  const std::string png = Probe(kLibrary, "load " + tntest::Quote(Fixture("ramp.png")) + " objects");
  EXPECT_FALSE(Has(png, "object tnimageplug-")) << png;
  const std::string jpeg = Probe(kLibrary, "save " + tntest::Quote(Fixture("ramp.png")) + " " +
                                               tntest::Quote(tntest::TempPath("probe.jpg")) +
                                               " 2 objects");
  // The save has to succeed before the listing says anything about the module it used.
  EXPECT_TRUE(Has(jpeg, "save 0")) << jpeg;
  EXPECT_TRUE(Has(jpeg, "object tnimageplug-exif.so")) << jpeg;
}

// Whatever stands in for the DICOM module, its files must fail with a message while other formats
// go on working.
TEST(CodecModules, ModulesComeOnlyFromTheLibrarysOwnFolder) {
  // A copy of the library in a folder of its own; the real modules stay reachable through
  // the search path and the working directory, which must not be used.
  struct Case {
    // Also names the folder of the case, so that the copies stay apart.
    const char* name;
    const char* moduleSource;  // what is put beside the copy as the DICOM module
  };
  // Covers no module, a file that is not a shared object, and a proper module of another format
  // under the DICOM module's name, which must be refused although the system can load it.
  const Case cases[] = {
      {"none", nullptr},
      {"garbage", "noise.bin"},
      {"another module", "tnimageplug-exr.so"},
  };
  const std::string dcm = Fixture("ct16.dcm");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = tntest::TempPath(std::string("alone_") + c.name);
    ASSERT_EQ(tntest::CopyLibraryAlone(kLibrary, dir), 0);
    if (c.moduleSource != nullptr) {
      // The noise file lies among the fixtures; the other module is taken from the real library
      // folder.
      const std::string from = std::strcmp(c.moduleSource, "noise.bin") == 0
                                   ? Fixture(c.moduleSource)
                                   : kLibDir + "/" + c.moduleSource;
      ASSERT_EQ(tntest::Run("cp " + tntest::Quote(from) + " " +
                            tntest::Quote(dir + "/tnimageplug-dicom.so")),
                0);
    }
    // The process runs inside the real library folder with LD_LIBRARY_PATH pointing there too, so
    // a lookup by bare name would find the genuine module. The DICOM file is loaded twice, then a
    // PNG, and the object list comes last to show the state after all of them.
    const std::string out =
        Probe(dir + "/libtnimageplug.so",
              "ext x.dcm type " + tntest::Quote(dcm) + " load " + tntest::Quote(dcm) + " load " +
                  tntest::Quote(dcm) + " load " + tntest::Quote(Fixture("ramp.png")) + " objects",
              "cd " + tntest::Quote(kLibDir) + " && LD_LIBRARY_PATH=" + tntest::Quote(kLibDir));
    // Recognising the extension must work without the module.
    EXPECT_TRUE(Has(out, "ext 38\n")) << out;
    EXPECT_TRUE(Has(out, "load null\n")) << out;
    EXPECT_TRUE(Has(out, "message -1 Codec module tnimageplug-dicom.so is missing or unusable"))
        << out;
    // The PNG loads after the failures, so they leave the library usable.
    EXPECT_TRUE(Has(out, "load 13 32 24 ")) << out;
    // Had the genuine module been picked up from elsewhere, GDCM would be listed.
    EXPECT_FALSE(Has(out, "object libgdcm")) << out;
  }
}

// A module file is read by the system loader before any of its code runs: one cut short or
// with forged program headers must be refused with the message, never fault inside the loader.
// Made from the real DICOM module by cutting it or by changing one header field.
TEST(CodecModules, ModulesCutShortOrForgedAreRefused) {
  const std::vector<uint8_t> real = tntest::ReadFile(kLibDir + "/tnimageplug-dicom.so");
  // Headers are copied out with memcpy, as the vector's bytes are not objects of these types.
  ElfW(Ehdr) header;
  ASSERT_GT(real.size(), sizeof header);
  std::memcpy(&header, real.data(), sizeof header);
  // segmentAt steps by the size of the struct, so the file's own entry size has to agree.
  ASSERT_EQ(header.e_phentsize, sizeof(ElfW(Phdr)));
  // Offset of a program header in the file: in a 64-bit file with the table at 64 and entries of
  // 56 bytes, number 2 is at 176.
  const auto segmentAt = [&](int i) { return header.e_phoff + size_t(i) * sizeof(ElfW(Phdr)); };
  // The first and the last loadable segment, and where the segments' contents end.
  int first = -1, last = -1;
  uint64_t end = 0;
  for (int i = 0; i < header.e_phnum; ++i) {
    ElfW(Phdr) p;
    std::memcpy(&p, real.data() + segmentAt(i), sizeof p);
    if (p.p_type == PT_LOAD) {
      if (first < 0) first = i;
      last = i;
    }
    // Takes in every program header, not just loadable ones, so a cut at this point removes no
    // segment's contents.
    end = std::max<uint64_t>(end, p.p_offset + p.p_filesz);
  }
  ASSERT_GE(first, 0);
  // Something must follow the segments, or the case that cuts at end would leave the file whole
  // and show nothing.
  ASSERT_LT(end, real.size()) << "the section table follows the segments";

  using Bytes = std::vector<uint8_t>;
  // Returns the change and does not apply it, so the table can hold it. The minimum keeps resize
  // from lengthening a file that is already shorter.
  const auto cut = [](size_t length) {
    return [length](Bytes& b) { b.resize(std::min(length, b.size())); };
  };
  // Wraps a change to the file header: copy it out, alter it, put it back. The bytes after the
  // header stay as they are.
  const auto setHeader = [](std::function<void(ElfW(Ehdr)&)> change) {
    return [change](Bytes& b) {
      ElfW(Ehdr) h;
      std::memcpy(&h, b.data(), sizeof h);
      change(h);
      std::memcpy(b.data(), &h, sizeof h);
    };
  };
  // Does the same for one program header. Its place is computed from the intact header and stored
  // by value, so the change does not look it up in the altered bytes.
  const auto setSegment = [&](int i, std::function<void(ElfW(Phdr)&)> change) {
    const size_t at = segmentAt(i);
    return [at, change](Bytes& b) {
      ElfW(Phdr) p;
      std::memcpy(&p, b.data() + at, sizeof p);
      change(p);
      std::memcpy(b.data() + at, &p, sizeof p);
    };
  };
  const uint64_t size = real.size();
  const uint64_t most = std::numeric_limits<uint64_t>::max();
  // Differs from the real module's machine on any platform: x86-64 becomes AArch64 and everything
  // else x86-64.
  const ElfW(Half) otherMachine = header.e_machine == EM_X86_64 ? EM_AARCH64 : EM_X86_64;
  struct Case {
    const char* name;
    std::function<void(Bytes&)> change;  // null: a FIFO (or, with `directory`, a folder)
    // Whether the DICOM file must load with the module changed in this way.
    bool usable;
    bool directory;
  };
  // The first two must load, since the section table after the segments is not needed at run time.
  // The limits are met exactly: with size 1000 and a segment at 900, the length 1000 - 900 + 1 =
  // 101 ends one byte past the file. The wrapping cases defeat a plain sum: an offset near the
  // 64-bit maximum plus the table's length comes out small, and a segment's offset plus the
  // maximum comes out as the offset less one.
  const Case cases[] = {
      {"the real module", [](Bytes&) {}, true, false},
      {"cut after its last segment", cut(end), true, false},
      {"cut one byte into its last segment", cut(end - 1), false, false},
      {"cut to 4000 bytes", cut(4000), false, false},
      {"cut to half", cut(real.size() / 2), false, false},
      {"cut after the file header", cut(sizeof(ElfW(Ehdr))), false, false},
      {"cut inside the file header", cut(20), false, false},
      {"empty", cut(0), false, false},
      {"another class",
       setHeader([](ElfW(Ehdr)& h) {
         // Flipped and not set to a fixed value, so it is wrong whichever class the module has.
         h.e_ident[EI_CLASS] = h.e_ident[EI_CLASS] == ELFCLASS64 ? ELFCLASS32 : ELFCLASS64;
       }),
       false, false},
      {"another byte order",
       setHeader([](ElfW(Ehdr)& h) {
         h.e_ident[EI_DATA] = h.e_ident[EI_DATA] == ELFDATA2LSB ? ELFDATA2MSB : ELFDATA2LSB;
       }),
       false, false},
      {"another machine", setHeader([=](ElfW(Ehdr)& h) { h.e_machine = otherMachine; }), false,
       false},
      {"program headers past the end", setHeader([=](ElfW(Ehdr)& h) { h.e_phoff = size; }),
       false, false},
      {"program header offset wrapping", setHeader([=](ElfW(Ehdr)& h) { h.e_phoff = most - 8; }),
       false, false},
      {"65535 program headers", setHeader([](ElfW(Ehdr)& h) { h.e_phnum = 0xFFFF; }), false,
       false},
      {"program header size 32", setHeader([](ElfW(Ehdr)& h) { h.e_phentsize = 32; }), false,
       false},
      {"first segment past the end",
       setSegment(first, [=](ElfW(Phdr)& p) { p.p_offset = size; }), false, false},
      {"last segment one byte too long",
       setSegment(last, [=](ElfW(Phdr)& p) { p.p_filesz = size - p.p_offset + 1; }), false,
       false},
      {"segment size wrapping", setSegment(last, [=](ElfW(Phdr)& p) { p.p_filesz = most; }),
       false, false},
      {"a FIFO", nullptr, false, false},
      {"a folder", nullptr, false, true},
  };
  // One folder serves all cases, and only the module in it is replaced.
  const std::string dir = tntest::TempPath("alone_forged");
  ASSERT_EQ(tntest::CopyLibraryAlone(kLibrary, dir), 0);
  const std::string module = dir + "/tnimageplug-dicom.so";
  const std::string dcm = Fixture("ct16.dcm");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last case may have left a FIFO or a folder. Writing to a FIFO would block, and mkdir or
    // cp over an old entry would not give the intended file.
    ASSERT_EQ(tntest::Run("rm -rf " + tntest::Quote(module)), 0);
    if (c.change != nullptr) {
      // Changes are made to a fresh copy, so each case has one defect.
      Bytes bytes = real;
      c.change(bytes);
      tntest::WriteFile(module, bytes);
    } else {
      ASSERT_EQ(tntest::Run((c.directory ? "mkdir " : "mkfifo ") + tntest::Quote(module)), 0);
    }
    const std::string out =
        Probe(dir + "/libtnimageplug.so",
              "load " + tntest::Quote(dcm) + " load " + tntest::Quote(dcm) + " load " +
                  tntest::Quote(Fixture("ramp.png")));  // a loader opening the FIFO never returns
    // Holds for every case, usable or not: the PNG comes last, so its line also shows that the
    // process survived the loads before it.
    EXPECT_TRUE(Has(out, "load 13 32 24 ")) << out;
    if (c.usable) {
      EXPECT_FALSE(Has(out, "load null")) << out;
      EXPECT_FALSE(Has(out, "message")) << out;
      continue;
    }
    // Both loads must fail, but the message may appear just once: the second attempt is refused
    // silently.
    EXPECT_EQ(tntest::Occurrences(out, "load null\n"), 2u) << out;
    EXPECT_EQ(tntest::Occurrences(
                  out, "message -1 Codec module tnimageplug-dicom.so is missing or unusable\n"),
              1u)
        << out;
  }
}

}  // namespace
