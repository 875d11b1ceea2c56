// The adapter list: enumeration from a fixture copy of /sys/class/net, and Probe through a
// recording stand-in for the driver.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "analyzer/capture/AdapterList.h"
#include "analyzer/capture/DriverAccess.h"
#include "driver/client/DeviceHandle.h"
#include "platform/testing/TestFolder.h"

namespace zx {
namespace {

namespace fs = std::filesystem;

AdapterKeyName Key(const char* text) {
  AdapterKeyName key{};
  std::memcpy(key.data(), text, std::min<std::size_t>(std::strlen(text), key.size()));
  return key;
}

void WriteFile(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// One interface folder as the kernel shows it; an empty driver leaves out the device link.
void AddInterface(const fs::path& root, const std::string& name, const std::string& ifindex,
                  const std::string& driver = {}) {
  WriteFile(root / name / "ifindex", ifindex + "\n");
  WriteFile(root / name / "type", "1\n");
  if (!driver.empty()) {
    fs::create_directories(root / name / "device");
    fs::create_directory_symlink("../../../bus/pci/drivers/" + driver, root / name / "device" / "driver");
  }
}

class AdapterListTest : public ::testing::Test {
 protected:
  void SetUp() override { SetNetworkClassRoot(folder_ / "net"); }
  void TearDown() override { SetNetworkClassRoot({}); }
  fs::path Root() { return folder_ / "net"; }
  zw::test::TestFolder folder_;
};

TEST_F(AdapterListTest, ListsInterfacesInIndexOrderKeyedByIndex) {
  AddInterface(Root(), "enp0s31f6", "3", "e1000e");
  AddInterface(Root(), "enp0s31f7", "12", "e1000e");  // shares its first 8 characters with the one above
  AddInterface(Root(), "lo", "1");
  AddInterface(Root(), "noindex", "");                // no usable index: not an adapter
  AddInterface(Root(), "huge", "123456789");          // nine digits do not fit the key name
  WriteFile(Root() / "bonding_masters", "");         // a plain file beside the folders

  auto list = EnumerateAdapters();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 3u);
  const TAdapterInfo& lo = *(*list)[0];
  const TAdapterInfo& a = *(*list)[1];
  const TAdapterInfo& b = *(*list)[2];

  EXPECT_EQ(lo.KeyName(), Key("1"));
  EXPECT_EQ(a.KeyName(), Key("3"));
  EXPECT_EQ(b.KeyName(), Key("12"));
  EXPECT_EQ((AdapterKeyName{'1', '2', 0, 0, 0, 0, 0, 0}), b.KeyName());  // digits, then NUL bytes
  EXPECT_FALSE(a.SameAdapter(b));
  EXPECT_TRUE(a.SameAdapter(TAdapterInfo(Key("3"))));

  std::string text;
  EXPECT_TRUE(a.GetDevicePath(text));
  EXPECT_EQ(text, "enp0s31f6");
  EXPECT_TRUE(b.GetDevicePath(text));
  EXPECT_EQ(text, "enp0s31f7");
  EXPECT_TRUE(a.GetTitle(text));
  EXPECT_EQ(text, "enp0s31f6");
  EXPECT_TRUE(a.GetServiceName(text));
  EXPECT_EQ(text, "enp0s31f6");
  EXPECT_TRUE(a.GetProductName(text));
  EXPECT_EQ(text, "e1000e");
  EXPECT_TRUE(a.GetName(text));
  EXPECT_EQ(text, "enp0s31f6 (e1000e)");

  EXPECT_TRUE(lo.GetName(text));
  EXPECT_EQ(text, "lo");
  EXPECT_TRUE(lo.GetProductName(text));
  EXPECT_EQ(text, "Unknown");

  for (const auto& info : *list) {
    EXPECT_TRUE(info->HasAdapterInfo());
    EXPECT_FALSE(info->IsHidden());
    EXPECT_FALSE(info->IsProbed());
    EXPECT_EQ(info->Medium(), -1);
    EXPECT_EQ(info->LinkSpeed(), 0u);
    StationAddress address{1, 1, 1, 1, 1, 1};
    EXPECT_TRUE(info->GetCurrentAddress(address));
    EXPECT_EQ(address, StationAddress{});
  }
}

TEST_F(AdapterListTest, NoInterfacesOrNoFolderGiveNoList) {
  EXPECT_FALSE(EnumerateAdapters());  // the folder does not exist
  fs::create_directories(Root());
  EXPECT_FALSE(EnumerateAdapters());  // empty
  TAdapterInfo info(Key("1"));
  EXPECT_TRUE(info.HasAdapterInfo());  // the system list is there, the interface is not
}

TEST_F(AdapterListTest, AMissingInterfaceGetsUnknownStrings) {
  fs::create_directories(Root());
  TAdapterInfo missing(Key("7"));
  TAdapterInfo garbage(Key("x7"));
  for (const TAdapterInfo* info : {&missing, &garbage}) {
    EXPECT_TRUE(info->HasAdapterInfo());
    std::string text;
    for (auto get : {&TAdapterInfo::GetTitle, &TAdapterInfo::GetProductName, &TAdapterInfo::GetServiceName,
                     &TAdapterInfo::GetDevicePath, &TAdapterInfo::GetName}) {
      EXPECT_TRUE((info->*get)(text));
      EXPECT_EQ(text, "Unknown");
    }
  }
  AdapterRegistryRecord record;
  EXPECT_EQ(GetAdapterRegistryInfo(record, Key("7")), 2u);
  EXPECT_STREQ(record.description.data(), "Unknown");
}

TEST_F(AdapterListTest, EmptyEntryAndRegistryRecord) {
  TAdapterInfo empty;
  AdapterKeyName key = Key("5");
  StationAddress address{};
  std::string text = "x";
  EXPECT_FALSE(empty.GetBindId(key));
  EXPECT_FALSE(empty.GetCurrentAddress(address));
  EXPECT_FALSE(empty.GetName(text));
  EXPECT_FALSE(empty.Probe());  // nothing read: nothing to open

  AddInterface(Root(), "eth1", "5", "virtio_net");
  TAdapterInfo info(Key("5"));
  EXPECT_TRUE(info.ReadRegistry(Key("9")));  // already read: unchanged
  EXPECT_EQ(info.KeyName(), Key("5"));
  TAdapterInfo copy(info);
  EXPECT_TRUE(copy.SameAdapter(info));
  EXPECT_EQ(copy.Description(), "eth1 (virtio_net)");

  AdapterRegistryRecord record;
  EXPECT_EQ(GetAdapterRegistryInfo(record, Key("5")), 0u);
  EXPECT_STREQ(record.description.data(), "eth1 (virtio_net)");
  EXPECT_STREQ(record.title.data(), "eth1");
  EXPECT_STREQ(record.serviceName.data(), "eth1");
}

// A stand-in for the driver: opens any adapter, answers queries from a table, records each
// open and every OID asked.
struct RecordingDriver {
  std::mutex lock;
  std::map<std::uint32_t, std::vector<std::uint8_t>> answers;
  std::vector<std::string> opened;
  std::vector<std::uint32_t> asked;

