/*
 * Plays videos in menus by decoding frames into the texture of a named surface, which a sprite
 * then draws. Both gizmos open their video in Refresh, and DrawContent calls Refresh again when
 * the first caption differs from the name last loaded, drawing nothing in that call. The decode
 * result also tells when a run ends: 0 sets leftFirstFrame, and a later 1 means the video has
 * wrapped. The looping gizmo then waits for its delay, while the button stops until it is pressed
 * again.
 */
#include "gui/binkanimationgizmo.h"

#include <cstdlib>

#include "engine/scene/texture.h"
#include "engine/scene/videostream.h"
#include "engine/str.h"
#include "gui/guimanager.h"
#include "gui/guirenderer.h"
#include "gui/guisurface.h"
#include "gui/sprite.h"
#include "shell/config.h"

namespace ktrn {

const char kVideoSurfaceBase[] = "binkASurf";
const char kButtonVideoSurfaceBase[] = "binkBSurf";

namespace {

// Opens the named video; null when it cannot be.
VideoStream *Open(const std::string &name) {
  VideoStream *v = nullptr;
  if (OpenVideo(&v, name.c_str(), 0, nullptr) != 0) return nullptr;
  return v;
}

void Close(VideoStream *&video) {
  if (video) CloseVideo(video);
  video = nullptr;
}

float FrameSeconds(const Gizmo *g) {
  // A gizmo without a manager uses the global one. With neither, the time is 0 and a pause does
  // not count down.
  const GuiManager *m = g->manager ? g->manager : guiManager;
  return m ? m->frameTime : 0.0f;
}

// The first blank-separated decimal number of a text; 0 when it does not start with one.
float FirstNumber(const std::string &text) {
  const char *p = text.c_str();
  while (*p == ' ' || *p == '\t') p++;
  char *end = nullptr;
  const float v = strtof(p, &end);
  // The self-comparison rejects NaN, which strtof accepts as text. " 2.5 s" gives 2.5 and "abc"
  // gives 0.
  return end != p && v == v ? v : 0.0f;
}

}  // namespace

BinkAnimationGizmo::~BinkAnimationGizmo() {
  Close(video);
  // The sprites go first: their quads point at the own surface's texture.
  ClearSprites();
  if (!ownSurfaceName.empty() && guiManager) guiManager->RemoveSurface(ownSurfaceName.c_str());
}

int BinkAnimationGizmo::Refresh() {
  Close(video);
  ClearSprites();
  loadedName = captions[0];
  leftFirstFrame = false;
  waitTime = 0.0f;
  video = Open(loadedName);
  // The folder and the name are joined with nothing between them, so the folder text has to bring
  // its own separator.
  if (!video) video = Open(std::string(config.optionsAnim.Get()) + loadedName);
  openResult = video ? 0 : -1;
  if (video) {
    // The edges are inclusive: left 10 and right 109 make a width of 100.
    const int w = right - left > 0 ? right - left + 1 : 0;
    const int h = bottom - top > 0 ? bottom - top + 1 : 0;
    if (Sprite *s = AddSpriteOfSize(w, h, false)) {
      // Looping videos of the menus decode into the one shared dynamic surface unless the gizmo
      // asks for its own; the sprite shows the part of its texture the frames cover, stretched
      // over the rectangle.
      s->generatedName = 1;
      if (ownSurface) {
        static unsigned serial = 0;
        // The number is taken once and kept in ownBase, so a later Refresh asks for the same
        // surface name again.
        if (ownBase.empty()) ownBase = std::string(kVideoSurfaceBase) + "." + std::to_string(++serial);
        s->SetBaseName(ownBase.c_str());
      } else {
        s->SetBaseName(kVideoSurfaceBase);
      }
      s->SetCellSize(VIDEO_SURFACE_CELL, VIDEO_SURFACE_CELL);
      s->Bind();
      if (ownSurface && s->surfaceName) ownSurfaceName = s->surfaceName;
      s->SetSize(w, h);
      const float cw = s->cellWidth, ch = s->cellHeight;
      const int vw = video->GetWidth(), vh = video->GetHeight();
      // The cell size is read back from the sprite because it may differ from the one requested. A
      // 512 wide video in a 1024 wide cell gives 0.5, and one at least as wide as the cell gives
      // 1.
      s->SetUV(vw < cw ? vw / cw : 1.0f, vh < ch ? vh / ch : 1.0f);
    }
  }
  loopDelay = FirstNumber(captions[1]);
  return 0;
}

int BinkAnimationGizmo::DrawContent(int &top_, int &bottom_, int &left_, int &right_) {
  top_ = top;
  bottom_ = bottom;
  left_ = left;
  right_ = right;
  if (waitTime > 0.0f) waitTime -= FrameSeconds(this);
  if (loadedName != captions[0]) {
    Refresh();
    return 0;
  }
  if (openResult != 0 || !video || waitTime > 0.0f) return 0;
  Sprite *s = GetSprite(0);
  GuiSurface *surface = s ? s->FindSurface() : nullptr;
  Texture *texture = surface ? surface->GetImage() : nullptr;
  if (!texture) return 0;
  const int at = video->DecodeToSurface(texture, 0, 0, VIDEO_COPY_IF_DUE);
  int w = 0, h = 0;
  s->GetSize(&w, &h);
  DrawSprite(0, top, top + h, left, left + w);
  // For results 1, 0, 0, 1 the first 1 is ignored because the flag is still clear, 0 sets it, and
  // the last 1 ends the run.
  if (at == 0) leftFirstFrame = true;
  if (at == 1 && leftFirstFrame) {
    // Back at the first frame: the run is over and the pause before the next one starts.
    leftFirstFrame = false;
    waitTime = loopDelay;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------

BinkButtonGizmo::~BinkButtonGizmo() {
  Close(video);
  delete videoSprite;
}

int BinkButtonGizmo::Refresh() {
  Close(video);
  delete videoSprite;
  videoSprite = nullptr;
  // Stored before the open, so a video that cannot be opened is not tried again on every draw.
  loadedName = captions[0];
  video = Open(std::string(config.optionsAnim.Get()) + captions[1]);
  videoX = videoY = 0;
  leftFirstFrame = false;
  if (!video) return 1;
  playing = false;
  videoWidth = video->GetWidth();
  videoHeight = video->GetHeight();
  Sprite *s = new Sprite;
  if (s->Create(false)) {
    s->generatedName = 1;
    s->SetBaseName(kButtonVideoSurfaceBase);
    s->SetCellSize(videoWidth, videoHeight);
    s->Bind();
    s->SetUV((float)videoWidth / s->cellWidth, (float)videoHeight / s->cellHeight);
    videoSprite = s;
  } else {
    delete s;
  }
  return 0;
}

int BinkButtonGizmo::DrawContent(int &top_, int &bottom_, int &left_, int &right_) {
  top_ = top;
  bottom_ = bottom;
  left_ = left;
  right_ = right;
  if (CompareNoCase(loadedName.c_str(), captions[0].c_str()) != 0) {
    Refresh();
    return 0;
  }
  if (!video || !playing) return 0;
  GuiSurface *surface = videoSprite ? videoSprite->FindSurface() : nullptr;
  Texture *texture = surface ? surface->GetImage() : nullptr;
  const int at = texture ? video->DecodeToSurface(texture, 0, 0, VIDEO_COPY_IF_DUE) : -1;
  if (at >= 0) {
    videoSprite->SetPosition(videoX, videoY);
    videoSprite->SetSize(videoWidth, videoHeight);
    videoSprite->Draw();
  }
  if (at == 0) leftFirstFrame = true;
  // A failed decode or a missing texture gives -1 and ends the run just as the wrap does.
  if (at < 0 || (at == 1 && leftFirstFrame)) {
    playing = false;
    leftFirstFrame = false;
  }
  return 0;
}

int BinkButtonGizmo::OnPressed() {
  // The rewind is a whole Refresh, which closes the video, opens it anew and clears playing once
  // that succeeds.
  if (playing)
    Refresh();
  else
    playing = true;
  return 0;
}

}  // namespace ktrn
