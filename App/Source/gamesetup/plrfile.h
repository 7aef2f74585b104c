// The player profile: every user setting with its key, default, range and help text, kept in
// the player's ".PLR" file in the player's own folder under the save folder.
//
// Settings are registered once, in file order, when the profile is built; the file is written
// in that order and read in one pass through the index by key, so its lines may stand in any
// order. Every subsystem reads its settings from the typed members of the one global
// `playerFile` (never by key); ranged values change only through the setters, which clamp.
// Where a key names nothing ("NA9"), the member is named after what the setting does.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/str.h"
#include "shell/gametypes.h"
#include "gamesetup/career.h"
#include "gamesetup/championshiprules.h"
#include "gamesetup/settings.h"

class DataFile;
class DataTree;
class DataTreeNode;

namespace ktrn {

enum {
  GAMETYPE_COUNT = 9,     // one member per GameType in every per-mode group
  CONTROL_COUNT = 59,     // control bindings, indexed in the input manager's control order
  CONTROLLER_COUNT = 3,   // controllers with axis and spring settings
  AXIS_COUNT = 8,         // X, Y, Z, RX, RY, RZ, S0, S1
  AID_COUNT = 11,         // driving-aid numbers 0 to 10 (3 and 4 have no limit)
  PROFILE_PATH_CHARS = 256,
  SECTION_COUNT = 12,
  PROFILE_EXISTS = -2,    // Create: the profile is there already
  PROFILE_HOLDS_NOTHING = -3  // Load: the file gives no setting a value (empty, or no profile)
};

class PlayerFile {
public:
  SettingTable table;     // every setting in file order, indexed by key
  char path[PROFILE_PATH_CHARS];  // save folder + name + "\\" + name + ".PLR"
  int readOnly;          // the file carried no write permission when it was loaded
  int32_t aidLimit[AID_COUNT];  // the highest level of each aid the difficulty allows
  DynString saveFolder;    // where profiles live (the configuration's SAVEDIR)
  DynString startProfile;  // the profile the configuration names (PROFILE); empty: none
  DynString commandLineProfile;  // "profile=NAME" of the command line: wins over PROFILE
  DynString seasonFolder;  // where game databases live (the configuration's SEASONDIR)
  DynString difficultyFile;  // the difficulty database; empty: "Settings.DDB" of the season folder
  DataTree *gameDatabase;  // the game database (the program's own unless a test names another)
  Career career;         // the career record of the current game database, with its rules record
  uint8_t forcedAddProfile;  // the first profile had to be made: the front end asks for a name
  uint8_t placeholderProfile;
  int noPlayer;          // set by "noPlayer": no local player car exists in sessions
  int firstControllerConnected;   // what the input manager reports; 0 until it says otherwise
  int secondControllerConnected;
  int objectDetail;      // the configuration's OBJDETAIL
  int gridSize;          // the configuration's GRIDSIZE, at most 16

