// The DICOM plug-in: GDCM reads the whole file and decodes all frames once (compressed frames
// one by one, through the codec of their transfer syntax); every frame is kept in one samples
// bitmap (8 or 16 bits as stored) that each page's display bitmap holds as its parent. Grey
// frames are window-levelled into 8-bit display bitmaps, palette and colour frames copied
// (colour stored as YCbCr is kept as RGB). Every data element's text goes into the display
// bitmap's DICOM metadata.
#include <gdcmDataSet.h>
#include <gdcmImage.h>
#include <gdcmImageReader.h>
#include <gdcmLookupTable.h>
#include <gdcmReader.h>
#include <gdcmTrace.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "imageplug/codecs/library/dicom/DicomElementTexts.h"
#include "imageplug/codecs/library/dicom/DicomFrames.h"
#include "imageplug/codecs/library/dicom/DicomPlugin.h"
#include "imageplug/codecs/library/dicom/DicomStructure.h"
#include "imageplug/core/Bitmap.h"
#include "imageplug/core/LibraryFrame.h"
#include "imageplug/core/MetadataStore.h"
#include "imageplug/core/Plugin.h"

namespace {

int s_format_id = -1;

// GDCM's numbering of the photometric interpretations the plug-in tells apart.
constexpr int kMonochrome1 = 1;
constexpr int kMonochrome2 = 2;
constexpr int kPaletteColor = 3;
constexpr int kRgb = 4;

// A failure inside Load: its text (or none) is reported at the end of the procedure.
struct Failure {
  const char* text;
};

struct DicomReaderData {
  std::istringstream* stream = nullptr;
  gdcm::ImageReader* reader = nullptr;
  TovanicBitmap* samples = nullptr;
  // Why a well-formed file's pixels are not presented (the decoder never sees them), or null.
  const char* refusal = nullptr;
  // The stored bits of samples that hold fewer than allocated, which Load keeps itself.
  int bitsStored = 0, lowBit = 0;
  bool storedSigned = false;
  // 8-bit samples of fewer bits stored that the decoder was told fill the byte.
  bool widened = false;
  // The frames failed to decode: a later page is not decoded again.
  bool decodeFailed = false;
  // JPEG 2000 frames that the decoder hands over as RGB whatever the file says.
  bool componentTransform = false;
};

const char* Extension() { return "dicom,dcm"; }

bool Validate(TovanicIO* io, void* handle) {
  const int64_t start = io->tell_proc(handle);
  if (io->seek_proc(handle, start + 128, SEEK_SET) != 0) return false;
  char tag[5] = {0, 0, 0, 0, 0};
  if (io->read_proc(tag, 1, 5, handle) != 5) return false;
  if (memcmp(tag, "DICM", 4) == 0) return true;
  static const uint8_t kGroupLength[8] = {0x08, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00};
  static const uint8_t kTransferSyntax[8] = {0x02, 0x00, 0x10, 0x00, 0x55, 0x49, 0x12, 0x00};
  uint8_t head[8] = {0};
  if (io->seek_proc(handle, start, SEEK_SET) != 0 || io->read_proc(head, 1, 8, handle) != 8)
    return false;
  return memcmp(head, kGroupLength, 8) == 0 || memcmp(head, kTransferSyntax, 8) == 0;
}

void ReleaseSamples(DicomReaderData* d) {
  if (d->samples != nullptr && --d->samples->ref_count <= 0) TOVANIC_Unload(d->samples);
  d->samples = nullptr;
}

void Close(TovanicIO*, void*, void* data) {
  DicomReaderData* d = static_cast<DicomReaderData*>(data);
  if (d == nullptr) return;
  ReleaseSamples(d);
  delete d->reader;
  delete d->stream;
  delete d;
}

// The message Load gives for a file the decoder is not shown, in the order Load meets them:
// the layout, the data's length, the decoding, the display form.
const char* Refusal(tovanic::dicomcodec::Verdict verdict) {
  using tovanic::dicomcodec::Verdict;
  switch (verdict) {
    case Verdict::kUnsupported: return "Unsupported pixel format.";
    case Verdict::kShortData: return "Unexpected image data length";
    case Verdict::kUndecodable: return "Can't decode image";
    case Verdict::kWideColour: return "NYI";
    default: return nullptr;
  }
}

// The overlay and curve elements the image reader was not shown join its data set once it has
// read the image, for their text; a plain reader takes them. When it fails, only that text is
// missing.
void KeepGroupsAside(std::string bytes, gdcm::DataSet& ds) {
  if (bytes.empty()) return;
  try {
    std::istringstream stream(std::move(bytes));
    gdcm::Reader reader;
    reader.SetStream(stream);
    if (!reader.Read()) return;
    const gdcm::DataSet& aside = reader.GetFile().GetDataSet();
    for (gdcm::DataSet::ConstIterator it = aside.Begin(); it != aside.End(); ++it) ds.Insert(*it);
  } catch (const std::exception&) {
  }
}

void* Open(TovanicIO* io, void* handle, bool read, bool) {
  if (!read || handle == nullptr) return nullptr;
  DicomReaderData* d = new (std::nothrow) DicomReaderData;
  if (d == nullptr) return nullptr;
  char* buffer = nullptr;
  try {
    io->seek_proc(handle, 0, SEEK_END);
    const int64_t length = io->tell_proc(handle);
    io->seek_proc(handle, 0, SEEK_SET);
    if (length <= 0 || length > static_cast<int64_t>(std::numeric_limits<unsigned>::max()))
      return d;
    buffer = static_cast<char*>(malloc(static_cast<size_t>(length)));
    if (buffer == nullptr) throw Failure{"can not allocate data for image transfer"};
    if (io->read_proc(buffer, static_cast<unsigned>(length), 1, handle) != 1) {
      free(buffer);
      return d;
    }
    // The decoder stops the process on some damaged files and on shapes it does not handle:
    // it only sees well-formed files, some of them rewritten into forms it reads.
    tovanic::dicomcodec::Prepared prepared;
    const tovanic::dicomcodec::Verdict verdict = tovanic::dicomcodec::PrepareForDecoder(
        reinterpret_cast<const uint8_t*>(buffer), static_cast<size_t>(length), &prepared);
    if (verdict == tovanic::dicomcodec::Verdict::kMalformed)
      throw Failure{"Can not load embedded image."};
    if (verdict != tovanic::dicomcodec::Verdict::kDecodable) {
      free(buffer);
      d->refusal = Refusal(verdict);
      return d;
    }
    d->bitsStored = prepared.bitsStored;
    d->lowBit = prepared.lowBit;
    d->storedSigned = prepared.isSigned;
    d->widened = prepared.widened;
    d->componentTransform = prepared.componentTransform;
    if (prepared.bytes.empty()) prepared.bytes.assign(buffer, static_cast<size_t>(length));
    free(buffer);
    buffer = nullptr;
    d->stream = new std::istringstream(std::move(prepared.bytes));
    d->reader = new gdcm::ImageReader;
    d->reader->SetStream(*d->stream);
    if (!d->reader->Read()) throw Failure{"Can not load embedded image."};
    if (prepared.highBit >= 0) {
      gdcm::Image& image = d->reader->GetImage();
      gdcm::PixelFormat format = image.GetPixelFormat();
      format.SetHighBit(static_cast<unsigned short>(prepared.highBit));
      image.SetPixelFormat(format);
    }
    KeepGroupsAside(prepared.groupsAside, d->reader->GetFile().GetDataSet());
    return d;
  } catch (const Failure& f) {
    d->refusal = f.text;
  } catch (const std::bad_alloc&) {
    d->refusal = "can not allocate data for image transfer";
  } catch (...) {
    d->refusal = "Can not load embedded image.";
  }
  // A refused file has no reader: its pages say why when they are loaded.
  free(buffer);
  delete d->reader;
  d->reader = nullptr;
  delete d->stream;
  d->stream = nullptr;
  return d;
}

// Number of Frames, or 1 when the element is absent or not a positive number.
int FrameCount(const gdcm::ImageReader& reader) {
  const tovanic::dicomcodec::ElementTexts texts(reader.GetFile());
  const int frames = atoi(texts.Value(gdcm::Tag(0x0028, 0x0008)).c_str());
  return frames > 0 ? frames : 1;
}

int PageCount(TovanicIO*, void*, void* data) {
  DicomReaderData* d = static_cast<DicomReaderData*>(data);
  if (d == nullptr || d->reader == nullptr) return 1;
  try {
    return FrameCount(*d->reader);
  } catch (...) {
    return 1;
  }
}

// ---- Metadata ------------------------------------------------------------------------------

bool StoreTag(TovanicBitmap* bitmap, TOVANIC_MDMODEL model, const std::string& key,
              uint16_t group, uint16_t id, uint16_t type, uint32_t count, uint32_t length,
              const void* value) {
  TovanicMetadata* tag = TOVANIC_CreateTag();
  if (tag == nullptr) return false;
  const bool ok = TOVANIC_SetTagKey(tag, key.c_str()) && TOVANIC_SetTagGroup(tag, group) &&
                  TOVANIC_SetTagID(tag, id) && TOVANIC_SetTagType(tag, type) &&
                  TOVANIC_SetTagCount(tag, count) && TOVANIC_SetTagLength(tag, length) &&
                  TOVANIC_SetTagValue(tag, value) &&
                  TOVANIC_SetMetadata(model, bitmap, key.c_str(), tag);
  TOVANIC_DeleteTag(tag);
  return ok;
}

// Every top-level element other than a sequence, keyed by its dictionary name, its text
// with a terminating zero, group and element numbers in the record. Elements the dictionary
// has no name for are left out.
void StoreElements(TovanicBitmap* bitmap, const gdcm::File& file) {
  const tovanic::dicomcodec::ElementTexts texts(file);
  const gdcm::DataSet& ds = file.GetDataSet();
  std::string name, text;
  for (gdcm::DataSet::ConstIterator it = ds.Begin(); it != ds.End(); ++it) {
    const gdcm::DataElement& de = *it;
    try {
      if (!texts.Text(de, &name, &text)) continue;
    } catch (const std::exception&) {
      continue;
    }
    if (name.empty()) continue;
    const std::string value = text.c_str();  // up to the first zero
    const uint32_t length = static_cast<uint32_t>(value.size() + 1);
    StoreTag(bitmap, TOVANIC_MD_DICOM, name, de.GetTag().GetGroup(), de.GetTag().GetElement(),
             TOVANIC_MDT_ASCII, length, length, value.c_str());
  }
}

void StoreFloat(TovanicBitmap* bitmap, const char* key, float value) {
  if (!StoreTag(bitmap, TOVANIC_MD_CUSTOM, key, TOVANIC_MD_CUSTOM, 0, TOVANIC_MDT_FLOAT, 1, 4,
                &value))
    throw Failure{"Can't allocate tag field"};
}
void StoreShort(TovanicBitmap* bitmap, const char* key, uint16_t value) {
  if (!StoreTag(bitmap, TOVANIC_MD_CUSTOM, key, TOVANIC_MD_CUSTOM, 0, TOVANIC_MDT_SHORT, 1, 2,
                &value))
    throw Failure{"Can't allocate tag field"};
}
void StoreLong(TovanicBitmap* bitmap, const char* key, int32_t value) {
  if (!StoreTag(bitmap, TOVANIC_MD_CUSTOM, key, TOVANIC_MD_CUSTOM, 0, TOVANIC_MDT_SLONG, 1, 4,
                &value))
    throw Failure{"Can't allocate tag field"};
}

// ---- Load ----------------------------------------------------------------------------------

enum class Layout { kGrey8, kGrey16, kPalette, kRgb8, kRgb16 };

// The float nearest to v, the largest finite one for values past them.
float FloatRange(double v) {
  constexpr double kLargest = std::numeric_limits<float>::max();
  return static_cast<float>(std::min(kLargest, std::max(-kLargest, v)));
}

// Largest and smallest sample of one frame of the samples bitmap.
void FrameRange(TovanicBitmap* samples, int frame, int rows, int perRow, bool wide, bool isSigned,
                int* largest, int* smallest) {
  int hi = -32768, lo = 65536;
  for (int r = 0; r < rows; ++r) {
    const uint8_t* row = TOVANIC_GetScanLineTopDown(samples, frame * rows + r);
    for (int i = 0; i < perRow; ++i) {
      int v;
      if (wide) {
        uint16_t u;
        memcpy(&u, row + 2 * i, 2);
        v = isSigned ? static_cast<int16_t>(u) : u;
      } else {
        v = isSigned ? static_cast<int8_t>(row[i]) : row[i];
      }
      hi = std::max(hi, v);
      lo = std::min(lo, v);
    }
  }
  *largest = hi;
  *smallest = lo;
}

// Copies the bytes of RGB frames stored plane after plane into interleaved pixels.
void Interleave(uint8_t* bits, size_t frameBytes, int frames) {
  std::vector<uint8_t> copy;
  try {
    copy.assign(bits, bits + frameBytes * frames);
  } catch (const std::bad_alloc&) {
    throw Failure{"Out of memory"};
  }
  const size_t plane = frameBytes / 3;
  for (int f = 0; f < frames; ++f) {
    const uint8_t* in = copy.data() + frameBytes * f;
    uint8_t* out = bits + frameBytes * f;
    for (size_t i = 0; i < plane; ++i) {
      out[3 * i] = in[i];
      out[3 * i + 1] = in[plane + i];
      out[3 * i + 2] = in[2 * plane + i];
    }
  }
}

// True when the decoder handed over the colour samples as the file stores them in YCbCr
// (YBR_FULL, or YBR_FULL_422 which it has already expanded to one chroma pair per pixel): it
// converts none of them itself. The JPEG 2000 decoder undoes a component transform the stream
// applies (YBR_ICT, YBR_RCT, and a stream said to be YBR_FULL that applies one all the same),
// so those frames are RGB already.
bool HoldsYcbcr(const gdcm::Image& image, const DicomReaderData& d) {
  const gdcm::PhotometricInterpretation::PIType pi = image.GetPhotometricInterpretation();
  return (pi == gdcm::PhotometricInterpretation::YBR_FULL ||
          pi == gdcm::PhotometricInterpretation::YBR_FULL_422) &&
         !d.componentTransform;
}

// Full-range YCbCr (as JPEG's JFIF) to RGB in place, each result rounded and clamped:
// R = Y + 1.402 (Cr - 128), G = Y - 0.344136 (Cb - 128) - 0.714136 (Cr - 128),
// B = Y + 1.772 (Cb - 128).
void YcbcrToRgb(uint8_t* bits, size_t stride, uint64_t rows, int columns) {
  double red[256], greenCb[256], greenCr[256], blue[256];
  for (int v = 0; v < 256; ++v) {
    const double c = v - 128.0;
    red[v] = 1.402 * c;
    greenCb[v] = -0.114 * 1.772 / 0.587 * c;
    greenCr[v] = -0.299 * 1.402 / 0.587 * c;
    blue[v] = 1.772 * c;
  }
  auto level = [](double v) {
    return static_cast<uint8_t>(std::min(255.0, std::max(0.0, std::floor(v + 0.5))));
  };
  for (uint64_t r = 0; r < rows; ++r) {
    uint8_t* p = bits + stride * r;
    for (int x = 0; x < columns; ++x, p += 3) {
      const double y = p[0];
      const uint8_t cb = p[1], cr = p[2];
      p[0] = level(y + red[cr]);
      p[1] = level(y + greenCb[cb] + greenCr[cr]);
      p[2] = level(y + blue[cb]);
    }
  }
}

// 8- or 16-bit samples keep their stored bits only, shifted down and sign-extended when
// signed, as the data set describes them: other bits (an overlay, what a codestream of another
// precision or sign left there) are not sample bits.
template <typename Word>
void KeepStoredBits(TovanicBitmap* samples, uint64_t rows, size_t perRow,
                    const DicomReaderData& d) {
  const uint32_t mask = (uint32_t{1} << d.bitsStored) - 1;
  const uint32_t sign = uint32_t{1} << (d.bitsStored - 1);
  for (uint64_t r = 0; r < rows; ++r) {
    uint8_t* row = samples->bits + static_cast<size_t>(samples->stride) * r;
    for (size_t i = 0; i < perRow; ++i) {
      Word word;
      memcpy(&word, row + sizeof word * i, sizeof word);
      uint32_t v = (static_cast<uint32_t>(word) >> d.lowBit) & mask;
      if (d.storedSigned && (v & sign) != 0) v |= ~mask;
      word = static_cast<Word>(v);
      memcpy(row + sizeof word * i, &word, sizeof word);
    }
  }
}

bool HasElement(const gdcm::DataSet& ds, uint16_t group, uint16_t element) {
  return ds.FindDataElement(gdcm::Tag(group, element)) &&
         !ds.GetDataElement(gdcm::Tag(group, element)).IsEmpty();
}

TovanicBitmap* Load(TovanicIO*, void*, int page, int, void* data, void*) {
  DicomReaderData* d = static_cast<DicomReaderData*>(data);
  if (d != nullptr && d->refusal != nullptr)
    TOVANIC_OutputMessageProc(s_format_id, "%s", d->refusal);
  if (d == nullptr || d->reader == nullptr) return nullptr;
  const int frame = page < 0 ? 0 : page;
  TovanicBitmap* display = nullptr;
  bool createdSamples = false;
  try {
    const gdcm::Image& image = d->reader->GetImage();
    const gdcm::PixelFormat& format = image.GetPixelFormat();
    const int columns = static_cast<int>(image.GetDimension(0));
    const int rows = static_cast<int>(image.GetDimension(1));
    const int spp = format.GetSamplesPerPixel();
    const int bitsAllocated = format.GetBitsAllocated();
    const bool isSigned = format.GetPixelRepresentation() != 0;
    const int frames = FrameCount(*d->reader);
    const uint64_t length = image.GetBufferLength();
    const int photometric = static_cast<int>(image.GetPhotometricInterpretation());
    const bool grey = photometric == kMonochrome1 || photometric == kMonochrome2;

    if (columns <= 0 || rows <= 0 || columns > 65535 || rows > 65535 ||
        static_cast<int64_t>(frames) * rows > std::numeric_limits<int32_t>::max())
      throw Failure{"Unsupported pixel format."};
    if (frame >= frames) throw Failure{nullptr};

    Layout layout;
    if (spp == 1 && bitsAllocated == 8 && grey)
      layout = Layout::kGrey8;
    else if (spp == 1 && bitsAllocated == 16 && grey)
      layout = Layout::kGrey16;
    else if (spp == 1 && bitsAllocated > 8 && bitsAllocated < 16 && grey &&
             length / rows == 2ull * columns)
      layout = Layout::kGrey16;
    else if (spp == 1 && bitsAllocated == 8 && photometric == kPaletteColor)
      layout = Layout::kPalette;
    else if (spp == 3 && bitsAllocated == 8)
      layout = Layout::kRgb8;
    else if (spp == 3 && bitsAllocated == 16 && photometric == kRgb)
      layout = Layout::kRgb16;
    else
      throw Failure{"Unsupported pixel format."};

    TOVANIC_IMAGE_TYPE samplesType = TOVANIC_IT_BITMAP;
    int samplesBpp = 8, displayBpp = 8;
    switch (layout) {
      case Layout::kGrey8:
      case Layout::kPalette:
        break;
      case Layout::kGrey16:
        samplesType = TOVANIC_IT_UINT16, samplesBpp = 16;
        break;
      case Layout::kRgb8:
        samplesBpp = 24, displayBpp = 24;
        break;
      case Layout::kRgb16:
        samplesType = TOVANIC_IT_RGB16, samplesBpp = 48, displayBpp = 24;
        break;
    }

    // Decoded data beyond what the file could plausibly expand to is a damaged header.
    const uint64_t fileBytes = d->stream != nullptr ? d->stream->str().size() : 0;
    if (length > std::max<uint64_t>(uint64_t{256} << 20, fileBytes * 1024))
      throw Failure{"Unexpected image data length"};

    std::vector<uint8_t> palette;
    if (layout == Layout::kPalette) {
      // GDCM hands out 8-bit entries for the 8-bit images it decodes; a table of another
      // sample size would not fit the buffer.
      const gdcm::LookupTable& lut = image.GetLUT();
      if (lut.GetBitSample() != 8) throw Failure{"Unsupported pixel format."};
      try {
        palette.assign(8192, 0);
      } catch (const std::bad_alloc&) {
        throw Failure{"can't allocate palette"};
      }
      lut.GetBufferAsRGBA(palette.data());
    }
    auto applyPalette = [&](TovanicBitmap* b) {
      RGBQUAD* pal = TOVANIC_GetPalette(b);
      for (int i = 0; i < 256 && pal != nullptr; ++i) {
        pal[i].rgbBlue = palette[4 * i + 2];
        pal[i].rgbGreen = palette[4 * i + 1];
        pal[i].rgbRed = palette[4 * i];
        pal[i].rgbReserved = palette[4 * i + 3];
      }
    };

    if (d->samples == nullptr) {
      TovanicBitmap* samples = TOVANIC_CreateBitmap(0, samplesType, 2, 1, columns, frames * rows,
                                                    samplesBpp, 0, 0, 0, 0);
      if (samples == nullptr) throw Failure{"Can't allocate source bitmap."};
      samples->ref_count = 1;
      d->samples = samples;
      createdSamples = true;
      if (layout == Layout::kPalette) applyPalette(samples);
    }
    TovanicBitmap* samples = d->samples;
    if (TOVANIC_GetBPP(samples) != samplesBpp || TOVANIC_GetWidth(samples) != columns)
      throw Failure{"Unexpected image data length"};
    display = TOVANIC_CreateBitmap(0, TOVANIC_IT_BITMAP, 2, layout == Layout::kGrey8 ? 1 : 0,
                                   columns, rows, displayBpp, 0, 0, 0, 0);
    if (display == nullptr) throw Failure{"Can't allocate destination bitmap."};
    if (layout == Layout::kPalette) applyPalette(display);
    display->parent = samples;
    ++samples->ref_count;

    const uint64_t height = static_cast<uint64_t>(frames) * rows;
    if (static_cast<uint64_t>(samples->stride) * height < length)
      throw Failure{"Unexpected image data length"};

    if (createdSamples) {
      // Frames that failed to decode for one page fail for every other without a second try.
      if (d->decodeFailed ||
          !tovanic::dicomcodec::DecodeImage(image, frames, reinterpret_cast<char*>(samples->bits),
                                            static_cast<size_t>(length))) {
        d->decodeFailed = true;
        throw Failure{"Can't decode image"};
      }
      if (length != static_cast<uint64_t>(samples->stride) * height) {
        // Rows follow the decoder's packing.
        const uint64_t pitch = length / height;
        if (pitch * 8 < static_cast<uint64_t>(columns) * samplesBpp)
          throw Failure{"Unexpected image data length"};
        samples->stride = static_cast<uint32_t>(pitch);
      }
      const size_t perRow = static_cast<size_t>(columns) * spp;
      if (d->bitsStored > 0 && samplesBpp % 16 != 0)
        KeepStoredBits<uint8_t>(samples, height, perRow, *d);
      else if (d->bitsStored > 0 && samplesBpp == 16)
        KeepStoredBits<uint16_t>(samples, height, perRow, *d);
      if (spp == 3 && image.GetPlanarConfiguration() != 0) {
        if (bitsAllocated != 8)
          throw Failure{"separated planar config is not yet implemented for this bit depth"};
        Interleave(samples->bits, static_cast<size_t>(samples->stride) * rows, frames);
      }
      if (layout == Layout::kRgb8 && HoldsYcbcr(image, *d))
        YcbcrToRgb(samples->bits, samples->stride, height, columns);
    }

    StoreElements(display, d->reader->GetFile());
    if (d->widened) {
      // The decoder read widened values: the elements say what the file says.
      const std::string stored = std::to_string(d->bitsStored);
      const std::string high = std::to_string(d->lowBit + d->bitsStored - 1);
      StoreTag(display, TOVANIC_MD_DICOM, "Bits Stored", 0x0028, 0x0101, TOVANIC_MDT_ASCII,
               static_cast<uint32_t>(stored.size() + 1), static_cast<uint32_t>(stored.size() + 1),
               stored.c_str());
      StoreTag(display, TOVANIC_MD_DICOM, "High Bit", 0x0028, 0x0102, TOVANIC_MDT_ASCII,
               static_cast<uint32_t>(high.size() + 1), static_cast<uint32_t>(high.size() + 1),
               high.c_str());
    }

    const gdcm::DataSet& ds = d->reader->GetFile().GetDataSet();
    const tovanic::dicomcodec::ElementTexts texts(d->reader->GetFile());
    auto text = [&](uint16_t g, uint16_t e) { return texts.Value(gdcm::Tag(g, e)); };
    // A rescale past the float range is taken as none.
    auto rescale = [&](uint16_t element, float none) {
      if (!HasElement(ds, 0x0028, element)) return none;
      const double value = atof(text(0x0028, element).c_str());
      return std::fabs(value) <= std::numeric_limits<float>::max() ? static_cast<float>(value)
                                                                   : none;
    };
    const float slope = rescale(0x1053, 1.0f), intercept = rescale(0x1052, 0.0f);
    double center = 0, windowWidth = 0;
    int largest = 0, smallest = 0;
    // The window as the file gives it; a value past the float range is taken as the float
    // range's end, which levels as the value would (the samples all inside a huge window, or
    // far above or below it).
    bool hasCenter = HasElement(ds, 0x0028, 0x1050);
    if (hasCenter) {
      center = atof(text(0x0028, 0x1050).c_str());
      if (HasElement(ds, 0x0028, 0x1051)) windowWidth = atof(text(0x0028, 0x1051).c_str());
      if (std::isnan(center)) hasCenter = false;
      if (std::isnan(windowWidth)) windowWidth = 0;
    }
    if (HasElement(ds, 0x0028, 0x0107)) largest = atoi(text(0x0028, 0x0107).c_str());
    if (HasElement(ds, 0x0028, 0x0106)) smallest = atoi(text(0x0028, 0x0106).c_str());
    if (largest == smallest) {
      const bool wide = samplesBpp == 16 || samplesBpp == 48;
      FrameRange(samples, frame, rows, columns * spp, wide, isSigned, &largest, &smallest);
    }
    // Without a window the frame's range gives one; in the rescaled values the levelling
    // compares against.
    float level, width;
    if (std::fabs(windowWidth) >= 0.001) {
      width = FloatRange(windowWidth);
    } else {
      width = FloatRange((static_cast<double>(largest) - smallest) * std::fabs(slope) + 1);
    }
    if (hasCenter) {
      level = FloatRange(center);
    } else {
      level = FloatRange((static_cast<double>(largest) + smallest) * 0.5 * slope + intercept);
    }

    StoreFloat(display, "WindowLevel", level);
    StoreFloat(display, "WindowWidth", width);
    StoreFloat(display, "WindowWidthMax",
               static_cast<float>(2.0 * largest - 2.0 * smallest + 1));
    StoreFloat(display, "WindowLevelMin", static_cast<float>(smallest * slope + intercept));
    StoreFloat(display, "WindowLevelMax", static_cast<float>(largest * slope + intercept));
    StoreFloat(display, "RescaleSlope", slope);
    StoreFloat(display, "RescaleIntercept", intercept);
    StoreShort(display, "BitsStored",
               d->bitsStored > 0 ? static_cast<uint16_t>(d->bitsStored) : format.GetBitsStored());
    // Three-sample frames are kept as RGB, whatever the file stores them as (its own term
    // stays in the data element).
    StoreShort(display, "Photometric",
               static_cast<uint16_t>(spp == 3 ? kRgb : photometric));
    StoreShort(display, "SignedPixel", isSigned ? 1 : 0);
    StoreLong(display, "LargestImagePixelValue", largest);
    StoreLong(display, "SmallestImagePixelValue", smallest);
    StoreLong(display, "Page", frame + 1);

    if (layout == Layout::kGrey8 || layout == Layout::kGrey16) {
      TOVANIC_DicomWindowLeveling(display, width, level);
    } else {
      if (TOVANIC_GetBPP(samples) != TOVANIC_GetBPP(display)) throw Failure{"NYI"};
      const size_t rowBytes = static_cast<size_t>(columns) * (displayBpp / 8);
      for (int r = 0; r < rows; ++r) {
        const uint8_t* in = TOVANIC_GetScanLineTopDown(samples, frame * rows + r);
        uint8_t* out = TOVANIC_GetScanLineTopDown(display, r);
        memcpy(out, in, rowBytes);
        if (displayBpp == 24)
          for (int x = 0; x < columns; ++x) std::swap(out[3 * x], out[3 * x + 2]);
      }
    }
    return display;
  } catch (const Failure& f) {
    if (f.text != nullptr) TOVANIC_OutputMessageProc(s_format_id, "%s", f.text);
  } catch (const std::bad_alloc&) {
    TOVANIC_OutputMessageProc(s_format_id, "%s", "Out of memory");
  } catch (const std::exception& e) {
    TOVANIC_OutputMessageProc(s_format_id, "%s", e.what());
  }
  if (display != nullptr) {
    display->parent = nullptr;
    if (d->samples != nullptr && !createdSamples) --d->samples->ref_count;
    TOVANIC_Unload(display);
  }
  if (createdSamples) {
    TovanicBitmap* samples = d->samples;
    d->samples = nullptr;
    TOVANIC_Unload(samples);
  }
  return nullptr;
}

// ---- Window levelling ----------------------------------------------------------------------

// Truncation toward zero, saturated to the int range (NaN gives 0).
int Truncate(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

// The value of a model-10 tag of the given type, when it is there and holds one.
template <typename T>
bool CustomValue(TovanicBitmap* bitmap, const char* key, uint16_t type, T* out) {
  TovanicMetadata* tag = nullptr;
  if (!TOVANIC_GetMetadata(TOVANIC_MD_CUSTOM, bitmap, key, &tag) || tag == nullptr) return false;
  if (TOVANIC_GetTagType(tag) != type || TOVANIC_GetTagLength(tag) < sizeof(T) ||
      TOVANIC_GetTagValue(tag) == nullptr)
    return false;
  memcpy(out, TOVANIC_GetTagValue(tag), sizeof(T));
  return true;
}

}  // namespace

bool TOVANIC_DicomWindowLeveling(TovanicBitmap* bitmap, float width, float level) {
  if (bitmap == nullptr || bitmap->parent == nullptr) return false;
  TovanicBitmap* samples = bitmap->parent;
  // An infinite window is the float range's end, as a huge one from a file.
  if (std::isnan(width) || std::isnan(level)) return false;
  width = FloatRange(width);
  level = FloatRange(level);
  if (!bitmap->has_pixels || !samples->has_pixels || bitmap->bits == nullptr ||
      samples->bits == nullptr)
    return false;
  uint16_t signedPixel = 0, photometric = 0;
  float slope = 1.0f, intercept = 0.0f;
  int32_t page = 1;
  CustomValue(bitmap, "SignedPixel", TOVANIC_MDT_SHORT, &signedPixel);
  CustomValue(bitmap, "RescaleSlope", TOVANIC_MDT_FLOAT, &slope);
  CustomValue(bitmap, "RescaleIntercept", TOVANIC_MDT_FLOAT, &intercept);
  CustomValue(bitmap, "Page", TOVANIC_MDT_SLONG, &page);
  CustomValue(bitmap, "Photometric", TOVANIC_MDT_SHORT, &photometric);
  if (photometric == kPaletteColor) return false;

  // The tags can be edited: the frame and the sizes must match the samples bitmap.
  const int sampleBpp = TOVANIC_GetBPP(samples);
  const bool narrow = sampleBpp == 8 || sampleBpp == 24 || sampleBpp == 32;
  if (!narrow && sampleBpp != 16 && sampleBpp != 48 && sampleBpp != 64) return false;
  const int perPixel = narrow ? sampleBpp / 8 : sampleBpp / 16;
  const int64_t frame = static_cast<int64_t>(page) - 1;
  const int64_t height = TOVANIC_GetHeight(bitmap);
  if (frame < 0 || height <= 0 || frame * height + height > TOVANIC_GetHeight(samples) ||
      TOVANIC_GetWidth(bitmap) != TOVANIC_GetWidth(samples) ||
      TOVANIC_GetBPP(bitmap) != 8 * perPixel)
    return false;
  if (!std::isfinite(slope)) slope = 1.0f;
  if (!std::isfinite(intercept)) intercept = 0.0f;

  std::vector<uint8_t> table;
  try {
    table.resize(narrow ? 256 : 65536);
  } catch (const std::bad_alloc&) {
    TOVANIC_OutputMessageProc(s_format_id, "%s", "Unable to allocate lookup table in memory");
    return false;
  }
  const double centre = static_cast<double>(level) - 0.5;
  const double span = static_cast<double>(width) - 1;
  const int lower = Truncate(centre - span / 2);
  const int upper = Truncate(span / 2 + centre);
  for (size_t i = 0; i < table.size(); ++i) {
    int x = static_cast<int>(i);
    if (signedPixel != 0) x = narrow ? static_cast<int8_t>(i) : static_cast<int16_t>(i);
    const int u = Truncate(static_cast<double>(x) * slope + intercept);
    int value;
    if (u <= lower)
      value = 0;
    else if (u > upper)
      value = 255;
    else
      value = Truncate(((u - centre) / span + 0.5) * 255);
    if (photometric == kMonochrome1) value = 255 - value;
    table[i] = static_cast<uint8_t>(std::min(255, std::max(0, value)));
  }

  const int perRow = TOVANIC_GetWidth(bitmap) * perPixel;
  // Colour samples are kept as red, green, blue; the display holds blue, green, red.
  auto place = [perPixel](int i) { return perPixel == 3 ? i - i % 3 + 2 - i % 3 : i; };
  for (int r = 0; r < height; ++r) {
    const uint8_t* in = TOVANIC_GetScanLineTopDown(samples, static_cast<int>(frame * height + r));
    uint8_t* out = TOVANIC_GetScanLineTopDown(bitmap, r);
    if (narrow) {
      for (int i = 0; i < perRow; ++i) out[place(i)] = table[in[i]];
    } else {
      for (int i = 0; i < perRow; ++i) {
        uint16_t v;
        memcpy(&v, in + 2 * i, 2);
        out[place(i)] = table[v];
      }
    }
  }
  if (!StoreTag(bitmap, TOVANIC_MD_CUSTOM, "LastWindowLevel", TOVANIC_MD_CUSTOM, 0,
                TOVANIC_MDT_FLOAT, 1, 4, &level) ||
      !StoreTag(bitmap, TOVANIC_MD_CUSTOM, "LastWindowWidth", TOVANIC_MD_CUSTOM, 0,
                TOVANIC_MDT_FLOAT, 1, 4, &width))
    return false;
  return true;
}

void InitDICOM(Plugin* plugin, int format_id) {
  s_format_id = format_id;
  // GDCM would print its diagnostics on the host's standard error; failures are reported
  // through the message procedure instead.
  gdcm::Trace::DebugOff();
  gdcm::Trace::WarningOff();
  gdcm::Trace::ErrorOff();
  plugin->extension_proc = Extension;
  plugin->open_proc = Open;
  plugin->close_proc = Close;
  plugin->pagecount_proc = PageCount;
  plugin->load_proc = Load;
  plugin->validate_proc = Validate;
}
