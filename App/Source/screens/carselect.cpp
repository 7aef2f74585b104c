#include "screens/carselect.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/datatree.h"
#include "engine/scene/animtrack.h"
#include "engine/scene/scene.h"
#include "engine/scene/view.h"
#include "engine/str.h"
#include "gamesetup/classfilter.h"
#include "gamesetup/dictionary.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/selectionlist.h"
#include "gamesetup/vehicledatabase.h"
#include "gamesetup/vehicleentry.h"
#include "gui/attributeset.h"
#include "gui/guimanager.h"
#include "gui/guisurface.h"
#include "gui/sprite.h"
#include "input/hwinput.h"
#include "multiplayer/netcomm.h"
#include "multiplayer/netsession.h"
#include "platform/sys_public.h"
#include "presentation/vehgraphics.h"
#include "presentation/vehicleskin.h"
#include "records/sessiondesc.h"
#include "screens/appguimanager.h"
#include "screens/multiplayergamelist.h"
#include "shell/config.h"
#include "shell/game.h"
#include "shell/trace.h"

namespace ktrn {

ShowroomShared showroomShared;

const float kShowroomMinRadius = 4.0f, kShowroomMaxRadius = 10.0f;
const float kShowroomMinElevation = -0.81681406f, kShowroomMaxElevation = -0.03141593f;

namespace {

GuiManager *ManagerOf(const Gizmo *g) { return g->manager ? g->manager : guiManager; }

std::string Translated(const char *key) { return dictionary.Translate(key ? key : ""); }

int CurrentMode() {
  const int mode = playerFile.settingsType.value;
  return mode >= 0 && mode < GAMETYPE_COUNT ? mode : 0;
}

const VehicleEntry *ChosenVehicle() { return vehicleDatabase.FindByFile(playerFile.vehicleFile.Get()); }

// The championship's vehicle filter: "Game Filter", and " " + "Selection Filter" when there is one.
std::string ChampionshipFilter() {
  std::string filter;
  if (const char *v = gameDatabase.GetValue("Game Filter")) filter = v;
  if (const DataTreeNode *sel = gameDatabase.Find("Selection Filter"))
    if (sel->HasValue()) filter += std::string(" ") + sel->GetValue();
  return filter;
}

GuiSurface *LoadPicture(const Gizmo *g, const char *file) {
  GuiManager *m = ManagerOf(g);
  if (!m || !file || !*file) return nullptr;
  return m->LoadSurface(file, false, true, true, 0, 0, 0, 0);
}

float CarselectClamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

// ---------------------------------------------------------------------------------------------

void ChooseVehicle(const VehicleEntry *entry) {
  if (!entry) return;
  const std::string path = entry->path.Get();
  playerFile.vehicleFile.Set(path.c_str());
  playerFile.profileVehicleFile.Set(path.c_str());
  playerFile.driverName.Set(entry->driver);
  const int mode = CurrentMode();
  if (mode != GAMETYPE_CHAMPIONSHIP && mode != GAMETYPE_DRIVINGSCHOOL) playerFile.reservedVehicleFile.Set(path.c_str());
  char filter[512];
  playerFile.GetVehicleFilter(1, filter, sizeof filter);
  gameFilterList.BuildVehicleList(filter);
  gameFilterList.SelectVehicleByFile(path.c_str());
  vehicleDatabase.currentIndex = gameFilterList.GetCurrentIndex();
}

int CycleTargetRow(int selectedIndex, int rowCount, bool next) {
  int target = selectedIndex + (next ? 2 : 0);
  if (target > rowCount) target = 1;
  if (target <= 0) target = rowCount;
  return target;
}

std::vector<std::string> PairedDescriptionRows(SelectionList &list) {
  std::vector<std::string> seen, rows;
  for (int i = 0; i < list.GetCount(); ++i) {
    const VehicleEntry *e = list.GetVehicle(i);
    if (!e) continue;
    bool known = false;
    for (const std::string &s : seen) known = known || CompareNoCase(s.c_str(), e->description) == 0;
    if (known) continue;
    seen.push_back(e->description);
    if (seen.size() % 2 == 1) rows.push_back(e->description);
    else rows.back() += std::string("\t") + e->description;
  }
  return rows;
}

// ---------------------------------------------------------------------------------------------
// The two lists.

void ManufacturerSelectList::OnPageShow() {
  SelectBoxGizmo::OnPageShow();
  Build();
}

void ManufacturerSelectList::Build() {
  SetDisabled(false);
  std::string filter;
  if (CurrentMode() == GAMETYPE_CHAMPIONSHIP) {
    filter = ChampionshipFilter();
  } else {
    filter = gameFilterList.filter.Get() ? gameFilterList.filter.Get() : "";
    playerFile.vehicleFile.Set(playerFile.reservedVehicleFile.Get());
  }
  gameFilterList.BuildVehicleList(filter.c_str());
  keptVehicle = playerFile.vehicleFile.Get();
  building = true;
  ClearRows();
  const std::string font1 = GetFont1Name() ? GetFont1Name() : "";
  for (int i = 0; i < gameFilterList.GetCount(); ++i) {
    const VehicleEntry *e = gameFilterList.GetVehicle(i);
    if (!e || FindRowByText(e->description, nullptr)) continue;
    AddRow(e->description, nullptr, font1.c_str(), Translated(e->description).c_str(), false);
  }
  SortRows(2, -1);
  const VehicleEntry *chosen = ChosenVehicle();
  int row = 0;
  if (!chosen || !FindRowByText(chosen->description, &row)) row = 0;
  if (RowCount() > 0) {
    selectedRow = row;
    firstVisibleRow = row;
    UpdateLayout();
    ThumbFromRows();
  }
  building = false;
}

int ManufacturerSelectList::Tick() {
  Reselect();
  return 0;
}

void ManufacturerSelectList::Reselect() {
  if (keptVehicle == playerFile.vehicleFile.Get()) return;
  keptVehicle = playerFile.vehicleFile.Get();
  const VehicleEntry *chosen = ChosenVehicle();
  int row = 0;
  if (!chosen || !FindRowByText(chosen->description, &row)) row = 0;
  if (RowCount() > 0) selectedRow = row;
}

void ManufacturerSelectList::OnRowSelected(const char *, const char *, const char *, const char *data) {
  if (building || !data) return;
  for (int i = 0; i < gameFilterList.GetCount(); ++i) {
    const VehicleEntry *e = gameFilterList.GetVehicle(i);
    if (e && strcmp(e->description, data) == 0) {
      ChooseVehicle(e);
      keptVehicle = playerFile.vehicleFile.Get();
      return;
    }
  }
}

void CarSelectList::OnPageShow() {
  SelectBoxGizmo::OnPageShow();
  Build();
}

int CarSelectList::Tick() {
  if (keptVehicle != playerFile.vehicleFile.Get()) Build();
  return 0;
}

void CarSelectList::Build() {
  SetDisabled(false);
  if (CurrentMode() == GAMETYPE_CHAMPIONSHIP) gameFilterList.BuildVehicleList(ChampionshipFilter().c_str());
  keptVehicle = playerFile.vehicleFile.Get();
  const VehicleEntry *chosen = ChosenVehicle();
  const std::string description = chosen ? chosen->description : "";
  building = true;
  ClearRows();
  SetHeading(" \t \t#\tTeam");
  const std::string font1 = GetFont1Name() ? GetFont1Name() : "";
  std::string chosenRow;
  for (int i = 0; i < gameFilterList.GetCount(); ++i) {
    const VehicleEntry *e = gameFilterList.GetVehicle(i);
    if (!e || (!description.empty() && strcmp(e->description, description.c_str()) != 0)) continue;
    // A number of a season's prefix and the car's ("07012"), or the car's own number alone.
    const int number = strlen(e->number) > 2 ? atoi(e->number + 2) : atoi(e->number);
    char row[SELECT_ROW_TEXT + 1];
    SafeFormat(row, sizeof row, " \t \t%2d\t%s", number, Translated(e->team).c_str());
    AddRow(row, nullptr, font1.c_str(), e->path.Get(), false);
    if (e == chosen) chosenRow = row;
  }
  // Stable passes: the last decides, so cars end by number with equal numbers in team order.
  SortRows(0, -1);
  SortRows(0, 1);
  SortRows(2, 3);
  SortRows(0, 2);
  int row = -1;
  if (!chosenRow.empty()) {
    for (int i = 0; i < RowCount(); ++i)
      if (chosenRow == GetRowText(i)) {
        row = i;
        break;
      }
  }
  if (row >= 0) {
    selectedRow = row;
    firstVisibleRow = row;
    UpdateLayout();
    ThumbFromRows();
  }
  building = false;
}

void CarSelectList::OnRowSelected(const char *, const char *, const char *, const char *data) {
  if (building || !data) return;
  keptVehicle = data;
  for (int i = 0; i < gameFilterList.GetCount(); ++i) {
    const VehicleEntry *e = gameFilterList.GetVehicle(i);
    if (e && CompareNoCase(e->path.Get(), data) == 0) {
      ChooseVehicle(e);
      keptVehicle = playerFile.vehicleFile.Get();
      return;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The mask and the buttons.

void ShowroomMaskPicture::OnPageShow() {
  GuiManager *m = ManagerOf(this);
  const char *page = m ? m->GetCurrentPageName() : nullptr;
  if (page && FindTextNoCase(page, "PHOTO SHOP")) return;
  alpha = 255;
  SetVisible(true);
  fadingIn = false;
  stepInterval = 0.1f;
  hold = 0.6f;
}

void ShowroomMaskPicture::OnPageHide() { fadingIn = true; }

void ShowroomMaskPicture::Advance(float dt) {
  if (hold > 0.0f) {
    hold -= dt;
  } else {
    stepInterval -= dt;
    if (stepInterval <= 0.0f) {
      stepInterval = 0.01f;
      if (fadingIn) {
        alpha = alpha + 20 > 255 ? 255 : alpha + 20;
      } else if (alpha - 20 < 0) {
        alpha = 0;
        SetVisible(false);
      } else {
        alpha -= 20;
      }
    }
  }
  for (Sprite *sprite : sprites)
    if (sprite) sprite->SetColour(uint32_t(alpha) << 24 | 0xFFFFFFu);
}

int ShowroomMaskPicture::OnPictureTick() {
  GuiManager *m = ManagerOf(this);
  Advance(m ? m->GetFrameTime() : 0.0f);
  return 0;
}

int DriverCycleButton::Refresh() {
  if (GuiManager *m = ManagerOf(this)) {
    descriptions = dynamic_cast<ManufacturerSelectList *>(m->GetUniqueGizmo(TYPE_UNIQUE_MANUFACTURER_LIST));
    cars = dynamic_cast<CarSelectList *>(m->GetUniqueGizmo(TYPE_UNIQUE_CAR_LIST));
    mask = dynamic_cast<ShowroomMaskPicture *>(m->GetUniqueGizmo(TYPE_UNIQUE_SHOWROOM_MASK));
  }
  pending = false;
  return ButtonGizmo::Refresh();
}

int DriverCycleButton::OnPressed() {
  if (descriptions) descriptions->Build();
  if (!cars) return 0;
  cars->Build();
  targetRow = CycleTargetRow(cars->GetSelectedIndex(), cars->RowCount(), next);
  if (mask) {
    mask->fadingIn = true;
    mask->hold = 0.0f;
    mask->SetVisible(true);
  }
  pending = true;
  return 0;
}

int DriverCycleButton::OnFrame() {
  if (!pending || !cars) return 0;
  if (mask && mask->alpha <= 255 - 20) return 0;
  pending = false;
  cars->SelectRow(targetRow, false);
  if (mask) {
    mask->hold = 0.6f;
    mask->fadingIn = false;
  }
  return 0;
}

void LastSelectedCarButton::OnPageShow() {
  ButtonGizmo::OnPageShow();
  kept = playerFile.vehicleFile.Get();
}

int LastSelectedCarButton::OnReleased() {
  playerFile.vehicleFile.Set(kept.c_str());
  if (CurrentMode() != GAMETYPE_CHAMPIONSHIP) playerFile.reservedVehicleFile.Set(kept.c_str());
  return 0;
}

int TeamDriverButton::OnReleased() {
  const int mode = CurrentMode();
  if (mode >= GAMETYPE_PRACTICE && mode <= GAMETYPE_RACEWEEKEND) {
    if (GuiManager *m = ManagerOf(this)) m->GoToPage("CIRCUIT_SELECT", false);
  } else if (mode == GAMETYPE_MULTIPLAYER && mpSession && mpSession->GetSessionState() == NETSTATE_JOINED) {
    // A joined client drives the host's session: its track, rules and race length replace the
    // profile's before the session starts.
    if (GuiManager *m = ManagerOf(this)) m->GoToPage("MONITOR_MPCLIENT", false);
    SessionDesc desc;
    if (mpSession->ReadSessionInfo(desc))
      mpSession->ApplySessionDesc(desc);
    else
      TRACE(1, "The host's session description could not be read; starting on the joined settings");
    frontEndState = FRONTEND_OUTCOME_START;
  }
  return mode >= GAMETYPE_PRACTICE && mode <= GAMETYPE_MULTIPLAYER ? 1 : 0;
}

int FilteredVehiclesList::Refresh() {
  gdbKept = false;
  scrollingDown = true;
  scrollTimer = 2.0f;
  return SelectBoxGizmo::Refresh();
}

int FilteredVehiclesList::Tick() {
  if (!gdbKept || keptGdb != playerFile.gdb.Get()) {
    gdbKept = true;
    keptGdb = playerFile.gdb.Get();
    std::string filter = playerFile.allowedVehicles[CurrentMode()].Get();
    filter += " ";
    if (const char *v = gameDatabase.GetValue("Game Filter")) filter += v;
    filter += " NOT: NotAI ";
    gameFilterList.BuildVehicleList(filter.c_str());
    ClearRows();
    const std::string font1 = GetFont1Name() ? GetFont1Name() : "";
    for (const std::string &row : PairedDescriptionRows(gameFilterList)) AddRow(row.c_str(), nullptr, font1.c_str(), "", false);
  }
  GuiManager *m = ManagerOf(this);
  scrollTimer -= m ? m->GetFrameTime() : 0.0f;
  if (scrollTimer <= 0.0f) {
    scrollTimer = 2.0f;
    if (scrollingDown) ScrollDown();
    else ScrollUp();
    if (firstVisibleRow >= maxFirstRow) scrollingDown = false;
    if (firstVisibleRow <= 0) scrollingDown = true;
  }
  return 0;
}

int ManufacturerText::Tick() {
  const VehicleEntry *e = ChosenVehicle();
  if (!e) return 0;
  const std::string team = Translated(e->team), description = Translated(e->description);
  char text[160];
  SafeFormat(text, sizeof text, "%s %s", team.c_str(), description.c_str());
  SetCaption(text);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Pictures.

int DriverDisplayPicture::Refresh() {
  std::string file = playerFile.vehicleFile.Get();
  const char *found = FindTextNoCase(file.c_str(), ".car");
  surface = nullptr;
  if (found) {
    file.replace(size_t(found - file.c_str()), 4, "Icon.tga");
    surface = LoadPicture(this, file.c_str());
  }
  if (!surface) surface = LoadPicture(this, "DFCarIcon.bmp");
  return 0;
}

int DriverDisplayPicture::OnPictureTick() {
  if (keptGdb != playerFile.gdb.Get() || keptVehicle != playerFile.vehicleFile.Get() ||
      keptDriver != playerFile.driverName.Get()) {
    keptGdb = playerFile.gdb.Get();
    keptVehicle = playerFile.vehicleFile.Get();
    keptDriver = playerFile.driverName.Get();
    Refresh();
  }
  return 0;
}

int DriverDisplayPicture::DrawContent(int &top_, int &bottom_, int &left_, int &right_) {
  top_ = top;
  bottom_ = bottom;
  left_ = left;
  right_ = right;
  if (surface) {
    DrawImage(surface, left, top, surface->width, surface->height);
    SetSize(surface->width, surface->height);
  }
  return 0;
}

int TeamIconDisplayPicture::Refresh() {
  surface = nullptr;
  const VehicleEntry *e = vehicleDatabase.GetCurrent();
  if (e) {
    std::string folder = e->physicsFile.Get() ? e->physicsFile.Get() : "";
    const size_t slash = folder.find_last_of("\\/");
    folder = slash == std::string::npos ? "" : folder.substr(0, slash + 1);
    surface = LoadPicture(this, (folder + e->team + "Icon.tga").c_str());
  }
  if (!surface) surface = LoadPicture(this, "DFCarIcon.bmp");
  return 0;
}

int ClassText::Tick() {
  std::string classes;
  int ticked = 0;
  for (int i = 0; i < classFilter.GetSpecialClassCount(); ++i)
    if (classFilter.IsSelected(i)) {
      classes = Translated(classFilter.GetSpecialClassName(i));
      ++ticked;
    }
  if (ticked >= 2) classes = Translated("Mixed");
  classes = classes.substr(0, 127);
  if (playerFile.enduranceEvent.value) {
    SetCaption(classes.c_str());
    return 0;
  }
  const char *game = gameDatabase.GetValue("Game Name");
  const std::string name = Translated(game ? game : "").substr(0, 127);
  char text[300];
  SafeFormat(text, sizeof text, "%s - %s", name.c_str(), classes.c_str());
  SetCaption(text);
  return 0;
}

int TeamThemeBackgroundPicture::Refresh() {
  const AnimFrame *f = GetFrameForState(0);
  surface = f ? f->surface : nullptr;
  return 0;
}

int TeamThemeBackgroundPicture::OnPictureTick() {
  DriverDisplayPicture::OnPictureTick();
  SetVisible(surface != nullptr);
  return 0;
}

int TeamThemeMainBackgroundPicture::Refresh() {
  GuiSurface *found = nullptr;
  if (const VehicleEntry *e = ChosenVehicle()) {
    std::string folder = e->physicsFile.Get() ? e->physicsFile.Get() : "";
    const size_t slash = folder.find_last_of("\\/");
    folder = slash == std::string::npos ? "" : folder.substr(0, slash + 1);
    std::string prefix = e->textureBaseName;
    const size_t dot = prefix.rfind('.');
    if (dot != std::string::npos) prefix.erase(dot);
    found = LoadPicture(this, (folder + prefix + "MainBK.jpg").c_str());
  }
  if (!found) found = LoadPicture(this, "DFMainBk.jpg");
  if (found) surface = found;
  return 0;
}

bool TeamThemedDisplayPicture::GetSourcePath(char *out, size_t size) {
  return SafeFormat(out, size, "%s", playerFile.vehicleFile.Get());
}

bool TeamParentDirectoryDependentPicture::GetSourcePath(char *out, size_t size) {
  return ParentDirectoryPath(playerFile.vehicleFile.Get(), out, size);
}

// ---------------------------------------------------------------------------------------------
// The showroom.

void StepShowroom(float &radius, ShowroomShared &s, const ShowroomInput &in) {
  const float halfPi = 1.5707964f;
  if (in.leftDrag && !in.rightDrag) {
    s.elevation = CarselectClamp(s.elevation - float(in.dy) * 0.0055f, -halfPi, halfPi);
    if (in.dt != 0.0f) s.yawVelocity = float(in.dx) / in.dt * 0.5f;
    const float turn = std::fabs(s.yawVelocity) * 0.0003f;
    if (in.dx > 0) s.yaw -= turn;
    else if (in.dx < 0) s.yaw += turn;
    s.idle = 0.0f;
  } else if (in.rightDrag && !in.leftDrag) {
    radius = CarselectClamp(radius - float(in.dy) * 0.025f, kShowroomMinRadius, kShowroomMaxRadius);
  } else if (in.leftDrag && in.rightDrag) {
    s.offsetX += float(in.dx) * 0.0075f;
    s.offsetZ -= float(in.dy) * 0.0075f;
  }
  s.elevation = CarselectClamp(s.elevation, kShowroomMinElevation, kShowroomMaxElevation);
  if (!in.leftDrag) {
    s.idle = s.idle + in.dt > 3.0f ? 3.0f : s.idle + in.dt;
    const float speed = std::fabs(s.yawVelocity);
    float turn = in.dt * 0.5f;
    if (speed > 20.0f && s.idle < 3.0f) turn += speed * 0.0002f * (1.0f - s.idle / 3.0f);
    if (s.yawVelocity > 0.0f) s.yaw -= turn;
    else if (s.yawVelocity < 0.0f) s.yaw += turn;
  }
}

void ShowroomLoadTimer::Note(int vehicleIndex, int wheels, float delay) {
  if (vehicleIndex == lastIndex && wheels == lastWheels) return;
  lastIndex = vehicleIndex;
  lastWheels = wheels;
  countdown = delay;
}

bool ShowroomLoadTimer::Advance(float dt) {
  if (countdown < 0.0f) return false;
  countdown -= dt;
  if (countdown >= 0.0f) return false;
  countdown = -1.0f;
  return true;
}

VehicleDisplayPicture::~VehicleDisplayPicture() { showroomShared.car = nullptr; }

bool VehicleDisplayPicture::ReleaseScene() {
  showroomShared.car = nullptr;
  return ObjectGizmo::ReleaseScene();
}

int VehicleDisplayPicture::Refresh() {
  if (const int r = atoi(GetCaption(0))) radius = CarselectClamp(float(r), kShowroomMinRadius, kShowroomMaxRadius);
  return ObjectGizmo::Refresh();
}

int VehicleDisplayPicture::OnPress() {
  leftDrag = true;
  return 0;
}

int VehicleDisplayPicture::OnRightPress() {
  rightDrag = true;
  return 0;
}

bool VehicleDisplayPicture::LoadCar(int vehicleIndex) {
  const VehicleEntry *e = vehicleDatabase.GetEntry(vehicleIndex);
  if (!e) return false;
  char scene[512], expo[512];
  if (!SafeFormat(scene, sizeof scene, "%stmpvehicle.scn", config.saveDir.Get() ? config.saveDir.Get() : "") ||
      !SafeFormat(expo, sizeof expo, "%s%sexpo.set", config.seasonDir.Get() ? config.seasonDir.Get() : "",
                  config.vehiclesDir.Get() ? config.vehiclesDir.Get() : ""))
    return false;
  GraphicsFileOptions options;
  options.control = 0;
  options.detail = 3;
  options.extraFile = expo;
  // The scene is written without following a link in its place (the writer refuses one).
  if (!PreprocessGraphicsSpec(scene, e, 0, options)) {
    TRACE(1, "Could not write the showroom scene for %s", e->path.Get());
    return false;
  }
  showroomShared.elevation = -0.2f;
  showroomShared.yawVelocity = 1.0f;
  showroomShared.offsetX = showroomShared.offsetZ = 0.0f;
  timer.countdown = -1.0f;
  captions[1] = scene;
  currentSceneName = scene;
  loadingEntry = e;
  ShowCursorShape(MOUSE_SHAPE_BUSY);
  const bool failed = LoadScene();
  loadingEntry = nullptr;
  ShowCursorShape(MOUSE_SHAPE_DEFAULT);
  Sys_RemoveFile(scene);
  if (failed) return false;
  ++loads;
  return true;
}

void VehicleDisplayPicture::OnSceneLoaded() {
  showroomShared.car = currentScene ? currentScene->GetInstance(0) : nullptr;
  Instance *car = showroomShared.car;
  if (!car) return;
  // The player's chosen livery; the showroom's materials carry no slot suffix.
  if (loadingEntry) {
    const char *livery = playerFile.playerLivery.value.IsEmpty() ? nullptr : playerFile.playerLivery.value.Get();
    ApplyVehicleSkin(*loadingEntry, livery, nullptr, "", currentScene);
  }
  for (const char *hidden : {"COCKPIT", "MIRROR"})
    if (Instance *i = currentScene->FindInstance(hidden, car)) i->Hide();
  const char *const wheels[4] = {"LFTIRE", "RFTIRE", "LRTIRE", "RRTIRE"};
  const float camber[4] = {0.038f, -0.038f, 0.013f, -0.013f};
  float sumX = 0.0f, sumZ = 0.0f;
  int found = 0;
  for (int k = 0; k < 4; ++k) {
    Instance *w = currentScene->FindInstance(wheels[k], car);
    if (!w) continue;
    w->SetTextureFrame(0, nullptr, 1);
    w->Rotate(0.0f, 0.0f, camber[k]);
    float x = 0, y = 0, z = 0;
    w->GetPosition(&x, &y, &z);
    sumX += x;
    sumZ += z;
    ++found;
  }
  // The car turns about the middle of its wheels.
  if (found >= 2) {
    const float cx = sumX / float(found), cz = sumZ / float(found);
    for (int i = 0; i < car->children.Count(); ++i)
      static_cast<Instance *>(car->children.ItemAt(i))->Translate(-cx, 0.0f, -cz);
  }
  ApplyView();
}

namespace {

// The driver's arms hold the wheel straight: their steering track at half its length.
void HoldSteeringStraight(Instance *car) {
  Instance *arms = currentScene && car ? currentScene->FindInstance("ARMS", car) : nullptr;
  if (!arms) return;
  for (PtrListNode *n = arms->meshes.head; n; n = n->next) {
    Mesh *mesh = static_cast<Mesh *>(n->item);
    if (AnimTrack *track = AnimTrackSet::FindTrack(mesh, "CATSTEER"))
      AnimTrackSet::Bind(mesh, track, track->data ? track->data->duration * 0.5f : 0.0f);
  }
}

}  // namespace

void VehicleDisplayPicture::ApplyView() {
  if (view) {
    const float e = showroomShared.elevation;
    view->SetPositionOrientation(0.0f, radius * std::sin(e), radius * std::cos(e), e, 0.0f, 0.0f);
  }
  if (showroomShared.car)
    showroomShared.car->SetPositionOrientation(showroomShared.offsetX, 0.0f, showroomShared.offsetZ, 0.0f,
                                               showroomShared.yaw, 0.0f);
}

void VehicleDisplayPicture::OnPageHide() {
  leftDrag = rightDrag = false;
  ShowCursorShape(MOUSE_SHAPE_DEFAULT);
  ObjectGizmo::OnPageHide();
}

void VehicleDisplayPicture::ShowCursorShape(int shape) {
  if (shape == cursorShape) return;
  cursorShape = shape;
  hwInput.mouse.SelectShape(shape);
}

void VehicleDisplayPicture::UpdateCursorShape() {
  GuiManager *m = ManagerOf(this);
  int x = -1, y = -1;
  if (m) m->GetMousePos(&x, &y);
  const bool over = x >= left && x < right && y >= top && y < bottom;
  ShowCursorShape(leftDrag || rightDrag ? MOUSE_SHAPE_GRAB : over ? MOUSE_SHAPE_HAND : MOUSE_SHAPE_DEFAULT);
}

int VehicleDisplayPicture::Tick() {
  GuiManager *m = ManagerOf(this);
  if (playerFile.displayDriverStats.value) {
    SetDisabled(true);
    SetVisible(false);
    ShowCursorShape(MOUSE_SHAPE_DEFAULT);
    return 0;
  }
  SetDisabled(false);
  SetVisible(true);
  const float dt = m ? m->GetFrameTime() : 0.0f;
  timer.Note(vehicleDatabase.currentIndex, playerFile.highDetailWheels.value, loadDelay);
  if (timer.Advance(dt)) LoadCar(vehicleDatabase.currentIndex);
  ShowroomInput in;
  in.dt = dt;
  if (m) {
    int x = 0, y = 0;
    m->GetMousePos(&x, &y);
    in.dx = x - lastMouseX;
    in.dy = y - lastMouseY;
    lastMouseX = x;
    lastMouseY = y;
    if (!m->mouse.left) leftDrag = false;
    if (!m->mouse.right) rightDrag = false;
  }
  in.leftDrag = leftDrag;
  in.rightDrag = rightDrag;
  UpdateCursorShape();
  StepShowroom(radius, showroomShared, in);
  ApplyView();
  if (view) HoldSteeringStraight(showroomShared.car);
  return 0;
}

void MainPageVehicleDisplayPicture::OnPageShow() {
  VehicleDisplayPicture::OnPageShow();
  const int r = atoi(GetCaption(0));
  radius = r ? CarselectClamp(float(r), kShowroomMinRadius, kShowroomMaxRadius) : 5.0f;
  vehicleDatabase.SelectByFile(playerFile.vehicleFile.Get());
  gameFilterList.SelectVehicleByFile(playerFile.vehicleFile.Get());
  vehicleDatabase.currentIndex = gameFilterList.GetCurrentIndex();
  if (const VehicleEntry *e = vehicleDatabase.GetCurrent()) {
    playerFile.vehicleFile.Set(e->path.Get());
    playerFile.driverName.Set(e->driver);
    const int mode = CurrentMode();
    if (mode != GAMETYPE_CHAMPIONSHIP && mode != GAMETYPE_DRIVINGSCHOOL) playerFile.reservedVehicleFile.Set(e->path.Get());
  }
}

}  // namespace ktrn
