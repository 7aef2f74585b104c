// Sorting a singly linked list by a float key, for the timed lists of the weather's storms and
// the replay recorder's events: a merge sort that keeps nothing but the links, so lists built
// out of order at a session's start cost no second allocation.
#pragma once

namespace ktrn {

// Merges two sorted lists. A node of the first list goes first only when its key is strictly
// less, so of two equal keys the one of the second list comes first.
template <class Node, class Key>
Node *MergeListsByKey(Node *a, Node *b, Key key) {
  Node head{};
  Node *tail = &head;
  while (a && b) {
    if (key(a) < key(b)) {
      tail->next = a;
      a = a->next;
    } else {
      tail->next = b;
      b = b->next;
    }
    tail = tail->next;
  }
  tail->next = a ? a : b;
  return head.next;
}

// Sorts ascending by key: counts the nodes, splits after the first half (count / 2 nodes),
// sorts both halves and merges them. The recursion is as deep as the count's logarithm.
template <class Node, class Key>
Node *SortListByKey(Node *list, Key key) {
  int count = 0;
  for (Node *n = list; n; n = n->next) ++count;
  if (count < 2) return list;
  Node *last = list;
  for (int i = 1; i < count / 2; ++i) last = last->next;
  Node *second = last->next;
  last->next = nullptr;
  return MergeListsByKey(SortListByKey(list, key), SortListByKey(second, key), key);
}

}  // namespace ktrn
