// Writes seed inputs for the fuzz targets with the program's own writers, so the seeds follow
// the formats as they are written today: fuzz_seeds OUTDIR makes OUTDIR/<reader>/... .
// Hand-written seeds and saved faults live beside the targets in fuzz/corpus/<reader>/.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>
#include <zlib.h>

#include "shell/config.h"
#include "gamesetup/carsetup.h"
#include "gamesetup/plrfile.h"
#include "gamesetup/setupmanager.h"
#include "engine/cipher.h"
#include "engine/datafile.h"
#include "engine/engine.h"
#include "engine/masfile.h"
#include "engine/scene/imagefile.h"
#include "tests/engine/scene/font_helpers.h"
#include "engine/scene/meshwriter.h"
#include "platform/sys_gfx.h"
#include "records/packedstate.h"
#include "records/records.h"
#include "presentation/weather.h"
#include "shell/random.h"
#include "race/steward.h"
#include "shell/game.h"
#include "vehicle/slot.h"
#include "vehicle/hatmesh.h"
#include "vehicle/htree.h"
#include "sound/soundbank.h"
#include "sound/wavfile.h"
#include "presentation/camset.h"
#include "presentation/localcamset.h"
#include "platform/sys_public.h"

namespace fs = std::filesystem;

bool WriteNetSeeds();      // fuzz_netseeds.cpp
bool WriteSessionSeeds();  // fuzz_mpseeds.cpp
bool WriteReplaySeeds();   // fuzz_vcrseeds.cpp
bool WriteCareerSeeds();   // fuzz_careerseeds.cpp
bool WriteAnimSeeds();     // fuzz_animseeds.cpp
bool WriteStateSeeds();    // fuzz_stateseeds.cpp
bool WriteAudSeeds();      // fuzz_audseeds.cpp