  SettingSection sections[SECTION_COUNT];
  StringSetting trackFile;
  StringSetting trackDescription;
  StringSetting aiDatabaseFile;
  StringSetting profileVehicleFile;
  StringSetting vehicleFile;
  StringSetting reservedVehicleFile;
  StringSetting driverName;
  StringSetting nationality;
  BoolSetting startingDriver;              // "NA1": 0 driver 1, 1 driver 2 starts
  BoolSetting aiControlsDriver2;           // "NA2": the second driver is the AI
  StringSetting quickChat[10];  // "Quick Chat #1" to "#10"
  IntSetting throttleControl;
  IntSetting antilockBrakes;
  IntSetting invulnerability;
  IntSetting stabilityControl;
  IntSetting steeringHelp;                   // "NA3": driving aid 7
  IntSetting unusedNA4;                      // "NA4": read by nothing
  IntSetting brakeHelp;                      // "NA5": driving aid 8
  IntSetting spinRecovery;                   // "NA6": driving aid 9
  IntSetting autopit;                        // "NA7": driving aid 10
  IntSetting oppositeLock;                   // "NA8": driving aid 6
  IntSetting keepDrivingAfterFinish;         // "NA9": the player keeps his car after the flag
  BoolSetting pitcrewPush;
  BoolSetting cornerMarkers;
  BoolSetting showPitExitSigns;             // "NA101": the pit-exit arrows are shown
  BoolSetting pitSpotMarker;
  IntSetting autoClutch;
  IntSetting shiftMode;
  FloatSetting manualShiftOverrideTime;
  FloatSetting autoShiftOverrideTime;
  IntSetting autoReverse;
  FloatSetting steerRatioSpeed;
  FloatSetting speedSensitiveSteering;
  IntSetting halfRate;
  BoolSetting tireSampling;
  IntSetting unusedNA10;                     // "NA10": read by nothing
  IntSetting unusedNA11;                     // "NA11": read by nothing
  IntSetting dataAcquisition;                // "NA12": the garage's data-acquisition box
  StringSetting dataAnalysisProgram;        // "NA13": the data-analysis program to start
  StringSetting currentSetupName;           // "NA14" (its first line): the garage's current setup name
  StringSetting motecLogFolder;
  IntSetting unusedNA14Number;               // "NA14" (its second line): read by nothing
  BoolSetting unusedNA15;                    // "NA15": read by nothing
  IntSetting mechanicalFailures[GAMETYPE_COUNT];  // "NA103"
  BoolSetting runPractice1;
  BoolSetting runQualify;
  BoolSetting runPractice2;                 // "NA16"
  BoolSetting runQualify2;                  // "NA17"
  BoolSetting runWarmup;                    // "NA18"
  IntSetting raceTimer;
  IntSetting raceStartHour;
  BoolSetting useSystemTime;
  BoolSetting aiFollowGrid;
  IntSetting reconPitOpen;
  IntSetting reconPitClosed;
  BoolSetting reconTimer;
  IntSetting startMode;
  IntSetting reconnaissance[GAMETYPE_COUNT];
  IntSetting gridWalkthrough[GAMETYPE_COUNT];
  BoolSetting fullCourseYellowRule[GAMETYPE_COUNT];  // "NA19"
  FloatSetting safetyCarThreshold[GAMETYPE_COUNT];   // "NA20"
  IntSetting flagRules[GAMETYPE_COUNT];
  IntSetting weather[GAMETYPE_COUNT];
  FloatSetting rainIntensity;               // "NA21": how hard a raining session rains
  BoolSetting timeScaledWeather[GAMETYPE_COUNT];  // "NA22": weather runs at the time scale
  FloatSetting timeScaleFactor;
  IntSetting maximumEffects;
  IntSetting music;
  BoolSetting menuMouseSounds;
  BoolSetting realtimeInMonitor;
  BoolSetting musicOnTrackArcade;
  BoolSetting musicOnTrackSim;
  BoolSetting alwaysExternalEngineSounds;
  FloatSetting soundFXVolume;
  FloatSetting engineVolume;
  FloatSetting radioCommsVolume;
  FloatSetting otherVolumeRatio;
  FloatSetting tractionControl;
  FloatSetting playerVolumeRatio;
  FloatSetting musicVolume;
  FloatSetting pitVolume;
  IntSetting soundDetail;
  FloatSetting crowdRange;
  FloatSetting crowdShape;
  FloatSetting crowdAmbient;
  FloatSetting airhornRange;
  FloatSetting airhornShape;
  FloatSetting airhornAmbient;
  FloatSetting publicAddressRange;
  FloatSetting publicAddressShape;
  FloatSetting publicAddressAmbient;
  FloatSetting pithornRange;
  FloatSetting pithornShape;
  FloatSetting pithornAmbient;
  FloatSetting helicopterRange;
  FloatSetting helicopterShape;
  FloatSetting helicopterAmbient;
  FloatSetting vehicleScrubbingVolMult;
  FloatSetting vehicleScrubbingFreqGrip;
  FloatSetting vehicleScrubbingFreqSpeed;
  FloatSetting vehicleSkiddingVolMult;
  FloatSetting vehicleSkiddingFreqGrip;
  FloatSetting vehicleSkiddingFreqSpeed;
  FloatSetting vehicleRoadnoiseVolSpeed;
  FloatSetting vehicleRoadnoiseVolMult;
  FloatSetting vehicleRoadnoiseFreqMin;
  FloatSetting vehicleRoadnoiseFreqMult;
  IntSetting broadcastOverlay;
  IntSetting rearview;
  FloatSetting rearviewWidth;
  FloatSetting rearviewHeight;
  FloatSetting seatAdjustmentAft;
  FloatSetting seatAdjustmentUp;
  BoolSetting allowMouseSeatAdjustment;
  IntSetting movingRearview;
  FloatSetting rearviewFrontClip;
  FloatSetting rearviewBackClip;
  IntSetting rearviewParticles;
  IntSetting selfInTVRearview;
  IntSetting selfInCockpitRearview;
  BoolSetting vehicleSparks;
  FloatSetting backfireAnimSpeed;
  FloatSetting warningLightAnimSpeed;
  IntSetting movingSteeringWheel;
  IntSetting hud;
  IntSetting minimalHUD;
  IntSetting minimalHUDPosition;
  IntSetting automap;
  BoolSetting allowMouseFOVAdjustment;
  FloatSetting fovMultiplier;
  BoolSetting letterboxMode;
  BoolSetting highDetailWheels;
  BoolSetting lensFlareInCockpitView;
  IntSetting playerDetail;
  IntSetting opponentDetail;
  FloatSetting garageDetail;
  IntSetting shadows;
  IntSetting headlightEffects;
  IntSetting pitcrewDetail;
  IntSetting specialFX;
  FloatSetting lightningProbability;
  FloatSetting thunderProbability;
  FloatSetting cloudScroll;
  BoolSetting cloudBlend;
  FloatSetting skyboxPositioning;
  IntSetting reflectionEffects;
  FloatSetting vehicleFlowRadius;
  FloatSetting vehicleFlowOffset;
  FloatSetting sprayFlowOffset;
  BoolSetting engineEmitterFlow;
  BoolSetting tireEmitterFlow;
  BoolSetting smokeFlow;
  IntSetting raindropFlow;
  IntSetting rainsprayFlow;
  IntSetting sparkFlow;
  FloatSetting glanceRate;
  FloatSetting lookUpDownAngle;
  FloatSetting leanaheadAngle;
  FloatSetting lookRollAngle;
  FloatSetting glanceAngle;
  FloatSetting lookToApex;
  FloatSetting headPhysics;
  FloatSetting headRotation;
  FloatSetting worldMovement;
  FloatSetting overlayHeight;
  FloatSetting dsRacelineHeight;
  FloatSetting smokeAIThreshold;
  FloatSetting smokePlayerThresholdFW;
  FloatSetting smokePlayerThresholdRW;
  FloatSetting shadowMapSize;
  FloatSetting shadowAmbientScale;
  IntSetting overlayZBias;
  FloatSetting aiDiskGlowMultiplier;
  IntSetting trackDetail;
  IntSetting trackDrawDistance;
  FloatSetting reflectAlphaScale;
  IntSetting groove;
  IntSetting environmentMap;
  IntSetting mipMapping;
  IntSetting compressedTextures;
  IntSetting specular;
  IntSetting maxVisibleVehicles;
  IntSetting shadowsInTVCockpit;
  IntSetting wheelsVisibleInCockpit;
  BoolSetting steeringWheelVisibleInCockpit;
  BoolSetting armsVisibleInCockpit;
  BoolSetting driverAnimations;
  BoolSetting trackAnimations;
  BoolSetting disableAllCharacterAnims;
  BoolSetting windscreenDirtBuildup;
  BoolSetting swayingTrees;
  BoolSetting showMoTeCInCockpit;
  IntSetting inCarDash;
  IntSetting dustDetail;
  IntSetting smokeDetail;
  IntSetting skidDetail;
  IntSetting particleDetail;
  IntSetting startingView;
  IntSetting skyboxDetail;
  StringSetting playerLivery;
  FloatSetting mipmapLODSpeed;
  FloatSetting mipmapLODBias;
  FloatSetting lodMultiplierMultiplier;
  BoolSetting allowHUDInCockpit;
  BoolSetting allowSwingmanInPitlane;
  IntSetting displayIcons;
  FloatSetting nightLightingLevel;
  BoolSetting alwaysRebuildHAT;
  IntSetting uiBackgroundAnimation;
  BoolSetting trackFog;
  BoolSetting liveryUltraRez;
  BoolSetting cockpitUltraRez;
  BoolSetting reducedTrackTextures;
  FloatSetting ghostMinAlphaDistance;
  FloatSetting ghostMaxAlphaDistance;
  FloatSetting ghostMinAlphaValue;
  FloatSetting ghostMaxAlphaValue;
  IntSetting championshipBasicRules;
  IntSetting basicRules;
  IntSetting basicControls;
  IntSetting basicDisplay;
  IntSetting basicAudio;
  IntSetting timesComparison;
  IntSetting damageMultiplier;
  BoolSetting vertexDamage;
  BoolSetting lowDamageFile;
  IntSetting recordReplays;
  IntSetting recordHotlaps;
  IntSetting instantReplayLength;
  IntSetting replayFidelity;
  BoolSetting superPlayerReplay;
  BoolSetting replaysDated;
  IntSetting privateTestDay;
  IntSetting raceSession;
  IntSetting quickRaceStartPosition;         // "NA105": 0 random, 1-16 that place, 17 by qualifying
  IntSetting damageDynamics;
  IntSetting difficulty;
  IntSetting aiDriverStrength;
  IntSetting aiPowerCalibration;
  FloatSetting aiAdditionalFuelMult;
  FloatSetting aiBrakePowerUsage;
  FloatSetting aiBrakeGripUsage;
  FloatSetting aiCornerGripUsage;
  FloatSetting aiMaxLoad;
  FloatSetting aiMinRadius;
  IntSetting aiToAICollisionRate;
  BoolSetting circuit;
  IntSetting playerCarEqual;
  IntSetting messageCenterDetail;
  IntSetting commentaryDetail;
  IntSetting playMovies;
  IntSetting lockedPitCam;
  BoolSetting pitBoxGuidance;               // "NA102": the player is guided into his pit box
  IntSetting raceStintOffset;
  IntSetting support;
  IntSetting autocalibrateAIMode;
  BoolSetting vehicleSpecificAISetups;
  BoolSetting defaultPlayerSetup;
  FloatSetting aiRealism;
  BoolSetting displayDriverStats;
  BoolSetting displayTrackStats;
  BoolSetting displayPitBoard;
  BoolSetting arcadeMode;
  BoolSetting enduranceEvent;
  BoolSetting virtualMirrors;
  IntSetting settingsType;
  IntSetting difficultyType;
  StringSetting gdb;
  StringSetting champGDB;
  StringSetting nonChampGDB;
  StringSetting gdb24H;
  UIntSetting gameClassFilterIndex;
  UIntSetting nonChampIndex;
  UIntSetting enduranceClassFilterIndex;   // "NA23": the class filter kept for endurance events
  StringSetting unusedNA24;                 // "NA24": read by nothing
  IntSetting measurementUnits;
  BoolSetting speedUnits;
  BoolSetting horizontalTireTemps;
  BoolSetting damperUnits;
  BoolSetting presetTyres;
  BoolSetting raceDistanceInLaps;
  IntSetting qualifyLaps[GAMETYPE_COUNT];
  IntSetting raceLaps[GAMETYPE_COUNT];
  IntSetting raceTime[GAMETYPE_COUNT];
  FloatSetting raceLength[GAMETYPE_COUNT];
  FloatSetting enduranceRaceLength;         // "NA25": the race-length fraction of endurance events
  IntSetting speedCompensation[GAMETYPE_COUNT];
  IntSetting opponents[GAMETYPE_COUNT];
  FloatSetting vehicleRemoval;
  FloatSetting debrisRemoval;
  FloatSetting partsDuration;
  FloatSetting postsDuration;
  BoolSetting crashRecovery;
  BoolSetting fines;
  BoolSetting showSpecialClasses;
  BoolSetting showSingleMakeClasses;
  BoolSetting extraStats;
  BoolSetting writeSharedMemory;
  IntSetting vehiclesPerPit;
  BoolSetting highProcessPriority;
  IntSetting fuelConsumptionMultiplier[GAMETYPE_COUNT];
  IntSetting tireWearMultiplier[GAMETYPE_COUNT];  // "TWMNA"
  StringSetting allowedVehicles[GAMETYPE_COUNT];
  IntSetting inactiveSleepTime;
  BoolSetting simpleDebrisCollisions;
  BoolSetting timeTrialRollingStart;
  BoolSetting timeTrialVisibleRaceline;
  BoolSetting bestLapAlwaysGhost;           // "NA 997": a new best lap always becomes the ghost
  BoolSetting collisionsEnabled;
  IntSetting netConnectionType;
  BoolSetting showAllLobbyPlayers;
  IntSetting multiplayerEnumType;
  IntSetting netDataRate;
  IntSetting netDataRateMax;
  IntSetting netFlushThreshold;
  IntSetting netLazyFlush;
  FloatSetting netJoinTimeout;
  IntSetting multiAllowedAids;
  IntSetting forcePhysics;
  BoolSetting announceHost;
  BoolSetting gamelistAutoRefreshLAN;
  IntSetting maxMPPlayers;
  ShortSetting lobbyLoginTimeout;
  ShortSetting clientPortStart;
  IntSetting delayJoinLoading;
  IntSetting serverInstalledCarsOnly;
  FloatSetting delayJoinSpeedThreshold;
  ShortSetting hostPortStart;
  IntSetting gameListSortMethod;
  BoolSetting allowChatInCar;
  BoolSetting closedMPQualifySessions;
  BoolSetting delaySkinning;
  BoolSetting throttling;
  BoolSetting forceCockpitView;
  BoolSetting timescaleDedSessions;
  BoolSetting skipFormationLap;
  BoolSetting fullCourseYellow;
  BoolSetting allowAIControl;
  FloatSetting collisionThreshold;
  FloatSetting acceptableLatency;
  IntSetting dedicatedTargetRate;
  BoolSetting uniqueVehicleCheck;
  IntSetting throttleUpstreamOverride;
  IntSetting serverSessionEndTimeout;
  FloatSetting verrowThreshold;
  FloatSetting verrowMinConstant;
  FloatSetting verrowMaxConstant;
  FloatSetting dampingMultiplier;
  FloatSetting pathPrediction;
  FloatSetting pitchRollExtrapolation;
  FloatSetting yawRotateExtrapolation;
  IntSetting mpClassFilterIndex;
  UIntSetting carFilterIndex;
  StringSetting previousGameDatabase;
  StringSetting previousVehicleFile;
  IntSetting concurrentServerUpdates;
  IntSetting reportMismatches;
  StringSetting hostIPAddress;
  StringSetting onlineServer;
  StringSetting onlineUserName;
  StringSetting onlinePassword;
  IntSetting keyRepeatRate;
  FloatSetting keyboardSteering;
  FloatSetting keyboardThrottle;
  FloatSetting keyboardBrake;
  FloatSetting keyboardClutch;
  IntSetting steeringLock;
  IntSetting forceFeedback;
  BoolSetting mouseSteering;
  BoolSetting mouseThrottle;
  BoolSetting mouseBrakes;
  BoolSetting mouseGears;
  BoolSetting mimicSteering;
  BoolSetting gearSelectButtonHold;
  BoolSetting alternateRearlookActivation;
  FloatSetting hmdPitchExponent;
  FloatSetting hmdYawExponent;
  FloatSetting hmdRollExponent;
  IntSetting optionsNumControls;
  FloatSetting freelookMousePitchSpeed;
  FloatSetting freelookMouseYawSpeed;
  FloatSetting freelookKeyboardPitchSpeed;
  FloatSetting freelookKeyboardPitchAccel;
  FloatSetting freelookKeyboardPitchDecel;
  FloatSetting freelookKeyboardYawSpeed;
  FloatSetting freelookKeyboardYawAccel;
  FloatSetting freelookKeyboardYawDecel;
  FloatSetting freelookUpLimit;
  FloatSetting freelookDownLimit;
  FloatSetting axisDeadZone[CONTROLLER_COUNT][AXIS_COUNT];
  FloatSetting axisSensitivity[CONTROLLER_COUNT][AXIS_COUNT];
  FloatSetting axisCenter[CONTROLLER_COUNT][AXIS_COUNT];
  PointSetting controls[CONTROL_COUNT];  // in the input manager's control order
  IntSetting ffbDeviceType;
  IntSetting ffbEffectsLevel;
  FloatSetting ffbGain;
  IntSetting ffbThrottleFXOnSteerAxis;
  IntSetting ffbBrakeFXOnSteerAxis;
  FloatSetting ffbSteerVibeFreqMult;
  FloatSetting ffbSteerVibeZeroMagnitude;
  FloatSetting ffbSteerVibeSlope;
  IntSetting ffbSteerVibeWaveType;
  FloatSetting ffbSteerForceAverageWeight;
  FloatSetting ffbSteerForceExponent;
  FloatSetting ffbSteerForceInputMax;
  FloatSetting ffbSteerForceOutputMax;
  FloatSetting ffbSteerForceGripWeight;
  FloatSetting ffbSteerForceGripFactor;
  FloatSetting ffbSteerUpdateThresh;
  FloatSetting ffbSteerFrictionCoefficient;
  FloatSetting ffbSteerFrictionSaturation;
  FloatSetting ffbSteerDamperCoefficient;
  FloatSetting ffbSteerDamperSaturation;
  FloatSetting ffbThrottleVibeFreqMult;
  FloatSetting ffbThrottleVibeZeroMagnitude;
  FloatSetting ffbThrottleVibeSlope;
  IntSetting ffbThrottleVibeWaveType;
  FloatSetting ffbThrottleVibeUpdateThresh;
  FloatSetting ffbBrakeVibeFreqMult;
  FloatSetting ffbBrakeVibeZeroMagnitude;
  FloatSetting ffbBrakeVibeSlope;
  IntSetting ffbBrakeVibeWaveType;
  FloatSetting ffbBrakeVibeUpdateThresh;
  FloatSetting ffbRumbleStripMagnitude;
  FloatSetting ffbRumbleStripFreqMult;
  IntSetting ffbRumbleStripWaveType;
  FloatSetting ffbRumbleStripPullFactor;
  FloatSetting ffbRumbleStripUpdateThresh;
  FloatSetting ffbJoltMagnitude;
  FloatSetting springSaturationPos[CONTROLLER_COUNT][AXIS_COUNT];
  FloatSetting springCoefficientPos[CONTROLLER_COUNT][AXIS_COUNT];
  FloatSetting springSaturationNeg[CONTROLLER_COUNT][AXIS_COUNT];
  FloatSetting springCoefficientNeg[CONTROLLER_COUNT][AXIS_COUNT];

