#pragma once
// A device handle answered by a driver in this process: the tests' and tools' way to the
// driver core without the vaned daemon.

#include <cstdint>
#include <functional>
#include <span>

#include "driver/Driver.h"
#include "driver/client/DeviceHandle.h"

namespace vane {

class LocalDeviceHandle : public DeviceHandle {
 public:
  // Opens the device: fails (Valid() false) when the driver's protocol is not registered.
  explicit LocalDeviceHandle(Driver& driver);
  ~LocalDeviceHandle() override;
  bool Valid() const { return createStatus_ == kStatusSuccess; }
  // Clean-up and close; the handle is unusable afterwards. A second call does nothing.
  void Close();
  IoResult Control(std::uint32_t code, std::span<const std::uint8_t> input, std::uint32_t outputLength) override;
  // Starts a request without waiting: the result arrives through `done`.
  std::uint32_t ControlAsync(std::uint32_t code, std::span<const std::uint8_t> input, std::uint32_t outputLength,
                             std::function<void(IoResult&)> done);
  // The handle's file object, for what is asked of the driver beside the requests (the booking
  // of the kernel's ring, as vaned asks it for each connection).
  FileObject& File() { return file_; }

 private:
  Driver& driver_;
  FileObject file_;
  std::uint32_t createStatus_;
  bool closed_ = false;
};

}  // namespace vane