namespace {

int failures = 0;

void Check(bool ok, const char *what) {
  if (ok) return;
  fprintf(stderr, "fuzz_seeds: could not write %s\n", what);
  ++failures;
}

const char kLines[] =
    "[General]\n"
    "Name=\"Sample // not a comment\"\n"
    "Laps=10 // a comment\n"
    "Pos=( 1.5 , 2 , -3 )\n"
    "\n"
    "Vehicle {\n"
    "  Mass = 1200\n"
    "}\n";

// A data file with the header, through the given back end, holding the sample lines.
void WriteDataFile(const char *name, int kind, int text, bool recordKind) {
  DataFile file;
  bool ok = file.OpenWrite(name, kind, text, false, recordKind) && file.WriteString(kLines) &&
            file.Printf("Count=%d\n", 3);
  Check(file.Close() && ok, name);
}

void WriteCipherFile(const char *name, uint32_t key, size_t lineLength) {
  CipherFile file;
  std::string longLine(lineLength, 'L');
  longLine += "\n";
  bool ok = file.OpenWrite(name, DATAFILE_PLAIN, key, false, false) && file.WriteString(kLines) &&
            file.WriteString(longLine.c_str()) && file.WriteString("Last=1\n");
  Check(file.Close() && ok, name);
}

// A small body and joint description, enciphered with the default key as shipped files are.
void WriteBodyDescription(const char *name) {
  const char text[] =
      "[BODY]\nname=body mass=600.0 inertia=(800.0,900.0,250.0)\npos=(0.0,0.35,0.0)\n\n"
      "[BODY]\nname=wheel mass=12.0 inertia=(0.9,0.6,0.6)\npos=(0.75,0.3,-1.3)\n\n"
      "[JOINT&HINGE]\nname=hub\nposbody=wheel negbody=body\npos=wheel\naxis=(1.0,0.0,0.0)\n\n"
      "[BAR]\nname=link\nposbody=wheel\nnegbody=body\npos=(0.66,0.45,-1.32)\nneg=(0.35,0.47,-1.5)\n";
  CipherFile file;
  bool ok = file.OpenWrite(name, DATAFILE_PLAIN, (uint32_t)Cipher_DefaultKey(), false, false) && file.WriteString(text);
  Check(file.Close() && ok, name);
}

void WriteMas(const char *name, bool compress) {
  const char tree[] = "Track = Sample\n{\n  Length = 3200\n}\n";
  const char blob[] = {1, 2, 3, 0, 4, 5, 6, 7, 8, 9};
  std::string repeated(600, 'a');
  const MasPackItem items[] = {
      {"sample.gen", tree, (uint32_t)strlen(tree)},
      {"sub\\data.bin", blob, (uint32_t)sizeof blob},
      {"empty.txt", "", 0},
      {"long.txt", repeated.data(), (uint32_t)repeated.size()},
  };
  Check(WriteMasFile(name, items, 4, compress) == 0, name);
}

void WriteBytes(const char *name, const std::vector<uint8_t> &bytes) {
  FILE *f = OpenProgramFile(name, "wb");
  bool ok = f && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  Check(f && fclose(f) == 0 && ok, name);
}

// A small mesh: a quad of one material and, with a second section, a triangle with tangents
// of another whose stages animate.
void BuildMesh(MeshWriter &w, bool secondSection) {
  w.SetName("SEED");
  const int road = w.AddMaterial("ROAD");
  const int s = w.AddSection(road, false);
  for (int i = 0; i < 4; i++) {
    MeshWriterVertex v;
    v.position[0] = (float)(i & 1);
    v.position[2] = (float)(i >> 1);
    v.normal[1] = 1.0f;
    w.AddVertex(s, v);
  }
  w.AddTriangle(s, 0, 1, 2);
  w.AddTriangle(s, 1, 3, 2);
  if (!secondSection) return;
  const int sign = w.AddMaterial("SIGN");
  Material *m = w.GetMaterial(sign);
  m->SetBlend(5, 6);
  if (m->CreateStages(2) == 0) {
    m->stages[0].SetName("sign.tga", 0x80);
    m->stages[0].mapType = 1;
    m->stages[1].SetName("lights", 0x100);
    m->stages[1].frameCount = 2;
    const int32_t table[3] = {0, 1, 0};
    m->stages[1].SetFrameTable(table, 3);
    m->stages[1].animType = 1;
    m->stages[1].frameTime = 0.5f;
  }
  const int t = w.AddSection(sign, true);
  for (int i = 0; i < 3; i++) {
    MeshWriterVertex v;
    v.position[1] = (float)i;
    v.tangent[0] = 1.0f;
    w.AddVertex(t, v);
  }
  w.AddTriangle(t, 0, 1, 2);
}

void WriteMesh(const char *name, bool secondSection, bool older, uint32_t flags) {
  MeshWriter w;
  BuildMesh(w, secondSection);
  w.SetFlags(flags);
  std::vector<uint8_t> bytes;
  Check(w.Build(bytes, older) == 0, name);
  WriteBytes(name, bytes);
}

// The material library that follows a mesh block.
void WriteLibrary(const char *name, bool older) {
  MeshWriter w;
  BuildMesh(w, true);
  std::vector<uint8_t> bytes;
  Check(w.Build(bytes, older) == 0, name);
  uint32_t n = 0;
  memcpy(&n, bytes.data(), 4);
  WriteBytes(name, std::vector<uint8_t>(bytes.begin() + 4 + n, bytes.end()));
}

// A standalone material file of the same library.
void WriteMaterialSeed(const char *name, bool older) {
  MeshWriter w;
  BuildMesh(w, true);
  std::vector<uint8_t> mesh;
  Check(w.Build(mesh, older) == 0, name);
  uint32_t n = 0;
  memcpy(&n, mesh.data(), 4);
  std::vector<uint8_t> bytes(kMaterialFileVersion, kMaterialFileVersion + MATERIAL_FILE_HEADER_SIZE);
  bytes.insert(bytes.end(), mesh.begin() + 4 + n, mesh.end());
  WriteBytes(name, bytes);
}

void WriteGzipText(const char *name, const char *text) {
  gzFile f = gzopen(name, "wb9");
  bool ok = f && gzputs(f, text) >= 0;
  Check(f && gzclose(f) == Z_OK && ok, name);
}

// Height-tree caches as the builder writes them: the payload alone (what the target reads as
// a plain file) and the whole compressed file.
void WriteHatSeeds() {
  ktrn::HTree::InitDirections();
  ktrn::HTree *tree = new ktrn::HTree;
  ktrn::HatTriangleList list;
  auto point = [](float x, double y, float z) {
    ktrn::HatPoint p;
    p.x = x;
    p.y = y;
    p.z = z;
    return p;
  };
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) {
      const float x = 4.0f * (float)i, z = 4.0f * (float)k;
      auto h = [](float x, float z) { return 0.1 * x + 0.02 * x * z; };
      ktrn::HTree::AddSplitTriangle(point(x, h(x, z), z), point(x + 4, h(x + 4, z), z), point(x, h(x, z + 4), z + 4),
                                    (i + k) % 3, list);
      ktrn::HTree::AddSplitTriangle(point(x + 4, h(x + 4, z), z), point(x + 4, h(x + 4, z + 4), z + 4),
                                    point(x, h(x, z + 4), z + 4), (i + k) % 3, list);
    }
  // A bridge over the middle, so some leaves overlap.
  ktrn::HTree::AddSplitTriangle(point(5, 3, -2), point(7, 3, -2), point(5, 3, 14), 0, list);
  tree->geometryChecksum = 12345;
  ktrn::HTree::PrepareTriangles(2, list);
  tree->SetGridBounds(list);
  tree->WriteFile("hat\\written.hat", list);
  DataFile file;
  std::string payload;
  if (file.OpenRead("hat\\written.hat", 0)) {
    char block[4096];
    int n;
    while ((n = file.Read(block, sizeof block)) > 0) payload.append(block, (size_t)n);
    file.Close();
  }
  FILE *f = fopen("hat/payload.hat", "wb");
  Check(f && !payload.empty() && fwrite(payload.data(), 1, payload.size(), f) == payload.size() && fclose(f) == 0,
        "hat/payload.hat");
  delete tree;
}