  PlayerFile();
  ~PlayerFile();
  PlayerFile(const PlayerFile &) = delete;
  PlayerFile &operator=(const PlayerFile &) = delete;

  // Lifecycle.
  void ParseCommandLine(const char *commandLine);
  void UseConfiguration();  // folders, object detail and grid size from the configuration
  // The active profile's name as the start looks it up (its file's title), into buffer.
  const char *GetProfileTitle(char *buffer, size_t size) const;
  // Where profiles live from now on; an absolute folder is the root below which every profile's
  // folder and file name is escaped.
  void SetSaveFolder(const char *folder);
  GRes Enter();
  GRes Setup();    // saves, then loads again; nonzero makes Game::Setup fail
  GRes Restart();
  GRes Post();     // saves
  void Exit();

  // Profiles on disk.
  // The newest ".PLR" below the save folder; a first profile is made when there is none.
  int FindOrCreateProfile();
  // The profile a run starts with: the one the configuration names, found by its file name
  // below the save folder (the newest of that name); the newest profile when none is named
  // or the named one is not there.
  int OpenStartProfile();
  int Open(const char *profilePath, bool apply);
  int MakeProfilePath(const char *name, char *out, size_t outSize) const;
  // 0; -1 when the name is refused or the profile cannot be written; PROFILE_EXISTS when a
  // profile of that name (in any case) is there already, which is left as it is.
  long Create(const char *name);
  // 0, -1 when the file cannot be read, PROFILE_HOLDS_NOTHING when it holds no setting (an
  // empty file, another kind of file); the settings are unchanged but on 0.
  int Load(int apply);
  // What Load does with the open file: reads its settings from its position on and applies
  // what depends on them (bindings, driving aids, the game type's working copies). False, with
  // nothing applied, when the file gives no setting a value.
  bool ReadProfile(DataFile &file);
  // The session's number of cars: the mode's opponents and the local player, at least 1 and
  // at most 16 or the race's "Max Vehicles"; 0 in a multiplayer session, which fills the slots.
  int OpponentCount() const;
  void ApplyOpponentCount();  // into the dynamics manager's used-slot count
  int Save(int apply);   // 0, or -1 when the file could not be replaced (the old one is kept)
  // Writes the profile file (header, comment block, every setting) to fileName.
  bool WriteProfileFile(const char *fileName);
  const char *GetPath() const { return path; }
  // The profile's folder with its trailing separator; -1 (and an empty buffer) when it does
  // not fit: a cut path would name another folder.
  int GetProfileFolder(char *buffer, size_t size) const;
  // The name given with "+name", else the profile file's name without ".PLR"; cut to size - 1.
  const char *GetPlayerName(char *buffer, size_t size) const;
  // The career record of the current game database: the profile folder, the database's name
  // without its extension and ".bch". When the name does not fit, only the folder is left
  // and the result is -1; 0 otherwise.
  int GetCareerPath(char *buffer, size_t size) const;

