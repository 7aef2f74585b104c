// zektool: the project's tool for its data formats. Each verb lives in a file of its own
// (verb_<name>.cpp) and is listed once in the verb table of zektool.cpp.
#pragma once

#include <string>

// Prints "zektool: " and the message to stderr, escaped as ZekEscaped does; returns 1 for use
// as an exit code.
int ZekFail(const char *format, ...) __attribute__((format(printf, 1, 2)));

// A text from a file or a device made safe to print: control characters, and bytes that are
// not part of well-formed UTF-8 (a terminal may take them as commands too), become \xNN.
// Nothing read from outside can then move the cursor, recolour or forge a line of output.
std::string ZekEscaped(const char *text);

// True, after the message, when writing `out` would overwrite the input `in`: the same file on
// disk however the two names are spelt (case, links). escapedOut: the output is written through
// the data files, which escape its name first.
bool ZekSameFile(const char *out, const char *in, bool escapedOut);

// A whole decimal number within lo..hi and nothing after it.
bool ZekParseWhole(const char *text, long lo, long hi, long &out);

// The verbs: argv[0] is the verb; each returns the exit code.
int VerbAiw(int argc, char **argv);
int VerbAnim(int argc, char **argv);
int VerbAudio(int argc, char **argv);
int VerbAud(int argc, char **argv);
int VerbCarsound(int argc, char **argv);
int VerbCam(int argc, char **argv);
int VerbCarsim(int argc, char **argv);
int VerbChecksums(int argc, char **argv);
int VerbCipher(int argc, char **argv);
int VerbDatafile(int argc, char **argv);
int VerbDict(int argc, char **argv);
int VerbDrafting(int argc, char **argv);
int VerbDriver(int argc, char **argv);
int VerbPitstop(int argc, char **argv);
int VerbPitcrew(int argc, char **argv);
int VerbGen(int argc, char **argv);
int VerbGamma(int argc, char **argv);
int VerbGui(int argc, char **argv);
int VerbFrontend(int argc, char **argv);
int VerbMenu(int argc, char **argv);
int VerbHudText(int argc, char **argv);
int VerbOverlay(int argc, char **argv);
int VerbLoading(int argc, char **argv);
int VerbGfx(int argc, char **argv);
int VerbGrid(int argc, char **argv);
int VerbDrive(int argc, char **argv);
int VerbDs(int argc, char **argv);
int VerbHat(int argc, char **argv);
int VerbHdc(int argc, char **argv);
int VerbHdv(int argc, char **argv);
int VerbImage(int argc, char **argv);
int VerbTexture(int argc, char **argv);
int VerbInput(int argc, char **argv);
int VerbFfb(int argc, char **argv);
int VerbGfxDevice(int argc, char **argv);
int VerbMas(int argc, char **argv);
int VerbMp(int argc, char **argv);
int VerbNet(int argc, char **argv);
int VerbLobby(int argc, char **argv);
int VerbProfile(int argc, char **argv);
int VerbRecord(int argc, char **argv);
int VerbWeather(int argc, char **argv);
int VerbSky(int argc, char **argv);
int VerbGrd(int argc, char **argv);
int VerbResults(int argc, char **argv);
int VerbState(int argc, char **argv);
int VerbScene(int argc, char **argv);
int VerbSeason(int argc, char **argv);
int VerbRegistry(int argc, char **argv);
int VerbSession(int argc, char **argv);
int VerbCas(int argc, char **argv);
int VerbDent(int argc, char **argv);
int VerbSp(int argc, char **argv);
int VerbStrategy(int argc, char **argv);
int VerbSvm(int argc, char **argv);
int VerbTec(int argc, char **argv);
int VerbFx(int argc, char **argv);
int VerbFlare(int argc, char **argv);
int VerbTracks(int argc, char **argv);
int VerbTree(int argc, char **argv);
int VerbVmh(int argc, char **argv);
int VerbTyr(int argc, char **argv);
int VerbVcr(int argc, char **argv);
int VerbVehicles(int argc, char **argv);
int VerbFont(int argc, char **argv);
int VerbVideo(int argc, char **argv);
int VerbReplayPage(int argc, char **argv);
