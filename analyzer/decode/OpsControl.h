#pragma once
// The control operations of the decode scripts: register loads that do not move the read
// position, register arithmetic, the five tests in their three forms (S sets the condition flag,
// T names the next decoder, C writes conditional text), the other branches (string-table
// dispatch, sub-decoder chains, return), loops over the rest of a decoder, read-position moves,
// line skipping, and the trace switch.
//
// Register arithmetic is signed 32-bit and wraps around (computed on unsigned values, so it is
// never undefined). Errors a script can make are written into the decode text and leave the
// target register as it was:
//   - a division by zero gives "DIVG: division by zero\r\n" (the most negative value divided
//     by -1 wraps to itself, like the other operations);
//   - with bit 7 of the globals byte set, MOVE to DIVG and NOTG take `val` as a register
//     number; one outside 0-31 gives "<mnemonic>: no register <val>\r\n".
// GWRD and GLNG short of bytes store 0xFFFF for each word that lacks a byte, and leave the
// packet stream in error, so the running decoder ends after them.
// INCR, DECR and SEEK to a position outside the captured bytes (below 0 included) leave the
// read position at the end of the captured bytes: no data is left to read.
//
// TYPE tests the Ethernet type word; in the Token Ring edition it does nothing.
#include <memory>
#include <string>

#include "analyzer/decode/dcOp.h"

namespace zx {

// Register loads.
struct dcOpGBIT : dcOp { void execute(dcData&, Packet&, std::string&) const override; };
struct dcOpGBYT : dcOp { void execute(dcData&, Packet&, std::string&) const override; };
struct dcOpGWRD : dcOp { void execute(dcData&, Packet&, std::string&) const override; };
struct dcOpGLNG : dcOp { void execute(dcData&, Packet&, std::string&) const override; };

// Tests that set the condition flag.
struct dcOpSEQU : dcOp { void execute(dcData&, Packet&, std::string&) const override; };
struct dcOpSNEQ : dcOp { void execute(dcData&, Packet&, std::string&) const override; };
struct dcOpSGTE : dcOp { void execute(dcData&, Packet&, std::string&) const override; };
struct dcOpSLTE : dcOp { void execute(dcData&, Packet&, std::string&) const override; };
struct dcOpSBIT : dcOp { void execute(dcData&, Packet&, std::string&) const override; };

// Register arithmetic.
struct dcOpMOVE : dcOp { void execute(dcData&, Packet&, std::string&) const override; };
struct dcOpANDG : dcOp { void execute(dcData&, Packet&, std::string&) const override; };
struct dcOpORRG : dcOp { void execute(dcData&, Packet&, std::string&) const override; };
struct dcOpNOTG : dcOp { void execute(dcData&, Packet&, std::string&) const override; };
struct dcOpADDG : dcOp { void execute(dcData&, Packet&, std::string&) const override; };
struct dcOpSUBG : dcOp { void execute(dcData&, Packet&, std::string&) const override; };
struct dcOpMULG : dcOp { void execute(dcData&, Packet&, std::string&) const override; };
struct dcOpDIVG : dcOp { void execute(dcData&, Packet&, std::string&) const override; };

// Branches.
struct dcOpTEQU : dcOp { void execute(dcData&, Packet&, std::string&) const override; };
struct dcOpTNEQ : dcOp { void execute(dcData&, Packet&, std::string&) const override; };
struct dcOpTGTE : dcOp { void execute(dcData&, Packet&, std::string&) const override; };
struct dcOpTLTE : dcOp { void execute(dcData&, Packet&, std::string&) const override; };
struct dcOpTBIT : dcOp { void execute(dcData&, Packet&, std::string&) const override; };
struct dcOpTTST : dcOp { void execute(dcData&, Packet&, std::string&) const override; };
struct dcOpTLSE : dcOp { void execute(dcData&, Packet&, std::string&) const override; };
struct dcOpTNXT : dcOp { void execute(dcData&, Packet&, std::string&) const override; };
struct dcOpTST_ : dcOp { void execute(dcData&, Packet&, std::string&) const override; };
struct dcOpTSUB : dcOp { void execute(dcData&, Packet&, std::string&) const override; };
struct dcOpTRTS : dcOp { void execute(dcData&, Packet&, std::string&) const override; };
struct dcOpTYPE : dcOp { void execute(dcData&, Packet&, std::string&) const override; };

// Conditional text.
struct dcOpCEQU : dcOp { void execute(dcData&, Packet&, std::string&) const override; };
struct dcOpCNEQ : dcOp { void execute(dcData&, Packet&, std::string&) const override; };
struct dcOpCGTE : dcOp { void execute(dcData&, Packet&, std::string&) const override; };
struct dcOpCLTE : dcOp { void execute(dcData&, Packet&, std::string&) const override; };
struct dcOpCBIT : dcOp { void execute(dcData&, Packet&, std::string&) const override; };
struct dcOpCLSE : dcOp { void execute(dcData&, Packet&, std::string&) const override; };
struct dcOpCST_ : dcOp { void execute(dcData&, Packet&, std::string&) const override; };
// Offered for "CTST" after dcOpCEQU already holds that mnemonic, so it never runs.
struct dcOpCTST : dcOp { void execute(dcData&, Packet&, std::string&) const override; };

// Loops.
struct dcOpLSTS : dcOp { void execute(dcData&, Packet&, std::string&) const override; };
struct dcOpLSTE : dcOp { void execute(dcData&, Packet&, std::string&) const override; };
struct dcOpLSTZ : dcOp { void execute(dcData&, Packet&, std::string&) const override; };

// Read position and line skipping.
struct dcOpINCR : dcOp { void execute(dcData&, Packet&, std::string&) const override; };
struct dcOpDECR : dcOp { void execute(dcData&, Packet&, std::string&) const override; };
struct dcOpSEEK : dcOp { void execute(dcData&, Packet&, std::string&) const override; };
struct dcOpSKIP : dcOp { void execute(dcData&, Packet&, std::string&) const override; };

// Others.
struct dcOpNOOP : dcOp { void execute(dcData&, Packet&, std::string&) const override; };
struct dcOpDBUG : dcOp { void execute(dcData&, Packet&, std::string&) const override; };
// Runs for a "DCod" line that reaches the executor: ends the running decoder.
struct dcOpHALT : dcOp { void execute(dcData&, Packet&, std::string&) const override; };

}  // namespace zx
