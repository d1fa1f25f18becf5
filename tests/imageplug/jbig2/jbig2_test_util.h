// Helpers shared by the JBIG2 tests: conversions between the fixture images and our
// bitmaps, and the reference decoder run on a fixture file.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "imageplug/jbig2/jbig2_bitmap.h"
#include "support/tn_test_support.h"
#include "tests/imageplug/jbig2/jbig2_test_encoder.h"

namespace jbig2test {

inline Image FromBitmap(const tn::jbig2::JBIG2Bitmap& b) {
  Image im(b.GetWidth() < 0 ? 0 : b.GetWidth(), b.GetHeight() < 0 ? 0 : b.GetHeight());
  for (int y = 0; y < im.h; ++y)
    for (int x = 0; x < im.w; ++x) im.set(x, y, b.GetPixel(x, y));
  return im;
}

inline tn::jbig2::JBIG2Bitmap* ToBitmap(const Image& im) {
  auto* b = new tn::jbig2::JBIG2Bitmap(im.w, im.h, true);
  for (int y = 0; y < im.h; ++y)
    for (int x = 0; x < im.w; ++x) b->SetPixel(x, y, im.get(x, y));
  return b;
}

// A picture read by tntest::ReadPnm as an image (a sample of 1 is black).
inline Image FromPnm(const tntest::Pnm& pnm) {
  Image im(pnm.width, pnm.height);
  for (int y = 0; y < pnm.height; ++y)
    for (int x = 0; x < pnm.width; ++x) im.set(x, y, pnm.at(x, y));
  return im;
}

// Decodes a JBIG2 file with the jbig2dec tool; false when it fails.
inline bool DecodeWithJbig2dec(const std::vector<uint8_t>& file, const std::string& name, Image* out) {
  const std::string in = tntest::TempPath(name + ".jb2");
  const std::string pbm = tntest::TempPath(name + ".pbm");
  tntest::WriteFile(in, file);
  if (tntest::Run("jbig2dec -q -t pbm -o " + tntest::Quote(pbm) + " " + tntest::Quote(in) + " >/dev/null 2>&1") != 0)
    return false;
  tntest::Pnm pnm;
  if (!tntest::ReadPnm(pbm, &pnm) || !pnm.bitmap) return false;
  *out = FromPnm(pnm);
  return true;
}

// Decodes with the jbig2dec tool into every page it writes: a stand-alone file, an
// embedded stream (embedded), or an embedded stream with its global segments.
inline bool Jbig2decPages(const std::vector<uint8_t>& stream, const std::string& name, std::vector<Image>* pages,
                          bool embedded = false, const std::vector<uint8_t>* globals = nullptr) {
  const std::string in = tntest::TempPath(name + ".jb2");
  const std::string pbm = tntest::TempPath(name + ".pbm");
  tntest::WriteFile(in, stream);
  std::string command = "jbig2dec -q -t pbm -o " + tntest::Quote(pbm);
  if (globals != nullptr) {
    const std::string g = tntest::TempPath(name + ".glb");
    tntest::WriteFile(g, *globals);
    command += " " + tntest::Quote(g);
  } else if (embedded) {
    command += " -e";
  }
  std::remove(pbm.c_str());
  if (tntest::Run(command + " " + tntest::Quote(in) + " >/dev/null 2>&1") != 0) return false;
  // One P4 image after the other.
  const std::vector<uint8_t> data = tntest::ReadFile(pbm);
  pages->clear();
  size_t at = 0;
  while (at < data.size()) {
    size_t end = at;
    int fields = 0;
    // Magic, width and height, each followed by white space.
    while (end < data.size() && fields < 3) {
      while (end < data.size() && !std::isspace(data[end])) ++end;
      ++fields;
      if (fields < 3)
        while (end < data.size() && std::isspace(data[end])) ++end;
    }
    ++end;  // the single white space before the bits
    int w = 0, h = 0;
    const std::string head(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(end));
    if (std::sscanf(head.c_str(), "P4 %d %d", &w, &h) != 2) return false;
    const size_t rowBytes = static_cast<size_t>((w + 7) / 8);
    if (end + rowBytes * static_cast<size_t>(h) > data.size()) return false;
    Image im(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) im.set(x, y, (data[end + y * rowBytes + x / 8] >> (7 - x % 8)) & 1);
    pages->push_back(im);
    at = end + rowBytes * static_cast<size_t>(h);
    while (at < data.size() && std::isspace(data[at])) ++at;
  }
  return !pages->empty();
}

// Writes a binary PBM (1 = black).
inline void WritePbm(const Image& im, const std::string& path) {
  std::string out = "P4\n" + std::to_string(im.w) + " " + std::to_string(im.h) + "\n";
  for (int y = 0; y < im.h; ++y)
    for (int x = 0; x < im.w; x += 8) {
      int byte = 0;
      for (int b = 0; b < 8; ++b) byte |= im.get(x + b, y) << (7 - b);
      out.push_back(static_cast<char>(byte));
    }
  tntest::WriteFile(path, out);
}

// Bytes written as hexadecimal digits, two per byte.
inline std::vector<uint8_t> HexBytes(const char* hex) {
  std::vector<uint8_t> out;
  for (const char* p = hex; p[0] != '\0' && p[1] != '\0'; p += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
  return out;
}

inline uint32_t Le(const std::vector<uint8_t>& d, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | (at + i < d.size() ? d[at + i] : 0u);
  return v;
}

// The single G4 strip of a little-endian TIFF written by ImageMagick.
inline bool G4Strip(const Image& im, const std::string& name, std::vector<uint8_t>* strip) {
  const std::string pbm = tntest::TempPath(name + ".pbm");
  const std::string tif = tntest::TempPath(name + ".tif");
  WritePbm(im, pbm);
  if (tntest::Run(std::string(tntest::kConvert) + " " + tntest::Quote(pbm) +
                  " -compress Group4 -define tiff:rows-per-strip=" + std::to_string(im.h) + " " +
                  tntest::Quote(tif)) != 0)
    return false;
  const std::vector<uint8_t> d = tntest::ReadFile(tif);
  if (d.size() < 8 || d[0] != 'I') return false;
  const uint32_t ifd = Le(d, 4, 4);
  const uint32_t count = Le(d, ifd, 2);
  uint32_t offset = 0, bytes = 0, compression = 0, photometric = 99, fill = 1;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t e = ifd + 2 + 12 * i;
    const uint32_t tag = Le(d, e, 2), type = Le(d, e + 2, 2), n = Le(d, e + 4, 4);
    if (n != 1 && (tag == 273 || tag == 279)) return false;  // one strip only
    const uint32_t value = type == 3 ? Le(d, e + 8, 2) : Le(d, e + 8, 4);
    if (tag == 273) offset = value;
    if (tag == 279) bytes = value;
    if (tag == 259) compression = value;
    if (tag == 262) photometric = value;
    if (tag == 266) fill = value;
  }
  if (compression != 4 || photometric != 0 || fill != 1 || offset + static_cast<size_t>(bytes) > d.size())
    return false;
  strip->assign(d.begin() + offset, d.begin() + offset + bytes);
  return true;
}

inline std::string Describe(const Image& a, const Image& b) {
  if (a.w != b.w || a.h != b.h)
    return "size " + std::to_string(a.w) + "x" + std::to_string(a.h) + " vs " + std::to_string(b.w) + "x" +
           std::to_string(b.h);
  for (int y = 0; y < a.h; ++y)
    for (int x = 0; x < a.w; ++x)
      if (a.get(x, y) != b.get(x, y)) return "first difference at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
  return "equal";
}

}  // namespace jbig2test

