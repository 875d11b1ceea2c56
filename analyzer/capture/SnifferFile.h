#pragma once
// Sniffer traces (extension .enc): the DOS Sniffer's little-endian trace format, which the
// analyzer reads and writes. After a 17-byte signature come typed records, each a 6-byte header
// (type, length of the data, 0) and its data: a version record (type 1) with the trace's date
// and time unit, frame records (types 4 and 5: a 14-byte frame header, then the stored bytes)
// and an end record (type 3). A frame's time is a 40-bit tick count since midnight of the
// version record's date plus a day count; the tick length comes from platform/SnifferTime.h.
//
// Traces do not hold the frame check sequence: the reader counts it in the packet length and
// stores four zero bytes for it, and the writer leaves it out again.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "analyzer/capture/BoundedReader.h"
#include "analyzer/capture/ByteSink.h"
#include "analyzer/capture/CaptureLoadTarget.h"
#include "analyzer/capture/TraceLoading.h"
#include "platform/traceformats/TraceRecords.h"

namespace zx {

using zw::tf::kSnifferFrameHeaderSize;
using zw::tf::kSnifferRecordEnd;
using zw::tf::kSnifferRecordFrame;
using zw::tf::kSnifferRecordFrame2;
using zw::tf::kSnifferRecordHeaderSize;
using zw::tf::kSnifferRecordVersion;
using zw::tf::kSnifferSignature;
using zw::tf::kSnifferVersionSize;

inline constexpr std::string_view kMsgSnifferInvalid =
    "Error reading file: invalid file format.\r\nThe file may have been saved with compression.";
inline constexpr std::string_view kMsgSnifferNoEnd =
    "The \"end of file\" record was not encountered.\r\nThis file may be corrupt.";
inline constexpr std::string_view kProgressSnifferLoad = "Loading Sniffer trace...";
inline constexpr std::string_view kProgressSnifferWrite = "Writing Sniffer trace...";

// What ScanSnifferRecords notes: the last version record, the first frame record and the last
// record of any other type met before it.
struct SnifferRecordTable {
  TraceRecordPlace version;
  TraceRecordPlace frame;
  TraceRecordPlace other;
};

// Walks the record headers from offset 17 until a header of type 3, 4 or 5 or the end of the
// file; true when a version record and a frame record were found.
bool ScanSnifferRecords(BoundedReader& in, SnifferRecordTable& table);

// Appends the frames of a Sniffer trace to the target's buffer: true when the trace was taken
// (even if not every frame was loaded), false when it was refused.
bool ReadSnifferFile(CaptureLoadTarget& target, BoundedReader& in);

// Writes the packets of `source` as a Sniffer trace (time unit 1); false on a write error.
bool WriteSnifferFile(const CapturePacketSource& source, ByteSink& out);
// Saves them to `file` through a temporary file; false with `error` set when the save failed.
bool SaveSnifferFile(const CapturePacketSource& source, const std::filesystem::path& file,
                     std::string* error = nullptr);

}  // namespace zx
