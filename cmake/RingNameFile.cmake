# The Token Ring edition's default name file: the Ethernet edition's file (protocol names and IP
# addresses) with its Ethernet addresses replaced by the ring's own, which the ring edition can
# match (a line of kind "Ethernet" stays an Ethernet address there and names no ring station).
#   cmake -D ETHERNET_NAMES=<ZX.NAM> -D RING_ADDRESSES=<file> -D OUTPUT=<ZQ.NAM> -P RingNameFile.cmake
file(READ "${ETHERNET_NAMES}" names)
file(READ "${RING_ADDRESSES}" ring)
# Its own comment lines say how the file is made, which is nothing for the file's readers.
string(REGEX REPLACE "#[^\n]*\n" "" ring "${ring}")
string(REGEX REPLACE "[^\n]*\tEthernet\t[^\n]*\n" "" names "${names}")
# The lines end as in the Ethernet edition's file, in CR LF (reading gives them as LF alone).
string(REPLACE "\n" "\r\n" names "${names}${ring}")
file(WRITE "${OUTPUT}.part" "${names}")
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
