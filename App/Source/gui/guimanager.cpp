/*
 * Holds the resources the menus share: surfaces, archives, fonts, attribute sets and sounds, kept
 * in linked lists and looked up by name without regard to case. Loading looks for an existing
 * entry first, so a name is loaded once and later calls get the same object. Text goes through the
 * current font or a named one, with the system font as a fallback, and is measured and placed in
 * menu units before being scaled to the screen. The manager owns its list entries, so pointers
 * handed out last only until the matching remove or free call.
 */
#include "gui/guimanager.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/engine.h"
#include "engine/masfile.h"
#include "engine/scene/font.h"
#include "engine/str.h"
#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "gui/attributeset.h"
#include "gui/guifont.h"
#include "gui/guilayer.h"
#include "gui/optionsoscreader.h"
#include "gui/gizmo.h"
#include "gui/guirenderer.h"
#include "gui/guitextlog.h"
#include "gui/guisurface.h"
#include "gui/screenlayout.h"
#include "gui/sprite.h"
#include "platform/sys_messagebox.h"
#include "shell/config.h"
#include "sound/audiodevice.h"
#include "sound/audiosample.h"
#include "sound/sound.h"

namespace ktrn {

// The constructor sets this to the newest manager and the destructor clears it.
GuiManager *guiManager = nullptr;

namespace {

void ExitProgram(int code) { exit(code); }

const char kTooltipFont[] = "FTIM14BLKOUTLINED";

// The copy must be released with free; null gives an empty string.
char *CopyText(const char *text) {
  const size_t n = strlen(text ? text : "");
  char *copy = static_cast<char *>(malloc(n + 1));
  if (copy) memcpy(copy, text ? text : "", n + 1);
  return copy;
}

// The text to draw or measure, translated when asked.
const char *Shown(const char *text, bool translate) { return translate ? dictionary.Translate(text) : text; }

}  // namespace

// The exit goes through a pointer so it can be replaced. If the replacement returns,
// ShowOptionsError returns too, and its callers must still leave in good order.
void (*guiExit)(int code) = ExitProgram;

void ShowOptionsError(const char *format, ...) {
  char text[OPTIONS_ERROR_SIZE + 1];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  Sys_ShowMessageBox("Options Error", text);
  guiExit(1);
}

void ShowMessageBox(const char *title, const char *format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  Sys_ShowMessageBox(title, text);
}

GuiManager::GuiManager() {
  guiManager = this;
  reader = new Options_OSC_Reader;
  Reset();
  // The tooltip font comes from the GUI archive in the options folder.
  char folder[512];
  SafeCopy(folder, config.optionsDir.Get());
  const size_t n = strlen(folder);
  // One trailing separator is dropped. The same text then serves to add and to remove the search
  // path, and an empty folder touches neither.
  if (n && IsPathSeparator(folder[n - 1])) folder[n - 1] = 0;
  if (folder[0]) Engine::AddSearchPath(folder, false);
  MasFile *archive = nullptr;
  // Failing to open the archive isn't fatal: the font is still tried through the remaining search
  // paths.
  if (Engine::OpenMasFile(&archive, "UIASSETS.zek", false) != 0) archive = nullptr;
  Font *loaded = nullptr;
  // The second picture is tried only when the first fails. The font is then fetched by its name,
  // and the archive is needed no longer.
  if (::LoadFont("FTIM14BLKOUTLINED.TGA", 0, 0, 0xFFFFFF, 0, FONT_HARDWARE, &loaded) == 0 ||
      ::LoadFont("FTIM14BLKOUTLINED.BMP", 0, 0, 0xFFFFFF, 0, FONT_HARDWARE, &loaded) == 0)
    tooltipFont = ::FindFont(kTooltipFont);
  if (archive) Engine::CloseMasFile(archive, false);
  if (folder[0]) Engine::RemoveSearchPath(folder, false);
}

// The layers with their pages and gizmos, and the global gizmos, deleted.
void GuiManager::DeleteLayersAndGlobals() {
  for (GuiLayer *l : layers) delete l;
  layers.clear();
  while (globalGizmos) {
    Gizmo *after = globalGizmos->nextSibling;
    globalGizmos->nextSibling = nullptr;
    delete globalGizmos;
    globalGizmos = after;
  }
}

GuiManager::~GuiManager() {
  if (tooltipFont) ReleaseFont(tooltipFont);
  tooltipFont = nullptr;
  // These entries are dropped without being deleted here.
  sceneGizmos.clear();
  // Layers and gizmos go before the attribute sets, sounds and surfaces further down, because they
  // hold borrowed pointers to them.
  DeleteLayersAndGlobals();
  delete reader;
  reader = nullptr;
  for (GuiMessageLine &l : messageLines) {
    free(l.text);
    l.text = nullptr;
  }
  ClearDrag();
  tooltipPanel.Release();
  free(timedMessage);
  timedMessage = nullptr;
  ClearAttributeSets();
  FreeSounds();
  ReleaseFonts();
  FreeSurfaces();
  CloseArchives();
  // CloseArchives has closed the files but kept the entries, so the names and nodes are freed
  // here.
  while (archives) {
    GuiArchive *after = archives->next;
    free(archives->name);
    delete archives;
    archives = after;
  }
  // The check keeps an older manager from clearing the pointer of a newer one.
  if (guiManager == this) guiManager = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Surfaces

GuiSurface *GuiManager::LoadSurface(const char *name, bool reportErrors, bool loadNow, bool releasable, int x, int y,
                                    int cutRight, int cutBottom) {
  if (!name) return nullptr;
  // A surface already on the list is returned as it is; the load, release and cut arguments then
  // have no effect.
  if (GuiSurface *found = FindSurface(name)) return found;
  GuiSurface *s = new GuiSurface;
  if (!s->Query(name)) {
    delete s;
    return nullptr;
  }
  s->releasable = releasable ? 1 : 0;
  // With reportErrors a failed load ends in guiExit. Without it the surface is still listed and
  // returned although its image didn't load, so a result that isn't null doesn't prove there is an
  // image.
  if (loadNow && !s->Load(x, y, cutRight, cutBottom) && reportErrors) {
    delete s;
    ShowOptionsError("Unable to load surface \"%s\"", name);
    return nullptr;
  }
  GuiSurface **link = &surfaces;
  while (*link) link = &(*link)->next;
  *link = s;
  surfaceCount++;
  return s;
}

GuiSurface *GuiManager::FindSurface(const char *name) const {
  if (!name) return nullptr;
  for (GuiSurface *s = surfaces; s; s = s->next)
    if (CompareNoCase(s->name, name) == 0) return s;
  return nullptr;
}

// The surface is deleted, so sprites may keep its name but nobody may keep its pointer.
bool GuiManager::RemoveSurface(const char *name) {
  for (GuiSurface **link = &surfaces; *link; link = &(*link)->next) {
    if (CompareNoCase((*link)->name, name) != 0) continue;
    GuiSurface *gone = *link;
    *link = gone->next;
    delete gone;
    surfaceCount--;
    return true;
  }
  return false;
}

// Only the image goes; the surface stays listed and pointers to it remain valid.
bool GuiManager::ReleaseSurfaceImage(const char *name) {
  GuiSurface *s = FindSurface(name);
  if (!s) return false;
  s->ReleaseImage(true);
  return true;
}

GuiSurface *GuiManager::ReloadSurface(const char *name, int x, int y, int cutRight, int cutBottom) {
  if (!name) return nullptr;
  char kept[512];
  // The name may be the old surface's own string, which dies with it in RemoveSurface, so a copy
  // is used from here on. Pointers to the old surface are invalid afterwards.
  SafeCopy(kept, name);
  RemoveSurface(kept);
  return LoadSurface(kept, true, true, true, x, y, cutRight, cutBottom);
}

GuiSurface *GuiManager::CreateBlankSurface(const char *name, int width, int height) {
  // An existing surface of that name is returned whatever its size.
  if (GuiSurface *found = FindSurface(name)) return found;
  GuiSurface *s = new GuiSurface;
  if (!s->CreateBlank(name, width, height)) {
    delete s;
    return nullptr;
  }
  GuiSurface **link = &surfaces;
  while (*link) link = &(*link)->next;
  *link = s;
  surfaceCount++;
  return s;
}

void GuiManager::FreeSurfaces() {
  while (surfaces) {
    GuiSurface *after = surfaces->next;
    delete surfaces;
    surfaces = after;
  }
  surfaceCount = 0;
}

bool GuiManager::OpenArchive(const char *file) {
  if (!file) return false;
  char path[512];
  // Folder and file are joined as they stand, so the folder setting must bring its own separator.
  // A path that doesn't fit is refused.
  if (!SafeFormat(path, sizeof path, "%s%s", config.optionsDir.Get(), file)) return false;
  MasFile *archive = nullptr;
  if (GuiRenderer::OpenArchive(path, &archive) != 0 || !archive) return false;
  GuiArchive *entry = new GuiArchive{CopyText(file), archive, nullptr};
  GuiArchive **link = &archives;
  while (*link) link = &(*link)->next;
  *link = entry;
  return true;
}

// Clearing each pointer makes a second call harmless.
void GuiManager::CloseArchives() {
  for (GuiArchive *a = archives; a; a = a->next) {
    if (a->archive) GuiRenderer::CloseArchive(a->archive);
    a->archive = nullptr;
  }
}

// ---------------------------------------------------------------------------------------------
// Fonts and text

bool GuiManager::LoadFont(const char *name) {
  if (!name) return false;
  if (FindFont(name)) return true;
  // The one name serves both as the lookup key and as the picture file.
  GuiFont *f = new GuiFont(name, name);
  if (!f->Load()) {
    delete f;
    return false;
  }
  GuiFont **link = &fonts;
  while (*link) link = &(*link)->next;
  *link = f;
  return true;
}

GuiFont *GuiManager::FindFont(const char *name) const {
  if (!name) return nullptr;
  for (GuiFont *f = fonts; f; f = f->next)
    if (CompareNoCase(f->name, name) == 0) return f;
  return nullptr;
}

// An unknown name returns null and leaves the current font in place.
GuiFont *GuiManager::SetFont(const char *name) {
  GuiFont *f = FindFont(name);
  if (f) currentFont = f;
  return f;
}

const char *GuiManager::GetCurrentFontName() const { return currentFont ? currentFont->name : nullptr; }

void GuiManager::SetSystemFont(const char *name) {
  if (!name || !*name) return;
  LoadFont(name);
  GuiFont *f = FindFont(name);
  // If the font can't be loaded, the first font of the list stands in, which is null when the list
  // is empty.
  systemFont = f ? f : fonts;
}

void GuiManager::ReleaseFonts() {
  while (fonts) {
    GuiFont *after = fonts->next;
    delete fonts;
    fonts = after;
  }
  // Both pointed into the list just deleted.
  systemFont = currentFont = nullptr;
}

// The sizes are zeroed first, so a failed call leaves 0 rather than old values. An unknown font
// name falls back to the system font. A horizontal scale of 0.8 is measured as 0.84, while 1 and
// above are used unchanged.
bool GuiManager::MeasureTextWithFont(const char *font, const char *text, int *w, int *h, bool translate) {
  if (w) *w = 0;
  if (h) *h = 0;
  GuiFont *f = font ? FindFont(font) : nullptr;
  if (!f) f = systemFont;
  if (!f || !text) return false;
  char engineName[FONT_NAME_SIZE];
  f->EngineName(engineName);
  // A narrowed font measures a little wider, so fitted texts keep a margin.
  const float sx = f->scaleX < 1.0f ? f->scaleX * 1.05f : f->scaleX;
  ::ktrn::MeasureText(engineName, Shown(text, translate), w, h, sx, f->scaleY);
  return true;
}

bool GuiManager::DrawTextWithFont(const char *font, const char *text, int x, int y, int anchor, bool translate) {
  GuiFont *f = font ? FindFont(font) : nullptr;
  if (!f) f = systemFont;
  if (!f || !text) return false;
  int sw = 0, sh = 0;
  GuiRenderer::GetScreenSize(&sw, &sh);
  char engineName[FONT_NAME_SIZE];
  f->EngineName(engineName);
  // Positions become fractions of the menu space, and the font scale grows with the screen: on a
  // screen twice MENU_WIDTH wide, letters are twice as wide. The drawing uses the true scale,
  // without the margin added when measuring.
  DrawTextAnchored(engineName, Shown(text, translate), (float)x / (float)MENU_WIDTH, (float)y / (float)MENU_HEIGHT,
                   f->colour, anchor, (float)sw / (float)MENU_WIDTH * f->scaleX,
                   (float)sh / (float)MENU_HEIGHT * f->scaleY, nullptr);
  return true;
}

// Only null text gives -1. Without a current font the result is 0 with both sizes zero.
int GuiManager::MeasureText(const char *text, int *w, int *h, bool translate) {
  if (w) *w = 0;
  if (h) *h = 0;
  if (!text) return -1;
  if (currentFont) MeasureTextWithFont(currentFont->name, text, w, h, translate);
  return 0;
}

int GuiManager::DrawText(const char *text, int top, int bottom, int x, bool translate) {
  if (!text) return -1;
  if (!currentFont) return 0;
  int w = 0, h = 0;
  MeasureTextWithFont(currentFont->name, text, &w, &h, translate);
  // Text lower than the band is centred in it: top 100, bottom 140 and height 20 give 100 + 20 -
  // 10 = 110. Taller text starts at the top and runs out below.
  const int y = h < bottom - top ? top + (bottom - top) / 2 - h / 2 : top;
  DrawTextWithFont(currentFont->name, text, x, y, 0, translate);
  return 0;
}

int GuiManager::DrawTextRight(const char *text, int top, int bottom, int right, bool translate) {
  if (!text) return -1;
  if (!currentFont) return 0;
  int w = 0, h = 0;
  MeasureTextWithFont(currentFont->name, text, &w, &h, translate);
  const int y = h < bottom - top ? top + (bottom - top) / 2 - h / 2 : top;
  // The start is found by subtracting the measured width: right 300 and width 80 give 220. A
  // narrowed font measures wider than it draws, so its text ends slightly before the edge.
  DrawTextWithFont(currentFont->name, text, right - w, y, 0, translate);
  return 0;
}

int GuiManager::DrawTextCentred(const char *text, int top, int bottom, int left, int right, bool translate) {
  if (!text) return -1;
  if (!currentFont) return 0;
  // Nothing is measured here: the middle of the rectangle is passed on, and the anchor argument
  // leaves the placing to DrawTextAnchored.
  DrawTextWithFont(currentFont->name, text, left + (right - left) / 2, top + (bottom - top) / 2, 8, translate);
  return 0;
}

// The caller's buffer is changed in place, so it must be writable. Text that already fits is left
// untouched.
void GuiManager::FitText(int width, char *text, bool translate) {
  if (!text || !currentFont) return;
  int w = 0, h = 0;
  MeasureTextWithFont(currentFont->name, text, &w, &h, translate);
  if (w <= width) return;
  // Too wide: characters come off the end until what is left and "..." fit. At least three
  // go, so the ellipsis never makes the text longer than the buffer held.
  const size_t length = strlen(text);
  // Ten characters start with seven kept and are tried as seven plus the dots; each further round
  // keeps one fewer.
  size_t n = length >= 3 ? length - 3 : 0;
  for (;;) {
    text[n] = 0;
    std::string trial = std::string(text) + "...";
    MeasureTextWithFont(currentFont->name, trial.c_str(), &w, &h, translate);
    // Zero must be tested before the decrement, because n is unsigned and would wrap round. At
    // zero the loop ends even if the dots alone are too wide.
    if (w <= width || n == 0) break;
    n--;
  }
  // Four bytes are copied, the dots and the terminator, which fit exactly when three characters
  // were given up. A text of one or two characters ends up empty instead.
  if (n + 3 <= length) memcpy(text + n, "...", 4);
  GuiTextLogShortened(text);
}

// ---------------------------------------------------------------------------------------------
// Attribute sets

AttributeSet *GuiManager::FindAttributeSet(const char *name) const {
  if (!name) return nullptr;
  for (AttributeSet *a = attributeSets; a; a = a->next)
    if (CompareNoCase(a->name, name) == 0) return a;
  return nullptr;
}

// Ownership passes to the manager. The set's own next link isn't cleared, so it must be null
// unless a whole chain is meant. Of two sets with the same name, FindAttributeSet returns the one
// added first.
void GuiManager::AddAttributeSet(AttributeSet *set) {
  if (!set) return;
  AttributeSet **link = &attributeSets;
  while (*link) link = &(*link)->next;
  *link = set;
}

// Gizmos point at these sets without owning them, so none may use its set after this.
void GuiManager::ClearAttributeSets() {
  while (attributeSets) {
    AttributeSet *after = attributeSets->next;
    delete attributeSets;
    attributeSets = after;
  }
}

// ---------------------------------------------------------------------------------------------
// Sounds

bool GuiManager::LoadSound(const char *name) {
  if (!name || !*name) return false;
  if (FindSound(name)) return true;
  // Without an audio device nothing is listed, so a later call can try again.
  AudioDevice *device = sound.device;
  if (!device) return false;
  char path[512];
  // The file is opened by the full path, but the entry is listed under the bare name, which is
  // what FindSound expects.
  if (!SafeFormat(path, sizeof path, "%s%s", config.optionsSounds.Get(), name)) return false;
  SoundFileRef ref;
  ref.Set(path, -1, -1, false);
  AudioSample *sample = device->CreateSample(&ref, 0, 15);
  if (!sample) return false;
  // Any result but 0 is a failure, and the sample is deleted since no list entry owns it yet.
  if (sample->Load() != 0) {
    delete sample;
    return false;
  }
  GuiSound *entry = new GuiSound;
  SafeCopy(entry->name, name);
  entry->sample = sample;
  entry->next = nullptr;
  GuiSound **link = &sounds;
  while (*link) link = &(*link)->next;
  *link = entry;
  soundCount++;
  return true;
}

// The sample still belongs to the list and is gone after FreeSounds.
AudioSample *GuiManager::FindSound(const char *name) const {
  if (!name || !*name) return nullptr;
  for (GuiSound *s = sounds; s; s = s->next)
    if (CompareNoCase(s->name, name) == 0) return s->sample;
  return nullptr;
}

void GuiManager::StopSounds() {
  for (GuiSound *s = sounds; s; s = s->next)
    if (s->sample) s->sample->Stop();
}

void GuiManager::PlaySound(AudioSample *sample) {
  float volume = playerFile.soundFXVolume.value;
  // Written as a negated comparison, this also turns a value that is not a number into 0. A
  // setting of 1.7 plays at 1.
  if (!(volume >= 0.0f)) volume = 0.0f;
  if (volume > 1.0f) volume = 1.0f;
  soundVolume = volume;
  // The volume has been stored by now, so a call with null still updates soundVolume.
  if (!sample) return;
  static const float origin[3] = {0.0f, 0.0f, 0.0f};
  sample->Play(0, origin, origin, volume, 1.0f, 1);
}

void GuiManager::FreeSounds() {
  while (sounds) {
    GuiSound *after = sounds->next;
    // An entry doesn't delete its sample here by itself; the sample goes first, while the entry
    // can still be read.
    delete sounds->sample;
    delete sounds;
    sounds = after;
  }
  soundCount = 0;
}

}  // namespace ktrn