#include "imageplug/codecs/plugin_harness.h"
#include "imageplug/jbig2/jbig2_decoder.h"
#include "imageplug/jbig2/jbig2_exports.h"
#include "imageplug/jbig2/jbig2_pdf_decoder.h"

namespace jbig2test {

// A page read back through the JBIG2DEC_ exports.
struct Embedded {
  int status = -1;
  bool present = false;
  Image page;
};

// The page bits of a decoded JBIG2DEC_ object as they stand (1 = black unless inverted);
// false when it has none.
inline bool EmbeddedPage(tn::jbig2::JBIG2Decoder* image, Image* page) {
  const auto* bits = static_cast<const uint8_t*>(JBIG2DEC_GetImageData(image));
  if (bits == nullptr) return false;
  const int stride = JBIG2DEC_GetImageStride(image);
  *page = Image(JBIG2DEC_GetImageWidth(image), JBIG2DEC_GetImageHeight(image));
  for (int y = 0; y < page->h; ++y)
    for (int x = 0; x < page->w; ++x) page->set(x, y, (bits[y * stride + x / 8] >> (7 - x % 8)) & 1);
  return true;
}

// Decodes an embedded stream (with its global segments when given) as the PDF host does.
inline Embedded DecodeEmbedded(const std::vector<uint8_t>& stream, const std::vector<uint8_t>* globals = nullptr,
                               int invert = 0) {
  tn::jbig2::JBIG2Decoder* global = nullptr;
  if (globals != nullptr) {
    global = JBIG2DEC_PDFNewImage();
    JBIG2DEC_ReadBuffer(global, globals->data(), static_cast<uint32_t>(globals->size()));
  }
  tn::jbig2::JBIG2Decoder* image = JBIG2DEC_PDFNewImage();
  JBIG2DEC_ReadBuffer(image, stream.data(), static_cast<uint32_t>(stream.size()));
  if (global != nullptr) JBIG2DEC_SetGlobal(image, global);
  Embedded e;
  e.status = JBIG2DEC_DecodeImage(image, invert);
  e.present = EmbeddedPage(image, &e.page);
  JBIG2DEC_ReleaseImage(image);
  JBIG2DEC_ReleaseImage(global);
  return e;
}

// The output of a decoded JBIG2PDFDEC_ object, the width and height it was given, as
// 1 = black.
inline Image PdfOutput(tn::jbig2::JBIG2PDFDecoder* d) {
  const auto* bits = static_cast<const uint8_t*>(JBIG2PDFDEC_GetImageData(d));
  const int stride = JBIG2PDFDEC_GetImageStride(d);
  Image page(JBIG2PDFDEC_GetImageWidth(d), JBIG2PDFDEC_GetImageHeight(d));
  for (int y = 0; y < page.h; ++y)
    for (int x = 0; x < page.w; ++x) page.set(x, y, 1 - ((bits[y * stride + x / 8] >> (7 - x % 8)) & 1));
  return page;
}

// A stream through the PDF decoder (PDFium's module over libjbig2dec), with its global
// segments when given, into a w x h buffer: its status, and the page as 1 = black in *page
// when given.
inline int PdfDecode(const std::vector<uint8_t>& stream, const std::vector<uint8_t>* globals, uint32_t w,
                     uint32_t h, Image* page = nullptr) {
  tn::jbig2::JBIG2PDFDecoder* g = nullptr;
  if (globals != nullptr) {
    g = JBIG2PDFDEC_PDFNewImage();
    JBIG2PDFDEC_ReadBuffer(g, globals->data(), static_cast<uint32_t>(globals->size()));
  }
  tn::jbig2::JBIG2PDFDecoder* d = JBIG2PDFDEC_PDFNewImage();
  JBIG2PDFDEC_ReadBuffer(d, stream.data(), static_cast<uint32_t>(stream.size()));
  JBIG2PDFDEC_SetGlobal(d, g);
  const int status = JBIG2PDFDEC_DecodeImage(d, w, h);
  if (page != nullptr) *page = PdfOutput(d);
  JBIG2PDFDEC_ReleaseImage(d);
  JBIG2PDFDEC_ReleaseImage(g);
  return status;
}

// The page of the PDF decoder asked for w x h, as 1 = black; its status in *status.
inline Image PdfPage(const std::vector<uint8_t>& stream, const std::vector<uint8_t>* globals, int w, int h,
                     int* status) {
  Image im;
  *status = PdfDecode(stream, globals, static_cast<uint32_t>(w), static_cast<uint32_t>(h), &im);
  return im;
}

// Every page of a stand-alone file through a file-mode decoder, selected in order; a page
// that does not decode is left empty (0 x 0). The decoder's status after the header.
inline int DecodeFilePages(const std::vector<uint8_t>& file, std::vector<Image>* pages,
                           const std::vector<int>& order = {}) {
  tn::jbig2::JBIG2Decoder decoder(tn::jbig2::kFileMode);
  decoder.SetData(file.data(), file.size());
  decoder.ReadHeader();
  pages->clear();
  if (decoder.GetStat() != 0) return decoder.GetStat();
  pages->resize(static_cast<size_t>(decoder.GetPageCount()));
  std::vector<int> indices = order;
  if (indices.empty())
    for (int i = 0; i < decoder.GetPageCount(); ++i) indices.push_back(i);
  for (int i : indices) {
    if (decoder.SelectPage(i) != 0) continue;
    (*pages)[static_cast<size_t>(i)] = FromBitmap(*decoder.GetCurrentBitmap());
  }
  return 0;
}

// A PDF of one page showing one JBIG2 image, with a global stream when given.
inline std::string MinimalPdf(const std::vector<uint8_t>& stream, const std::vector<uint8_t>* globals, int w, int h) {
  std::vector<std::string> objects;
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(w) + " " + std::to_string(h) +
                    "] /Resources << /XObject << /Im0 4 0 R >> >> /Contents 5 0 R >>");
  std::string image = "<< /Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " +
                      std::to_string(h) + " /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode";
  if (globals != nullptr) image += " /DecodeParms << /JBIG2Globals 6 0 R >>";
  image += " /Length " + std::to_string(stream.size()) + " >>\nstream\n" + std::string(stream.begin(), stream.end()) +
           "\nendstream";
  objects.push_back(image);
  const std::string content = "q " + std::to_string(w) + " 0 0 " + std::to_string(h) + " 0 0 cm /Im0 Do Q";
  objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  if (globals != nullptr)
    objects.push_back("<< /Length " + std::to_string(globals->size()) + " >>\nstream\n" +
                      std::string(globals->begin(), globals->end()) + "\nendstream");
  std::string pdf = "%PDF-1.5\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// What PDFium (LibreOffice's build; its JBIG2 decoder is PDFium's own) makes of an embedded
// stream, with its global segments when given, shown as a w x h image of a one-page PDF.
enum class PdfiumResult { kPage, kFailed };
inline PdfiumResult DecodeWithPdfium(const std::vector<uint8_t>& stream, const std::vector<uint8_t>* globals, int w,
                                     int h, const std::string& name, Image* out) {
  const std::string pdf = tntest::TempPath(name + ".pdf");
  const std::string pbm = tntest::TempPath(name + ".pdfium.pbm");
  tntest::WriteFile(pdf, MinimalPdf(stream, globals, w, h));
  std::remove(pbm.c_str());
  const int status = tntest::Run("/usr/bin/python3 " +
                                 tntest::Quote(std::string(TN_SOURCE_DIR) + "/tests/imageplug/jbig2/pdfium_image.py") +
                                 " " + tntest::Quote(pdf) + " " + tntest::Quote(pbm));
  // 2 and anything else: the tool itself did not work, which no test may pass over.
  if (status != 0 && status != 1) {
    ADD_FAILURE() << "PDFium could not be run (" << status << "): is libreoffice-core installed?";
    return PdfiumResult::kFailed;
  }
  tntest::Pnm pnm;
  if (status == 1 || !tntest::ReadPnm(pbm, &pnm) || !pnm.bitmap) return PdfiumResult::kFailed;
  *out = FromPnm(pnm);
  return PdfiumResult::kPage;
}


// What poppler (pdfimages) makes of an embedded stream, with its global segments when
// given, shown as the w x h image of a one-page PDF; an empty image when it fails.
inline Image DecodeWithPoppler(const std::vector<uint8_t>& stream, const std::vector<uint8_t>* globals, int w, int h,
                               const std::string& name) {
  const std::string pdf = tntest::TempPath(name + ".pdf");
  tntest::WriteFile(pdf, MinimalPdf(stream, globals, w, h));
  const std::string root = tntest::TempPath(name + ".poppler");
  std::remove((root + "-000.png").c_str());
  if (tntest::Run("pdfimages -png " + tntest::Quote(pdf) + " " + tntest::Quote(root) + " 2>/dev/null") != 0)
    return Image();
  const std::string pbm = tntest::TempPath(name + ".poppler.pbm");
  if (tntest::Run(std::string(tntest::kConvert) + " " + tntest::Quote(root + "-000.png") + " " + tntest::Quote(pbm)) != 0)
    return Image();
  tntest::Pnm pnm;
  if (!tntest::ReadPnm(pbm, &pnm)) return Image();
  return FromPnm(pnm);
}

// Every page of a file loaded through the file plug-in, from the last to the first; a
// page that does not load is left empty (0 x 0). `dotsPerMetre`, when given, receives the
// first page's horizontal resolution.
inline std::vector<Image> LoadFilePages(const std::vector<uint8_t>& file,
                                        int* dotsPerMetre = nullptr) {
  const Plugin plugin = codectest::MakePlugin(InitJBIG2, TOVANIC_FORMAT_JBIG2);
  std::vector<uint8_t> copy(file);
  TovanicMemory* stream = codectest::OpenBytes(copy);
  TovanicIO io{};
  SetMemoryIO(&io);
  void* data = plugin.open_proc(&io, stream, true, false);
  std::vector<Image> pages(static_cast<size_t>(plugin.pagecount_proc(&io, stream, data)));
  for (int p = static_cast<int>(pages.size()) - 1; p >= 0; --p) {
    TovanicBitmap* b = plugin.load_proc(&io, stream, p, 0, data, nullptr);
    if (b == nullptr) continue;
    Image& im = pages[static_cast<size_t>(p)];
    im = Image(TOVANIC_GetWidth(b), TOVANIC_GetHeight(b));
    for (int y = 0; y < im.h; ++y)
      for (int x = 0; x < im.w; ++x) im.set(x, y, codectest::PixelRgb(b, x, y).r == 0);
    if (p == 0 && dotsPerMetre != nullptr) *dotsPerMetre = TOVANIC_GetDotsPerMeterX(b);
    TOVANIC_Unload(b);
  }
  plugin.close_proc(&io, stream, data);
  TOVANIC_CloseMemory(stream);
  return pages;
}


}  // namespace jbig2test
