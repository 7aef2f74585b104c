// Display adapters, their mode lists and mode selection.
#include "engine/scene/display.h"

#include "platform/sys_window.h"
#include "engine/str.h"

// Keeps a list of display adapters, each with its own list of modes, and picks a mode to create a
// device with. EnumerateSystemAdapters fills the lists from the system; SelectAdapterMode then
// finds the adapter, whose SelectMode looks up the mode and passes a request to the createDevice
// callback. A mode's id is its position in the list, and the list's cursor marks the current mode.
// Failures are reported through the setError callback as well as by the return value.
int DisplayBitDepth(int formatCode) {
  switch (formatCode) {
    case 5:
    case 6: return 16;
    case 7: return 24;
    case 8:
    case 14: return 32;
    // Any other code comes back unchanged, so a plain depth such as 16 stays 16.
    default: return formatCode;
  }
}

static DisplayMode *ModeOf(const PtrListNode *node) { return static_cast<DisplayMode *>(node->item); }

DisplayAdapter::DisplayAdapter()
    : capabilityFlags(0), description{}, formatFlags(0), adapterIndex(0), memory{0, 0}, reported{0, 0},
      modes(PtrDelete<DisplayMode>) {}

DisplayAdapter::~DisplayAdapter() { ClearModes(); }

void DisplayAdapter::SetDescription(const char *text) { SafeCopy(description, text ? text : ""); }

void DisplayAdapter::GetInfo(char *desc, size_t descSize, int *first, int *second) const {
  if (desc && descSize > 0) SafeCopy(desc, description, descSize - 1);
  if (first) *first = reported[0];
  if (second) *second = reported[1];
}

// Returns the position of the first match, or -1. A refresh of 0 accepts any rate, so it finds the
// earliest listed mode of that size and format.
int DisplayAdapter::Locate(int width, int height, int format, int refresh) const {
  int i = 0;
  for (const PtrListNode *n = modes.head; n; n = n->next, i++) {
    const DisplayMode *m = ModeOf(n);
    if (m->width == width && m->height == height && m->format == format && (refresh == 0 || m->refresh == refresh))
      return i;
  }
  return -1;
}

// Here a refresh of 0 is a value like any other and matches only a mode stored with 0. AddMode
// relies on this to tell duplicates apart.
int DisplayAdapter::LocateExact(int width, int height, int format, int refresh) const {
  int i = 0;
  for (const PtrListNode *n = modes.head; n; n = n->next, i++) {
    const DisplayMode *m = ModeOf(n);
    if (m->width == width && m->height == height && m->format == format && m->refresh == refresh) return i;
  }
  return -1;
}

int DisplayAdapter::AppendMode(int width, int height, int format, int refresh) {
  DisplayMode *m = new DisplayMode;
  m->flags = 0;
  // Taken before the append, so the id equals the position the mode is about to get.
  m->id = modes.Count();
  m->width = width;
  m->height = height;
  m->format = format;
  m->bitDepth = DisplayBitDepth(format);
  m->refresh = refresh;
  modes.Append(m, true);
  modes.cursor = modes.tail;
  return m->id;
}

// Returns 0 for a new mode and -3 for one already listed, not the mode's id.
int DisplayAdapter::AddMode(int width, int height, int format, int refresh) {
  if (LocateExact(width, height, format, refresh) >= 0) return -3;
  AppendMode(width, height, format, refresh);
  return 0;
}

// Returns 0 when nothing matches, which is also the id of the first mode.
int DisplayAdapter::FindMode(int width, int height, int format, int refresh) {
  const int at = Locate(width, height, format, refresh);
  if (at < 0) return 0;
  return static_cast<DisplayMode *>(modes.MoveTo(at))->id;
}

DisplayMode *DisplayAdapter::Mode(int index) {
  if (index < 0 || index >= modes.Count()) return nullptr;
  return static_cast<DisplayMode *>(modes.MoveTo(index));
}

int DisplayAdapter::ModeCount(int selector) const {
  if (selector != DISPLAY_COUNT_DISTINCT) return modes.Count();
  int count = 0, w = 0, h = 0, f = 0;
  for (const PtrListNode *n = modes.head; n; n = n->next) {
    const DisplayMode *m = ModeOf(n);
    // Compares with the previous mode only, so modes that differ just in refresh count once if
    // they are neighbours: 640x480 at 60 and 75 followed by 800x600 at 60 gives 2.
    if (m->width != w || m->height != h || m->format != f) count++;
    w = m->width;
    h = m->height;
    f = m->format;
  }
  return count;
}

// Gives -1 when the cursor is on no node, as with an empty list.
int DisplayAdapter::CurrentModeIndex() const {
  int i = 0;
  for (const PtrListNode *n = modes.head; n; n = n->next, i++)
    if (n == modes.cursor) return i;
  return -1;
}

void DisplayAdapter::ClearModes() { modes.Clear(); }

