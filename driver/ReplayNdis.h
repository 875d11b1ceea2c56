#pragma once
// The NDIS back end that replays trace files: each configured adapter name stands for one
// trace file, and the adapter presents the medium of the trace's link type (Ethernet, Token
// Ring, FDDI). Frames are indicated once a packet filter is set, with the recorded spacing
// (or as fast as they can be taken), stamped with the driver clock at the moment of replay
// plus their recorded offsets. Frames sent to a replay adapter are counted and dropped.

#include <cstdint>
#include <map>
#include <string>

#include "driver/Ndis.h"
#include "platform/TraceFile.h"

namespace vane {
// The replay adapter reads other tools' trace files through the suite's shared reader.
using zw::kLinkTypeEthernet;
using zw::kLinkTypeFddi;
using zw::kLinkTypeTokenRing;
using zw::ParseTrace;
using zw::ReadTrace;
using zw::Trace;
using zw::TraceFrame;
using zw::WritePcap;
}  // namespace vane

namespace vane::ndis {

class ReplayNdis : public Ndis {
 public:
  struct Options {
    std::map<std::string, std::string> files;  // adapter name → trace file
    bool paced = true;                          // keep the recorded spacing
  };
  explicit ReplayNdis(Options options);

  // The medium a trace's link type is presented as; nullopt for link types not offered.
  static std::optional<Medium> MediumOf(std::uint32_t linkType);
  // The length of the MAC header of a frame on `medium` (Token Ring: with its routing field).
  static std::uint32_t HeaderLength(Medium medium, std::span<const std::uint8_t> frame);

  NdisStatus OpenAdapter(std::string_view name, std::span<const Medium> media, std::uint32_t* selected, void* context,
                         std::unique_ptr<Binding>& binding, NdisStatus* openErrorStatus) override;

 private:
  Options options_;
};

}  // namespace vane::ndis
