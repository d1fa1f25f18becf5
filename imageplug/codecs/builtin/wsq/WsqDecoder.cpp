/*
 * Decodes a WSQ stream held in memory into 8-bit pixels. Tables and the frame header are read
 * first, then the two trees are built from the frame size and checked, the Huffman blocks are
 * expanded into one array of coefficients, and WsqImage turns these into pixels. Errors travel as
 * thrown int codes up to the free functions at the end, which return them as status values. The
 * tables are shared by all the steps and may be replaced between blocks.
 */
#include "imageplug/codecs/builtin/wsq/WsqDecoder.h"

#include <cstdlib>
#include <memory>

#include "imageplug/codecs/builtin/wsq/TreeBuilder.h"
#include "imageplug/codecs/builtin/wsq/WsqHuffman.h"
#include "imageplug/codecs/builtin/wsq/WsqImage.h"

namespace tnwsq {

// Entry n keeps the low n bits of a byte; ReadNextBits uses it to cut out a chunk and to drop the
// bits already used.
const int WsqDecoder::c_xiBitMask[9] = {0x00, 0x01, 0x03, 0x07, 0x0f, 0x1f, 0x3f, 0x7f, 0xff};

namespace {

[[noreturn]] void Fail(int code) { throw code; }

bool IsTableOrComment(int marker) {
  return marker == kDTT || marker == kDQT || marker == kDHT || marker == kCOM;
}

// A scaled value: divided by 10 as often as the scale says, in single precision.
float Unscale(float value, int scale) {
  while (scale-- > 0) value /= 10.0f;
  return value;
}

// The buffers come from calloc and malloc, so they must be released with free and not with delete.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

}  // namespace

// Looks at the first four bytes only: the start marker and the marker after it. A true result does
// not promise that the stream can be decoded.
bool WsqDecoder::IsWsq(const void* data, int size) {
  if (data == nullptr || size < 4) return false;
  const unsigned char* b = static_cast<const unsigned char*>(data);
  if (b[0] != 0xFF || b[1] != 0xA0 || b[2] != 0xFF) return false;
  const int code = 0xFF00 | b[3];
  return code == kSOF || IsTableOrComment(code);
}

// Consumes two bytes and returns them if the marker is allowed at this point of the stream, given
// by kind. Any other value throws kWsqBadMarker.
int WsqDecoder::ReadMarker(WsqBuffer& buffer, int kind) {
  const int marker = buffer.ReadShort();
  switch (kind) {
    case kMarkersBeforeFrame:
      if (marker == kSOF || IsTableOrComment(marker)) return marker;
      break;
    case kMarkersBeforeBlock:
      if (marker == kSOB || IsTableOrComment(marker)) return marker;
      break;
    case kMarkerStart:
      if (marker == kSOI) return marker;
      break;
    case kMarkerAny:
      if (marker >= kSOI && marker <= kCOM) return marker;
      break;
    default:
      break;
  }
  Fail(kWsqBadMarker);
}

void WsqDecoder::ReadFrameHeader(FrameHeader& header, WsqBuffer& buffer) {
  buffer.ReadShort();  // segment length
  header.black = buffer.ReadByte();
  header.white = buffer.ReadByte();
  header.height = buffer.ReadShort();
  header.width = buffer.ReadShort();
  // The scale byte comes before its value and is read in a statement of its own, since C++ does
  // not fix the order in which arguments are evaluated. A scale of 2 with a stored 12345 gives
  // 123.45.
  int scale = buffer.ReadByte();
  header.shift = Unscale(static_cast<float>(buffer.ReadShort()), scale);
  scale = buffer.ReadByte();
  header.scale = Unscale(static_cast<float>(buffer.ReadShort()), scale);
  header.encoder = buffer.ReadByte();
  header.software = buffer.ReadShort();
}

// Reads the segment whose marker the caller has already consumed and stores it in the matching
// table.
void WsqDecoder::ReadTable(TransformTable& ttable, QuantizationTable& qtable,
                           HuffmanTable* htables, WsqBuffer& buffer, int marker) {
  switch (marker) {
    case kDTT:
      ReadTransformTable(ttable, buffer);
      return;
    case kDQT:
      ReadQuantizationTable(qtable, buffer);
      return;
    case kDHT:
      ReadHuffmanTables(htables, buffer);
      return;
    case kCOM:
      ReadComment(buffer);
      return;
    default:
      Fail(kWsqBadMarker);
  }
}

// Expands the stored half of a symmetric filter into all its taps, working outwards from the
// centre. Length 9 stores 5 values: the first goes to tap 4, the last to taps 8 and 0. Length 8
// stores 4: the first goes to taps 4 and 3, the last to taps 7 and 0.
void WsqDecoder::ReadTransformTable(float* filter, WsqBuffer& buffer, int length, int lowPass) {
  const bool odd = (length % 2) != 0;
  const int stored = odd ? (length + 1) / 2 : length / 2;
  const int centre = stored - 1;
  for (int c = 0; c < stored; ++c) {
    const int sign = buffer.ReadByte();
    const int scale = buffer.ReadByte();
    float value = Unscale(static_cast<float>(buffer.ReadInt()), scale);
    if (sign != 0) value = -value;
    // Even filters alternate with the parity of the tap index itself; their stored half
    // starts at tap length / 2.
    if (!odd && (stored % 2) == 0) value = -value;
    // Signs alternate with the distance from the centre, so stored values a, b, c become a, -b, c
    // in an odd filter.
    const float alternating = (c % 2 == 0) ? value : -value;
    if (odd) {
      filter[centre + c] = alternating;
      if (c > 0) filter[centre - c] = alternating;
    } else if (lowPass) {
      filter[centre + c + 1] = -alternating;
      filter[centre - c] = -alternating;
    } else {
      // The even high-pass filter is antisymmetric: the two mirrored taps get opposite signs,
      // while the low-pass branch gives them the same one.
      filter[centre + c + 1] = alternating;
      filter[centre - c] = -alternating;
    }
  }
}

void WsqDecoder::ReadTransformTable(TransformTable& ttable, WsqBuffer& buffer) {
  buffer.ReadShort();  // segment length
  ttable.highLength = buffer.ReadByte();
  ttable.lowLength = buffer.ReadByte();
  // Cleared first, so that a later, shorter filter keeps no taps of an earlier one.
  for (int i = 0; i < kMaxFilterTaps; ++i) {
    ttable.high[i] = 0.0f;
    ttable.low[i] = 0.0f;
  }
  ReadTransformTable(ttable.high, buffer, ttable.highLength, 0);
  ReadTransformTable(ttable.low, buffer, ttable.lowLength, 1);
  ttable.highDefined = 1;
  ttable.lowDefined = 1;
}

void WsqDecoder::ReadQuantizationTable(QuantizationTable& qtable, WsqBuffer& buffer) {
  buffer.ReadShort();  // segment length
  int scale = buffer.ReadByte();
  qtable.binCentre = Unscale(static_cast<float>(buffer.ReadShort()), scale);
  // A bin width and a zero bin width, each with its own scale byte, are read for every subband,
  // whatever the segment length says.
  for (int band = 0; band < kSubbands; ++band) {
    scale = buffer.ReadByte();
    qtable.q[band] = Unscale(static_cast<float>(buffer.ReadShort()), scale);
    scale = buffer.ReadByte();
    qtable.z[band] = Unscale(static_cast<float>(buffer.ReadShort()), scale);
  }
  qtable.defined = 1;
}

// Reads one table. bytesLeft carries the rest of the segment from one table to the next:
// readLength is true for the first table, which takes it from the stream, less the two bytes of
// the length field itself.
void WsqDecoder::ReadHuffmanTable(HuffmanTable& table, WsqBuffer& buffer, int& id,
                                  bool readLength, int& bytesLeft) {
  if (readLength) bytesLeft = buffer.ReadShort() - 2;
  if (bytesLeft <= 0) Fail(kWsqInvalid);
  id = buffer.ReadByte();
  --bytesLeft;
  if (id >= kHuffmanTables) Fail(kWsqInvalid);
  int counts[kMaxCodeLength];
  int total = 0;
  for (int i = 0; i < kMaxCodeLength; ++i) {
    counts[i] = buffer.ReadByte();
    total += counts[i];
  }
  bytesLeft -= kMaxCodeLength;
  // Must precede the loop below, which writes total entries into a fixed array.
  if (total > kMaxHuffmanValues) Fail(kWsqInvalid);
  int values[kMaxHuffmanValues] = {};
  for (int i = 0; i < total; ++i) values[i] = buffer.ReadByte();
  bytesLeft -= total;
  // The table is written only after every read has succeeded, so a throw leaves it untouched.
  for (int i = 0; i < kMaxCodeLength; ++i) table.counts[i] = counts[i];
  for (int i = 0; i < kMaxHuffmanValues; ++i) table.values[i] = values[i];
}

// Reads one or two tables from a segment. The first may replace a table already defined under its
// id, but the second is refused if its slot is taken, which includes a repeat of the first one's
// id.
void WsqDecoder::ReadHuffmanTables(HuffmanTable* htables, WsqBuffer& buffer) {
  int bytesLeft = 0;
  int id = 0;
  HuffmanTable first;
  ReadHuffmanTable(first, buffer, id, true, bytesLeft);
  htables[id] = first;
  // Set after the copy, which overwrites the flag with that of the local table.
  htables[id].defined = 1;
  if (bytesLeft <= 0) return;
  HuffmanTable second;
  ReadHuffmanTable(second, buffer, id, false, bytesLeft);
  if (htables[id].defined) Fail(kWsqInvalid);
  htables[id] = second;
  htables[id].defined = 1;
  // Further tables of the same segment are not read: what follows is taken as a marker.
}

// The length counts its own two bytes. A length below 2 gives a negative count, which Skip
// ignores.
void WsqDecoder::ReadComment(WsqBuffer& buffer) {
  const int length = buffer.ReadShort();
  buffer.Skip(length - 2);
}

int WsqDecoder::ReadBlockHeader(WsqBuffer& buffer) {
  buffer.ReadShort();  // segment length
  return buffer.ReadByte();
}

// Returns the next bits, most significant first. A data byte 0xFF is followed by a stuffed 0x00,
// which is dropped; any other follower makes a marker. Inside a code the marker is handed back
// through marker with a result of 0, so the caller must test marker before using the result.
// Elsewhere it throws kWsqInvalid.
int WsqDecoder::ReadNextBits(WsqBuffer& buffer, int& marker, int& bitCount, int bits,
                             int& currentByte, bool inCode) {
  int result = 0;
  while (bits > 0) {
    if (bitCount == 0) {
      currentByte = buffer.ReadByte();
      bitCount = 8;
      if (currentByte == 0xFF) {
        const int next = buffer.ReadByte();
        if (next != 0x00) {
          if (!inCode) Fail(kWsqInvalid);
          marker = 0xFF00 | next;
          bitCount = 0;
          return 0;
        }
      }
    }
    // Takes what the current byte still holds, up to the bits wanted. With 0xB4 and 8 bits left, a
    // request for 3 gives 5 and leaves 0x14 with 5 bits.
    const int take = bits < bitCount ? bits : bitCount;
    const int chunk = (currentByte >> (bitCount - take)) & c_xiBitMask[take];
    bitCount -= take;
    currentByte &= c_xiBitMask[bitCount];
    result = (result << take) | chunk;
    bits -= take;
  }
  return result;
}

// Decodes one symbol by adding bits until the code is no greater than the largest code of its
// length. Returns -1 when a marker comes up instead, which cannot be mistaken for a symbol, as
// these are bytes from 0 to 255.
int WsqDecoder::DecodeDataMem(WsqBuffer& buffer, const int* maxCode, const int* minCode,
                              const int* valuePointer, const HuffmanTable& table,
                              int valueCount, int& marker, int& bitCount, int& currentByte) {
  int code = ReadNextBits(buffer, marker, bitCount, 1, currentByte, true);
  if (marker != 0) return -1;
  int length = 1;
  while (code > maxCode[length]) {
    ++length;
    // Stops before the loop condition would read past the last entry of maxCode.
    if (length > kMaxCodeLength) Fail(kWsqInvalid);
    const int bit = ReadNextBits(buffer, marker, bitCount, 1, currentByte, true);
    if (marker != 0) return -1;
    code = (code << 1) | bit;
  }
  // Codes of one length are consecutive. If the smallest is 4 and its values start at index 3,
  // code 6 selects value 5.
  const int index = valuePointer[length] + (code - minCode[length]);
  if (code < minCode[length] || index < 0 || index >= valueCount) Fail(kWsqInvalid);
  return table.values[index];
}

// Alternates between two states. A non-zero marker means that segments are to be read up to the
// next block header; zero means that symbols are decoded with the current table. Coefficients that
// are skipped, or not reached before the end marker, keep the value the caller gave them, so the
// array must arrive zeroed.
void WsqDecoder::HuffmanDecodeDataMem(TransformTable& ttable, QuantizationTable& qtable,
                                      HuffmanTable* htables, WsqBuffer& buffer,
                                      int* coefficients, long long coefficientCount) {
  int maxCode[kMaxCodeLength + 1] = {};
  int minCode[kMaxCodeLength + 1] = {};
  int valuePointer[kMaxCodeLength + 1] = {};
  const HuffmanTable* table = nullptr;
  int valueCount = 0;
  int bitCount = 0;
  int currentByte = 0;
  long long next = 0;  // index of the next coefficient

  auto put = [&](int value) {
    if (next >= coefficientCount) Fail(kWsqInvalid);
    coefficients[next++] = value;
  };
  // Compares with the room left instead of adding first; a run may end exactly at the end of the
  // array.
  auto skip = [&](long long run) {
    if (run > coefficientCount - next) Fail(kWsqInvalid);
    next += run;
  };

  int marker = ReadMarker(buffer, kMarkersBeforeBlock);
  for (;;) {
    if (marker != 0) {
      // The end marker is accepted only here, when found by the bit reader. ReadMarker refuses it
      // before a block, so a frame needs at least one block.
      if (marker == kEOI) return;
      while (marker != kSOB) {
        ReadTable(ttable, qtable, htables, buffer, marker);
        marker = ReadMarker(buffer, kMarkersBeforeBlock);
      }
      const int id = ReadBlockHeader(buffer);
      if (id < 0 || id >= kHuffmanTables || !htables[id].defined) Fail(kWsqInvalid);
      table = &htables[id];
      valueCount = 0;
      for (int i = 0; i < kMaxCodeLength; ++i) valueCount += table->counts[i];
      WsqHuffman::BuildDecodeTables(maxCode, minCode, valuePointer, table->counts);
      // A block starts on a fresh byte; bits left over from the previous one are dropped.
      bitCount = 0;
      currentByte = 0;
      marker = 0;
      continue;
    }

    const int symbol = DecodeDataMem(buffer, maxCode, minCode, valuePointer, *table, valueCount,
                                     marker, bitCount, currentByte);
    if (symbol < 0) continue;  // a marker is pending
    if (symbol == 0 || symbol == 255) Fail(kWsqInvalid);
    // Symbols 1 to 100 are runs of that many zeros. 101 to 104 announce a positive or negative
    // value in 8 or 16 bits, 105 and 106 a longer run, and the rest hold the value itself: 107 is
    // -73, 180 is 0 and 254 is 74.
    if (symbol <= 100) {
      skip(symbol);
    } else if (symbol == 101 || symbol == 102) {
      const int v = ReadNextBits(buffer, marker, bitCount, 8, currentByte);
      put(symbol == 101 ? v : -v);
    } else if (symbol == 103 || symbol == 104) {
      const int v = ReadNextBits(buffer, marker, bitCount, 16, currentByte);
      put(symbol == 103 ? v : -v);
    } else if (symbol == 105) {
      skip(ReadNextBits(buffer, marker, bitCount, 8, currentByte));
    } else if (symbol == 106) {
      skip(ReadNextBits(buffer, marker, bitCount, 16, currentByte));
    } else {
      put(symbol - 180);
    }
  }
}

void WsqDecoder::ReadUntilFrame(FrameHeader& header, TransformTable& ttable,
                                QuantizationTable& qtable, HuffmanTable* htables,
                                WsqBuffer& buffer) {
  if (buffer.Size() < 2) Fail(kWsqTruncated);
  ReadMarker(buffer, kMarkerStart);
  // Clears the flags that ReadHuffmanTables and the block header check rely on.
  for (int i = 0; i < kHuffmanTables; ++i) htables[i].defined = 0;
  if (buffer.Size() < 4) Fail(kWsqTruncated);
  for (;;) {
    const int marker = ReadMarker(buffer, kMarkersBeforeFrame);
    if (marker == kSOF) break;
    ReadTable(ttable, qtable, htables, buffer, marker);
  }
  ReadFrameHeader(header, buffer);
}

// Refuses frames the trees cannot describe: no pixels, too many pixels, or a wavelet node
// shorter than two samples in either direction (its synthesis has no symmetric extension).
void WsqDecoder::CheckFrame(const FrameHeader& header, const WavletTree* wtree,
                            const QuantTree* qtree) {
  if (header.width <= 0 || header.height <= 0) Fail(kWsqInvalid);
  // Widened before multiplying: two sides of 65535 give 4294836225, more than a 32-bit int holds.
  const long long pixels = static_cast<long long>(header.width) * header.height;
  if (pixels >= kMaxPixels) Fail(kWsqNoMemory);
  for (int i = 0; i < kWaveletNodes; ++i) {
    const WavletTree& w = wtree[i];
    if (w.width < 2 || w.height < 2 || w.x < 0 || w.y < 0 || w.x + w.width > header.width ||
        w.y + w.height > header.height)
      Fail(kWsqInvalid);
  }
  // Unlike a wavelet node, a subband may be empty, but it must still lie inside the image.
  for (int i = 0; i < kSubbands; ++i) {
    const QuantTree& q = qtree[i];
    if (q.width < 0 || q.height < 0 || q.x < 0 || q.y < 0 || q.x + q.width > header.width ||
        q.y + q.height > header.height)
      Fail(kWsqInvalid);
  }
}

// Runs the same size checks as Decode but stops before the coefficients. The header is filled
// before the checks, so it may hold values even when this throws.
void WsqDecoder::ReadHeader(FrameHeader& header, const void* data, int size) {
  WsqBuffer buffer(data, size);
  auto ttable = std::make_unique<TransformTable>();
  auto qtable = std::make_unique<QuantizationTable>();
  auto htables = std::make_unique<HuffmanTable[]>(kHuffmanTables);
  ReadUntilFrame(header, *ttable, *qtable, htables.get(), buffer);
  WavletTree wtree[kWaveletNodes];
  QuantTree qtree[kSubbands];
  TreeBuilder::Build(qtree, wtree, header.width, header.height);
  CheckFrame(header, wtree, qtree);
}

// On success the caller owns pixels and must release it with free; on a throw it stays null and
// both buffers are released. The sizes and headerOut are set before the frame is checked, so they
// may be filled on failure too.
void WsqDecoder::Decode(int& width, int& height, unsigned char*& pixels, const void* data,
                        int size, FrameHeader* headerOut) {
  pixels = nullptr;
  WsqBuffer buffer(data, size);
  TransformTable ttable;
  QuantizationTable qtable;
  HuffmanTable htables[kHuffmanTables];
  FrameHeader header;
  std::unique_ptr<int, FreeDeleter> coefficients;
  std::unique_ptr<unsigned char, FreeDeleter> output;
  try {
    ReadUntilFrame(header, ttable, qtable, htables, buffer);
    width = header.width;
    height = header.height;
    if (headerOut != nullptr) *headerOut = header;

    WavletTree wtree[kWaveletNodes];
    QuantTree qtree[kSubbands];
    TreeBuilder::Build(qtree, wtree, header.width, header.height);
    CheckFrame(header, wtree, qtree);

    const size_t count = static_cast<size_t>(header.width) * static_cast<size_t>(header.height);
    // calloc gives the zeros that the runs in the coefficient stream rely on.
    coefficients.reset(static_cast<int*>(std::calloc(count, sizeof(int))));
    if (!coefficients) Fail(kWsqNoMemory);
    HuffmanDecodeDataMem(ttable, qtable, htables, buffer, coefficients.get(),
                         static_cast<long long>(count));

    WsqImage image(header.width, header.height, header.shift, header.scale);
    output.reset(static_cast<unsigned char*>(std::malloc(count)));
    if (!output) Fail(kWsqNoMemory);
    image.GetImage(output.get(), qtree, qtable, coefficients.get(), wtree, ttable, buffer);
  } catch (const std::bad_alloc&) {
    Fail(kWsqNoMemory);
  }
  // Ownership passes on only here, after the last step that can throw.
  pixels = output.release();
}

// Turns exceptions into status codes: a thrown int is returned as it is, anything else becomes
// kWsqNoMemory.
int DecodeWsqFrame(const void* data, int size, FrameHeader& header, unsigned char*& pixels) {
  pixels = nullptr;
  int width = 0;
  int height = 0;
  try {
    WsqDecoder::Decode(width, height, pixels, data, size, &header);
    return kWsqOk;
  } catch (int code) {
    pixels = nullptr;
    return code;
  } catch (...) {
    pixels = nullptr;
    return kWsqNoMemory;
  }
}

int ReadWsqHeader(const void* data, int size, FrameHeader& header) {
  try {
    WsqDecoder::ReadHeader(header, data, size);
    return kWsqOk;
  } catch (int code) {
    return code;
  } catch (...) {
    return kWsqNoMemory;
  }
}

}  // namespace tnwsq

// Entry point for callers outside the namespace, without the frame header. No exception leaves it,
// and pixels is non-null only when the result is kWsqOk.
int DecodeWsq(int& width, int& height, unsigned char*& pixels, const void* data, int size) {
  pixels = nullptr;
  try {
    tnwsq::WsqDecoder::Decode(width, height, pixels, data, size);
    return tnwsq::kWsqOk;
  } catch (int code) {
    pixels = nullptr;
    return code;
  } catch (...) {
    pixels = nullptr;
    return tnwsq::kWsqNoMemory;
  }
}

bool IsWsq(const void* data, int size) { return tnwsq::WsqDecoder::IsWsq(data, size); }
