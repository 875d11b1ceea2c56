// The tree list's logic: rows kept in step with expanding and collapsing (the selection staying
// on its item), the unstable heap sort, the indent-column hit, the keys, the search through
// collapsed items, removal, and the tree lines and boxes.
#include "analyzer/widgets/TreeList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>

namespace zx {
namespace {

// Items carry a name; the model sorts by name when asked to.
struct Named : TTreeListItem {
  Named(TTreeListModel* view, std::string n) : TTreeListItem(view, 0), name(std::move(n)) {}
  std::string name;
};

struct NameOrder : TTreeListModel {
  bool byName = false;
  int Compare(const TTreeListItem* a, const TTreeListItem* b) const override {
    if (!byName) return 0;
    return static_cast<const Named*>(a)->name.compare(static_cast<const Named*>(b)->name);
  }
};

struct TreeFixture : ::testing::Test {
  NameOrder tree;
  TTreeListItem* Add(TTreeListItem* parent, const std::string& name) {
    return tree.AddItem(parent, std::make_unique<Named>(&tree, name));
  }
  std::string Rows() {
    std::string s;
    for (int r = 0; r < tree.RowCount(); ++r) s += static_cast<Named*>(tree.GetItem(r))->name + " ";
    return s;
  }
  static std::string Siblings(TTreeListItem* first) {
    std::string s;
    for (TTreeListItem* i = first; i != nullptr; i = i->nextSibling) s += static_cast<Named*>(i)->name;
    return s;
  }
};

// Top level A..F; C (row 2) has children c1-c3.
struct SixTopLevel : TreeFixture {
  TTreeListItem* c = nullptr;
  void SetUp() override {
    for (const char* n : {"A", "B", "C", "D", "E", "F"}) {
      TTreeListItem* item = Add(nullptr, n);
      if (std::string(n) == "C") c = item;
    }
    for (const char* n : {"c1", "c2", "c3"}) Add(c, n);
  }
};

TEST_F(SixTopLevel, SelectionStaysOnItsItemWhenRowsComeAndGo) {
  EXPECT_EQ(Rows(), "A B C D E F ");
  // Expanding C with F (row 5) selected: three rows appear after row 2, F is now row 8.
  tree.SetSelectedRow(5);
  c->flags |= TreeItemExpanded;
  tree.Refresh(2);
  EXPECT_EQ(Rows(), "A B C c1 c2 c3 D E F ");
  EXPECT_EQ(tree.SelectedRow(), 8);

  struct Collapse {
    int selected;
    int after;
  };
  for (const Collapse& k : {Collapse{4, 2}, Collapse{6, 3}, Collapse{1, 1}, Collapse{2, 2}}) {
    c->flags |= TreeItemExpanded;
    tree.Refresh(2);
    tree.SetSelectedRow(k.selected);
    c->flags &= std::uint8_t(~TreeItemExpanded);
    tree.Refresh(2);
    EXPECT_EQ(tree.SelectedRow(), k.after) << "selected " << k.selected;
  }
}

TEST_F(TreeFixture, EmptyTreeHasNoRowsAndNoSelection) {
  TTreeListItem* only = Add(nullptr, "A");
  tree.SetSelectedRow(0);
  tree.RemoveItem(only);
  EXPECT_EQ(tree.RowCount(), 0);
  EXPECT_EQ(tree.GetSelectedItem(), nullptr);
  EXPECT_EQ(tree.GetItem(0), nullptr);
  EXPECT_EQ(tree.GetItem(-1), nullptr);
}

TEST_F(TreeFixture, DefaultOrderMovesTheFirstItemToTheEnd) {
  TTreeListItem* a = Add(nullptr, "A");
  Add(nullptr, "B");
  Add(nullptr, "C");
  for (const char* n : {"x", "y", "z", "w"}) Add(a, n);
  tree.SortItems(tree.Root()->firstChild);
  EXPECT_EQ(Siblings(tree.Root()->firstChild), "BCA");
  EXPECT_EQ(Siblings(a->firstChild), "yzwx");
  EXPECT_EQ(tree.Root()->firstChild->prevSibling, nullptr);
}

TEST_F(TreeFixture, SortOrdersEverySiblingListAtEveryLevel) {
  tree.byName = true;
  tree.autoRefresh = false;
  std::mt19937 random(7);
  std::vector<TTreeListItem*> all{tree.Root()};
  for (int i = 0; i < 300; ++i) {
    TTreeListItem* parent = all[random() % all.size()];
    all.push_back(Add(parent == tree.Root() ? nullptr : parent, std::string(1, char('a' + random() % 26))));
  }
  // Which names each parent had, as a sorted multiset.
  std::map<TTreeListItem*, std::string> before;
  for (TTreeListItem* p : all) {
    std::string names = Siblings(p->firstChild);
    std::sort(names.begin(), names.end());
    before[p] = names;
  }
  tree.SortItems(tree.Root()->firstChild);
  for (TTreeListItem* p : all) {
    EXPECT_EQ(Siblings(p->firstChild), before[p]);
    for (TTreeListItem* i = p->firstChild; i != nullptr; i = i->nextSibling) {
      EXPECT_EQ(i->parent, p);
      if (i->nextSibling != nullptr) {
        EXPECT_EQ(i->nextSibling->prevSibling, i);
      }
    }
  }
}

TEST_F(TreeFixture, IndentColumnTogglesOnlyItemsWithChildren) {
  TTreeListItem* a = Add(nullptr, "A");
  Add(nullptr, "B");
  TTreeListItem* a1 = Add(a, "a1");
  Add(a1, "a1x");
  tree.SetSelectedRow(1);
  const ListRect row0{0, 0, 200, 16};
  // Level 1 column: x 0-15. A press at x 16 is beside it, one on B (no children) never toggles.
  EXPECT_FALSE(tree.HitExpandBox(0, row0, {16, 5}, false));
  EXPECT_FALSE(tree.HitExpandBox(1, {0, 16, 200, 32}, {3, 20}, false));
  EXPECT_TRUE(tree.HitExpandBox(0, row0, {15, 15}, false));
  EXPECT_EQ(Rows(), "A a1 B ");
  EXPECT_EQ(tree.SelectedRow(), 2);  // still B
  // Level 2 column: x 16-31.
  EXPECT_FALSE(tree.HitExpandBox(1, {0, 16, 200, 32}, {15, 20}, false));
  EXPECT_TRUE(tree.HitExpandBox(1, {0, 16, 200, 32}, {16, 20}, false));
  EXPECT_EQ(Rows(), "A a1 a1x B ");
  // A press and the double click that follows it toggle twice.
  EXPECT_TRUE(tree.HitExpandBox(0, row0, {8, 8}, false));
  EXPECT_TRUE(tree.HitExpandBox(0, row0, {8, 8}, false));
  EXPECT_EQ(Rows(), "A a1 a1x B ");
}

TEST_F(TreeFixture, PlusWithShiftExpandsTheWholeSubtreeAndMinusCollapses) {
  TTreeListItem* a = Add(nullptr, "A");
  TTreeListItem* a1 = Add(a, "a1");
  TTreeListItem* a1x = Add(a1, "a1x");
  Add(a1x, "deep");
  Add(a, "a2");
  tree.SetSelectedRow(0);
  EXPECT_FALSE(tree.EvChar(U'-', false));  // collapsed already
  EXPECT_FALSE(tree.EvChar(U'x', false));
  EXPECT_TRUE(tree.EvChar(U'+', true));
  EXPECT_EQ(Rows(), "A a1 a1x deep a2 ");
  EXPECT_TRUE(tree.EvChar(U'-', false));
  EXPECT_EQ(Rows(), "A ");
  EXPECT_TRUE(tree.EvChar(U'+', false));  // the children keep their own state
  EXPECT_EQ(Rows(), "A a1 a1x deep a2 ");
  EXPECT_TRUE(tree.EvChar(U'-', true));
  EXPECT_TRUE(tree.EvChar(U'+', false));
  EXPECT_EQ(Rows(), "A a1 a2 ");
}

TEST_F(TreeFixture, FindReachesCollapsedItemsAndRemovalLeavesNoStaleRow) {
  int data[3];
  TTreeListItem* a = Add(nullptr, "A");
  TTreeListItem* a1 = Add(a, "a1");
  TTreeListItem* hidden = Add(a1, "hidden");
  hidden->data = &data[2];
  Add(nullptr, "B")->data = &data[1];
  EXPECT_EQ(tree.FindItem(tree.Root()->firstChild, &data[2]), hidden);
  EXPECT_EQ(tree.FindItem(tree.Root()->firstChild, &data[0]), nullptr);

  a->flags |= TreeItemExpanded;
  tree.Refresh(0);
  tree.SetSelectedRow(2);  // B
  tree.RemoveItem(a);      // under the sanitizer a stale row would be caught right here
  EXPECT_EQ(Rows(), "B ");
  EXPECT_EQ(tree.SelectedRow(), 0);
  EXPECT_EQ(tree.FindItem(tree.Root()->firstChild, &data[2]), nullptr);
  EXPECT_TRUE(tree.Root()->HasChildren());
}

TEST_F(TreeFixture, LinesAndBoxesFollowThePositionOfTheItem) {
  TTreeListItem* a = Add(nullptr, "A");
  const ListRect row{0, 0, 200, 16};  // middle y 7
  // A single top-level item has the first item's shape: from the bottom up to the middle.
  EXPECT_EQ(tree.TreeLines(*a, row), (std::vector<TreeLine>{{{7, 16}, {7, 7}}, {{7, 7}, {16, 7}}}));
  TTreeListItem* b = Add(nullptr, "B");
  TTreeListItem* c = Add(nullptr, "C");
  TTreeListItem* b1 = Add(b, "b1");
  Add(b, "b2");
  EXPECT_EQ(tree.TreeLines(*b, row), (std::vector<TreeLine>{{{7, 0}, {7, 16}}, {{7, 7}, {16, 7}}}));
  EXPECT_EQ(tree.TreeLines(*c, row), (std::vector<TreeLine>{{{7, 0}, {7, 7}}, {{7, 7}, {16, 7}}}));
  // b1 in column 2, with B's line continuing through column 1 (B is not the last child).
  EXPECT_EQ(tree.TreeLines(*b1, row),
            (std::vector<TreeLine>{{{23, 0}, {23, 16}}, {{23, 7}, {32, 7}}, {{7, 0}, {7, 16}}}));

  // The 9 x 9 box centred in B's column, with a plus while collapsed.
  const auto box = tree.ExpandBoxOf(*b, row);
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->box, (ListRect{3, 3, 12, 12}));
  EXPECT_EQ(box->minus, (TreeLine{{5, 7}, {10, 7}}));
  EXPECT_TRUE(box->hasPlus);
  EXPECT_EQ(box->plus, (TreeLine{{7, 5}, {7, 10}}));
  EXPECT_FALSE(tree.ExpandBoxOf(*c, row).has_value());
  EXPECT_EQ(TTreeListModel::MeasureItem(9), 12);
  EXPECT_EQ(TTreeListModel::MeasureItem(18), 18);

  TTreeListModel plain(0);
  auto item = std::make_unique<TTreeListItem>(&plain, 0);
  TTreeListItem* top = plain.AddItem(nullptr, std::move(item));
  plain.AddItem(top, std::make_unique<TTreeListItem>(&plain, 0));
  EXPECT_TRUE(plain.TreeLines(*top, row).empty());
  EXPECT_FALSE(plain.ExpandBoxOf(*top, row).has_value());
}

}  // namespace
}  // namespace zx
