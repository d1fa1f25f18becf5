// Data lengths of the QuickDraw picture opcodes 0x00 to 0xA1: the bytes that follow the
// opcode, or -1 when a 16-bit length word follows and gives them.
#pragma once

namespace tovanic::pict {

inline constexpr int kOpcodeLengths[0xA2] = {
     0,  0,  8,  2,  1,  2,  4,  4,  2,  8,  8,  4,  4,  2,  4,  4,  // 0x00
     8,  1,  0,  0,  0,  2,  2,  0,  0,  0,  6,  6,  0,  6,  0,  6,  // 0x10
     8,  4,  6,  2, -1, -1, -1, -1,  0,  0,  0,  0, -1, -1, -1, -1,  // 0x20
     8,  8,  8,  8,  8,  8,  8,  8,  0,  0,  0,  0,  0,  0,  0,  0,  // 0x30
     8,  8,  8,  8,  8,  8,  8,  8,  0,  0,  0,  0,  0,  0,  0,  0,  // 0x40
     8,  8,  8,  8,  8,  8,  8,  8,  0,  0,  0,  0,  0,  0,  0,  0,  // 0x50
    12, 12, 12, 12, 12, 12, 12, 12,  4,  4,  4,  4,  4,  4,  4,  4,  // 0x60
     0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  // 0x70
     0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  // 0x80
     0,  0, -1, -1, -1, -1, -1, -1,  0,  0,  0, -1, -1, -1, -1, -1,  // 0x90
     2,  0,  // 0xA0
};

}  // namespace tovanic::pict
