// The animation kit's readers on files laid out chunk by chunk with the generator's writer:
// every chunk version, both header forms, and the damaged files the readers must stop at.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "characters/animactor.h"
#include "characters/animimporter.h"
#include "characters/skeletalmotion.h"
#include "tools/zektool/genanim.h"

using namespace ktrn;
using zekgen::AnimFileWriter;

namespace {

// Every load in these tests goes through this one importer, and its chunk report is that of the
// latest load, so Results has to be read before the next file is loaded.
AnimImporter &Imp() { return *GetAnimationImporter(); }

// The caller owns the actor. The pointer is null when the header is refused, but a damaged chunk
// still gives an actor with what was read before it.
std::unique_ptr<AnimActor> LoadActor(const AnimFileWriter &w) {
  return std::unique_ptr<AnimActor>(Imp().LoadActorFromMemory(w.bytes.data(), w.bytes.size(), "test"));
}
std::unique_ptr<SkeletalMotion> LoadMotion(const AnimFileWriter &w) {
  return std::unique_ptr<SkeletalMotion>(Imp().LoadMotionFromMemory(w.bytes.data(), w.bytes.size(), "test"));
}

// Matches a whole message, leading spaces included, not a part of one.
bool Logged(const std::string &text) {
  for (const std::string &m : Imp().report.messages)
    if (m == text) return true;
  return false;
}

// One letter per reported chunk, in file order. The result value indexes the letters, 0 to R, 1 to
// S and 2 to F, so a new result value needs a letter here too.
std::string Results() {
  std::string s;
  for (const AnimChunkReport &c : Imp().report.chunks) s += "RSF"[c.result];
  return s;
}

// Sixteen zeros cover the longest run of zero floats written from it; shorter fields take the
// first few.
const float kZero[16] = {0};
// The quaternion's w comes last.
const float kIdentityQ[4] = {0, 0, 0, 1};
const float kOne[3] = {1, 1, 1};

// A node chunk of version 3: 17 floats (position, two quaternions, scale, shear), then the two
// names as strings, which earlier versions keep in fixed fields ahead of the floats. An empty
// parent makes a root.
void NodeV3(AnimFileWriter &w, const char *name, const char *parent, float x = 0, float y = 0, float z = 0) {
  const float pos[3] = {x, y, z};
  w.BeginChunk(0, 3);
  w.Floats(pos, 3), w.Floats(kIdentityQ, 4), w.Floats(kIdentityQ, 4), w.Floats(kOne, 3), w.Floats(kZero, 3);
  w.String(name), w.String(parent);
  w.EndChunk();
}

// Sub-mesh headers of mesh version 2: two sub-meshes of one triangle each.
void MeshV2(AnimFileWriter &w, int node, int org, int badIndex = -1) {
  // The totals must agree with the loop below: 2 sub-meshes of 3 vertices and 3 indices make 6 and
  // 6. The first byte after them is the collision flag.
  w.BeginChunk(3, 2);
  w.I32(node), w.I32(org), w.I32(6), w.I32(6), w.I32(2), w.U8(1), w.U8(0), w.U8(0), w.U8(0);
  for (int s = 0; s < 2; s++) {
    // The sub-mesh number doubles as its material number.
    w.U8((uint8_t)s), w.U8(1), w.U8(0), w.U8(0), w.I32(3), w.I32(3);
    // With org 6 the vertices name org vertices 0 to 5. With org 4 the second sub-mesh's vertex 0
    // still names 3, but its vertex 1 names 4, the first number out of range.
    for (int v = 0; v < 3; v++) {
      const float p[8] = {float(v), float(s), 0, 0, 1, 0, 0, 0};
      w.Floats(p, 8);
      w.I32(s * 3 + v < org ? s * 3 + v : org);  // org numbers past the count with a too small org
    }
    // Indices are stored per sub-mesh, 2, 1, 0 in both. badIndex replaces the very last one; 3 is
    // the smallest value that misses a sub-mesh of three vertices.
    for (int i = 0; i < 3; i++) w.I32(s == 1 && i == 2 && badIndex >= 0 ? badIndex : 2 - i);
  }
  w.EndChunk();
}

}  // namespace

