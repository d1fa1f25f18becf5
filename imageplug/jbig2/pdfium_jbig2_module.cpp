#include "imageplug/jbig2/pdfium_jbig2_module.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "imageplug/jbig2/jbig2_decoder.h"
#include "imageplug/jbig2/jbig2_records.h"

extern "C" {
#include <jbig2.h>
}
// The library's header defines inline away (for C compilers without it), which would
// break every C++ header included after it.
#undef inline

namespace tn::jbig2::pdfium {

// The library's allocator with two ceilings: the bytes one context holds at once, and the
// bytes it may take in all. The second bounds the library's work on damaged data (every
// bitmap it decodes is allocated first); once it is reached every later allocation fails,
// so that the library gives up at once. Each block carries its size in front of it.
struct LimitedAllocator {
  Jbig2Allocator procs;  // first member: the library passes this address back
  size_t used = 0;
  size_t limit = 0;
  size_t taken = 0;
  size_t budget = 0;
  bool exhausted = false;
  // Set by the message callback when the library reports a fatal error.
  bool fatal = false;
};

namespace {

// Twice the largest page the engine's own decoder takes (32768 x 32768 pixels), for the
// page and the symbols drawn into it.
constexpr size_t kContextLimit = size_t{256} << 20;
constexpr size_t kBlockHeader = 16;

// Bytes a context may take in all: a fixed part (context tables, small streams), a part
// per byte of coded data (symbols and regions coded very tightly), and a part per byte of
// the page asked for (the page, its regions, a halftone's gray values and planes).
constexpr size_t kBudgetBase = size_t{8} << 20;
constexpr size_t kBudgetPerStreamByte = 1024;
constexpr size_t kBudgetPerPageByte = 16;

// Largest page, region, collective pattern bitmap or halftone grid side.
constexpr uint32_t kMaxSide = 32768;
// A halftone region is refused when drawing its grid covers the region more than this
// many times over (plus a fixed allowance for small regions).
constexpr uint64_t kHalftoneCoverage = 64;
constexpr uint64_t kHalftoneAllowance = uint64_t{1} << 24;
// The library's instance loop runs on past the end of a text region's data for as many
// instances as the header claims. A region claiming more than this many per byte of its
// coded data (plus a fixed allowance) is first decoded by the engine's own decoder, which
// gives up on instances that run on, and refused when that fails or cannot be done.
constexpr uint64_t kInstancesPerByte = 256;
constexpr uint64_t kInstanceAllowance = 4096;
// Refinements of the page whose reference is compared, each at the cost of a decode of
// the stream up to it; a stream with more of them is refused.
constexpr size_t kMaxPageRefinementChecks = 8;

void* Alloc(Jbig2Allocator* a, size_t size) {
  auto* self = reinterpret_cast<LimitedAllocator*>(a);
  if (self->exhausted || size > self->limit - self->used || size > self->budget - self->taken) {
    self->exhausted = true;
    return nullptr;
  }
  auto* block = static_cast<unsigned char*>(std::malloc(size + kBlockHeader));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &size, sizeof size);
  self->used += size;
  self->taken += size;
  return block + kBlockHeader;
}

void Free(Jbig2Allocator* a, void* p) {
  if (p == nullptr) return;
  auto* self = reinterpret_cast<LimitedAllocator*>(a);
  unsigned char* block = static_cast<unsigned char*>(p) - kBlockHeader;
  size_t size;
  std::memcpy(&size, block, sizeof size);
  self->used -= size;
  std::free(block);
}

void* Realloc(Jbig2Allocator* a, void* p, size_t size) {
  if (p == nullptr) return Alloc(a, size);
  auto* self = reinterpret_cast<LimitedAllocator*>(a);
  unsigned char* block = static_cast<unsigned char*>(p) - kBlockHeader;
  size_t old;
  std::memcpy(&old, block, sizeof old);
  if (size > old) {
    const size_t more = size - old;
    if (self->exhausted || more > self->limit - self->used || more > self->budget - self->taken) {
      self->exhausted = true;
      return nullptr;
    }
  }
  auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kBlockHeader));
  if (grown == nullptr) return nullptr;
  std::memcpy(grown, &size, sizeof size);
  self->used = self->used - old + size;
  if (size > old) self->taken += size - old;
  return grown + kBlockHeader;
}

