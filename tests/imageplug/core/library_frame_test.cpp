// Library frame: version, message formatting and callbacks, engine and thread counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imageplug/core/LibraryFrame.h"

namespace {

// One delivered message. The callbacks keep their own copy of the text, because a test reads it
// after TOVANIC_OutputMessageProc has returned. The fixture empties both vectors and registers
// FirstCallback alone before each test, so a test that wants the second callback has to set it
// itself.
struct Received {
  int format;
  std::string text;
};
std::vector<Received> g_first;
std::vector<Received> g_second;

void FirstCallback(int format, const char* message) { g_first.push_back({format, message}); }
// Adds 1000 to the format id so a test can tell which callback ran, although both write to
// g_first: id 3 is recorded as 1003 here and as 3 by FirstCallback.
void OtherCallback(int format, const char* message) { g_first.push_back({format + 1000, message}); }
void SecondCallback(TOVANIC_FORMAT format, const char* message) {
  g_second.push_back({static_cast<int>(format), message});
}

class MessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_first.clear();
    g_second.clear();
    TOVANIC_SetOutputMessage(FirstCallback);
    TOVANIC_SetOutputMessageStdCall(nullptr);
  }
  // The registration is global to the library. Left in place, it would carry over into tests that
  // do not use this fixture.
  void TearDown() override {
    TOVANIC_SetOutputMessage(nullptr);
    TOVANIC_SetOutputMessageStdCall(nullptr);
  }
  std::string Last() { return g_first.empty() ? std::string("<none>") : g_first.back().text; }
};

TEST(LibraryFrame, VersionIsConstant) { EXPECT_EQ(TOVANIC_GetVersionEx(), 14037); }

TEST_F(MessageTest, ConversionsExpandAsDocumented) {
  TOVANIC_OutputMessageProc(-1, "Invalid max value : %d", 70000);
  EXPECT_EQ(Last(), "Invalid max value : 70000");
  TOVANIC_OutputMessageProc(-1, "%X", 255);
  EXPECT_EQ(Last(), "ff");
  // Hex prints a sign and the magnitude, so -16 gives "-10" and not the two's complement fffffff0.
  TOVANIC_OutputMessageProc(-1, "%x", -16);
  EXPECT_EQ(Last(), "-10");
  TOVANIC_OutputMessageProc(-1, "%x", -1);
  EXPECT_EQ(Last(), "-1");
  // Octal follows the same rule: 8 is 10, and -9 is a minus sign followed by 11.
  TOVANIC_OutputMessageProc(-1, "%o|%O", 8, -9);
  EXPECT_EQ(Last(), "10|-11");
  // The smallest int is written as a subtraction because 2147483648 does not fit an int.
  TOVANIC_OutputMessageProc(-1, "%i %D %d", -2147483647 - 1, 0, 2147483647);
  EXPECT_EQ(Last(), "-2147483648 0 2147483647");
  TOVANIC_OutputMessageProc(-1, "100%%");
  EXPECT_EQ(Last(), "100%");
  // Each pair of percent signs gives one, so four give two.
  TOVANIC_OutputMessageProc(-1, "ends in %%%%");
  EXPECT_EQ(Last(), "ends in %%");
  TOVANIC_OutputMessageProc(-1, "trailing %");
  EXPECT_EQ(Last(), "trailing %");
  // The space after '%' is no conversion: only the '%' is dropped, which leaves two spaces in a
  // row.
  TOVANIC_OutputMessageProc(-1, "a % b");
  EXPECT_EQ(Last(), "a  b");
  TOVANIC_OutputMessageProc(-1, "%02x", 5);  // no widths: '%' dropped, "02x" kept
  EXPECT_EQ(Last(), "02x");
  TOVANIC_OutputMessageProc(-1, "[%s][%S]", "abc", nullptr);
  EXPECT_EQ(Last(), "[abc][]");
}

TEST_F(MessageTest, MessageIsCutAt511Characters) {
  const std::string big(600, 'q');
  TOVANIC_OutputMessageProc(-1, "%s", big.c_str());
  EXPECT_EQ(Last(), std::string(511, 'q'));

  // A number that does not fit is cut too, and scanning stops there.
  const std::string head(508, 'a');
  // 508 letters leave room for 3 of the 511 characters, so 123456 is cut to "123" and " tail" is
  // lost.
  TOVANIC_OutputMessageProc(-1, (head + "%d tail").c_str(), 123456);
  EXPECT_EQ(Last(), head + "123");

  // Only the first 512 characters of the format are read.
  std::string longFormat(511, 'b');
  // The '%' becomes character 512 and the 'd' character 513, so the conversion is never seen whole
  // and 7 is not printed.
  longFormat += "%d";
  TOVANIC_OutputMessageProc(-1, longFormat.c_str(), 7);
  EXPECT_EQ(Last(), std::string(511, 'b'));
}

