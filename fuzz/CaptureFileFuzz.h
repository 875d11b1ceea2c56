#pragma once
// What the capture-file targets share: loading bytes as a named file into a fresh small capture
// buffer through LoadPacketFile (which picks the reader by the name's extension), with the
// checks every load must pass: at most one message, every packet counted once, nothing kept
// from a file that was not taken, the views told once and the plug-ins once when it was taken.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "analyzer/capture/CaptureFileLoad.h"
#include "analyzer/capture/CaptureLoadTarget.h"
#include "analyzer/capture/PacketFile.h"
#include "analyzer/base/ProtocolTree.h"
#include "fuzz/FuzzSupport.h"

namespace zw::fuzz {

struct LoadedCapture {
  zx::CaptureBuffer buffer;
  zx::BufferLoadTarget target{buffer};
  bool taken = false;
};

inline std::unique_ptr<LoadedCapture> LoadCaptureFile(std::span<const std::uint8_t> bytes, const char* name) {
  static const bool taxons = zx::InitTaxons();
  (void)taxons;
  auto loaded = std::make_unique<LoadedCapture>();
  loaded->buffer.SetBufferSize(zx::CaptureBuffer::kMinimumSize);
  zx::BoundedReader in(bytes);
  loaded->taken = zx::LoadPacketFile(loaded->target, in, name);
  ZW_FUZZ_CHECK(loaded->target.messages.size() <= 1);
  ZW_FUZZ_CHECK(loaded->target.packetsInBuffer == loaded->buffer.PacketCount());
  ZW_FUZZ_CHECK(loaded->taken || loaded->buffer.PacketCount() == 0);
  ZW_FUZZ_CHECK(loaded->target.viewNotices == 1);
  ZW_FUZZ_CHECK(loaded->target.pluginNotices == (loaded->taken ? 1 : 0));
  return loaded;
}

// The same for a file a writer made.
inline std::unique_ptr<LoadedCapture> LoadCaptureFile(const std::string& written, const char* name) {
  return LoadCaptureFile(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(written.data()), written.size()), name);
}

}  // namespace zw::fuzz
