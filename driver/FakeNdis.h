#pragma once
// A scripted NDIS back end for tests: adapters with a chosen medium, opens, closes, requests,
// sends and data transfers that complete at once or pend until the test completes them, and
// frames indicated on demand.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "driver/Ndis.h"

namespace vane::ndis {

class FakeNdis : public Ndis {
 public:
  struct AdapterScript {
    Medium medium = Medium::k802_3;
    NdisStatus openStatus = kNdisSuccess;
    bool openPends = false;
    bool closePends = false;
    // A close that pends and completes this long after it was asked (0: as closePends says), as
    // a back end that takes seconds to let its ring go on a busy host.
    std::uint32_t closeMs = 0;
    bool requestsPend = false;
    // Query answers by OID; a query for any other OID answers kNdisInvalidOid.
    std::map<std::uint32_t, std::vector<std::uint8_t>> answers;
    NdisStatus requestStatus = kNdisSuccess;  // for sets and found queries
    NdisStatus sendStatus = kNdisSuccess;
    bool sendsPend = false;
    NdisStatus transferStatus = kNdisSuccess;
    bool transfersPend = false;
    // The memory a kernel ring of the adapter would hold while frames are wanted, as a back end
    // with a ring of its own answers it for booking (0: none); its size does not follow the room.
    std::uint64_t kernelRingBytes = 0;
    // Holds frames back as a back end with a ring of its own does: a handle's stop waits in its
    // hand-over (Binding::HandOverUntil) until the test ends it (EndHandOvers).
    bool holdsFrames = false;
  };
  struct SetRecord {
    std::uint32_t oid;
    std::vector<std::uint8_t> data;
  };

  FakeNdis() = default;
  ~FakeNdis() override;

  void AddAdapter(const std::string& name);
  void AddAdapter(const std::string& name, AdapterScript script);
  AdapterScript& Script(const std::string& name);
  // Changes the script's requestStatus while the adapter may be serving requests on other threads.
  void SetRequestStatus(const std::string& name, NdisStatus status);
  bool failRegistration = false;

  // Completes a pending open of `name`.
  bool CompleteOpen(const std::string& name, NdisStatus status);
  std::size_t PendingRequests(const std::string& name);
  // Answers the oldest pending request of `name` as the script says (or with `status`).
  bool CompleteRequest(const std::string& name);
  bool CompleteRequest(const std::string& name, NdisStatus status);
  std::size_t CompleteSends(const std::string& name, NdisStatus status);
  std::size_t CompleteTransfers(const std::string& name, NdisStatus status);
  std::size_t PendingTransfers(const std::string& name);

  // Indicates one frame (the first 14 bytes as the header, or all of a shorter frame) and
  // ends the run of indications. Returns the protocol's status, or kNdisAdapterNotOpen.
  NdisStatus Indicate(const std::string& name, std::span<const std::uint8_t> frame, std::uint64_t arrivalTime = 0);

  // Indicates whole frames as one run held in memory (as a block of the kernel's ring is),
  // arrival times 1, 2, ...; frame i's checksum is still to be made when checksumNotReady[i].
  void IndicateHeld(const std::string& name, const std::vector<std::vector<std::uint8_t>>& frames,
                    const std::vector<bool>& checksumNotReady = {});

  // The stops of `name` waiting in their hand-over (see AdapterScript::holdsFrames), and the end
  // of every such hand-over under way.
  std::size_t HandOversWaiting(const std::string& name);
  void EndHandOvers(const std::string& name);

  // A status indication of the adapter (e.g. ndis::kStatusFramesLost with a count).
  void IndicateStatus(const std::string& name, NdisStatus status, std::uint64_t value);

  std::vector<std::vector<std::uint8_t>> Sent(const std::string& name);
  std::vector<SetRecord> Sets(const std::string& name);
  int OpenCount(const std::string& name);
  int CloseCount(const std::string& name);
  bool IsOpen(const std::string& name);

  // Ndis
  NdisStatus RegisterProtocol(std::string_view name, ProtocolHandlers* handlers) override;
  NdisStatus OpenAdapter(std::string_view name, std::span<const Medium> media, std::uint32_t* selected, void* context,
                         std::unique_ptr<Binding>& binding, NdisStatus* openErrorStatus) override;

 private:
  class FakeBinding;
  struct PendingTransfer {
    Packet* packet;
    std::vector<std::uint8_t> bytes;
  };
  struct Adapter {
    AdapterScript script;
    void* context = nullptr;
    bool open = false;
    bool opening = false;
    int opens = 0;
    int closes = 0;
    std::deque<Request*> pendingRequests;
    std::deque<Packet*> pendingSends;
    std::deque<PendingTransfer> pendingTransfers;
    std::vector<std::vector<std::uint8_t>> sent;
    std::vector<SetRecord> sets;
    std::size_t handOversWaiting = 0;
    std::uint64_t handOversEnded = 0;
  };
  struct Frame {
    const std::uint8_t* data;
    std::uint32_t size;
  };
  NdisStatus Answer(Adapter& adapter, Request* request);

  std::mutex mutex_;
  std::condition_variable handOversEnded_;
  std::map<std::string, Adapter> adapters_;
  std::vector<std::thread> closers_;
};

}  // namespace vane::ndis
