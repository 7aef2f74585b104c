// Writes seed inputs for the fuzz targets with the program's own writers, so the seeds follow
// the formats as they are written today: fuzz_seeds OUTDIR makes OUTDIR/<reader>/... .
// Hand-written seeds and saved faults live beside the targets in fuzz/corpus/<reader>/.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <zlib.h>

#include "shell/config.h"
#include "gamesetup/plrfile.h"
#include "engine/cipher.h"
#include "engine/datafile.h"
#include "engine/engine.h"
#include "engine/masfile.h"
#include "sound/soundbank.h"
#include "sound/wavfile.h"

namespace fs = std::filesystem;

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

void WriteGzipText(const char *name, const char *text) {
  gzFile f = gzopen(name, "wb9");
  bool ok = f && gzputs(f, text) >= 0;
  Check(f && gzclose(f) == Z_OK && ok, name);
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

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: fuzz_seeds OUTDIR\n");
    return 2;
  }
  std::error_code ec;
  for (const char *reader : {"datafile", "cipherfile", "mas", "config", "plrfile", "dictionary", "datatree", "rbdesc", "wav", "sdt"})
    fs::create_directories(fs::path(argv[1]) / reader, ec);
  fs::current_path(argv[1], ec);
  if (ec) {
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
  }
  {
    // A whole profile is large; the targets read as much of it as their length limit allows.
    ktrn::PlayerFile *profile = new ktrn::PlayerFile;
    Check(profile->WriteProfileFile("plrfile\\full.PLR"), "plrfile\\full.PLR");
    delete profile;
  }
  WriteGzipText("dictionary/GAME.DIC.gz",
                "\"Race\"=\"Rennen\"\n\"Pit\"=\"Box\" // comment\n\"__OSC_LOCALE_STRING\"=\"C\"\n");
  WriteSoundSeeds();
  return failures ? 1 : 0;
}
