#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/datafile.h"
#include "engine/datatree.h"

namespace {
// Writes a small document into the test's working folder and removes it afterwards.
struct TreeFile {
  std::string name;
  TreeFile(const char *n, const std::string &text) : name(n) {
    FILE *f = fopen(n, "wb");
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }
  ~TreeFile() { remove(name.c_str()); }
};
}  // namespace

TEST(DataTree, CommentsNestingAndCaseInsensitiveLookup) {
  TreeFile f("tree_basic.txt",
             "  Track   =   Monza   // the classic\r\n"
             "{\n"
             "Laps=5\n"
             "  Pits\n"
             "  {\n"
             "    Box = 3\n"
             "    Site = http://example.invalid/x\n"
             "  }\n"
             "  Empty =   \n"
             "}\n"
             "// a whole-line comment\n"
             "\n"
             "Alone\n");
  DataTree tree;
  ASSERT_TRUE(tree.Load("tree_basic.txt", nullptr));
  DataTreeNode *track = tree.Find("TRACK");
  ASSERT_NE(track, nullptr);
  EXPECT_STREQ(track->GetName(), "Track");
  EXPECT_STREQ(track->GetValue(), "Monza");
  EXPECT_EQ(track->ChildCount(), 3);
  DataTreeNode *laps = track->FindChild("laps");
  ASSERT_NE(laps, nullptr);
  EXPECT_STREQ(laps->GetValue(), "5");
  EXPECT_EQ(laps->parent, track);
  EXPECT_EQ(laps->fileId, track->fileId);

  DataTreeNode *pits = track->Child(1);
  ASSERT_NE(pits, nullptr);
  EXPECT_STREQ(pits->GetName(), "Pits");
  EXPECT_FALSE(pits->HasValue());
  EXPECT_STREQ(pits->FindChild("box")->GetValue(), "3");
  EXPECT_STREQ(pits->FindChild("SITE")->GetValue(), "http:");  // "//" starts a comment even here
  EXPECT_FALSE(track->FindChild("Empty")->HasValue());
  EXPECT_EQ(track->Child(3), nullptr);
  EXPECT_EQ(track->Child(-2), laps);
  EXPECT_EQ(track->FindChild(nullptr), nullptr);

  EXPECT_STREQ(tree.GetValue("alone"), "");
  EXPECT_EQ(tree.GetValue("Laps"), nullptr);  // not a top-level node
  EXPECT_EQ(tree.Find("Missing"), nullptr);
}

TEST(DataTree, OpeningAndClosingAtTheEdges) {
  // "{" before any node: its nodes go to the top level. A stray "}" ends the document.
  TreeFile f("tree_edges.txt", "{\nFirst=1\nSecond\n}\nThird=3\n}\nNever=4\n");
  DataTree tree;
  ASSERT_TRUE(tree.Load("tree_edges.txt", nullptr));
  EXPECT_STREQ(tree.GetValue("First"), "1");
  EXPECT_NE(tree.Find("Second"), nullptr);
  EXPECT_STREQ(tree.GetValue("Third"), "3");
  EXPECT_EQ(tree.Find("Never"), nullptr);

  TreeFile empty("tree_empty.txt", "");
  EXPECT_FALSE(tree.Load("tree_empty.txt", nullptr));
  EXPECT_FALSE(tree.Load("tree_no_such_file.txt", nullptr));
}

TEST(DataTree, LoadUnderAParentAndDeepNesting) {
  std::string deep;
  for (int i = 0; i < 5000; i++) deep += "N\n{\n";
  deep += "Leaf=1\n";
  TreeFile f("tree_deep.txt", deep);
  DataTree tree;
  DataTreeNode *root = tree.AddNode("Root", nullptr, nullptr, nullptr);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->fileId, -1);
  ASSERT_TRUE(tree.Load("tree_deep.txt", root));
  DataTreeNode *n = root->FindChild("N");
  int depth = 0;
  while (n && n->FindChild("N")) n = n->FindChild("N"), depth++;
  EXPECT_EQ(depth, 4999);
  ASSERT_NE(n, nullptr);
  EXPECT_STREQ(n->FindChild("leaf")->GetValue(), "1");
  tree.Clear();  // frees the deep chain without deep recursion
  EXPECT_EQ(tree.Find("Root"), nullptr);
}

