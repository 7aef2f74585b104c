// The GUI manager base: the resources every gizmo shares (surfaces, fonts, attribute sets,
// sounds and the archives of the menu file), the text drawing and measuring of the 800 x 600
// menu space, the frame time and the mouse position. The application's manager derives from it
// and supplies the operations of slots 1 to 9.
#pragma once
#include <cstdint>
#include <vector>

#include "gui/screenbox.h"

class MasFile;
struct Font;

namespace ktrn {

class AttributeSet;
class Gizmo;
struct GuiFont;
struct GuiSurface;
class AudioSample;
class GuiLayer;
class GuiPage;
class Options_OSC_Reader;
struct GizmoAction;

enum { GUI_SOUND_NAME_SIZE = 80, OPTIONS_ERROR_SIZE = 127 };
enum { GUI_KEYS = 48, GUI_MESSAGE_LINES = 4, GUI_HISTORY = 8 };
// Frames a page is drawn unchanged before the menus may rest on it (the text listing of trace
// level 4 needs three of them).
enum { GUI_REST_FRAMES = 4 };

// One GUI event a frame, from the mouse.
enum GuiEvent {
  GUI_EVENT_NONE = 0,
  GUI_LEFT_PRESS = 1,
  GUI_LEFT_DOUBLE = 2,
  GUI_LEFT_RELEASE = 3,
  GUI_HOVER = 4,
  GUI_LEFT_HELD = 5,
  GUI_RIGHT_PRESS = 6,
  GUI_RIGHT_RELEASE = 7,
  GUI_RIGHT_HELD = 8,
  GUI_MIDDLE_PRESS = 9,
  GUI_MIDDLE_RELEASE = 10,
  GUI_MIDDLE_HELD = 11,
  GUI_WHEEL_UP = 12,
  GUI_WHEEL_DOWN = 13,
};

// Gizmo action kinds.
enum { ACTION_DO_PAGE = 1, ACTION_DO_LAYER = 2, ACTION_DROP_POPUPS = 4, ACTION_EXIT_GAME = 5, ACTION_SIMULATE_CLICK = 6,
       ACTION_DO_LAST_PAGE = 7 };

// The mouse of one frame: the eight words GetMouseState copies.
struct GuiMouseState {
  int cursor = 0, x = 0, y = 0, left = 0, middle = 0, right = 0, wheel = 0, event = 0;
};

struct GuiMessageLine {
  char *text = nullptr;
  float timeLeft = 0.0f;
};

struct GuiSound {
  char name[GUI_SOUND_NAME_SIZE];
  AudioSample *sample;
  GuiSound *next;
};

struct GuiArchive {
  char *name;
  MasFile *archive;
  GuiArchive *next;
};

class GuiManager {
public:
  // Resources.
  GuiArchive *archives = nullptr;
  GuiSurface *surfaces = nullptr;
  int surfaceCount = 0;
  GuiSound *sounds = nullptr;
  int soundCount = 0;
  GuiFont *fonts = nullptr;
  GuiFont *systemFont = nullptr;
  GuiFont *currentFont = nullptr;
  AttributeSet *attributeSets = nullptr;
  // The engine font of the tooltips ("FTIM14BLKOUTLINED"), null when it could not be loaded.
  Font *tooltipFont = nullptr;
  // Frame state the gizmos read.
  float frameTime = 0.0f;
  int mouseX = 0, mouseY = 0;
  float soundVolume = 1.0f;  // the last "SoundFX Volume" a GUI sound played with

  // Screens: every layer in creation order (owned), the draw stack (top receives input) and
  // the gizmos defined outside any layer.
  std::vector<GuiLayer *> layers;
  GuiLayer *stackBottom = nullptr, *stackTop = nullptr;
  Gizmo *globalGizmos = nullptr;
  Gizmo *keyboardFocus = nullptr;
  uint8_t stateFlag = 0, appFlag = 1;
  int runState = 1;  // 1 read, 2 running
  GuiPage *loadingScreenPage = nullptr;
  char *timedMessage = nullptr;
  float timedMessageTime = -1.0f;
  // The front end's state as the driver keeps it: 5 inside a frame's Update, 0 between
  // frames, -1 once the program is to end (EXIT_GAME).
  int frontEndState = 0;
  GuiMouseState mouse, previousMouse;
  // Tooltip: anchor x, width and line height as screen fractions.
  float tooltipX = 0.0f;
  ScreenBox tooltipPanel;
  uint8_t tooltipLines = 0;
  float tooltipWidth = 0.0f, tooltipLineHeight = 0.0f;
  float totalTime = 0.0f, heldTime = 0.0f, pressTimer = 0.0f, hoverTime = 0.0f;
  float tooltipDelay = 0.75f, tooltipFadeIn = 0.25f, messageLineLife = 2.5f;
  uint8_t fpsShown = 0;
  int fpsValue = 0, fpsFrames = 0;
  float fpsTime = 0.0f;
  char *dragName = nullptr;
  void *dragPayload = nullptr;
  int dragValue = 0;
  GuiSurface *dragIcon = nullptr;
  Gizmo *hovered = nullptr, *tooltipGizmo = nullptr;
  uint8_t timedMessageBusy = 0;
  int keyCount = 0;
  uint16_t keys[GUI_KEYS] = {};
  GuiMessageLine messageLines[GUI_MESSAGE_LINES];
  GuiPage *history[GUI_HISTORY] = {};
  int historyCount = 0;
  Options_OSC_Reader *reader = nullptr;  // owned
  std::vector<Gizmo *> sceneGizmos;
  // Resting: the frames in a row in which nothing was touched, no page came or went and
  // nothing moved; whether the last frame was left undrawn because the screen still showed it;
  // the stack as the last frame left it.
  int stillFrames = 0;
  bool rested = false;
  const void *stillStack[3] = {};

