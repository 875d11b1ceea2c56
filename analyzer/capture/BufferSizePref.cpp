#include "analyzer/capture/BufferSizePref.h"

#include <algorithm>
#include <cstdlib>

#include "analyzer/capture/CaptureBuffer.h"
#include "analyzer/base/Prefs.h"

namespace zx {

std::uint64_t BufferBytesFromPref(int kilobytes) noexcept {
  if (kilobytes <= 0) return CaptureBuffer::kMinimumSize;
  std::uint64_t bytes = static_cast<std::uint64_t>(kilobytes) * 1024;
  return std::clamp(bytes, CaptureBuffer::kMinimumSize, CaptureBuffer::kMaximumSize);
}

std::uint64_t BufferBytesWanted() {
  return BufferBytesFromPref(GetPrefInt("Capture", "BufferSize", kDefaultBufferSizeKB));
}

void ExitProcess(int exitCode) { std::exit(exitCode); }

std::uint32_t SetBufferSizeFromPrefs(CaptureBuffer& buffer, ProcessExitHook exitProcess) {
  const std::uint64_t bytes = BufferBytesWanted();
  try {
    buffer.SetBufferSize(bytes);
    return buffer.Size();
  } catch (const BufferAllocationError&) {
  }
  PutPrefInt("Capture", "BufferSize", kFallbackBufferSizeKB);
  try {
    buffer.SetBufferSize(CaptureBuffer::kMinimumSize);
    return buffer.Size();
  } catch (const BufferAllocationError&) {
  }
  exitProcess(-1);
  return 0;
}

}  // namespace zx