// The order of the chunks matters: a mesh is refused if its node has not been read yet, so the
// nodes come before everything that refers to them, and the materials before their layers.
TEST(AnimReader, ActorChunksOfEveryVersion) {
  AnimFileWriter w;
  w.Begin("FXA", 1, true);
  // File information: multiplication order 0.
  w.BeginChunk(16, 1);
  w.U8(1), w.U8(1), w.U8(0), w.U8(0), w.I32(0), w.String("app"), w.String("src"), w.String("date");
  w.EndChunk();
  // Nodes in versions 1, 2 and 3.
  const float pos1[3] = {0, 1, 0};
  // Version 1 has one quaternion and sixteen more floats after the scale; version 2 has wider
  // names, a second quaternion and a shear.
  w.BeginChunk(0, 1);
  w.Fixed("Hip", 40), w.Fixed("", 40), w.Floats(pos1, 3), w.Floats(kIdentityQ, 4), w.Floats(kOne, 3), w.Floats(kZero, 16);
  w.EndChunk();
  const float shear[3] = {0.1f, 0.2f, 0.3f};
  w.BeginChunk(0, 2);
  w.Fixed("Spine", 128), w.Fixed("Hip", 128), w.Floats(pos1, 3), w.Floats(kIdentityQ, 4), w.Floats(kIdentityQ, 4);
  w.Floats(kOne, 3), w.Floats(shear, 3);
  w.EndChunk();
  NodeV3(w, "Head", "Spine", 0, 0.5f, 0);
  MeshV2(w, 1, 6);
  // Materials 1 to 5, their names in fields of 40, 40, 80, 256 bytes and as a string.
  const float colours[16] = {0.1f, 0.2f, 0.3f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0.5f, 0.75f, 1.5f};
  // The sixteen floats end with the refraction, 1.5, and the byte after them is the double-sided
  // flag. Version 1 closes with 22 more bytes where the later ones have 2; version 5 moves the
  // name to the end and adds a shader.
  for (int v = 1; v <= 5; v++) {
    static const size_t names[4] = {40, 40, 80, 256};
    w.BeginChunk(6, v);
    if (v < 5) w.Fixed("MAT" + std::to_string(v), names[v - 1]);
    w.Floats(colours, 16), w.U8(1), w.U8(0);
    for (int k = 0; k < (v == 1 ? 22 : 2); k++) w.U8(0);
    if (v == 5) w.String("MAT5"), w.String("shader.fx");
    w.EndChunk();
  }
  // Layers 1 to 4 on materials 0 to 3, stored map types 3, 11, 6 and 12 (unknown).
  const uint8_t maps[4] = {3, 11, 6, 12};
  const float uv[5] = {0.5f, 0.25f, 2, 3, 0.1f};
  // The 16-bit number is the material, v - 1, so each of the first four materials gets one layer.
  // Version 2 adds the five texture placement floats, version 3 widens the name and version 4
  // writes it last, as a string.
  for (int v = 1; v <= 4; v++) {
    w.BeginChunk(7, v);
    if (v <= 2) w.Fixed("tex" + std::to_string(v), 40);
    if (v == 3) w.Fixed("tex3", 128);
    w.U8(maps[v - 1]), w.U8(0), w.U16((uint16_t)(v - 1)), w.F32(0.5f);
    if (v >= 2) w.Floats(uv, 5);
    if (v == 4) w.String("tex4");
    w.EndChunk();
  }
  w.BeginChunk(8, 1);  // limits of node 2
  w.I32(2), w.Floats(colours, 16), w.Floats(kOne, 2);
  for (int k = 0; k < 12; k++) w.U8(k < 9 ? 1 : 0);
  w.EndChunk();
  // A known and an unknown node, each with a supported type and with type 7. The unsupported type
  // and the missing node are logged, yet the chunks still count as read.
  for (const char *node : {"Spine", "Nobody"}) {
    for (int type : {1, 7}) {
      w.BeginChunk(9, 1);
      w.Fixed(node, 40), w.Floats(colours, 7), w.I32(type);
      w.EndChunk();
    }
  }
  // Expression parts 1 to 3, one deform of two vertices and one transform each.
  for (int v = 1; v <= 3; v++) {
    w.BeginChunk(10, v);
    if (v < 3) w.Fixed("Smile", 40);
    // The last three counts are one deform, one transform and two phoneme sets; the sets are the 7
    // and 8 that close the chunk.
    w.F32(0), w.F32(1), w.I32(0), w.U8(1), w.U8(0), w.U8(0), w.U8(0), w.I32(1), w.I32(1), w.I32(2);
    if (v == 3) w.String("Smile");
    if (v < 3) w.Fixed("Head", 40);
    w.I32(2);
    // From version 2 on the deltas are packed, and these two floats are the minimum and maximum
    // they are spread over.
    if (v >= 2) w.F32(-1), w.F32(1);
    if (v == 3) w.String("Head");
    if (v == 1) {
      // Version 1 stores plain floats, the position deltas of both vertices first and their normal
      // deltas after them.
      const float d[12] = {1, 2, 3, 4, 5, 6, 0, 0, 1, 0, 1, 0};
      w.Floats(d, 12);
    } else {
      // A 16-bit value p stands for min + p * (max - min) / 65535, so 0 gives -1 and 65535 gives 1
      // here. The normal bytes run from -1 at 0 to 1 at 255.
      for (uint16_t p : {0, 65535, 32768, 0, 0, 65535}) w.U16(p);
      for (uint8_t n : {0, 255, 0, 255, 0, 255}) w.U8(n);
    }
    // The numbers of the two deformed vertices follow their deltas.
    w.I32(0), w.I32(1);
    if (v < 3) w.Fixed("Jaw", 40);  // no such node: reported, kept
    w.Floats(pos1, 3), w.Floats(kIdentityQ, 4), w.Floats(kOne, 3);
    if (v == 3) w.String("Jaw");
    w.I32(7), w.I32(8);
    w.EndChunk();
  }
  // Effect materials 1 and 2 with one parameter of each kind.
  for (int v = 1; v <= 2; v++) {
    w.BeginChunk(13, v);
    if (v == 1) w.Fixed("fx", 40), w.Fixed("skin.fx", 40);
    // One count for each kind of parameter: integer, float, colour and bitmap.
    w.I32(1), w.I32(1), w.I32(1), w.I32(1);
    if (v == 2) w.String("fx"), w.String("skin.fx");
    if (v == 1) {
      w.Fixed("count", 40), w.I32(3), w.Fixed("gloss", 40), w.F32(0.5f), w.Fixed("tint", 40), w.Floats(colours, 4);
      w.Fixed("map", 40), w.Fixed("skin.tga", 40);
    } else {
      // Version 2 puts a parameter's value before its name, except for the bitmap, where the name
      // still comes first.
      w.I32(3), w.String("count"), w.F32(0.5f), w.String("gloss"), w.Floats(colours, 4), w.String("tint");
      w.String("map"), w.String("skin.tga");
    }
    w.EndChunk();
  }
  w.BeginChunk(14, 2);
  w.I32(0x11), w.String("Hip");
  w.EndChunk();

  auto actor = LoadActor(w);
  ASSERT_TRUE(actor);
  // This says that no chunk failed or was passed over. It would also hold for an empty list, so
  // the contents are checked one by one below.
  EXPECT_EQ(Results(), std::string(Imp().report.chunks.size(), 'R'));
  EXPECT_EQ(Imp().report.form, ANIM_FORM_FXA);
  EXPECT_EQ(actor->multiplicationOrder, 0);
  ASSERT_EQ(actor->nodes.size(), 3u);
  EXPECT_EQ(actor->nodes[1].parent, 0);
  EXPECT_EQ(actor->nodes[2].parent, 1);
  EXPECT_FLOAT_EQ(actor->nodes[1].shear.z, 0.3f);
  // The world height adds up along the parents: 1 for Hip, 1 for Spine and 0.5 for Head.
  EXPECT_FLOAT_EQ(actor->nodes[2].world.GetPosition().y, 2.5f);

  // Mesh 2: the second sub-mesh's indices count from its first vertex.
  ASSERT_EQ(actor->meshes.size(), 1u);
  const AnimMesh &m = actor->meshes[0];
  EXPECT_EQ(m.node, 1);
  EXPECT_TRUE(m.collision);
  ASSERT_EQ(m.subMeshes.size(), 2u);
  EXPECT_EQ(m.subMeshes[1].materialId, 1);
  // The second sub-mesh's stored 2, 1, 0 become 5, 4, 3 by adding the 3 vertices of the first.
  EXPECT_EQ(m.indices, (std::vector<int>{2, 1, 0, 5, 4, 3}));

  ASSERT_EQ(actor->materials.size(), 5u);
  for (int v = 0; v < 5; v++) EXPECT_EQ(actor->materials[v].name, "MAT" + std::to_string(v + 1));
  EXPECT_EQ(actor->materials[4].shader, "shader.fx");
  EXPECT_FLOAT_EQ(actor->materials[2].refraction, 1.5f);
  EXPECT_TRUE(actor->materials[3].doubleSided);
  // The stored types 3, 11, 6 and 12 as the kit numbers them; the unknown 12 becomes 0.
  const int kitMaps[4] = {5, 9, 4, 0};
  for (int v = 0; v < 4; v++) {
    ASSERT_EQ(actor->materials[v].layers.size(), 1u);
    EXPECT_EQ(actor->materials[v].layers[0].texture, "tex" + std::to_string(v + 1));
    EXPECT_EQ(actor->materials[v].layers[0].mapType, kitMaps[v]);
  }
  EXPECT_FLOAT_EQ(actor->materials[3].layers[0].vTiling, 3.0f);
  EXPECT_TRUE(actor->nodes[2].hasLimits);
  EXPECT_TRUE(actor->nodes[1].hasPhysics);
  // The second chunk for this node, with type 7, has not replaced the supported one.
  EXPECT_EQ(actor->nodes[1].physics.type, 1);
  EXPECT_TRUE(Logged("    + Physics object type = 7 (unsupported)"));
  EXPECT_TRUE(Logged("Error getting node Nobody."));

  ASSERT_EQ(actor->expressionParts.size(), 3u);
  for (const AnimExpressionPart &e : actor->expressionParts) {
    EXPECT_EQ(e.name, "Smile");
    ASSERT_EQ(e.deforms.size(), 1u);
    EXPECT_EQ(e.deforms[0].vertices, (std::vector<int>{0, 1}));
    EXPECT_EQ(e.phonemeSets, (std::vector<int>{7, 8}));
    EXPECT_EQ(e.transforms[0].node, "Jaw");
  }
  EXPECT_FLOAT_EQ(actor->expressionParts[0].deforms[0].positionDeltas[1].z, 6.0f);
  const AnimExpressionDeform &packed = actor->expressionParts[1].deforms[0];
  EXPECT_FLOAT_EQ(packed.positionDeltas[0].x, -1.0f);  // p 0: the minimum
  EXPECT_FLOAT_EQ(packed.positionDeltas[0].y, 1.0f);   // p 65535: the maximum
  EXPECT_FLOAT_EQ(packed.normalDeltas[0].x, -1.0f);
  EXPECT_FLOAT_EQ(packed.normalDeltas[0].y, 1.0f);
  EXPECT_TRUE(Logged("Could not get node: Jaw"));

  ASSERT_EQ(actor->effectMaterials.size(), 2u);
  for (const AnimEffectMaterial &e : actor->effectMaterials) {
    EXPECT_EQ(e.effect, "skin.fx");
    EXPECT_EQ(e.intParams[0], std::make_pair(std::string("count"), 3));
    EXPECT_EQ(e.bitmapParams[0].second, "skin.tga");
    EXPECT_FLOAT_EQ(e.colourParams[0].second[2], 0.3f);
  }
  // The reposition node is the address of the element inside nodes, not a copy of it.
  EXPECT_EQ(actor->repositionNode, &actor->nodes[0]);
  EXPECT_EQ(actor->repositionMask, 0x11);
}

