/*
 * Turns a text recipe of an animated actor into binary files: the actor with its skeleton,
 * material and box-built skin, an optional mesh file, and one file per motion. ReadAnimRecipe
 * parses and checks the recipe, and the builders rely on those checks instead of repeating them.
 * Actor and motion bytes go through an AnimFileWriter, where Begin must come first and a chunk
 * must be ended before the next begins. The actor and the mesh file both take their vertices from
 * BuildBoxes, which keeps the two in the same vertex order. The entry points at the end stop at
 * the first failure and print its reason.
 */
#include "tools/zektool/genanim.h"

#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "characters/animmath.h"
#include "engine/engine.h"
#include "engine/scene/meshwriter.h"
#include "tools/zektool/gentext.h"

using ktrn::AnimMatrix;
using ktrn::AnimQuat;

namespace zekgen {

namespace {

const float kDegrees = 3.14159265358979f / 180.0f;

// A missing key gives an empty string, so callers that must keep an earlier value ask FindKey
// first.
std::string Text(KeyReader &kr, const char *key) {
  char value[256];
  return kr.GetString(key, value, sizeof value) ? std::string(value) : std::string();
}

// The length test comes first because the pointer would otherwise start before the text when s is
// shorter than tail.
bool EndsWithNoCase(const std::string &s, const char *tail) {
  const size_t n = strlen(tail);
  return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, tail) == 0;
}

// Takes four floats, the axis x, y, z and then the angle in degrees: 0 1 0 90 is a quarter turn
// about y.
AnimQuat Rotation(const float *axisDegrees) {
  return ktrn::AnimQuatFromAxisAngle(ktrn::AnimVec(axisDegrees[0], axisDegrees[1], axisDegrees[2]),
                                     axisDegrees[3] * kDegrees);
}

// Gives the first match or -1. The duplicate check in ReadAnimRecipe depends on getting the first
// one.
int FindNode(const AnimRecipe &r, const std::string &name) {
  for (size_t i = 0; i < r.nodes.size(); i++)
    if (r.nodes[i].name == name) return (int)i;
  return -1;
}

// Bind-pose world matrices; parents come before their children in a recipe.
std::vector<AnimMatrix> BindWorlds(const AnimRecipe &r) {
  std::vector<AnimMatrix> w(r.nodes.size());
  for (size_t i = 0; i < r.nodes.size(); i++) {
    const AnimNodeSpec &n = r.nodes[i];
    AnimMatrix local;
    local.Compose(ktrn::AnimVec(n.pos[0], n.pos[1], n.pos[2]), Rotation(n.rot),
                  ktrn::AnimVec(n.scale[0], n.scale[1], n.scale[2]), true);
    // A root has an empty parent, which matches no node since names are not empty, so p is -1 and
    // the local matrix is already the world matrix. A parent must have a lower index because w[p]
    // has to be filled before it is used here.
    const int p = FindNode(r, n.parent);
    if (p >= 0 && p < (int)i) ktrn::AnimMatrixMultiply(local, w[p], w[i]);
    else w[i] = local;
  }
  return w;
}

// One corner of one face. The three faces that meet at a box corner need different normals, so
// each corner appears as three of these with the same org.
struct BoxVertex {
  Vector3 pos, normal;
  float u, v;
  // Index into BoxMesh::orgNode, counted over all boxes: the second box's corners are 8 to 15.
  int org;
};
struct BoxMesh {
  std::vector<BoxVertex> vertices;
  std::vector<int> indices;
  std::vector<int> orgNode;  // the node each org vertex is skinned to
};

Vector3 Add3(const Vector3 &a, const Vector3 &b, float s) { return ktrn::AnimVec(a.x + b.x * s, a.y + b.y * s, a.z + b.z * s); }

// Every box in the space of node 0 (the mesh's node): 8 modelled corners each, 24 vertices with
// face normals and 12 triangles whose writer normal (p0 - p1) x (p2 - p1) points outwards.
BoxMesh BuildBoxes(const AnimRecipe &r) {
  BoxMesh m;
  const std::vector<AnimMatrix> worlds = BindWorlds(r);
  AnimMatrix toMesh;
  // Needs at least one node, which ReadAnimRecipe ensures. For a box on node 0 this inverse
  // cancels the node's own world matrix.
  worlds[0].Inverse(toMesh);
  for (size_t n = 0; n < r.nodes.size(); n++) {
    const AnimNodeSpec &node = r.nodes[n];
    if (!node.hasBox) continue;
    Vector3 axis = ktrn::AnimVec(node.box[0], node.box[1], node.box[2]);
    // The full-length axis is kept as the far end before axis is normalised for the cross
    // products.
    const Vector3 end = axis;
    axis.NormalizeSafe();
    Vector3 p, q;
    // The helper direction must not be nearly parallel to the axis, or the cross product shrinks
    // towards zero and p has no direction. An upright box with axis (0, 1, 0) therefore takes x
    // instead of y.
    Vector3::Cross(axis, std::fabs(axis.y) < 0.9f ? ktrn::AnimVec(0, 1, 0) : ktrn::AnimVec(1, 0, 0), p);
    p.NormalizeSafe();
    Vector3::Cross(axis, p, q);
    const float half = node.box[3] * 0.5f;
    Vector3 corner[8];
    // The bits of i choose the corner: bit 0 the far end, bit 1 the side along p, bit 2 the side
    // along q. Corner 5 (binary 101) is at the far end, on the minus p and plus q side.
    for (int i = 0; i < 8; i++) {
      Vector3 c = (i & 1) ? end : ktrn::AnimVec(0, 0, 0);
      c = Add3(c, p, (i & 2) ? half : -half);
      c = Add3(c, q, (i & 4) ? half : -half);
      // Node frame -> actor space -> the mesh node's frame.
      corner[i] = toMesh.TransformPoint(worlds[n].TransformPoint(c));
    }
    // Taken before this box's corners are added, so that orgBase + corner number is the index in
    // the whole mesh.
    const int orgBase = (int)m.orgNode.size();
    for (int i = 0; i < 8; i++) m.orgNode.push_back((int)n);
    // Faces by the corner bit they hold fixed, each side.
    static const int kFaces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    Vector3 centre = ktrn::AnimVec(0, 0, 0);
    // The mean of the eight corners, used below to tell which way is outwards.
    for (const Vector3 &c : corner) centre = Add3(centre, c, 0.125f);
    for (const auto &face : kFaces) {
      Vector3 e1, e2, normal, mid = ktrn::AnimVec(0, 0, 0);
      Vector3::Subtract(corner[face[1]], corner[face[0]], e1);
      Vector3::Subtract(corner[face[2]], corner[face[0]], e2);
      Vector3::Cross(e1, e2, normal);
      for (int k = 0; k < 4; k++) mid = Add3(mid, corner[face[k]], 0.25f);
      Vector3 out;
      Vector3::Subtract(mid, centre, out);
      int order[4] = {face[0], face[1], face[2], face[3]};
      // A normal that points towards the centre means the corners run the wrong way round.
      // Exchanging the second and fourth reverses the winding and keeps the diagonal, and the
      // normal is negated to match. The result thus depends neither on the winding in kFaces nor
      // on a node scale that mirrors the box.
      if (Vector3::Dot(normal, out) < 0) std::swap(order[1], order[3]), normal = ktrn::AnimVec(-normal.x, -normal.y, -normal.z);
      normal.NormalizeSafe();
      // Faces share no vertices, so the six indices of this face are offsets from its own first
      // vertex.
      const int first = (int)m.vertices.size();
      static const float kUv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
      for (int k = 0; k < 4; k++)
        m.vertices.push_back(BoxVertex{corner[order[k]], normal, kUv[k][0], kUv[k][1], orgBase + order[k]});
      // (p0 - p1) x (p2 - p1) along the normal: the quad's corners taken 0, 2, 1 and 0, 3, 2.
      const int tri[6] = {0, 2, 1, 0, 3, 2};
      for (int t : tri) m.indices.push_back(first + t);
    }
  }
  return m;
}

// The first chunk of actor and motion files alike. It reads w.minor, so Begin must have run. The
// body is 42 bytes: 4 flag bytes, the 4-byte order and three strings of 7, 6 and 9 characters with
// a 4-byte length each.
void WriteFileInfo(AnimFileWriter &w, int order) {
  w.BeginChunk(16, 1);
  w.U8(1), w.U8(w.minor), w.U8(0), w.U8(0);
  w.I32(order);
  w.String("zektool");
  w.String("recipe");
  w.String("generated");
  w.EndChunk();
}

}  // namespace

