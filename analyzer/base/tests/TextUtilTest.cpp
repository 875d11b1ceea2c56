// The EBCDIC table against code page 037 as the C library knows it, high-byte replacement and
// cutting UTF-8 text by characters.

#include "analyzer/base/TextUtil.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zx {
namespace {

unsigned Out(unsigned byte) { return static_cast<unsigned char>(EbcdicToAscii(static_cast<std::uint8_t>(byte))); }

TEST(TextUtilTest, EbcdicSpotChecks) {
  EXPECT_EQ(EbcdicToAscii(0xC1), 'A');
  EXPECT_EQ(EbcdicToAscii(0xF0), '0');
  EXPECT_EQ(EbcdicToAscii(0x00), '.');
  EXPECT_EQ(EbcdicToAscii(0x5B), '$');
  EXPECT_EQ(EbcdicToAscii(0x40), ' ');
  EXPECT_EQ(EbcdicToAscii(0x81), 'a');
  EXPECT_EQ(EbcdicToAscii(0xE9), 'Z');
  EXPECT_EQ(EbcdicToAscii(0x7F), '"');
  EXPECT_EQ(EbcdicToAscii(0xFF), '.');
  // The accented letters come out as OEM bytes above 0x7F.
  EXPECT_EQ(Out(0x59), 0xA7u);
  EXPECT_EQ(Out(0xDF), 0xD8u);
  EXPECT_EQ(Out(0xEF), 0xCDu);
}

TEST(TextUtilTest, EbcdicWholeTable) {
  // FNV-1a of the 256 outputs in byte order, and two counts, taken from the table as written.
  std::uint32_t hash = 0x811C9DC5u;
  unsigned sum = 0;
  unsigned stops = 0;
  for (unsigned b = 0; b < 256; ++b) {
    hash = (hash ^ Out(b)) * 0x01000193u;
    sum += Out(b);
    if (Out(b) == 0x2Eu) ++stops;
  }
  EXPECT_EQ(hash, 0x6ECBCFA1u);
  EXPECT_EQ(sum, 17954u);
  EXPECT_EQ(stops, 140u);
}

// The character code page 037 gives for an EBCDIC byte, when it is printable ASCII.
std::optional<char> Cp037Ascii(iconv_t cd, unsigned byte) {
  char in = static_cast<char>(byte);
  char out[8] = {};
  char* inPtr = &in;
  char* outPtr = out;
  std::size_t inLeft = 1;
  std::size_t outLeft = sizeof out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) return std::nullopt;
  if (sizeof out - outLeft != 1) return std::nullopt;  // not ASCII
  const auto c = static_cast<unsigned char>(out[0]);
  if (c < 0x20 || c > 0x7E) return std::nullopt;
  return static_cast<char>(c);
}

TEST(TextUtilTest, EbcdicAgreesWithCodePage037) {
  const iconv_t cd = iconv_open("UTF-8", "IBM037");
  if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "the C library has no IBM037 converter";
  // The characters that differ between the national EBCDIC variants are shown as a full stop.
  const std::string_view variants = "|!`~^[]{}\\";
  unsigned letters = 0;
  unsigned digits = 0;
  for (unsigned b = 0; b < 256; ++b) {
    const std::optional<char> expected = Cp037Ascii(cd, b);
    const unsigned got = Out(b);
    if (expected) {
      if (variants.find(*expected) != std::string_view::npos) {
        EXPECT_EQ(got, 0x2Eu) << std::hex << b;
      } else {
        EXPECT_EQ(got, static_cast<unsigned char>(*expected)) << std::hex << b;
      }
      if ((*expected >= 'A' && *expected <= 'Z') || (*expected >= 'a' && *expected <= 'z')) ++letters;
      if (*expected >= '0' && *expected <= '9') ++digits;
    } else if (got >= 0x20 && got <= 0x7E) {
      // No printable ASCII character in code page 037: only the full stop may stand for it.
      EXPECT_EQ(got, 0x2Eu) << std::hex << b;
    }
  }
  EXPECT_EQ(letters, 52u);
  EXPECT_EQ(digits, 10u);
  iconv_close(cd);
}

TEST(TextUtilTest, ReplaceHighCharsKeeps0x80) {
  std::string all;
  for (unsigned b = 0; b < 256; ++b) all += static_cast<char>(b);
  ReplaceHighChars(all, '?');
  ASSERT_EQ(all.size(), 256u);
  for (unsigned b = 0; b < 256; ++b) {
    const unsigned expected = b > 0x80 ? '?' : b;
    EXPECT_EQ(static_cast<unsigned char>(all[b]), expected) << b;
  }
  std::string empty;
  ReplaceHighChars(empty, '?');
  EXPECT_EQ(empty, "");
}

}  // namespace
}  // namespace zx
