// The cipher key options shared by the verbs that read or write enciphered files.
#pragma once

// A key as given on the command line: decimal, 0x hex or leading-zero octal, from INT32_MIN
// up to 0xFFFFFFFF (0xFFFFFFFF and -1 are the same key).
bool ParseCipherKey(const char *text, int *key);

// When argv[*i] is "--key": reads the number after it into *key, sets *given and steps *i past
// it; returns 1. Returns -1 after the message when the number is missing or bad, 0 for any
// other word.
int TakeKeyOption(int argc, char **argv, int *i, int *key, bool *given);

// The default key as the game would have it: CIPHERKEY of the configuration file named by
// configFile, else of "Config.ini" in the current folder when there is one, else built in.
// The file is only read, never created. False after the message when it cannot be read.
bool ConfiguredCipherKey(const char *configFile, int *key);