TEST(AnimReader, MotionChunksOfEveryVersion) {
  AnimFileWriter w;
  w.Begin("LMA", 1, false);
  // A pose is ten floats: position, quaternion, scale. Part versions 2 and 3 hold two of them.
  const float pose[10] = {1, 2, 3, 0, 0, 0, 1, 1, 1, 1};
  w.BeginChunk(1, 1);
  w.Fixed("Hip", 40), w.Floats(pose, 10);
  w.EndChunk();
  w.BeginChunk(2, 1);  // position keys up to 1.0
  // A key track goes to the last part read, so it has to follow that part's chunk. The second
  // letter picks the track: P for position, R for rotation, S for scale.
  w.I32(2), w.U8('L'), w.U8('P'), w.U8(0), w.U8(0);
  const float p[8] = {0, 0, 0, 0, 1.0f, 1, 0, 0};
  w.Floats(p, 8);
  w.EndChunk();
  w.BeginChunk(1, 2);
  w.Fixed("Spine", 128), w.Floats(pose, 10), w.Floats(pose, 10);
  w.EndChunk();
  w.BeginChunk(2, 1);  // rotation keys up to 2.5
  w.I32(2), w.U8('L'), w.U8('R'), w.U8(0), w.U8(0);
  // Each key is its time followed by its value, five floats for a rotation and four for a position
  // or a scale.
  const float r[10] = {0, 0, 0, 0, 1, 2.5f, 0, 0, 1, 0};
  w.Floats(r, 10);
  w.EndChunk();
  w.BeginChunk(1, 3);
  w.Floats(pose, 10), w.Floats(pose, 10), w.String("Head");
  w.EndChunk();
  w.BeginChunk(2, 1);  // scale keys up to 0.5
  w.I32(1), w.U8('L'), w.U8('S'), w.U8(0), w.U8(0);
  const float s[4] = {0.5f, 2, 2, 2};
  w.Floats(s, 4);
  w.EndChunk();
  w.BeginChunk(15, 1);
  // Version 1 of an event ends with its time, version 2 begins with it.
  w.Fixed("FOOTSTEP", 32), w.Fixed("left", 352), w.F32(0.25f);
  w.EndChunk();
  w.BeginChunk(15, 2);
  w.F32(0.75f), w.String("FOOTSTEP"), w.String("right");
  w.EndChunk();
  w.BeginChunk(11, 1);
  // The 16-bit key weight is reduced to a byte: 65535 is read as 255.
  w.Fixed("Smile", 40), w.I32(1), w.F32(0.5f), w.I32(65535);
  w.EndChunk();
  w.BeginChunk(11, 2);
  w.I32(1), w.String("Frown"), w.F32(0.5f), w.I32(0);
  w.EndChunk();
  w.BeginChunk(12, 1);
  // Two names, then two keys. A key's low byte is the phoneme and the next byte its weight, so
  // 0x8001 is phoneme 1 with weight 0x80.
  w.I32(2), w.I32(2), w.Fixed("AH", 40), w.Fixed("EE", 40), w.F32(0.1f), w.I32(0x8001), w.F32(0.2f), w.I32(0xff00);
  w.EndChunk();
  w.BeginChunk(12, 2);
  // No names and two keys. The chunk counts as read, but the names and keys of the first phoneme
  // chunk stay as they are, which is why two keys are expected below and not four.
  w.I32(0), w.I32(2), w.F32(0), w.I32(0), w.F32(1), w.I32(0);
  w.EndChunk();

  auto motion = LoadMotion(w);
  ASSERT_TRUE(motion);
  EXPECT_EQ(Results(), std::string(Imp().report.chunks.size(), 'R'));
  ASSERT_EQ(motion->parts.size(), 3u);
  EXPECT_EQ(motion->parts[2].name, "Head");
  EXPECT_FLOAT_EQ(motion->maxTime, 2.5f);  // the latest last key of any track
  // Halfway between the keys at 0 and 1 the position is interpolated; at 7, past the last key, it
  // holds the last value.
  EXPECT_FLOAT_EQ(motion->parts[0].PositionAt(0.5f).x, 0.5f);
  EXPECT_FLOAT_EQ(motion->parts[0].PositionAt(7.0f).x, 1.0f);
  const Vector3 posed = motion->parts[2].PositionAt(1.0f);  // pose values where there are no keys
  EXPECT_FLOAT_EQ(posed.z, 3.0f);
  ASSERT_EQ(motion->events.size(), 2u);
  EXPECT_EQ(motion->events[1].parameters, "right");
  EXPECT_FLOAT_EQ(motion->events[0].time, 0.25f);
  ASSERT_EQ(motion->expressionParts.size(), 2u);
  EXPECT_EQ(motion->expressionParts[0].keyWeights[0], 255);
  EXPECT_EQ(motion->expressionParts[1].name, "Frown");
  ASSERT_EQ(motion->phonemeKeys.size(), 2u);
  EXPECT_EQ(motion->phonemeKeys[0].phoneme, 1);
  EXPECT_EQ(motion->phonemeKeys[0].weight, 0x80);
  EXPECT_EQ(motion->phonemeNames[1], "EE");

  // Pose values only: maximum time 0.
  AnimFileWriter still;
  // A part without any key track, in the motion-only header form.
  still.Begin("FXM", 0, false);
  still.BeginChunk(1, 1);
  still.Fixed("Hip", 40), still.Floats(pose, 10);
  still.EndChunk();
  auto held = LoadMotion(still);
  ASSERT_TRUE(held);
  EXPECT_EQ(Imp().report.form, ANIM_FORM_FXM);
  EXPECT_FLOAT_EQ(held->maxTime, 0.0f);
}

