// Display adapters and their modes: what the renderer found on the machine, the lists the
// video options show, and the request to switch to one mode.
#pragma once
#include <cstddef>

#include "engine/list.h"

// Bit depth of a renderer pixel-format code: 5 and 6 are 16 bits, 7 is 24, 8 and 14 are 32;
// any other code counts as its own value.
int DisplayBitDepth(int formatCode);

// The engine's pixel formats (the codes display modes, surfaces and textures carry).
enum {
  DISPLAY_FORMAT_A4R4G4B4 = 3,
  DISPLAY_FORMAT_P8 = 4,
  DISPLAY_FORMAT_A1R5G5B5 = 5,  // also X1R5G5B5
  DISPLAY_FORMAT_R5G6B5 = 6,
  DISPLAY_FORMAT_R8G8B8 = 7,
  DISPLAY_FORMAT_A8R8G8B8 = 8,  // also X8R8G8B8 modes
  DISPLAY_FORMAT_DXT1 = 9,      // DXT1 to DXT5: 9 to 13
  DISPLAY_FORMAT_DXT5 = 13,
  DISPLAY_FORMAT_X8R8G8B8 = 14,
  DISPLAY_FORMAT_UNSET = 255,
};

enum {
  DISPLAY_WINDOWED = 1,      // SelectMode flags bit 0
  DISPLAY_FULLSCREEN = 2,
  DISPLAY_VSYNC = 0x40,
  DISPLAY_MODE_CHECKED = 1,  // DisplayMode::flags: the renderer's device check passed
  DISPLAY_COUNT_DISTINCT = 32,  // ModeCount selector: modes that differ in size or format
};

struct DisplayMode {
  int flags;
  int id;        // the adapter's mode count when this mode was added
  int width;
  int height;
  int bitDepth;
  int format;    // renderer pixel-format code
  int refresh;   // Hz
};

// What SelectMode asks the renderer to create.
struct DisplayModeRequest {
  int adapterIndex;
  int width;
  int height;
  int format;
  int windowed;        // flags bit 0
  int flags;           // all flags as given (vertical sync and so on)
  int antialiasFlags;
  int refresh;
};

// The renderer's side of a mode change, and where errors are recorded (the engine's last
// error). Either function may be null: no device is then made (success), no error recorded.
struct DisplayDevice {
  int (*createDevice)(void *context, const DisplayModeRequest *request);  // 0 on success
  void (*setError)(void *context, int code, const char *message);
  void *context;
};

class DisplayAdapter {
public:
  int capabilityFlags;
  char description[260];
  int formatFlags;       // low bits: the antialiasing levels
  int adapterIndex;
  int memory[2];         // [0]: the texture memory the renderer found at device creation
  int reported[2];       // the two numbers GetInfo reports
  PtrList modes;         // owned DisplayMode records in the order added; the cursor marks
                         // the last mode added or visited

  DisplayAdapter();
  ~DisplayAdapter();
  DisplayAdapter(const DisplayAdapter &) = delete;
  DisplayAdapter &operator=(const DisplayAdapter &) = delete;

  void SetDescription(const char *text);  // cut to fit
  // Copies the description (cut to descSize) and the two reported numbers; nulls are skipped.
  void GetInfo(char *desc, size_t descSize, int *first, int *second) const;

  // Appends a mode; 0, or -3 when one with the same four values exists.
  int AddMode(int width, int height, int format, int refresh);
  // The id of the first mode of that size and format whose refresh matches (any when 0);
  // 0 when there is none.
  int FindMode(int width, int height, int format, int refresh);
  DisplayMode *Mode(int index);   // null outside the list; the cursor moves to it
  // DISPLAY_COUNT_DISTINCT: modes that differ from the one before them in size or format;
  // any other selector: all modes.
  int ModeCount(int selector) const;
  int CurrentModeIndex() const;
  void ClearModes();

  // Chooses a mode and has the renderer create its device. A windowed request for a size
  // the list lacks adds it; a full-screen one fails with -1 and no error. A renderer failure
  // records -1 "Error setting W x H x F video mode" and returns -1.
  int SelectMode(int width, int height, int format, int flags, int antialiasFlags, int refresh,
                 const DisplayDevice *device);

private:
  int Locate(int width, int height, int format, int refresh) const;  // position or -1
  int LocateExact(int width, int height, int format, int refresh) const;
  int AppendMode(int width, int height, int format, int refresh);     // its position
};

// The engine's adapters, in the renderer's order, and the one in use.
struct DisplayAdapterList {
  PtrList adapters;  // owned DisplayAdapter records
  DisplayAdapter *current;

  DisplayAdapterList();
  ~DisplayAdapterList();
  DisplayAdapterList(const DisplayAdapterList &) = delete;
  DisplayAdapterList &operator=(const DisplayAdapterList &) = delete;

  // A new, empty adapter with the next index, appended.
  DisplayAdapter *Append(const char *description);
  DisplayAdapter *At(int index) const;  // null outside the list
  int Count() const;
  void Clear();

  // SelectMode on adapter `index`; it becomes the current one on success. Any failure
  // records -1 "Error setting video mode W x H x F" and returns -1.
  int SelectAdapterMode(int index, int width, int height, int format, int flags,
                        int antialiasFlags, int refresh, const DisplayDevice *device);
};

// Fills `list` with the machine's displays and their modes (one adapter per display, modes
// in the system's order, 16-, 24- and 32-bit modes only, each marked checked). Returns the
// number of adapters; 0 when the system has no display at all.
int EnumerateSystemAdapters(DisplayAdapterList *list);
