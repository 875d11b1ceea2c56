#pragma once
// Reading a trace: format detection, topology detection, the read sequence that resets the
// analysis state and runs the format's reader, and the contract every reader follows. The
// formats themselves are in the table of TraceFormats.h.
//
// How the halves join: a reader fills a TraceFrame (time, lengths, flags, the stored bytes) and
// hands it on with TraceReadContext::Hand; the read sequence passes it to the decoder through
// PacketSink. A reader sees the trace's identity and the read's progress, never the counters or
// the model; the decoder never reads the file and the reader never decodes.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "expert/model/Model.h"
#include "expert/readers/TraceInput.h"
#include "platform/ByteView.h"
#include "platform/MessageBox.h"

namespace zw { class SettingsStore; }

namespace tw {

// Format codes.
inline constexpr std::uint8_t kFormatDa30 = 0, kFormatDataGlance = 1, kFormatFireBerd = 2,
                              kFormatInternetworkAdvisor = 3, kFormatLan900 = 4, kFormatLanalyzer = 5,
                              kFormatLanDecoder = 6, kFormatLanWatch = 7, kFormatNetLens = 8,
                              kFormatNetSight = 9, kFormatNetworkMonitor = 10, kFormatSniffer = 11,
                              kFormatObserver = 13, kFormatPacketFile = 14, kFormatNotATrace = 17;

// One frame as a reader hands it on.
struct TraceFrame {
  double time = 0;                    // microseconds
  std::uint32_t capturedLength = 0;   // the whole frame's accounted length
  std::uint32_t wireLength = 0;
  std::uint8_t errorFlag = 0;
  std::uint8_t statusFlag = 0;        // the second status flag
  bool sliced = false;                // fewer bytes stored than the frame had
  std::span<const std::uint8_t> bytes;  // every stored byte of the frame
};

// Makes `frame` the current packet of `analysis` (the decoder's input): its first
// min(stored, cap) bytes in the packet buffer, the bytes between them and the captured length
// (a sliced frame) zeroed, so no byte of an earlier frame is ever taken for this one; the
// captured length the whole frame's (at most 65535), while the buffer holds its first 18000
// bytes.
void PlaceFrame(TracewiseAnalysis& analysis, const TraceFrame& frame);

// The decoder side: called once per frame, in file order. `frameCounter` is the reader's frame
// counter, which ProcessPacket increments first. True stops reading (the stop frame number was
// reached). Probe-only reads never reach the sink: the reader stops after the first frame on
// its own.
class PacketSink {
 public:
  virtual ~PacketSink() = default;
  // The decoder's start state, before the first frame of a read (after the model reset).
  virtual void StartRead(TracewiseAnalysis& analysis) { (void)analysis; }
  virtual bool ProcessPacket(TracewiseAnalysis& analysis, const TraceFrame& frame, std::int32_t& frameCounter) = 0;
};

// A sink that only counts (topology probes, tests, the reading benchmark).
class CountingSink : public PacketSink {
 public:
  bool ProcessPacket(TracewiseAnalysis& analysis, const TraceFrame&, std::int32_t& frameCounter) override {
    ++frameCounter;
    ++analysis.packetsProcessed;
    return false;
  }
};

class ReadTraceFileModel;

// The window side of a read (the progress window). The default does nothing, for reads
// without a window.
class ReadProgressHost {
 public:
  virtual ~ReadProgressHost() = default;
  // Shows the progress window (FormActivate has run on `model`) and starts its 100 ms timer.
  virtual void Show(ReadTraceFileModel& model) { (void)model; }
  // Called once per frame: lets pending window events run (the timer, the Stop button).
  // An implementation may skip calls to keep the cost down.
  virtual void Yield() {}
  // After the last frame: keeps the window until its wait counter reaches 1500 (about 1.5 s,
  // at once on OK). The default runs the final timer tick and returns.
  virtual void WaitForClose(ReadTraceFileModel& model);
  // Stops the timer and closes the window.
  virtual void Close() {}
};

// What a read needs from outside the analysis state.
struct TraceEnvironment {
  PacketSink* sink = nullptr;                // required for ReadTraceFile
  zw::MessageSink* messages = nullptr;       // required
  ReadProgressHost* progress = nullptr;      // optional
  const zw::SettingsStore* settings = nullptr;  // optional: the other analyzer's address-table value
  std::filesystem::path observerTableFolder;    // the folder of the other analyzer's address tables
};

// What one reader works with: the file, the trace's identity and the read's progress, and the
// frame it fills and hands on.
class TraceReadContext {
 public:
  TraceReadContext(TracewiseAnalysis& analysisState, TraceInput& traceInput, TraceEnvironment& environment,
                   ReadTraceFileModel* progressModel = nullptr)
      : trace(analysisState), progress(analysisState), input(traceInput), env(environment), model(progressModel),
        analysis_(analysisState) {}