LimitedAllocator* NewAllocator(size_t budget) {
  auto* a = new LimitedAllocator;
  a->procs.alloc = Alloc;
  a->procs.free = Free;
  a->procs.realloc = Realloc;
  a->limit = kContextLimit;
  a->budget = budget;
  return a;
}

size_t Budget(uint64_t streamBytes, uint64_t pageBytes) {
  const uint64_t budget = kBudgetBase + kBudgetPerStreamByte * streamBytes + kBudgetPerPageByte * pageBytes;
  return budget < SIZE_MAX ? static_cast<size_t>(budget) : SIZE_MAX;
}

// The engine writes no log: the library's messages are dropped, and only a fatal error is
// remembered.
void Message(void* data, const char*, Jbig2Severity severity, uint32_t) {
  if (severity == JBIG2_SEVERITY_FATAL && data != nullptr) static_cast<LimitedAllocator*>(data)->fatal = true;
}

// Big-endian fields of a byte range; a field that does not fit reads as 0.
struct Fields {
  const uint8_t* data;
  uint64_t size;
  bool Has(uint64_t at, uint64_t n) const { return at <= size && n <= size - at; }
  uint32_t U8(uint64_t at) const { return Has(at, 1) ? data[at] : 0; }
  uint32_t U16(uint64_t at) const { return Has(at, 2) ? (uint32_t{data[at]} << 8) | data[at + 1] : 0; }
  uint32_t U32(uint64_t at) const {
    return Has(at, 4) ? (uint32_t{data[at]} << 24) | (uint32_t{data[at + 1]} << 16) | (uint32_t{data[at + 2]} << 8) |
                            data[at + 3]
                      : 0;
  }
};

bool IsRegion(int type) {
  switch (type) {
    case 4: case 6: case 7:     // text
    case 20: case 22: case 23:  // halftone
    case 36: case 38: case 39:  // generic
    case 40: case 42: case 43:  // refinement
      return true;
    default:
      return false;
  }
}

const StreamScan::Patterns* FindPatterns(const StreamScan& scan, uint32_t segment) {
  for (const StreamScan::Patterns& p : scan.patterns)
    if (p.segment == segment) return &p;
  return nullptr;
}