// A setup as the garage saves it: long notes in pieces, settings across the sections.
void WriteSetup(const char *name) {
  ktrn::CarSetup *setup = new ktrn::CarSetup;
  setup->notes.Assign("A note long enough to be written in two pieces: the first one holds exactly one hundred and twenty"
                      "-eight characters, the second the rest.");
  setup->general[ktrn::SET_FUEL].index = 30;
  setup->general[ktrn::SET_GEAR1 + 1].index = 2;
  setup->wheel[1][ktrn::WSET_PRESSURE].index = 12;
  setup->sliders[ktrn::SLIDER_BALANCE] = 0.25f;
  setup->symmetric = 0;
  Check(setup->WriteFile(name, true) == 0, name);
  delete setup;
}

// An auto-load list as the profile saves it.
void WriteAutoLoadList(const char *name) {
  ktrn::AutoLoadList list;
  const char *const entries[3][3] = {{"Monza Grand-Prix", "GT", "Save\\Ann\\Settings\\Monza\\fast.svm"},
                                     {"Spa", "", "spa.svm"},
                                     {"Monza Grand-Prix", "", "wet.svm"}};
  for (const auto &e : entries) {
    ktrn::AutoLoadEntry *entry = new ktrn::AutoLoadEntry;
    entry->track.Assign(e[0]);
    entry->classes.Assign(e[1]);
    entry->file.Assign(e[2]);
    list.entries.Append(entry, true);
  }
  static_cast<ktrn::AutoLoadEntry *>(list.entries.ItemAt(2))->session = ktrn::AUTOLOAD_SESSION_QUALIFY;
  Check(list.SaveTo(name), name);
}

// A short tone as 16-bit PCM of the given channels, the WAV header in front when asked.
std::string Tone(int channels, int frames, bool header) {
  std::string bytes;
  if (header) {
    bytes.resize(ktrn::WAV_HEADER_SIZE);
    ktrn::BuildWavHeader(reinterpret_cast<uint8_t *>(&bytes[0]), channels, 8000, 16, (uint32_t)(frames * 2 * channels));
  }
  for (int i = 0; i < frames * channels; ++i) {
    const int16_t v = (int16_t)((i % 16) * 2000 - 16000);
    bytes.push_back((char)(v & 0xFF));
    bytes.push_back((char)((uint16_t)v >> 8));
  }
  return bytes;
}

void WriteBytes(const char *name, const std::string &bytes) {
  FILE *f = fopen(name, "wb");
  bool ok = f && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  Check(f && fclose(f) == 0 && ok, name);
}

