// The shared files of the track and car pages: the fallback pictures ("DFCarIcon.bmp",
// "DFMainBk.jpg", "_TSBIcon.bmp") at the top of the data folder and the showroom's scene
// header "GameData/Teams/expo.set" (its view, light and stage, read before the car).
#pragma once
#include <string>

namespace zekgen {

// The text of "expo.set".
std::string ShowroomSpecText();
// Writes the four files below OUTDIR. False with a message.
bool GenerateSelectionFiles(const std::string &outDir);

}  // namespace zekgen
