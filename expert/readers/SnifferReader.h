#pragma once
// The reader of Sniffer traces, plain or compressed, with the stream that expands compressed
// files on the fly.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "expert/readers/TraceReader.h"

namespace tw {

void ReadSnifferTrace(TraceReadContext& ctx);

// Stream state of a compressed file.
class SnifferStream {
 public:
  static constexpr std::size_t kReadBufferSize = 8192;
  static constexpr std::size_t kBlockAreaSize = 32768;
  static constexpr std::size_t kStoredPiece = 16384;

  explicit SnifferStream(TraceInput& input);

  // Starts at the input's current position (the consumed counter starts there).
  void Reset();

  // SnifferBufferedRead: n bytes into `destination`; returns n, or 0 when the file ended first.
  std::size_t BufferedRead(std::uint8_t* destination, std::size_t n);
  // SnifferStreamRead: up to n bytes of expanded stream; returns the bytes delivered, 0 on failure.
  std::size_t StreamRead(std::uint8_t* destination, std::size_t n);
  // SnifferDecompress: expands one group of the current compressed block into the block area at
  // the output offset; the number of bytes produced, 0 when the block ends early or a reference
  // points before the block's output.
  std::size_t Decompress();

  // The file position of the next byte the stream will deliver.
  std::int64_t consumed() const noexcept { return consumed_; }

 private:
  TraceInput& input_;
  std::vector<std::uint8_t> readBuffer_;
  std::size_t readPosition_ = kReadBufferSize;  // kReadBufferSize = empty
  std::size_t readEnd_ = kReadBufferSize;
  std::int64_t consumed_ = 0;
  std::size_t blockRemaining_ = 0;     // bytes of the current block not yet taken from the file
  std::size_t outputOffset_ = 0;       // where the next decoded bytes go in the block area
  std::size_t waiting_ = 0;            // decoded bytes not yet delivered
  std::size_t waitingAt_ = 0;          // block-area offset of the first waiting byte
  bool compressedBlock_ = true;
  std::vector<std::uint8_t> block_;    // the decoded block area

  bool TakeByte(std::uint8_t& out);    // one byte of the current block
};

}  // namespace tw