void WriteSoundSeeds() {
  WriteBytes("wav/mono.wav", Tone(1, 200, true));
  WriteBytes("wav/stereo.wav", Tone(2, 100, true));
  const std::string mono = Tone(1, 120, false), stereo = Tone(2, 60, false);
  const ktrn::SoundBankSource entries[] = {
      {reinterpret_cast<const uint8_t *>(mono.data()), (uint32_t)mono.size(), 8000, 16, 1, false},
      {reinterpret_cast<const uint8_t *>(stereo.data()), (uint32_t)stereo.size(), 11025, 16, 2, false},
  };
  Check(ktrn::WriteSoundBank("sdt/two.SDT", entries, 2), "sdt/two.SDT");
}

// A session of a remote, an AI, a replayed and a ghost car in a race, then records as their
// producers build them: a car's state for the remote car, a running order, a car sound for the
// replayed car and a line-approach event.
void WriteRecordSeeds() {
  using namespace ktrn;
  std::string seed(SLOT_COUNT + 1, '\0');
  seed[0] = char(CONTROL_REMOTE + 1);
  seed[1] = char(CONTROL_AI + 1);
  seed[2] = char(CONTROL_REPLAY + 1);
  seed[3] = char(CONTROL_GHOST + 1);
  seed[SLOT_COUNT] = char((SESSION_RACE << 5) | (SPHASE_GREEN << 2));

  Slot &car = slots[1];
  car.SetIndex(1);
  car.vehicle.view.position = Vector3{12.0f, 1.0f, -40.0f};
  car.vehicle.velocity = Vector3{0.0f, 0.0f, 30.0f};
  car.vehicle.engineSpeed = 700.0f;
  car.vehicle.gear = 3;
  PackedRecord records[4];
  memset(records, 0, sizeof records);
  car.PackState(records[0], 2.0f);
  records[0].header = (records[0].header & ~255u) | 0u;  // as the remote car of slot 0
  records[1].SetHeader(RECORD_EVENT, 7, 12 + 3, RECORD_NO_OWNER, 2.0f, DELIVERY_NORMAL);
  WriteFloat(records[1].payload, 91.5f);
  records[1].payload[12] = 1;
  records[1].payload[13] = 0;
  records[1].payload[14] = 3;
  records[2].SetHeader(RECORD_SOUND, 0, SOUND_PAYLOAD_BYTES, 2, 2.0f, DELIVERY_LOCAL);
  PackedSound::Pack(records[2].payload, 1.2f, 0.8f, 2, 17);
  records[3].SetHeader(RECORD_EVENT, 29, 0, RECORD_NO_OWNER, 2.0f, DELIVERY_NORMAL);
  seed.append(reinterpret_cast<const char *>(records), sizeof records);
  WriteBytes("records/session.bin", seed);

  // The packed forms side by side: a compressed state, a pose and a reduced state, at the
  // offsets the packed-state target reads them.
  uint8_t forms[64] = {};
  PackedRecord compressed = records[0];
  compressed.CompressVehicleState();
  memcpy(forms, compressed.payload, COMPRESSED_STATE_BYTES);
  const float pose[3] = {1.5f, 1.2f, -3.0f}, rotation[4] = {0.0f, 0.6f, 0.0f, 0.8f};
  PackedPose::Pack(forms + 43, pose, rotation);
  ReducedState::Pack(records[0].payload, forms + 50);
  WriteBytes("packedstate/forms.bin", std::string(reinterpret_cast<const char *>(forms), sizeof forms));
}