// An LMA header tells an actor from a motion by its seventh byte, 1 or 0, while FXA and FXM tell
// by the tag itself. A bare header without chunks is a valid, empty file.
TEST(AnimReader, HeaderForms) {
  const struct {
    // The strings are built with explicit lengths because some hold zero bytes, at which a plain
    // literal would be cut off.
    std::string bytes;
    bool actor, motion;
  } cases[] = {
      {std::string("LMA \x01\x01\x01", 7), true, false},
      {std::string("LMA \x01\x01\x00", 7), false, true},
      {std::string("FXA \x01\x00", 6), true, false},
      {std::string("FXM \x01\x00", 6), false, true},
      {std::string("LMA \x02\x01\x01", 7), false, false},  // major version 2
      {std::string("FXA \x02\x00", 6), false, false},
      {std::string("LMA \x01", 5), false, false},
      {std::string(""), false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.bytes.size());
    const uint8_t *d = (const uint8_t *)c.bytes.data();
    // Both loaders get the same bytes, so each valid header also tests that the other loader
    // refuses it.
    std::unique_ptr<AnimActor> a(Imp().LoadActorFromMemory(d, c.bytes.size(), "x"));
    EXPECT_EQ(a != nullptr, c.actor);
    if (!c.actor) {
      EXPECT_TRUE(Logged("Invalid actor file header."));
    }
    std::unique_ptr<SkeletalMotion> m(Imp().LoadMotionFromMemory(d, c.bytes.size(), "x"));
    EXPECT_EQ(m != nullptr, c.motion);
    if (!c.motion) {
      EXPECT_TRUE(Logged("Invalid motion file header."));
    }
  }
}

