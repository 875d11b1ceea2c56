// The name and filter documents on a full disk: the save that closing makes fails, the user is
// told which file and why, the old file stays, and the document does not close as if saved
// unless the user lets the changes go.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "analyzer/base/DocView.h"
#include "analyzer/base/Messages.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/main/FilterDocument.h"
#include "analyzer/main/NameDocument.h"
#include "platform/MessageBox.h"
#include "platform/SettingsStore.h"
#include "platform/testing/TestFolder.h"
#include "platform/testing/TinyTmpfs.h"

namespace zx::test {
namespace {

struct DocCase {
  const char* what;  // as the messages call it
  const char* file;
  const char* contents;
  std::function<std::unique_ptr<TDocument>(TDocTemplate&)> make;
  std::function<void(TDocument&)> change;
};

inline void PrintTo(const DocCase& c, std::ostream* os) { *os << c.what; }

class ConfigDocumentSave : public ::testing::TestWithParam<DocCase> {
 protected:
  ConfigDocumentSave() {
    SetPrefsStores(zw::SettingsStore::InMemory());
    SetMessageOwner(&messages, "ZX");
  }
  ~ConfigDocumentSave() override {
    SetMessageOwner(nullptr, "");
    SetPrefsStores(nullptr);
  }
  // The document opened on `path` (holding c.contents), changed, with the disk then full.
  std::unique_ptr<TDocument> OpenChangedOnAFullDisk(const DocCase& c, const std::filesystem::path& path) {
    zw::test::WriteFile(path, c.contents);
    tpl_ = std::make_unique<TDocTemplate>(TDocTemplateInfo{c.what, "*", "", kTplHidden}, c.make,
                                          TDocTemplate::ViewFactory{});
    auto doc = tpl_->MakeDocument();
    if (!doc->Open(0, path)) return nullptr;
    c.change(*doc);
    disk.Fill();
    return doc;
  }

  zw::RecordingMessageSink messages;
  zw::test::TinyTmpfs disk;

 private:
  std::unique_ptr<TDocTemplate> tpl_;
};

TEST_P(ConfigDocumentSave, AFailedSaveIsShownAndTheDocumentDoesNotCloseAsIfSaved) {
  const DocCase& c = GetParam();
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  const auto path = disk / c.file;
  auto doc = OpenChangedOnAFullDisk(c, path);
  ASSERT_TRUE(doc);

  // Asked on the way out, the user keeps the document open.
  messages.Answer(zw::idb::No);
  EXPECT_FALSE(doc->CanClose());
  ASSERT_EQ(messages.shown().size(), 1u);
  const std::string& asked = messages.shown()[0].text;
  EXPECT_NE(asked.find("The " + std::string(c.what) + " could not be saved"), std::string::npos) << asked;
  EXPECT_NE(asked.find("\"" + path.string() + "\": No space left on device"), std::string::npos) << asked;
  EXPECT_EQ(zw::test::ReadFile(path), c.contents);

  // Closed all the same (the program is going): said again, and not reported as saved.
  EXPECT_FALSE(doc->Close());
  ASSERT_EQ(messages.shown().size(), 2u);
  EXPECT_NE(messages.shown()[1].text.find("No space left on device"), std::string::npos);

  // With room again the same document saves and closes.
  disk.Free();
  messages.Clear();
  EXPECT_TRUE(doc->CanClose());
  EXPECT_TRUE(doc->Close());
  EXPECT_TRUE(messages.shown().empty());
}

TEST_P(ConfigDocumentSave, TheUserMayLetTheChangesGo) {
  const DocCase& c = GetParam();
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  const auto path = disk / c.file;
  auto doc = OpenChangedOnAFullDisk(c, path);
  ASSERT_TRUE(doc);
  messages.Answer(zw::idb::Yes);
  EXPECT_TRUE(doc->CanClose());
  EXPECT_TRUE(doc->Close());  // closed as the user chose, without trying again
  EXPECT_EQ(messages.shown().size(), 1u);  // nothing more to tell
  EXPECT_EQ(zw::test::ReadFile(path), c.contents);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, ConfigDocumentSave,
    ::testing::Values(
        DocCase{"names", "ZX.NAM", "b\tIP\t10.0.0.2\t1\r\n",
                [](TDocTemplate& tpl) -> std::unique_ptr<TDocument> { return std::make_unique<NameDocument>(&tpl); },
                [](TDocument& d) { static_cast<NameDocument&>(d).Table().SetModified(true); }},
        DocCase{"filters", "ZX.FLT", "One\t0\t80000000\t\r\n;\r\nTwo\t1\t0\t\r\n;\r\n",
                [](TDocTemplate& tpl) -> std::unique_ptr<TDocument> { return std::make_unique<FilterDocument>(&tpl); },
                [](TDocument& d) { static_cast<FilterDocument&>(d).Filters().dirty = true; }}),
    [](const ::testing::TestParamInfo<DocCase>& param) { return std::string(param.param.what); });

}  // namespace
}  // namespace zx::test
