// zektool: the project's tool for its data formats. Each verb lives in a file of its own and
// registers itself with a static ZekVerb, so adding a verb touches no other file.
#pragma once

struct ZekVerb {
  const char *name;   // first word on the command line ("datafile", "mas", ...)
  const char *usage;  // one or more lines shown by "zektool" without arguments
  int (*run)(int argc, char **argv);  // argv[0] is the verb; returns the exit code
  ZekVerb *next;
  ZekVerb(const char *name, const char *usage, int (*run)(int, char **));
};

// Prints "zektool: " and the message to stderr; returns 1 for use as an exit code.
int ZekFail(const char *format, ...) __attribute__((format(printf, 1, 2)));