// Each damaged file: what the chunks came to, a message, and how many nodes or parts were kept.
TEST(AnimReader, DamagedChunksEndTheReadingWithWhatWasRead) {
  // build adds the chunks after a good header. results holds one letter per chunk and ends at the
  // failure, so chunks written after the damaged one must not show up in it.
  const struct {
    const char *what;
    bool actor;
    std::function<void(AnimFileWriter &)> build;
    const char *results;
    const char *message;
    int kept;
  } cases[] = {
      {"string longer than its chunk", true,
       [](AnimFileWriter &w) {
         NodeV3(w, "A", "");
         w.BeginChunk(0, 3);
         // 68 bytes of floats, a length of 1000 and a single character make the 73 bytes named in
         // the message. Node C behind it stays unread.
         const float f[17] = {0};
         w.Floats(f, 17), w.I32(1000), w.U8('B');
         w.EndChunk();
         NodeV3(w, "C", "");
       },
       "RF", "Chunk (ID=0  Version=3  Size=73 bytes) could not be read; reading ends.", 1},
      {"vertices beyond the chunk", true,
       [](AnimFileWriter &w) {
         NodeV3(w, "A", "");
         w.BeginChunk(3, 3);
         // A million vertices are announced and none follow, so the counts have to be held against
         // the chunk's size.
         w.I32(0), w.I32(1), w.I32(1000000), w.I32(0), w.I32(1), w.I32(1), w.I32(0);
         w.EndChunk();
       },
       "RF", "Mesh of node 0: its counts do not fit the chunk.", 1},
      {"index past its sub-mesh", true, [](AnimFileWriter &w) { NodeV3(w, "A", ""), NodeV3(w, "B", "A"), MeshV2(w, 1, 6, 3); },
       "RRF", "Mesh of node 1: index 3 is past its sub-mesh.", 2},
      {"org vertex past the count", true, [](AnimFileWriter &w) { NodeV3(w, "A", ""), MeshV2(w, 0, 4); }, "RF",
       "Mesh of node 0: vertex 1 names org vertex 4 of 4.", 1},
      {"mesh of a node not read", true, [](AnimFileWriter &w) { MeshV2(w, 0, 6); }, "F",
       "Mesh of node 0: there is no such node.", 0},
      {"influences beyond the chunk", true,
       [](AnimFileWriter &w) {
         NodeV3(w, "A", ""), MeshV2(w, 0, 6);
         w.BeginChunk(4, 1);
         // 200 influences are announced and one is present: 4 + 1 + 4 + 4 bytes make the 13 in the
         // message.
         w.I32(0), w.U8(200), w.I32(0), w.F32(1);
         w.EndChunk();
       },
       "RRF", "Chunk (ID=4  Version=1  Size=13 bytes) could not be read; reading ends.", 1},
      {"influence of a missing node", true,
       [](AnimFileWriter &w) {
         NodeV3(w, "A", ""), MeshV2(w, 0, 6);
         w.BeginChunk(4, 1);
         // The influence is complete but names node 5, and there is only node 0.
         w.I32(0), w.U8(1), w.I32(5), w.F32(1);
         w.EndChunk();
       },
       "RRF", "Skinning of node 0: influence of node 5, which does not exist.", 1},
      {"deformed vertices beyond the chunk", true,
       [](AnimFileWriter &w) {
         NodeV3(w, "A", "");
         w.BeginChunk(10, 3);
         w.F32(0), w.F32(1), w.I32(0), w.U8(0), w.U8(0), w.U8(0), w.U8(0), w.I32(1), w.I32(0), w.I32(0), w.String("E");
         // The deform's header is whole; the data of its 100000 vertices is not there.
         w.I32(100000), w.F32(0), w.F32(1), w.String("A");
         w.EndChunk();
       },
       "RF", "Expression part 'E': 100000 deformed vertices do not fit the chunk.", 1},
      {"chunk past the end of the file", true,
       [](AnimFileWriter &w) {
         NodeV3(w, "A", "");
         // The header is written by hand to give it a false size. Its three numbers announce 500
         // bytes, and the fourth is the 4 bytes that are left.
         w.I32(0), w.I32(500), w.I32(3), w.I32(0);
       },
       "RF", "Chunk (ID=0  Size=500 bytes) runs past the end of the file (4 bytes left).", 1},
      {"negative size", true,
       [](AnimFileWriter &w) {
         NodeV3(w, "A", "");
         // With a size of -4 the start of the next chunk cannot be found, so node B is not read.
         w.I32(0), w.I32(-4), w.I32(3);
         NodeV3(w, "B", "");
       },
       "RF", "Chunk has a negative size or version number. Returning.", 1},
      {"key track before any part", false,
       [](AnimFileWriter &w) {
         w.BeginChunk(2, 1);
         w.I32(0), w.U8('L'), w.U8('P'), w.U8(0), w.U8(0);
         w.EndChunk();
       },
       "F", "Can't get last motion part.", 0},
      {"keys out of time order", false,
       [](AnimFileWriter &w) {
         w.BeginChunk(1, 3);
         const float pose[20] = {0};
         w.Floats(pose, 20), w.String("Hip");
         w.EndChunk();
         w.BeginChunk(2, 1);
         w.I32(2), w.U8('L'), w.U8('S'), w.U8(0), w.U8(0);
         // Four floats per key, so the times are 1 and then 0.5. The part read before the track is
         // kept.
         const float k[8] = {1, 1, 1, 1, 0.5f, 1, 1, 1};
         w.Floats(k, 8);
         w.EndChunk();
       },
       "RF", "Key track of 'Hip': key 1 is not in ascending time.", 1},
      {"actor chunk in a motion", false,
       [](AnimFileWriter &w) {
         // Chunk type 0 is a node, which a motion cannot hold; the loader still returns a motion,
         // with no parts.
         NodeV3(w, "A", "");
       },
       "F", "Passed motion seems to be not valid!", 0},
      {"phoneme beyond the names", false,
       [](AnimFileWriter &w) {
         w.BeginChunk(12, 1);
         // One name and one key, whose low byte asks for phoneme 3.
         w.I32(1), w.I32(1), w.Fixed("AH", 40), w.F32(0), w.I32(0x8003);
         w.EndChunk();
       },
       "F", "Phoneme data: key 0 names phoneme 3 of 1.", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    AnimFileWriter w;
    w.Begin("LMA", 1, c.actor);
    c.build(w);
    int kept;
    if (c.actor) {
      auto a = LoadActor(w);
      // Damage after the header does not make the load return null; the nodes read so far are
      // handed over.
      ASSERT_TRUE(a);
      kept = (int)a->nodes.size();
    } else {
      auto m = LoadMotion(w);
      ASSERT_TRUE(m);
      kept = (int)m->parts.size();
    }
    EXPECT_EQ(Results(), c.results);
    // The last message is printed on a mismatch; back() on an empty list would be undefined, hence
    // the test.
    EXPECT_TRUE(Logged(c.message)) << (Imp().report.messages.empty() ? "" : Imp().report.messages.back());
    EXPECT_EQ(kept, c.kept);
  }
}

TEST(AnimReader, ParentsResolvedByExactName) {
  AnimFileWriter w;
  w.Begin("LMA", 0, true);  // version 1.0: 8-byte chunk headers, every chunk version 1
  const float pos[3] = {0, 1, 0};
  // Name and parent. Arm's parent differs from Root in case, Loop1 and Loop2 name each other, and
  // Loop1 names a node that comes after it, so parents can be resolved only once all nodes are
  // read.
  const char *const names[5][2] = {{"Root", ""}, {"Arm", "root"}, {"Loop1", "Loop2"}, {"Loop2", "Loop1"}, {"Hand", "Loop2"}};
  for (const auto &n : names) {
    w.BeginChunk(0, 1);
    w.Fixed(n[0], 40), w.Fixed(n[1], 40), w.Floats(pos, 3), w.Floats(kIdentityQ, 4), w.Floats(kOne, 3);
    w.Floats(kZero, 16);
    w.EndChunk();
  }
  w.BeginChunk(-1, 0);  // a negative size in an 8-byte header ends the reading
  // In an 8-byte header the size is the last four bytes. They are cut off and written again as -1,
  // and the chunk is left without an EndChunk.
  w.bytes.resize(w.bytes.size() - 4);
  w.I32(-1);
  auto actor = LoadActor(w);
  ASSERT_TRUE(actor);
  EXPECT_EQ(Results(), "RRRRRF");
  EXPECT_TRUE(Logged("Chunk has a negative size. Returning."));
  EXPECT_TRUE(Logged("Failed to resolve parent node 'root'"));  // names are matched with their case
  // The node is kept without a parent, as a root would be.
  EXPECT_EQ(actor->nodes[1].parent, -1);
  // A loop of names is cut so every node still has a world matrix.
  EXPECT_TRUE(actor->nodes[2].parent < 0 || actor->nodes[3].parent < 0);
  EXPECT_EQ(actor->nodes[4].parent, 3);
  // Every node is in the update order, those of the cut loop and the unresolved Arm included.
  EXPECT_EQ(actor->updateOrder.size(), 5u);
  // The inverse bind matrix undoes the loaded pose.
  const Vector3 p = actor->nodes[4].inverseBind.TransformPoint(actor->nodes[4].world.GetPosition());
  EXPECT_NEAR(p.x, 0, 1e-5f);
  EXPECT_NEAR(p.y, 0, 1e-5f);
}
