// The car generator: one car model in its variants and a safety car, from a parameter file:
// the ".car" files, the shared physics files (".HDC", ".ENG", ".GRB", ".DMG", ".SP", ".HED"),
// the graphics file (.CAS) and meshes, the sound files, the tyre brand and the drivers'
// talent entries.
#pragma once
#include <string>
#include <vector>

#include "tools/zektool/genmesh.h"

namespace zekgen {

struct CarVariant {
  std::string file;    // "07001": the ".car" file is <file>_<stem>.car
  std::string number;  // car number
  std::string team, driver, nationality, abbreviation;
  // Talent entry values, written as they stand.
  double qualifying = 8, race = 4, rain = 4, passing = 88, crash = 2.4, consistency = 2, aggression = 0.7,
         startsDry = 0, startsWet = 0, composure = 0.01;
};

struct CarSpec {
  std::string stem = "ZEK_Q9";      // shared file stem and the ".car" keys' value
  std::string classes = "ZEK Q9";   // "Classes" of the racing cars
  std::string make = "ZEK Q9";      // start of each "Description"
  std::string tyreBrand = "ZEKTYRE";
  std::string manufacturer = "ZEK";  // "Manufacturer" of the car files; names the lamp materials
  std::string engine;                // "Engine" of the car files: the garage's engine text
  // Dimensions (metres): body box, wheel geometry, tyres.
  double bodyLength = 4.4, bodyWidth = 1.7, bodyHeight = 1.0, bodyFloor = 0.08;
  double wheelbase = 2.8, frontTrack = 1.62, rearTrack = 1.58;
  double frontRadius = 0.32, rearRadius = 0.34, tyreWidth = 0.3;
  // Masses and inertia.
  double mass = 700, inertia[3] = {900, 1000, 280}, cgHeight = 0.32;
  double wheelMass = 12, spindleMass = 8, tankMass = 5, headMass = 5;
  double eyepoint[3] = {0, 0.9, -0.2};
  // Brakes (N m per wheel) and tyre grip (dry and wet, lateral and longitudinal).
  double frontBrake = 3200, rearBrake = 2600;
  double dryGrip[2] = {1.7, 1.65}, wetGrip[2] = {1.15, 1.1};
  double wetTyreDry[2] = {1.4, 1.35}, wetTyreWet[2] = {1.45, 1.4};
  // Engine: (rpm, coasting torque, full-throttle torque) points.
  std::vector<std::vector<double>> torque;
  double engineInertia = 0.12, idleRpm[2] = {3000, 4000}, revLimit = 10000, fuelConsumption = 0.00004;
  // The engine's work over a lap (engine speed x throttle x seconds) per unit of a track's
  // "FuelUse": FuelEstimate x FuelConsumption x FuelUse are the litres a lap takes, which the
  // computer drivers plan their fuel with and the garage counts laps per litre from.
  double fuelEstimate = 1.0;
  // Gearbox: forward gear pairs and final drive pairs (driving, driven teeth); gears used.
  std::vector<std::vector<int>> gears, finals;
  int forwardGears = 6;
  // Aerodynamics: drag and lift bases of the body and the wings.
  double bodyDrag = 0.32, frontWingLift = -0.3, rearWingLift = -0.55, frontWingDrag = 0.05, rearWingDrag = 0.11;
  double fuelCapacity = 100, fuelStart = 60;
  std::vector<CarVariant> variants;
  CarVariant safetyCar;
};

bool ReadCarSpec(const char *path, CarSpec &spec, std::string &error);

struct CarModel {
  V3 wheel[4];  // tyre centres: FL, FR, RL, RR (x left, y up, forward -z; floor y = 0)
  double radius[4] = {0, 0, 0, 0};
  V3 bodyMin, bodyMax;
  V3 feeler[13];
  std::vector<GenMesh> meshes;  // body, front tyre, rear tyre, then the pieces below
  // The drawn pieces besides body and tyres: cockpit with its dashboard, steering wheel, the
  // lamps on debris pieces 0 to 4 and a brake disc on each spindle.
  struct Piece {
    std::string instance;              // "COCKPIT", "WHEEL", "DEBRIS0" ... "LFSPINDLE" ...
    std::vector<std::string> meshes;   // mesh names (without ".VMH")
    V3 position;                       // the instance's POS
  };
  std::vector<Piece> pieces;
  struct Texture {
    std::string file;  // under GameData/shared
    uint32_t colour;   // 0xRRGGBB, the whole picture
  };
  std::vector<Texture> textures;
};

// The model's geometry and meshes; false with the reason when the numbers do not make a car.
bool BuildCar(const CarSpec &spec, CarModel &model, std::string &error);

// File texts.
std::string CarFileText(const CarSpec &spec, const CarVariant &v, bool safetyCar);
std::string CarHdcText(const CarSpec &spec, const CarModel &model);
std::string CarEngineText(const CarSpec &spec);
std::string CarGearText(const CarSpec &spec);
std::string CarDamageText(const CarSpec &spec);
std::string CarBodiesText(const CarSpec &spec, const CarModel &model);
std::string CarHeadText(const CarSpec &spec);
std::string CarGraphicsText(const CarSpec &spec, const CarModel &model);
std::string CarSoundText(const CarSpec &spec);         // the car's ".AUD"
std::string DefaultSoundText(const CarSpec &spec);     // the shared "default.aud"
// The car's sound samples: 16-bit mono WAVE loops and one-shots, by file name (lower case),
// written into "GameData/Sounds/".
struct CarSoundSample {
  std::string file;
  std::vector<unsigned char> bytes;
};
std::vector<CarSoundSample> CarSoundSamples(const CarSpec &spec);
// The engine sample's own speed: midway between the idle speed and the rev limit (rpm).
double CarEngineNaturalRpm(const CarSpec &spec);
std::string TyreBrandText(const CarSpec &spec);
std::string TalentText(const CarSpec &spec);

// Where the files go below the data folder.
std::string CarFilePath(const CarSpec &spec, const CarVariant &v);  // GameData/Teams/...
std::string SafetyCarPath();

// A picture of the car pages, its path below OUTDIR and its bytes.
struct CarIcon {
  std::string path;
  std::vector<unsigned char> bytes;
};
// Every car's and every team's icon.
std::vector<CarIcon> CarIcons(const CarSpec &spec);

// A paint scheme a player may choose ("Player Livery" = name): a picture of one colour beside
// the cars' files, which the body's livery material takes in place of its own red.
struct CarLivery {
  std::string name;
  uint32_t colour;   // 0xRRGGBB, the whole picture
  std::string path;  // below OUTDIR
};
std::vector<CarLivery> CarLiveries(const CarSpec &spec);

// Writes every file of the car below OUTDIR. False with a message.
bool WriteCar(const CarSpec &spec, const CarModel &model, const std::string &outDir);

}  // namespace zekgen