// Empties the buffer and sets minor, which decides the chunk header's shape in BeginChunk and
// EndChunk. The form must have at least three characters.
void AnimFileWriter::Begin(const char *form, int minorVersion, bool actorFlag) {
  bytes.clear();
  minor = minorVersion;
  bytes.insert(bytes.end(), form, form + 3);
  bytes.push_back(' ');
  bytes.push_back(1);
  bytes.push_back((uint8_t)minorVersion);
  // An LMA file can hold an actor or a motion, so it has one more byte to tell them apart. Its
  // header is 7 bytes long, that of the other forms 6.
  if (strcmp(form, "LMA") == 0) bytes.push_back(actorFlag ? 1 : 0);
}

void AnimFileWriter::BeginChunk(int id, int version) {
  I32(id);
  // Remembers where the size field is so that EndChunk can fill in the zero written here. There is
  // one such offset, so chunks cannot be nested.
  chunkStart = bytes.size();
  I32(0);
  // Files of minor 0 carry no chunk version; the version passed in is dropped.
  if (minor > 0) I32(version);
}

void AnimFileWriter::EndChunk() {
  // The size counts neither itself nor the version, so the body starts 4 bytes after chunkStart,
  // or 8 with a version. In an LMA file of minor 0 the first chunk has its size at byte 11 and its
  // body from byte 15.
  const size_t body = chunkStart + (minor > 0 ? 8 : 4);
  const uint32_t size = (uint32_t)(bytes.size() - body);
  for (int i = 0; i < 4; i++) bytes[chunkStart + i] = (uint8_t)(size >> (8 * i));
}

