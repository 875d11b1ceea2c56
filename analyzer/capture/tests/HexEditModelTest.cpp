// The packet editor's hex text: loading and parsing, the regrouping after each digit typed in
// overtype fashion, the backslash escape, and the limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyzer/capture/HexEditModel.h"

namespace zx {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(HexEditModel, LoadsGroupsAndParsesThemBack) {
  HexEditModel model;
  Bytes frame(60);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 7);
  model.LoadText(frame);
  EXPECT_EQ(model.Text().size(), 180u);
  EXPECT_EQ(model.Text().substr(0, 12), "00 07 0E 15 ");
  EXPECT_EQ(model.ParseText(), frame);

  struct Case {
    const char* text;
    Bytes bytes;
  } const cases[] = {{"", {}},
                     {"   ", {}},
                     {"a b  c\n0d", {0x0A, 0x0B, 0x0C, 0x0D}},
                     {"12345", {0x45}},  // the low byte of a longer number
                     {"FFFFFFFFFFFFFFFFFFFF01", {0x01}},
                     {"12 zz 34", {0x12}}};
  for (const Case& c : cases) {
    model.SetText(c.text);
    EXPECT_EQ(model.ParseText(), c.bytes) << c.text;
  }
}

TEST(HexEditModel, LimitsHoldTwentyThousandBytes) {
  HexEditModel model;
  model.LoadText(Bytes(25000, 0xAB));
  EXPECT_EQ(model.Text().size(), kHexEditTextLimit);
  EXPECT_EQ(model.ParseText().size(), 20000u);
  model.SetSelection(0, 0);
  EXPECT_FALSE(model.EvChar('1')) << "a full text takes no more digits";
  EXPECT_EQ(model.Text().size(), kHexEditTextLimit);
  model.SetText(std::string(70000, 'A'));
  EXPECT_EQ(model.Text().size(), kHexEditTextLimit);
}

// Typing `keys` into `text` with the selection [start, end): the text and selection after.
struct TypingCase {
  const char* text;
  std::size_t start, end;
  const char* keys;
  const char* after;
  std::size_t selStart, selEnd;
};

TEST(HexEditModel, DigitsRegroupAndSelectTheNextCharacterToReplace) {
  const TypingCase cases[] = {
      // At the very start: a new byte "d0 ", its second digit selected (pattern 23).
      {"AA BB ", 0, 0, "5", "50 AA BB ", 1, 2},
      // ... and the next digit completes it.
      {"AA BB ", 0, 0, "57", "57 AA BB ", 3, 4},
      // Overtyping the first digit of a group selects its second (pattern 22) ...
      {"12 34 ", 3, 4, "7", "12 74 ", 4, 5},
      // ... overtyping the second moves on to the next group (pattern 13).
      {"12 34 56 ", 4, 5, "8", "12 38 56 ", 6, 7},
      // A digit at the end of the text starts a new byte (pattern 29), its second digit selected.
      {"12 78 ", 5, 5, "9", "12 78 90 ", 7, 8},
      // A digit inside a group splits it (pattern 14).
      {"12 34 56 ", 4, 4, "A", "12 3A 04 56 ", 6, 7},
      // Selection clamped to the last character.
      {"12 ", 1, 2, "F", "1F ", 2, 2},
      // Into an empty text.
      {"", 0, 0, "C", "C0 ", 1, 2},
      // Letters of either case go in as typed; anything else is refused.
      {"12 34 ", 0, 1, "b", "b2 34 ", 1, 2},
      {"12 34 ", 0, 1, "g", "12 34 ", 0, 1},
      // A blank moves the caret past the selection's end.
      {"12 34 ", 0, 1, " ", "12 34 ", 2, 2},
  };
  for (const TypingCase& c : cases) {
    HexEditModel model;
    model.SetText(c.text);
    model.SetSelection(c.start, c.end);
    for (const char* k = c.keys; *k != '\0'; ++k) model.EvChar(*k);
    EXPECT_EQ(model.Text(), c.after) << c.text << " + " << c.keys;
    EXPECT_EQ(model.SelStart(), c.selStart) << c.text << " + " << c.keys;
    EXPECT_EQ(model.SelEnd(), c.selEnd) << c.text << " + " << c.keys;
  }
}

TEST(HexEditModel, BackslashTypesTheNextCharactersCode) {
  for (const char* keys : {"\\A", "41"}) {
    HexEditModel model;
    model.SetText("00 00 ");
    model.SetSelection(0, 1);
    for (const char* k = keys; *k != '\0'; ++k) model.EvChar(*k);
    EXPECT_EQ(model.Text(), "41 00 ") << keys;
    EXPECT_EQ(model.SelStart(), 3u) << keys;
    EXPECT_FALSE(model.Escaped());
  }
  HexEditModel model;
  model.SetText("00 00 ");
  model.SetSelection(0, 1);
  model.EvChar('\\');
  EXPECT_TRUE(model.Escaped());
  EXPECT_EQ(model.Text(), "00 00 ") << "the backslash itself inserts nothing";
  model.EvChar('\\');  // a literal backslash: 5c
  EXPECT_EQ(model.ParseText(), (Bytes{0x5C, 0x00}));
}

TEST(HexEditModel, SelectionText) {
  HexEditModel model;
  model.LoadText(Bytes(10, 0));
  EXPECT_EQ(model.SelectionText(), "0 through 0");
  model.SetSelection(6, 12);
  EXPECT_EQ(model.SelectionText(), "2 through 4");
}

}  // namespace
}  // namespace zx