  // The schema and the file format.
  void Register(Setting &setting);
  // Each help text is kept by pointer: pass a literal (or text that lives as long).
  void AddSection(SettingSection &section, const char *name);
  void AddStringSetting(StringSetting &setting, const char *key, const char *value, const char *help);
  void AddBool(BoolSetting &s, const char *key, uint8_t def, uint8_t min, uint8_t max, const char *help);
  void AddInt(IntSetting &s, const char *key, int32_t def, int32_t min, int32_t max, const char *help);
  void AddUInt(UIntSetting &s, const char *key, uint32_t def, uint32_t min, uint32_t max, const char *help);
  void AddShort(ShortSetting &s, const char *key, uint16_t def, uint16_t min, uint16_t max, const char *help);
  void AddFloat(FloatSetting &s, const char *key, float def, float min, float max, const char *help);
  void BuildSchema();
  void ReadAllSettings(DataFile &stream);
  bool WriteAllSettings(DataFile &stream, const char *commentBlock);  // false when a write failed
  // The first setting with that key, any case: for loading and the tools; the game reads the
  // typed members.
  Setting *FindSetting(const char *key) const { return table.Find(key); }
  static const char *CommentBlock();
  static const char *ControlKey(int control);  // "Control - ..." key of a control number

  // Option presets.
  void ApplyBasicRules();
  void ApplyBasicDisplay();
  void ApplyBasicAudio();
  void ApplyBasicControls(int preset, int variant);
  void ClearDuplicateBindings();
  void ApplyForceFeedbackPreset();
  void ApplyQuickRaceDifficulty();
  void ApplyBasicPresets(bool withControls);

