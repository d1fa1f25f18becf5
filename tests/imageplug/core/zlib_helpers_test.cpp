// zlib helpers: CRC-32 against Python's zlib, round trips with Python's zlib in both
// directions, growth and truncated-input paths, refused sizes and a robustness sweep.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "imageplug/core/LibraryFrame.h"
#include "imageplug/core/ZLibHelpers.h"
#include "support/tn_test_support.h"

namespace {

// Record is handed over as a plain function with no context argument, so what it captures has to
// live in a global. The text is copied into a std::string, so the entry does not depend on the
// message buffer afterwards.
std::vector<std::pair<int, std::string>> g_messages;
void Record(int format, const char* text) { g_messages.push_back({format, text}); }

// Compressible data: short random runs over a small alphabet.
std::vector<uint8_t> Compressible(size_t n, uint64_t seed) {
  tntest::Rng rng(seed);
  std::vector<uint8_t> v;
  while (v.size() < n) {
    const uint8_t b = static_cast<uint8_t>('a' + rng.below(6));
    const size_t run = 1 + rng.below(40);
    // The second condition cuts the last run short, so the result has exactly n bytes; the tests
    // compare decompressed lengths against that count.
    for (size_t i = 0; i < run && v.size() < n; ++i) v.push_back(b);
  }
  return v;
}

std::vector<uint8_t> Random(size_t n, uint64_t seed) {
  tntest::Rng rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng.next());
  return v;
}

std::vector<uint8_t> Compress(const std::vector<uint8_t>& data, int level = 6) {
  // Room for data that does not shrink: the input plus one percent plus 64 bytes, so 50000 bytes
  // get 50564.
  std::vector<uint8_t> out(data.size() + data.size() / 100 + 64);
  const uint32_t n = TOVANIC_ZLibCompress(out.data(), static_cast<uint32_t>(out.size()),
                                          data.data(), static_cast<uint32_t>(data.size()), level);
  // The returned count trims the spare room. A failed compression returns 0 and so gives an empty
  // vector, which the calling tests would notice as a failed decompression.
  out.resize(n);
  return out;
}

TEST(ZLibHelpers, Crc32EqualsPythonZlib) {
  // The empty and one-byte inputs are the edge cases: both split into a first half of length 0
  // further down.
  std::vector<std::vector<uint8_t>> inputs = {{}, {'a'}, Random(1, 1), Random(1000, 2),
                                              Compressible(70000, 3)};
  std::string script = "import zlib,sys\n";
  for (size_t i = 0; i < inputs.size(); ++i) {
    const std::string path = tntest::TempPath("crc" + std::to_string(i) + ".bin");
    tntest::WriteFile(path, inputs[i]);
    // Each input prints one line with two numbers, the CRC from the default start and the CRC
    // continued from 0x12345678. The loop below reads them back in the same order as the inputs.
    script += "d=open('" + path + "','rb').read(); print(zlib.crc32(d), zlib.crc32(d, 0x12345678))\n";
  }
  const std::string py = tntest::TempPath("crc.py");
  tntest::WriteFile(py, script);
  int status = -1;
  const std::string out = tntest::RunOutput(std::string(tntest::kPython) + " " + py, &status);
  ASSERT_EQ(status, 0);
  std::istringstream lines(out);
  for (const auto& in : inputs) {
    uint64_t plain = 0, continued = 0;
    ASSERT_TRUE(lines >> plain >> continued);
    // An empty vector may hand out a null pointer, and zlib's crc32 answers a null buffer with the
    // initial value 0. The continued case expects 0x12345678 back for no data, so a non-null
    // pointer of length 0 is passed.
    const uint8_t* p = in.empty() ? reinterpret_cast<const uint8_t*>("") : in.data();
    EXPECT_EQ(TOVANIC_ZLibCRC32(0, p, static_cast<uint32_t>(in.size())), plain);
    EXPECT_EQ(TOVANIC_ZLibCRC32(0x12345678, p, static_cast<uint32_t>(in.size())), continued);
    // Continuing over two halves gives the CRC of the whole.
    const uint32_t half = static_cast<uint32_t>(in.size() / 2);
    // For the one-byte input half is 0, so the first call covers nothing and the second covers the
    // whole byte.
    const uint32_t first = TOVANIC_ZLibCRC32(0, p, half);
    EXPECT_EQ(TOVANIC_ZLibCRC32(first, p + half, static_cast<uint32_t>(in.size()) - half), plain);
  }
}