TEST_F(MessageTest, FormatIdReachesBothCallbacks) {
  TOVANIC_SetOutputMessageStdCall(SecondCallback);
  TOVANIC_OutputMessageProc(25, "gif %d", 1);
  ASSERT_EQ(g_first.size(), 1u);
  ASSERT_EQ(g_second.size(), 1u);
  EXPECT_EQ(g_first[0].format, 25);
  EXPECT_EQ(g_second[0].format, 25);
  EXPECT_EQ(g_second[0].text, "gif 1");
  TOVANIC_OutputMessageProc(-1, "core");
  EXPECT_EQ(g_first.back().format, -1);
  EXPECT_EQ(g_second.back().format, -1);
}

TEST_F(MessageTest, RegistrationRules) {
  // Ex(null) keeps the callback held.
  TOVANIC_SetOutputMessageEx(nullptr);
  TOVANIC_OutputMessageProc(-1, "kept");
  EXPECT_EQ(Last(), "kept");
  // Ex(callback) replaces the first callback.
  TOVANIC_SetOutputMessageEx(OtherCallback);
  TOVANIC_OutputMessageProc(3, "other");
  EXPECT_EQ(g_first.back().format, 1003);
  // SetOutputMessage(null) removes it.
  TOVANIC_SetOutputMessage(nullptr);
  // g_first already holds "kept" and "other", so the check compares sizes instead of expecting an
  // empty vector.
  const size_t before = g_first.size();
  TOVANIC_OutputMessageProc(-1, "dropped");
  EXPECT_EQ(g_first.size(), before);
  // StdCall(null) clears the second callback.
  TOVANIC_SetOutputMessageStdCall(SecondCallback);
  TOVANIC_SetOutputMessageStdCall(nullptr);
  TOVANIC_OutputMessageProc(-1, "dropped");
  EXPECT_TRUE(g_second.empty());
}

TEST_F(MessageTest, NullFormatOrNoCallbackDoesNothing) {
  TOVANIC_OutputMessageProc(-1, nullptr);
  EXPECT_TRUE(g_first.empty());
  TOVANIC_SetOutputMessage(nullptr);
  // No callback: the arguments are not read, so a bogus text pointer is harmless.
  TOVANIC_OutputMessageProc(-1, "%s", reinterpret_cast<const char*>(1));
  EXPECT_TRUE(g_first.empty());
}

TEST(LibraryFrame, ThreadCountIsAtLeastOne) {
  EXPECT_EQ(TOVANIC_SetThreadingOptions(0), 1);
  EXPECT_EQ(TovanicGetMaxThread(), 1);
  EXPECT_EQ(TOVANIC_SetThreadingOptions(-5), 1);
  EXPECT_EQ(TOVANIC_SetThreadingOptions(12), 12);
  EXPECT_EQ(TovanicGetMaxThread(), 12);
  // The thread count outlives the test, so it is put back to 1.
  TOVANIC_SetThreadingOptions(1);
}

TEST(LibraryFrame, EngineCountIsNotClamped) {
  const int start = tovanic::EngineCount();
  TOVANIC_Initialize();
  TOVANIC_Initialize();
  TOVANIC_DeInitialize();
  TOVANIC_DeInitialize();
  TOVANIC_DeInitialize();
  // Two calls up and three down end one below the start. The last TOVANIC_Initialize restores the
  // count for other tests.
  EXPECT_EQ(tovanic::EngineCount(), start - 1);
  TOVANIC_Initialize();
}

TEST(LibraryFrame, HostInterfaceExports) {
  EXPECT_EQ(DllMain(nullptr, 1, nullptr), 1);
  TOVANIC_ClearCache();
  unsigned char* block = static_cast<unsigned char*>(leptonica_tovanic_calloc(4, 8));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(block[i], 0);
  leptonica_tovanic_free(block);
  leptonica_tovanic_free(nullptr);
}

}  // namespace