  // Game modes and the game database.
  bool SetGameType(int mode);
  void ResetModeGroupDefaults(float fraction);
  // The laps a race on `race` runs at the race-length fraction (not above 0: the working
  // copy's, or the endurance event's), within the "Race Laps" range: the count the working copy
  // takes for the session, so a page can tell the player before the session starts.
  int RaceLapsFor(const char *race, float fraction) const;
  void ApplyRaceLengths(float fraction) { ResetModeGroupDefaults(fraction); }
  void UpdateModeState();
  bool SelectGameDatabase(const char *name);
  // The game has loaded its database (the one "GDB" names): the profile uses it from now on,
  // as after a choice of database, and its working copy takes the race values from it.
  void GameDatabaseLoaded(DataTree *database);
  // How many computer opponents the ticked classes, the race's AI filter and its car limit
  // allow, the player's own car not counted; the front end caps its "Opponents" choice with it.
  int CountAIOpponents() const;
  void GetVehicleFilter(int mode, char *buffer, size_t size) const;
  bool GetVehicleFileName(char *buffer, size_t size) const;
  bool GetVehicleFile(char *buffer, size_t size) const;
  void BackupSelection();
  void RestoreSelection();

  // Difficulty and driving aids. The level in use is the "Difficulty" node's child at "Difficulty
  // Type"; its assist nodes cap the aids, its values and the database's bound the AI.
  // Reads the difficulty database again into the game database (its old nodes go first), then
  // recomputes the aid limits and bounds the AI; true when the file gave anything.
  bool LoadDifficultyDatabase();
  void ComputeDrivingAids();
  void ApplyDifficultyAI();
  void SetDifficulty(int level);
  // The level of an aid in force: its limit with limitOnly, else the smaller of limit and the
  // player's choice; aids without a limit (3, 4, above 10) give 3 and 0. Stored in *out too.
  int GetDrivingAidLevel(int aid, uint8_t *out, bool limitOnly) const;
  const IntSetting *AidSetting(int aid) const;  // the player's chosen level; null without a limit
  bool IsDrivingAidOff(int aid) const;  // its limit is 0 (never for an aid without one)
  bool IsDrivingAidOn(int aid) const;   // it may be used at all, under a server's aid rules too
  void SetAidAllowed(int aid, bool allowed);  // a server's aid rule; multiplayer only
  DataTreeNode *GetDifficultyNode(const char *name) const;
  // Index 0: the name of the level (-1: the level in use); n: its n-th "SettingText". Null when
  // a node is missing.
  const char *GetDifficultyText(int level, int index);

