// Packet files: the bounded reader, the file sink, the version 5/6/7 readers, the version 7
// writer and the choice of reader by extension.

#include "analyzer/capture/PacketFile.h"

#include "platform/AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "analyzer/capture/LanalyzerFile.h"
#include "analyzer/capture/SnifferFile.h"
#include "analyzer/base/ProtocolTree.h"
#include "analyzer/base/TimeBase.h"
#include "platform/ByteView.h"
#include "platform/MessageBox.h"

namespace zx {

// ---- BoundedReader ----------------------------------------------------------------------------

BoundedReader::BoundedReader(std::span<const std::uint8_t> bytes) noexcept
    : open_(true), memory_(bytes.data()), size_(bytes.size()) {}

BoundedReader::BoundedReader(const std::filesystem::path& file) {
  fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return;
  struct stat st {};
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  size_ = static_cast<std::uint64_t>(st.st_size);
  buffer_ = std::make_unique<std::uint8_t[]>(kBufferSize);
  open_ = true;
}

BoundedReader::~BoundedReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool BoundedReader::Seek(std::uint64_t position) noexcept {
  if (position > size_) return false;
  pos_ = position;
  return true;
}

bool BoundedReader::Skip(std::uint64_t count) noexcept {
  if (count > size_ - pos_) return false;
  pos_ += count;
  return true;
}

std::size_t BoundedReader::ReadFile(std::uint64_t at, void* out, std::size_t count) noexcept {
  auto* dst = static_cast<std::uint8_t*>(out);
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = ::pread(fd_, dst + done, count - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::size_t BoundedReader::Read(void* out, std::size_t count) noexcept {
  if (!open_) return 0;
  std::uint64_t left = size_ - pos_;
  if (count > left) count = static_cast<std::size_t>(left);
  if (count == 0) return 0;
  auto* dst = static_cast<std::uint8_t*>(out);
  if (memory_) {
    std::memcpy(dst, memory_ + pos_, count);
    pos_ += count;
    return count;
  }
  std::size_t done = 0;
  while (done < count) {
    if (pos_ >= bufferStart_ && pos_ < bufferStart_ + bufferLength_) {
      std::size_t offset = static_cast<std::size_t>(pos_ - bufferStart_);
      std::size_t take = std::min(count - done, bufferLength_ - offset);
      std::memcpy(dst + done, buffer_.get() + offset, take);
      done += take;
      pos_ += take;
      continue;
    }
    if (count - done >= kBufferSize) {  // a large block goes straight to its place
      std::size_t got = ReadFile(pos_, dst + done, count - done);
      done += got;
      pos_ += got;
      break;
    }
    bufferStart_ = pos_;
    bufferLength_ = ReadFile(pos_, buffer_.get(), static_cast<std::size_t>(std::min<std::uint64_t>(kBufferSize, size_ - pos_)));
    if (bufferLength_ == 0) break;
  }
  return done;
}

std::optional<std::uint8_t> BoundedReader::ReadU8At(std::uint64_t position) noexcept {
  std::uint8_t b[1];
  if (!Seek(position) || !ReadExact(b, sizeof b)) return std::nullopt;
  return b[0];
}

std::optional<std::uint16_t> BoundedReader::ReadBE16At(std::uint64_t position) noexcept {
  std::uint8_t b[2];
  if (!Seek(position) || !ReadExact(b, sizeof b)) return std::nullopt;
  return zw::ByteView(b, sizeof b).BE16(0);
}

std::optional<std::uint32_t> BoundedReader::ReadBE32At(std::uint64_t position) noexcept {
  std::uint8_t b[4];
  if (!Seek(position) || !ReadExact(b, sizeof b)) return std::nullopt;
  return zw::ByteView(b, sizeof b).BE32(0);
}

// ---- Sinks ------------------------------------------------------------------------------------

bool StringSink::Write(const void* bytes, std::size_t count) {
  out_.append(static_cast<const char*>(bytes), count);
  return true;
}

namespace {

constexpr std::size_t kSinkBufferSize = 64 * 1024;

bool WriteAllFd(int fd, const std::uint8_t* bytes, std::size_t count) {
  while (count) {
    ssize_t n = ::write(fd, bytes, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

void SetError(std::string* error, const char* what, const std::string& path, int err) {
  if (error) *error = std::string(what) + " \"" + path + "\": " + std::strerror(err);
}

}  // namespace

AtomicFileSink::~AtomicFileSink() { Discard(); }

void AtomicFileSink::Discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}

bool AtomicFileSink::Open(const std::filesystem::path& file, std::string* error) {
  Discard();
  failed_ = false;
  used_ = 0;
  file_ = file;
  if (!file.has_filename()) {
    if (error) *error = "Not a file name: \"" + file.string() + "\"";
    failed_ = true;
    return false;
  }
  temp_ = zw::TemporaryFileTemplate(file);
  fd_ = ::mkostemp(temp_.data(), O_CLOEXEC);
  if (fd_ < 0) {
    SetError(error, "Cannot save", file.string(), errno);
    temp_.clear();
    failed_ = true;
    return false;
  }
  buffer_ = std::make_unique<std::uint8_t[]>(kSinkBufferSize);
  return true;
}

bool AtomicFileSink::Flush() {
  if (failed_ || fd_ < 0) return false;
  if (used_ && !WriteAllFd(fd_, buffer_.get(), used_)) {
    errno_ = errno;
    failed_ = true;
    return false;
  }
  used_ = 0;
  return true;
}

bool AtomicFileSink::Write(const void* bytes, std::size_t count) {
  if (failed_ || fd_ < 0) return false;
  auto* src = static_cast<const std::uint8_t*>(bytes);
  while (count) {
    std::size_t take = std::min(count, kSinkBufferSize - used_);
    std::memcpy(buffer_.get() + used_, src, take);
    used_ += take;
    src += take;
    count -= take;
    if (used_ == kSinkBufferSize && !Flush()) return false;
  }
  return true;
}

bool AtomicFileSink::Finish(bool written, std::string* error) {
  if (written) return Commit(error);
  if (failed_) {
    SetError(error, "Cannot save", file_.string(), errno_);  // the disk's reason, e.g. a full disk
  } else if (error) {
    *error = "Cannot save \"" + file_.string() + "\"";
  }
  Discard();
  failed_ = true;
  return false;
}

bool AtomicFileSink::Commit(std::string* error) {
  if (fd_ < 0) {
    if (error) *error = "Nothing to save to \"" + file_.string() + "\"";
    return false;
  }
  if (!Flush()) {
    SetError(error, "Cannot save", file_.string(), errno_);
    Discard();
    return false;
  }
  if (::fchmod(fd_, 0644) != 0 || ::fsync(fd_) != 0) {
    SetError(error, "Cannot save", file_.string(), errno);
    Discard();
    failed_ = true;
    return false;
  }
  int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) {
    SetError(error, "Cannot save", file_.string(), errno);
    Discard();
    failed_ = true;
    return false;
  }
  if (::rename(temp_.c_str(), file_.c_str()) != 0) {
    SetError(error, "Cannot save", file_.string(), errno);
    Discard();
    failed_ = true;
    return false;
  }
  temp_.clear();
  std::filesystem::path folder = file_.parent_path();
  if (folder.empty()) folder = ".";
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);  // makes the rename durable where the file system allows it
    ::close(dir);
  }
  if (error) error->clear();
  return true;
}

// ---- Shared helpers ---------------------------------------------------------------------------

std::string FormatMessage(std::string_view text, std::string_view value) {
  std::string out(text);
  if (auto at = out.find("%s"); at != std::string::npos) out.replace(at, 2, value);
  return out;
}

Timestamp DayBase(int year, int month, int day) noexcept {
  const std::int64_t days = DaysFromCivil(year, static_cast<unsigned>(std::max(month, 0)), static_cast<unsigned>(std::max(day, 0))) -
                            DaysFromCivil(1904, 1, 1);
  if (days <= 0) return 0;
  return static_cast<Timestamp>(days) * 86'400'000'000ULL;
}

LoadEnd StoreLoadedRecord(CaptureBuffer& buffer, BoundedReader& in, const PacketRecord& header,
                          std::uint32_t fileBytes, bool mark8023) noexcept {
  const std::uint32_t held = header.HeldLength();
  PacketRecord* place = buffer.BeginLoadedRecord(held);
  if (!place) return LoadEnd::BufferFull;
  std::memcpy(static_cast<void*>(place), &header, sizeof header);
  const std::uint32_t take = std::min(fileBytes, held);
  if (!in.ReadExact(place->Bytes(), take)) return LoadEnd::Truncated;
  if (held > take) std::memset(place->Bytes() + take, 0, held - take);
  const zw::ByteView data(place->Bytes(), take);
  if (mark8023) {
    std::uint16_t typeOrLength = 0;
    if (data.TryBE16(12, typeOrLength) && typeOrLength <= 1500) place->flags |= PacketRecord::kFlagIeee8023;
  }
  place->protocol = GetPacketTaxonId(data);
  return buffer.CommitRecord(held, kFilterLoadedFromFile) ? LoadEnd::Complete : LoadEnd::BufferFull;
}

// ---- Readers ----------------------------------------------------------------------------------

std::string_view PacketFileExtension(const Edition& edition) {
  return edition.medium == Medium::TokenRing ? ".zqc" : ".pkt";
}

void FinishLoad(CaptureLoadTarget& target, std::uint32_t packets, std::uint64_t bytes, LoadEnd end,
                std::string_view truncatedMessage) {
  target.AddLoaded(packets, bytes);
  if (end == LoadEnd::BufferFull) target.ShowMessage(kMsgMemory, zw::mb::Ok | zw::mb::IconExclamation);
  else if (end == LoadEnd::Truncated) target.ShowMessage(truncatedMessage, zw::mb::Ok | zw::mb::IconExclamation);
  target.SetChanged();
}

namespace {

bool ReadPkt(CaptureLoadTarget& target, BoundedReader& in, bool version7) {
  const std::optional<std::uint32_t> count = in.ReadBE32At(6);
  if (count && *count == 0) return false;
  // The header must be whole and its file length that of the file; a refused file changes
  // nothing in the document, its times included.
  const std::optional<std::uint32_t> fileLength = in.ReadBE32At(2);
  if (!count || !fileLength || in.Size() < kPktFileHeaderSize || *fileLength != in.Size()) {
    target.ShowMessage(kMsgLengthError, zw::mb::Ok | zw::mb::IconExclamation);
    return false;
  }
  const std::uint32_t start = in.ReadBE32At(14).value_or(0);
  const std::uint32_t end = in.ReadBE32At(18).value_or(0);
  if (!target.HoldsPackets()) {
    target.SetCaptureStart(Time1904ToTimeT(start));
    target.SetCaptureEnd(Time1904ToTimeT(end));
  }

  CaptureBuffer& buffer = target.Buffer();
  const std::size_t headerSize = version7 ? kPktRecordV7Size : kPktRecordV5Size;
  std::uint8_t header[kPktRecordV5Size];
  std::uint32_t read = 0;
  std::uint64_t bytes = 0;
  LoadEnd outcome = LoadEnd::Complete;
  in.Seek(kPktFileHeaderSize);
  while (read < *count) {
    if (!in.ReadExact(header, headerSize)) {
      outcome = LoadEnd::Truncated;
      break;
    }
    const zw::ByteView h(header, headerSize);
    PacketRecord r{};
    if (version7) {
      r.length = h.BE16(2).value_or(0);
      r.sliceLength = h.BE16(4).value_or(0);
      r.flags = h.U8(6).value_or(0);
      r.flags2 = h.U8(7).value_or(0);
      r.timestamp = h.BE64(8).value_or(0);
    } else {
      r.length = h.BE16(0).value_or(0);
      r.sliceLength = h.BE16(2).value_or(0);
      r.flags = h.U8(4).value_or(0);
      r.flags2 = h.U8(5).value_or(0);
      r.timestamp = MsTimeToTimestamp(h.BE32(6).value_or(0), start);
    }
    const std::uint32_t n = r.HeldLength();
    outcome = StoreLoadedRecord(buffer, in, r, n, false);
    if (outcome != LoadEnd::Complete) break;
    if (n & 1u) in.Skip(1);
    ++read;
    bytes += n;
  }
  FinishLoad(target, read, bytes, outcome, kMsgLengthError);
  return true;
}

std::string LowerExtension(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext;
}

}  // namespace

bool ReadPktV5(CaptureLoadTarget& target, BoundedReader& in) { return ReadPkt(target, in, false); }
bool ReadPktV7(CaptureLoadTarget& target, BoundedReader& in) { return ReadPkt(target, in, true); }

bool LoadPacketFile(CaptureLoadTarget& target, BoundedReader& in, const std::filesystem::path& path) {
  const std::string ext = LowerExtension(path);
  bool taken = false;
  if (ext == PacketFileExtension(target.GetEdition())) {
    const std::optional<std::uint8_t> version = in.ReadU8At(0);
    if (version && (*version == 5 || *version == 6)) {
      taken = ReadPktV5(target, in);
    } else if (version && *version == 7) {
      taken = ReadPktV7(target, in);
    } else {
      target.ShowMessage(FormatMessage(kMsgCannotLoad, target.GetEdition().productTitle),
                         zw::mb::Ok | zw::mb::IconStop);
    }
  } else if (ext == ".enc") {
    taken = ReadSnifferFile(target, in);
  } else if (ext == ".tr1") {
    taken = ReadLanalyzerFile(target, in);
  } else {
    target.ShowMessage(FormatMessage(kMsgNotRecognized, path.string()), zw::mb::Ok | zw::mb::IconStop);
  }
  target.NotifyPacketsAdded();
  target.BroadcastFileLoaded();
  return taken;
}

bool LoadPacketFile(CaptureLoadTarget& target, const std::filesystem::path& path) {
  BoundedReader in(path);
  if (!in.IsOpen()) {
    target.ShowMessage(FormatMessage(kMsgErrorOpening, path.string()), zw::mb::Ok | zw::mb::IconStop);
    return false;
  }
  return LoadPacketFile(target, in, path);
}

// ---- Writer -----------------------------------------------------------------------------------

bool WritePacketFileV7(const CapturePacketSource& source, ByteSink& out) {
  if (out.Failed()) return false;
  const std::uint32_t total = source.PacketCount();
  const bool markedOnly = source.MarkedOnly();
  auto wanted = [&](const PacketRecord* r) {
    return r && (!markedOnly || (r->flags2 & PacketRecord::kFlag2Selected));
  };
  // First pass: what the header announces.
  std::uint32_t count = 0;
  std::uint64_t fileLength = kPktFileHeaderSize;
  Timestamp first = 0, last = 0;
  for (std::uint32_t i = 0; i < total; ++i) {
    const PacketRecord* r = source.Packet(i);
    if (!wanted(r)) continue;
    if (count == 0) first = r->timestamp;
    last = r->timestamp;
    ++count;
    fileLength += RecordFootprint(r->HeldLength());
  }
  if (fileLength > 0xFFFFFFFFu) return false;  // the header cannot state it

  auto seconds1904 = [](std::int64_t s) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(s, 0, 0xFFFFFFFF));
  };
  const std::int64_t startSeconds = source.CaptureStartTime() > 0
                                        ? source.CaptureStartTime() + kSeconds1904To1970
                                        : static_cast<std::int64_t>(first / 1'000'000u);
  const std::uint32_t start = seconds1904(startSeconds);
  const std::uint32_t end = std::max(start, seconds1904(static_cast<std::int64_t>(last / 1'000'000u)));

