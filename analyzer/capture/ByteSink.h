#pragma once
// Where the capture-file writers put their bytes: the ByteSink interface, a sink that appends
// to a string, and the sink that saves a file so that a failed save leaves the old one intact.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace zx {

// Where a writer's bytes go. A failed write makes the sink failed for good.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool Write(const void* bytes, std::size_t count) = 0;
  virtual bool Failed() const = 0;
};

// Appends to a string.
class StringSink : public ByteSink {
 public:
  explicit StringSink(std::string& out) : out_(out) {}
  bool Write(const void* bytes, std::size_t count) override;
  bool Failed() const override { return false; }

 private:
  std::string& out_;
};

// Writes a file so that a failed save leaves the old one intact: the bytes go through a fixed
// buffer into a temporary file in the same folder, which Commit flushes to disk and renames
// over the file. Without a successful Commit the temporary file is removed.
class AtomicFileSink : public ByteSink {
 public:
  AtomicFileSink() = default;
  ~AtomicFileSink() override;
  AtomicFileSink(const AtomicFileSink&) = delete;
  AtomicFileSink& operator=(const AtomicFileSink&) = delete;

  // Creates the temporary file for `file`; false with `error` set when that fails.
  bool Open(const std::filesystem::path& file, std::string* error = nullptr);
  bool Write(const void* bytes, std::size_t count) override;
  bool Failed() const override { return failed_; }
  // Flushes everything written and puts the file in place; false with `error` set on failure.
  bool Commit(std::string* error = nullptr);
  // Commits when the writer put everything in (`written`); otherwise removes the temporary
  // file and sets `error` naming the file and, when the disk refused a write, the reason.
  bool Finish(bool written, std::string* error = nullptr);

 private:
  bool Flush();
  void Discard();

  std::filesystem::path file_;
  std::string temp_;
  int fd_ = -1;
  bool failed_ = false;
  int errno_ = 0;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t used_ = 0;
};

}  // namespace zx