// The status of one segment's data (as far as it is there) against the limits; rows is
// the row count that ends a region of unknown length (its height when smaller), else
// UINT32_MAX.
int CheckSegment(int type, uint32_t number, uint32_t firstReferred, bool referred, const Fields& d, uint32_t rows,
                 StreamScan* scan, const StreamScan* known) {
  if (type == 48) {
    const uint32_t width = d.U32(0), height = d.U32(4);
    if (width > kMaxSide || (height > kMaxSide && height != 0xFFFFFFFFu)) return kDecodeTooLarge;
    return kDecodeFinished;
  }
  if (type == 16) {
    const uint32_t patternWidth = d.U8(1), patternHeight = d.U8(2);
    const uint64_t count = uint64_t{d.U32(3)} + 1;
    if (count * (patternWidth == 0 ? 1 : patternWidth) > kMaxSide) return kDecodeTooLarge;
    scan->patterns.push_back({number, patternWidth, patternHeight});
    return kDecodeFinished;
  }
  if (type == 0) {
    // A dictionary that starts from the coding contexts an earlier one retained (flags bit
    // 8, arithmetic coding): the library does not decode it.
    const uint32_t flags = d.U16(0);
    if ((flags & 0x101) == 0x100) return kDecodeUnsupported;
    // SDHUFF with SDREFAGG: the library decodes the refinements (and the aggregates'
    // refined instances) with an arithmetic decoder started at the wrong place in the data.
    if ((flags & 3) == 3) return kDecodeUnsupported;
    return kDecodeFinished;
  }
  if (!IsRegion(type)) return kDecodeFinished;
  const uint32_t width = d.U32(0), height = std::min(d.U32(4), rows);
  if (width > kMaxSide || height > kMaxSide) return kDecodeTooLarge;
  if (type >= 36 && type <= 39) {
    // MMR 0, template 0, EXTTEMPLATE 1.
    if ((d.U8(17) & 0x17) == 0x10) return kDecodeUnsupported;
  } else if (type >= 4 && type <= 7) {
    const uint32_t textFlags = d.U16(17);
    // SBHUFF with SBREFINE: the library decodes the refinements with an arithmetic decoder
    // started at the start of the region's data instead of after each refinement's size,
    // and does not read the refinement AT pixels of template 0.
    if ((textFlags & 3) == 3) return kDecodeUnsupported;
  } else if (type >= 40 && type <= 43) {
    // GRTEMPLATE 1 with TPGRON: the library decodes the prediction bit in the context of
    // the reference pixel right of the centre, T.88 in that of the centre pixel.
    if ((d.U8(17) & 3) == 3) return kDecodeUnsupported;
  } else if (type >= 20 && type <= 23) {
    // HDEFPIXEL 1: T.88 starts the region all 1, the library one pixel in eight.
    if (d.U8(17) & 0x80) return kDecodeUnsupported;
    const uint32_t gridWidth = d.U32(18), gridHeight = d.U32(22);
    if (gridWidth > kMaxSide || gridHeight > kMaxSide) return kDecodeTooLarge;
    const StreamScan::Patterns* p = referred ? FindPatterns(*scan, firstReferred) : nullptr;
    if (p == nullptr && referred && known != nullptr) p = FindPatterns(*known, firstReferred);
    if (p != nullptr) {
      const uint64_t area = uint64_t{width} * height;
      const uint64_t pattern = uint64_t{p->width} * p->height;
      const uint64_t drawn = uint64_t{gridWidth} * gridHeight * (pattern < area ? pattern : area);
      if (drawn > kHalftoneCoverage * area + kHalftoneAllowance) return kDecodeFailed;
    }
  }
  return kDecodeFinished;
}

// Whether a text region's data (as far as they are there) claim more symbol instances than
// the library is left to decode unchecked.
bool ClaimsManyInstances(const Fields& d) {
  const uint32_t textFlags = d.U16(17);
  uint64_t at = 19;
  if (textFlags & 1) at += 2;                                 // Huffman table selections
  if ((textFlags & 2) && (textFlags & 0x8000) == 0) at += 4;  // refinement AT pixels
  if (!d.Has(at, 4)) return false;
  const uint64_t instances = d.U32(at);
  return instances > kInstancesPerByte * (d.size - (at + 4)) + kInstanceAllowance;
}

// A stream as the library is given it: with the scan's patches written in (a copy only
// when there are any).
class LibraryBytes {
 public:
  LibraryBytes(const uint8_t* data, size_t size, const StreamScan& scan) : data_(data) {
    if (data == nullptr || scan.patches.empty()) return;
    copy_.assign(data, data + size);
    for (const StreamScan::Patch& p : scan.patches)
      if (p.at <= size && size - p.at >= 4)
        for (size_t i = 0; i < 4; ++i) copy_[p.at + i] = static_cast<uint8_t>(p.value >> (24 - 8 * i));
    data_ = copy_.data();
  }
  const uint8_t* data() const { return data_; }

 private:
  std::vector<uint8_t> copy_;
  const uint8_t* data_;
};

// A pixel of a page the library made (1 = black); 0 off the page.
uint32_t PagePixel(const Jbig2Image& page, int64_t x, int64_t y) {
  if (x < 0 || y < 0 || x >= int64_t{page.width} || y >= int64_t{page.height}) return 0;
  return (page.data[static_cast<size_t>(y) * page.stride + static_cast<size_t>(x >> 3)] >> (7 - (x & 7))) & 1u;
}

