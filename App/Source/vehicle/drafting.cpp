#include "vehicle/drafting.h"

#include <cmath>
#include <cstdlib>

#include "engine/datatree.h"
#include "shell/game.h"
#include "vehicle/dynman.h"
#include "vehicle/slot.h"

namespace ktrn {

namespace {

// A child value of the "Drafting" node as a number; the default when it is missing or is not
// a finite number.
float DraftingValue(const DataTreeNode *node, const char *key, float otherwise) {
  const DataTreeNode *child = node ? node->FindChild(key) : nullptr;
  if (!child) return otherwise;
  const char *text = child->GetValue();
  char *end = nullptr;
  const double v = strtod(text, &end);
  if (end == text || !std::isfinite(v)) return otherwise;
  return float(v);
}

}  // namespace

void DynMan::LoadDraftingTable() {
  const DataTreeNode *node = gameDatabase.Find("Drafting");
  const float dropoff = DraftingValue(node, "BaseDropoff", DRAFT_BASE_DROPOFF);
  const float leading = DraftingValue(node, "LeadingExponent", DRAFT_LEADING_EXPONENT);
  const float following = DraftingValue(node, "FollowingExponent", DRAFT_FOLLOWING_EXPONENT);

  for (int r = 0; r < DRAFT_ROWS; ++r) {
    const float fr = float(r);
    const float w = fr * 0.06666667f + 1.0f;
    float base, exponent;
    if (fr < DRAFT_SOURCE_ROW) {
      base = 1.0f - (DRAFT_SOURCE_ROW - fr) * 0.039996f;
      exponent = leading;
    } else {
      base = 1.0f - (fr - DRAFT_SOURCE_ROW) * 0.008928771f;
      exponent = following;
    }
    // Row 0's base comes out a hair either side of 0 in single precision; below 0 a power that
    // is not whole has no value, so the far edge of the wake is simply still air.
    const float e = base > 0.0f ? dropoff * std::pow(base, exponent) : 0.0f;
    for (int c = 0; c < DRAFT_COLUMNS; ++c) {
      const float fc = float(c);
      float entry = 0.0f;
      // The last row and column stay 0, so interpolation never reads past the table.
      if (r == DRAFT_ROWS - 1 || c == DRAFT_COLUMNS - 1) {
        entry = 0.0f;
      } else if (fc < w) {
        entry = e * (1.0f - fc / w);
      } else if (fc < w + 5.0f) {
        const float o = std::fmin(e / w * 3.0f, e);
        entry = (fc < w + 2.5f) ? (fc - w) * o * -0.4f : (w + 5.0f - fc) * o * -0.4f;
      }
      draftingTable[r][c] = entry;
    }
  }
}

float DynMan::SampleDraftingTable(float row, float column) const {
  const int r = int(std::floor(row));
  const int c = int(std::floor(column));
  if (r < 0 || r + 1 >= DRAFT_ROWS || c < 0 || c + 1 >= DRAFT_COLUMNS) return 0.0f;
  const float fu = row - float(r);
  const float fl = column - float(c);
  const float a = draftingTable[r][c] + fu * (draftingTable[r + 1][c] - draftingTable[r][c]);
  const float b = draftingTable[r][c + 1] + fu * (draftingTable[r + 1][c + 1] - draftingTable[r][c + 1]);
  return a + fl * (b - a);
}

void DynMan::UpdateDrafting() {
  const int n = usedCount < FIELD_SLOT_COUNT ? usedCount : FIELD_SLOT_COUNT;

  // Pass 1: the wake of every car.
  for (int i = 0; i < n; ++i) {
    DraftWake &wake = wakes[i];
    wake.reachSquared = 0.0;
    const Slot *car = order[i];
    if (!car || car->GetControl() == CONTROL_GHOST) continue;  // a ghost makes no wake
    const Vehicle &v = car->vehicle;
    wake.x = v.position.x;
    wake.y = v.position.y;
    wake.z = v.position.z;
    const double vx = v.velocity.x, vz = v.velocity.z;
    const double s = std::sqrt(vx * vx + vz * vz);
    // The wake reaches the distance covered in 1.39 s behind the car and is 0.825 sqrt(s) wide.
    const double width = 0.825 * std::sqrt(s), length = 1.39 * s;
    wake.reachSquared = width * width + length * length;
    if (!(s > 0.0)) {
      wake.reachSquared = 0.0;  // a standing (or broken) car makes no wake
      continue;
    }
    wake.lateralScale = 16.0 / width;
    wake.longitudinalScale = 137.0 / length;
    const double dx = vx / s, dz = vz / s;
    const double k = (dz * v.acceleration.x - dx * v.acceleration.z) * 0.25;
    double radius = 1000000.0;
    if (k != 0.0) {
      radius = s * s / std::fabs(k);
      if (radius > 1000000.0) radius = 1000000.0;
    }
    if (k >= 0.0) {
      wake.centreX = wake.x + dz * radius;
      wake.centreZ = wake.z - dx * radius;
      wake.speed = s;
    } else {
      wake.centreX = wake.x - dz * radius;
      wake.centreZ = wake.z + dx * radius;
      wake.speed = -s;
    }
    wake.radius = radius;
    wake.angle = std::atan2(wake.x - wake.centreX, wake.z - wake.centreZ);
  }

  // Pass 2: the wakes each car stands in.
  for (int q = 0; q < n; ++q) {
    Slot *receiver = order[q];
    if (!receiver || receiver->GetControl() == CONTROL_GHOST) continue;
    const Vector3 &p = receiver->vehicle.position;
    double fx = 0.0, fz = 0.0, sum = 0.0, sumSquares = 0.0;
    for (int i = 0; i < n; ++i) {
      if (i == q) continue;
      const DraftWake &wake = wakes[i];
      const double ex = p.x - wake.x, ey = p.y - wake.y, ez = p.z - wake.z;
      if (!(ex * ex + ey * ey + ez * ez < wake.reachSquared)) continue;
      const double cx = p.x - wake.centreX, cz = p.z - wake.centreZ;
      const double theta = std::atan2(cx, cz);
      double d = wake.speed > 0.0 ? wake.angle - theta : theta - wake.angle;
      if (std::fabs(d) > 3.1415927) d += d < 0.0 ? 6.2831855 : -6.2831855;
      const double row = d * wake.radius * wake.longitudinalScale + DRAFT_SOURCE_ROW;
      if (!(row >= 0.0 && row < DRAFT_ROWS - 1)) continue;
      const double column = std::fabs(wake.radius - std::sqrt(cx * cx + cz * cz)) * wake.lateralScale;
      if (!(column < DRAFT_COLUMNS - 1)) continue;
      const double strength = double(SampleDraftingTable(float(row), float(column))) * wake.speed;
      // Along the source's travel on its turning circle at the receiver.
      fx += strength * std::cos(theta);
      fz -= strength * std::sin(theta);
      sum += std::fabs(strength);
      sumSquares += strength * strength;
    }
    // Several wakes combine as a vector sum scaled by their root sum of squares over their
    // sum, so two equal wakes do not double the flow. A car in no wake keeps its vector.
    if (sum > 0.0) {
      const double scale = std::sqrt(sumSquares) / sum;
      receiver->vehicle.drafting = Vector3{float(fx * scale), 0.0f, float(fz * scale)};
    }
  }
}

}  // namespace ktrn