void AnimFileWriter::I32(int32_t v) {
  // Lowest byte first, whatever the host's byte order. The shift is done unsigned so that negative
  // values keep their bit pattern.
  for (int i = 0; i < 4; i++) bytes.push_back((uint8_t)((uint32_t)v >> (8 * i)));
}
void AnimFileWriter::U8(uint8_t v) { bytes.push_back(v); }
void AnimFileWriter::U16(uint16_t v) {
  bytes.push_back((uint8_t)v);
  bytes.push_back((uint8_t)(v >> 8));
}
void AnimFileWriter::F32(float v) {
  int32_t bits;
  memcpy(&bits, &v, 4);
  I32(bits);
}
void AnimFileWriter::Floats(const float *v, int n) {
  for (int i = 0; i < n; i++) F32(v[i]);
}
// Text in a field of exactly n bytes. At most n - 1 characters are kept, so at least one zero ends
// it; a field of 40 holds 39 characters. n must not be 0, as n - 1 would wrap.
void AnimFileWriter::Fixed(const std::string &text, size_t n) {
  const size_t len = std::min(text.size(), n - 1);
  bytes.insert(bytes.end(), text.begin(), text.begin() + len);
  bytes.insert(bytes.end(), n - len, 0);
}
// A 4-byte length and then the characters, with no closing zero.
void AnimFileWriter::String(const std::string &text) {
  I32((int32_t)text.size());
  bytes.insert(bytes.end(), text.begin(), text.end());
}