// Whether every reference pixel that the refinement's template (and its typical
// prediction) reads is the same in the library's reference, the page from its top-left
// corner, and in T.88's, the page area under the region with 0 around it.
bool SameReference(const Jbig2Image& page, const StreamScan::PageRefinement& r) {
  const int64_t w = r.width, h = r.height, pageW = page.width, pageH = page.height;
  // Within the region's size: the page at its corner against the page under the region.
  if (r.x != 0 || r.y != 0) {
    const int64_t rows = std::min(h, pageH), cols = std::min(w, pageW);
    for (int64_t y = 0; y < rows; ++y)
      for (int64_t x = 0; x < cols; ++x)
        if (PagePixel(page, x, y) != PagePixel(page, r.x + x, r.y + y)) return false;
  }
  // Around it: every page pixel the template reaches there must be 0.
  struct Offset {
    int a, b;
  };
  // The reference pixels of the template (T.88 6.3.5.3), then the 3 x 3 block of the
  // typical prediction.
  Offset offsets[18] = {{0, -1}, {1, -1}, {-1, 0}, {0, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}, {r.atX, r.atY}};
  int count = 9;
  if (r.grTemplate != 0) {
    const Offset template1[] = {{0, -1}, {-1, 0}, {0, 0}, {1, 0}, {0, 1}, {1, 1}};
    count = 0;
    for (const Offset& o : template1) offsets[count++] = o;
  }
  if (r.tpgron)
    for (int b = -1; b <= 1; ++b)
      for (int a = -1; a <= 1; ++a) offsets[count++] = {a, b};
  for (int i = 0; i < count; ++i) {
    const Offset& o = offsets[i];
    const int64_t top = std::max<int64_t>(o.b, 0), bottom = std::min(h + o.b, pageH);
    for (int64_t y = top; y < bottom; ++y) {
      // Rows within the region's height reach beyond it on the right only.
      const int64_t left = std::max<int64_t>(y < h ? w : 0, o.a), right = std::min(w + o.a, pageW);
      for (int64_t x = left; x < right; ++x)
        if (PagePixel(page, x, y) != 0) return false;
    }
  }
  return true;
}

// kDecodeUnsupported when the page the library has made up to a refinement of the page
// gives it another reference than T.88 in a pixel its template reads, else
// kDecodeFinished (also when the stream fails before it, as the whole decode then does).
int CheckPageRefinement(const uint8_t* data, const StreamScan::PageRefinement& r, Jbig2GlobalCtx* global,
                        size_t budget) {
  const std::unique_ptr<LimitedAllocator> allocator(NewAllocator(budget));
  Jbig2Ctx* ctx = jbig2_ctx_new(&allocator->procs, JBIG2_OPTIONS_EMBEDDED, global, Message, allocator.get());
  if (ctx == nullptr) return kDecodeFinished;
  int status = kDecodeFinished;
  const bool failed = r.start > 0 && jbig2_data_in(ctx, data, r.start) < 0;
  if (!failed && !allocator->exhausted && !allocator->fatal) {
    jbig2_complete_page(ctx);
    if (Jbig2Image* page = jbig2_page_out(ctx)) {
      if (!SameReference(*page, r)) status = kDecodeUnsupported;
      jbig2_release_page(ctx, page);
    }
  }
  jbig2_ctx_free(ctx);
  return status;
}

// The checked segments of a scan, one after the other, through the engine's own decoder
// linked to that of the global stream's: kDecodeFinished when it decodes them, else the
// failure (kDecodeTooLarge for a symbol or region above 32768 pixels). The decoder is
// handed to keep when given.
int CheckSegments(const uint8_t* data, const StreamScan& scan, JBIG2Decoder* globals,
                  std::unique_ptr<JBIG2Decoder>* keep) {
  if (scan.checked.empty()) return kDecodeFinished;
  std::vector<uint8_t> segments;
  for (const StreamScan::Checked& c : scan.checked) segments.insert(segments.end(), data + c.start, data + c.end);
  auto decoder = std::make_unique<JBIG2Decoder>(kEmbeddedMode);
  decoder->SetData(segments.data(), segments.size());
  decoder->SetGlobal(globals);
  try {
    decoder->Decode(-1);
  } catch (const JBIG2Error&) {
    return kDecodeFailed;
  }
  const int32_t status = decoder->GetStat();
  if (keep != nullptr) *keep = std::move(decoder);
  switch (status) {
    case kStatusOk: return kDecodeFinished;
    case kStatusTooLarge: return kDecodeTooLarge;
    default: return kDecodeFailed;
  }
}

}  // namespace

