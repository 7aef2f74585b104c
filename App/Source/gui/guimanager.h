// The GUI manager base: the resources every gizmo shares (surfaces, fonts, attribute sets,
// sounds and the archives of the menu file), the text drawing and measuring of the 800 x 600
// menu space, the frame time and the mouse position. The application's manager derives from it
// and supplies the operations of slots 1 to 9.
#pragma once
#include <cstdint>

class MasFile;
struct Font;

namespace ktrn {

class AttributeSet;
class Gizmo;
struct GuiFont;
struct GuiSurface;
class AudioSample;

enum { GUI_SOUND_NAME_SIZE = 80, OPTIONS_ERROR_SIZE = 127 };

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
  // Drops the last character while the text is wider than the width.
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
// How the program ends after ShowOptionsError (exit by default; tests and fuzz targets put
// their own in).
extern void (*guiExit)(int code);

}  // namespace ktrn
