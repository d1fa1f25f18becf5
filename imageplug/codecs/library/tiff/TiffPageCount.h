// Counting the directories (pages) of a TIFF file.
#pragma once

#include <tiffio.h>

#include <cstdint>

namespace tovanic::tiffcodec {

// Walks the directory chain from the header's first offset through the handle's client
// procedures (32- or 64-bit offsets, 2- or 8-byte entry counts, 12- or 20-byte entries),
// counting directories until a next offset of 0; *broken stays false. When a directory
// cannot be reached (an offset beyond the stream, a loop, an unreadable count), *broken is set
// and the result is 1 plus the number of successful TIFFReadDirectory calls made from the
// handle's current directory (which moves the handle).
int TIFFNumberOfDirectoriesEx(TIFF* tif, bool* broken);

// The field type stored in the file for the tag's entry of the directory at the given offset
// (read through the handle's client procedures; libtiff converts values to its own field
// types and does not tell). False when the directory cannot be read or lacks the tag.
bool DirectoryEntryType(TIFF* tif, uint64_t directory, uint16_t tag, uint16_t* type);

}  // namespace tovanic::tiffcodec
