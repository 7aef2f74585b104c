// Named-node tree documents: lines "name = value" nested in braces, "//" comments. One tree
// can hold several files, remembers which file each top-level node came from and can drop one
// file's nodes again. Top-level nodes sit in nine hash buckets; children are found by walking.
// Names compare without regard to case.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/list.h"
#include "engine/str.h"

class DataFile;

#define DATATREE_BUCKETS 9
#define DATATREE_LINE_SIZE 513  // 512 characters and the terminator

class DataTreeNode {
public:
  DataTreeNode *parent;           // null at the top level
  DataTreeNode *nextSibling;      // same parent, or same bucket at the top level
  DataTreeNode *firstChild;
  DynString name;
  DynString value;                // no buffer when the node has no value
  int32_t fileId;                 // -1 when unknown; children take their parent's
  DataTreeNode *previousSibling;  // null for the first of a chain
  DataTreeNode *lastChild;        // the end of the children, where the next one is appended

  explicit DataTreeNode(DataTreeNode *parent);
  DataTreeNode(const DataTreeNode &) = delete;
  DataTreeNode &operator=(const DataTreeNode &) = delete;

  const char *GetName() const { return name.Get(); }
  const char *GetValue() const { return value.Get(); }
  void SetValue(const char *text);  // null or "" leaves the node without a value
  bool HasValue() const { return !value.IsEmpty(); }
  int ChildCount() const;
  DataTreeNode *Child(int index) const;  // null past the end; a negative index gives the first
  DataTreeNode *FindChild(const char *name) const;  // first of that name, or null
};

class DataTree {
public:
  DataTreeNode *buckets[DATATREE_BUCKETS];
  DataTreeNode *bucketTails[DATATREE_BUCKETS];  // the last node of each chain: appending is one step
  PtrList files;      // owned file records: name and id
  int32_t fileCount;  // the next id to give

  DataTree();
  ~DataTree();
  DataTree(const DataTree &) = delete;
  DataTree &operator=(const DataTree &) = delete;

  // Reads a document under parent (null: the top level). True when a line was read.
  bool Load(const char *fileName, DataTreeNode *parent);
  DataTreeNode *Find(const char *name) const;   // first top-level node of that name
  const char *GetValue(const char *name) const;  // its value ("" without one); null without node
  // Adds a node at the end of its chain. Name and value are cleaned as document lines are; a
  // top-level node's file id comes from fileName. Null for a null name.
  DataTreeNode *AddNode(const char *name, const char *value, const char *fileName, DataTreeNode *parent);
  void RemoveNode(DataTreeNode *node);  // unlinks it and frees it with its subtree
  bool Unload(const char *fileName);    // true when top-level nodes of that file went
  void RegisterFile(const DataFile &file);
  int32_t FileId(const char *fileName);  // registers unknown names; -1 for null
  void Clear();                          // frees every node and the file list; stays usable

  static int Hash(const char *name);  // bucket 0..8; -1 for null
  // Blanks (codes 0..32) at both ends and everything from the first "//" dropped; false when
  // nothing is left. The result is cut to fit destSize.
  static bool CleanLine(const char *source, char *dest, size_t destSize);

private:
  int32_t FindFileId(const char *fileName);  // -1 when not registered
};
