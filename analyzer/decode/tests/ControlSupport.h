#pragma once
// Test support for the control and choice operations: operation lines built in code (the fields
// a script line would give) and run through the executor against a packet.
#include <cstdint>
#include <string>
#include <string_view>

#include "analyzer/decode/DecodeState.h"
#include "analyzer/decode/OperationTable.h"

namespace zx::testing {

// A line as the parser reads "MNEM val globals data label text;".
inline dcData OpLine(std::string_view mnemonic, std::int32_t val = 0, std::uint8_t globals = 0,
                     std::string label = {}, std::uint8_t data = 0, std::uint8_t labelByte = 0) {
  dcData line;
  for (std::size_t i = 0; i < 4 && i < mnemonic.size(); ++i) line.mnemonic[i] = mnemonic[i];
  line.val = val;
  line.gflag2 = (globals >> 7) & 1;
  line.gflag1 = (globals >> 6) & 1;
  line.gflag0 = (globals >> 5) & 1;
  line.gIndex = globals & 0x1F;
  line.dataCol = (data >> 4) & 0xF;
  line.dataStyle = data & 0xF;
  line.labelNewline = (labelByte >> 7) & 1;
  line.labelCol = (labelByte >> 4) & 7;
  line.labelStyle = labelByte & 0xF;
  line.label = std::move(label);
  return line;
}

// Runs the line through the executor; its text.
inline std::string Exec(dcData line, Packet& packet) {
  line.packet = &packet;
  std::string out;
  ExecuteOperation(line, packet, out);
  return out;
}

}  // namespace zx::testing