  std::uint8_t header[kPktFileHeaderSize] = {};
  header[0] = 7;
  PutBE32(header + 2, static_cast<std::uint32_t>(fileLength));
  PutBE32(header + 6, count);
  PutBE32(header + 14, start);
  PutBE32(header + 18, end);
  if (!out.Write(header, sizeof header)) return false;

  static constexpr std::uint8_t kPad = 0;
  for (std::uint32_t i = 0; i < total; ++i) {
    const PacketRecord* r = source.Packet(i);
    if (!wanted(r)) continue;
    std::uint8_t rh[kPktRecordV7Size];
    PutBE16(rh, r->protocol);
    PutBE16(rh + 2, r->length);
    PutBE16(rh + 4, r->sliceLength);
    rh[6] = r->flags;
    rh[7] = r->flags2;
    PutBE64(rh + 8, r->timestamp);
    const std::uint32_t n = r->HeldLength();
    if (!out.Write(rh, sizeof rh) || !out.Write(r->Bytes(), n)) return false;
    if ((n & 1u) && !out.Write(&kPad, 1)) return false;
  }
  return !out.Failed();
}

bool SavePacketFileV7(const CapturePacketSource& source, const std::filesystem::path& file, std::string* error) {
  AtomicFileSink sink;
  if (!sink.Open(file, error)) return false;
  return sink.Finish(WritePacketFileV7(source, sink), error);
}

std::uint64_t GetCaptureDuration(const CaptureBuffer& buffer) noexcept {
  const std::uint32_t count = buffer.PacketCount();
  if (count == 0) return 0;
  const PacketRecord* first = buffer.GetRecord(0);
  const PacketRecord* last = buffer.GetRecord(count - 1);
  if (!first || !last || last->timestamp <= first->timestamp) return 0;
  return last->timestamp - first->timestamp;
}

}  // namespace zx