// Fills r line by line, then checks it as a whole, since a parent or a part's node can be judged
// properly once the nodes are known. On failure error holds the reason and r may be partly filled.
bool ReadAnimRecipe(const char *path, AnimRecipe &r, std::string &error) {
  ParamFile in;
  if (!in.Open(path)) {
    error = std::string("cannot read ") + path;
    return false;
  }
  // Clears what an earlier read left, because nodes and motions are appended.
  r = AnimRecipe();
  char where[64];
  while (in.Next()) {
    KeyReader &kr = in.kr;
    snprintf(where, sizeof where, "%s line %d: ", path, in.lineNumber);
    if (in.sectionStart) {
      // A section line adds an empty entry, and the key lines after it fill the last one added.
      if (in.section == "NODE") {
        r.nodes.emplace_back();
      } else if (in.section == "MOTION") {
        r.motions.emplace_back();
      } else if (in.section == "PART") {
        // The comma expression sets error and then returns false; the same form is used for the
        // errors below.
        if (r.motions.empty()) return error = std::string(where) + "[Part] before any [Motion]", false;
        r.motions.back().parts.emplace_back();
      } else if (in.section != "ACTOR") {
        return error = std::string(where) + "unknown section [" + in.section + "]", false;
      }
      continue;
    }
    float f[5] = {0, 0, 0, 0, 0};
    int i = 0;
    if (in.section == "ACTOR") {
      // The FindKey test keeps a line without this key from clearing a value read earlier.
      if (kr.FindKey("Name")) r.name = Text(kr, "Name");
      if (kr.FindKey("File")) r.file = Text(kr, "File");
      if (kr.FindKey("Mesh")) r.mesh = Text(kr, "Mesh");
      if (kr.FindKey("Material")) r.material = Text(kr, "Material");
      if (kr.FindKey("Folder")) r.folder = Text(kr, "Folder");
      if (kr.FindKey("RepositionNode")) r.repositionNode = Text(kr, "RepositionNode");
      if (kr.GetInts("RepositionMask", &i)) r.repositionMask = i;
      if (kr.GetInts("Minor", &i)) r.minor = i;
      if (kr.GetInts("Order", &i)) r.order = i;
    } else if (in.section == "NODE" && !r.nodes.empty()) {
      AnimNodeSpec &n = r.nodes.back();
      if (kr.FindKey("Name")) n.name = Text(kr, "Name");
      if (kr.FindKey("Parent")) n.parent = Text(kr, "Parent");
      if (kr.GetFloats("Pos", &f[0], &f[1], &f[2])) memcpy(n.pos, f, sizeof n.pos);
      if (kr.GetFloats("Rot", &f[0], &f[1], &f[2], &f[3])) memcpy(n.rot, f, sizeof n.rot);
      if (kr.GetFloats("Scale", &f[0], &f[1], &f[2])) memcpy(n.scale, f, sizeof n.scale);
      if (kr.GetFloats("Box", &f[0], &f[1], &f[2], &f[3])) memcpy(n.box, f, sizeof n.box), n.hasBox = true;
    } else if (in.section == "MOTION" && !r.motions.empty()) {
      AnimMotionSpec &m = r.motions.back();
      if (kr.FindKey("Name")) m.name = Text(kr, "Name");
      if (kr.FindKey("File")) m.file = Text(kr, "File");
      if (kr.GetInts("Minor", &i)) m.minor = i;
    } else if (in.section == "PART" && !r.motions.empty() && !r.motions.back().parts.empty()) {
      AnimPartSpec &p = r.motions.back().parts.back();
      float t = 0;
      if (kr.FindKey("Node")) p.node = Text(kr, "Node");
      // The first number of a key is its time, the rest its value. Repeated lines append keys in
      // the order they are written.
      if (kr.GetFloats("P", &t, &f[0], &f[1], &f[2])) p.pos.push_back(AnimKeySpec{t, {f[0], f[1], f[2], 0, 0}});
      if (kr.GetFloats("R", &t, &f[0], &f[1], &f[2], &f[3])) p.rot.push_back(AnimKeySpec{t, {f[0], f[1], f[2], f[3], 0}});
      if (kr.GetFloats("S", &t, &f[0], &f[1], &f[2])) p.scale.push_back(AnimKeySpec{t, {f[0], f[1], f[2], 0, 0}});
    }
    // One check after the line's keys have been asked for covers its numbers, so the reads above
    // need no error handling of their own.
    if (kr.refusedCount > 0) return error = std::string(where) + "bad number for " + kr.refusedKey, false;
  }
  // What the files cannot hold or the kit would not find.
  if (r.file.empty() || !(EndsWithNoCase(r.file, ".lma") || EndsWithNoCase(r.file, ".fxa")))
    return error = std::string(path) + ": the actor's File must end in .lma or .fxa", false;
  // The builders treat minor as a choice of two layouts, so another number would be written in the
  // layout of 1.
  if (r.minor != 0 && r.minor != 1) return error = std::string(path) + ": Minor is 0 or 1", false;
  if (r.nodes.empty()) return error = std::string(path) + ": the actor has no [Node]", false;
  for (size_t n = 0; n < r.nodes.size(); n++) {
    const AnimNodeSpec &node = r.nodes[n];
    // The limit comes from the 40-byte name fields of minor 0, which would cut a longer name. An
    // empty name would match the empty parent of a root.
    if (node.name.empty() || node.name.size() > 39)
      return error = std::string(path) + ": a node name has 1 to 39 characters", false;
    // If nodes 0 and 2 have the same name, the search from node 2 finds 0, and the difference
    // shows the duplicate.
    if (FindNode(r, node.name) != (int)n) return error = std::string(path) + ": node \"" + node.name + "\" twice", false;
    if (!node.parent.empty() && !(FindNode(r, node.parent) >= 0 && FindNode(r, node.parent) < (int)n))
      return error = std::string(path) + ": the parent of \"" + node.name + "\" must be a node before it", false;
    // BuildBoxes normalises the box's axis and needs a direction in it. Written as a negated test,
    // this also refuses values that are not numbers, since comparisons with those are false.
    if (node.hasBox && !(ktrn::AnimVec(node.box[0], node.box[1], node.box[2]).Length() > 1e-4f && node.box[3] > 0))
      return error = std::string(path) + ": the box of \"" + node.name + "\" needs a length and a thickness", false;
  }
  for (const AnimMotionSpec &m : r.motions) {
    if (m.file.empty() || !(EndsWithNoCase(m.file, ".lma") || EndsWithNoCase(m.file, ".fxm")))
      return error = std::string(path) + ": a motion's File must end in .lma or .fxm", false;
    if (m.minor != 0 && m.minor != 1) return error = std::string(path) + ": Minor is 0 or 1", false;
    for (const AnimPartSpec &p : m.parts) {
      // BuildAnimMotion uses the result of FindNode as an index without testing it, so an unknown
      // node has to be refused here.
      if (FindNode(r, p.node) < 0) return error = std::string(path) + ": part of unknown node \"" + p.node + "\"", false;
      // Equal times pass and a step back does not: 0, 0.5, 0.5 is accepted, 0.5, 0.2 refused.
      for (const std::vector<AnimKeySpec> *keys : {&p.pos, &p.rot, &p.scale})
        for (size_t k = 1; k < keys->size(); k++)
          if ((*keys)[k].time < (*keys)[k - 1].time)
            return error = std::string(path) + ": keys of \"" + p.node + "\" out of time order", false;
    }
  }
  if (!r.mesh.empty() && !r.nodes.empty()) {
    bool any = false;
    for (const AnimNodeSpec &n : r.nodes) any = any || n.hasBox;
    if (!any) return error = std::string(path) + ": a Mesh needs at least one Box", false;
  }
  return true;
}

