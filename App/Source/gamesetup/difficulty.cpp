// The player profile's difficulty: the limit of every driving aid and the bounds of the AI
// settings, both taken from the level in use of the game database's "Difficulty" node (which
// the difficulty database "Settings.DDB" adds to the game database).
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "engine/datatree.h"
#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "input/hwinput.h"
#include "shell/trace.h"

namespace ktrn {

namespace {

struct AidRow {
  int aid;
  IntSetting PlayerFile::*setting;  // the level the player chose
  const char *key;                  // its key in an assist node
};

// In the order an assist node's keys are read.
const AidRow kAids[] = {
    {7, &PlayerFile::steeringHelp, "SteeringHelp"},
    {8, &PlayerFile::brakeHelp, "BrakeHelp"},
    {0, &PlayerFile::throttleControl, "ThrottleControl"},
    {1, &PlayerFile::antilockBrakes, "AntilockBrakes"},
    {9, &PlayerFile::spinRecovery, "SpinRecovery"},
    {5, &PlayerFile::invulnerability, "Invulnerability"},
    {10, &PlayerFile::autopit, "Autopit"},
    {6, &PlayerFile::oppositeLock, "OppositeLock"},
    {2, &PlayerFile::stabilityControl, "StabilityControl"},
};

// The highest level an assist node may give: callers take levels as a byte.
const int32_t kMaxAidLimit = 255;

const AidRow *FindAid(int aid) {
  for (const AidRow &row : kAids)
    if (row.aid == aid) return &row;
  return nullptr;
}

// A node's value as a whole number: leading blanks, a sign and digits; 0 without digits, and
// a number too large for 32 bits reads as the largest one.
int32_t NodeInt(const DataTreeNode *node) {
  errno = 0;
  long v = strtol(node->GetValue(), nullptr, 10);
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  return (int32_t)v;
}

// A node's value as a decimal number; a value that is no number (not even "nan" or "inf")
// reads as 0.
float NodeFloat(const DataTreeNode *node) {
  const char *p = node->GetValue();
  while (*p == ' ' || *p == '\t') p++;
  const char *q = p;
  if (*q == '+' || *q == '-') q++;
  if (!(*q >= '0' && *q <= '9') && *q != '.') return 0.0f;
  const double v = strtod(p, nullptr);
  return std::isnan(v) ? 0.0f : (float)v;
}

float ChildFloat(const DataTreeNode *parent, const char *name, float fallback) {
  const DataTreeNode *node = parent ? parent->FindChild(name) : nullptr;
  return node ? NodeFloat(node) : fallback;
}

int32_t ChildInt(const DataTreeNode *parent, const char *name, int32_t fallback) {
  const DataTreeNode *node = parent ? parent->FindChild(name) : nullptr;
  return node ? NodeInt(node) : fallback;
}

// The database-wide floors are top-level nodes.
float TopFloat(const DataTree *tree, const char *name, float fallback) {
  const DataTreeNode *node = tree ? tree->Find(name) : nullptr;
  return node ? NodeFloat(node) : fallback;
}

int32_t TopInt(const DataTree *tree, const char *name, int32_t fallback) {
  const DataTreeNode *node = tree ? tree->Find(name) : nullptr;
  return node ? NodeInt(node) : fallback;
}

// The level in use is addressed by its index among the "Difficulty" node's children.
const DataTreeNode *LevelNode(const DataTree *tree, int index) {
  const DataTreeNode *difficulty = tree ? tree->Find("Difficulty") : nullptr;
  if (!difficulty || index < 0) return nullptr;
  return difficulty->Child(index);
}

// The level's child of that name; the digital passes' nodes are also taken where a level
// writes them as an "Assist" inside a node of the pass's name.
const DataTreeNode *AssistNode(const DataTreeNode *level, const char *prefix) {
  if (!level) return nullptr;
  char name[64];
  SafeFormat(name, sizeof name, "%sAssist", prefix);
  if (const DataTreeNode *node = level->FindChild(name)) return node;
  if (!prefix[0]) return nullptr;
  const DataTreeNode *pass = level->FindChild(prefix);
  return pass ? pass->FindChild("Assist") : nullptr;
}

// The throttle or steering is worked by a key or a button: the difficulty may then allow more
// help than with an axis.
bool IsDigital(const PointSetting &binding) {
  const int kind = HWInput::BindingKind(Binding{binding.x, binding.y});
  return kind == CONTROL_KEY || kind == CONTROL_DIGITAL;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The level in use

DataTreeNode *PlayerFile::GetDifficultyNode(const char *name) const {
  const DataTreeNode *level = LevelNode(gameDatabase, difficultyType.value);
  return level && name ? level->FindChild(name) : nullptr;
}

const char *PlayerFile::GetDifficultyText(int level, int index) {
  if (index < 0) return nullptr;
  const int previous = difficultyType.value;
  if (level != -1) difficultyType.Set(level);
  const DataTreeNode *node = LevelNode(gameDatabase, difficultyType.value);
  const char *text = nullptr;
  if (node && index == 0) {
    text = node->GetName();
  } else if (node) {
    const DataTreeNode *texts = node->FindChild("SettingText");
    const DataTreeNode *entry = texts ? texts->Child(index - 1) : nullptr;
    if (entry) text = entry->GetValue();
  }
  if (level != -1) difficultyType.Set(previous);
  return text;
}

void PlayerFile::SetDifficulty(int level) {
  difficulty.Set(0);
  difficultyType.Set(level);
  ComputeDrivingAids();
}

// ---------------------------------------------------------------------------------------------
// Loading

bool PlayerFile::LoadDifficultyDatabase() {
  char path[1024];
  const bool named = difficultyFile.IsEmpty()
                         ? SafeFormat(path, sizeof path, "%sSettings.DDB", seasonFolder.Get())
                         : CopyIfFits(path, sizeof path, difficultyFile.Get());
  bool loaded = false;
  if (!named) {
    TRACE(1, "Difficulty database path too long under %s", seasonFolder.Get());
  } else if (gameDatabase) {
    // The nodes of an earlier reading go first, or every load would add another copy.
    gameDatabase->Unload(path);
    loaded = gameDatabase->Load(path, nullptr);
  }
  ComputeDrivingAids();
  ApplyDifficultyAI();
  return loaded;
}

// ---------------------------------------------------------------------------------------------
// Driving aids

void PlayerFile::ComputeDrivingAids() {
  for (const AidRow &row : kAids) aidLimit[row.aid] = (this->*row.setting).max;

  const DataTreeNode *level = LevelNode(gameDatabase, difficultyType.value);
  const DataTreeNode *passes[3] = {AssistNode(level, ""), nullptr, nullptr};
  if (IsDigital(controls[CONTROL_ACCELERATE])) passes[1] = AssistNode(level, "DigitalThrottle");
  if (IsDigital(controls[CONTROL_STEER_LEFT]) && !mouseSteering.value) passes[2] = AssistNode(level, "DigitalSteer");
  for (const DataTreeNode *assist : passes) {
    if (!assist) continue;
    for (const AidRow &row : kAids)
      if (const DataTreeNode *node = assist->FindChild(row.key)) {
        int32_t limit = NodeInt(node);
        aidLimit[row.aid] = limit < 0 ? 0 : limit > kMaxAidLimit ? kMaxAidLimit : limit;
      }
  }

  // These two follow the difficulty alone; the player has no choice of his own.
  spinRecovery.Set(aidLimit[9]);
  oppositeLock.Set(aidLimit[6]);
}

int PlayerFile::GetDrivingAidLevel(int aid, uint8_t *out, bool limitOnly) const {
  const AidRow *row = FindAid(aid);
  int level;
  if (!row) {
    level = limitOnly ? 3 : 0;
  } else {
    const int chosen = (this->*row->setting).value;
    level = limitOnly || aidLimit[aid] < chosen ? aidLimit[aid] : chosen;
  }
  if (out) *out = (uint8_t)level;
  return level;
}

const IntSetting *PlayerFile::AidSetting(int aid) const {
  const AidRow *row = FindAid(aid);
  return row ? &(this->*row->setting) : nullptr;
}

bool PlayerFile::IsDrivingAidOff(int aid) const { return FindAid(aid) && aidLimit[aid] == 0; }

bool PlayerFile::IsDrivingAidOn(int aid) const {
  if (FindAid(aid) && aidLimit[aid] == 0) return false;
  if (settingsType.value == GAMETYPE_MULTIPLAYER) return (((uint32_t)multiAllowedAids.value >> (aid & 31)) & 1u) != 0;
  return true;
}

void PlayerFile::SetAidAllowed(int aid, bool allowed) {
  if (settingsType.value != GAMETYPE_MULTIPLAYER) return;
  uint32_t mask = (uint32_t)multiAllowedAids.value;
  const uint32_t bit = 1u << (aid & 31);
  mask = allowed ? (mask | bit) : (mask & ~bit);
  multiAllowedAids.Set((int32_t)mask);
}

// ---------------------------------------------------------------------------------------------
// The AI

void PlayerFile::ApplyDifficultyAI() {
  const DataTreeNode *level = LevelNode(gameDatabase, difficultyType.value);

  // Strength: never below the floor, never above 120; whole numbers only.
  const float levelStrength = ChildFloat(level, "AIStrength", 70.0f);
  const float dbStrength = TopFloat(gameDatabase, "AIStrength", 0.0f);
  const float strengthFloor = levelStrength > dbStrength ? levelStrength : dbStrength;
  float strength = (float)aiDriverStrength.value;
  if (strength < strengthFloor) strength = strengthFloor;
  else if (strength > 120.0f) strength = 120.0f;
  // Brought into the setting's range before it becomes a whole number, so a floor far beyond
  // any int cannot overflow the conversion; inside the range the result is the same.
  if (strength < (float)aiDriverStrength.min) strength = (float)aiDriverStrength.min;
  if (strength > (float)aiDriverStrength.max) strength = (float)aiDriverStrength.max;
  aiDriverStrength.Set((int32_t)strength);

  const float levelRealism = ChildFloat(level, "AIAggression", aiRealism.min);
  const float dbRealism = TopFloat(gameDatabase, "AIRealism", aiRealism.min);
  const float realismFloor = levelRealism > dbRealism ? levelRealism : dbRealism;
  float realism = aiRealism.value;
  if (realism < realismFloor) realism = realismFloor;
  else if (realism > aiRealism.max) realism = aiRealism.max;
  aiRealism.Set(realism);

  const int32_t levelDamage = ChildInt(level, "Damage", damageMultiplier.min);
  const int32_t dbDamage = TopInt(gameDatabase, "Damage", 0);
  const int32_t damageFloor = levelDamage > dbDamage ? levelDamage : dbDamage;
  int32_t damage = damageMultiplier.value;
  if (damage < damageFloor) damage = damageFloor;
  else if (damage > damageMultiplier.max) damage = damageMultiplier.max;
  damageMultiplier.Set(damage);
}

}  // namespace ktrn