// A race of two AI cars and a remote one with three marshals, then the records the steward and
// the scoring records make: a countdown, a phase change, a skip time, marshal flags, crossings,
// a penalty and a disqualification.
void WriteRaceRecordSeeds() {
  using namespace ktrn;
  std::string seed(FIELD_SLOT_COUNT + 2, '\0');
  seed[0] = char(CONTROL_AI + 1);
  seed[1] = char(CONTROL_REMOTE + 1);
  seed[2] = char(CONTROL_AI + 1);
  seed[FIELD_SLOT_COUNT] = char(SPHASE_GREEN | 0x10);
  seed[FIELD_SLOT_COUNT + 1] = char((3 << 3) | 2);
  outgoingRecords.begin = outgoingRecords.end = outgoingRecords.cursor = outgoingRecords.count = 0;
  game.sessionKind = SESSION_RACE;
  steward.SendStartCountdown();
  steward.SendPhaseChange(SPHASE_GREEN, 1800.0f);
  steward.skipRequested = true;
  PackedRecord *skip = outgoingRecords.Alloc();
  skip->SetHeader(RECORD_EVENT, 20, 4, RECORD_NO_OWNER, 5.0f, DELIVERY_ALL);
  WriteFloat(skip->payload, 8.0f);
  PackedRecord *flags = outgoingRecords.Alloc();
  flags->SetHeader(RECORD_EVENT, 11, 4, RECORD_NO_OWNER, 5.0f, DELIVERY_ALL);
  flags->payload[0] = uint8_t(1 * 64 + 2);
  flags->payload[2] = uint8_t(2 * 64 + 8);
  slots[1].SetIndex(1);
  slots[1].scoring.slotIndex = 1;
  slots[1].scoring.lapState = 2;
  slots[1].scoring.nextLine = 2;
  slots[1].SetControl(CONTROL_AI);
  game.phase = PHASE_RUN;
  game.sessionPhase = SPHASE_GREEN;
  slots[1].scoring.OnTimingTrigger(LINE_FINISH, 95.0f);
  game.phase = PHASE_ENTER;
  slots[1].scoring.GiveStopGo("Speeding", 10);
  slots[1].scoring.Disqualify("Reckless");
  for (int i = 0; i < outgoingRecords.end; ++i)
    seed.append(reinterpret_cast<const char *>(&outgoingRecords.records[i]), sizeof(PackedRecord));
  outgoingRecords.begin = outgoingRecords.end = outgoingRecords.cursor = outgoingRecords.count = 0;
  WriteBytes("racerecords/race.bin", seed);
}

// A race results file as the steward writes it, for two cars: one finished, one retired.
void WriteResultsSeeds() {
  using namespace ktrn;
  config.logDir.Set("resultsmade\\");
  game.sessionKind = SESSION_RACE;
  steward.writeResults = true;
  steward.WriteResultsHeader(false);
  for (int i = 0; i < 2; ++i) {
    Slot &car = slots[i];
    car.SetIndex(i);
    car.SetControl(CONTROL_AI);
    SafeCopy(car.drivers[0].name, i == 0 ? "Ann Driver" : "Bo Racer");
    car.number = 7 + i;
    car.scoring.laps = 3 - i;
    car.scoring.bestLap = 90.5f;
    car.scoring.finishStatus = i == 0 ? FINISH_FINISHED : FINISH_RETIRED;
    car.scoring.finishTime = 272.25f;
    car.scoring.retireReason = i == 0 ? 0 : 6;
    steward.WriteSlotResults(i, false, true);
  }
  steward.WriteResultsEnd();
  std::error_code ec;
  fs::rename("resultsmade/Results/raceresults.txt", "results/race.txt", ec);
  Check(!ec, "results/race.txt");
  fs::remove_all("resultsmade", ec);
}

