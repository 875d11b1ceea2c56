#pragma once
// The operation table (mnemonic -> shared operation instance) and the executor of one line.
// With DecodeTrace on, every executed line is preceded by its trace line and followed by a line
// for each register g[1]-g[31] it changed; the trace text is always in rich-text form.
// Trace lines also go to standard error when the environment variable ZW_DECODE_TRACE_STDERR
// is set (there is no system debugger output here).
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "analyzer/decode/OperationSets.h"

namespace zx {

// Builds the table on the first call; later calls return at once.
void RegisterOperations();
// Runs one line against the packet, appending its text (and trace text) to `out`. The usual case
// (the line's operation known for its mnemonic, no trace) runs inline; the rest goes the long way.
void ExecuteOperationLongWay(dcData& line, Packet& packet, std::string& out);
inline void ExecuteOperation(dcData& line, Packet& packet, std::string& out) {
  if (line.op != nullptr && std::memcmp(line.opFor.data(), line.mnemonic.data(), 4) == 0 && !GetDecodeTrace()) {
    line.op->execute(line, packet, out);
    return;
  }
  ExecuteOperationLongWay(line, packet, out);
}
// The number of mnemonics in the table.
std::size_t RegisteredMnemonicCount();
// The operation under `mnemonic4`, or null.
const dcOp* FindOperation(std::string_view mnemonic4);
// The registrar of the process-wide table (after RegisterOperations), for tests that add
// operations of their own under mnemonics no set uses.
OperationRegistrar& OperationRegistry();

}  // namespace zx
