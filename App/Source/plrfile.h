// The player profile: every user setting with its default and range, kept in the player's ".PLR".
//
// Place-holder until the profile's settings schema exists: the settings the shell reads are kept
// in a small table with their real defaults and ranges, read and set by key (any case).
#pragma once

namespace ktrn {

class PlayerFile {
public:
  int noPlayer;  // set by "noPlayer": no local player car exists in sessions

  PlayerFile();

  void ParseCommandLine(const char *commandLine);
  int Enter();
  int Setup();    // nonzero makes Game::Setup fail
  int Restart();
  int Post();
  void Exit();

  // Typed access by key; an unknown key reads 0 / "" and is reported at level 1.
  bool GetBool(const char *key) const;
  int GetInt(const char *key) const;
  const char *GetString(const char *key) const;
  int SetInt(const char *key, int value);  // stored clamped into the setting's range; returns it
  void SetString(const char *key, const char *value);
};

extern PlayerFile playerFile;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
