// Records shared by the WSQ fingerprint decoder: markers, error codes, the tables a stream
// carries, the frame header and the two decomposition trees.
#pragma once

namespace tnwsq {

// Markers: 0xFF followed by the code.
enum WsqMarker : int {
  kSOI = 0xFFA0,  // start of image
  kEOI = 0xFFA1,  // end of image
  kSOF = 0xFFA2,  // start of frame
  kSOB = 0xFFA3,  // start of block
  kDTT = 0xFFA4,  // transform table
  kDQT = 0xFFA5,  // quantisation table
  kDHT = 0xFFA6,  // Huffman tables
  kDRT = 0xFFA7,  // restart interval
  kCOM = 0xFFA8,  // comment
};

// Marker sets accepted by WsqDecoder::ReadMarker.
enum WsqMarkerKind : int {
  kMarkersBeforeFrame = 2,    // SOF, DTT, DQT, DHT or COM
  kMarkersBeforeBlock = 4,    // SOB, DTT, DQT, DHT or COM
  kMarkerStart = 0xFFA0,      // SOI only
  kMarkerAny = 0xFFFF,        // any of 0xFFA0 to 0xFFA8
};

// Error codes thrown as a bare int inside the decoder and returned by DecodeWsq.
enum WsqError : int {
  kWsqOk = 0,
  kWsqNoMemory = 3,     // an allocation failed, or the frame is too large to hold
  kWsqTruncated = 5,    // the data ended before a structure was complete
  kWsqBadMarker = 6,    // a marker is missing or not allowed at that point
  kWsqInvalid = 7,      // invalid content
};

constexpr int kMaxFilterTaps = 255;
constexpr int kSubbands = 64;
constexpr int kCodedSubbands = 60;
constexpr int kHuffmanTables = 8;
constexpr int kMaxHuffmanValues = 257;
constexpr int kMaxCodeLength = 16;
constexpr int kWaveletNodes = 20;
// Frames of this many pixels or more are refused: the float image holds two values per
// pixel and every count is kept in 32 bits.
constexpr long long kMaxPixels = 1LL << 30;

struct FrameHeader {
  int black = 0;
  int white = 0;
  int width = 0;
  int height = 0;
  float shift = 0.0f;   // M
  float scale = 0.0f;   // R
  int encoder = 0;
  int software = 0;
};

struct TransformTable {
  int lowLength = 0;
  int highLength = 0;
  int lowDefined = 0;
  int highDefined = 0;
  float low[kMaxFilterTaps] = {};
  float high[kMaxFilterTaps] = {};
};

struct QuantizationTable {
  float binCentre = 0.0f;
  int defined = 0;
  float q[kSubbands] = {};
  float z[kSubbands] = {};
};

struct HuffmanTable {
  int defined = 0;
  int counts[kMaxCodeLength] = {};   // number of codes of length 1 to 16
  int values[kMaxHuffmanValues] = {};
};

struct HuffCode {
  int size = 0;
  int code = 0;
};

struct WavletTree {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int invertRows = 0;
  int invertColumns = 0;
};

struct QuantTree {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

}  // namespace tnwsq