TEST(DataTree, SeveralFilesAndUnloadingOne) {
  TreeFile a("tree_a.txt", "Car=Red\n{\nSpeed=1\n}\nShared=A\n");
  TreeFile b("tree_b.txt", "Bike=Blue\n{\nSpeed=2\n}\nShared=B\n");
  DataTree tree;
  ASSERT_TRUE(tree.Load("tree_a.txt", nullptr));
  ASSERT_TRUE(tree.Load("tree_b.txt", nullptr));
  EXPECT_STREQ(tree.GetValue("Shared"), "A");  // the first of duplicates
  EXPECT_EQ(tree.FileId("TREE_B.TXT"), 1);    // names compare without case

  EXPECT_TRUE(tree.Unload("tree_a.txt"));
  EXPECT_EQ(tree.Find("Car"), nullptr);
  EXPECT_STREQ(tree.GetValue("Shared"), "B");
  ASSERT_NE(tree.Find("Bike"), nullptr);
  EXPECT_STREQ(tree.Find("Bike")->FindChild("speed")->GetValue(), "2");
  EXPECT_FALSE(tree.Unload("tree_a.txt"));
  EXPECT_FALSE(tree.Unload("never_loaded.txt"));
  EXPECT_EQ(tree.FileId("tree_a.txt"), 0);  // ids stay until the tree is cleared
  EXPECT_EQ(tree.fileCount, 3);

  // The same file again adds a second copy.
  ASSERT_TRUE(tree.Load("tree_b.txt", nullptr));
  int bikes = 0;
  for (DataTreeNode *n = tree.buckets[DataTree::Hash("Bike")]; n; n = n->nextSibling)
    if (CompareNoCase(n->GetName(), "bike") == 0) bikes++;
  EXPECT_EQ(bikes, 2);
  tree.Clear();
  EXPECT_EQ(tree.fileCount, 0);
  EXPECT_EQ(tree.FileId("tree_b.txt"), 0);
}

TEST(DataTree, HashGivesEveryNameABucket) {
  EXPECT_EQ(DataTree::Hash(nullptr), -1);
  EXPECT_EQ(DataTree::Hash(""), 0);
  // (c0 + 11 c(n/6) + 945 c(n/2) + 10097 c(n-1)) mod 9 on upper-cased bytes.
  EXPECT_EQ(DataTree::Hash("ab"), (65 + 11 * 65 + 945 * 66 + 10097 * 66) % 9);
  EXPECT_EQ(DataTree::Hash("ab"), DataTree::Hash("AB"));
  // Accented names (bytes 128..255) hash like any other and can be found.
  const char *names[] = {"\xc3\xa9t\xc3\xa9", "\xff", "Caf\xc3\xa9", "\x80\x80\x80"};
  DataTree tree;
  for (const char *n : names) {
    int b = DataTree::Hash(n);
    EXPECT_GE(b, 0);
    EXPECT_LT(b, DATATREE_BUCKETS);
    ASSERT_NE(tree.AddNode(n, "v", "f", nullptr), nullptr);
    EXPECT_NE(tree.Find(n), nullptr);
  }
}

TEST(DataTree, AddRemoveAndValues) {
  DataTree tree;
  DataTreeNode *top = tree.AddNode("  Top // note", "  value  ", "file.txt", nullptr);
  ASSERT_NE(top, nullptr);
  EXPECT_STREQ(top->GetName(), "Top");
  EXPECT_STREQ(top->GetValue(), "value");
  EXPECT_EQ(top->fileId, 0);
  DataTreeNode *a = tree.AddNode("A", nullptr, nullptr, top);
  DataTreeNode *b = tree.AddNode("B", "2", nullptr, top);
  DataTreeNode *c = tree.AddNode("C", "3", nullptr, top);
  EXPECT_EQ(b->previousSibling, a);
  EXPECT_EQ(b->fileId, 0);
  tree.AddNode("Inner", "x", nullptr, b);

  tree.RemoveNode(b);  // middle: neighbours relink
  EXPECT_EQ(a->nextSibling, c);
  EXPECT_EQ(c->previousSibling, a);
  tree.RemoveNode(a);  // first: the parent's link moves on
  EXPECT_EQ(top->firstChild, c);
  EXPECT_EQ(c->previousSibling, nullptr);
  EXPECT_EQ(top->ChildCount(), 1);

  c->SetValue("new");
  EXPECT_STREQ(c->GetValue(), "new");
  c->SetValue(nullptr);
  EXPECT_FALSE(c->HasValue());
  EXPECT_EQ(tree.AddNode(nullptr, "v", nullptr, nullptr), nullptr);

  tree.RemoveNode(top);  // top level: the bucket head moves on
  EXPECT_EQ(tree.Find("Top"), nullptr);

  char out[8];
  EXPECT_TRUE(DataTree::CleanLine("  abcdefghij // x", out, sizeof out));
  EXPECT_STREQ(out, "abcdefg");  // cut to the buffer
  EXPECT_FALSE(DataTree::CleanLine("   // only a comment", out, sizeof out));
}

