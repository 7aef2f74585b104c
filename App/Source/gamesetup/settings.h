// The typed settings of the player profile. Every setting has its key (the text before "=" in
// the profile file); the ranged ones hold value, default, min and max, and every store goes
// through the same clamp, so a value is always inside its range.
#pragma once
#include <cstdint>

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

class Setting {
public:
  DynString key;
  int kind;  // SettingKind: lets the profile's by-key accessors reach the value

  explicit Setting(int settingKind) : kind(settingKind) {}
  virtual ~Setting() {}

  // Writes the setting's line(s); false when a write failed.
  virtual bool Write(DataFile &stream) = 0;
  // Takes the value text of the setting's line; false when no value was taken.
  virtual bool Read(const char *text) = 0;
  virtual void ResetToDefault() = 0;

  // Finds this setting's line from the stream's position on and reads it. The position moves
  // past the line only when it was the next non-comment line, so lines may stand in any order.
  bool ReadFromFile(DataFile &stream);
};

// A section header; its key is the whole header text "[ NAME ]".
class SettingSection : public Setting {
public:
  SettingSection() : Setting(SETTING_SECTION) {}
  bool Write(DataFile &stream) override;
  bool Read(const char *) override { return true; }
  void ResetToDefault() override {}
};

class StringSetting : public Setting {
public:
  DynString help;  // never written
  DynString value;
  uint8_t secret;  // kept out of the profile file: written with an empty value

  StringSetting() : Setting(SETTING_STRING), secret(0) {}
  bool Write(DataFile &stream) override;
  bool Read(const char *text) override;
  void ResetToDefault() override {}
  const char *Get() const { return value.Get(); }
  void CopyFrom(const StringSetting &other);  // key, help and value
};

class BoolSetting : public Setting {
public:
  DynString help;
  uint8_t value, def, min, max;

  BoolSetting() : Setting(SETTING_BOOL), value(0), def(0), min(0), max(0) {}
  bool Write(DataFile &stream) override;
  bool Read(const char *text) override;  // "" takes nothing, exactly "0" is 0, anything else 1
  void ResetToDefault() override { value = def; }
  uint8_t Set(uint8_t v);
};

class IntSetting : public Setting {
public:
  DynString help;
  int32_t value, def, min, max;

  IntSetting() : Setting(SETTING_INT), value(0), def(0), min(0), max(0) {}
  bool Write(DataFile &stream) override;
  bool Read(const char *text) override;
  void ResetToDefault() override { value = def; }
  int32_t Set(int32_t v);
};

class UIntSetting : public Setting {
public:
  DynString help;
  uint32_t value, def, min, max;

  UIntSetting() : Setting(SETTING_UINT), value(0), def(0), min(0), max(0) {}
  bool Write(DataFile &stream) override;  // as a signed decimal: all bits set is written -1
  bool Read(const char *text) override;
  void ResetToDefault() override { value = def; }
  uint32_t Set(uint32_t v);
};

class ShortSetting : public Setting {
public:
  DynString help;
  uint16_t value, def, min, max;

  ShortSetting() : Setting(SETTING_SHORT), value(0), def(0), min(0), max(0) {}
  bool Write(DataFile &stream) override;
  bool Read(const char *text) override;  // only the low 16 bits of the number are kept
  void ResetToDefault() override { value = def; }
  uint16_t Set(uint16_t v);
};

class FloatSetting : public Setting {
public:
  DynString help;
  float value, def, min, max;

  FloatSetting() : Setting(SETTING_FLOAT), value(0), def(0), min(0), max(0) {}
  bool Write(DataFile &stream) override;
  bool Read(const char *text) override;
  void ResetToDefault() override { value = def; }
  float Set(float v);
};

// A control binding: x is the input device kind, y the code on that device.
class PointSetting : public Setting {
public:
  int32_t defX, defY, x, y;

  PointSetting() : Setting(SETTING_POINT), defX(0), defY(89), x(0), y(89) {}
  bool Write(DataFile &stream) override;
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

// The profile's float format: "%.5f", or "%.10f" for small non-zero values.
void FormatSettingFloat(char *out, int size, float value);

}  // namespace ktrn