// Small pictures in every layout the image readers take: DDS in each format (with levels, and a
// cube map), TGA at each depth plain and packed, and a grab BMP.
void WriteImageSeeds() {
  const int w = 8, h = 4;
  std::vector<uint8_t> argb((size_t)w * h * 4);
  for (size_t i = 0; i < argb.size(); i++) argb[i] = (uint8_t)((i % 4 == 3) ? (i * 9) : (i / 4) % 5 * 50);
  const ImageView top = {argb.data(), w * 4, w, h, SYS_GFX_A8R8G8B8};
  const struct {
    const char *name;
    int format;
  } dds[] = {{"image\\argb.dds", SYS_GFX_A8R8G8B8}, {"image\\xrgb.dds", SYS_GFX_X8R8G8B8},
             {"image\\rgb.dds", SYS_GFX_R8G8B8},    {"image\\r5g6b5.dds", SYS_GFX_R5G6B5},
             {"image\\a1r5g5b5.dds", SYS_GFX_A1R5G5B5}, {"image\\x1r5g5b5.dds", SYS_GFX_X1R5G5B5},
             {"image\\a4r4g4b4.dds", SYS_GFX_A4R4G4B4}, {"image\\dxt1.dds", SYS_GFX_DXT1},
             {"image\\dxt3.dds", SYS_GFX_DXT3},      {"image\\dxt5.dds", SYS_GFX_DXT5}};
  for (const auto &d : dds) {
    // Three levels: 8 x 4, 4 x 2, 2 x 1.
    std::vector<std::vector<uint8_t>> store;
    std::vector<ImageView> levels;
    for (int i = 0; i < 3; i++) {
      const int lw = MipLevelSide(w, i), lh = MipLevelSide(h, i);
      store.emplace_back(DeviceLevelBytes(d.format, lw, lh));
      levels.push_back(ImageView{store.back().data(), DeviceRowBytes(d.format, lw), lw, lh, d.format});
    }
    Check(ConvertImage(top, nullptr, levels[0], nullptr, IMAGE_FILTER_POINT, 0) == 0 &&
              GenerateMipLevels(levels.data(), 3) == 0,
          d.name);
    std::vector<uint8_t> bytes;
    Check(EncodeDdsImage(&bytes, levels.data(), 3, false), d.name);
    WriteBytes(d.name, bytes);
  }
  {
    std::vector<uint8_t> face(4 * 4 * 2);
    std::vector<ImageView> faces;
    for (int f = 0; f < 6; f++) faces.push_back(ImageView{face.data(), 8, 4, 4, SYS_GFX_R5G6B5});
    FillImage(faces[0], nullptr, 0xFF336699u);
    std::vector<uint8_t> bytes;
    Check(EncodeDdsImage(&bytes, faces.data(), 1, true), "image\\cube.dds");
    WriteBytes("image\\cube.dds", bytes);
  }
  for (int bits : {8, 16, 24, 32})
    for (bool packed : {false, true}) {
      char name[64];
      snprintf(name, sizeof name, "image\\%d%s.tga", bits, packed ? "rle" : "");
      std::vector<uint8_t> bytes;
      Check(EncodeTgaImage(&bytes, top, bits, packed), name);
      WriteBytes(name, bytes);
    }
  FILE *f = OpenProgramFile("image\\grab.bmp", "wb");
  Check(f && WriteBmpImage(f, argb.data(), w * 4, w, h), "image\\grab.bmp");
  if (f) fclose(f);
}

// Bitmap font images as the font tests write them: a 10 x 10 grid in a 32-bit and a 16-bit TGA
// and a 24-bit BMP, and a small grid of 3 x 3 cells.
void WriteFontImageSeeds() {
  FontImageSpec spec;
  Check(WriteFontImage("fontimage/grid32.tga", spec, 32), "fontimage/grid32.tga");
  Check(WriteFontImage("fontimage/grid16.tga", spec, 16), "fontimage/grid16.tga");
  Check(WriteFontImage("fontimage/grid.bmp", spec), "fontimage/grid.bmp");
  FontImageSpec small;
  small.width = small.height = 24;
  small.cell = 8;
  Check(WriteFontImage("fontimage/small.tga", small, 32), "fontimage/small.tga");
}

}  // namespace

// The corpus folders this program writes into, one per reader (one per line, in name order).
const char *const kReaders[] = {
    "camfile",
    "career",
    "cipherfile",
    "config",
    "datafile",
    "datatree",
    "dictionary",
    "fontimage",
    "gal",
    "hat",
    "image",
    "mas",
    "matlib",
    "packedstate",
    "weatherfile",
    "plrfile",
    "racerecords",
    "rbdesc",
    "records",
    "results",
    "savestate",
    "damage",
    "scene",
    "sdt",
    "svm",
    "vmh",
    "wav",
};

// A libFuzzer dictionary of the configuration's words, made from the program's own key table:
// every key with its "=", the section headers and the few marks the reader gives meaning to.
bool WriteConfigDictionary(const char *name) {
  FILE *f = fopen(name, "wb");
  if (!f) return false;
  bool ok = true;
  for (int k = 0; k < ktrn::Config::KeyCount(); ++k) ok = ok && fprintf(f, "\"%s=\"\n", ktrn::Config::KeyName(k)) > 0;
  for (const char *word : {"[COMPONENTS]", "[INSTALL]", "[AUTOLAUNCH]", "[VERSION]", "//", "\\\"", "(", ")", ",",
                           "\\x0a", "\\x0d", "\\\\", "QuickRace", "MultiClient", "4294967295", "-2147483648"})
    ok = ok && fprintf(f, "\"%s\"\n", word) > 0;
  return fclose(f) == 0 && ok;
}

