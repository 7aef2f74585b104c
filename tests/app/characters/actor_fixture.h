// A skeleton built from a table of nodes, finished as a loaded figure is, for the tests of the
// animation kit and of the crew's controllers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "characters/animactor.h"

namespace ktrn {

struct NodeDef {
  const char *name;
  int parent;  // index into the table, or -1 for a root
  float x, y, z;
};

inline std::unique_ptr<AnimActor> MakeActor(const std::vector<NodeDef> &defs) {
  std::unique_ptr<AnimActor> a(new AnimActor);
  for (const NodeDef &d : defs) {
    AnimNode n;
    n.id = (int)a->nodes.size();
    n.name = d.name;
    if (d.parent >= 0) n.parentName = defs[d.parent].name;
    n.bindPosition = AnimVec(d.x, d.y, d.z);
    a->nodes.push_back(n);
  }
  std::vector<std::string> messages;
  a->FinishLoading(messages, "", 0, false);
  return a;
}

}  // namespace ktrn
