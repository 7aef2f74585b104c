#include "physics/rbdesc.h"

#include <cstdarg>
#include <cstdio>
#include <cmath>
#include <cstring>

#include "engine/cipher.h"
#include "engine/datafile.h"
#include "engine/keyreader.h"
#include "engine/str.h"
#include "physics/rbsystem.h"
#include "platform/sys_public.h"
#include "shell/trace.h"

namespace ktrn {

const char *const kBodyErrorLogName = "pmodel_error.txt";

static char lastError[512];

const char *LastBodyLoadError() { return lastError; }

namespace {

const int kNameSize = KeyReader::kBufferSize;

enum SectionKinds { SECTION_JOINT = 1, SECTION_HINGE = 2, SECTION_BAR = 4 };

// One pass over the file's lines, with the reader's normalisation.
struct LineSource {
  CipherFile *file;
  KeyReader reader;
  const char *fileName;
  bool tooLong;

  // 1 a line, 0 the end, -1 a line too long for the reader.
  int Next() {
    int r = reader.ReadLine(*file);
    if (r < 0) tooLong = true;
    return r;
  }
};

// The value of a name key: upper case as normalised, or as written between quotes.
bool GetName(KeyReader &kr, const char *key, char *dest) {
  if (!kr.FindKey(key)) return false;
  const char *value = kr.token;
  size_t len = strlen(value);
  if (len >= 2 && value[0] == '"' && value[len - 1] == '"') {
    char inner[kNameSize];
    SafeCopy(inner, value + 1);
    inner[len - 2] = 0;
    return CopyIfFits(dest, kNameSize, inner);
  }
  if (value[0] == '"') return kr.GetString(key, dest, kNameSize) == 1;  // quoted text with blanks
  return CopyIfFits(dest, kNameSize, value);
}

// The reader takes no value that is no finite number; such a value stands here as a NaN, so
// the system's checks refuse the body or constraint that holds it and say why.
bool GetVector(KeyReader &kr, const char *key, Vector3d *v) {
  const int refused = kr.refusedCount;
  double x = v->x, y = v->y, z = v->z;
  if (kr.GetDoubles(key, &x, &y, &z) != 1) {
    if (kr.refusedCount == refused) return false;
    *v = Vector3d(NAN, NAN, NAN);
    return true;
  }
  *v = Vector3d(x, y, z);
  return true;
}

void GetNumber(KeyReader &kr, const char *key, double *out) {
  const int refused = kr.refusedCount;
  if (kr.GetDoubles(key, out) != 1 && kr.refusedCount != refused) *out = NAN;
}

// Reads the key lines of one section up to an empty line or the end, handing each to take.
// Returns false at the end of the file.
template <typename Take> bool ReadSection(LineSource &src, Take take) {
  for (;;) {
    int r = src.Next();
    if (r <= 0) return false;
    int kind = src.reader.ParseLine();
    if (kind == KEYLINE_EMPTY) return true;
    if (kind == KEYLINE_COMMENT) continue;
    take(src.reader);
  }
}

struct Loader {
  RigidBodySystem *system;
  LineSource src;
  char message[512];
  bool haveNeg;
  Vector3d negPoint;  // kept from one section to the next

  bool Fail(const char *format, ...) __attribute__((format(printf, 2, 3)));

  bool ReadBody() {
    char name[kNameSize] = "";
    bool named = false;
    double mass = 1.0;
    Vector3d inertia(1.0, 1.0, 1.0), pos, ori, vel, rot;
    ReadSection(src, [&](KeyReader &kr) {
      if (GetName(kr, "name", name)) named = true;
      GetNumber(kr, "mass", &mass);
      GetVector(kr, "inertia", &inertia);
      GetVector(kr, "pos", &pos);
      GetVector(kr, "ori", &ori);
      GetVector(kr, "vel", &vel);
      GetVector(kr, "rot", &rot);
    });
    if (src.tooLong) return false;
    return system->AddBody(named ? name : nullptr, mass, inertia, pos, ori, vel, rot, message, sizeof message) !=
           nullptr;
  }

