#include "tools/zektool/zektool.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

static ZekVerb *verbs;

ZekVerb::ZekVerb(const char *n, const char *u, int (*r)(int, char **)) : name(n), usage(u), run(r), next(verbs) {
  verbs = this;
}

int ZekFail(const char *format, ...) {
  va_list args;
  va_start(args, format);
  fputs("zektool: ", stderr);
  vfprintf(stderr, format, args);
  fputc('\n', stderr);
  va_end(args);
  return 1;
}

static void Usage() {
  fputs("usage: zektool VERB ARGS...\n", stderr);
  for (ZekVerb *v = verbs; v; v = v->next) fprintf(stderr, "%s\n", v->usage);
}

int main(int argc, char **argv) {
  if (argc < 2) {
    Usage();
    return 2;
  }
  for (ZekVerb *v = verbs; v; v = v->next)
    if (strcmp(v->name, argv[1]) == 0) return v->run(argc - 1, argv + 1);
  fprintf(stderr, "zektool: unknown verb \"%s\"\n", argv[1]);
  Usage();
  return 2;
}
