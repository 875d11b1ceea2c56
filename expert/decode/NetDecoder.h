#pragma once
// The per-packet decoder of Tracewise, network stage: for a frame that carries IP or IPX it
// reads the network and transport headers, classifies the packet into a TransportKind, checks
// the IP, TCP and UDP checksums, accounts it on its network stations and directional network
// peer (TNetPeer), finds or makes its conversation (TTransHead) and appends a TPacket, then
// marks retransmissions, locally routed copies, zero windows and missing packets. Names seen
// in DNS answers, SAP responses and NetBIOS frames go to the name tree (AddNameEntry).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "expert/model/DecoderCodes.h"
#include "expert/decode/ModelLookup.h"
#include "expert/decode/FrameBytes.h"
#include "expert/decode/FrameDecoder.h"
#include "expert/model/Model.h"

namespace tw {

// IP protocol number to TransportKind: 1 ICMP, 2 IGMP, 3 GGP, 6 TCP, 8 EGP, 17 UDP, 88 IGRP,
// any other kIpUnknown.
TransportKind IpTransportKind(std::uint8_t protocol) noexcept;

// IPX packet type (and, where the type needs them, sockets and first data word) to
// TransportKind; `ipx` is the frame offset of the IPX header.
TransportKind IpxTransportKind(const FrameBytes& frame, std::size_t ipx) noexcept;

// Reads the network addresses of the frame described by `f` (family IP, IPX or NetBIOS-IPX)
// into it, and starts loading what the network stage will read, so that the loads overlap the
// DLC stage: PrepareNetworkStage the index slot of the address pair, PrefetchNetworkStage, once
// that slot is in reach, the stations, peer, conversation and last packet the pair leads to.
void PrepareNetworkStage(const ModelLookup& index, FrameContext& f);
void PrefetchNetworkStage(const TracewiseAnalysis& a, ModelLookup& index, const FrameContext& f);

// The network stage of ProcessPacket for the frame described by `f` (family IP, IPX or
// NetBIOS-IPX, PrepareNetworkStage and the station accounting done).
void RunNetworkStage(TracewiseAnalysis& a, ModelLookup& index, const FrameContext& f);

}  // namespace tw
