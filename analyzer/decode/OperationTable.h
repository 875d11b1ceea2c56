#pragma once
// The operation table (mnemonic -> shared operation instance) and the executor of one line.
// With DecodeTrace on, every executed line is preceded by its trace line and followed by a line
// for each register g[1]-g[31] it changed; the trace text is always in rich-text form.
// Trace lines also go to standard error when the environment variable ZW_DECODE_TRACE_STDERR
// is set (there is no system debugger output here).
#include <cstddef>
#include <string>
#include <string_view>

#include "analyzer/decode/OperationSets.h"

namespace zx {

// Builds the table on the first call; later calls return at once.
void RegisterOperations();
// Runs one line against the packet, appending its text (and trace text) to `out`.
void ExecuteOperation(dcData& line, Packet& packet, std::string& out);
// The number of mnemonics in the table.
std::size_t RegisteredMnemonicCount();
// The operation under `mnemonic4`, or null.
const dcOp* FindOperation(std::string_view mnemonic4);
// The registrar of the process-wide table (after RegisterOperations), for tests that add
// operations of their own under mnemonics no set uses.
OperationRegistrar& OperationRegistry();

}  // namespace zx
