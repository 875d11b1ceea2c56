#pragma once
// LANalyzer traces (extension .tr1), which the analyzer reads. The file is a chain of
// little-endian typed records, each a 4-byte header (type, length of the data) and its data.
// The reader needs three of them: the summary record (0x1002: day, month and year of the trace),
// the sub-file summary record (0x1003: the packet count) and the packet data records (0x1005: a
// 32-byte packet header, then the captured bytes). A packet's time is a 48-bit count of
// half-microseconds since midnight of the trace's date.

#include <cstdint>
#include <string_view>

#include "analyzer/capture/BoundedReader.h"
#include "analyzer/capture/CaptureLoadTarget.h"
#include "analyzer/capture/TraceLoading.h"
#include "platform/traceformats/TraceRecords.h"

namespace zx {

using zw::tf::kLanalyzerPacketHeaderSize;
using zw::tf::kLanalyzerRecordHeaderSize;
using zw::tf::kLanalyzerRecordPacket;
using zw::tf::kLanalyzerRecordSubfileSummary;
using zw::tf::kLanalyzerRecordSummary;
using zw::tf::kLanalyzerSummarySize;

inline constexpr std::string_view kProgressLanalyzerLoad = "Loading LANalyzer trace...";

// What ScanLanalyzerRecords notes: the last summary and sub-file summary records met before the
// first packet data record, and that record.
struct LanalyzerRecordTable {
  TraceRecordPlace summary;
  TraceRecordPlace subfileSummary;
  TraceRecordPlace packet;
};

// Walks the record headers from offset 0 until the header of a packet data record or the end
// of the file; true when a packet data record was found.
bool ScanLanalyzerRecords(BoundedReader& in, LanalyzerRecordTable& table);

// Appends the packets of a LANalyzer trace to the target's buffer: true when the trace was
// taken, false (and no message) when it lacks a packet data, summary or sub-file summary record.
bool ReadLanalyzerFile(CaptureLoadTarget& target, BoundedReader& in);

}  // namespace zx