// Camera files as the three sets write them: trackside cameras (one with a movement path) and
// car views with a further camera.
void WriteCameraSeeds() {
  ktrn::StaticCamSet statics;
  statics.cameras = new ktrn::StaticCam[2];
  statics.count = 2;
  statics.cameras[0].name.Assign("TV1");
  statics.cameras[1].name.Assign("TV2");
  statics.cameras[1].activationLocation = Vector3{-100, 0, 20};
  Check(statics.Save("camfile\\static.cam", true) == 0, "camfile\\static.cam");
  ktrn::TrackingCamSet tracking;
  tracking.cameras = new ktrn::TrackingCam[1];
  tracking.count = 1;
  tracking.cameras[0].name.Assign("CRANE");
  tracking.cameras[0].flags1 = 3;
  const Vector3 points[5] = {{0, 5, 0}, {10, 5, 0}, {20, 6, 5}, {30, 6, 10}, {40, 5, 10}};
  tracking.cameras[0].path.SetPoints(points, 5);
  Check(tracking.Save("camfile\\tracking.cam", true) == 0, "camfile\\tracking.cam");
  Check(statics.Save("camfile\\tracking.cam", false) == 0, "camfile\\tracking.cam appended");
  ktrn::LocalCamSet cars;
  cars.CreateDefaults();
  cars.furtherCount = 1;  // the defaults' one further camera, now counted
  cars.further[0].name.Assign("ROOF");
  cars.chase->radius = 6.0f;
  Check(cars.Save("camfile\\carviews.cam", true) == 0, "camfile\\carviews.cam");
}