  // Profile services.
  void TranslateQuickChats();
  void InstallProfileFiles();
  void AddMoTeCLogFolder();
  void DetectMoTeCProgram();
  int GetInactiveSleepTime() const;
  void SettingsToChampionshipRules();
  void ChampionshipRulesToSettings();
  // The career record of the current game database: cleared, then read around the rules copy,
  // so a record without rules leaves the championship settings as they are. 0.
  int LoadCareer();
  // The rules copied into the record, which is written with its statistics. 0.
  int SaveCareer();
  // After a scored session of a championship (qualifying or race, past half time) the running
  // season scores it.
  void UpdateChampionshipStats();
  // The progress file "stats.stc" in the profile folder; false when the path does not fit.
  bool GetProgressPath(char *buffer, size_t size) const;

private:
  void AddAxisSettings();
  void AddControlBindings();
  void AddSpringSettings();
  void AddBoolGroup(BoolSetting (&g)[GAMETYPE_COUNT], const char *base, uint8_t def, uint8_t min, uint8_t max,
                    const char *help);
  void AddIntGroup(IntSetting (&g)[GAMETYPE_COUNT], const char *base, int32_t def, int32_t min, int32_t max,
                   const char *help, int skipMode = -1);
  void AddIntGroup(IntSetting (&g)[GAMETYPE_COUNT], const char *base, const int *defs, int32_t min, int32_t max,
                   const char *help);
  void AddFloatGroup(FloatSetting (&g)[GAMETYPE_COUNT], const char *base, float def, float min, float max,
                     const char *help);
  void AddStringGroup(StringSetting (&g)[GAMETYPE_COUNT], const char *base, const char *value);
  void AddIntGroupMember(IntSetting (&g)[GAMETYPE_COUNT], int mode, const char *base, int32_t def, int32_t min,
                         int32_t max, const char *help);
  void LoadPassword();
  bool SavePassword();
  void UseLoadedDatabase();  // the steps after a choice of database, changed or not
  // The steps of Create once the path names the new file: the new profile's settings, its
  // files, and the first save. 0, or -1 when it could not be saved.
  int MakeNewProfile();
  // The file at the path holds no profile: it is set aside under a name of its own and a new
  // profile is made in its place, as Create makes one, then loaded. 0, or -1.
  int ReplaceEmptyProfile();
  // ReadProfile's second step: the settings the table gathered from the file, and what
  // depends on them.
  void ApplyGathered();
};

// The mode tags of the per-mode group keys ("CURNT " ... "DSCHL "), by GameType.
extern const char *const kModeTags[GAMETYPE_COUNT];

extern PlayerFile playerFile;  // defined in globals.cpp (build order of the globals)

}  // namespace ktrn
