#include "engine/datatree.h"

#include <cstring>
#include <string>
#include <vector>

#include "engine/datafile.h"
#include "engine/engine.h"
#include "engine/filehelp.h"

struct DataTreeFile {
  DynString name;
  int32_t id;
};

// ---- Cleaning ----

static inline bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

// The cleaned part of [text, text + length): *start and the length left.
static size_t CleanRange(const char *text, size_t length, size_t *start) {
  size_t b = 0;
  while (b < length && IsBlank(text[b])) b++;
  // The comment starts at the first "//": found by looking for slashes only.
  size_t e = b;
  for (;;) {
    const void *slash = e < length ? memchr(text + e, '/', length - e) : nullptr;
    if (!slash) {
      e = length;
      break;
    }
    e = (size_t)(static_cast<const char *>(slash) - text);
    if (e + 1 < length && text[e + 1] == '/') break;
    e++;
  }
  while (e > b && IsBlank(text[e - 1])) e--;
  *start = b;
  return e - b;
}

// The cleaned text, terminated: in the caller's buffer when it fits (as every document line
// does), else in the string.
static const char *Cleaned(const char *text, char (&small)[DATATREE_LINE_SIZE], std::string &large) {
  size_t start;
  const size_t n = CleanRange(text, strlen(text), &start);
  if (n < sizeof small) {
    memcpy(small, text + start, n);
    small[n] = 0;
    return small;
  }
  large.assign(text + start, n);
  return large.c_str();
}

bool DataTree::CleanLine(const char *source, char *dest, size_t destSize) {
  if (!dest || destSize == 0) return false;
  dest[0] = 0;
  if (!source) return false;
  size_t start;
  size_t n = CleanRange(source, strlen(source), &start);
  if (n >= destSize) n = destSize - 1;
  memcpy(dest, source + start, n);
  dest[n] = 0;
  return n > 0;
}

// ---- Nodes ----

DataTreeNode::DataTreeNode(DataTreeNode *p)
    : parent(p), nextSibling(nullptr), firstChild(nullptr), fileId(-1), previousSibling(nullptr), lastChild(nullptr) {}

void DataTreeNode::SetValue(const char *text) {
  if (text && *text)
    value.Assign(text);
  else if (value.text)
    value.text[0] = 0;
}

int DataTreeNode::ChildCount() const {
  int n = 0;
  for (DataTreeNode *c = firstChild; c; c = c->nextSibling) n++;
  return n;
}

DataTreeNode *DataTreeNode::Child(int index) const {
  DataTreeNode *c = firstChild;
  for (int i = 0; c && i < index; i++) c = c->nextSibling;
  return c;
}

DataTreeNode *DataTreeNode::FindChild(const char *n) const {
  if (!n) return nullptr;
  for (DataTreeNode *c = firstChild; c; c = c->nextSibling)
    if (CompareNoCase(c->name.Get(), n) == 0) return c;
  return nullptr;
}

// Frees a chain of siblings with all their descendants. Children are spliced into the chain
// instead of recursing, so any depth of nesting is freed without deep calls.
static void FreeChain(DataTreeNode *n) {
  while (n) {
    if (n->firstChild) {
      n->lastChild->nextSibling = n->nextSibling;
      n->nextSibling = n->firstChild;
      n->firstChild = n->lastChild = nullptr;
    }
    DataTreeNode *next = n->nextSibling;
    delete n;
    n = next;
  }
}

// ---- Tree ----

DataTree::DataTree() : buckets(), bucketTails(), files(PtrDelete<DataTreeFile>), fileCount(0) {}

DataTree::~DataTree() { Clear(); }

void DataTree::Clear() {
  for (int b = 0; b < DATATREE_BUCKETS; ++b) {
    FreeChain(buckets[b]);
    buckets[b] = bucketTails[b] = nullptr;
  }
  files.Clear();
  fileCount = 0;
}

int DataTree::Hash(const char *name) {
  if (!name) return -1;
  size_t n = strlen(name);
  if (n == 0) return 0;
  // Bytes are taken unsigned, so every name, accented ones included, has a bucket.
  auto code = [&](size_t i) -> long {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    return c;
  };
  long sum = code(0) + 11 * code(n / 6) + 945 * code(n / 2) + 10097 * code(n - 1);
  return static_cast<int>(sum % DATATREE_BUCKETS);
}

DataTreeNode *DataTree::Find(const char *name) const {
  int b = Hash(name);
  if (b < 0 || b >= DATATREE_BUCKETS) return nullptr;
  for (DataTreeNode *n = buckets[b]; n; n = n->nextSibling)
    if (CompareNoCase(n->name.Get(), name) == 0) return n;
  return nullptr;
}

const char *DataTree::GetValue(const char *name) const {
  DataTreeNode *n = Find(name);
  return n ? n->GetValue() : nullptr;
}

int32_t DataTree::FileId(const char *fileName) {
  if (!fileName) return -1;
  int32_t known = FindFileId(fileName);
  if (known >= 0) return known;
  DataTreeFile *f = new DataTreeFile;
  f->name.Assign(fileName);
  f->id = fileCount++;
  files.Append(f, true);
  return f->id;
}