  GuiManager();
  /* 0 */ virtual ~GuiManager();
  GuiManager(const GuiManager &) = delete;
  GuiManager &operator=(const GuiManager &) = delete;

  /* 1 */ virtual void SetName(const char *text) = 0;
  /* 2 */ virtual const char *GetName() = 0;
  /* 3 */ virtual const char *GetMenuFile() = 0;
  /* 4 */ virtual const char *GetDictionaryFile() = 0;
  /* 5 */ virtual const char *GetAssetArchive() = 0;
  /* 6 */ virtual Gizmo *CreateGizmo(const char *typeName) = 0;
  /* 7 */ virtual Gizmo *GetUniqueGizmo(int which) = 0;
  /* 8 */ virtual void OnKeys(int count, const uint16_t *codes, uint8_t handled) = 0;
  /* 9 */ virtual void ApplyControlPreset(int preset) = 0;
  // Whether gizmos of a type (its name as the menu writes it) change their look only when the
  // player does something: the generic buttons, texts, lists, pictures and frames here; the
  // application adds its own.
  virtual bool RestfulType(const char *typeName);

  // Surfaces (names without regard to case).
  GuiSurface *LoadSurface(const char *name, bool reportErrors, bool loadNow, bool releasable, int x, int y,
                          int cutRight, int cutBottom);
  GuiSurface *FindSurface(const char *name) const;
  bool RemoveSurface(const char *name);
  bool ReleaseSurfaceImage(const char *name);
  GuiSurface *ReloadSurface(const char *name, int x, int y, int cutRight, int cutBottom);
  GuiSurface *CreateBlankSurface(const char *name, int width, int height);
  void FreeSurfaces();
  // OPTIONSDIR + file, kept in the archive list; false when it cannot be opened.
  bool OpenArchive(const char *file);
  void CloseArchives();  // the entries stay

  // Fonts.
  bool LoadFont(const char *name);
  GuiFont *FindFont(const char *name) const;
  bool HasFont(const char *name) const { return FindFont(name) != nullptr; }
  GuiFont *SetFont(const char *name);  // unknown: the current font stays, null
  const char *GetCurrentFontName() const;
  void SetSystemFont(const char *name);
  void ReleaseFonts();
  // Sizes in menu units of a text with the named font (else the system font).
  bool MeasureTextWithFont(const char *font, const char *text, int *w, int *h, bool translate);
  // At (x, y) in menu units, anchor 0 (top-left) or 8 (centred) and the others of the layout
  // helpers.
  bool DrawTextWithFont(const char *font, const char *text, int x, int y, int anchor, bool translate);
  // With the current font: -1 for a null text, else 0.
  int DrawText(const char *text, int top, int bottom, int x, bool translate);
  int DrawTextCentred(const char *text, int top, int bottom, int left, int right, bool translate);
  int DrawTextRight(const char *text, int top, int bottom, int right, bool translate);
  int MeasureText(const char *text, int *w, int *h, bool translate);
  // A text wider than the width loses characters off its end and ends in "..." (it never grows).
  void FitText(int width, char *text, bool translate);

  // Attribute sets.
  AttributeSet *FindAttributeSet(const char *name) const;
  void AddAttributeSet(AttributeSet *set);
  void ClearAttributeSets();

  // Sounds from OPTIONSSOUNDS through the audio device; a missing sample plays nothing.
  bool LoadSound(const char *name);
  AudioSample *FindSound(const char *name) const;
  void StopSounds();
  void PlaySound(AudioSample *sample);
  void FreeSounds();

