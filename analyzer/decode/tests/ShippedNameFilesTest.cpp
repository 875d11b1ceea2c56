// The default name file each edition ships beside the program: both name the same protocol values
// and IP addresses, and each names its own medium's broadcast and group addresses, so that a ring
// broadcast shows as "Broadcast" in the Token Ring edition as an Ethernet one does in the other.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "analyzer/base/Edition.h"
#include "analyzer/base/MediaSpec.h"
#include "analyzer/names/NameTable.h"

namespace zx {
namespace {

std::unique_ptr<MediaSpec> Value(MediaSpecKind kind, std::string_view text) {
  auto value = NewMediaSpec(kind);
  TextCursor cursor(text);
  value->Read(cursor);
  return value;
}

// The edition's default name file as the build put it in the program folder.
std::filesystem::path ShippedNameFile(const Edition& edition) {
  std::string name(edition.namesFile);
  name = name.substr(name.find_last_of('\\') + 1);
  return std::filesystem::path(ZW_PROGRAM_DIR) / "CONFIG" / name;
}

TEST(ShippedNameFiles, EachEditionNamesItsOwnMediumsAddresses) {
  const struct {
    const Edition* edition;
    MediaSpecKind kind;
    const char* value;
    const char* name;  // empty: not named
  } cases[] = {
      {&EthernetEdition(), kMediaEtherAddr, "ff:ff:ff:ff:ff:ff", "Broadcast"},
      {&EthernetEdition(), kMediaEtherProto, "08-00", "IP"},
      {&EthernetEdition(), kMediaIPAddr, "224.0.0.1", "All Hosts"},
      {&EthernetEdition(), kMediaTokenAddr, "c0:00:00:00:00:08", ""},
      {&TokenRingEdition(), kMediaTokenAddr, "ff:ff:ff:ff:ff:ff", "Broadcast"},
      {&TokenRingEdition(), kMediaTokenAddr, "c0:00:ff:ff:ff:ff", "All Functional"},
      {&TokenRingEdition(), kMediaTokenAddr, "c0:00:00:00:00:08", "Ring Error Monitor"},
      {&TokenRingEdition(), kMediaEtherProto, "08-00", "IP"},
      {&TokenRingEdition(), kMediaSnapProto, "00-00-00-08-00", "IP"},
      {&TokenRingEdition(), kMediaIPAddr, "224.0.0.1", "All Hosts"},
      {&TokenRingEdition(), kMediaEtherAddr, "ff:ff:ff:ff:ff:ff", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.edition->productTitle) + " " + c.value);
    NmTab table;
    ASSERT_TRUE(table.Open(ShippedNameFile(*c.edition)));
    const auto value = Value(c.kind, c.value);
    const NTI* entry = table.LookupAddress(value.get());
    EXPECT_EQ(entry != nullptr ? entry->Name() : std::string(), c.name);
  }
  // The protocol names are the same in both files.
  NmTab ethernet, ring;
  ASSERT_TRUE(ethernet.Open(ShippedNameFile(EthernetEdition())));
  ASSERT_TRUE(ring.Open(ShippedNameFile(TokenRingEdition())));
  std::size_t protocols = 0;
  for (std::size_t i = 0; i < ethernet.Count(); ++i) {
    const NTI& e = *ethernet.At(i);
    if (e.Value() == nullptr || e.Value()->TypeCode() == kMediaEtherAddr) continue;
    ++protocols;
    const NTI* twin = ring.FindExact(e.Value());
    EXPECT_TRUE(twin != nullptr && twin->Name() == e.Name()) << e.Name();
  }
  EXPECT_GT(protocols, 50u);
}

}  // namespace
}  // namespace zx
