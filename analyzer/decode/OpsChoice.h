#pragma once
// The decoder-choice operations of the decode scripts.
//
// WHOA offers the candidate decoders of the string table named by its label; the choice goes on
// as the next decoder and is remembered in the run's MarkDict under the key (table name, low 16
// bits of g[gIndex] as a signed number). When asking is not allowed (the decode does not query
// unknown types, the decode is quiet, no chooser is installed, or a chooser is already asking)
// it applies a remembered choice instead. `val` of a WHOA line: the preselected entry in bits
// 0-15, a register to clear (number plus one, 0 for none) in bits 16-20, and the register that
// receives the remembered packet number in the top byte.
//
// MARK remembers entry `val` under the same key without asking.
#include <string>

#include "analyzer/decode/dcOp.h"

namespace zx {

struct dcOpWHOA : dcOp { void execute(dcData&, Packet&, std::string&) const override; };
struct dcOpMARK : dcOp { void execute(dcData&, Packet&, std::string&) const override; };

}  // namespace zx