TEST(ZLibHelpers, RoundTripsWithPythonBothWays) {
  const std::vector<uint8_t> data = Compressible(50000, 7);
  const std::string raw = tntest::TempPath("zl_raw.bin");
  const std::string ours = tntest::TempPath("zl_ours.z");
  const std::string theirs = tntest::TempPath("zl_theirs.z");
  tntest::WriteFile(raw, data);
  // Level 9 here and level 1 in the script, so neither direction depends on the default level.
  tntest::WriteFile(ours, Compress(data, 9));
  const std::string script =
      "import zlib\nraw=open('" + raw + "','rb').read()\n"
      "assert zlib.decompress(open('" + ours + "','rb').read())==raw\n"
      "open('" + theirs + "','wb').write(zlib.compress(raw,1))\n";
  const std::string py = tntest::TempPath("zl.py");
  tntest::WriteFile(py, script);
  // A failed assert in the script ends Python with a nonzero status, so this line checks our
  // compressed stream. It must also come before the read below, because the script writes that
  // file.
  ASSERT_EQ(tntest::Run(std::string(tntest::kPython) + " " + py), 0);
  const std::vector<uint8_t> z = tntest::ReadFile(theirs);
  std::vector<uint8_t> buffer(data.size());
  int status = -1;
  uint32_t length = 0;
  uint8_t* out = TOVANIC_ZLibDecompress(z.data(), static_cast<uint32_t>(z.size()), buffer.data(),
                                        static_cast<int>(buffer.size()), &status, &length);
  // The buffer has exactly the needed size, so the caller's pointer comes back and there is
  // nothing to free.
  EXPECT_EQ(out, buffer.data());
  EXPECT_EQ(status, 0);
  EXPECT_EQ(length, data.size());
  EXPECT_EQ(buffer, data);
}

TEST(ZLibHelpers, DecompressionBuffersAndGrowth) {
  // The first input expands to many times its stream size, while the random one is about as long
  // as its stream, so both growing a lot and growing little are covered.
  for (const auto& data : {Compressible(40000, 11), Random(3000, 12)}) {
    const std::vector<uint8_t> z = Compress(data);
    const uint32_t zn = static_cast<uint32_t>(z.size());
    int status = -1;
    uint32_t length = 0;

    // No buffer, no expected size: a block grown as needed.
    uint8_t* block = TOVANIC_ZLibDecompress(z.data(), zn, nullptr, 0, &status, &length);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(length, data.size());
    EXPECT_EQ(0, memcmp(block, data.data(), length));
    // A block that the function allocates belongs to the caller and is released with free, not
    // delete.
    free(block);

    // The caller's buffer is too small: a new block with the full output; the caller's
    // buffer is never written past its size.
    std::vector<uint8_t> small(1000 + 16, 0xCD);
    // Only 1000 of the 1016 bytes are announced; the last 16 are guard bytes that must keep their
    // 0xCD fill.
    block = TOVANIC_ZLibDecompress(z.data(), zn, small.data(), 1000, &status, &length);
    ASSERT_NE(block, nullptr);
    EXPECT_NE(block, small.data());
    EXPECT_EQ(status, 0);
    ASSERT_EQ(length, data.size());
    EXPECT_EQ(0, memcmp(block, data.data(), length));
    for (int i = 1000; i < 1016; ++i) EXPECT_EQ(small[i], 0xCD);
    free(block);

    // Exact and larger buffers come back as the caller's.
    for (size_t room : {data.size(), data.size() + 100}) {
      std::vector<uint8_t> big(room, 0);
      uint8_t* out = TOVANIC_ZLibDecompress(z.data(), zn, big.data(), static_cast<int>(room),
                                            &status, &length);
      EXPECT_EQ(out, big.data());
      EXPECT_EQ(length, data.size());
      EXPECT_EQ(0, memcmp(big.data(), data.data(), data.size()));
    }

    // A block of the expected size when the caller gives none.
    block = TOVANIC_ZLibDecompress(z.data(), zn, nullptr, static_cast<int>(data.size()), &status,
                                   &length);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(length, data.size());
    EXPECT_EQ(0, memcmp(block, data.data(), length));
    free(block);
  }
}

