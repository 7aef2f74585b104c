/*
 * Checks the growing string and the free text helpers for their results, their limits and what
 * they leave behind on refusal. DynString keeps a buffer and a capacity that counts characters
 * without the terminating zero, with -1 for no buffer. Refused calls return -1 and leave the text
 * as it was. The helpers work on the caller's arrays, and the tests pin how each one reports text
 * that does not fit.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/str.h"

TEST(DynString, AssignAllocatesOnceAndKeepsTheLargerBuffer) {
  DynString s;
  EXPECT_EQ(s.text, nullptr);
  EXPECT_EQ(s.capacity, -1);
  EXPECT_STREQ(s.Get(), "");
  EXPECT_TRUE(s.Equals(""));
  EXPECT_TRUE(s.Equals(nullptr));

  // Even empty text allocates, for the terminating zero, so the capacity goes from -1 to 0.
  EXPECT_EQ(s.Assign(""), 0);
  ASSERT_NE(s.text, nullptr);
  EXPECT_EQ(s.capacity, 0);

  EXPECT_EQ(s.Assign("GameData"), 0);
  EXPECT_EQ(s.capacity, 8);
  const char *buffer = s.text;
  EXPECT_EQ(s.Assign("Log"), 0);
  EXPECT_EQ(s.text, buffer);  // reused
  EXPECT_EQ(s.capacity, 8);
  EXPECT_STREQ(s.Get(), "Log");

  EXPECT_EQ(s.Assign(nullptr), -1);
  EXPECT_STREQ(s.Get(), "Log");
  EXPECT_FALSE(s.Equals("log"));  // case-sensitive
}

TEST(DynString, AssignFromItsOwnText) {
  DynString s("UserData\\Log");
  // "UserData\" is 9 characters long, so the source is the tail of the buffer being written; the
  // copy has to cope with both lying in the same memory.
  EXPECT_EQ(s.Assign(s.text + 9), 0);
  EXPECT_STREQ(s.Get(), "Log");
  // The first letter appended lands on the zero that also ends the source, so the length must be
  // taken before copying.
  s.Append(s.text);
  EXPECT_STREQ(s.Get(), "LogLog");
}

TEST(DynString, AppendGrowsExactly) {
  DynString s;
  s.Append("abc");  // without a buffer this is Assign
  EXPECT_EQ(s.capacity, 3);
  s.Append(nullptr);
  s.Append("de");
  EXPECT_EQ(s.capacity, 5);
  EXPECT_STREQ(s.Get(), "abcde");
  EXPECT_EQ(s.Length(), 5);
}

TEST(DynString, InsertAndErase) {
  DynString s;
  EXPECT_EQ(s.Erase(0, 0), 0);  // nothing to erase yet
  EXPECT_EQ(s.Erase(0, 1), -1);
  EXPECT_EQ(s.Insert(1, "x", 8), -1);
  EXPECT_EQ(s.Insert(0, "ac", 8), 0);
  // The growth is the larger of the text's length and the step: max(2, 8) = 8.
  EXPECT_EQ(s.capacity, 8);  // the growth step is allocated ahead
  EXPECT_EQ(s.Insert(1, "b", 8), 0);
  EXPECT_STREQ(s.Get(), "abc");
  EXPECT_EQ(s.Insert(3, "d", 8), 0);  // at the length: appends
  EXPECT_EQ(s.Insert(5, "e", 8), -1);
  EXPECT_EQ(s.Insert(-1, "e", 8), -1);
  EXPECT_STREQ(s.Get(), "abcd");
  // 4 + 7 = 11 characters exceed the 8 there are, so the capacity grows by max(7, 2) to 15.
  EXPECT_EQ(s.Insert(0, "0123456", 2), 0);  // beyond capacity: grows by the larger of k and g
  EXPECT_EQ(s.capacity, 15);
  EXPECT_STREQ(s.Get(), "0123456abcd");
  // The end is exclusive: positions 1 to 6 go and "abcd", from 7 on, stays. An empty range at the
  // length is therefore valid, as below.
  EXPECT_EQ(s.Erase(1, 7), 0);
  EXPECT_STREQ(s.Get(), "0abcd");
  EXPECT_EQ(s.Erase(2, 6), -1);
  EXPECT_EQ(s.Erase(3, 2), -1);  // reversed range refused
  EXPECT_EQ(s.Erase(5, 5), 0);
  EXPECT_STREQ(s.Get(), "0abcd");
}

TEST(DynString, TrailingBackslashReserveAndCopies) {
  DynString s;
  // Empty text gets no backslash, since alone it would mean the root directory. The result is the
  // length, 9 for "UserData\".
  EXPECT_EQ(s.EnsureTrailingBackslash(), 0);
  EXPECT_STREQ(s.Get(), "");
  s.Assign("UserData");
  EXPECT_EQ(s.EnsureTrailingBackslash(), 9);
  EXPECT_EQ(s.EnsureTrailingBackslash(), 9);
  EXPECT_STREQ(s.Get(), "UserData\\");

  DynString copy(s);
  copy.Append("Log");
  EXPECT_STREQ(s.Get(), "UserData\\");
  EXPECT_STREQ(copy.Get(), "UserData\\Log");
  s = copy;
  EXPECT_STREQ(s.Get(), "UserData\\Log");

  // Reserving discards the text.
  s.Reserve(40);
  EXPECT_EQ(s.capacity, 40);
  EXPECT_STREQ(s.Get(), "");
}

TEST(TextHelpers, SafeCopyAlwaysTerminates) {
  char buf[6];
  // Filled with letters so that a missing terminator would show. The count 5 leaves out the zero,
  // hence 6 bytes.
  memset(buf, 'x', sizeof buf);
  EXPECT_EQ(SafeCopy(buf, "Monza", 5), 5u);
  EXPECT_STREQ(buf, "Monza");
  EXPECT_EQ(SafeCopy(buf, "Silverstone", 5), 11u);  // result above n: it was cut
  EXPECT_STREQ(buf, "Silve");
  EXPECT_EQ(SafeCopy(buf, "Spa"), 3u);
  EXPECT_STREQ(buf, "Spa");
  EXPECT_EQ(SafeCopy(buf, nullptr, 5), 0u);
  EXPECT_STREQ(buf, "");

  char small[4] = "ab";
  // These three refuse whole: on false the old text stays, unlike SafeCopy, which cuts.
  EXPECT_FALSE(CopyIfFits(small, sizeof small, "abcd"));
  EXPECT_STREQ(small, "ab");
  EXPECT_TRUE(SafeAppend(small, sizeof small, "c"));
  EXPECT_FALSE(SafeAppend(small, sizeof small, "d"));
  EXPECT_STREQ(small, "abc");
  EXPECT_TRUE(SafeFormat(small, sizeof small, "%d", 123));
  EXPECT_FALSE(SafeFormat(small, sizeof small, "%d", 1234));
  EXPECT_STREQ(small, "123");
}

TEST(TextHelpers, FindTextNoCase) {
  const char *text = "abcABC";
  EXPECT_EQ(FindTextNoCase(text, "cab"), text + 2);
  const char *aaab = "aaab";
  EXPECT_EQ(FindTextNoCase(aaab, "aab"), aaab + 1);  // resumes after a failed partial match
  EXPECT_EQ(FindTextNoCase("[General]", "[GENERAL]") != nullptr, true);
  // Empty search text finds nothing, unlike strstr.
  EXPECT_EQ(FindTextNoCase("abc", ""), nullptr);
  EXPECT_EQ(FindTextNoCase("abc", "abcd"), nullptr);
  EXPECT_EQ(FindTextNoCase(nullptr, "a"), nullptr);
  EXPECT_EQ(FindTextNoCase("a", nullptr), nullptr);
  EXPECT_EQ(CompareNoCase("Monza", "MONZA"), 0);
  // By character code 'a' comes after 'B', so this order holds only if case is ignored.
  EXPECT_LT(CompareNoCase("a", "B"), 0);
  EXPECT_EQ(CompareNoCaseN("TRACE=2", "trace", 5), 0);
  EXPECT_NE(CompareNoCaseN("TRAC", "trace", 5), 0);  // the shorter text ends first
  EXPECT_EQ(CompareNoCaseN("abc", "ABD", 2), 0);
  EXPECT_LT(CompareNoCaseN("abc", "ABD", 3), 0);
  EXPECT_EQ(CompareNoCaseN("x", "y", 0), 0);
}

TEST(TextHelpers, PathCutting) {
  // Stripping keeps the last separator and cutting removes it; both accept either slash. A dot in
  // a folder name, as in "Data.v2\Track", is no extension, and of several dots only the last
  // counts.
  struct Case {
    const char *path, *stripped, *cut, *noExtension, *name;
  } cases[] = {
      {"A\\B\\C.TXT", "A\\B\\", "A\\B", "A\\B\\C", "C.TXT"},
      {"C.TXT", "", "", "C", "C.TXT"},
      {"", "", "", "", ""},
      {"Data.v2\\Track", "Data.v2\\", "Data.v2", "Data.v2\\Track", "Track"},
      {"a/b.c/d.e.f", "a/b.c/", "a/b.c", "a/b.c/d.e", "d.e.f"},
      {"Log\\", "Log\\", "Log", "Log\\", ""},
  };
  for (const Case &c : cases) {
    char a[64], b[64], d[64];
    SafeCopy(a, c.path);
    SafeCopy(b, c.path);
    SafeCopy(d, c.path);
    StripFileName(a);
    CutAtLastBackslash(b);
    char *dot = StripExtension(d);
    EXPECT_STREQ(a, c.stripped) << c.path;
    EXPECT_STREQ(b, c.cut) << c.path;
    EXPECT_STREQ(d, c.noExtension) << c.path;
    // The result is null exactly when there was no extension to remove.
    EXPECT_EQ(dot != nullptr, strcmp(c.path, c.noExtension) != 0) << c.path;
    EXPECT_STREQ(GetFileNamePart(c.path), c.name) << c.path;
  }
  char tab[8] = "a";
  EXPECT_EQ(AppendTab(tab), 0);
  EXPECT_STREQ(tab, "a\t");
  EXPECT_EQ(AppendTab(nullptr), -1);
}
