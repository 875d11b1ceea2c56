#pragma once
// Test support for the control and choice operations: operation lines built in code (the fields
// a script line would give) and run through the executor against a packet.
#include <cstdint>
#include <string>
#include <string_view>

#include "analyzer/decode/DecodeState.h"
#include "analyzer/decode/OperationLine.h"
#include "analyzer/decode/OperationTable.h"

namespace zx::testing {

// A line as the parser reads "MNEM val globals data label text;".
inline dcData OpLine(std::string_view mnemonic, std::int32_t val = 0, std::uint8_t globals = 0,
                     std::string label = {}, std::uint8_t data = 0, std::uint8_t labelByte = 0) {
  dcData line;
  for (std::size_t i = 0; i < 4 && i < mnemonic.size(); ++i) line.mnemonic[i] = mnemonic[i];
  line.val = val;
  SetLineBytes(line, globals, data, labelByte);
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