TEST(ZLibHelpers, TruncatedAndDamagedStreamsGiveWhatWasProduced) {
  const std::vector<uint8_t> data = Compressible(30000, 21);
  const std::vector<uint8_t> z = Compress(data);
  int status = -1;
  uint32_t length = 1;
  std::vector<uint8_t> buffer(data.size());
  // Only the first half of the stream is passed, with a buffer that would hold the full output.
  uint8_t* out = TOVANIC_ZLibDecompress(z.data(), static_cast<uint32_t>(z.size() / 2),
                                        buffer.data(), static_cast<int>(buffer.size()), &status,
                                        &length);
  EXPECT_EQ(out, buffer.data());
  // A cut stream still reports status 0, so a caller can recognise it only by a length shorter
  // than expected.
  EXPECT_EQ(status, 0);
  EXPECT_GT(length, 0u);
  EXPECT_LT(length, data.size());
  EXPECT_EQ(0, memcmp(buffer.data(), data.data(), length));

  // The zlib header check fails at once: the low four bits of the first byte should be 8 for
  // deflate but are 1, so no output is produced.
  const uint8_t garbage[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  out = TOVANIC_ZLibDecompress(garbage, 8, nullptr, 0, &status, &length);
  // Even with no output the result is a real block, not null, and it has to be freed.
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(length, 0u);
  free(out);
}

TEST(ZLibHelpers, RefusedSizes) {
  const std::vector<uint8_t> z = Compress(Compressible(5000, 31));
  std::vector<uint8_t> buffer(64, 0x5A);
  int status = -1;
  // A nonzero start value shows that a refusal writes 0 to the length and does not leave it
  // untouched.
  uint32_t length = 7;
  // A negative expected size is refused before zlib sees the caller's buffer.
  EXPECT_EQ(TOVANIC_ZLibDecompress(z.data(), static_cast<uint32_t>(z.size()), buffer.data(), -1,
                                   &status, &length),
            nullptr);
  EXPECT_EQ(status, 3);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(buffer, std::vector<uint8_t>(64, 0x5A));
  // The lowest 32-bit value is tried as well, where negating the size would overflow.
  EXPECT_EQ(TOVANIC_ZLibDecompress(z.data(), static_cast<uint32_t>(z.size()), nullptr, INT32_MIN,
                                   &status, &length),
            nullptr);
  EXPECT_EQ(status, 3);
  // 1 GiB of source without an expected size (the source is not read).
  EXPECT_EQ(TOVANIC_ZLibDecompress(z.data(), 0x40000000u, nullptr, 0, &status, &length), nullptr);
  EXPECT_EQ(status, 3);
  // Without an expected size the caller's buffer has no known room: it is left alone and
  // the output goes into a new block.
  std::vector<uint8_t> unsized(16, 0x5A);
  uint8_t* block = TOVANIC_ZLibDecompress(z.data(), static_cast<uint32_t>(z.size()),
                                          unsized.data(), 0, &status, &length);
  ASSERT_NE(block, nullptr);
  EXPECT_NE(block, unsized.data());
  EXPECT_EQ(length, 5000u);
  EXPECT_EQ(unsized, std::vector<uint8_t>(16, 0x5A));
  free(block);
  // With an expected size the same claim is not refused up front (a short real stream).
  uint8_t* out = TOVANIC_ZLibDecompress(z.data(), static_cast<uint32_t>(z.size()), nullptr, 5000,
                                        &status, &length);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(length, 5000u);
  free(out);
}

TEST(ZLibHelpers, CompressIntoTooSmallADestinationReportsTheZlibText) {
  g_messages.clear();
  // The callback is global state, so it is removed again at the end; otherwise later tests would
  // add to g_messages.
  TOVANIC_SetOutputMessage(Record);
  // Random bytes do not compress, so 2000 of them cannot fit the 100 bytes offered.
  const std::vector<uint8_t> data = Random(2000, 41);
  std::vector<uint8_t> small(100);
  EXPECT_EQ(TOVANIC_ZLibCompress(small.data(), 100, data.data(), 2000, 6), 0u);
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0].first, -1);
  EXPECT_EQ(g_messages[0].second, "Zlib error : buffer error");
  // An invalid level is a failure without a message.
  std::vector<uint8_t> big(4000);
  // The destination has ample room, which leaves the level as the only reason to fail; zlib
  // accepts levels up to 9.
  EXPECT_EQ(TOVANIC_ZLibCompress(big.data(), 4000, data.data(), 2000, 42), 0u);
  EXPECT_EQ(g_messages.size(), 1u);
  TOVANIC_SetOutputMessage(nullptr);
}

TEST(ZLibHelpers, RobustAgainstPrefixesAndFlips) {
  const std::vector<uint8_t> data = Compressible(4000, 51);
  const std::vector<uint8_t> z = Compress(data);
  tntest::Rng rng(52);
  // Smaller than the 4000 bytes of output, so short prefixes finish in this buffer and longer ones
  // move to a new block.
  std::vector<uint8_t> buffer(600);
  for (size_t n = 0; n <= z.size(); ++n) {
    // A copy of exactly n bytes, so that a memory checker sees a read past the prefix, which would
    // go unnoticed inside z.
    std::vector<uint8_t> prefix(z.begin(), z.begin() + static_cast<long>(n));
    int status = -1;
    uint32_t length = 0;
    uint8_t* out = TOVANIC_ZLibDecompress(prefix.data(), static_cast<uint32_t>(n), buffer.data(),
                                          600, &status, &length);
    ASSERT_NE(out, nullptr);
    ASSERT_LE(length, data.size());
    ASSERT_EQ(0, memcmp(out, data.data(), length));
    // The result is either the caller's buffer or a new block, and only the block may be freed.
    if (out != buffer.data()) free(out);
  }
  for (int round = 0; round < 1500; ++round) {
    std::vector<uint8_t> damaged = z;
    // Each step flips one bit of one byte. Two of the three may hit the same bit and cancel out,
    // so a round can end with fewer changes.
    for (int k = 0; k < 3; ++k) damaged[rng.below(static_cast<uint32_t>(damaged.size()))] ^= 1u << rng.below(8);
    int status = -1;
    uint32_t length = 0;
    // The output of a damaged stream is not compared with anything; the rounds only require that
    // the call returns and its block can be freed.
    uint8_t* out = TOVANIC_ZLibDecompress(damaged.data(), static_cast<uint32_t>(damaged.size()),
                                          nullptr, 0, &status, &length);
    if (out != nullptr) free(out);
  }
}

}  // namespace