int DisplayAdapter::SelectMode(int width, int height, int format, int flags, int antialiasFlags, int refresh,
                               const DisplayDevice *device) {
  int at = Locate(width, height, format, refresh);
  if (at < 0) {
    // A full-screen mode has to be listed already, while a window may add its own.
    if (!(flags & DISPLAY_WINDOWED)) return -1;
    // A window may take any size; the list learns it so that the options can show it.
    AddMode(width, height, format, 0);
    // A window asked for at 60 Hz is stored with refresh 0, so the same request misses in Locate
    // next time. AddMode then refuses the duplicate and this lookup finds the earlier entry.
    at = LocateExact(width, height, format, 0);  // the new mode, or one listed already
  }
  // The list moves to the mode before the device is tried, and does not move back if that fails.
  modes.MoveTo(at);
  DisplayModeRequest req;
  req.adapterIndex = adapterIndex;
  req.width = width;
  req.height = height;
  req.format = format;
  req.windowed = flags & DISPLAY_WINDOWED;
  req.flags = flags;
  req.antialiasFlags = antialiasFlags;
  req.refresh = refresh;
  // With no device or no createDevice callback, choosing the mode in the list is already success.
  // Otherwise the callback must return 0.
  if (!device || !device->createDevice || device->createDevice(device->context, &req) == 0) return 0;
  if (device->setError) {
    char msg[128];
    SafeFormat(msg, sizeof(msg), "Error setting %d x %d x %d video mode", width, height, format);
    device->setError(device->context, -1, msg);
  }
  return -1;
}

DisplayAdapterList::DisplayAdapterList() : adapters(PtrDelete<DisplayAdapter>), current(nullptr) {}

DisplayAdapterList::~DisplayAdapterList() { Clear(); }

DisplayAdapter *DisplayAdapterList::Append(const char *description) {
  DisplayAdapter *a = new DisplayAdapter;
  // Read before the append, so the index matches the adapter's place in the list. The list owns
  // the adapter; callers only borrow the pointer.
  a->adapterIndex = adapters.Count();
  a->SetDescription(description);
  adapters.Append(a, true);
  return a;
}

DisplayAdapter *DisplayAdapterList::At(int index) const {
  return static_cast<DisplayAdapter *>(adapters.ItemAt(index));
}

int DisplayAdapterList::Count() const { return adapters.Count(); }

void DisplayAdapterList::Clear() {
  adapters.Clear();
  // The adapter it pointed to goes away with the list's items.
  current = nullptr;
}

int DisplayAdapterList::SelectAdapterMode(int index, int width, int height, int format, int flags,
                                          int antialiasFlags, int refresh, const DisplayDevice *device) {
  DisplayAdapter *a = At(index);
  if (a && a->SelectMode(width, height, format, flags, antialiasFlags, refresh, device) == 0) {
    // Changes only on success, so a failed attempt leaves the previous adapter current.
    current = a;
    return 0;
  }
  if (device && device->setError) {
    char msg[128];
    SafeFormat(msg, sizeof(msg), "Error setting video mode %d x %d x %d", width, height, format);
    device->setError(device->context, -1, msg);
  }
  return -1;
}

// The renderer format a system mode of this many bits per pixel is shown as; 0 for depths
// the renderer does not draw to.
static int FormatForBits(int bitsPerPixel) {
  switch (bitsPerPixel) {
    case 15: return DISPLAY_FORMAT_A1R5G5B5;
    case 16: return DISPLAY_FORMAT_R5G6B5;
    case 24: return DISPLAY_FORMAT_R8G8B8;
    case 32: return DISPLAY_FORMAT_A8R8G8B8;
    default: return 0;
  }
}

static void AddCheckedMode(DisplayAdapter *a, int width, int height, int format, int refresh) {
  if (!format || width <= 0 || height <= 0) return;
  // The tail is the new mode only when AddMode returned 0; after a refused duplicate it could be
  // some other mode.
  if (a->AddMode(width, height, format, refresh) == 0)
    static_cast<DisplayMode *>(a->modes.tail->item)->flags |= DISPLAY_MODE_CHECKED;
}

// Returns the number of displays, or 0 without a list or when video cannot be initialised.
// Adapters are appended to what the list already holds, so their indexes match the system's
// display numbers only if it started empty.
int EnumerateSystemAdapters(DisplayAdapterList *list) {
  if (!list || !Sys_VideoInit()) return 0;
  const int displays = Sys_DisplayCount();
  for (int d = 0; d < displays; d++) {
    char name[260];
    if (!Sys_DisplayName(d, name, sizeof(name))) SafeCopy(name, "Display");
    DisplayAdapter *a = list->Append(name);
    const int count = Sys_DisplayModeCount(d);
    for (int i = 0; i < count; i++) {
      SysDisplayMode m;
      if (Sys_DisplayModeAt(d, i, &m)) AddCheckedMode(a, m.width, m.height, FormatForBits(m.bitsPerPixel), m.refresh);
    }
    // Some drivers list no modes; the desktop's own mode is then the one choice.
    SysDisplayMode desk;
    // Also reached when modes were reported but none had a usable depth or size.
    if (a->modes.Count() == 0 && Sys_DesktopMode(d, &desk)) {
      int format = FormatForBits(desk.bitsPerPixel);
      // A desktop depth without a matching format is entered as A8R8G8B8, so the adapter still
      // gets a mode if the desktop size is valid.
      AddCheckedMode(a, desk.width, desk.height, format ? format : DISPLAY_FORMAT_A8R8G8B8, desk.refresh);
    }
  }
  Sys_VideoShutdown();
  return displays;
}