// The chains remember their ends so that appending takes one step; after any removal (the
// last, the only, a whole file's nodes) the next node still goes to the end, in order.
TEST(DataTree, AppendingAfterRemovalsKeepsTheOrder) {
  auto names = [](const DataTreeNode *first) {
    std::string all;
    for (const DataTreeNode *n = first; n; n = n->nextSibling) all += std::string(n->GetName()) + " ";
    return all;
  };
  DataTree tree;
  DataTreeNode *top = tree.AddNode("Top", nullptr, "a.txt", nullptr);
  DataTreeNode *a = tree.AddNode("A", nullptr, nullptr, top);
  tree.AddNode("B", nullptr, nullptr, top);
  DataTreeNode *c = tree.AddNode("C", nullptr, nullptr, top);
  tree.RemoveNode(c);  // the last
  tree.AddNode("D", nullptr, nullptr, top);
  EXPECT_EQ(names(top->firstChild), "A B D ");
  EXPECT_STREQ(top->lastChild->GetName(), "D");
  tree.RemoveNode(a);
  tree.RemoveNode(top->firstChild);
  tree.RemoveNode(top->firstChild);  // the only one left
  EXPECT_EQ(top->lastChild, nullptr);
  tree.AddNode("E", nullptr, nullptr, top);
  EXPECT_EQ(names(top->firstChild), "E ");

  // Top level: the same name always falls in one bucket, whose end moves the same way.
  const int b = DataTree::Hash("Same");
  DataTreeNode *first = tree.AddNode("Same", "1", "b.txt", nullptr);
  tree.AddNode("Same", "2", "c.txt", nullptr);
  tree.AddNode("Same", "3", "b.txt", nullptr);
  EXPECT_TRUE(tree.Unload("b.txt"));
  tree.AddNode("Same", "4", "d.txt", nullptr);
  std::string values;
  for (const DataTreeNode *n = tree.buckets[b]; n; n = n->nextSibling)
    if (CompareNoCase(n->GetName(), "Same") == 0) values += n->GetValue();
  EXPECT_EQ(values, "24");
  EXPECT_STREQ(tree.bucketTails[b]->GetValue(), "4");
  EXPECT_NE(first, tree.Find("Same"));
  tree.Clear();
  EXPECT_EQ(tree.bucketTails[b], nullptr);
  tree.AddNode("Same", "5", "e.txt", nullptr);
  EXPECT_STREQ(tree.GetValue("Same"), "5");
}

TEST(DataTree, LongLinesAreTakenAsSeveral) {
  std::string longName(600, 'x');
  TreeFile f("tree_long.txt", longName + "\nAfter=1\n");
  DataTree tree;
  ASSERT_TRUE(tree.Load("tree_long.txt", nullptr));
  EXPECT_NE(tree.Find(std::string(512, 'x').c_str()), nullptr);
  EXPECT_NE(tree.Find(std::string(88, 'x').c_str()), nullptr);
  EXPECT_STREQ(tree.GetValue("After"), "1");
}

// A compressed document damaged on disk is a failed load: nothing of it stays in the tree, and
// what other files put there is kept.
TEST(DataTree, DamagedCompressedDocumentAddsNothing) {
  TreeFile other("tree_other.txt", "Kept = 1\n");
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "Node" + std::to_string(i) + " = " + std::to_string(i * 31 % 977) + "\n{\nChild = x\n}\n";
  {
    DataFile f;
    ASSERT_TRUE(f.OpenWrite("tree_damaged.gen", DATAFILE_GZIP9, 1, false, false));
    ASSERT_TRUE(f.WriteString(text.c_str()));
    ASSERT_TRUE(f.Close());
  }
  FILE *disk = fopen("tree_damaged.gen", "rb");
  std::string bytes(1 << 20, 0);
  bytes.resize(fread(&bytes[0], 1, bytes.size(), disk));
  fclose(disk);
  TreeFile damaged("tree_damaged.gen", bytes.substr(0, bytes.size() * 2 / 3));

  DataTree tree;
  ASSERT_TRUE(tree.Load("tree_other.txt", nullptr));
  EXPECT_FALSE(tree.Load("tree_damaged.gen", nullptr));
  EXPECT_EQ(tree.Find("Node0"), nullptr);
  EXPECT_NE(tree.Find("Kept"), nullptr);
  int top = 0;
  for (DataTreeNode *head : tree.buckets)
    for (DataTreeNode *n = head; n; n = n->nextSibling) ++top;
  EXPECT_EQ(top, 1);
  // Loaded below a node, too.
  DataTreeNode *kept = tree.Find("Kept");
  EXPECT_FALSE(tree.Load("tree_damaged.gen", kept));
  EXPECT_EQ(kept->firstChild, nullptr);
}
