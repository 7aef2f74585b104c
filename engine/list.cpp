#include "list.h"

#include <cstdlib>

#include "str.h"

void PtrFreeBlock(void *item) { free(item); }

static void DestroyDynString(void *item) { delete static_cast<DynString *>(item); }

PtrList::PtrList(PtrItemDestroy destroyItem)
    : head(nullptr), tail(nullptr), cursor(nullptr), count(0), destroy(destroyItem) {}

PtrList::~PtrList() { Clear(); }

bool PtrList::Append(void *item, bool owned) {
  if (!item) return false;
  PtrListNode *node = new PtrListNode{item, nullptr, (uint8_t)(owned ? 1 : 0)};
  if (!head) {
    head = tail = cursor = node;
  } else {
    tail->next = node;
    tail = node;
  }
  ++count;
  return true;
}

bool PtrList::Prepend(void *item, bool owned) {
  if (!item) return false;
  PtrListNode *node = new PtrListNode{item, head, (uint8_t)(owned ? 1 : 0)};
  if (!head) tail = cursor = node;
  head = node;
  ++count;
  return true;
}

bool PtrList::Remove(void *item, bool deleteItem) {
  if (!item) return false;
  PtrListNode *prev = nullptr;
  PtrListNode *node = head;
  while (node && node->item != item) {
    prev = node;
    node = node->next;
  }
  if (!node) return false;
  if (cursor == node) cursor = node->next;
  if (prev) prev->next = node->next;
  else head = node->next;
  if (tail == node) tail = prev;
  --count;
  if (!deleteItem) node->owned = 0;
  if (node->owned && destroy) destroy(node->item);
  delete node;
  return true;
}

void PtrList::Clear() {
  PtrListNode *node = head;
  while (node) {
    PtrListNode *next = node->next;
    if (node->owned && destroy) destroy(node->item);
    delete node;
    node = next;
  }
  head = tail = cursor = nullptr;
  count = 0;
}

void *PtrList::MoveFirst() {
  cursor = head;
  return cursor ? cursor->item : nullptr;
}

void *PtrList::MoveNext() {
  if (cursor) cursor = cursor->next;
  return cursor ? cursor->item : nullptr;
}

void *PtrList::MoveTo(int32_t index) {
  cursor = nullptr;
  if (index < 0 || index >= count) return nullptr;
  PtrListNode *node = head;
  for (int32_t i = 0; node && i < index; ++i) node = node->next;
  cursor = node;
  return node ? node->item : nullptr;
}

void *PtrList::ItemAt(int32_t index) const {
  if (index < 0 || index >= count) return nullptr;
  PtrListNode *node = head;
  for (int32_t i = 0; node && i < index; ++i) node = node->next;
  return node ? node->item : nullptr;
}

bool PtrList::Contains(const void *item) const {
  for (PtrListNode *node = head; node; node = node->next)
    if (node->item == item) return true;
  return false;
}

PtrDList::PtrDList(PtrItemDestroy destroyItem)
    : head(nullptr), tail(nullptr), cursor(nullptr), count(0), destroy(destroyItem) {}

PtrDList::~PtrDList() { Clear(); }

bool PtrDList::Append(void *item, bool owned) {
  if (!item) return false;
  PtrDListNode *node = new PtrDListNode{item, nullptr, tail, (uint8_t)(owned ? 1 : 0)};
  if (!head) {
    head = tail = cursor = node;
  } else {
    tail->next = node;
    tail = node;
  }
  ++count;
  return true;
}

bool PtrDList::Remove(void *item, bool deleteItem) {
  if (!item) return false;
  PtrDListNode *node = head;
  while (node && node->item != item) node = node->next;
  if (!node) return false;
  if (cursor == node) cursor = node->next;
  if (node->previous) node->previous->next = node->next;
  else head = node->next;
  if (node->next) node->next->previous = node->previous;
  else tail = node->previous;
  --count;
  if (!deleteItem) node->owned = 0;
  if (node->owned && destroy) destroy(node->item);
  delete node;
  return true;
}

void PtrDList::Clear() {
  PtrDListNode *node = head;
  while (node) {
    PtrDListNode *next = node->next;
    if (node->owned && destroy) destroy(node->item);
    delete node;
    node = next;
  }
  head = tail = cursor = nullptr;
  count = 0;
}

void *PtrDList::MoveFirst() {
  cursor = head;
  return cursor ? cursor->item : nullptr;
}

void *PtrDList::MoveLast() {
  cursor = tail;
  return cursor ? cursor->item : nullptr;
}

void *PtrDList::MoveNext() {
  if (cursor) cursor = cursor->next;
  return cursor ? cursor->item : nullptr;
}

void *PtrDList::MovePrevious() {
  if (cursor) cursor = cursor->previous;
  return cursor ? cursor->item : nullptr;
}

void *PtrDList::MoveTo(int32_t index) {
  cursor = nullptr;
  if (index < 0 || index >= count) return nullptr;
  PtrDListNode *node = head;
  for (int32_t i = 0; node && i < index; ++i) node = node->next;
  cursor = node;
  return node ? node->item : nullptr;
}

void *PtrDList::ItemAt(int32_t index) const {
  if (index < 0 || index >= count) return nullptr;
  PtrDListNode *node = head;
  for (int32_t i = 0; node && i < index; ++i) node = node->next;
  return node ? node->item : nullptr;
}

StringList::StringList() : PtrList(DestroyDynString) {}

DynString *StringList::AppendCopy(const char *text) {
  if (!text) return nullptr;
  DynString *s = new DynString(text);
  Append(s, true);
  return s;
}

DynString *StringList::FindNoCase(const char *text) const {
  if (!text) return nullptr;
  for (PtrListNode *node = head; node; node = node->next) {
    DynString *s = static_cast<DynString *>(node->item);
    if (CompareNoCase(s->Get(), text) == 0) return s;
  }
  return nullptr;
}
