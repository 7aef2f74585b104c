// Pointer lists: singly linked (PtrList), doubly linked (PtrDList) and the list of owned heap
// strings (StringList). Each node says whether the list owns its item; owned items are
// destroyed with the list's destroy function, chosen when the list is built:
//   PtrList textures(PtrDelete<Texture>);
// The default releases untyped blocks from malloc. None of these lists locks anything.
#pragma once
#include <cstdint>

struct DynString;

typedef void (*PtrItemDestroy)(void *item);

void PtrFreeBlock(void *item);  // free()
template <class T> void PtrDelete(void *item) { delete static_cast<T *>(item); }

struct PtrListNode {
  void *item;  // never null
  PtrListNode *next;
  uint8_t owned;  // 1: the list destroys the item when the node goes
};

class PtrList {
public:
  PtrListNode *head;
  PtrListNode *tail;
  PtrListNode *cursor;
  int32_t count;
  PtrItemDestroy destroy;

  explicit PtrList(PtrItemDestroy destroyItem = PtrFreeBlock);
  ~PtrList();
  PtrList(const PtrList &) = delete;
  PtrList &operator=(const PtrList &) = delete;

  bool Append(void *item, bool owned);   // false for null; the first node also becomes the cursor
  bool Prepend(void *item, bool owned);  // false for null; the first node also becomes the cursor
  // Unlinks the first node holding item. With deleteItem false an owned item survives.
  bool Remove(void *item, bool deleteItem);
  void Clear();                          // every node, every owned item; all fields zero
  int32_t Count() const { return count; }
  void *MoveFirst();                     // cursor := head; its item
  void *MoveNext();                      // cursor := next; its item or null at the end
  void *MoveTo(int32_t index);           // cursor := node at index; null (and no cursor) out of range
  void *ItemAt(int32_t index) const;     // item at index without moving the cursor
  PtrListNode *Cursor() const { return cursor; }
  void *CursorItem() const { return cursor ? cursor->item : nullptr; }
  bool Contains(const void *item) const;
};

struct PtrDListNode {
  void *item;
  PtrDListNode *next;
  PtrDListNode *previous;
  uint8_t owned;
};

class PtrDList {
public:
  PtrDListNode *head;
  PtrDListNode *tail;
  PtrDListNode *cursor;
  int32_t count;
  PtrItemDestroy destroy;

  explicit PtrDList(PtrItemDestroy destroyItem = PtrFreeBlock);
  ~PtrDList();
  PtrDList(const PtrDList &) = delete;
  PtrDList &operator=(const PtrDList &) = delete;

  bool Append(void *item, bool owned);   // false for null; the first node also becomes the cursor
  bool Remove(void *item, bool deleteItem);  // as PtrList::Remove
  void Clear();
  int32_t Count() const { return count; }
  void *MoveFirst();
  void *MoveLast();
  void *MoveNext();
  void *MovePrevious();
  void *MoveTo(int32_t index);
  void *ItemAt(int32_t index) const;
  PtrDListNode *Cursor() const { return cursor; }
  void *CursorItem() const { return cursor ? cursor->item : nullptr; }
};

// A PtrList whose items are DynString objects.
class StringList : public PtrList {
public:
  StringList();
  DynString *AppendCopy(const char *text);   // appends an owned copy of text (null: nothing)
  DynString *FirstString() { return static_cast<DynString *>(MoveFirst()); }
  DynString *NextString() { return static_cast<DynString *>(MoveNext()); }
  DynString *StringAt(int32_t index) const { return static_cast<DynString *>(ItemAt(index)); }
  // The first string equal to text without regard to case, or null.
  DynString *FindNoCase(const char *text) const;
};
