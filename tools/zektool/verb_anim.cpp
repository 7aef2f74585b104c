// zektool anim: the animation kit's files as the kit reads them, and one pose of an actor.
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include <filesystem>
#include <system_error>

#include "characters/animactor.h"
#include "characters/animationloader.h"
#include "characters/animationmanager.h"
#include "characters/animationobject.h"
#include "characters/animimporter.h"
#include "characters/flagmarshal.h"
#include "characters/skeletalmotion.h"
#include "engine/cipher.h"
#include "engine/crand.h"
#include "engine/datafile.h"
#include "engine/engine.h"
#include "engine/scene/meshwriter.h"
#include "engine/scene/scene.h"
#include "engine/str.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/settings.h"
#include "gamesetup/trackdatabase.h"
#include "platform/sys_public.h"
#include "presentation/vidman.h"
#include "race/aidatabase.h"
#include "race/steward.h"
#include "shell/config.h"
#include "shell/random.h"
#include "tools/zektool/trackscene.h"
#include "tools/zektool/tracecapture.h"
#include "tools/zektool/zektool.h"

using namespace ktrn;

namespace {

const char *FormName(int form) {
  switch (form) {
    case ANIM_FORM_LMA: return "LMA";
    case ANIM_FORM_FXA: return "FXA";
    case ANIM_FORM_FXM: return "FXM";
    default: return "none";
  }
}

void PrintChunksAndLog(const AnimLoadReport &r) {
  // Indexed by the chunk's result: 0 is read, 1 skipped, 2 failed. A further result value needs a
  // further word here.
  static const char *const kResult[3] = {"read", "skipped", "failed"};
  for (const AnimChunkReport &c : r.chunks) printf("chunk %d %d %d %s\n", c.id, c.version, c.size, kResult[c.result]);
  for (const std::string &m : r.messages) printf("log %s\n", ZekEscaped(m.c_str()).c_str());
}

int ShowActor(const char *path) {
  AnimImporter *imp = GetAnimationImporter();
  std::unique_ptr<AnimActor> actor(imp->LoadActor(path, GetFileNamePart(path)));
  if (!actor) {
    // The report belongs to the importer, not to the actor, so it can still show how far the load
    // came when there is no actor.
    PrintChunksAndLog(imp->report);
    return ZekFail("%s is no actor file", path);
  }
  const AnimLoadReport &r = imp->report;
  printf("actor %s form %s version %d.%d nodes %d\n", ZekEscaped(actor->name.c_str()).c_str(), FormName(r.form), r.major,
         r.minor, (int)actor->nodes.size());
  for (const AnimNode &n : actor->nodes)
    printf("node %d %s parent %d\n", n.id, ZekEscaped(n.name.c_str()).c_str(), n.parent);
  for (const AnimMesh &m : actor->meshes)
    printf("mesh %d vertices %d indices %d submeshes %d\n", m.node, m.VertexCount(), (int)m.indices.size(),
           (int)m.subMeshes.size());
  for (const AnimMesh &m : actor->meshes)
    if (m.skinned) printf("skin %d influences %d\n", m.node, (int)m.influences.size());
  PrintChunksAndLog(r);
  return 0;
}

int Motion(const char *path) {
  AnimImporter *imp = GetAnimationImporter();
  std::unique_ptr<SkeletalMotion> motion(imp->LoadMotion(path, GetFileNamePart(path)));
  if (!motion) {
    PrintChunksAndLog(imp->report);
    return ZekFail("%s is no motion file", path);
  }
  printf("motion %s form %s parts %d maxtime %.6f\n", ZekEscaped(motion->name.c_str()).c_str(),
         FormName(imp->report.form), (int)motion->parts.size(), motion->maxTime);
  for (const MotionPart &p : motion->parts)
    printf("part %s poskeys %d rotkeys %d scalekeys %d\n", ZekEscaped(p.name.c_str()).c_str(), (int)p.positionKeys.size(),
           (int)p.rotationKeys.size(), (int)p.scaleKeys.size());
  PrintChunksAndLog(imp->report);
  return 0;
}

int Pose(int argc, char **argv) {
  char *end = nullptr;
  const double t = strtod(argv[4], &end);
  // The whole argument must be a number: strtod stops at the "s" of "1.5s", and what is left over
  // refuses it. The isfinite test is needed because strtod also accepts "nan" and "inf".
  if (!end || *end || !std::isfinite(t) || t < 0 || t > 1e6) return ZekFail("T must be a time in seconds: %s", argv[4]);
  AnimImporter *imp = GetAnimationImporter();
  std::unique_ptr<AnimActor> actor(imp->LoadActor(argv[2], GetFileNamePart(argv[2])));
  if (!actor) return ZekFail("%s is no actor file", argv[2]);
  std::unique_ptr<SkeletalMotion> motion(imp->LoadMotion(argv[3], GetFileNamePart(argv[3])));
  if (!motion) return ZekFail("%s is no motion file", argv[3]);
  PlaybackInfo info;
  // With no blend-in the motion counts in full at once, so the pose is the motion's own at any T,
  // also close to 0.
  info.blendInTime = 0.0f;
  actor->PlayMotion(motion.get(), &info);
  // One step of T seconds from the start reaches the pose; no frames in between are played.
  actor->Update((float)t, true);
  auto printNode = [](const AnimNode &n) {
    const Vector3 p = n.world.GetPosition();
    printf("node %s %.6f %.6f %.6f\n", ZekEscaped(n.name.c_str()).c_str(), p.x, p.y, p.z);
  };
  if (argc > 5) {
    for (int i = 5; i < argc; i++) {
      // Nodes print in the order asked for. An unknown name ends the verb there, after the lines
      // of the nodes before it.
      const AnimNode *n = actor->FindNode(argv[i]);
      if (!n) return ZekFail("the actor has no node \"%s\"", argv[i]);
      printNode(*n);
    }
  } else {
    for (const AnimNode &n : actor->nodes) printNode(n);
  }
  // False until one whole vertex has been taken in, so the zeros in lo and hi do not count as a
  // point. Without deformed vertices all six bounds print as 0.
  bool any = false;
  float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  for (const AnimMesh &m : actor->meshes)
    for (size_t i = 0; i < m.deformed.size(); i += 3)
      for (int k = 0; k < 3; k++) {
        const float v = m.deformed[i + k];
        if (!any || v < lo[k]) lo[k] = v;
        if (!any || v > hi[k]) hi[k] = v;
        // Set at the third coordinate only. A first vertex (5, 6, 7) must give lo = (5, 6, 7); set
        // after x, the flag would leave the starting 0 as the lowest y and z.
        if (k == 2) any = true;
      }
  printf("bounds %.6f %.6f %.6f %.6f %.6f %.6f\n", lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]);
  // Actor motions stop here; the motion must outlive the instances that play it.
  actor.reset();
  return 0;
}