  bool ReadConstraint(int kinds) {
    char name[kNameSize] = "", posBody[kNameSize] = "", negBody[kNameSize] = "", copyBody[kNameSize] = "";
    bool named = false, copyNamed = false;
    Vector3d point, axis;
    ReadSection(src, [&](KeyReader &kr) {
      if (GetName(kr, "name", name)) named = true;
      GetName(kr, "posbody", posBody);
      GetName(kr, "negbody", negBody);
      GetVector(kr, "axis", &axis);
      if (GetVector(kr, "neg", &negPoint)) haveNeg = true;
      if (GetVector(kr, "pos", &point)) {
        copyNamed = false;
      } else if (GetName(kr, "pos", copyBody)) {
        copyNamed = true;
      }
    });
    if (src.tooLong) return false;
    if (copyNamed) {
      RigidBody *copy = system->FindBody(copyBody);
      if (!copy) return Fail("Invalid copy body name \"%s\" in hinge or joint\n", copyBody);
      point = copy->position;
    }
    RigidBody *positive = system->FindBody(posBody);
    if (!positive) return Fail("Invalid body name \"%s\" in hinge or joint\n", posBody);
    RigidBody *negative = system->FindBody(negBody);
    if (!negative) return Fail("Invalid body name \"%s\" in hinge or joint\n", negBody);
    const char *n = named ? name : nullptr;
    if ((kinds & SECTION_JOINT) && !system->AddJoint(n, positive, negative, point, message, sizeof message))
      return false;
    if ((kinds & SECTION_HINGE) && !system->AddHinge(n, positive, negative, axis, message, sizeof message))
      return false;
    if (kinds & SECTION_BAR) {
      if (!haveNeg) return Fail("Bar %d needs a \"neg\" point\n", system->barCount);
      if (!system->AddBar(n, positive, negative, point, negPoint, message, sizeof message)) return false;
    }
    return true;
  }
};

bool Loader::Fail(const char *format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof message, format, args);
  va_end(args);
  return false;
}

int HeaderKinds(const char *line, bool *body) {
  *body = strstr(line, "[BODY]") != nullptr;
  int kinds = 0;
  if (strstr(line, "[JOINT]")) kinds |= SECTION_JOINT;
  if (strstr(line, "[HINGE]")) kinds |= SECTION_HINGE;
  if (strstr(line, "[BAR]")) kinds |= SECTION_BAR;
  if (strstr(line, "[JOINT&HINGE]")) kinds |= SECTION_JOINT | SECTION_HINGE;
  return kinds;
}

void WriteErrorLog(const char *message) {
  SafeCopy(lastError, message);
  TRACE(1, "%s", message);
  DataFile log;
  if (!log.OpenAppend(kBodyErrorLogName, DATAFILE_PLAIN, 1, false)) return;  // the message is lost
  log.WriteString(message);
  log.Close();
}

}  // namespace

int RigidBodySystem::Load(const char *fileName, int32_t key) {
  Clear();
  lastError[0] = 0;
  Sys_RemoveFile(kBodyErrorLogName);

  CipherFile file;
  Loader ld;
  ld.system = this;
  ld.src.file = &file;
  ld.src.fileName = fileName ? fileName : "";
  ld.src.tooLong = false;
  ld.message[0] = 0;
  ld.haveNeg = false;

  bool ok = fileName && file.OpenRead(fileName, (uint32_t)key);
  if (!ok) {
    ld.Fail("Could not open %s\n", ld.src.fileName);
  } else {
    // Counting pass: the arrays get room for every header seen.
    int bodyTotal = 0, jointTotal = 0, hingeTotal = 0, barTotal = 0, r;
    while ((r = ld.src.Next()) != 0) {
      if (r < 0) break;
      if (ld.src.reader.ParseLine() != KEYLINE_DATA) continue;
      bool body;
      int kinds = HeaderKinds(ld.src.reader.line, &body);
      bodyTotal += body ? 1 : 0;
      jointTotal += (kinds & SECTION_JOINT) ? 1 : 0;
      hingeTotal += (kinds & SECTION_HINGE) ? 1 : 0;
      barTotal += (kinds & SECTION_BAR) ? 1 : 0;
    }
    Reserve(bodyTotal, jointTotal, hingeTotal, barTotal);

    // Reading pass. A header that does not follow an empty line is a key line of the section
    // before it; the records it counted stay empty and are left out (the counts are what was
    // filled).
    if (!ld.src.tooLong && !file.Rewind()) ok = ld.Fail("Could not open %s\n", ld.src.fileName);
    while (ok && !ld.src.tooLong) {
      r = ld.src.Next();
      if (r <= 0) break;
      if (ld.src.reader.ParseLine() != KEYLINE_DATA) continue;
      bool body;
      int kinds = HeaderKinds(ld.src.reader.line, &body);
      if (body)
        ok = ld.ReadBody();
      else if (kinds)
        ok = ld.ReadConstraint(kinds);
    }
    if (ld.src.tooLong) {
      ok = ld.Fail("Line longer than %d characters in %s\n", KeyReader::kMaxLine, ld.src.fileName);
    }
    if (ok && Build(ld.message, sizeof ld.message) != 0) ok = false;
  }
  file.Close();
  if (ok) return 0;
  DropConstraints();
  WriteErrorLog(ld.message);
  return -1;
}

}  // namespace ktrn