// Builds the actor file in memory. Minor 0 and 1 differ in field order and in how names are
// stored, not just in the chunk header, so a change to one branch usually needs its counterpart in
// the other.
std::vector<uint8_t> BuildAnimActor(const AnimRecipe &r) {
  AnimFileWriter w;
  const bool lma = EndsWithNoCase(r.file, ".lma");
  const bool v1 = r.minor == 0;
  w.Begin(lma ? "LMA" : "FXA", r.minor, true);
  WriteFileInfo(w, r.order);
  const std::vector<AnimMatrix> worlds = BindWorlds(r);
  for (size_t i = 0; i < r.nodes.size(); i++) {
    const AnimNodeSpec &n = r.nodes[i];
    const AnimQuat q = Rotation(n.rot);
    const float rot[4] = {q.x, q.y, q.z, q.w}, identity[4] = {0, 0, 0, 1}, shear[3] = {0, 0, 0};
    w.BeginChunk(0, v1 ? 1 : 3);
    if (v1) {
      // The minor 0 layout also stores the inverse of the node's bind-pose world matrix; minor 1
      // has no such field.
      AnimMatrix inverse;
      worlds[i].Inverse(inverse);
      w.Fixed(n.name, 40);
      w.Fixed(n.parent, 40);
      w.Floats(n.pos, 3), w.Floats(rot, 4), w.Floats(n.scale, 3);
      w.Floats(inverse.m, 16);
    } else {
      w.Floats(n.pos, 3), w.Floats(rot, 4), w.Floats(identity, 4), w.Floats(n.scale, 3), w.Floats(shear, 3);
      w.String(n.name);
      w.String(n.parent);
    }
    w.EndChunk();
  }
  // One material: a plain grey.
  const float grey[12] = {0.4f, 0.4f, 0.4f, 0.8f, 0.8f, 0.8f, 0.2f, 0.2f, 0.2f, 0, 0, 0};
  const float shine[4] = {10.0f, 0.5f, 1.0f, 1.5f};
  w.BeginChunk(6, v1 ? 1 : 5);
  if (v1) w.Fixed(r.material, 40);
  w.Floats(grey, 12), w.Floats(shine, 4), w.U8(0), w.U8(0);
  // With the two zeros above, minor 0 gets 24 and its body comes to 128 bytes: 40 for the name, 64
  // for the 16 floats and the 24. Minor 1 gets 4, and its strings follow.
  for (int k = 0; k < (v1 ? 22 : 2); k++) w.U8(0);
  if (!v1) w.String(r.material), w.String("");
  w.EndChunk();

  const BoxMesh m = BuildBoxes(r);
  // A recipe without boxes gives an actor with a skeleton and material but neither of the two
  // chunks below.
  if (!m.vertices.empty()) {
    const int vertices = (int)m.vertices.size(), indices = (int)m.indices.size(), org = (int)m.orgNode.size();
    w.BeginChunk(3, v1 ? 1 : 3);
    // For a single box the three counts are 8 corners, 24 vertices and 36 indices.
    w.I32(0), w.I32(org), w.I32(vertices), w.I32(indices), w.I32(1);
    if (!v1) w.I32(1), w.U8(0), w.U8(0), w.U8(0), w.U8(0);
    w.U8(0);  // material 0
    if (v1) w.U8(1), w.U8(0), w.U8(0);
    else w.U8(0), w.U8(0), w.U8(0);
    w.I32(indices), w.I32(vertices);
    for (const BoxVertex &v : m.vertices) {
      const float p[3] = {v.pos.x, v.pos.y, v.pos.z}, nn[3] = {v.normal.x, v.normal.y, v.normal.z}, uv[2] = {v.u, v.v};
      // A vertex takes 36 bytes in both layouts; the corner index comes last in minor 0 and first
      // in minor 1.
      if (v1) {
        w.Floats(p, 3), w.Floats(nn, 3), w.Floats(uv, 2), w.I32(v.org);
      } else {
        w.I32(v.org), w.Floats(p, 3), w.Floats(nn, 3), w.Floats(uv, 2);
      }
    }
    for (int i : m.indices) w.I32(i);
    w.EndChunk();
    w.BeginChunk(4, 1);
    w.I32(0);
    // One entry per modelled corner, in the order that the vertices' org indices count. Each has a
    // single influence of full weight, so a box moves rigidly with its node.
    for (int node : m.orgNode) {
      w.U8(1);
      w.I32(node);
      w.F32(1.0f);
    }
    w.EndChunk();
  }
  if (!r.repositionNode.empty()) {
    w.BeginChunk(14, v1 ? 1 : 2);
    if (v1) w.Fixed(r.repositionNode, 128), w.I32(r.repositionMask);
    else w.I32(r.repositionMask), w.String(r.repositionNode);
    w.EndChunk();
  }
  return w.bytes;
}

