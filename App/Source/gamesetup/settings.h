// The typed settings of the player profile. Every setting has its key (the text before "=" in
// the profile file); the ranged ones hold value, default, min and max, and every store goes
// through the same clamp, so a value is always inside its range.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/str.h"

class DataFile;

namespace ktrn {

enum SettingKind {
  SETTING_SECTION,
  SETTING_STRING,
  SETTING_BOOL,
  SETTING_INT,
  SETTING_UINT,
  SETTING_SHORT,
  SETTING_FLOAT,
  SETTING_POINT
};

enum {
  // The longest profile line the reader takes, its line feed included; a longer line is skipped
  // whole, and the writer never writes one.
  SETTING_LINE_CHARS = 383,
  SETTING_KEY_CHARS = 48,        // the longest key ("FFB Joy[02] Axis[07] Spring Coefficient Neg") is 43
  SETTING_TABLE_CAPACITY = 1024,  // the profile registers some 810
  SETTING_INDEX_SLOTS = 2048,     // a power of two, at least twice the capacity: short probe runs
  // Room for the text one setting writes (a section's blank line and header, or one line with its
  // line feed, never more than SETTING_LINE_CHARS characters) and the terminator.
  SETTING_TEXT_CHARS = SETTING_LINE_CHARS + 2
};

class Setting {
public:
  char key[SETTING_KEY_CHARS];
  const char *help;  // the literal it was registered with ("" for none); never copied
  int kind;          // SettingKind: lets the tools and tests reach the value of any setting

  explicit Setting(int settingKind) : help(""), kind(settingKind) { key[0] = 0; }
  virtual ~Setting() {}

  // The text the setting writes (its line, a section also the blank line before it), terminated,
  // into a buffer of SETTING_TEXT_CHARS; gives its length.
  virtual int Format(char *text) const = 0;
  // Writes the setting's text; false when the write failed.
  bool Write(DataFile &stream) const;
  // Takes the value text of the setting's line; false when no value was taken.
  virtual bool Read(const char *text) = 0;
  virtual void ResetToDefault() = 0;

  // The key, cut to the buffer; false when it had to be cut.
  bool SetKey(const char *text);
};

// A section header; its key is the whole header text "[ NAME ]".
class SettingSection : public Setting {
public:
  SettingSection() : Setting(SETTING_SECTION) {}
  int Format(char *text) const override;
  bool Read(const char *) override { return true; }
  void ResetToDefault() override {}
};

class StringSetting : public Setting {
public:
  DynString value;  // the help text of a string setting is never written
  uint8_t secret;  // kept out of the profile file: written with an empty value

  StringSetting() : Setting(SETTING_STRING), secret(0) {}
  int Format(char *text) const override;
  bool Read(const char *text) override;  // cut to Capacity
  void ResetToDefault() override {}
  const char *Get() const { return value.Get(); }
  void Set(const char *text);  // cut to Capacity
  // The most characters the value's line can carry (key, "=", the quotes and the line feed
  // within SETTING_LINE_CHARS): a longer value could not be read back.
  size_t Capacity() const;
  // Key, help and value of the other setting; a copy of a secret stays out of the file too.
  void CopyFrom(const StringSetting &other);
};

class BoolSetting : public Setting {
public:
  uint8_t value, def, min, max;

  BoolSetting() : Setting(SETTING_BOOL), value(0), def(0), min(0), max(0) {}
  int Format(char *text) const override;
  bool Read(const char *text) override;  // "" takes nothing, exactly "0" is 0, anything else 1
  void ResetToDefault() override { value = def; }
  uint8_t Set(uint8_t v);
};

class IntSetting : public Setting {
public:
  int32_t value, def, min, max;

  IntSetting() : Setting(SETTING_INT), value(0), def(0), min(0), max(0) {}
  int Format(char *text) const override;
  bool Read(const char *text) override;
  void ResetToDefault() override { value = def; }
  int32_t Set(int32_t v);
};

class UIntSetting : public Setting {
public:
  uint32_t value, def, min, max;

