// A track's scene, its surfaces and its height tree, loaded as a session loads them, with the
// tree built in memory (never read from or written to a cache). The tools that drive or measure
// cars on a track share it. One at a time: the surfaces and the tree are the program's own.
#pragma once
#include <cstddef>

class Engine;
struct Scene;

class TrackScene {
public:
  Engine *engine = nullptr;
  Scene *scene = nullptr;
  // Set before Load by a caller that draws the scene: it loads on that engine (with its display
  // device), which the caller keeps; otherwise on a headless engine of its own.
  Engine *displayEngine = nullptr;

  TrackScene() = default;
  TrackScene(const TrackScene &) = delete;
  TrackScene &operator=(const TrackScene &) = delete;
  ~TrackScene();

  // Loads the ".TRK" scene with its folder searched, the effects file beside it (else the
  // tracks' shared one a folder above) and builds the tree. 0, or -1 with the reason in message.
  int Load(const char *trackFile, char *message, size_t messageSize);
};