// Builds one motion file from r's nodes and the motion's parts. The motion has its own minor,
// which may differ from the actor's.
std::vector<uint8_t> BuildAnimMotion(const AnimRecipe &r, const AnimMotionSpec &motion) {
  AnimFileWriter w;
  const bool v1 = motion.minor == 0;
  w.Begin(EndsWithNoCase(motion.file, ".lma") ? "LMA" : "FXM", motion.minor, false);
  WriteFileInfo(w, r.order);
  for (const AnimPartSpec &p : motion.parts) {
    const AnimNodeSpec &n = r.nodes[FindNode(r, p.node)];
    const AnimQuat q = Rotation(n.rot);
    const float rot[4] = {q.x, q.y, q.z, q.w};
    w.BeginChunk(1, v1 ? 1 : 3);
    if (v1) w.Fixed(p.node, 40);
    w.Floats(n.pos, 3), w.Floats(rot, 4), w.Floats(n.scale, 3);  // the pose: the bind pose
    if (!v1) {
      w.Floats(n.pos, 3), w.Floats(rot, 4), w.Floats(n.scale, 3);
      w.String(p.node);
    }
    w.EndChunk();
    const struct {
      const std::vector<AnimKeySpec> *keys;
      char type;
    } tracks[3] = {{&p.pos, 'P'}, {&p.rot, 'R'}, {&p.scale, 'S'}};
    for (const auto &t : tracks) {
      // A track without keys gets no chunk, so a part with rotation keys alone has one track chunk
      // after its pose.
      if (t.keys->empty()) continue;
      w.BeginChunk(2, 1);
      w.I32((int32_t)t.keys->size());
      w.U8('L'), w.U8((uint8_t)t.type), w.U8(0), w.U8(0);
      for (const AnimKeySpec &k : *t.keys) {
        w.F32(k.time);
        // Rotation keys are turned from axis and degrees into quaternions, as the poses are. Such
        // a key takes 20 bytes with its time, a position or scale key 16.
        if (t.type == 'R') {
          const AnimQuat kq = Rotation(k.v);
          const float v[4] = {kq.x, kq.y, kq.z, kq.w};
          w.Floats(v, 4);
        } else {
          w.Floats(k.v, 3);
        }
      }
      w.EndChunk();
    }
  }
  return w.bytes;
}