  class Handle : public vane::DeviceHandle {
   public:
    explicit Handle(RecordingDriver& d) : d_(d) {}
    vane::IoResult Control(std::uint32_t code, std::span<const std::uint8_t> input,
                           std::uint32_t outputLength) override {
      vane::IoResult r;
      r.status = vane::kStatusSuccess;
      std::lock_guard guard(d_.lock);
      if (code == vane::kIoctlOpenAdapter) d_.opened.emplace_back(reinterpret_cast<const char*>(input.data()));
      if (code == vane::kIoctlAdapterRequest || code == vane::kIoctlDriverRequest) {
        vane::OidRequest block{};
        std::memcpy(&block, input.data(), std::min(input.size(), sizeof block));
        if (code == vane::kIoctlDriverRequest) {
          block.status = vane::kNdisSuccess;
          block.bytesWritten = 4;
          vane::StoreLE32(block.data, 2);
        } else {
          d_.asked.push_back(block.oid);
          auto it = d_.answers.find(block.oid);
          if (it == d_.answers.end()) {
            block.status = vane::kNdisInvalidOid;
          } else {
            block.status = vane::kNdisSuccess;
            block.bytesWritten = static_cast<std::uint32_t>(it->second.size());
            std::memcpy(block.data, it->second.data(), it->second.size());
          }
        }
        r.output.resize(std::min<std::size_t>(outputLength, sizeof block));
        std::memcpy(r.output.data(), &block, r.output.size());
        r.information = static_cast<std::uint32_t>(r.output.size());
      }
      return r;
    }

