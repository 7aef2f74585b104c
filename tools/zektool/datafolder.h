// Working in a data folder as the program does: its configuration and its catalogue.
#pragma once

// Moves into the folder and reads its Config.ini (the defaults without one). False, with the
// reason printed, when the folder cannot be entered or its configuration not read.
bool EnterDataFolder(const char *folder);
// Loads the track and vehicle tables and the game database as a new profile's start-up does;
// what the loads traced goes to standard error.
void LoadCatalogue();