// The camera of every shot: from (1, 1.5, -40) along +z with a vertical field of view of
// 8 degrees, 320 x 240 pixels, so a world point (x, y, z) lands near pixel
// (160 + f (x - 1) / (z + 40), 120 - f (y - 1.5) / (z + 40)) with f = 120 / tan(4 degrees).
const char kShotScene[] =
    "VIEW=MAINVIEW\n{\n  CLEAR=TRUE\n  COLOR=(0,0,0)\n  CLIPPLANES=(1,200)\n  FOV=(8,8)\n  SIZE=(1,1)\n}\n"
    "LIGHT=Sun\n{\n  TYPE=DIRECTIONAL\n}\n"
    "INSTANCE=Shot\n{\n  MESHFILE=ANIMSHOT.VMH\n}\n";

// Draws the actor posed by the motion at T through the renderer's device: its deformed meshes
// become one mesh file of a small scene that `gfx render` draws into OUT.
int Shot(int argc, char **argv) {
  if (argc != 6) return ZekFail("usage: zektool anim shot ACTOR MOTION T OUT.png");
  char *end = nullptr;
  const double t = strtod(argv[4], &end);
  if (!end || *end || !std::isfinite(t) || t < 0 || t > 1e6) return ZekFail("T must be a time in seconds: %s", argv[4]);
  AnimImporter *imp = GetAnimationImporter();
  std::unique_ptr<AnimActor> actor(imp->LoadActor(argv[2], GetFileNamePart(argv[2])));
  if (!actor) return ZekFail("%s is no actor file", argv[2]);
  std::unique_ptr<SkeletalMotion> motion(imp->LoadMotion(argv[3], GetFileNamePart(argv[3])));
  if (!motion) return ZekFail("%s is no motion file", argv[3]);
  PlaybackInfo info;
  info.blendInTime = 0.0f;
  actor->PlayMotion(motion.get(), &info);
  actor->Update((float)t, true);

  MeshWriter w;
  w.SetName("ANIMSHOT");
  const int material = w.AddMaterial("ANIMSHOTMAT");
  for (const AnimMesh &m : actor->meshes) {
    // A mesh without three deformed coordinates for each vertex would be read past its end below,
    // so it is left out and the others are still drawn.
    if (m.deformed.size() < (size_t)m.VertexCount() * 3) continue;
    // Each mesh gets a section of its own with its vertices added in order, so the mesh's indices
    // can be used unchanged.
    const int section = w.AddSection(material, false);
    for (int v = 0; v < m.VertexCount(); v++) {
      MeshWriterVertex vertex;
      for (int k = 0; k < 3; k++) vertex.position[k] = m.deformed[(size_t)v * 3 + k];
      if (w.AddVertex(section, vertex) < 0) return ZekFail("the actor's mesh is too large for a shot");
    }
    // Writing i + 2 < size passes over one or two indices left at the end, and unlike size - 2 it
    // does not wrap round for an empty list.
    for (size_t i = 0; i + 2 < m.indices.size(); i += 3)
      if (w.AddTriangle(section, m.indices[i], m.indices[i + 1], m.indices[i + 2]) < 0)
        return ZekFail("the actor's mesh has a bad index");
  }
  // Done by hand because the motion, declared later, would otherwise be destroyed before the actor
  // that plays it.
  actor.reset();
  if (w.SectionCount() == 0) return ZekFail("the actor has no mesh to draw");
  // mkdtemp writes the folder's real name over the X's, so this must be a writable array, and
  // paths are built from it only after the call.
  char folder[] = "/tmp/zek-animshot-XXXXXX";
  if (!mkdtemp(folder)) return ZekFail("no scratch folder for the shot");
  // The mesh's file name must stay the one that MESHFILE gives in kShotScene; the "--path" word
  // below names the folder to find it in.
  const std::string mesh = std::string(folder) + "/ANIMSHOT.VMH", scene = std::string(folder) + "/animshot.scn";
  int result = 0;
  FILE *f = fopen(scene.c_str(), "w");
  const bool written = f && fputs(kShotScene, f) >= 0;
  // The text may reach the disk only at fclose, so its result counts as well as that of fputs.
  // Once result is non-zero the later steps are passed over, which leaves one message for one
  // failure and still reaches the clean-up.
  if (f && fclose(f) != 0) result = ZekFail("cannot write %s", scene.c_str());
  if (result == 0 && !written) result = ZekFail("cannot write %s", scene.c_str());
  if (result == 0 && w.Write(mesh.c_str(), false) != 0) result = ZekFail("cannot write %s", mesh.c_str());
  if (result == 0) {
    // The eye words are the camera's position (1, 1.5, -40) with each sign turned: -1, -1.5, 40.
    std::string words[] = {"gfx", "render", scene, argv[5], "--path", folder, "--size", "320", "240",
                           "--eye", "-1", "-1.5", "40", "--angles", "0", "0", "0"};
    char *args[sizeof words / sizeof words[0]];
    // VerbGfx takes writable char pointers, so these point into the strings of words, which must
    // live until it returns.
    for (size_t i = 0; i < sizeof words / sizeof words[0]; i++) args[i] = words[i].data();
    result = VerbGfx((int)(sizeof words / sizeof words[0]), args);
  }
  // Runs after success and failure alike. The files go first because rmdir removes only an empty
  // folder; removing a file that was not written merely fails.
  remove(mesh.c_str());
  remove(scene.c_str());
  rmdir(folder);
  return result;
}

