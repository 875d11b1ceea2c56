#pragma once
// Running single operation lines against a packet, for the tests of the field, record and
// checksum operations: a line is built from a mnemonic, value, register and label and executed
// through the operation table, as a decoder run would.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/decode/OperationTable.h"
#include "analyzer/decode/tests/EngineSupport.h"

namespace zx::testing {

struct LineSpec {
  std::string_view mnemonic;
  std::int32_t val = 0;
  std::uint8_t gIndex = 1;
  std::string label = "L ";
  std::uint8_t dataCol = 0;
};

inline dcData MakeLine(const LineSpec& spec, Packet& packet) {
  dcData line;
  for (std::size_t i = 0; i < 4 && i < spec.mnemonic.size(); ++i) line.mnemonic[i] = spec.mnemonic[i];
  line.val = spec.val;
  line.gIndex = spec.gIndex;
  line.label = spec.label;
  line.dataCol = spec.dataCol;
  line.packet = &packet;
  return line;
}

// Bytes from text: "a5 5a" (hexadecimal pairs, blanks ignored).
inline std::vector<std::uint8_t> HexBytes(std::string_view text) {
  std::vector<std::uint8_t> out;
  int high = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  return out;
}

inline std::vector<std::uint8_t> TextBytes(std::string_view text) { return {text.begin(), text.end()}; }

// The text one line appends.
inline std::string RunLine(Packet& packet, const LineSpec& spec) {
  dcData line = MakeLine(spec, packet);
  std::string out;
  ExecuteOperation(line, packet, out);
  return out;
}

class OpsTest : public DecodeFixture {
 protected:
  void SetUp() override {
    DecodeFixture::SetUp();
    DecodeState().rtf = false;
  }
  static std::int32_t G(int i) { return DecodeState().g[static_cast<std::size_t>(i)]; }
  static void SetG(int i, std::int32_t v) { DecodeState().g[static_cast<std::size_t>(i)] = v; }
};

}  // namespace zx::testing
