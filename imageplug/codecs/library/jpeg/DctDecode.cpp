// TOVANIC_DCTDecode: a header probe, the repair of two stream defects, then one decoding pass
// into the caller's buffer. Every library call runs below a function that saved the jump
// context; the state it needs lives in the exported function's frame.
#include "imageplug/codecs/library/jpeg/DctDecode.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "common/raster/raster_helpers.h"
#include "imageplug/codecs/library/jpeg/JpegGlue.h"
#include "imageplug/core/TovanicIO.h"

namespace {

using namespace tovanic::jpeg;

struct DctState {
  jpeg_decompress_struct cinfo;
  JpegErrorRecord error;
  TovanicIO io;
  TovanicMemory* stream;
  uint8_t* output;
  int width;
  int height;
  int bpp;
  int stride;
  int cmykMode;
  int fastDct;
  int keepRgb;
  int transform;
};

void KeepMarkers(j_decompress_ptr cinfo) {
  jpeg_save_markers(cinfo, JPEG_COM, 0xFFFF);
  for (int m = 0; m < 16; ++m) jpeg_save_markers(cinfo, JPEG_APP0 + m, 0xFFFF);
}

// ---- Header probe ----------------------------------------------------------------------------

bool ProbeGuarded(DctState* s) {
  if (setjmp(s->error.jump)) return false;
  jpeg_create_decompress(&s->cinfo);
  jpeg_src(&s->cinfo, s->stream, &s->io);
  KeepMarkers(&s->cinfo);
  jpeg_read_header(&s->cinfo, TRUE);
  return true;
}

// True when the header reads from the offset on; the stream is rewound to 0 afterwards.
bool Probe(DctState* s, int offset) {
  memset(&s->cinfo, 0, sizeof s->cinfo);
  s->cinfo.err = InitJpegErrorRecord(&s->error, dct_probe_error_exit, dct_output_message);
  s->io.seek_proc(s->stream, offset, SEEK_SET);
  bool ok = false;
  try {
    ok = ProbeGuarded(s);
  } catch (...) {
    ok = false;
  }
  s->io.seek_proc(s->stream, 0, SEEK_SET);
  jpeg_destroy_decompress(&s->cinfo);
  return ok;
}

// ---- Decoding pass -----------------------------------------------------------------------------

// Whether the decoded samples can be written at the depth (and CMYK mode) asked for.
bool DepthSupported(const DctState& s, int components) {
  switch (components) {
    case 4:
      return (s.bpp == 24 || s.bpp == 32) && s.cmykMode >= 0 && s.cmykMode <= 2;
    case 1:
    case 3:
      return s.bpp == 8 || s.bpp == 24;
    case 2:
      return s.bpp == 24;
    default:
      return false;
  }
}

void WriteCmyk(const DctState& s, const JSAMPLE* in, uint8_t* out, int columns) {
  const int bytes = s.bpp / 8;
  for (int x = 0; x < columns; ++x, in += 4, out += bytes) {
    if (s.bpp == 32 && s.cmykMode == 0) {
      memcpy(out, in, 4);
      continue;
    }
    // Mode 1 converts the samples as they are, modes 0 and 2 the inverted samples (at 32
    // bits mode 0 copies them, above).
    const bool invert = s.cmykMode != 1;
    const uint8_t c = invert ? static_cast<uint8_t>(255 - in[0]) : in[0];
    const uint8_t m = invert ? static_cast<uint8_t>(255 - in[1]) : in[1];
    const uint8_t y = invert ? static_cast<uint8_t>(255 - in[2]) : in[2];
    const uint8_t k = invert ? static_cast<uint8_t>(255 - in[3]) : in[3];
    CMYKToRGB8(c, m, y, k, out[2], out[1], out[0]);
    if (bytes == 4) out[3] = 255;
  }
}

void WriteRow(const DctState& s, const JSAMPLE* in, int y, int columns, int components) {
  uint8_t* out = s.output + static_cast<ptrdiff_t>(y) * s.stride;
  switch (components) {
    case 4:
      WriteCmyk(s, in, out, columns);
      break;
    case 1:
      if (s.bpp == 8) {
        memcpy(out, in, static_cast<size_t>(columns));
      } else {
        for (int x = 0; x < columns; ++x, out += 3) out[0] = out[1] = out[2] = in[x];
      }
      break;
    case 2:
      // The third byte of each pixel is left as it was.
      for (int x = 0; x < columns; ++x, in += 2, out += 3) {
        out[0] = in[0];
        out[1] = in[1];
      }
      break;
    default:
      if (s.bpp == 8) {
        for (int x = 0; x < columns; ++x, in += 3)
          out[x] = static_cast<uint8_t>((in[0] + in[1] + in[2]) / 3);
      } else if (s.keepRgb) {
        memcpy(out, in, static_cast<size_t>(columns) * 3);
      } else {
        for (int x = 0; x < columns; ++x, in += 3, out += 3) {
          out[0] = in[2];
          out[1] = in[1];
          out[2] = in[0];
        }
      }
      break;
  }
}

// The result; a fatal library error (reported, object destroyed by the error exit) lands
// here with 0 and the rows written so far.
int DecodeGuarded(DctState* s) {
  if (setjmp(s->error.jump)) return TOVANIC_DCT_OK;
  jpeg_decompress_struct& cinfo = s->cinfo;
  jpeg_create_decompress(&cinfo);
  jpeg_src(&cinfo, s->stream, &s->io);
  KeepMarkers(&cinfo);
  jpeg_read_header(&cinfo, TRUE);
  cinfo.scale_num = 1;
  cinfo.scale_denom = 1;
  cinfo.dct_method = s->fastDct ? JDCT_IFAST : JDCT_ISLOW;

  // The Adobe marker's transform wins over the caller's.
  int transform = s->transform;
  if (cinfo.saw_Adobe_marker)
    transform = cinfo.Adobe_transform;
  else if (transform == -1)
    transform = cinfo.num_components == 3 ? 1 : 0;
  const int components = cinfo.num_components;
  if (components == 4) {
    cinfo.jpeg_color_space = transform ? JCS_YCCK : JCS_CMYK;
    cinfo.out_color_space = JCS_CMYK;
  } else if (components == 3) {
    cinfo.jpeg_color_space = transform ? JCS_YCbCr : JCS_RGB;
    cinfo.out_color_space = JCS_RGB;
  }
  if (!DepthSupported(*s, components)) {
    jpeg_destroy_decompress(&cinfo);
    return TOVANIC_DCT_BAD_DEPTH;
  }

  jpeg_start_decompress(&cinfo);
  const int rows = std::min(static_cast<int>(std::min<JDIMENSION>(cinfo.output_height, 0x7FFFFFFF)),
                            s->height);
  const int columns =
      std::min(static_cast<int>(std::min<JDIMENSION>(cinfo.output_width, 0x7FFFFFFF)), s->width);
  JSAMPARRAY buffer = (*cinfo.mem->alloc_sarray)(
      reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
      cinfo.output_width * static_cast<JDIMENSION>(cinfo.output_components), 1);
  for (int y = 0; y < rows; ++y) {
    jpeg_read_scanlines(&cinfo, buffer, 1);
    if (columns > 0) WriteRow(*s, buffer[0], y, columns, cinfo.output_components);
  }
  // Fewer rows than the image has: the library's "too few scanlines" error ends it here.
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return TOVANIC_DCT_OK;
}

}  // namespace

