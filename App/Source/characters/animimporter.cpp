/*
 * Turns the bytes of actor and motion files into AnimActor and SkeletalMotion objects, chunk by
 * chunk. The load methods check the header, then ReadChunks walks the chunks and hands each reader
 * a cursor that ends with its chunk. Readers append to the object being built and look up what
 * earlier chunks left there, so order counts: nodes before the meshes that name them, a mesh
 * before its skinning, a material before its layers, a motion part before its key tracks. A failed
 * chunk ends the reading but keeps what came before, while a bad header yields null. The
 * importer's report is shared by its loads and cleared by each.
 */
#include "characters/animimporter.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "characters/animactor.h"
#include "characters/skeletalmotion.h"
#include "engine/engine.h"
#include "shell/game.h"
#include "shell/gametypes.h"
#include "shell/trace.h"

namespace ktrn {

namespace {

// A bounded view of one chunk's bytes, little-endian.
struct Cursor {
  // p and left move together, and only through Skip, so left is always the number of bytes from p
  // to the end of the chunk. A read that lacks bytes returns false without moving either.
  const uint8_t *p;
  size_t left;

  // Divides instead of multiplying, so that a huge count from the file cannot overflow and seem to
  // fit. With 100 bytes left and 36 per item, 2 items fit and 3 do not.
  bool Fits(uint64_t count, uint64_t each) const { return each == 0 || count <= left / each; }
  bool Skip(size_t n) {
    if (n > left) return false;
    p += n, left -= n;
    return true;
  }
  bool U8(uint8_t &v) {
    if (left < 1) return false;
    v = p[0];
    return Skip(1);
  }
  bool U16(uint16_t &v) {
    if (left < 2) return false;
    v = uint16_t(p[0] | p[1] << 8);
    return Skip(2);
  }
  bool I32(int32_t &v) {
    if (left < 4) return false;
    // Each byte is widened to unsigned before its shift, because shifting a set high bit into the
    // sign of an int is not well defined.
    v = int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    return Skip(4);
  }
  bool F32(float &v) {
    int32_t bits;
    if (!I32(bits)) return false;
    // Copies the bit pattern; a cast would convert the integer's value instead.
    memcpy(&v, &bits, 4);
    return true;
  }
  bool Vec(Vector3 &v) { return F32(v.x) && F32(v.y) && F32(v.z); }
  bool Quat(AnimQuat &q) { return F32(q.x) && F32(q.y) && F32(q.z) && F32(q.w); }
  bool Floats(float *v, int n) {
    for (int i = 0; i < n; i++)
      if (!F32(v[i])) return false;
    return true;
  }
  // A zero-padded text field of n bytes.
  bool Fixed(std::string &out, size_t n) {
    if (n > left) return false;
    // A text that fills the field has no terminating zero, hence the bounded length. The cursor
    // still moves over the whole field, however short the text.
    out.assign((const char *)p, strnlen((const char *)p, n));
    return Skip(n);
  }
  // An int32 length and that many characters; a length of 0 or less is an empty string.
  bool String(std::string &out) {
    int32_t len;
    if (!I32(len)) return false;
    if (len <= 0) {
      out.clear();
      return true;
    }
    // The length is above 0 here, so the cast to an unsigned type keeps its value.
    if ((size_t)len > left) return false;
    out.assign((const char *)p, (size_t)len);
    return Skip((size_t)len);
  }
};

// What the actor's readers share during one load. The reposition values wait here until all chunks
// are read, since FinishLoading takes them together with the complete node list.
struct ActorLoad {
  AnimImporter *imp;
  AnimActor *actor;
  std::string repositionName;
  int repositionMask = 0;
  bool hasReposition = false;
};

struct MotionLoad {
  AnimImporter *imp;
  SkeletalMotion *motion;
  // Index of the newest motion part, or -1 before the first one. Key tracks carry no part number,
  // so this is the sole link between a track and its part.
  int lastPart = -1;
};

// Tests against the nodes read so far, so a chunk that names a node stored later in the file is
// refused.
bool NodeNumber(const ActorLoad &a, int32_t n) { return n >= 0 && n < (int32_t)a.actor->nodes.size(); }

bool ReadNode(ActorLoad &a, Cursor &c, int version) {
  AnimNode n;
  // A node's id is its position in the file, which is also its index in the list. Meshes, skinning
  // and limits refer to nodes by this number, so nodes must be neither reordered nor left out.
  n.id = (int)a.actor->nodes.size();
  bool ok;
  if (version == 1) {
    float inverseBind[16];  // replaced by the inverse of the loaded pose
    ok = c.Fixed(n.name, 40) && c.Fixed(n.parentName, 40) && c.Vec(n.bindPosition) && c.Quat(n.bindRotation) &&
         c.Vec(n.bindScale) && c.Floats(inverseBind, 16);
  } else if (version == 2) {
    ok = c.Fixed(n.name, 128) && c.Fixed(n.parentName, 128) && c.Vec(n.bindPosition) && c.Quat(n.bindRotation) &&
         c.Quat(n.scaleRotation) && c.Vec(n.bindScale) && c.Vec(n.shear);
  } else {
    // This version stores its texts with a length and puts them after the numbers, while the two
    // earlier layouts begin with fixed text fields.
    ok = c.Vec(n.bindPosition) && c.Quat(n.bindRotation) && c.Quat(n.scaleRotation) && c.Vec(n.bindScale) &&
         c.Vec(n.shear) && c.String(n.name) && c.String(n.parentName);
  }
  if (!ok) return false;
  a.actor->nodes.push_back(std::move(n));
  return true;
}

bool ReadMesh(ActorLoad &a, Cursor &c, int version) {
  // uvSets starts at 1 because the range check below looks at it in every version, though only
  // version 3 stores it.
  int32_t node, org, vertexCount, indexCount, subCount, uvSets = 1;
  uint8_t collision = 0;
  if (!c.I32(node) || !c.I32(org) || !c.I32(vertexCount) || !c.I32(indexCount) || !c.I32(subCount)) return false;
  if (version == 3 && !c.I32(uvSets)) return false;
  if (version >= 2 && (!c.U8(collision) || !c.Skip(3))) return false;
  // Bytes per vertex in the file. Version 3 has an org vertex number, position and normal (4 + 12
  // + 12 = 28) and 8 for each uv set, so 44 with two sets. Earlier versions have one set: 12 + 12
  // + 8 + 4 = 36. A negative count is taken as 0 here and refused just below.
  const size_t vertexBytes = version == 3 ? 28 + 8 * (size_t)(uvSets > 0 ? uvSets : 0) : 36;
  if (!NodeNumber(a, node)) {
    a.imp->Message("Mesh of node %d: there is no such node.", node);
    return false;
  }
  // The counts size the reservations below, so they are held against the bytes present first.
  // Otherwise a few bad bytes could ask for gigabytes of memory.
  if (org < 0 || vertexCount < 0 || indexCount < 0 || subCount < 0 || uvSets < 0 || uvSets > 64 || org > vertexCount ||
      !c.Fits((uint64_t)vertexCount, vertexBytes) || !c.Fits((uint64_t)indexCount, 4) || !c.Fits((uint64_t)subCount, 12)) {
    a.imp->Message("Mesh of node %d: its counts do not fit the chunk.", node);
    return false;
  }
  AnimMesh m;
  m.node = node;
  m.orgVertexCount = org;
  m.uvSetCount = version == 3 ? uvSets : 1;
  m.collision = collision != 0;
  m.positions.reserve(vertexCount);
  m.indices.reserve(indexCount);
  for (int s = 0; s < subCount; s++) {
    uint8_t material, subUv = 1;
    int32_t subIndices, subVertices;
    if (!c.U8(material)) return false;
    if (version == 3) {
      if (!c.Skip(3)) return false;
    } else if (!c.U8(subUv) || !c.Skip(2)) {
      return false;
    }
    if (!c.I32(subIndices) || !c.I32(subVertices)) return false;
    // The running totals are 64-bit so that adding a count from the file cannot overflow before it
    // is compared with the mesh's totals.
    const int64_t first = (int64_t)m.positions.size(), firstIndex = (int64_t)m.indices.size();
    if (subIndices < 0 || subVertices < 0 || first + subVertices > vertexCount || firstIndex + subIndices > indexCount ||
        !c.Fits((uint64_t)subVertices, vertexBytes) || !c.Fits((uint64_t)subIndices, 4)) {
      a.imp->Message("Mesh of node %d: sub-mesh %d does not fit.", node, s);
      return false;
    }
    // Material and uv count are signed bytes in the file: a stored 255 becomes -1.
    AnimSubMesh sm{(int)(int8_t)material, version == 3 ? uvSets : (int)(int8_t)subUv, (int)first, subVertices,
                   (int)firstIndex, subIndices};
    for (int v = 0; v < subVertices; v++) {
      Vector3 pos, normal;
      int32_t orgVertex;
      float uv[2];
      if (version == 3) {
        if (!c.I32(orgVertex) || !c.Vec(pos) || !c.Vec(normal)) return false;
        for (int k = 0; k < uvSets; k++) {
          if (!c.Floats(uv, 2)) return false;
          m.uvs.push_back(uv[0]);
          m.uvs.push_back(uv[1]);
        }
      } else {
        if (!c.Vec(pos) || !c.Vec(normal) || !c.Floats(uv, 2) || !c.I32(orgVertex)) return false;
        m.uvs.push_back(uv[0]);
        m.uvs.push_back(uv[1]);
      }
      // Several vertices may share one org vertex. The number must stay below org, because
      // ReadSkinning builds its table with exactly that many entries and vertices are matched to
      // it by this number.
      if (orgVertex < 0 || orgVertex >= org) {
        a.imp->Message("Mesh of node %d: vertex %d names org vertex %d of %d.", node, v, orgVertex, org);
        return false;
      }
      m.positions.push_back(pos);
      m.normals.push_back(normal);
      m.orgVertices.push_back(orgVertex);
    }
    for (int i = 0; i < subIndices; i++) {
      int32_t index;
      if (!c.I32(index)) return false;
      if (index < 0 || index >= subVertices) {
        a.imp->Message("Mesh of node %d: index %d is past its sub-mesh.", node, index);
        return false;
      }
      // Indices in the file count from the start of their sub-mesh, and the mesh keeps them
      // counted from its own start. Index 5 of a sub-mesh whose first vertex is 100 becomes 105.
      m.indices.push_back((int)first + index);
    }
    m.subMeshes.push_back(sm);
  }
  AnimActor *actor = a.actor;
  AnimNode &owner = actor->nodes[node];
  // A second mesh for the same node takes the slot of the first, so the mesh numbers held by other
  // nodes stay right. The mesh is built apart and moved in only here, so a failed read leaves the
  // actor's list untouched.
  if (owner.mesh >= 0) {
    actor->meshes[owner.mesh] = std::move(m);
  } else {
    owner.mesh = (int)actor->meshes.size();
    actor->meshes.push_back(std::move(m));
  }
  return true;
}

bool ReadSkinning(ActorLoad &a, Cursor &c) {
  int32_t node;
  if (!c.I32(node)) return false;
  if (!NodeNumber(a, node) || a.actor->nodes[node].mesh < 0) {
    a.imp->Message("Skinning of node %d: the node has no mesh.", node);
    return false;
  }
  AnimMesh &m = a.actor->meshes[a.actor->nodes[node].mesh];
  // Each vertex takes at least its count byte, which bounds the reservation below by the size of
  // the chunk.
  if (!c.Fits((uint64_t)m.orgVertexCount, 1)) {
    a.imp->Message("Skinning of node %d: %d vertices do not fit the chunk.", node, m.orgVertexCount);
    return false;
  }
  std::vector<int> start;
  std::vector<AnimInfluence> influences;
  start.reserve((size_t)m.orgVertexCount + 1);
  for (int v = 0; v < m.orgVertexCount; v++) {
    uint8_t count;
    if (!c.U8(count)) return false;
    start.push_back((int)influences.size());
    if (!c.Fits(count, 8)) return false;
    for (int k = 0; k < count; k++) {
      AnimInfluence inf;
      int32_t n;
      if (!c.I32(n) || !c.F32(inf.weight)) return false;
      if (!NodeNumber(a, n)) {
        a.imp->Message("Skinning of node %d: influence of node %d, which does not exist.", node, n);
        return false;
      }
      inf.node = n;
      influences.push_back(inf);
    }
  }
  // One closing entry, so the influences of org vertex v run from start[v] up to, but not
  // including, start[v + 1]. Counts of 2, 0 and 3 give 0, 2, 2, 5, where the equal pair marks the
  // vertex without influences.
  start.push_back((int)influences.size());
  m.influenceStart = std::move(start);
  m.influences = std::move(influences);
  // Set only after the whole chunk was read, so a mesh never gets a table that stops halfway.
  m.skinned = true;
  return true;
}

bool ReadMaterial(ActorLoad &a, Cursor &c, int version) {
  AnimMaterial m{};
  // Length of the name field by version. Version 5 has no such field: its name and shader follow
  // the numbers as texts with a length.
  static const size_t nameSize[5] = {40, 40, 80, 256, 0};
  if (version < 5 && !c.Fixed(m.name, nameSize[version - 1])) return false;
  uint8_t doubleSided, wireframe;
  float shine[4];
  if (!c.Floats(m.ambient, 3) || !c.Floats(m.diffuse, 3) || !c.Floats(m.specular, 3) || !c.Floats(m.emissive, 3) ||
      !c.Floats(shine, 4) || !c.U8(doubleSided) || !c.U8(wireframe) || !c.Skip(version == 1 ? 22 : 2))
    return false;
  if (version == 5 && (!c.String(m.name) || !c.String(m.shader))) return false;
  m.shine = shine[0], m.shineStrength = shine[1], m.opacity = shine[2], m.refraction = shine[3];
  m.doubleSided = doubleSided != 0;
  m.wireframe = wireframe != 0;
  // Materials are numbered in the order they are read, and layers refer to them by that number.
  a.actor->materials.push_back(std::move(m));
  return true;
}

bool ReadMaterialLayer(ActorLoad &a, Cursor &c, int version) {
  AnimMaterialLayer l{};
  uint8_t mapType;
  uint16_t material;
  if (version == 1 || version == 2) {
    if (!c.Fixed(l.texture, 40)) return false;
  } else if (version == 3) {
    if (!c.Fixed(l.texture, 128)) return false;
  }
  if (!c.U8(mapType) || !c.Skip(1) || !c.U16(material) || !c.F32(l.amount)) return false;
  // Version 1 stores no tiling, and a factor of 0 would flatten the texture coordinates, so the
  // default is 1. Later versions overwrite it.
  l.uTiling = l.vTiling = 1.0f;
  if (version >= 2 && (!c.F32(l.uOffset) || !c.F32(l.vOffset) || !c.F32(l.uTiling) || !c.F32(l.vTiling) ||
                       !c.F32(l.rotation)))
    return false;
  if (version == 4 && !c.String(l.texture)) return false;
  // The layer is added straight to its material, so that material must already have been read.
  if (material >= a.actor->materials.size()) {
    a.imp->Message("Material layer '%s': there is no material %d.", l.texture.c_str(), material);
    return false;
  }
  l.mapType = AnimLayerMapType(mapType);
  a.actor->materials[material].layers.push_back(std::move(l));
  return true;
}

bool ReadLimits(ActorLoad &a, Cursor &c) {
  int32_t node;
  AnimNodeLimits l;
  if (!c.I32(node) || !c.Vec(l.translateMin) || !c.Vec(l.translateMax) || !c.Vec(l.rotateMin) ||
      !c.Vec(l.rotateMax) || !c.Vec(l.scaleMin) || !c.Vec(l.scaleMax))
    return false;
  for (uint8_t &f : l.flags)
    if (!c.U8(f)) return false;
  if (!c.Skip(3)) return false;
  if (!NodeNumber(a, node)) {
    a.imp->Message("Limits of node %d: there is no such node.", node);
    return false;
  }
  // A later chunk for the same node replaces the limits as a whole.
  a.actor->nodes[node].limits = l;
  a.actor->nodes[node].hasLimits = true;
  return true;
}

bool ReadPhysics(ActorLoad &a, Cursor &c) {
  std::string name;
  AnimPhysics ph;
  if (!c.Fixed(name, 40) || !c.F32(ph.sphereRadius) || !c.F32(ph.cylinderRadius) || !c.F32(ph.cylinderHeight) ||
      !c.Floats(ph.box, 3) || !c.F32(ph.mass))
    return false;
  int32_t type;
  if (!c.I32(type)) return false;
  ph.type = type;
  AnimNode *node = a.actor->FindNode(name.c_str());
  // Unlike most readers this one looks up its node by name and reports success when there is none.
  // The physics are dropped, but the chunks after this one are still read. An unsupported type
  // below is treated the same way.
  if (!node) {
    a.imp->Message("Error getting node %s.", name.c_str());
    return true;
  }
  if (type < 0 || type > 2) {
    a.imp->Message("    + Physics object type = %d (unsupported)", type);
    return true;
  }
  node->physics = ph;
  node->hasPhysics = true;
  return true;
}

bool ReadExpressionPart(ActorLoad &a, Cursor &c, int version) {
  AnimExpressionPart e{};
  uint8_t phoneme;
  int32_t lod, deforms, transforms, phonemeSets;
  if (version < 3 && !c.Fixed(e.name, 40)) return false;
  if (!c.F32(e.rangeMin) || !c.F32(e.rangeMax) || !c.I32(lod) || !c.U8(phoneme) || !c.Skip(3) || !c.I32(deforms) ||
      !c.I32(transforms) || !c.I32(phonemeSets))
    return false;
  if (version == 3 && !c.String(e.name)) return false;
  e.lod = lod;
  e.phoneme = phoneme != 0;
  // Least bytes per deform: 40 for the name and 4 for the count in version 1, 8 more for the value
  // range in version 2, and in version 3 a 4-byte text length in place of the name field. A
  // transform is 40 bytes of numbers plus either the 40-byte name or a 4-byte length.
  const size_t deformHead = version == 1 ? 44 : version == 2 ? 52 : 16;
  const size_t transformSize = version == 3 ? 44 : 80;
  if (deforms < 0 || transforms < 0 || phonemeSets < 0 || !c.Fits((uint64_t)deforms, deformHead) ||
      !c.Fits((uint64_t)transforms, transformSize) || !c.Fits((uint64_t)phonemeSets, 4)) {
    a.imp->Message("Expression part '%s': its counts do not fit the chunk.", e.name.c_str());
    return false;
  }
  for (int d = 0; d < deforms; d++) {
    AnimExpressionDeform def;
    int32_t count;
    float dmin = 0, dmax = 0;
    if (version < 3 && !c.Fixed(def.node, 40)) return false;
    if (!c.I32(count)) return false;
    if (version >= 2 && (!c.F32(dmin) || !c.F32(dmax))) return false;
    if (version == 3 && !c.String(def.node)) return false;
    // Per vertex, version 1 has two float vectors and a number (12 + 12 + 4 = 28). Later versions
    // pack these into 6 + 3 + 4 = 13 bytes.
    if (count < 0 || !c.Fits((uint64_t)count, version == 1 ? 28 : 13)) {
      a.imp->Message("Expression part '%s': %d deformed vertices do not fit the chunk.", e.name.c_str(), count);
      return false;
    }
    def.positionDeltas.resize(count);
    def.normalDeltas.resize(count);
    def.vertices.resize(count);
    if (version == 1) {
      for (Vector3 &v : def.positionDeltas)
        if (!c.Vec(v)) return false;
      for (Vector3 &v : def.normalDeltas)
        if (!c.Vec(v)) return false;
    } else {
      // Packed position deltas spread 0 to 65535 evenly over dmin to dmax, with the same range for
      // all three axes. With a range of -1 to 1, a stored 0 gives -1, 13107 gives -0.6 and 65535
      // gives 1.
      const float k = (dmax - dmin) / 65535.0f;
      for (Vector3 &v : def.positionDeltas) {
        uint16_t x, y, z;
        if (!c.U16(x) || !c.U16(y) || !c.U16(z)) return false;
        v = AnimVec(dmin + x * k, dmin + y * k, dmin + z * k);
      }
      for (Vector3 &v : def.normalDeltas) {
        uint8_t x, y, z;
        if (!c.U8(x) || !c.U8(y) || !c.U8(z)) return false;
        // Maps 0 to 255 onto -1 to 1. No byte gives exactly 0: 127 and 128 land about 0.004 to
        // either side of it.
        v = AnimVec(x / 127.5f - 1.0f, y / 127.5f - 1.0f, z / 127.5f - 1.0f);
      }
    }
    // The deltas and vertex numbers are three parallel lists, stored one after the other, so entry
    // i of each belongs to the same vertex. The numbers are not compared with any mesh here.
    for (int &v : def.vertices) {
      int32_t n;
      if (!c.I32(n)) return false;
      v = n;
    }
    // An unknown node earns a message but not a failure. The deform is kept under its name, as are
    // the transforms below.
    if (!a.actor->FindNode(def.node.c_str())) a.imp->Message("Could not get node: %s", def.node.c_str());
    e.deforms.push_back(std::move(def));
  }
  for (int t = 0; t < transforms; t++) {
    AnimExpressionTransform tr;
    if (version < 3 && !c.Fixed(tr.node, 40)) return false;
    if (!c.Vec(tr.position) || !c.Quat(tr.rotation) || !c.Vec(tr.scale)) return false;
    if (version == 3 && !c.String(tr.node)) return false;
    if (!a.actor->FindNode(tr.node.c_str())) a.imp->Message("Could not get node: %s", tr.node.c_str());
    e.transforms.push_back(std::move(tr));
  }
  for (int s = 0; s < phonemeSets; s++) {
    int32_t set;
    if (!c.I32(set)) return false;
    e.phonemeSets.push_back(set);
  }
  a.actor->expressionParts.push_back(std::move(e));
  return true;
}

bool ReadEffectMaterial(ActorLoad &a, Cursor &c, int version) {
  AnimEffectMaterial e;
  int32_t counts[4];
  if (version == 1 && (!c.Fixed(e.name, 40) || !c.Fixed(e.effect, 40))) return false;
  for (int32_t &n : counts)
    if (!c.I32(n)) return false;
  if (version == 2 && (!c.String(e.name) || !c.String(e.effect))) return false;
  // The least each parameter takes: fixed records in version 1, a value and a length in 2.
  static const size_t least[2][4] = {{44, 44, 56, 80}, {8, 8, 20, 8}};
  // Adds up the least size of the four lists, as each could fit alone but not together. Two int
  // and one colour parameter in version 1 need 2 * 44 + 56 = 144 bytes. UINT64_MAX marks a bad
  // count and sticks, so that the test below is sure to fail.
  uint64_t need = 0;
  for (int k = 0; k < 4; k++) {
    if (counts[k] < 0 || !c.Fits((uint64_t)counts[k], least[version - 1][k])) need = UINT64_MAX;
    else if (need != UINT64_MAX) need += (uint64_t)counts[k] * least[version - 1][k];
  }
  if (need > c.left) {
    a.imp->Message("Effect material '%s': its parameters do not fit the chunk.", e.name.c_str());
    return false;
  }
  for (int i = 0; i < counts[0]; i++) {
    std::string name;
    int32_t v;
    // Version 1 has the name before the value, version 2 the value before the name. The float and
    // colour lists below swap in the same way, but bitmaps have the name first in both.
    if (version == 1 ? !(c.Fixed(name, 40) && c.I32(v)) : !(c.I32(v) && c.String(name))) return false;
    e.intParams.emplace_back(name, v);
  }
  for (int i = 0; i < counts[1]; i++) {
    std::string name;
    float v;
    if (version == 1 ? !(c.Fixed(name, 40) && c.F32(v)) : !(c.F32(v) && c.String(name))) return false;
    e.floatParams.emplace_back(name, v);
  }
  for (int i = 0; i < counts[2]; i++) {
    std::string name;
    std::vector<float> v(4);
    if (version == 1 ? !(c.Fixed(name, 40) && c.Floats(v.data(), 4)) : !(c.Floats(v.data(), 4) && c.String(name)))
      return false;
    e.colourParams.emplace_back(name, v);
  }
  for (int i = 0; i < counts[3]; i++) {
    std::string name, value;
    if (version == 1 ? !(c.Fixed(name, 40) && c.Fixed(value, 40)) : !(c.String(name) && c.String(value))) return false;
    e.bitmapParams.emplace_back(name, value);
  }
  a.actor->effectMaterials.push_back(std::move(e));
  return true;
}

bool ReadReposition(ActorLoad &a, Cursor &c, int version) {
  int32_t mask;
  std::string name;
  if (version == 1 ? !(c.Fixed(name, 128) && c.I32(mask)) : !(c.I32(mask) && c.String(name))) return false;
  // Just noted, without looking for the node, which may come in a later chunk. With several such
  // chunks the last one wins.
  a.repositionName = name;
  a.repositionMask = mask;
  a.hasReposition = true;
  return true;
}

// Both files may carry it; only an actor takes its multiplication order.
bool ReadFileInfo(Cursor &c, AnimActor *actor) {
  uint8_t major, minor;
  int32_t order;
  std::string application, source, date;
  if (!c.U8(major) || !c.U8(minor) || !c.Skip(2) || !c.I32(order) || !c.String(application) || !c.String(source) ||
      !c.String(date))
    return false;
  // Any other stored order leaves the actor's own setting as it was. The version bytes and texts
  // are read merely to get past them and to check that they are there.
  if (actor && (order == 0 || order == 1)) actor->multiplicationOrder = order;
  return true;
}

// -1: no reader for this id and version; else whether the reader succeeded.
int ActorChunk(ActorLoad &a, Cursor &c, int id, int version) {
  // The version ranges guard the readers, which treat the highest version as their final else or
  // index tables with version - 1. Widening a range without extending its reader would misread the
  // chunk, whereas -1 merely skips it.
  switch (id) {
    case ANIM_CHUNK_NODE:
      return version >= 1 && version <= 3 ? ReadNode(a, c, version) : -1;
    case ANIM_CHUNK_MESH:
      return version >= 1 && version <= 3 ? ReadMesh(a, c, version) : -1;
    case ANIM_CHUNK_SKINNING:
      return version == 1 ? ReadSkinning(a, c) : -1;
    case ANIM_CHUNK_MATERIAL:
      return version >= 1 && version <= 5 ? ReadMaterial(a, c, version) : -1;
    case ANIM_CHUNK_MATERIALLAYER:
      return version >= 1 && version <= 4 ? ReadMaterialLayer(a, c, version) : -1;
    case ANIM_CHUNK_LIMIT:
      return version == 1 ? ReadLimits(a, c) : -1;
    case ANIM_CHUNK_PHYSICS:
      return version == 1 ? ReadPhysics(a, c) : -1;
    case ANIM_CHUNK_EXPRESSIONPART:
      return version >= 1 && version <= 3 ? ReadExpressionPart(a, c, version) : -1;
    case ANIM_CHUNK_EFFECTMATERIAL:
      return version >= 1 && version <= 2 ? ReadEffectMaterial(a, c, version) : -1;
    case ANIM_CHUNK_REPOSITIONNODE:
      return version >= 1 && version <= 2 ? ReadReposition(a, c, version) : -1;
    case ANIM_CHUNK_FILEINFO:
      return version == 1 ? ReadFileInfo(c, a.actor) : -1;
    default:
      return -1;
  }
}

bool ReadMotionPart(MotionLoad &m, Cursor &c, int version) {
  MotionPart p;
  // Defaults for what a version lacks: version 1 has no bind pose, so that stays at no offset, no
  // turn and a scale of 1.
  p.interpolation[0] = p.interpolation[1] = p.interpolation[2] = 0;
  p.bindPosition = p.posePosition = AnimVec(0, 0, 0);
  p.bindRotation = p.poseRotation = AnimQuatIdentity();
  p.bindScale = p.poseScale = AnimVec(1, 1, 1);
  bool ok;
  if (version == 1) {
    ok = c.Fixed(p.name, 40) && c.Vec(p.posePosition) && c.Quat(p.poseRotation) && c.Vec(p.poseScale);
  } else {
    ok = (version == 3 || c.Fixed(p.name, 128)) && c.Vec(p.posePosition) && c.Quat(p.poseRotation) &&
         c.Vec(p.poseScale) && c.Vec(p.bindPosition) && c.Quat(p.bindRotation) && c.Vec(p.bindScale) &&
         (version != 3 || c.String(p.name));
  }
  if (!ok) return false;
  m.motion->parts.push_back(std::move(p));
  // Set after the part is stored, so the key tracks that follow go to this part until the next one
  // is read.
  m.lastPart = (int)m.motion->parts.size() - 1;
  return true;
}

bool ReadKeyTrack(MotionLoad &m, Cursor &c) {
  int32_t count;
  uint8_t interpolation, type;
  if (!c.I32(count) || !c.U8(interpolation) || !c.U8(type) || !c.Skip(2)) return false;
  if (m.lastPart < 0) {
    m.imp->Message("Can't get last motion part.");
    return false;
  }
  MotionPart &part = m.motion->parts[m.lastPart];
  // The track type is a letter in the file, and the slot is its index in the part's interpolation
  // array.
  const int slot = type == 'P' ? 0 : type == 'R' ? 1 : type == 'S' ? 2 : -1;
  if (slot < 0) {
    m.imp->Message("Key track of '%s': unknown track type %d.", part.name.c_str(), type);
    return false;
  }
  // A key is a 4-byte time and its value: a quaternion of 16 bytes or a vector of 12.
  const size_t keySize = slot == 1 ? 20 : 16;
  if (count < 0 || !c.Fits((uint64_t)count, keySize)) {
    m.imp->Message("Key track of '%s': %d keys do not fit the chunk.", part.name.c_str(), count);
    return false;
  }
  part.interpolation[slot] = (char)interpolation;
  m.imp->Message("Key track of '%s': %d %c keys, interpolation %d.", part.name.c_str(), count, type, interpolation);
  float previous = -INFINITY;
  std::vector<AnimVectorKey> vectors;
  std::vector<AnimRotationKey> rotations;
  for (int k = 0; k < count; k++) {
    float time;
    if (!c.F32(time)) return false;
    // Equal times are allowed. The negated comparison also refuses NaN, which would compare false
    // either way, and the finite test stops infinities.
    if (!(time >= previous) || !std::isfinite(time)) {
      m.imp->Message("Key track of '%s': key %d is not in ascending time.", part.name.c_str(), k);
      return false;
    }
    previous = time;
    if (slot == 1) {
      AnimRotationKey key{time, {}};
      if (!c.Quat(key.value)) return false;
      rotations.push_back(key);
    } else {
      AnimVectorKey key{time, {}};
      if (!c.Vec(key.value)) return false;
      vectors.push_back(key);
    }
  }
  // The keys reach the part only when all of them were read, and a second track of the same type
  // replaces the first.
  if (slot == 0) part.positionKeys = std::move(vectors);
  else if (slot == 1) part.rotationKeys = std::move(rotations);
  else part.scaleKeys = std::move(vectors);
  return true;
}

bool ReadMotionEvent(MotionLoad &m, Cursor &c, int version) {
  MotionEvent e;
  // Both layouts hold the same three values, but the time comes last in version 1 and first in
  // version 2.
  const bool ok = version == 1 ? c.Fixed(e.type, 32) && c.Fixed(e.parameters, 352) && c.F32(e.time)
                               : c.F32(e.time) && c.String(e.type) && c.String(e.parameters);
  if (!ok) return false;
  m.motion->events.push_back(std::move(e));
  return true;
}

bool ReadExpressionMotionPart(MotionLoad &m, Cursor &c, int version) {
  MotionExpressionPart e;
  int32_t count;
  if (version == 1 ? !(c.Fixed(e.name, 40) && c.I32(count)) : !(c.I32(count) && c.String(e.name))) return false;
  if (count < 0 || !c.Fits((uint64_t)count, 8)) {
    m.imp->Message("Expression motion part '%s': %d keys do not fit the chunk.", e.name.c_str(), count);
    return false;
  }
  for (int k = 0; k < count; k++) {
    float time;
    int32_t weight;
    if (!c.F32(time) || !c.I32(weight)) return false;
    // Scales 0 to 65535 down to 0 to 255, and the cast below cuts off the fraction: 32768 gives
    // about 127.5, kept as 127. Values outside the range are clamped first, as converting them to
    // a byte would be undefined.
    double w = weight / 65535.0 * 255.0;
    w = w < 0 ? 0 : w > 255 ? 255 : w;
    e.keyTimes.push_back(time);
    e.keyWeights.push_back((uint8_t)w);
  }
  m.motion->expressionParts.push_back(std::move(e));
  return true;
}

bool ReadPhonemeData(MotionLoad &m, Cursor &c, int version) {
  int32_t first, count;
  if (!c.I32(first) || !c.I32(count)) return false;
  if (count < 0 || !c.Fits((uint64_t)count, 8)) {
    m.imp->Message("Phoneme data: %d keys do not fit the chunk.", count);
    return false;
  }
  if (version == 2) return c.Skip((size_t)count * 8);  // read past, not kept
  const int32_t phonemes = first;
  // In version 1 the first number counts the phoneme names, each 40 bytes. Names and keys are
  // checked together, since either list might fit by itself but not both: 3 names and 10 keys need
  // 120 + 80 = 200 bytes.
  if (phonemes < 0 || !c.Fits((uint64_t)phonemes, 40) || (uint64_t)phonemes * 40 + (uint64_t)count * 8 > c.left) {
    m.imp->Message("Phoneme data: %d phonemes do not fit the chunk.", phonemes);
    return false;
  }
  SkeletalMotion *motion = m.motion;
  // A further chunk replaces the earlier phonemes. The keys refer to names by index, so the two
  // lists must be cleared together.
  motion->phonemeNames.clear();
  motion->phonemeKeys.clear();
  for (int i = 0; i < phonemes; i++) {
    std::string name;
    if (!c.Fixed(name, 40)) return false;
    motion->phonemeNames.push_back(name);
  }
  for (int k = 0; k < count; k++) {
    float time;
    int32_t packed;
    if (!c.F32(time) || !c.I32(packed)) return false;
    // The low byte is the phoneme's index and the byte above it is the key's second value; the
    // upper half is ignored. A packed 0x8003 means phoneme 3 with the value 128.
    const int index = packed & 0xff;
    if (index >= phonemes) {
      m.imp->Message("Phoneme data: key %d names phoneme %d of %d.", k, index, phonemes);
      return false;
    }
    motion->phonemeKeys.push_back(MotionPhonemeKey{time, (uint8_t)index, (uint8_t)((packed >> 8) & 0xff)});
  }
  return true;
}

int MotionChunk(MotionLoad &m, Cursor &c, int id, int version) {
  switch (id) {
    case ANIM_CHUNK_MOTIONPART:
      return version >= 1 && version <= 3 ? ReadMotionPart(m, c, version) : -1;
    case ANIM_CHUNK_KEYTRACK:
      return version == 1 ? ReadKeyTrack(m, c) : -1;
    case ANIM_CHUNK_EXPRESSIONMOTIONPART:
      return version >= 1 && version <= 2 ? ReadExpressionMotionPart(m, c, version) : -1;
    case ANIM_CHUNK_PHONEMEMOTIONDATA:
      return version >= 1 && version <= 2 ? ReadPhonemeData(m, c, version) : -1;
    case ANIM_CHUNK_MOTIONEVENT:
      return version >= 1 && version <= 2 ? ReadMotionEvent(m, c, version) : -1;
    case ANIM_CHUNK_FILEINFO:
      return version == 1 ? ReadFileInfo(c, nullptr) : -1;
    case ANIM_CHUNK_NODE:
    case ANIM_CHUNK_MESH:
    case ANIM_CHUNK_SKINNING:
    case ANIM_CHUNK_MATERIAL:
    case ANIM_CHUNK_MATERIALLAYER:
    case ANIM_CHUNK_LIMIT:
    case ANIM_CHUNK_PHYSICS:
    case ANIM_CHUNK_EXPRESSIONPART:
    case ANIM_CHUNK_EFFECTMATERIAL:
    case ANIM_CHUNK_REPOSITIONNODE:
      // These ids are known but belong to actors. Returning 0 instead of -1 makes the chunk a
      // failure that ends the reading, not one to skip.
      m.imp->Message("Passed motion seems to be not valid!");
      return 0;
    default:
      return -1;
  }
}

// The header: 0 when it is not of the wanted kind, else the bytes it takes. An actor wants
// LMA with the actor flag set or FXA; a motion LMA with the flag clear or FXM.
size_t ReadHeader(const uint8_t *data, size_t size, bool actor, AnimLoadReport &r) {
  // The major version must be 1 and sits in byte 4, followed by the minor version and the actor
  // flag. Matching the flag keeps a motion from being loaded as an actor and the reverse.
  if (size >= 7 && memcmp(data, "LMA ", 4) == 0 && data[4] == 1 && (data[6] != 0) == actor) {
    r.form = ANIM_FORM_LMA, r.major = data[4], r.minor = data[5];
    return 7;
  }
  // Here the four letters themselves tell an actor from a motion, so there is no flag and the
  // chunks begin one byte earlier.
  if (size >= 6 && memcmp(data, actor ? "FXA " : "FXM ", 4) == 0 && data[4] == 1) {
    r.form = actor ? ANIM_FORM_FXA : ANIM_FORM_FXM, r.major = data[4], r.minor = data[5];
    return 6;
  }
  return 0;
}

// Reads the chunks after the header; reader(id, version, cursor) as ActorChunk.
template <typename Reader> void ReadChunks(AnimImporter &imp, const uint8_t *p, size_t left, Reader reader) {
  // Files of minor version 0 have chunk headers of id and size alone, and their chunks count as
  // version 1. Others add a 4-byte version. This relies on ReadHeader having filled the report
  // already.
  const size_t headerSize = imp.report.minor == 0 ? 8 : 12;
  while (left >= headerSize) {
    Cursor h{p, left};
    int32_t id, size, version = 1;
    // The results need no test, because the loop condition has made sure that a full header is
    // left.
    h.I32(id), h.I32(size);
    if (headerSize == 12) h.I32(version);
    p = h.p, left = h.left;
    // Has to come before the comparison below, where a negative size cast to size_t would turn
    // into a huge number.
    if (size < 0 || version < 0) {
      imp.report.chunks.push_back(AnimChunkReport{id, version, size, ANIM_CHUNK_FAILED});
      imp.Message(headerSize == 8 ? "Chunk has a negative size. Returning."
                                  : "Chunk has a negative size or version number. Returning.");
      return;
    }
    if ((size_t)size > left) {
      imp.report.chunks.push_back(AnimChunkReport{id, version, size, ANIM_CHUNK_FAILED});
      imp.Message("Chunk (ID=%d  Size=%d bytes) runs past the end of the file (%d bytes left).", id, size, (int)left);
      return;
    }
    Cursor c{p, (size_t)size};
    const int result = reader(c, id, version);
    // Moves on by the stated size, not by what the reader used, so bytes it left unread do not
    // upset the next chunk. With 12-byte headers and a size of 20, the next header starts 32 bytes
    // after this one.
    p += size, left -= size;
    if (result < 0) {
      imp.report.chunks.push_back(AnimChunkReport{id, version, size, ANIM_CHUNK_SKIPPED});
      imp.Message("Importer::ProcessChunk() - Unknown chunk (ID=%d  Size=%d bytes), skipping...", id, size);
      continue;
    }
    imp.report.chunks.push_back(AnimChunkReport{id, version, size, result ? ANIM_CHUNK_READ : ANIM_CHUNK_FAILED});
    // A reader that failed may have found damage or a reference to something absent, and later
    // chunks could build on what it did not deliver. An unknown chunk above is passed over
    // instead.
    if (!result) {
      imp.Message("Chunk (ID=%d  Version=%d  Size=%d bytes) could not be read; reading ends.", id, version, size);
      return;
    }
  }
  if (left > 0) imp.Message("%d bytes after the last chunk are ignored.", (int)left);
}

}  // namespace

void AnimLoadReport::Clear() {
  form = ANIM_FORM_NONE;
  major = minor = 0;
  chunks.clear();
  messages.clear();
}

int AnimLayerMapType(int stored) {
  // The table is indexed by the stored number: 4 becomes 10, for example. No entry is 0, so 0
  // stands clearly for a number outside 0 to 11.
  static const int kCodes[12] = {1, 2, 3, 5, 10, 11, 4, 6, 12, 7, 8, 9};
  return stored >= 0 && stored < 12 ? kCodes[stored] : 0;
}

void AnimImporter::Message(const char *format, ...) {
  // Longer texts are cut to 599 characters and a terminating zero.
  char text[600];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  report.messages.push_back(text);
  // The message is kept in the report in every phase, but traced only outside PHASE_RUN.
  if (game.phase != PHASE_RUN) TRACE(2, "%s", text);
}

AnimActor *AnimImporter::LoadActorFromMemory(const uint8_t *data, size_t size, const char *name) {
  report.Clear();
  const size_t header = data ? ReadHeader(data, size, true, report) : 0;
  if (!header) {
    Message("Invalid actor file header.");
    return nullptr;
  }
  // Owned here while it is being filled; release at the end passes ownership to the caller.
  std::unique_ptr<AnimActor> actor(new AnimActor);
  actor->name = name ? name : "";
  ActorLoad load{this, actor.get(), std::string(), 0, false};
  ReadChunks(*this, data + header, size - header,
             [&load](Cursor &c, int id, int version) { return ActorChunk(load, c, id, version); });
  // Runs even when the chunks ended in a failure, so a returned actor may be incomplete. A caller
  // who cares must look for ANIM_CHUNK_FAILED in the report.
  actor->FinishLoading(report.messages, load.repositionName, load.repositionMask, load.hasReposition);
  return actor.release();
}

SkeletalMotion *AnimImporter::LoadMotionFromMemory(const uint8_t *data, size_t size, const char *name) {
  report.Clear();
  const size_t header = data ? ReadHeader(data, size, false, report) : 0;
  if (!header) {
    Message("Invalid motion file header.");
    return nullptr;
  }
  SkeletalMotion *motion = new SkeletalMotion;
  motion->name = name ? name : "";
  MotionLoad load{this, motion, -1};
  ReadChunks(*this, data + header, size - header,
             [&load](Cursor &c, int id, int version) { return MotionChunk(load, c, id, version); });
  // Has to wait until all parts and tracks have been read. As with actors, the motion is returned
  // even if a chunk failed, and the caller owns it.
  motion->UpdateMaxTime();
  return motion;
}

AnimActor *AnimImporter::LoadActor(const char *path, const char *name, int) {
  // The block is needed only during the call and freed on return, as the readers copy the numbers
  // and texts they keep.
  std::unique_ptr<FileBlock> file(path ? Engine::LoadFile(path) : nullptr);
  if (!file) {
    // Loading from memory clears the report itself, but this path never gets there, so messages
    // from the previous load would remain.
    report.Clear();
    Message("Failed open the file '%s' for actor '%s', actor not loaded!", path ? path : "", name ? name : "");
    return nullptr;
  }
  AnimActor *actor = LoadActorFromMemory(file->data, file->size, name);
  if (!actor) Message("Failed to load actor '%s' from file '%s'", name ? name : "", path);
  return actor;
}

SkeletalMotion *AnimImporter::LoadMotion(const char *path, const char *name) {
  std::unique_ptr<FileBlock> file(path ? Engine::LoadFile(path) : nullptr);
  if (!file) {
    report.Clear();
    Message("Failed open the file '%s' for motion '%s', motion not loaded!", path ? path : "", name ? name : "");
    return nullptr;
  }
  SkeletalMotion *motion = LoadMotionFromMemory(file->data, file->size, name);
  // Added after the load has cleared the report, so it follows the message that gives the cause.
  if (!motion) Message("Failed to load motion '%s' from file '%s'", name ? name : "", path);
  return motion;
}

AnimImporter *GetAnimationImporter() {
  // One importer for all callers, made on the first call and not theirs to delete. The next load
  // through it overwrites the report, so read that first.
  static AnimImporter importer;
  return &importer;
}

}  // namespace ktrn
