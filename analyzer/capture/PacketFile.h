#pragma once
// Packet files: the analyzer's own saved captures (extension .pkt in the Ethernet edition, .zqc
// in the Token Ring edition), which the expert program reads too. A 50-byte big-endian header
// (version, file length, packet count, start and end time in seconds since 1904) is followed by
// one record per packet: a record header, the stored bytes and a pad byte when their count is
// odd. Versions 5 and 6 have 26-byte record headers with times in milliseconds after the
// header's start time; version 7 records carry the capture buffer's own 16-byte record header
// in big-endian order. The readers append to the capture buffer of a CaptureLoadTarget; the
// writer saves version 7.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "analyzer/capture/BoundedReader.h"
#include "analyzer/capture/ByteSink.h"
#include "analyzer/capture/CaptureLoadTarget.h"
#include "platform/traceformats/TraceRecords.h"

namespace zx {

using zw::tf::kPktFileHeaderSize;
using zw::tf::kPktRecordV5Size;
using zw::tf::kPktRecordV7Size;

// The packet file's extension in an edition: ".pkt" (Ethernet) or ".zqc" (Token Ring).
std::string_view PacketFileExtension(const Edition& edition);

// The readers of versions 5/6 and 7: true when the file was taken (even if not every packet
// fitted), false when nothing was loaded.
bool ReadPktV5(CaptureLoadTarget& target, BoundedReader& in);
bool ReadPktV7(CaptureLoadTarget& target, BoundedReader& in);

// Writes the packets of `source` as a version 7 packet file; false on a write error.
bool WritePacketFileV7(const CapturePacketSource& source, ByteSink& out);
// Saves them to `file` through a temporary file; false with `error` set when the save failed
// (the old file, if any, is then untouched).
bool SavePacketFileV7(const CapturePacketSource& source, const std::filesystem::path& file,
                      std::string* error = nullptr);

}  // namespace zx
