// zektool tree: shows a named-node document as the program's tree reader sees it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/datatree.h"
#include "tools/zektool/zektool.h"

// One line per node: its depth, the name indented by depth, and " = value" when it has one.
// Top-level nodes come in the reader's bucket order; children in file order.
static void DumpNode(const DataTreeNode *node) {
  struct Item {
    const DataTreeNode *node;
    int depth;
  };
  std::vector<Item> stack{{node, 0}};
  while (!stack.empty()) {
    Item it = stack.back();
    stack.pop_back();
    printf("%d %*s%s", it.depth, it.depth * 2, "", ZekEscaped(it.node->GetName()).c_str());
    if (it.node->HasValue()) printf(" = %s", ZekEscaped(it.node->GetValue()).c_str());
    putchar('\n');
    size_t mark = stack.size();
    for (const DataTreeNode *c = it.node->firstChild; c; c = c->nextSibling) stack.push_back({c, it.depth + 1});
    std::reverse(stack.begin() + mark, stack.end());
  }
}

static int Dump(const char *file) {
  DataTree tree;
  if (!tree.Load(file, nullptr)) return ZekFail("cannot read the tree document %s (missing or empty)", file);
  for (const DataTreeNode *head : tree.buckets)
    for (const DataTreeNode *n = head; n; n = n->nextSibling) DumpNode(n);
  return fflush(stdout) == 0 ? 0 : ZekFail("cannot write to standard output");
}

int VerbTree(int argc, char **argv) {
  if (argc == 3 && strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  return ZekFail("usage: zektool tree dump FILE");
}

