// The engine on a recording graphics device for the tools that load images and textures:
// no window, no display, the device's memory the program's own.
#pragma once

class Engine;

struct RecordEngineOptions {
  int maxTexture = 4096;  // the adapter's largest texture side
  bool dxt = true;        // the adapter offers DXT1 to DXT5
  bool images = true;     // false: image loading off (textures keep their size without pixels)
};

// The engine with its device made (640 x 480 in a window) on an adapter of those options;
// null after the message when it cannot be made.
Engine *StartRecordEngine(const RecordEngineOptions &options);
// Destroys the engine and forgets the device description.
void StopRecordEngine(Engine **engine);
// Prints "lasterror CODE TEXT" for the engine's last error.
void PrintRecordLastError();