StreamScan ScanStream(const uint8_t* data, size_t size, const StreamScan* known) {
  StreamScan scan;
  const Fields s{data, data != nullptr ? size : 0};
  scan.end = static_cast<size_t>(s.size);
  // The stripes of the first page, when its height is unknown, as the library reads them:
  // the stripe after end row E is rows E .. E + size - 1 (T.88: E + 1 .. E + size, the
  // rows below E), and an immediate generic region that starts below it is dropped. Until
  // the first end of stripe, E is 0. Sums wrap in 32 bits as the library's do.
  struct {
    bool unknownHeight = false;
    uint32_t page = 0, size = 0, endRow = 0;
  } stripes;
  uint64_t at = 0;
  // Segment headers (T.88 7.2) one after the other, each followed by its data.
  while (s.Has(at, 11)) {
    const uint64_t start = at;
    const uint32_t number = s.U32(at);
    const uint32_t flags = s.U8(at + 4);
    at += 5;
    uint64_t referredCount = s.U8(at) >> 5;
    if (referredCount == 7) {
      referredCount = s.U32(at) & 0x1FFFFFFFu;
      at += 4 + (referredCount + 8) / 8;
    } else {
      at += 1;
    }
    const uint64_t numberSize = number <= 256 ? 1 : number <= 65536 ? 2 : 4;
    const uint64_t referredAt = at;
    at += referredCount * numberSize;
    const uint32_t association = (flags & 0x40) ? s.U32(at) : s.U8(at);
    at += (flags & 0x40) ? 4 : 1;
    if (!s.Has(at, 4)) break;
    const uint64_t lengthAt = at;
    const uint32_t length = s.U32(at);
    at += 4;
    // A referred-to segment number (0 where it is cut off).
    auto referred = [&](uint64_t i) {
      const uint64_t p = referredAt + i * numberSize;
      return numberSize == 1 ? s.U8(p) : numberSize == 2 ? s.U16(p) : s.U32(p);
    };
    const uint32_t firstReferred = referredCount > 0 ? referred(0) : 0;
    // The data as far as it is there. A region of unknown length ends where its data say
    // (all the rest when they do not).
    const uint64_t left = s.size - at;
    UnknownLengthEnd found;
    const bool endFound = FindUnknownLengthEnd(static_cast<uint8_t>(flags), length, data + at, left, &found);
    const bool open = length == kUnknownDataLength && !endFound;
    const uint64_t dataLength = endFound ? found.length : length;
    const uint64_t take = open || dataLength > left ? left : dataLength;
    const Fields d{data + at, take};
    const uint32_t type = flags & 0x3F;
    scan.status = CheckSegment(static_cast<int>(type), number, firstReferred, referredCount > 0, d,
                               endFound ? found.rows : UINT32_MAX, &scan, known);
    if (scan.status != kDecodeFinished) break;
    // The library looks for the end of unknown-length data in type 38 only (after a type 39
    // it drops every segment): it is given the lengths found here, and the row count as the
    // height where that is smaller; a region whose data hold no end takes all the rest.
    if (length == kUnknownDataLength && IsImmediateGenericRegion(static_cast<uint8_t>(flags))) {
      scan.patches.push_back({static_cast<size_t>(lengthAt), static_cast<uint32_t>(endFound ? found.length : left)});
      if (endFound && found.rows < d.U32(4)) scan.patches.push_back({static_cast<size_t>(at + 4), found.rows});
    }
    if (type == 48) {
      if (scan.pageCount == 0) {
        stripes.unknownHeight = d.U32(4) == kUnknownPageHeight && (d.U16(17) & 0x8000) != 0;
        stripes.page = association;
        stripes.size = d.U16(17) & 0x7FFF;
      }
      ++scan.pageCount;
      scan.pageWidth = d.U32(0);
      scan.pageHeight = d.U32(4);
      scan.pageStriped = (d.U16(17) & 0x8000) != 0;
    }
    if (type == 50 && association == stripes.page) stripes.endRow = d.U32(0);
    // A region the library would leave out of the page is refused.
    if (IsImmediateGenericRegion(static_cast<uint8_t>(flags)) && stripes.unknownHeight && association == stripes.page &&
        d.U32(12) >= static_cast<uint32_t>(stripes.endRow + stripes.size)) {
      scan.status = kDecodeUnsupported;
      break;
    }
    if (type >= 40 && type <= 43 && referredCount == 0) {
      const uint32_t regionFlags = d.U8(17);
      StreamScan::PageRefinement r;
      r.start = static_cast<size_t>(start);
      r.width = d.U32(0);
      r.height = d.U32(4);
      r.x = d.U32(8);
      r.y = d.U32(12);
      r.grTemplate = static_cast<int>(regionFlags & 1);
      r.tpgron = (regionFlags & 2) != 0;
      r.atX = r.grTemplate == 0 ? static_cast<int8_t>(d.U8(20)) : 0;
      r.atY = r.grTemplate == 0 ? static_cast<int8_t>(d.U8(21)) : 0;
      // At the corner and covering the one page of a fixed size, the region's reference is
      // the whole page in both readings, and every pixel around it lies off the page.
      r.wholePage = scan.pageCount == 1 && !scan.pageStriped && r.x == 0 && r.y == 0 &&
                    r.width >= scan.pageWidth && r.height >= scan.pageHeight;
      scan.pageRefinements.push_back(r);
    }
    // Whether every segment this one refers to is a checked dictionary.
    auto refersToChecked = [&]() {
      bool checked = s.Has(referredAt, referredCount * numberSize);
      for (uint64_t i = 0; checked && i < referredCount; ++i) {
        const uint32_t n = referred(i);
        checked = scan.dictionaryNumbers.count(n) != 0 || (known != nullptr && known->dictionaryNumbers.count(n) != 0);
      }
      return checked;
    };
    const bool complete = !open && dataLength <= left;
    if (type >= 4 && type <= 7 && ClaimsManyInstances(d)) {
      // Checked when arithmetic-coded, whole and over checked dictionaries; else refused.
      if (!complete || (d.U16(17) & 1) != 0 || !refersToChecked()) {
        scan.status = kDecodeFailed;
        break;
      }
      scan.checked.push_back({static_cast<size_t>(start), static_cast<size_t>(at + dataLength)});
    }
    if (!complete) break;
    if (type == 0 && (d.U16(0) & 1) == 0 && refersToChecked()) {
      scan.checked.push_back({static_cast<size_t>(start), static_cast<size_t>(at + dataLength)});
      scan.dictionaryNumbers.insert(number);
    }
    at += dataLength;
    if (type == 49 || type == 51) {
      scan.end = static_cast<size_t>(at);
      break;
    }
  }
  return scan;
}