   private:
    RecordingDriver& d_;
  };
};

std::vector<std::uint8_t> Le32(std::uint32_t v) {
  std::vector<std::uint8_t> b(4);
  vane::StoreLE32(b.data(), v);
  return b;
}

class ProbeTest : public AdapterListTest {
 protected:
  void SetUp() override {
    AdapterListTest::SetUp();
    AddInterface(Root(), "eth0", "2");
    SetDriverConnector([this](std::uint32_t&) -> std::unique_ptr<vane::DeviceHandle> {
      return std::make_unique<RecordingDriver::Handle>(driver_);
    });
  }
  void TearDown() override {
    SetDriverConnector({});
    AdapterListTest::TearDown();
  }
  RecordingDriver driver_;
};

TEST_F(ProbeTest, AsksForTheCurrentAddressOfTheMediumInUse) {
  struct Case {
    std::int32_t medium;
    std::uint32_t oid;
  } cases[] = {{0, 0x01010102}, {5, 0x01010102}, {1, 0x02010102}, {2, 0x03010102}, {3, 0x04010102},
               {4, 0x05010102}, {6, 0x06010102}, {7, 0x06010102}, {8, 0x08010105}, {9, 0x0901010C}};
  const StationAddress mac{0x02, 0x00, 0x5E, 0x10, 0x20, 0x30};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.medium);
    EXPECT_EQ(CurrentAddressOid(c.medium), c.oid);
    driver_.answers.clear();
    driver_.asked.clear();
    driver_.answers[vane::kOidGenMediaInUse] = Le32(static_cast<std::uint32_t>(c.medium));
    driver_.answers[vane::kOidGenLinkSpeed] = Le32(10000000);  // 1 Gbit/s in units of 100 bit/s
    driver_.answers[c.oid] = std::vector<std::uint8_t>(mac.begin(), mac.end());
    TAdapterInfo info(Key("2"));
    ASSERT_TRUE(info.Probe());
    EXPECT_EQ(driver_.asked, (std::vector<std::uint32_t>{vane::kOidGenMediaInUse, vane::kOidGenLinkSpeed, c.oid}));
    EXPECT_EQ(info.Medium(), c.medium);
    EXPECT_EQ(info.LinkSpeed(), 10000000u);
    EXPECT_EQ(info.CurrentAddress(), mac);
  }
  EXPECT_EQ(driver_.opened.back(), "eth0");
}

TEST_F(ProbeTest, TheFirstRefusedQueryStopsTheRestAndChangesNothing) {
  struct Case {
    const char* what;
    bool medium, speed, address;
    std::size_t asked;
  } cases[] = {
      {"medium refused", false, true, true, 1},
      {"speed refused", true, false, true, 2},
      {"address refused", true, true, false, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    driver_.answers.clear();
    driver_.asked.clear();
    if (c.medium) driver_.answers[vane::kOidGenMediaInUse] = Le32(0);
    if (c.speed) driver_.answers[vane::kOidGenLinkSpeed] = Le32(100000);
    if (c.address) driver_.answers[vane::kOid8023CurrentAddress] = {1, 2, 3, 4, 5, 6};
    TAdapterInfo info(Key("2"));
    EXPECT_FALSE(info.Probe());
    EXPECT_EQ(driver_.asked.size(), c.asked);
    EXPECT_FALSE(info.IsProbed());
    EXPECT_EQ(info.Medium(), -1);
    EXPECT_EQ(info.LinkSpeed(), 0u);
    EXPECT_EQ(info.CurrentAddress(), StationAddress{});
  }
  // A medium without an address OID asks for OID 0, which is refused.
  driver_.answers.clear();
  driver_.asked.clear();
  driver_.answers[vane::kOidGenMediaInUse] = Le32(10);
  driver_.answers[vane::kOidGenLinkSpeed] = Le32(1);
  TAdapterInfo irda(Key("2"));
  EXPECT_FALSE(irda.Probe());
  EXPECT_EQ(driver_.asked.back(), 0u);
}

TEST_F(ProbeTest, AProbedEntryDoesNotOpenTheDriverAgain) {
  driver_.answers[vane::kOidGenMediaInUse] = Le32(0);
  driver_.answers[vane::kOidGenLinkSpeed] = Le32(100000);
  driver_.answers[vane::kOid8023CurrentAddress] = {1, 2, 3, 4, 5, 6};
  TAdapterInfo info(Key("2"));
  ASSERT_TRUE(info.Probe());
  ASSERT_EQ(driver_.opened.size(), 1u);
  EXPECT_TRUE(info.Probe());
  TAdapterInfo copy(info);
  EXPECT_TRUE(copy.Probe());
  EXPECT_EQ(driver_.opened.size(), 1u);
}

TEST_F(ProbeTest, AnUnknownDevicePathFailsToOpen) {
  SetDriverConnector([](std::uint32_t& status) -> std::unique_ptr<vane::DeviceHandle> {
    status = vane::kStatusNoSuchDevice;
    return nullptr;
  });
  TAdapterInfo info(Key("2"));
  EXPECT_FALSE(info.Probe());
  EXPECT_FALSE(info.IsProbed());
}

}  // namespace
}  // namespace zx