  // Lifetime and frame.
  void Reset();
  void MarkLoaded() { runState = 1; }
  void Clear();
  void DeleteLayersAndGlobals();
  int Update();
  int Draw(bool present);
  // Seconds before the pages shown change by themselves: 0 while something moves (a gizmo that
  // is not still, a tooltip fading in, a timed message, message lines, a drag, a held button,
  // the frame rate shown); the time until a tooltip is due; a very large number when only the
  // player can change them.
  float StillFor();
  // The screen shows the pages as they are: they have been drawn GUI_REST_FRAMES times and more
  // since anything changed. A frame then need not draw them.
  bool PictureCurrent() const { return stillFrames > GUI_REST_FRAMES; }
  // The next frames draw (the window was uncovered or resized: its picture is gone).
  void Redraw() { stillFrames = 0; }
  // The lowest layer the stack draws (the first whose page covers the menu space).
  GuiLayer *LowestDrawnLayer() const;
  int ClassifyMouse();
  void ReadMouse();
  Gizmo *FindHoveredGizmo();
  void HandleKeys(int count, const uint16_t *codes, uint8_t handled);
  void SetStateFlag(uint8_t v) { stateFlag = v; }
  void SetAppFlag(uint8_t v) { appFlag = v; }

  // Pages and layers.
  int ShowPage(GuiPage *page, bool recordHistory, bool fade);
  int GoToPage(const char *pageName, bool fade);
  bool GoBack();
  GuiPage *FindPage(const char *pageName) const;
  bool DropPopups();
  const char *GetCurrentPageName() const;
  const char *GetTopLayerName() const;
  const char *GetPreviousPageName() const;
  void SetLoadingScreenPage(GuiPage *page) {
    if (page) loadingScreenPage = page;
  }
  int CountPages() const;
  void AddLayer(GuiLayer *layer);
  void AddLayerGizmo(Gizmo *gizmo, GuiLayer *layer);
  void AddPageGizmo(Gizmo *gizmo, GuiLayer *layer, GuiPage *page);
  void AddGlobalGizmo(Gizmo *gizmo, const char *gizmoName);

  // Gizmos and input.
  Gizmo *FindGizmo(const char *gizmoName) const;
  void SimulateClick(const char *gizmoName);
  Gizmo *GetKeyboardFocus() const { return keyboardFocus; }
  void SetKeyboardFocus(Gizmo *g) { keyboardFocus = g; }
  void GetMouseState(int out[8]) const;
  float GetHeldTime() const { return heldTime; }
  Gizmo *GetTooltipGizmo() const { return tooltipGizmo; }
  void SetCursor(int shape);
  void StartDrag(const char *itemName, void *payload, int value, GuiSurface *icon);
  void ClearDrag();
  void RefreshAll();
  void TickAll();
  void RegisterSceneGizmo(Gizmo *g) { sceneGizmos.push_back(g); }
  void ReleaseScenes();
  // Runs one of a gizmo's action lists in order; the argument is the fade flag of page changes.
  int RunActions(Gizmo *gizmo, int list, int argument);
  void ExecuteAction(const GizmoAction *action, bool fade);

  // Overlays.
  void AddMessageLine(const char *text);
  void AgeMessageLines();
  void DrawMessageLines();
  void DrawDragIcon();
  void DrawTooltip();
  void UpdateFps();
  void DrawFps();
  void ShowTimedMessage(const char *text, float seconds);
  uint8_t DrawTimedMessage(const char *text, bool guiAlreadyDrawn);
  // The engine font a timed message is written in; false when the menus have none at all.
  bool TimedMessageFont(char out[64]) const;

  float GetFrameTime() const { return frameTime; }
  void GetMousePos(int *x, int *y) const {
    if (x) *x = mouseX;
    if (y) *y = mouseY;
  }
};

// The manager of the running front end (the last constructed), null when none.
extern GuiManager *guiManager;

// An error the front end cannot go on from: a message box titled "Options Error" with at most
// 127 characters of the text, then the program ends with code 1 through guiExit.
void ShowOptionsError(const char *format, ...) __attribute__((format(printf, 1, 2)));
// A message box the program goes on after.
void ShowMessageBox(const char *title, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Deletes a folder and everything inside it; symbolic links are removed, never followed. False
// for a refused folder (empty, 1024 characters or longer, a "." or ".." component, a link) or
// when anything could not be removed.
bool DeleteDirectoryTree(const char *folder);
// The clipboard's text, characters beyond 255 as "?"; valid until the next call; null when
// there is none.
const char *GetClipboardText();

// How the program ends after ShowOptionsError (exit by default; tests and fuzz targets put
// their own in).
extern void (*guiExit)(int code);

}  // namespace ktrn