  TraceIdentity& trace;
  ReadProgress& progress;
  TraceInput& input;
  TraceEnvironment& env;
  ReadTraceFileModel* model;
  std::int32_t frameCounter = 0;
  std::optional<std::uint8_t> probeTopology;  // a reader that finds the topology in a frame sets it
  // The frame being read: a reader sets its time, flags and sliced mark; Hand adds the bytes
  // and lengths. What a reader sets stays for the next frame until it sets it again.
  TraceFrame frame;

  // After each record: true when the user asked to stop (the partially-read flag is then set).
  bool StopRequested();

  // Ends the read before the end of the trace: the analysis is marked partially read and keeps
  // `reason` (the first reason given stays). The frames handed on so far stay in the model.
  void EndEarly(std::string_view reason);
  // The file ended inside a record: EndEarly with a text naming the record.
  void EndDamaged();

  // Reads the next `length` bytes of the file, a record's data: the first kRecordArea of them
  // into `record` (Data() views them), the rest passed over. False, and the read ended as
  // damaged, when the file ends first.
  static constexpr std::size_t kRecordArea = 65536 + 64;
  bool ReadData(std::size_t length);
  zw::ByteView Data() const noexcept { return zw::ByteView(record.data(), recordLength); }
  // The trace's file header: exactly out.size() bytes; false, and the read ended with "the file
  // is too short for <what>", when they are not there.
  bool ReadFileHeader(std::span<std::uint8_t> out, std::string_view what);
  // Every topology but Token Ring is read as Ethernet.
  bool Ethernet() const noexcept { return trace.topology != kTokenRing; }
  // The bytes of Data() from `offset` to its end (empty when it is shorter).
  std::span<const std::uint8_t> DataFrom(std::size_t offset) const noexcept {
    const zw::ByteView d = Data();
    return offset >= d.size() ? std::span<const std::uint8_t>() : std::span<const std::uint8_t>(d.data() + offset, d.size() - offset);
  }

  // Reads exactly `count` bytes into `out` (a fixed header); false, and the read ended as
  // damaged unless the file ended exactly before them, when they are not all there.
  bool ReadHeader(std::uint8_t* out, std::size_t count);

  // The end of a frame record: completes `frame` with `bytes` (every stored byte of the frame)
  // and the lengths, and hands it on; notes the file position and the stop request. More bytes
  // than the packet buffer holds count an oversize frame (analysed from its first 18000 bytes
  // and marked sliced). True when reading must stop.
  bool Hand(std::span<const std::uint8_t> bytes, std::uint32_t capturedLength, std::uint32_t wireLength);

  std::vector<std::uint8_t> record;
  std::size_t recordLength = 0;

  // The trace's date and time (DOS form) as the file states it.
  void SetTraceDate(std::uint32_t dosDate);

  // Keeps the file position of the read's progress current (the progress window reads it).
  void NotePosition();

  // Loads the other analyzer's address table `path` into the name tree (the Observer reader).
  void LoadAddressTable(const std::filesystem::path& path);

 private:
  // Hands the frame to the decoder; true when reading must stop (the decoder said so, or this
  // is a probe-only read).
  bool Deliver();