// The weather file as a changeable session writes it from a generated climate, and one written
// by hand with the reader's words, variants and lap keyframes; the records target gets a
// session with the weather's conditions and flash records.
void WriteWeatherSeeds() {
  using namespace ktrn;
  {
    Weather w;
    randomSource.Seed(5);
    randomSource.Init();
    // A day and a half of climate: the file keeps all seven blocks and stays small enough for
    // the fuzzer to vary quickly.
    w.GenerateClimate(0.0f, 140000.0f);
    Check(w.WriteWeatherFile("weatherfile\\generated.txt") == 0, "weatherfile\\generated.txt");
  }
  const std::string byHand =
      "Weather\n{\n Race=100\n {\n  Conditions=Drizzle\n  TrackWetness=Damp\n  OnPathWetness=Wet\n"
      "  AmbientTemp=Warm\n  TrackTemp=31.5\n  Lap=3\n  {\n   Conditions=Rain\n  }\n  Minute=40\n  {\n"
      "   Conditions=60\n   AmbientTemp=Cool\n  }\n }\n Race 25\n {\n  Conditions=Monsoon\n }\n"
      " Practice1\n {\n  Conditions=Best\n }\n}\n";
  WriteBytes("weatherfile/byhand.txt", byHand);

  std::string seed(SLOT_COUNT + 1, '\0');
  seed[SLOT_COUNT] = char((SESSION_RACE << 5) | 2);  // a client, where received weather counts
  PackedRecord records[2];
  memset(records, 0, sizeof records);
  WeatherConditions c;
  c.cloudCover = 1.0f, c.rainIntensity = 0.4f, c.onPathWetness = 0.3f, c.offPathWetness = 0.6f;
  c.ambientTemperature = 14.5f, c.trackTemperature = 17.25f;
  records[0].SetHeader(RECORD_EFFECT, WEATHER_RECORD_CONDITIONS, WEATHER_RECORD_BYTES, RECORD_NO_OWNER, 3.0f,
                       DELIVERY_NORMAL);
  c.Pack(records[0].payload);
  records[1].SetHeader(RECORD_EFFECT, WEATHER_RECORD_FLASH, 1, RECORD_NO_OWNER, 3.5f, DELIVERY_NORMAL);
  records[1].payload[0] = 200;
  seed.append(reinterpret_cast<const char *>(records), sizeof records);
  WriteBytes("records/weather.bin", seed);
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: fuzz_seeds OUTDIR\n");
    return 2;
  }
  std::error_code ec;
  for (const char *reader : kReaders)
    fs::create_directories(fs::path(argv[1]) / reader, ec);
  if (!Sys_ChangeFolder(argv[1])) {
    fprintf(stderr, "fuzz_seeds: cannot enter %s\n", argv[1]);
    return 1;
  }

  WriteDataFile("datafile\\text.dat", DATAFILE_PLAIN, 1, false);
  WriteDataFile("datafile\\binary.dat", DATAFILE_PLAIN, 0, true);
  WriteDataFile("datafile\\fast.gz", DATAFILE_GZIP1, 1, true);
  WriteDataFile("datafile\\small.gz", DATAFILE_GZIP9, 0, false);
  WriteDataFile("datatree\\header.gen", DATAFILE_PLAIN, 1, false);

  WriteCipherFile("cipherfile\\default.cdf", (uint32_t)Cipher_DefaultKey(), 40);
  WriteCipherFile("cipherfile\\blocks.cdf", (uint32_t)Cipher_DefaultKey(), 700);
  WriteCipherFile("cipherfile\\otherkey.cdf", 12345u, 10);

  WriteBodyDescription("rbdesc\\enciphered.sp");

  WriteMas("mas\\plain.mas", false);
  WriteMas("mas\\packed.mas", true);

  {
    ktrn::Config config;
    Check(config.Write("config\\Config.ini"), "config\\Config.ini");
    Check(WriteConfigDictionary("config.dict"), "config.dict");
  }
  {
    // A whole profile is large; the targets read as much of it as their length limit allows.
    ktrn::PlayerFile *profile = new ktrn::PlayerFile;
    Check(profile->WriteProfileFile("plrfile\\full.PLR"), "plrfile\\full.PLR");
    delete profile;
  }
  WriteMesh("vmh\\two.vmh", true, false, 0x20);
  WriteMesh("vmh\\older.vmh", true, true, 0x20);
  WriteMesh("vmh\\strips.vmh", false, false, 0);
  WriteLibrary("matlib\\current.lib", false);
  WriteLibrary("matlib\\older.lib", true);
  WriteMaterialSeed("matlib\\standalone.mat", false);
  {
    const std::string scene =
        "\x1b" "AMBIENTCOLOR=(51,102,204)\nFOGMODE=EXP\nSEARCHPATH=\"MESHES\"\nMASFILE=\"PACK.MAS\"\n"
        "VIEW=Main\n{\n  SIZE=(1,1)\n  FOV=(90,60)\n  VIEW=Mirror\n  {\n    SIZE=(0.5,0.25)\n  }\n}\n"
        "LIGHT=Sun\n{\n  TYPE=DIRECTIONAL\n  DIR=(0,-1,0)\n}\nLIGHT=Lamp\n{\n  TYPE=OMNI\n  RANGE=(0,50)\n}\n"
        "INSTANCE=Road\n{\n  MESHFILE=BOX.VMH HATTARGET=TRUE LODOUT=(150) SHADOWRECEIVER=(TRUE,TEXTURE)\n"
        "  INSTANCE=Sign\n  {\n    MESHFILE=BUMP.VMH REFLECT=TRUE SHADOWOBJECT=(TRUE)\n    MOVEABLE=TRUE\n  }\n}\n"
        "INSTANCE=Car\n{\n  VISGROUPS=(2)\n  MESHFILE=PACKED.VMH\n}\n"
        "REFLECTIONMAPPER=Chrome\n{\n  TYPE=CUBIC\n  TEXTURESIZE=(32)\n  UPDATERATE=(0)\n  REFLECTOR=Road\n}\n";
    WriteBytes("scene\\track.scn", std::vector<uint8_t>(scene.begin(), scene.end()));
  }
  WriteRecordSeeds();
  WriteRaceRecordSeeds();
  WriteResultsSeeds();
  WriteSetup("svm\\written.svm");
  WriteAutoLoadList("gal\\written.gal");
  WriteGzipText("dictionary/GAME.DIC.gz",
                "\"Race\"=\"Rennen\"\n\"Pit\"=\"Box\" // comment\n\"__OSC_LOCALE_STRING\"=\"C\"\n");
  Check(WriteNetSeeds(), "netframe and netstream seeds");
  Check(WriteSessionSeeds(), "netrecord, sessiondesc and plevi seeds");
  Check(WriteReplaySeeds(), "vcr seeds");
  Check(WriteCareerSeeds(), "career seeds");
  WriteHatSeeds();
  WriteSoundSeeds();
  WriteImageSeeds();
  WriteCameraSeeds();
  WriteFontImageSeeds();
  WriteWeatherSeeds();
  Check(WriteAnimSeeds(), "anim_actor and anim_motion seeds");
  Check(WriteStateSeeds(), "savestate seeds");
  Check(WriteAudSeeds(), "aud seeds");
  return failures ? 1 : 0;
}
