// The page count: a walk of the directory chain over the client procedures, falling back to
// reading directories with libtiff when the chain is damaged.
#include "imageplug/codecs/library/tiff/TiffPageCount.h"

#include <cstdint>
#include <cstdio>
#include <new>
#include <unordered_set>
#include <vector>

#include "imageplug/codecs/library/tiff/TiffClientIO.h"
#include "imageplug/codecs/library/tiff/TiffPlugin.h"

namespace tovanic::tiffcodec {

namespace {

// Reads n bytes at offset through the client procedures (as libtiff would see them).
bool ReadAt(thandle_t data, uint64_t offset, void* out, tmsize_t n) {
  if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
  if (tiff_client_seek(data, offset, SEEK_SET) != offset) return false;
  return tiff_client_read(data, out, n) == n;
}

uint64_t Field(const uint8_t* p, int bytes, bool bigEndian) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) {
    const int at = bigEndian ? i : bytes - 1 - i;
    v = (v << 8) | p[at];
  }
  return v;
}

// Directories of an intact chain, or -1 when the chain cannot be followed to its end.
int64_t WalkChain(thandle_t data) {
  const uint64_t size = tiff_client_size(data);
  uint8_t head[16] = {};
  if (!ReadAt(data, 0, head, 8)) return -1;
  bool bigEndian;
  if (head[0] == 'I' && head[1] == 'I') {
    bigEndian = false;
  } else if (head[0] == 'M' && head[1] == 'M') {
    bigEndian = true;
  } else {
    return -1;
  }
  const uint64_t version = Field(head + 2, 2, bigEndian);
  bool big;
  uint64_t offset;
  if (version == 42) {
    big = false;
    offset = Field(head + 4, 4, bigEndian);
  } else if (version == 43) {
    if (!ReadAt(data, 0, head, 16) || Field(head + 4, 2, bigEndian) != 8) return -1;
    big = true;
    offset = Field(head + 8, 8, bigEndian);
  } else {
    return -1;
  }
  const int countBytes = big ? 8 : 2;
  const int offsetBytes = big ? 8 : 4;
  const uint64_t entryBytes = big ? 20 : 12;

  std::unordered_set<uint64_t> seen;
  int64_t directories = 0;
  while (offset != 0) {
    if (offset >= size || !seen.insert(offset).second) return -1;
    uint8_t field[8];
    if (!ReadAt(data, offset, field, countBytes)) return -1;
    const uint64_t entries = Field(field, countBytes, bigEndian);
    // libtiff's own limit on the entry count of a BigTIFF directory
    if (big && entries > 0xFFFF) return -1;
    const uint64_t next = offset + static_cast<uint64_t>(countBytes) + entries * entryBytes;
    if (next >= size || !ReadAt(data, next, field, offsetBytes)) return -1;
    offset = Field(field, offsetBytes, bigEndian);
    ++directories;
  }
  return directories;
}

}  // namespace

bool DirectoryEntryType(TIFF* tif, uint64_t directory, uint16_t tag, uint16_t* type) {
  thandle_t data = TIFFClientdata(tif);
  const bool bigEndian = TIFFIsBigEndian(tif) != 0;
  const bool big = TIFFIsBigTIFF(tif) != 0;
  const int countBytes = big ? 8 : 2;
  const uint64_t entryBytes = big ? 20 : 12;
  uint8_t field[8];
  if (!ReadAt(data, directory, field, countBytes)) return false;
  const uint64_t entries = Field(field, countBytes, bigEndian);
  if (entries > 0xFFFF) return false;
  // Entries are sorted by tag in well-formed files, but not in every file: read them all.
  const uint64_t bytes = entries * entryBytes;
  std::vector<uint8_t> table(static_cast<size_t>(bytes));
  if (bytes == 0 || !ReadAt(data, directory + static_cast<uint64_t>(countBytes), table.data(),
                            static_cast<tmsize_t>(bytes)))
    return false;
  for (uint64_t i = 0; i < entries; ++i) {
    const uint8_t* entry = table.data() + i * entryBytes;
    if (Field(entry, 2, bigEndian) == tag) {
      *type = static_cast<uint16_t>(Field(entry + 2, 2, bigEndian));
      return true;
    }
  }
  return false;
}

int TIFFNumberOfDirectoriesEx(TIFF* tif, bool* broken) {
  *broken = false;
  int64_t walked = -1;
  try {
    walked = WalkChain(TIFFClientdata(tif));
  } catch (const std::bad_alloc&) {
    walked = -1;
  }
  if (walked >= 0) return walked > INT32_MAX ? INT32_MAX : static_cast<int>(walked);
  *broken = true;
  int count = 1;
  while (TIFFReadDirectory(tif) && count < INT32_MAX) ++count;
  return count;
}

int PageCount(TovanicIO* io, void* handle, void* data) {
  TiffClientData* client = static_cast<TiffClientData*>(data);
  if (client == nullptr || client->tiff == nullptr) return 0;
  bool broken = false;
  const int count = TIFFNumberOfDirectoriesEx(client->tiff, &broken);
  if (broken) {
    // The fallback moved the handle: a fresh one starts at the first directory again.
    client->io->seek_proc(client->handle, 0, SEEK_SET);
    TIFF* fresh = OpenClient(client, "r");
    if (fresh != nullptr) {
      TIFFClose(client->tiff);
      client->tiff = fresh;
    }
  }
  return count;
}

}  // namespace tovanic::tiffcodec
