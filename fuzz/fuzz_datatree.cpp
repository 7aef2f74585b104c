// Tree documents: the input is a document loaded at the top level and once more below one of
// its own nodes, then walked, searched, unloaded and cleared. The links between the nodes
// must stay consistent throughout.
#include <cstdint>
#include <cstring>

#include "engine/datafile.h"
#include "engine/datatree.h"
#include "fuzz/fuzz_common.h"

namespace {

const char kName[] = "?|FUZZ.TRE";

// Walks every node without recursion, checking the links; the number of nodes.
size_t Walk(const DataTree &tree) {
  size_t count = 0;
  for (int b = 0; b < DATATREE_BUCKETS; ++b) {
    const DataTreeNode *prev = nullptr;
    if (!tree.buckets[b] && tree.bucketTails[b]) Fuzz_Fail("empty bucket with an end");
    size_t place = 0;
    for (DataTreeNode *top = tree.buckets[b]; top; top = top->nextSibling, ++place) {
      if (top->parent) Fuzz_Fail("top-level node with a parent");
      if (top->previousSibling != prev) Fuzz_Fail("top-level chain broken");
      if (DataTree::Hash(top->GetName()) != b) Fuzz_Fail("node in the wrong bucket");
      // Find walks the chain: asked for the first nodes and then ever farther apart, the check
      // costs in all no more than one walk, so a large input is no slow input of the harness.
      const bool ask = place < 32 || (place & (place - 1)) == 0;
      if (ask && tree.Find(top->GetName()) == nullptr) Fuzz_Fail("Find misses a top-level node");
      prev = top;
      if (!top->nextSibling && tree.bucketTails[b] != top) Fuzz_Fail("bucket end not remembered");
      // Depth-first through the children by the parent links.
      DataTreeNode *n = top;
      for (;;) {
        ++count;
        if (!n->GetName()) Fuzz_Fail("node without a name");
        if (n->HasValue() && strlen(n->GetValue()) == 0) Fuzz_Fail("empty value counted as a value");
        if (!n->firstChild && n->lastChild) Fuzz_Fail("no children but a last one");
        if (n->firstChild) {
          if (n->firstChild->parent != n || n->firstChild->previousSibling) Fuzz_Fail("child links broken");
          if (n->FindChild(n->firstChild->GetName()) == nullptr) Fuzz_Fail("FindChild misses a child");
          if (n->Child(n->ChildCount() - 1) == nullptr || n->Child(n->ChildCount())) Fuzz_Fail("Child index");
          if (n->Child(n->ChildCount() - 1) != n->lastChild || n->lastChild->nextSibling) Fuzz_Fail("last child");
          n = n->firstChild;
          continue;
        }
        while (n != top && !n->nextSibling) n = n->parent;
        if (n == top) break;
        if (n->nextSibling->previousSibling != n || n->nextSibling->parent != n->parent)
          Fuzz_Fail("sibling links broken");
        n = n->nextSibling;
      }
    }
  }
  return count;
}

// The deepest node along the first children of the first top-level node.
DataTreeNode *Deepest(const DataTree &tree) {
  for (DataTreeNode *top : tree.buckets) {
    if (!top) continue;
    DataTreeNode *n = top;
    while (n->firstChild) n = n->firstChild;
    return n;
  }
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!Fuzz_WriteMemFile(kName, data, size)) Fuzz_Fail("cannot store the input");
  DataTree tree;
  tree.Load(kName, nullptr);
  size_t first = Walk(tree);

  if (DataTreeNode *below = Deepest(tree)) {
    tree.Load(kName, below);
    size_t second = Walk(tree);
    if (second < first) Fuzz_Fail("loading below a node lost nodes");
    tree.GetValue(below->GetName());
  }
  // The names the program asks for are its own; any of them may be missing.
  tree.GetValue("VEHICLE");
  tree.Find("");

  tree.Unload(kName);
  for (DataTreeNode *top : tree.buckets)
    if (top) Fuzz_Fail("Unload left top-level nodes of the file");
  Walk(tree);

  // Built up again and removed node by node.
  tree.Load(kName, nullptr);
  for (DataTreeNode *&top : tree.buckets)
    while (top) tree.RemoveNode(top->firstChild ? top->firstChild : top);
  tree.Clear();
  return 0;
}
