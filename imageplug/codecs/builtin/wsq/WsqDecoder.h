// Decoder of WSQ fingerprint images held in memory: markers and table segments, the
// Huffman-coded blocks of quantised wavelet coefficients, then the float image through
// WsqImage. Errors are thrown as a bare int (WsqError).
#pragma once

#include "common/tn_export.h"
#include "imageplug/codecs/builtin/wsq/WsqBuffer.h"
#include "imageplug/codecs/builtin/wsq/WsqTypes.h"

namespace tnwsq {

class WsqDecoder {
 public:
  static const int c_xiBitMask[9];

  // True when size >= 4 and the data starts with SOI followed by SOF, DTT, DQT, DHT or COM.
  static bool IsWsq(const void* data, int size);

  // Decodes a whole stream. On success pixels holds width x height bytes, rows from the
  // top, allocated with malloc (the caller frees it). Throws the error code; pixels is then
  // null, while width and height may already hold the frame header's values. When header
  // is given it receives the frame header.
  static void Decode(int& width, int& height, unsigned char*& pixels, const void* data,
                     int size, FrameHeader* header = nullptr);

  // Reads the stream up to and including the frame header (tables before the frame are
  // read and checked too); throws the error code. Nothing of the coded blocks is read.
  static void ReadHeader(FrameHeader& header, const void* data, int size);

  static int ReadMarker(WsqBuffer& buffer, int kind);
  static void ReadFrameHeader(FrameHeader& header, WsqBuffer& buffer);
  static void ReadTable(TransformTable& ttable, QuantizationTable& qtable,
                        HuffmanTable* htables, WsqBuffer& buffer, int marker);
  static void ReadTransformTable(TransformTable& ttable, WsqBuffer& buffer);
  // One filter of a DTT segment: its first half (rounded up) is stored from the centre
  // outwards; the other half is mirrored.
  static void ReadTransformTable(float* filter, WsqBuffer& buffer, int length, int lowPass);
  static void ReadQuantizationTable(QuantizationTable& qtable, WsqBuffer& buffer);
  static void ReadHuffmanTables(HuffmanTable* htables, WsqBuffer& buffer);
  static void ReadHuffmanTable(HuffmanTable& table, WsqBuffer& buffer, int& id,
                               bool readLength, int& bytesLeft);
  static void ReadComment(WsqBuffer& buffer);
  static int ReadBlockHeader(WsqBuffer& buffer);
  // Reads bits (1 to 16) most significant first. Inside a code (inCode), 0xFF followed by
  // a non-zero byte is a marker: it goes to marker and 0 is returned.
  static int ReadNextBits(WsqBuffer& buffer, int& marker, int& bitCount, int bits,
                          int& currentByte, bool inCode = false);
  // Next Huffman symbol of the current block, or -1 when a marker was met (in marker).
  static int DecodeDataMem(WsqBuffer& buffer, const int* maxCode, const int* minCode,
                           const int* valuePointer, const HuffmanTable& table, int valueCount,
                           int& marker, int& bitCount, int& currentByte);
  static void HuffmanDecodeDataMem(TransformTable& ttable, QuantizationTable& qtable,
                                   HuffmanTable* htables, WsqBuffer& buffer, int* coefficients,
                                   long long coefficientCount);

 private:
  static void ReadUntilFrame(FrameHeader& header, TransformTable& ttable,
                             QuantizationTable& qtable, HuffmanTable* htables,
                             WsqBuffer& buffer);
  static void CheckFrame(const FrameHeader& header, const WavletTree* wtree,
                         const QuantTree* qtree);
};

// Non-throwing forms for the plug-in layer; both return 0 or the error code.
// DecodeWsqFrame: pixels as DecodeWsq gives them (null on failure); header is filled once
// the frame header has been read. ReadWsqHeader: the header-only path (no coded block is read).
int DecodeWsqFrame(const void* data, int size, FrameHeader& header, unsigned char*& pixels);
int ReadWsqHeader(const void* data, int size, FrameHeader& header);

}  // namespace tnwsq

// Memory entry points, exported by the codec library.
// DecodeWsq returns 0 or the error code; on failure pixels is null.
TN_EXPORT int DecodeWsq(int& width, int& height, unsigned char*& pixels, const void* data,
                        int size);
TN_EXPORT bool IsWsq(const void* data, int size);
