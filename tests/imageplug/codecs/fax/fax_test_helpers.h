// Fixtures of the fax decoder tests: bitonal pages, their CCITT strips as libtiff codes
// them (pnmtotiff, then tiffcp, then the strip lifted out of the TIFF), and the rows the
// decoder must give for a page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace faxtest {

// A bitonal page, one byte per pixel, 1 black.
struct Page {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> black;
  uint8_t& at(int x, int y) { return black[static_cast<size_t>(y) * width + x]; }
};

Page BlankPage(int width, int height);
// Writes the page as a binary PBM into the test folder; returns its path.
std::string WritePbm(const Page& page, const std::string& name);
// Reads a PBM written by netpbm (pbmtext and the like).
bool ReadPbm(const std::string& path, Page* page);

// Random pages: alternating runs whose lengths mix short, medium and page-wide ones.
Page RandomRunsPage(int width, int height, uint64_t seed);
// Rows that change a little from one row to the next (shapes with slanted edges), the
// material of two-dimensional coding: vertical modes of every offset, pass modes.
Page DriftingShapesPage(int width, int height, uint64_t seed);

// One coded strip and the image geometry and coding options of its TIFF.
struct Strip {
  int width = 0;
  int height = 0;
  int compression = 0;
  uint32_t group3Options = 0;
  std::vector<uint8_t> data;
};
// Strip offset and byte count of the first image of a classic TIFF, read from its IFD.
bool ReadTiffStrip(const std::vector<uint8_t>& tiff, Strip* strip);
// pnmtotiff -miniswhite, then tiffcp -c <compression> into one strip.
bool EncodeWithTiffcp(const std::string& pbmPath, const std::string& compression, Strip* strip);

// Byte length of a decoded row: the row padded to 32 bits.
uint32_t RowPitch(int columns);
// The rows the decoder gives for the page: set bits white, padding white.
std::vector<uint8_t> ExpectedRows(const Page& page, uint32_t pitch);

// Rows of '#' (black) and '.' (white) of the first columns pixels of each row.
std::string RowsAsText(const std::vector<uint8_t>& rows, uint32_t pitch, int columns, int height);
// First differing pixel between two decoded row buffers, as "row r, column c", or "".
std::string FirstDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want,
                            uint32_t pitch, int columns, int height);

}  // namespace faxtest