CJBig2_Context::CJBig2_Context(void* /*module*/, const CPDF_Stream* globalStream, bool /*isGlobal*/) {
  if (globalStream == nullptr) return;
  scan_ = ScanStream(globalStream->GetData(), globalStream->GetSize(), nullptr);
  if (scan_.status == kDecodeFinished) scan_.status = CheckSegments(globalStream->GetData(), scan_, nullptr, &checked_);
  if (scan_.status != kDecodeFinished) {
    status_ = scan_.status;
    return;
  }
  allocator_ = NewAllocator(Budget(globalStream->GetSize(), 0));
  Jbig2Ctx* ctx = jbig2_ctx_new(&allocator_->procs, JBIG2_OPTIONS_EMBEDDED, nullptr, Message, allocator_);
  if (ctx == nullptr) {
    status_ = kDecodeFailed;
    return;
  }
  bool failed = false;
  const LibraryBytes bytes(globalStream->GetData(), globalStream->GetSize(), scan_);
  if (bytes.data() != nullptr && globalStream->GetSize() > 0)
    failed = jbig2_data_in(ctx, bytes.data(), globalStream->GetSize()) < 0;
  global_ = jbig2_make_global_ctx(ctx);
  if (failed || allocator_->exhausted || allocator_->fatal) status_ = kDecodeFailed;
}

