// Collects what the program writes to its trace log while a verb runs, so the verb can print
// the messages a load wrote.
#pragma once
#include <string>
#include <vector>

// Sends trace messages up to the level into memory from now on.
void TraceCaptureStart(int level);
// Ends the capture and gives each message's text, without the source file and line prefix.
std::vector<std::string> TraceCaptureStop();