  TracewiseAnalysis& analysis_;
};

using TraceReaderFn = void (*)(TraceReadContext&);

// Loads the other analyzer's address table `path` (80-byte entries: station address at 4, name
// at 10, IP address at 28) into the name tree. Only a regular file is read, at most
// kMaxObserverTableBytes of it; a table that cannot be opened adds nothing.
inline constexpr std::size_t kMaxObserverTableBytes = 4 * 1024 * 1024;
void LoadObserverAddressTable(TracewiseAnalysis& analysis, const std::filesystem::path& path);

// Date helpers the readers share: the DOS form of a time in seconds since 1970-01-01 00:00 (days
// from 1970 in years of 366 days when divisible by 4, months from TracewiseCalendar).
std::uint32_t DosDateOf1970Seconds(std::int64_t seconds);

// Detects the format from the file's first 200 bytes and its name, asking each format of the
// table in turn. Sets `error` when the file
// could not be opened or read (the message has been shown). Sets the Sniffer compressed flag
// and the other analyzer's address-table name of `analysis`.
std::uint8_t DetectTraceFormat(TracewiseAnalysis& analysis, const std::filesystem::path& path, bool& error,
                               TraceEnvironment& env);

// 0 Ethernet, 1 Token Ring, 2-4 other media, 5 unknown or unreadable.
std::uint8_t DetectTraceTopology(TracewiseAnalysis& analysis, std::uint8_t formatCode,
                                 const std::filesystem::path& path, bool& error, TraceEnvironment& env);

// Reads analysis.tracePath with the format code and topology already set. Always true.
bool ReadTraceFile(TracewiseAnalysis& analysis, bool probeOnly, TraceEnvironment& env);

// ReadTraceFile with the probe-only flag, also giving the topology a reader found in the first
// frame record (nullopt when none did).
void ReadTraceFileProbe(TracewiseAnalysis& analysis, TraceEnvironment& env, std::optional<std::uint8_t>& topology);

// The name text of a format code ("" for codes without one).
std::string_view TraceFormatName(std::uint8_t formatCode);

void ShowPacketTooLarge(zw::MessageSink& messages);

// After a read: says why it ended early (and how many frames it read) and how many frames were
// longer than the packet buffer; nothing when the whole trace was read.
void ShowReadEnd(const TracewiseAnalysis& analysis, zw::MessageSink& messages);

// PC clock ticks (18.2 per second) plus timer counts (1,193,180 per second) in microseconds:
// (high x 65536 + low) x 54924.655123284 + count x 0.8380965151946898.
double TraceTimeFromWords(std::uint32_t high, std::uint32_t low, std::uint32_t count);

inline constexpr double kMicrosPerSecond = 1000000.0;
inline constexpr double kTimerCountMicros = 0.8380965151946898;  // one 8253 timer count
inline constexpr double kClockTickMicros = 54924.655123284;      // one PC clock tick

// Network Monitor and Observer: the lengths of a frame of `length` bytes of which `stored` are
// in the file. Ethernet counts the frame check sequence the files leave out.
void StoredFrameLengths(bool ethernet, std::uint32_t length, std::uint32_t stored, std::uint32_t& captured,
                        std::uint32_t& wire);

// Finds the name of the other analyzer's address table: the stored value "CurrentAddressTable"
// under "SOFTWARE\Network Instruments\Observer\General" (read only, never created), else
// "Local Address Table.adr"; a name after "LocalAddressTable\" in the header wins.
void FindObserverAddressTable(TracewiseAnalysis& analysis, zw::ByteView header, const zw::SettingsStore* settings);

// The path of an address table named `name` inside `folder`, or nullopt when the name is not a
// plain file name (empty, ".", "..", any "/" or "\", a NUL or control character). Names taken
// from a trace header are only ever opened through this.
std::optional<std::filesystem::path> ObserverAddressTablePath(const std::filesystem::path& folder,
                                                              std::string_view name);

}  // namespace tw