CJBig2_Context::~CJBig2_Context() {
  if (global_ != nullptr) jbig2_global_ctx_free(static_cast<Jbig2GlobalCtx*>(global_));
  delete allocator_;
}

CCodec_Jbig2Context::~CCodec_Jbig2Context() {
  if (page_ != nullptr) jbig2_ctx_free(static_cast<Jbig2Ctx*>(page_));
  delete allocator_;
}

int CCodec_Jbig2Module::StartDecode(CCodec_Jbig2Context* context, CJBig2_Context* globalContext, uint32_t width,
                                    uint32_t height, const CPDF_Stream* stream, uint8_t* output, uint32_t stride) {
  // White everywhere the page does not reach.
  if (output != nullptr) std::memset(output, 0xFF, static_cast<size_t>(stride) * height);
  if (context == nullptr || stream == nullptr || context->page_ != nullptr) return kDecodeFailed;
  if (globalContext != nullptr && globalContext->GetStatus() != kDecodeFinished) return globalContext->GetStatus();
  const StreamScan scan =
      ScanStream(stream->GetData(), stream->GetSize(), globalContext != nullptr ? &globalContext->GetScan() : nullptr);
  if (scan.status != kDecodeFinished) return scan.status;
  const int checked = CheckSegments(stream->GetData(), scan,
                                    globalContext != nullptr ? globalContext->GetCheckedDictionaries() : nullptr,
                                    nullptr);
  if (checked != kDecodeFinished) return checked;
  (void)width;
  const size_t budget = Budget(stream->GetSize(), uint64_t{stride} * height);
  Jbig2GlobalCtx* global = globalContext != nullptr ? static_cast<Jbig2GlobalCtx*>(globalContext->GetGlobal()) : nullptr;
  const LibraryBytes bytes(stream->GetData(), stream->GetSize(), scan);
  size_t checks = 0;
  for (const StreamScan::PageRefinement& r : scan.pageRefinements) {
    if (r.wholePage) continue;
    if (++checks > kMaxPageRefinementChecks) return kDecodeUnsupported;
    if (CheckPageRefinement(bytes.data(), r, global, budget) != kDecodeFinished) return kDecodeUnsupported;
  }
  if (context->allocator_ == nullptr) context->allocator_ = NewAllocator(budget);
  Jbig2Ctx* ctx =
      jbig2_ctx_new(&context->allocator_->procs, JBIG2_OPTIONS_EMBEDDED, global, Message, context->allocator_);
  if (ctx == nullptr) return kDecodeFailed;
  context->page_ = ctx;
  bool failed = false;
  if (bytes.data() != nullptr && scan.end > 0) failed = jbig2_data_in(ctx, bytes.data(), scan.end) < 0;
  jbig2_complete_page(ctx);
  Jbig2Image* image = jbig2_page_out(ctx);
  if (image == nullptr) return kDecodeFailed;
  if (output != nullptr) {
    const uint32_t rows = image->height < height ? image->height : height;
    const uint32_t pageBytes = (image->width + 7) / 8;
    uint32_t bytes = image->stride < stride ? image->stride : stride;
    if (pageBytes < bytes) bytes = pageBytes;
    // Bits of the last page byte past the page's width are no pixels: white.
    const uint8_t beyond =
        bytes == pageBytes && (image->width & 7) != 0 ? static_cast<uint8_t>(0xFF >> (image->width & 7)) : 0;
    for (uint32_t y = 0; y < rows; ++y) {
      const uint8_t* from = image->data + static_cast<size_t>(y) * image->stride;
      uint8_t* to = output + static_cast<size_t>(y) * stride;
      for (uint32_t i = 0; i < bytes; ++i) to[i] = static_cast<uint8_t>(~from[i]);
      if (bytes > 0) to[bytes - 1] |= beyond;
    }
  }
  jbig2_release_page(ctx, image);
  return failed || context->allocator_->exhausted || context->allocator_->fatal ? kDecodeFailed : kDecodeFinished;
}

int CCodec_Jbig2Module::ContinueDecode(CCodec_Jbig2Context* /*context*/) { return kDecodeFinished; }

}  // namespace tn::jbig2::pdfium