void DataTree::RegisterFile(const DataFile &file) { FileId(file.name.Get()); }

DataTreeNode *DataTree::AddNode(const char *name, const char *value, const char *fileName, DataTreeNode *parent) {
  if (!name) return nullptr;
  // Cleaned on the stack: a load adds a node per line, and two strings more per node would be
  // most of its allocations.
  char nameBuffer[DATATREE_LINE_SIZE], valueBuffer[DATATREE_LINE_SIZE];
  std::string longName, longValue;
  const char *cleanName = Cleaned(name, nameBuffer, longName);
  const char *cleanValue = value ? Cleaned(value, valueBuffer, longValue) : "";
  int b = Hash(cleanName);
  if (b < 0 || b >= DATATREE_BUCKETS) return nullptr;

  DataTreeNode *node = new DataTreeNode(parent);
  node->fileId = parent ? parent->fileId : FileId(fileName);
  node->name.Assign(cleanName);
  if (cleanValue[0]) node->value.Assign(cleanValue);

  // Appended at the end the chain remembers, so a node with many siblings costs no walk.
  DataTreeNode *&head = parent ? parent->firstChild : buckets[b];
  DataTreeNode *&tail = parent ? parent->lastChild : bucketTails[b];
  node->previousSibling = tail;
  if (tail)
    tail->nextSibling = node;
  else
    head = node;
  tail = node;
  return node;
}

void DataTree::RemoveNode(DataTreeNode *node) {
  if (!node) return;
  const int b = Hash(node->name.Get());
  const bool inBucket = !node->parent && b >= 0 && b < DATATREE_BUCKETS;
  if (node->previousSibling) {
    node->previousSibling->nextSibling = node->nextSibling;
  } else if (node->parent) {
    node->parent->firstChild = node->nextSibling;
  } else if (inBucket && buckets[b] == node) {
    buckets[b] = node->nextSibling;
  }
  if (node->nextSibling) {
    node->nextSibling->previousSibling = node->previousSibling;
  } else if (node->parent) {
    if (node->parent->lastChild == node) node->parent->lastChild = node->previousSibling;
  } else if (inBucket && bucketTails[b] == node) {
    bucketTails[b] = node->previousSibling;
  }
  node->nextSibling = nullptr;
  node->previousSibling = nullptr;
  FreeChain(node);
}

int32_t DataTree::FindFileId(const char *fileName) {
  if (!fileName) return -1;
  for (void *item = files.MoveFirst(); item; item = files.MoveNext()) {
    DataTreeFile *f = static_cast<DataTreeFile *>(item);
    if (CompareNoCase(f->name.Get(), fileName) == 0) return f->id;
  }
  return -1;
}

bool DataTree::Unload(const char *fileName) {
  if (!fileName) return false;
  // Loaded files are registered under the escaped name their data file opened.
  int32_t id = FindFileId(fileName);
  if (id < 0) {
    char escaped[1024];
    id = FileId(EscapePathName(fileName, escaped, sizeof escaped) ? escaped : fileName);
  }
  bool removed = false;
  for (DataTreeNode *&head : buckets) {
    DataTreeNode *n = head;
    while (n) {
      DataTreeNode *next = n->nextSibling;
      if (n->fileId == id) {
        RemoveNode(n);
        removed = true;
      }
      n = next;
    }
  }
  return removed;
}

bool DataTree::Load(const char *fileName, DataTreeNode *parent) {
  DataFile file;
  if (!fileName || !file.OpenRead(fileName, 1)) return false;
  RegisterFile(file);
  const char *registered = file.name.Get();

  // One level per open block: its parent and the node added last in it. A block opened where
  // nothing was added yet takes its nodes to the top level.
  struct Level {
    DataTreeNode *parent;
    DataTreeNode *last;
  };
  std::vector<Level> levels;
  levels.push_back({parent, nullptr});
  // The nodes added directly under the parent: a load that fails takes them back again, and
  // with them everything it added below them.
  std::vector<DataTreeNode *> added;
  bool readAny = false;
  char line[DATATREE_LINE_SIZE];
  char clean[DATATREE_LINE_SIZE];
  while (file.ReadLine(line, sizeof line)) {
    readAny = true;
    if (!CleanLine(line, clean, sizeof clean)) continue;
    if (clean[0] == '{') {
      levels.push_back({levels.back().last, nullptr});
    } else if (clean[0] == '}') {
      levels.pop_back();
      if (levels.empty()) break;  // a close without an open block ends the document
    } else {
      char *equals = strchr(clean, '=');
      const char *value = nullptr;
      if (equals) {
        *equals = 0;
        value = equals + 1;
      }
      DataTreeNode *node = AddNode(clean, value, registered, levels.back().parent);
      if (node) levels.back().last = node;
      if (node && (node->parent == parent || !node->parent)) added.push_back(node);
    }
  }
  if (file.ReadFailed()) {
    for (DataTreeNode *node : added) RemoveNode(node);
    SetEngineError(ENGINE_FAILURE, "Cannot load %s: %s", registered, file.failReason);
    return false;
  }
  file.Close();
  return readAny;
}
