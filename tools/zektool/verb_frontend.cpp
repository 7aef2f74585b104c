// zektool frontend: the application's gizmo types as the front end's factory knows them.
#include <cstdio>
#include <cstring>
#include <string>

#include "screens/gizmotypetable.h"
#include "tools/zektool/zektool.h"

namespace {

const char *KindName(int kind) {
  switch (kind) {
    case ktrn::GIZMO_TYPE_NEW:
      return "new";
    case ktrn::GIZMO_TYPE_UNIQUE:
      return "unique";
    default:
      return "none";
  }
}

// "A,B" of the entry's arguments, "-" when it takes none.
std::string ArgsText(const ktrn::GizmoTypeEntry &e) {
  std::string s;
  char part[32];
  for (int i = 0; i < e.argCount; i++) {
    snprintf(part, sizeof part, "%s%d", i ? "," : "", e.args[i]);
    s += part;
  }
  if (e.floatArg != 0.0f) {
    snprintf(part, sizeof part, "%s%.1f", s.empty() ? "" : ",", (double)e.floatArg);
    s += part;
  }
  return s.empty() ? "-" : s;
}

int Type(int argc, char **argv) {
  if (argc < 3) return ZekFail("usage: zektool frontend type NAME...");
  for (int i = 2; i < argc; i++) {
    const int index = ktrn::FindGizmoType(argv[i]);
    const std::string name = ZekEscaped(argv[i]);
    if (index < 0) {
      printf("%s unknown\n", name.c_str());
      continue;
    }
    const ktrn::GizmoTypeEntry &e = ktrn::gizmoTypeTable[index];
    printf("%s index %d %s %s args %s built %s\n", name.c_str(), index, KindName(e.kind),
           *e.className ? e.className : "-", ArgsText(e).c_str(), ktrn::IsGizmoTypeBuilt(index) ? "yes" : "no");
  }
  if (fflush(stdout) != 0) return ZekFail("cannot write to standard output");
  return 0;
}

}  // namespace

int VerbFrontend(int argc, char **argv) {
  if (argc >= 2 && strcmp(argv[1], "type") == 0) return Type(argc, argv);
  return ZekFail("usage: zektool frontend type ...");
}
