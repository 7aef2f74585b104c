// zektool: the project's tool for its data formats. Each verb lives in a file of its own
// (verb_<name>.cpp) and is listed once in the verb table of zektool.cpp.
#pragma once

// Prints "zektool: " and the message to stderr; returns 1 for use as an exit code.
int ZekFail(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The verbs: argv[0] is the verb; each returns the exit code.
int VerbAudio(int argc, char **argv);
int VerbCarsim(int argc, char **argv);
int VerbCipher(int argc, char **argv);
int VerbDatafile(int argc, char **argv);
int VerbDrafting(int argc, char **argv);
int VerbHat(int argc, char **argv);
int VerbHdc(int argc, char **argv);
int VerbHdv(int argc, char **argv);
int VerbInput(int argc, char **argv);
int VerbMas(int argc, char **argv);
int VerbNet(int argc, char **argv);
int VerbProfile(int argc, char **argv);
int VerbRecord(int argc, char **argv);
int VerbScene(int argc, char **argv);
int VerbSp(int argc, char **argv);
int VerbSvm(int argc, char **argv);
int VerbTec(int argc, char **argv);
int VerbTree(int argc, char **argv);
int VerbVmh(int argc, char **argv);
int VerbTyr(int argc, char **argv);