  UIntSetting() : Setting(SETTING_UINT), value(0), def(0), min(0), max(0) {}
  int Format(char *text) const override;  // as a signed decimal: all bits set is -1
  bool Read(const char *text) override;
  void ResetToDefault() override { value = def; }
  uint32_t Set(uint32_t v);
};

class ShortSetting : public Setting {
public:
  uint16_t value, def, min, max;

  ShortSetting() : Setting(SETTING_SHORT), value(0), def(0), min(0), max(0) {}
  int Format(char *text) const override;
  bool Read(const char *text) override;  // only the low 16 bits of the number are kept
  void ResetToDefault() override { value = def; }
  uint16_t Set(uint16_t v);
};

class FloatSetting : public Setting {
public:
  float value, def, min, max;

  FloatSetting() : Setting(SETTING_FLOAT), value(0), def(0), min(0), max(0) {}
  int Format(char *text) const override;
  bool Read(const char *text) override;
  void ResetToDefault() override { value = def; }
  float Set(float v);
};

// A control binding: x is the input device kind, y the code on that device.
class PointSetting : public Setting {
public:
  int32_t defX, defY, x, y;

  PointSetting() : Setting(SETTING_POINT), defX(0), defY(89), x(0), y(89) {}
  int Format(char *text) const override;
  bool Read(const char *text) override;  // "(%d, %d)"; true only when both numbers were read
  void ResetToDefault() override {
    x = defX;
    y = defY;
  }
  void Bind(int32_t kind, int32_t code) {
    x = kind;
    y = code;
  }
};

// The settings of one file in their file order, with an index by key. The table holds pointers
// only: the settings live in their owner (the profile's members).
class SettingTable {
public:
  Setting *items[SETTING_TABLE_CAPACITY];
  int count;

  SettingTable();
  SettingTable(const SettingTable &) = delete;
  SettingTable &operator=(const SettingTable &) = delete;

  // Appends the setting in file order and indexes its key; false (traced) when the table is
  // full. A key may be registered more than once.
  bool Add(Setting &setting);
  // The first setting registered under the key, compared without regard to ASCII case.
  Setting *Find(const char *key) const;

  // Reads the file from its position to its end in one pass, then gives the k-th setting of a
  // key the k-th line of that key in the file. So the lines of different keys may stand in any
  // order, and settings that share a key ("NA14", the two "Class Filter Index") keep their own
  // lines in the order they were written, wherever the other lines went. Unknown keys, blank and
  // "//" lines are skipped; a setting without a line of its own keeps its value. Returns how
  // many lines gave a known key a value ("KEY=..."); a file with none (empty, or no settings
  // file at all) changes no setting.
  int ReadAll(DataFile &stream);
  // ReadAll in its two steps: what the file says (the count above), then handing it out.
  int Gather(DataFile &stream);
  void HandOut();
  // Writes every setting with a key in file order, gathered into blocks: one write call per
  // few kilobytes rather than per line. False when a write failed.
  bool WriteAll(DataFile &stream) const;

private:
  uint16_t slots[SETTING_INDEX_SLOTS];  // index + 1 into items of the first setting of a key; 0 empty
  uint16_t owners[SETTING_TABLE_CAPACITY];  // per item: the index of the first setting of its key
  int FindIndex(const char *key, size_t length) const;  // -1 when no setting has the key

  // What ReadAll gathers of the file before it hands the values out, kept between reads: a
  // profile read again (every load, every option preset) then allocates nothing for it.
  struct KeyLine {
    int next;   // the next line of the same key, -1 at the end
    int value;  // offset of the value text in readValues; -1 for a bare key
  };
  std::vector<KeyLine> readLines;
  std::vector<char> readValues;
  std::vector<int> readFirst, readLast;  // per key (by its first setting): its first and last line
};

// The profile's float format: "%.5f", or "%.10f" for small non-zero values.
void FormatSettingFloat(char *out, int size, float value);

}  // namespace ktrn
