/*
 * Exercises two pointer lists, one stepping forward and one in both directions, and a string list
 * that keeps its own copies. Items are added with an ownership flag, and a cursor marks the
 * current place. Tracked counts its live objects in a static, so a test can tell whether a removal
 * destroyed an item. That count is shared by the tests, so each must bring it back to zero for the
 * next one's figures to hold.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/list.h"
#include "engine/str.h"

namespace {

// Counts destructions so ownership can be observed.
struct Tracked {
  static int alive;
  int id;
  explicit Tracked(int i) : id(i) { ++alive; }
  ~Tracked() { --alive; }
};
int Tracked::alive = 0;

// A null item gives -1, which matches no id used here, so a missing item fails a comparison
// instead of crashing the test.
int Id(void *item) { return item ? static_cast<Tracked *>(item)->id : -1; }

}  // namespace

TEST(PtrList, AppendPrependAndIteration) {
  PtrList list(PtrDelete<Tracked>);
  EXPECT_FALSE(list.Append(nullptr, true));
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.MoveFirst(), nullptr);

  Tracked *two = new Tracked(2);
  EXPECT_TRUE(list.Prepend(two, true));  // first node: head, tail and cursor
  EXPECT_EQ(list.head, list.tail);
  EXPECT_EQ(list.Cursor(), list.head);
  list.Append(new Tracked(3), true);
  list.Prepend(new Tracked(1), true);
  EXPECT_FALSE(list.Prepend(nullptr, false));
  EXPECT_EQ(list.Count(), 3);

  int expect = 1;
  for (void *p = list.MoveFirst(); p; p = list.MoveNext()) EXPECT_EQ(Id(p), expect++);
  // Proves the loop met all three items; a walk that ended early would otherwise pass unnoticed.
  EXPECT_EQ(expect, 4);
  EXPECT_EQ(list.MoveNext(), nullptr);  // stays at the end

  EXPECT_EQ(Id(list.ItemAt(2)), 3);
  EXPECT_EQ(list.ItemAt(3), nullptr);
  EXPECT_EQ(list.ItemAt(-1), nullptr);
  EXPECT_EQ(Id(list.MoveTo(1)), 2);
  EXPECT_EQ(Id(list.ItemAt(0)), 1);
  EXPECT_EQ(Id(list.CursorItem()), 2);  // ItemAt leaves the cursor alone

  // An index out of range clears the cursor, which stood on item 2, so the next MoveNext has
  // nowhere to go on from.
  EXPECT_EQ(list.MoveTo(3), nullptr);
  EXPECT_EQ(list.Cursor(), nullptr);
  EXPECT_EQ(list.MoveNext(), nullptr);
  EXPECT_EQ(list.MoveTo(-1), nullptr);
  EXPECT_EQ(list.Cursor(), nullptr);

  list.Clear();
  EXPECT_EQ(Tracked::alive, 0);
  EXPECT_EQ(list.head, nullptr);
  EXPECT_EQ(list.tail, nullptr);
  EXPECT_EQ(list.Count(), 0);
}

TEST(PtrList, RemoveFixesCursorTailAndOwnership) {
  // These two live on the stack and must never be deleted by the list, while c is on the heap and
  // can be handed over.
  Tracked a(1), b(2);
  Tracked *c = new Tracked(3);
  {
    PtrList list(PtrDelete<Tracked>);
    list.Append(&a, false);
    list.Append(&b, false);
    list.Append(c, true);

    list.MoveTo(1);
    EXPECT_TRUE(list.Remove(&b, true));  // not owned: survives despite the flag
    EXPECT_EQ(Id(list.CursorItem()), 3);  // cursor moved to the successor
    EXPECT_EQ(list.Count(), 2);

    EXPECT_TRUE(list.Remove(c, false));  // owned, but kept alive
    EXPECT_EQ(Tracked::alive, 3);
    EXPECT_EQ(list.Cursor(), nullptr);    // it was the tail and the cursor
    EXPECT_EQ(list.tail, list.head);
    EXPECT_EQ(Id(list.tail->item), 1);
    EXPECT_FALSE(list.Remove(c, true));
    EXPECT_FALSE(list.Remove(nullptr, true));

    // Taking c back makes the list its owner again, and the append relies on the tail having been
    // set back to a.
    list.Append(c, true);
    EXPECT_EQ(list.tail->item, c);
    EXPECT_TRUE(list.Remove(&a, true));
    EXPECT_EQ(list.head->item, c);
  }  // the destructor destroys the owned item
  // Only a and b are left, as they are still in scope.
  EXPECT_EQ(Tracked::alive, 2);
}

TEST(PtrList, DefaultReleasesUntypedBlocks) {
  PtrList list;
  list.Append(malloc(16), true);
  list.Append(malloc(32), true);
  void *kept = malloc(8);
  list.Append(kept, true);
  // With false the block goes back to the test, which has to free it itself.
  EXPECT_TRUE(list.Remove(kept, false));
  free(kept);
  EXPECT_TRUE(list.Contains(list.ItemAt(0)));
}  // ASan reports a leak if the owned blocks were not released

TEST(PtrDList, LinksBothWays) {
  PtrDList list(PtrDelete<Tracked>);
  EXPECT_FALSE(list.Append(nullptr, true));
  for (int i = 1; i <= 4; ++i) list.Append(new Tracked(i), true);
  EXPECT_EQ(Id(list.Cursor()->item), 1);
  EXPECT_EQ(Id(list.MoveLast()), 4);
  EXPECT_EQ(Id(list.MovePrevious()), 3);
  EXPECT_TRUE(list.Remove(list.CursorItem(), true));  // removing the cursor's item
  EXPECT_EQ(Id(list.CursorItem()), 4);
  // The list is now 1, 2, 4 with the cursor on 4, so reaching 2 proves that the back link of 4
  // skips the removed 3.
  EXPECT_EQ(Id(list.MovePrevious()), 2);
  EXPECT_EQ(Id(list.MovePrevious()), 1);
  EXPECT_EQ(list.MovePrevious(), nullptr);
  EXPECT_TRUE(list.Remove(list.ItemAt(2), true));  // the tail
  EXPECT_EQ(Id(list.tail->item), 2);
  EXPECT_EQ(list.tail->next, nullptr);
  EXPECT_EQ(Tracked::alive, 2);
  list.Clear();
  EXPECT_EQ(Tracked::alive, 0);
  EXPECT_EQ(list.Count(), 0);
}

TEST(StringList, OwnsItsCopies) {
  StringList names;
  char source[] = "Spa";
  names.AppendCopy(source);
  // Changing the source after the append shows up in the list if it kept the pointer.
  source[0] = 'X';
  names.AppendCopy("Monza");
  names.AppendCopy(nullptr);
  EXPECT_EQ(names.Count(), 2);
  EXPECT_STREQ(names.FirstString()->Get(), "Spa");
  EXPECT_STREQ(names.NextString()->Get(), "Monza");
  EXPECT_EQ(names.NextString(), nullptr);
  // The search returns the stored string object itself, so the pointers can be compared.
  EXPECT_EQ(names.FindNoCase("MONZA"), names.StringAt(1));
  EXPECT_EQ(names.FindNoCase("Imola"), nullptr);
  names.Clear();
  EXPECT_EQ(names.Count(), 0);
}