namespace tovanic::jpeg {

bool dct_fix_frame_header(uint8_t* data, int size, int height, int* offset) {
  *offset = 0;
  if (data == nullptr || size < 11) return false;
  if (data[0] != 0xFF || data[1] != 0xD8) {
    // Bytes in front of the stream: it starts at the first FF D8 found.
    for (int i = 0; i < size - 2; ++i) {
      if (data[i] == 0xFF && data[i + 1] == 0xD8) {
        *offset = i;
        return true;
      }
    }
    return false;
  }
  if (size == 11) return false;
  int64_t cursor = 2;
  while (cursor < size - 9 && data[cursor] == 0xFF) {
    const uint8_t code = data[cursor + 1];
    const bool frame = (code >= 0xC0 && code <= 0xC3) || (code >= 0xC9 && code <= 0xCB);
    if (frame && height > 0) {
      const int lines = data[cursor + 5] << 8 | data[cursor + 6];
      if (lines == 0 || lines > height) {
        const int value = std::min(height, 0xFFFF);
        data[cursor + 5] = static_cast<uint8_t>(value >> 8);
        data[cursor + 6] = static_cast<uint8_t>(value & 0xFF);
        return true;
      }
    }
    cursor += (data[cursor + 2] << 8 | data[cursor + 3]) + 2;
  }
  return false;
}

}  // namespace tovanic::jpeg

int TOVANIC_DCTDecode(uint8_t* data, int size, uint8_t* output, int width, int height,
                      int bitsPerPixel, int stride, int cmykMode, int fastDct, int keepRgbOrder,
                      int colourTransform) {
  if (data == nullptr || size <= 0 || output == nullptr) return TOVANIC_DCT_NO_DATA;
  DctState s;
  memset(&s, 0, sizeof s);
  s.stream = TOVANIC_OpenMemory(data, static_cast<uint32_t>(size));
  if (s.stream == nullptr) return TOVANIC_DCT_NO_DATA;
  SetMemoryIO(&s.io);
  s.output = output;
  s.width = width;
  s.height = height;
  s.bpp = bitsPerPixel;
  s.stride = stride;
  s.cmykMode = cmykMode;
  s.fastDct = fastDct;
  s.keepRgb = keepRgbOrder;
  s.transform = colourTransform;

  int offset = 0;
  bool readable = Probe(&s, 0);
  if (!readable && tovanic::jpeg::dct_fix_frame_header(data, size, height, &offset))
    readable = Probe(&s, offset);
  if (!readable) {
    TOVANIC_CloseMemory(s.stream);
    return TOVANIC_DCT_BAD_HEADER;
  }
  s.io.seek_proc(s.stream, offset, SEEK_SET);

  memset(&s.cinfo, 0, sizeof s.cinfo);
  s.cinfo.err = InitJpegErrorRecord(&s.error, jpeg_error_exit_jump, dct_output_message);
  int result = TOVANIC_DCT_OK;
  try {
    result = DecodeGuarded(&s);
  } catch (...) {
    result = TOVANIC_DCT_OK;
  }
  jpeg_destroy_decompress(&s.cinfo);
  TOVANIC_CloseMemory(s.stream);
  return result;
}