// Builds the mesh file's bytes into out, with the same boxes as the actor's skin. Returns false
// with the reason in error.
bool BuildAnimMesh(const AnimRecipe &r, std::vector<uint8_t> &out, std::string &error) {
  const BoxMesh m = BuildBoxes(r);
  const std::vector<AnimMatrix> worlds = BindWorlds(r);
  MeshWriter w;
  std::string name = r.mesh;
  const size_t dot = name.rfind('.');
  // The name inside the mesh goes without its extension: body.vmh becomes body.
  if (dot != std::string::npos) name.resize(dot);
  w.SetName(name.c_str());
  const int material = w.AddMaterial(r.material.c_str());
  const int section = w.AddSection(material, false);
  // The VMH holds the actor-space positions of the bind pose, vertex for vertex in the order of
  // the actor's mesh, so the deformed positions can be copied straight in.
  for (const BoxVertex &v : m.vertices) {
    MeshWriterVertex mv;
    // BuildBoxes gives positions in node 0's frame, and node 0's world matrix takes them back to
    // actor space. The normal is a direction and is transformed as a vector.
    const Vector3 p = worlds[0].TransformPoint(v.pos), n = worlds[0].TransformVector(v.normal);
    mv.position[0] = p.x, mv.position[1] = p.y, mv.position[2] = p.z;
    mv.normal[0] = n.x, mv.normal[1] = n.y, mv.normal[2] = n.z;
    mv.uv[0][0] = v.u, mv.uv[0][1] = v.v;
    if (w.AddVertex(section, mv) < 0) return error = "too many vertices for one mesh section", false;
  }
  // The indices can be used unchanged because the vertices went into this new section in their own
  // order, from the first on.
  for (size_t i = 0; i + 2 < m.indices.size(); i += 3)
    if (w.AddTriangle(section, m.indices[i], m.indices[i + 1], m.indices[i + 2]) < 0)
      return error = "a triangle of the mesh is bad", false;
  if (w.Build(out, false) != 0) {
    // Starts as an empty string so that the message below can be read even if no text is put into
    // it.
    char message[256] = "";
    Engine::GetLastError(nullptr, message, sizeof message);
    return error = std::string("cannot build the mesh: ") + message, false;
  }
  return true;
}

