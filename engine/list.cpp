/*
 * Keeps pointers in singly and doubly linked lists that share template helpers for lookup, linking
 * at the end and freeing, plus a string list built on the singly linked one. Each node records
 * whether the list owns its item, and the list's destroy function runs only for owned items.
 * Walking goes through one cursor stored in the list, so two nested walks of the same list disturb
 * each other. A null answer means there is no current item, which is why null items are refused.
 */
#include "engine/list.h"

#include <cstdlib>

#include "engine/str.h"

// For items allocated with malloc; no destructor runs.
void PtrFreeBlock(void *item) { free(item); }

// The cast back to DynString is needed so that its destructor runs; deleting through a void
// pointer would be undefined.
static void DestroyDynString(void *item) { delete static_cast<DynString *>(item); }

// What the singly and the doubly linked list share, for either kind of node.

template <class Node> static void *ItemOf(const Node *node) { return node ? node->item : nullptr; }

// The node at index, or null out of range.
template <class Node> static Node *NodeAt(Node *head, int32_t count, int32_t index) {
  if (index < 0 || index >= count) return nullptr;
  Node *node = head;
  for (int32_t i = 0; node && i < index; ++i) node = node->next;
  return node;
}

// Links a new node at the end; the first node of a list also becomes its cursor.
template <class Node> static void LinkLast(Node *&head, Node *&tail, Node *&cursor, Node *node) {
  // On a list that already has nodes the cursor stays put, so one that has run off the end is
  // still null after an append.
  if (!head) {
    head = tail = cursor = node;
  } else {
    tail->next = node;
    tail = node;
  }
}

// Deletes an unlinked node and, when the list owns it and deleteItem holds, its item.
template <class Node> static void FreeNode(Node *node, bool deleteItem, PtrItemDestroy destroy) {
  // An item that is not owned survives even when deleteItem is true.
  if (deleteItem && node->owned && destroy) destroy(node->item);
  delete node;
}

// Deletes the node and all after it, with their owned items.
template <class Node> static void FreeChain(Node *node, PtrItemDestroy destroy) {
  while (node) {
    // The link is read before the node holding it is deleted.
    Node *next = node->next;
    FreeNode(node, true, destroy);
    node = next;
  }
}

PtrList::PtrList(PtrItemDestroy destroyItem)
    : head(nullptr), tail(nullptr), cursor(nullptr), count(0), destroy(destroyItem) {}

PtrList::~PtrList() { Clear(); }

bool PtrList::Append(void *item, bool owned) {
  if (!item) return false;
  LinkLast(head, tail, cursor, new PtrListNode{item, nullptr, (uint8_t)(owned ? 1 : 0)});
  ++count;
  return true;
}

bool PtrList::Prepend(void *item, bool owned) {
  if (!item) return false;
  // The new node takes the old head as its successor, so this must come before head changes.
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
  // A cursor on the removed node moves to its successor. With A, B, C and the cursor on B,
  // removing B leaves it on C, and a MoveNext then would skip C.
  if (cursor == node) cursor = node->next;
  if (prev) prev->next = node->next;
  else head = node->next;
  if (tail == node) tail = prev;
  --count;
  // Freed last, when links, cursor and count no longer refer to the node.
  FreeNode(node, deleteItem, destroy);
  return true;
}

void PtrList::Clear() {
  FreeChain(head, destroy);
  head = tail = cursor = nullptr;
  count = 0;
}

void *PtrList::MoveFirst() {
  cursor = head;
  return ItemOf(cursor);
}

void *PtrList::MoveNext() {
  if (cursor) cursor = cursor->next;
  return ItemOf(cursor);
}

void *PtrList::MoveTo(int32_t index) {
  // An index out of range leaves the cursor null.
  cursor = NodeAt(head, count, index);
  return ItemOf(cursor);
}

void *PtrList::ItemAt(int32_t index) const { return ItemOf(NodeAt(head, count, index)); }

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
  // The tail passed here is still the old one, which becomes the new node's predecessor before
  // LinkLast moves it.
  LinkLast(head, tail, cursor, new PtrDListNode{item, nullptr, tail, (uint8_t)(owned ? 1 : 0)});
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
  FreeNode(node, deleteItem, destroy);
  return true;
}

void PtrDList::Clear() {
  FreeChain(head, destroy);
  head = tail = cursor = nullptr;
  count = 0;
}

void *PtrDList::MoveFirst() {
  cursor = head;
  return ItemOf(cursor);
}

void *PtrDList::MoveLast() {
  cursor = tail;
  return ItemOf(cursor);
}

void *PtrDList::MoveNext() {
  if (cursor) cursor = cursor->next;
  return ItemOf(cursor);
}

void *PtrDList::MovePrevious() {
  // Once the cursor has run off either end it stays null; MoveFirst, MoveLast or MoveTo sets it
  // again.
  if (cursor) cursor = cursor->previous;
  return ItemOf(cursor);
}

void *PtrDList::MoveTo(int32_t index) {
  cursor = NodeAt(head, count, index);
  return ItemOf(cursor);
}

void *PtrDList::ItemAt(int32_t index) const { return ItemOf(NodeAt(head, count, index)); }

StringList::StringList() : PtrList(DestroyDynString) {}

DynString *StringList::AppendCopy(const char *text) {
  if (!text) return nullptr;
  DynString *s = new DynString(text);
  // The list owns the copy, so the returned pointer is valid only until the entry is destroyed.
  Append(s, true);
  return s;
}

DynString *StringList::FindNoCase(const char *text) const {
  if (!text) return nullptr;
  for (PtrListNode *node = head; node; node = node->next) {
    // Relies on the list holding nothing but DynString items.
    DynString *s = static_cast<DynString *>(node->item);
    if (CompareNoCase(s->Get(), text) == 0) return s;
  }
  return nullptr;
}