// Constant clocks for randomSource, so that nothing it takes from them differs from run to run.
uint32_t AniTicks() { return 1; }
uint64_t AniCycles() { return 1; }

// Reads a definition file on the first track of the data folder as a session's Init does: the
// track's scene, height tree and AI path loaded, the settings given applied, then the objects
// and the steward's marshals printed. The trace of the load is printed as "trace" lines.
int Ani(int argc, char **argv) {
  std::vector<std::string> files;
  std::string dir = ".";
  std::vector<std::pair<std::string, std::string>> sets;
  for (int i = 2; i < argc; i++) {
    // An option that comes last, without its value, fails this test and the next one and ends in
    // the usage message through its leading dash.
    if (strcmp(argv[i], "--track") == 0 && i + 1 < argc) {
      dir = argv[++i];
    } else if (strcmp(argv[i], "--set") == 0 && i + 1 < argc) {
      const std::string kv = argv[++i];
      // The first "=" divides the two: "Name=a=b" gives the value "a=b". An empty value is passed
      // on to the setting, an empty key is refused.
      const size_t eq = kv.find('=');
      if (eq == std::string::npos || eq == 0) return ZekFail("--set takes KEY=VALUE, not %s", kv.c_str());
      sets.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
    } else if (argv[i][0] == '-') {
      return ZekFail("usage: zektool anim ani FILE... [--track DIR] [--set KEY=VALUE]...");
    } else {
      files.push_back(argv[i]);
    }
  }
  if (files.empty()) return ZekFail("usage: zektool anim ani FILE... [--track DIR] [--set KEY=VALUE]...");
  // Each file is looked for by its bare name along its folder, as the track's own file is.
  std::vector<std::pair<std::string, std::string>> where;
  for (const std::string &f : files) {
    std::error_code ec;
    // Made absolute before the folder changes below, since a relative name would then point
    // elsewhere. Started in /work, "x/flags.ani" gives the folder "/work/x" and the name
    // "flags.ani".
    const std::filesystem::path given = std::filesystem::absolute(f, ec);
    where.emplace_back(given.parent_path().string(), given.filename().string());
  }
  if (!Sys_ChangeFolder(dir.c_str())) return ZekFail("cannot enter %s: %s", dir.c_str(), strerror(errno));
  // Look-ups remembered from the old folder would not hold in the new one.
  Sys_FlushPathCache();
  config.SetDefaults();
  if (Sys_FileExists("Config.ini") && !config.Read("Config.ini")) return ZekFail("cannot read %s/Config.ini", dir.c_str());
  Cipher_SetDefaultKey(config.cipherKey);
  randomSource.tickCount = AniTicks;
  randomSource.cycleCount = AniCycles;
  randomSource.Init();
  // A fixed seed, like the constant clocks above, keeps the printed result repeatable.
  CSrand(1);
  // Applied before the track and the definition files load, so that loading sees the given values.
  for (const auto &kv : sets) {
    Setting *s = playerFile.FindSetting(kv.first.c_str());
    if (!s) return ZekFail("no setting \"%s\"", kv.first.c_str());
    if (!s->Read(kv.second.c_str())) return ZekFail("\"%s\" does not take %s", kv.first.c_str(), kv.second.c_str());
  }
  trackDatabase.LoadAll();
  if (trackDatabase.count <= 0) return ZekFail("no track in %s", dir.c_str());
  trackDatabase.currentIndex = 0;
  // The entry's path has no extension; ".TRK" and ".AIW" are added to it for the scene and the AI
  // path.
  const std::string base = trackDatabase.entries[0].path;
  TrackScene track;
  char message[1024];
  if (track.Load((base + ".TRK").c_str(), message, sizeof message) != 0) return ZekFail("%s", message);
  aiDatabase.SetDefaults();
  if (!aiDatabase.ReadPath((base + ".AIW").c_str())) return ZekFail("cannot read %s.AIW", base.c_str());
  aiDatabase.Restart();
  // LoadFile is given only a name, so the global scene must be in place before the first
  // definition file is read.
  vidMan.scene = track.scene;

  TraceCaptureStart(2);
  for (const auto &[folder, name] : where) {
    AnimationLoader loader;
    loader.keepSets = true;
    const bool added = Engine::AddSearchPath(folder.c_str(), false) == 0;
    const bool read = loader.LoadFile(name.c_str());
    // Taken away before the next file, so that a name is not found in an earlier file's folder. A
    // folder that could not be added is not removed either.
    if (added) Engine::RemoveSearchPath(folder.c_str(), false);
    // A refused file gets its line and the loop goes on to the next; the exit code stays 0.
    printf("file %s %s\n", ZekEscaped(name.c_str()).c_str(), read ? "read" : "refused");
    for (const MotionSet *set : loader.motionSets) {
      printf("set %s", ZekEscaped(set->name).c_str());
      for (const char *n : set->fileNames) printf(" %s", ZekEscaped(n).c_str());
      printf("\n");
    }
  }
  // Runs inside the capture, so messages it writes become trace lines too. The positions printed
  // below are those after this update at time 0.
  animationManager.Update(0.0);
  for (const std::string &m : TraceCaptureStop())
    // The kit's notes on each key track it reads say nothing about the definition file.
    if (m.rfind("Entered ", 0) != 0 && m.rfind("Key track ", 0) != 0) printf("trace %s\n", ZekEscaped(m.c_str()).c_str());
  for (const AnimationObject *o : animationManager.objects) {
    const Vector3 p = o->GetPosition();
    // A dash takes the place of an empty kind or a missing name, which keeps the number of words
    // on the line the same.
    printf("object %s %s pos %.3f %.3f %.3f yaw %.4f\n", o->kind[0] ? o->kind : "-",
           o->instance && o->instance->name[0] ? o->instance->name : "-", p.x, p.y, p.z, o->GetYaw());
  }
  for (int j = 0; j < steward.marshalCount; j++) {
    // The steward lists the posts; the figure standing at one names it.
    const MarshalPost *post = steward.marshals[j];
    const FlagMarshal *m = nullptr;
    // The steward holds pointers to the MarshalPost part of a figure, whose address can differ
    // from that of its AnimationObject part. Each object is therefore cast to FlagMarshal and then
    // to MarshalPost before the addresses are compared. A post without a figure prints "-".
    for (const AnimationObject *o : animationManager.objects)
      if (const FlagMarshal *f = dynamic_cast<const FlagMarshal *>(o); f && static_cast<const MarshalPost *>(f) == post)
        m = f;
    printf("marshal %s lapdistance %.2f\n", m && m->instance ? m->instance->name : "-", post->lapDistance);
  }
  animationManager.Post();
  // The scene is destroyed when track goes out of scope at the return, so the animations are ended
  // and this global pointer is cleared before that.
  vidMan.scene = nullptr;
  aiDatabase.Post();
  return 0;
}

}  // namespace

// Actor and motion need an exact number of words, while pose and ani accept more. Shot is called
// with any number, because it checks the count itself and prints its own usage.
int VerbAnim(int argc, char **argv) {
  if (argc >= 3 && strcmp(argv[1], "ani") == 0) return Ani(argc, argv);
  if (argc == 3 && strcmp(argv[1], "actor") == 0) return ShowActor(argv[2]);
  if (argc == 3 && strcmp(argv[1], "motion") == 0) return Motion(argv[2]);
  if (argc >= 5 && strcmp(argv[1], "pose") == 0) return Pose(argc, argv);
  if (argc >= 2 && strcmp(argv[1], "shot") == 0) return Shot(argc, argv);
  return ZekFail("usage: zektool anim actor FILE | motion FILE | pose ACTOR MOTION T [NODE...] | "
                 "shot ACTOR MOTION T OUT.png | ani FILE... [--track DIR] [--set KEY=VALUE]...");
}