// Writes the actor, then the mesh if the recipe names one, then the motions. A failure ends it
// there, and files already written stay.
bool WriteAnimRecipe(const AnimRecipe &r, const std::string &outDir, std::string &error) {
  if (!MakeOutFolder(outDir, ".")) return error = "cannot make " + outDir, false;
  if (!WriteOutFile(outDir, r.file, BuildAnimActor(r))) return error = "cannot write " + r.file, false;
  if (!r.mesh.empty()) {
    std::vector<uint8_t> mesh;
    if (!BuildAnimMesh(r, mesh, error)) return false;
    if (!WriteOutFile(outDir, r.mesh, mesh)) return error = "cannot write " + r.mesh, false;
  }
  for (const AnimMotionSpec &m : r.motions)
    if (!WriteOutFile(outDir, m.file, BuildAnimMotion(r, m))) return error = "cannot write " + m.file, false;
  return true;
}

bool GenerateAnim(const char *recipePath, const std::string &outDir) {
  AnimRecipe r;
  std::string error;
  if (!ReadAnimRecipe(recipePath, r, error) || !WriteAnimRecipe(r, outDir, error)) {
    fprintf(stderr, "zektool: %s\n", error.c_str());
    return false;
  }
  return true;
}

bool GenerateSampleCharacters(const std::string &srcDir, const std::string &outDir) {
  const std::string folder = OutPath(srcDir, "characters");
  std::vector<std::string> recipes;
  // A folder that cannot be opened leaves the list empty, and the function then returns true with
  // nothing written.
  if (DIR *d = opendir(folder.c_str())) {
    while (dirent *e = readdir(d))
      if (EndsWithNoCase(e->d_name, ".anim")) recipes.push_back(e->d_name);
    closedir(d);
  }
  // Directory order is unspecified, so sorting makes the recipes run, and the first error appear,
  // in the same order everywhere.
  std::sort(recipes.begin(), recipes.end());
  for (const std::string &name : recipes) {
    AnimRecipe r;
    std::string error;
    const std::string path = OutPath(folder, name);
    // The read must stay the left operand: r.folder, which chooses the output folder in the right
    // one, is known only after it.
    if (!ReadAnimRecipe(path.c_str(), r, error) ||
        !WriteAnimRecipe(r, OutPath(outDir, r.folder.empty() ? "GameData/Animations" : "GameData/Animations/" + r.folder),
                         error)) {
      fprintf(stderr, "zektool: %s\n", error.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace zekgen
