// The in-process device handle (see LocalDeviceHandle.h).

#include "driver/LocalDeviceHandle.h"

#include <algorithm>
#include <future>
#include <memory>

namespace vane {

namespace {

// A request of `code` with its input in front of a buffer large enough for the output.
std::shared_ptr<Irp> MakeIrp(std::uint32_t code, std::span<const std::uint8_t> input, std::uint32_t outputLength) {
  auto irp = std::make_shared<Irp>();
  irp->code = code;
  irp->inputLength = static_cast<std::uint32_t>(input.size());
  irp->outputLength = outputLength;
  irp->buffer.assign(std::max<std::size_t>(input.size(), outputLength), 0);
  std::copy(input.begin(), input.end(), irp->buffer.begin());
  return irp;
}

// What the caller sees of a completed request: its status and at most the output it asked for.
IoResult ResultOf(const Irp& completed) {
  IoResult result;
  result.status = completed.status;
  result.information = std::min<std::uint32_t>(completed.information, completed.outputLength);
  result.output.assign(completed.buffer.begin(), completed.buffer.begin() + result.information);
  return result;
}

}  // namespace

LocalDeviceHandle::LocalDeviceHandle(Driver& driver) : driver_(driver), createStatus_(driver.Create(file_)) {}

LocalDeviceHandle::~LocalDeviceHandle() { Close(); }

void LocalDeviceHandle::Close() {
  if (closed_) return;
  closed_ = true;
  if (createStatus_ == kStatusSuccess) driver_.Cleanup(file_);
}

std::uint32_t LocalDeviceHandle::ControlAsync(std::uint32_t code, std::span<const std::uint8_t> input,
                                              std::uint32_t outputLength, std::function<void(IoResult&)> done) {
  auto irp = MakeIrp(code, input, outputLength);
  irp->completion = [done = std::move(done)](Irp& completed) {
    IoResult result = ResultOf(completed);
    done(result);
  };
  if (closed_ || createStatus_ != kStatusSuccess) {
    irp->Complete(kStatusUnsuccessful, 0);
    return kStatusUnsuccessful;
  }
  return driver_.DeviceControl(file_, irp);
}

IoResult LocalDeviceHandle::Control(std::uint32_t code, std::span<const std::uint8_t> input,
                                    std::uint32_t outputLength) {
  std::promise<IoResult> promise;
  auto future = promise.get_future();
  auto irp = MakeIrp(code, input, outputLength);
  irp->completion = [&promise](Irp& completed) {
    IoResult result = ResultOf(completed);
    if (completed.ringMemory.Valid()) result.descriptors.push_back(std::move(completed.ringMemory));
    if (completed.ringEvent.Valid()) result.descriptors.push_back(std::move(completed.ringEvent));
    promise.set_value(std::move(result));
  };
  if (closed_ || createStatus_ != kStatusSuccess) {
    irp->Complete(kStatusUnsuccessful, 0);
    return future.get();
  }
  driver_.DeviceControl(file_, irp);
  return future.get();
}

}  // namespace vane
