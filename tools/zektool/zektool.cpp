/*
 * Turns a command line into a call of one verb function and prints the help from the same constant
 * table. main registers the typed words as literal paths, finds the first word in the table and
 * passes the rest on; the function's return value becomes the exit code. The remaining functions
 * are helpers for the verbs: a failure message that is escaped before it reaches the terminal, a
 * check that an output does not overwrite its input, and a strict parser for whole numbers. None
 * of them keeps state between calls, and failure is reported by return value, not by exceptions or
 * an exit inside a helper.
 */
#include "tools/zektool/zektool.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/filehelp.h"
#include "platform/sys_files.h"

namespace {

// One help row. A null synopsis marks an unused slot, so a row that is meant to be shown needs a
// synopsis, and with it a text.
struct VerbUsage {
  const char *synopsis;  // the command line after "zektool"
  // Usage walks this string without a null test, so it must be set wherever the synopsis is. Long
  // texts are built from adjacent literals, which the compiler joins without a separator: a line
  // break has to be written into one of them.
  const char *text;      // what it does; '\n' continues under the same column
};

// Ties a verb's name, its function and its help together. Lookup and help both read this table, so
// adding an entry makes a verb callable and documented in one step.
struct Verb {
  // Compared with strcmp, so case matters and abbreviations are not accepted. The search in main
  // stops at the first equal name.
  const char *name;  // first word on the command line
  // Receives the command line without the program name. For "zektool weather run --seed 7", main
  // has argc 5 and this function gets 4, with argv[0] "weather", argv[1] "run" and argv[2]
  // "--seed". The result is used as the process exit code.
  int (*run)(int argc, char **argv);
  // Slots that an entry leaves out are filled with null pointers by aggregate initialisation,
  // which is what ends the list. An entry with five rows, such as "anim", has no empty slot at
  // all, so loops must also stop at the end of the array. A sixth row does not compile until this
  // size is raised.
  VerbUsage usage[5];  // ends at the first empty synopsis
};

// Every verb, in the order the usage lists them.
const Verb verbs[] = {
    {"datafile", VerbDatafile,
     {{"datafile info FILE", "show the data-file header"},
      {"datafile cat FILE", "write the data after the header to stdout"},
      {"datafile write --compress N IN OUT", "wrap IN's bytes in a data file (N: 0 plain; 1, 4, 7, 9 gzip)"}}},
    {"mas", VerbMas,
     {{"mas list ARCHIVE", "list a MAS archive: name, size, packed size"},
      {"mas extract ARCHIVE NAME OUT [NAME OUT]...", "extract entries (compressed or not)"},
      {"mas pack [--compress] OUT FILES...", "write a MAS archive of the files"}}},
    {"dict", VerbDict,
     {{"dict FILE KEY...", "read a dictionary (plain or gzip) and print each key's text\nas the game shows it, or the key when it has none"}}},
    {"tree", VerbTree, {{"tree dump FILE", "list the nodes of a tree document: depth, name, value"}}},
    {"cipher", VerbCipher,
     {{"cipher encode [--key N] IN OUT",
       "encipher IN into the data file OUT; without --key the\nCIPHERKEY of --config FILE or ./Config.ini, else built in"},
      {"cipher decode [--key N] IN OUT", "decipher the data file IN into OUT, byte for byte"},
      {"cipher cat [--key N] IN", "print the lines of an enciphered data file"}}},
    {"sp", VerbSp,
     {{"sp [--key N] FILE",
       "load a body and joint description file (plain, or\nenciphered with the default key or N) and print its\n"
       "bodies, constraints, rows and solver"}}},
    {"tec", VerbTec,
     {{"tec dump FILE [--race NAME] [--gdb FILE] [--special-fx L]",
       "read a specialfx.tec for a race (race values from the game\ndatabase FILE) and print its variables, surfaces,\n"
       "particle systems (pools at detail L), reactions, checksum and\nmessages"}}},
    {"fx", VerbFx,
     {{"fx run DATADIR [--seconds S] [--rain R] [--seed N] [--special-fx L] [--raindrop-flow F]\n"
       "        [--shot FRAME FILE.png [--size W H]] [--raceline GHOST.HQL]",
       "load the sample track with its effects and sixteen cars on\nthe grid, rain of intensity R around the first car, and run\n"
       "the effects in frames of 0.05 s: live counts each second,\neach system's live count and the rain's reach at the end;\n"
       "--raceline lays a ghost's racing line on the track first"}}},
    {"flare", VerbFlare,
     {{"flare FILE.tec [--gdb FILE --race NAME] --sun X Y Z --eye X Y Z --view YAW PITCH [--visible F...]\n"
       "        [--rain R] [--mirror] [--data DIR]",
       "read the lens flare lines of an effects file (textures beside\nit, or in the data folder DIR), place the sun and the view and print per frame the\n"
       "visible fraction, horizon fade, facing and opacity, and each\ndrawn piece; the query answers the visibilities in turn"}}},
    {"hat", VerbHat,
     {{"hat build SCENE TEC OUT.hat [OPTIONS]",
       "build the height tree of a scene's drivable triangles and write\nits cache (--race NAME, --mode 0|1|2, --path DIR...)"},
      {"hat dump FILE.hat", "print a height-tree cache file and check its structure"},
      {"hat query SCENE TEC FILE.hat X Y Z [OPTIONS]",
       "read the cache (or build it) and print the ground under a\npoint (--above M, --race NAME, --mode 0|1|2, --path DIR...)"}}},
    {"profile", VerbProfile,
     {{"profile new NAME SAVEFOLDER", "create the profile NAME\\NAME.PLR under SAVEFOLDER"},
      {"profile check FILE", "load a .PLR and print what saving it would write"},
      {"profile aids FILE [--ddb DDB] [--kinds T,S]",
       "load a .PLR (with the difficulty database DDB; throttle and\nsteering bound to the kinds T and S: key, button or axis)\n"
       "and print per aid 0-10: limit, chosen, level (limit only),\nlevel, on; then the bounded AI settings"},
      {"profile mode FILE --gdb GDB [--race NAME] MODE",
       "load a .PLR and the game database GDB, choose the game mode\nMODE (1-8 or its name) on the race NAME and print the race\n"
       "settings of the working copy as name=value lines"}}},
    {"vmh", VerbVmh,
     {{"vmh make IN.obj OUT.VMH [--older]",
       "write a VMH mesh from OBJ vertices, triangles and usemtl\nnames with their mtllib colours (Kd, Ka, d: blending below 1;\nmap_Kd: a diffuse texture stage)\n"
       "(--older: the older version with short shader ids)"},
      {"vmh dump FILE [--triangles]", "load a VMH mesh and print its sections and materials"}}},
    {"session", VerbSession,
     {{"session PROFILE.PLR [--kind K] [--force NAME=VALUE]... [--step S] [--until T]",
       "run the steward's session clock on a profile (no track or\ncars) in frames of S seconds (0.1) up to T (4000) and print\n"
       "the time of day, then each change of phase, start lights\nand pit exit; --force sets a setting past its range"}}},
    {"results", VerbResults,
     {{"results show FILE", "check a results file's layout and list its cars under a\nrow naming the columns: slot, driver, number, laps, best\nlap, result, lap lines, finishing place"}}},
    {"state", VerbState,
     {{"state show FILE.sve", "read a save-state file without applying it and print its\nheader, settings, cars and cameras"}}},
    {"scene", VerbScene,
     {{"scene info FILE [--path DIR]... [--device] [--flags HEX]",
       "load a scene file (each DIR searched too, load flags HEX)\nand print its instances, views, lights, material stages with\n"
       "their textures (loaded on a recording device with --device),\nshadow casters, receivers, projectors, what it skipped and\nthe last error"},
      {"scene frame FILE [--path DIR]... [--screen W H] [--flags HEX] [--view NAME]\n        [--eye X Y Z] [--angles A B C] [--lod S] [--tree]",
       "load a scene on the base renderer, activate and place a view\n(default: every view of the first list), render one frame and\n"
       "print the views, the meshes drawn, the buckets and the lights\n(--tree: load flag 0x8000 and the spatial tree's cells)"}}},
    {"gfx", VerbGfx,
     {{"gfx shaders [--dir DIR] [--archive FILE] [--level L]",
       "read the shader files of DIR and the core archive FILE\n(gfx.zek) as the base renderer does at level L (257, 514,\n"
       "1028, 1032) and print its shader table"},
      {"gfx adapters [--record FILE]",
       "create the engine with the device renderer (OpenGL, or the recording\ndevice FILE describes) and print its adapters, their caps and modes"},
      {"gfx grab W H OUT [--colour RRGGBB] [--fullscreen] [--record FILE]",
       "clear a W x H device to the colour, present and save the screen to\nOUT (.BMP or .PNG; \"-\": the next free GRAB_NNN.BMP)"},
      {"gfx text FONT \"TEXT\" OUT [--size W H] [--at X Y] [--colour AARRGGBB] [--scale S] [--points N]",
       "draw a text with a font on the OpenGL device and save the screen to OUT"}}},
    {"image", VerbImage,
     {{"image info FILE...",
       "per image file: width, height, engine format, levels, whether\nit is DDS and a cube map, its texture memory"},
      {"image convert IN OUT [--format F] [--levels N] [--key AARRGGBB]",
       "load IN into a surface of engine format F (the file's) with N\nlevels and write it as DDS, TGA, BMP or PNG (OUT's extension)"}}},
    {"texture", VerbTexture,
     {{"texture [--maxtex N] [--reduce R] [--auto] [--nodxt] [--noimages]\n        [--path DIR]... FILE[:FLAGS[:OPTIONS]]...",
       "load textures as materials do on a device of largest texture N\n(4096); per request: references, frames, size, levels, format,\n"
       "flags and texture memory"}}},
    {"font", VerbFont,
     {{"font info NAME [--size N] [--weight W] [--colour AARRGGBB] [--background AARRGGBB]\n        [--options HEX] [--chars TEXT] [--path DIR]...",
       "load a font (a bitmap font image or a system face) on a recording device\nand print its record and its glyphs (all, or those of TEXT)"},
      {"font extent NAME \"TEXT\" [--load HEX] [--scale SX SY] [--options HEX]", "print the width and height of a text"},
      {"font export FACE SIZE OUT.dds", "write a system face as a bitmap font image (a grid of 10 x 10 cells)"}}},
    {"video", VerbVideo,
     {{"video info FILE", "open a video and print its size, frames, rate and sound"},
      {"video frames FILE N PREFIX [--format F]", "decode N frames into a surface of format F (5, 6, 8, 14)\nand write PREFIX000.png onwards"},
      {"video clip OUT --size W H --frames N [--rate R] [--audio]",
       "write a test clip: frame i a solid colour with i in binary along its top row"}}},
    {"registry", VerbRegistry,
     {{"registry SCENE [--path DIR]... [--rate N] [--corners]",
       "load a scene, size the search grid and build the collision registry\nfrom it (N: AI to AI contact tests a second, 1..40; --corners: the\ncorner triggers are meshes, as with \"Corner Markers\" on)"}}},
    {"cas", VerbCas,
     {{"cas expand FILE.CAS OUT.scn --slot N --control C [--detail D] [--profile FILE.PLR] [--vehicle FILE.car]",
       "expand a car's graphics description for a slot, control type\nand detail level as the game writes it"},
      {"cas load DATADIR CARFILE [--slot N]",
       "load a car's graphics as a slot does for a computer car and\nprint its root, bounds, wheels, pieces and support points"}}},
    {"dent", VerbDent,
     {{"dent DATADIR CARFILE SCRIPT",
       "load a car's graphics and build its dentable pieces, then run SCRIPT,\none command a line: impact T X Y Z VX VY VZ (the car at the origin),\n"
       "ease T, restore T, evaluate T, reset, detach I, attach I (piece 0..13),\nwheel K A B C GLOW, exhaust W B F E, "
       "point K COUNT SPREAD X Y Z VX VY VZ,\npack, save FILE, load FILE, vertices K, piece I, lamps K, headlight 0|1;\n"
       "after each: per part its events, time, moved vertices and largest\noffset, and the 14 piece states"}}},
    {"input", VerbInput,
     {{"input replay SCRIPT [--profile FILE.PLR]",
       "run the input manager on a script of input events and\nprint per frame the key events, active controls,\n"
       "driver inputs and mouse; options --frame S (0.05),\n--dt S (0.0025), --mode WxH (800x600)"},
      {"input devices", "list the keyboard and the controllers SDL finds"}}},
    {"ffb", VerbFfb,
     {{"ffb try N [--profile FILE.PLR] [--fake KINDS]",
       "build the profile's force-feedback effects on controller N,\nplay each for two seconds and print every device call;\n"
       "--fake puts a recording device with the capabilities KINDS\n(constant,periodic,rumble,spring,damper,friction,gain,autocenter)\n"
       "at N and nothing waits"}}},
    {"vcr", VerbVcr,
     {{"vcr info FILE", "read a replay (.Vcr) or ghost (.HQL) file as the replay tape does:\nheader, driver periods, bookmarks, counts, the ghost's lap"},
      {"vcr frames FILE [--records]", "the frame index of a replay or ghost file; with --records\nevery record's header, time and a car state's position"},
      {"vcr state FILE --slot N --at T...", "a car's state in a replay at each time T, as the viewer\nplays it back (position and angles)"},
      {"vcr events FILE FROM TO", "the events the viewer plays when its time moves from FROM to TO"},
      {"vcr raceline GHOST.HQL [--hat FILE.hat]", "a ghost's raceline as it is drawn: its points, and with a\nheight cache the quads over the track"}}},
    {"tyr", VerbTyr,
     {{"tyr FILE.tyr", "load a tire brand and print its curves, compounds and messages"},
      {"tyr --dir FOLDER", "load every .tyr under FOLDER as the game does; one line per brand"}}},
    {"hdc", VerbHdc,
     {{"hdc dump FILE.HDC [SETUP.svm]",
       "read a car's physics file (and a setup) with the working\nfolder's tire brands; print every value, range and message"}}},
    {"hdv", VerbHdv,
     {{"hdv build --hdc FILE [--setup FILE.svm] [--head FILE]",
       "build the high-detail model of a car as the game does, with\nthe working folder's tire brands; options --eye X,Y,Z,\n"
       "--half-rate, --game-type N; print every build value"},
      {"hdv run --hdc FILE [build options] --ground DIR --seconds T",
       "build the car, load the ground DIR (its .scn and specialfx.tec),\nplace it (--place X,Y,Z,YAW), give it --speed V and step it\n"
       "with the --script FILE's control lines; print its state\nevery --every N steps (40) and after the last"}}},
    {"svm", VerbSvm,
     {{"svm write FILE.HDC [SETUP.svm] OUT.svm", "write the car's setup as the garage saves it"}}},
    {"aiw", VerbAiw,
     {{"aiw info FILE", "read a track AI file as a session does: counts, values, spots, chain"},
      {"aiw speeds TRACKFILE HDCFILE",
       "a car's speed profile on a track (its .AIW beside it): one line per waypoint\n"
       "(index, branch, distance, curvatures, limit and profile speed, time) and the lap time"}}},
    {"carsim", VerbCarsim,
     {{"carsim [--seconds N] [--throttle T] FILE.HDC",
       "build a car's simplified model as for an AI car in a race,\nprint its build values, then drive it from rest on flat\n"
       "ground at throttle T (1) for N seconds (10), shifting up"}}},
    {"input", VerbInput,
     {{"input replay SCRIPT [--profile FILE.PLR]",
       "run the input manager on a script of input events and\nprint per frame the key events, active controls,\n"
       "driver inputs and mouse; options --frame S (0.05),\n--dt S (0.0025), --mode WxH (800x600)"},
      {"input devices", "list the keyboard and the controllers SDL finds"}}},
    {"vehicles", VerbVehicles,
     {{"vehicles [--filter TEXT] DATADIR",
       "the vehicle table the game reads in DATADIR (or the cars of\nthe class filter TEXT): number, file, drivers, team, pit group,\n"
       "description, classes, category, data files, livery count"}}},
    {"tracks", VerbTracks,
     {{"tracks DATADIR", "the races of DATADIR in season order: race, event, track,\nvenue, .gdb checksum"}}},
    {"grid", VerbGrid,
     {{"grid DATADIR PROFILE.PLR [--seed N] [--player]",
       "the field and starting grid a session of DATADIR gets for\nthe profile (a local player with --player); per slot:\n"
       "slot, control, vehicle, driver, ability, grid"}}},
    {"drive", VerbDrive,
     {{"drive DATADIR [--layout NAME] [--cars C] [--seconds S] [--seed N]",
       "computer drivers on the grid of a test day, run for S seconds\n(default 6 lap estimates + 60); per car: slot, laps, best,\n"
       "offtrack, lostcontrol, contacts; then total contacts"}}},
    {"checksums", VerbChecksums,
     {{"checksums DATADIR", "the start-up data-file check's files with their checksums"},
      {"checksums --source FILE DATADIR", "write them as the C++ table the programs compile in"},
      {"checksums --check LIST DATADIR", "run the check against LIST (printed form); exit 1 on failure"}}},
    {"gen", VerbGen,
     {{"gen track TRACK.ini OUTDIR", "generate a circuit (meshes, scene files, AI files, race entries)\nbelow the data folder OUTDIR"},
      {"gen car CAR.ini OUTDIR", "generate a car in its variants, the safety car, its shared\nfiles, tyres and the drivers' talents"},
      {"gen sample SRCDIR OUTDIR",
       "the whole sample content from SRCDIR/track.ini and car.ini:\nboth, the game databases, surfaces, Headless.ini and its profile"},
      {"gen anim RECIPE OUTDIR", "an actor, its VMH mesh and its motions from a character recipe"},
      {"gen ui|hud OUTDIR", "the GUI's assets archive UIData/UIASSETS.ZEK (fonts, pictures);\nhud: also the HUD's pictures, GameData/Teams/STEX.ZEK and\nGameData/stex.ZEK"}}},
    {"record", VerbRecord,
     {{"record FORM VALUES...",
       "pack one value as records carry it and unpack it: header,\nposition, rotation, velocity, planar, wheel, controls,\n"
       "sound, pose or weather; prints packed= (hex) and unpacked="}}},
    {"cam", VerbCam,
     {{"cam dump FILE.cam --set static|tracking|car [--draw-distance N] [--lod-mult M]\n        [--scene FILE]",
       "read one camera set as a session loads it (the car views need\na view MAINVIEW: the scene's, else one of their own) and print\nit as the set writes it"},
      {"cam path X,Y,Z... --at S...", "a movement path through the points: the point and the\nparameter at each S"},
      {"cam follow FILE.cam NAME --car X,Y,Z[,P,Y,R[,VX,VY,VZ]] [--frames N] [--dt S]",
       "reset one camera and follow the car (moving with its\nvelocity) for N frames of S seconds: pose and field of view"}}},
    {"weather", VerbWeather,
     {{"weather read FILE --session KIND [--tsf F] [--laptime S]",
       "the weather a session takes from a weather file: its start\nconditions and keyframes (time s, ambient C, conditions)"},
      {"weather run [--choice N] [--rain F] [--file F --session KIND] [--cars C] [--tsf F] [--seconds S] [--step S] [--seed N]",
       "run the session's weather on a game clock of S-second frames\n(weather time F times the game's, default 1): one line per\nweather step with what it sent, one per storm event"}}},
    {"sky", VerbSky,
     {{"sky light --lat L --north N --date \"MONTH DAY\" --time SECONDS [--rain R] [--cloud C]\n        [--draw-distance D] [--gdb FILE --race NAME] [--scene FILE]",
       "the track's lighting at that hour as the weather computes it:\nsun, phase weights, ambient, sun colour, fog, shadow, skybox"}}},
    {"grd", VerbGrd,
     {{"grd run FILE.grd --script NAME [--cams FILE.cam] [--cars N] [--frames N] [--dt S]\n        [--seed N] [--triggers T,...] [--flag-at K]",
       "play a cinematic script against the cameras of FILE.cam and\nN cars: each completed event, camera action and frame's end"}}},
    {"drafting", VerbDrafting,
     {{"drafting [--gdb FILE] [--cars FILE]",
       "print the drafting table (from the game database FILE's\n\"Drafting\" node, else the defaults); with --cars, the\n"
       "drafting vector of each car of the list after one update"}}},
    {"driver", VerbDriver,
     {{"driver talent [--strength S] [--seed N] [--wetness W] [--aiw FILE] GAMEDATA NAME",
       "the talent of driver NAME from the .rcd entries below GAMEDATA\nas a session derives it (strength S, default 100, within the\nsetting's range; wetness W, default 0; the AI file's adjust values)"}}},
    {"strategy", VerbStrategy,
     {{"strategy VALUE --laps N [--fuel-mult F] [--fuel-per-lap L]",
       "the pit plan a computer driver builds for a race of N laps from\nthe strategy VALUE (\"2-20,40\"), fuel multiplier F (1) and\n"
       "L litres a lap (2) in a 200-litre car: stop laps, fuels, flags"}}},
    {"pitstop", VerbPitstop,
     {{"pitstop [--fuel L] [--target L] [--repair TASKS] [--driver-change G]\n        [--penalty] [--trial] [--rand V]",
       "one stop of a computer car in practice: prints its duration,\nfuelling and repair times and the fuel afterwards"},
      {"pitstop --plan --laps-per-litre F [--start-fuel L] [--stint-offset S]\n        [--stops N] [--stop-fuel a,b,...]",
       "the laps of the eight planned stops of a race"}}},
    {"pitcrew", VerbPitcrew,
     {{"pitcrew load LIST [--car CARFILE] [--left-handed] [--full]",
       "a car's pit crew as the game reads it (the archive beside the\nlist): members, their steps and the trace; without --full only\nthe first script"},
      {"pitcrew stop LIST --plan PLAN [--refuel FUEL] [--penalty D]",
       "schedule a stop (PLAN \"base=2,tail=0,front,rear,L=4,R=5,work=20,\nextra=0.6,afterjack=1\"), start the timeline at 0 and print each\nevent the crew sends, stepping every 0.1 s; \"--shot T OUT.png --data DATADIR\"\ndraws the crew at T s on the OpenGL device"}}},
    {"audio", VerbAudio,
     {{"audio mix SCRIPT OUT.wav [--rate HZ]",
       "render a scripted scene of sounds into a 16-bit stereo\nWAV file, frame by frame at 0.01 s"},
      {"audio sdt FILE.SDT", "list a sound bank: index, flags, offset, length, format"},
      {"audio sine OUT.wav [OPTIONS]",
       "write a sine tone as a WAV file; options --freq HZ,\n--rate HZ, --seconds S, --amplitude A, --channels N,\n--bits B"},
      {"audio pack OUT.SDT FILE...", "write a sound bank of WAV (PCM) and MP3 files"}}},
    {"aud", VerbAud,
     {{"aud dump [--default FILE] FILE.AUD",
       "the sound file as a car reads it over the defaults: the slots'\nsamples, engine groups (rpm), transmission, load blends, volumes,\n"
       "brakes (stored wheel-spin values), distances, splutter, backfire"}}},
    {"carsound", VerbCarsound,
     {{"carsound DATADIR CARFILE SCRIPT OUT.wav [--inside] [--ai]",
       "render a car's sounds offline, the listener at the car: SCRIPT\nlines TIME rpm R throttle T [speed V] [brake B] [shift up|down]\n"
       "[backfire], TIME end; prints the engine-sound range and each\none-shot started"}}},
    {"net", VerbNet,
     {{"net host [--port N] [--name TEXT] [--password TEXT] [--seconds S]",
       "host a transport session and print its events"},
      {"net join ADDR:PORT [--name TEXT] [--password TEXT] [--send N] [--size B] [--tcp] [--wait S]",
       "join one, send N messages; print the rate and round trip;\n--wait: seconds for each answer of the host (5)\n(both: --bind A.B.C.D for one local address, --port N)"},
      {"net browse [HOST[:PORT]] [--lan] [--sort COLUMN [--toggle]] [--seconds S]",
       "find hosting games at an address or on the LAN as the\nmultiplayer page does; print each status text and entry"}}},
    {"lobby", VerbLobby,
     {{"lobby serve --port P [--accounts FILE] [--seconds S]", "run the stand-in lobby service (accounts kept in FILE, 0600)"},
      {"lobby login ADDR USER PASSWORD [--register]", "log in to (or register at) a lobby service; print the result"},
      {"lobby rooms ADDR", "print the rooms a lobby service lists"}}},
    {"mp", VerbMp,
     {{"mp cmdline [--server] TEXT", "read TEXT as the game's (the server's) command line: the\nmultiplayer switches it gives and the trace lines"},
      {"mp plevi FILE [--now UNIXSECONDS]", "read (and delete) a launcher hand-off file: result 0 fine,\n1 missing, 2 too long, 3 stale; the fields"},
      {"mp desc PROFILE.PLR [--maxplayers N] [--dedicated] [--apply FILE]",
       "the session description a host of the profile publishes\n(hex and fields); --apply: apply a 188-byte description\nas a client does, NAME=VALUE per setting"},
      {"mp peer ADDR:PORT [--name T] [--vehicle F] [--password P] [--spectator]\n        [--chat TEXT]... [--seconds S]",
       "join a session as a player node: one line per record\nreceived and per control message; chats a line a second"}}},
    {"ds", VerbDs,
     {{"ds settings [FILE] [--root DIR] [--write OUT]",
       "read a dedicated server's settings file (default\nUserData/DedicatedServer.ini) with DIR's tracks: KEY=VALUE per\n"
       "key, the rotation and its cursor; --write: write it to OUT"},
      {"ds vote SCRIPT [--step SECONDS]",
       "play a chat script against the server's vote commands on a\nscripted clock: what it sends, passes, fails and boots"},
      {"ds connection TYPE SPEED [--dsfm] | ds advance FROM [--p2] [--q1] [--q2] [--warmup] [--race]",
       "the server's connection class, player limit and status text;\nthe session after FROM among the enabled ones and its restart mode"},
      {"ds texts --session K --phase P --uptime S [--vote KIND YES NO NEEDED]",
       "the server's session, uptime and vote texts"}}},
    {"season", VerbSeason,
     {{"season DATADIR PROFILE.PLR SCRIPT [--gdb FILE]",
       "run a championship season from a script: new, kind K, apply,\nresult \"NAME\" POS CLASSPOS LAPS STATUS, award, advance,\nstandings, save"}}},
    {"gamma", VerbGamma,
     {{"gamma TYPE [INDEX...]", "the entries of a gamma ramp type (all 256 without indices);\n\"unchanged\" for a type above 10"}}},
    {"hudtext", VerbHudText,
     {{"hudtext lap|best|split|gap-ahead|gap-behind SECONDS [--laps N] [--short]",
       "the HUD's text for a lap or best time, a split delta or a gap"}}},
    {"overlay", VerbOverlay,
     {{"overlay INDEX [--game-type T] [--frames N] [--dt S] [--delayed] [--mode WxH]\n        [--shot K FILE.png]",
       "run a TV overlay frame by frame: the overlay and the image of\neach frame, \"refused\" or \"done\"; --shot: the OpenGL\nscreen after frame K"}}},
    {"gui", VerbGui,
     {{"gui surface [--dir DIR] FILE...", "load GUI pictures as the GUI manager does: size, texture, u, v"},
      {"gui fit FONT \"TEXT\" --box W H --at X Y --anchor N [--vertical]",
       "draw a text fitted into a text box and print the draw list"},
      {"gui run FILE.mnu --input SCRIPT [--frame S] [--frames N] [--mode WxH] [--draw] [--shot K FILE.png]",
       "run a menu on a scripted mouse and keyboard: per frame the event,\nthe hovered gizmo, its state, the page and the focus; --draw: the\ndraw list; --shot: frame K on the OpenGL device saved as PNG"},
      {"gui texts FILE...",
       "check listings of drawn texts (a trace=4 log, frontend run --texts):\nper page the texts over each other, past the screen's edge or their\nbox, cut short without an ellipsis; exit 1 when there is any"}}},
    {"frontend", VerbFrontend,
     {{"frontend type NAME...", "look gizmo type names up in the front end's factory table:\nindex, kind, class, arguments and whether the class is built"},
      {"frontend run DIR [--input SCRIPT] [--frame S] [--frames N] [--show ITEM]... [--draw] [--texts] [--seed N]",
       "run the front end on DIR's configuration and profiles by a script:\nthe page and outcome of the first frame, each change and the last;\n--show gizmo:NAME, setting:KEY or file:PATH afterwards; --texts: each\npage's drawn texts with their boxes once they stand still (for\n\"gui texts\"); --seed: the random generator starts from N, as the\nprogram's seed= makes it"}}},
    {"menu", VerbMenu,
     {{"menu dump FILE.mnu", "read a menu description and print its fonts, sets, layers,\npages and gizmos in creation order and the page shown"}}},
    {"loading", VerbLoading,
     {{"loading --mode WxH --cars N [--track FILE] --progress P... [--shot OUT.png]",
       "draw the loading screen once per progress value and print the\ndraw list; --shot: on the OpenGL device, saving the screen"}}},
    {"anim", VerbAnim,
     {{"anim actor FILE", "load an actor file: its nodes, meshes, skinning, chunks and\nthe importer's messages"},
      {"anim motion FILE", "load a motion file: its parts, key counts and maximum time"},
      {"anim pose ACTOR MOTION T [NODE...]",
       "play the motion on the actor (blend-in 0), update once by T\nseconds and print the nodes' world positions and the\nbounds of the deformed meshes"},
      {"anim shot ACTOR MOTION T OUT.png",
       "the same pose drawn on the OpenGL device from a fixed camera\n(from (1, 1.5, -40) along +z, 8 degrees, 320 x 240)"},
      {"anim ani FILE... [--track DIR] [--set KEY=VALUE]...",
       "read definition files on the data folder's first track as a\nsession does: each file's motion sets, then the objects with\nplace and yaw, the steward's marshals by lap distance and the\ntrace of the loads"}}},
    {"replaypage", VerbReplayPage,
     {{"replaypage DIR PAGE FILE.Vcr [--frames N] [--draw] [--shot OUT.png]",
       "show a front-end page of DIR's menu while the replay file is viewed\n(paused at its start): the page's gizmos and their places;\n--draw: the frames' draw lists; --shot: on the OpenGL device"}}},
};

// Works in two passes over the table: the first finds the widest synopsis, the second prints each
// row padded to that width, so the descriptions get a column of their own.
void Usage() {
  // The help goes to stderr, which keeps it out of the standard output where verbs write their
  // results and where a caller may be redirecting them.
  fputs("usage: zektool VERB ARGS...\n", stderr);
  // Holds an int because the "*" in the printf width takes an int argument; strlen's result is
  // cast for the same reason.
  int width = 0;
  // Looks at every slot, the unused ones too, so the null test has to come before strlen. Without
  // it the first entry with fewer than five rows would pass a null pointer.
  for (const Verb &v : verbs)
    for (const VerbUsage &u : v.usage)
      if (u.synopsis && int(strlen(u.synopsis)) > width) width = int(strlen(u.synopsis));
  for (const Verb &v : verbs) {
    for (const VerbUsage &u : v.usage) {
      // Rows are filled from the front, so the first null synopsis ends this verb's help and the
      // outer loop goes on with the next verb.
      if (!u.synopsis) break;
      // Two spaces, the synopsis padded on the right to width, then two more: with a width of 40
      // the description starts after 44 characters.
      fprintf(stderr, "  %-*s  ", width, u.synopsis);
      // Written one character at a time because a line break inside the text needs an indent after
      // it, which a single fputs could not add.
      for (const char *c = u.text; *c; ++c) {
        fputc(*c, stderr);
        // Pads an empty string to the same width with the same two spaces on either side, so a
        // continued line starts as many characters in as the description's first line. Changing
        // the format of the first line means changing this one too.
        if (*c == '\n') fprintf(stderr, "  %-*s  ", width, "");
      }
      // Ends the row; the texts therefore carry no line break of their own at the end, which would
      // leave a padded blank line.
      fputc('\n', stderr);
    }
  }
}

}  // namespace

// The length of the well-formed UTF-8 sequence of two or more bytes at p, or 0.
static int Utf8Length(const unsigned char *p) {
  // The lead byte settles three things: n, the length in bytes; min, the smallest code point that
  // needs that length; and code, the bits the lead byte itself contributes. The remaining bytes
  // then add six bits each.
  int n;
  // Kept for the over-long test after the loop. E0 80 AF, for example, decodes to 0x2F, which is
  // below the 0x800 of a three-byte form and is turned down.
  unsigned min;
  unsigned code;
  // The ranges leave out lead bytes that cannot start a valid sequence: 80 to BF are continuation
  // bytes, C0 and C1 could only spell code points below 0x80, and F5 upwards would pass 0x10FFFF.
  // ASCII also falls through to 0, since only sequences of two or more bytes are counted.
  if (p[0] >= 0xC2 && p[0] <= 0xDF) n = 2, min = 0x80, code = p[0] & 0x1Fu;
  else if (p[0] >= 0xE0 && p[0] <= 0xEF) n = 3, min = 0x800, code = p[0] & 0x0Fu;
  else if (p[0] >= 0xF0 && p[0] <= 0xF4) n = 4, min = 0x10000, code = p[0] & 0x07u;
  else return 0;
  // Starts at 1, as the lead byte's bits are in code already.
  for (int i = 1; i < n; ++i) {
    // A continuation byte has the form 10xxxxxx. The terminating zero does not, so a sequence cut
    // short by the end of the string returns here before anything behind the terminator is read.
    // The bytes must be tested in order for that to hold.
    if ((p[i] & 0xC0) != 0x80) return 0;
    // Shifts in the low six bits. For E2 82 AC, code goes from 0x2 to 0x82 and then to 0x20AC,
    // which is above the three-byte minimum of 0x800, so the result is 3.
    code = (code << 6) | (p[i] & 0x3Fu);
  }
  // Over-long forms, surrogates and code points past the last one are not well-formed; the
  // C1 controls (U+0080 to U+009F) are controls.
  if (code < min || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF || code <= 0x9F) return 0;
  // Reached for C3 A9, which gives 0xE9 and length 2. C2 85 decodes to 0x85, a control, and has
  // been turned down above, so the caller escapes its two bytes one by one.
  return n;
}

// Makes text fit to print on a terminal: printable ASCII and well-formed UTF-8 pass unchanged, and
// other bytes become \xNN, so an escape byte in a file name shows as \x1B and does not act on the
// terminal. A backslash passes unchanged too, which means the result is for reading and cannot be
// decoded back without ambiguity.
std::string ZekEscaped(const char *text) {
  std::string out;
  // A null pointer gives an empty string, so callers may pass an optional text without testing it.
  if (!text) return out;
  // Plain char may be signed. A byte such as E9 would then be negative, fail the comparison with
  // 0x80 and print as more than two hex digits; reading through unsigned char avoids both.
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  while (*p) {
    // Space to tilde. The upper bound excludes 0x7F, the delete control, which goes to the hex
    // form below.
    if (*p >= 0x20 && *p < 0x7F) {
      out += static_cast<char>(*p++);
      continue;
    }
    // n lives only inside this if, and a length of 0 drops through to the hex form. Bytes below
    // 0x80 that get here are controls and skip the call.
    if (const int n = *p >= 0x80 ? Utf8Length(p) : 0) {
      // Copies the whole sequence at once and then steps over all n bytes; moving on by one would
      // meet the continuation bytes alone and escape them.
      out.append(reinterpret_cast<const char *>(p), static_cast<size_t>(n));
      p += n;
      continue;
    }
    // Room for the backslash, the x, two hex digits and the terminator.
    char hex[5];
    // Consumes exactly one byte, so scanning resumes right behind it. For the bytes E2 41 the lead
    // byte is written as \xE2 and the following "A" is still printed as a letter. A tab comes out
    // as \x09.
    snprintf(hex, sizeof hex, "\\x%02X", *p++);
    out += hex;
  }
  return out;
}

// Prints one message and returns 1, so a verb can report and leave with "return ZekFail(...)". The
// format is used as printf uses it: text from the user or from a file belongs in an argument, and
// argument types must match the format.
int ZekFail(const char *format, ...) {
  va_list args;
  va_start(args, format);
  // Longer messages are cut, not overrun: vsnprintf stores at most 2047 characters and the
  // terminator.
  char message[2048];
  vsnprintf(message, sizeof message, format, args);
  // Must follow the vsnprintf call and precede the return; the arguments are not read again after
  // this.
  va_end(args);
  // Escaping is applied to the finished message, so inserted file names and option values are
  // covered along with the format's own text. If the cut above fell inside a multi-byte character,
  // its leftover bytes no longer form a sequence and appear as \xNN. The temporary string lives
  // until fprintf returns, so using its c_str here is valid.
  fprintf(stderr, "zektool: %s\n", ZekEscaped(message).c_str());
  // The same value for every failure; main itself uses 2 when no verb could be run.
  return 1;
}

// Answers whether writing out would hit the input. On true the refusal has already been printed,
// so the caller only has to stop, and it must ask before opening the output, since opening for
// writing could already have emptied the input. Pass escapedOut when the output will be created
// under its escaped name.
bool ZekSameFile(const char *out, const char *in, bool escapedOut) {
  char escaped[1024];
  // Points either at the caller's string or at the local buffer, and is used only while both
  // exist.
  const char *disk = out;
  if (escapedOut) {
    // When no escaped name can be produced there is nothing to compare: the result is false and no
    // message is printed here.
    if (!EscapePathName(out, escaped, sizeof escaped)) return false;
    // The comparison has to use the name the file will have on disk. With the unescaped name it
    // could look at a different file, or at none.
    disk = escaped;
  }
  // Compares through the platform layer and not by text, as two different spellings can lead to
  // one file.
  if (!Sys_SameFile(disk, in)) return false;
  // Names the output as the caller gave it, not in its escaped form, so the user recognises it.
  // ZekFail's return value is dropped because this function answers with a bool.
  ZekFail("%s is the same file as the input %s; refused", out, in);
  return true;
}

// Parses a decimal whole number between lo and hi, both included: with 0 and 16, "16" passes and
// "17" does not. On failure out is left alone, so a default stored there beforehand survives, and
// the caller prints the message.
bool ZekParseWhole(const char *text, long lo, long hi, long &out) {
  char *end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so a value left by an earlier
  // call would make a good number fail.
  errno = 0;
  // Base 10 is fixed: "010" is ten, not octal, and "0x10" stops at the x and is refused by the
  // test on end. Leading spaces and a sign are accepted, as strtol skips or reads them.
  const long v = strtol(text, &end, 10);
  // The empty string needs its own test, because strtol then leaves end at the terminator, just as
  // after a full parse. Text without digits leaves end on its first character and fails on *end.
  // The errno test catches a number too large for long, for which strtol returns the nearest
  // limit, a value that a wide range could otherwise let through.
  if (!*text || *end || errno || v < lo || v > hi) return false;
  out = v;
  return true;
}

// Exit codes: 2 when the verb is absent or unknown, otherwise whatever the verb returns, which is
// 1 where it passes on ZekFail's result.
int main(int argc, char **argv) {
  // Has to come first, as argv[1] is read below without another test.
  if (argc < 2) {
    Usage();
    return 2;
  }
  // The paths a user types are opened exactly as typed (a user's "con.txt" is that file); only
  // the names the program composes below them get the program's escaping. Words that are no
  // path change nothing: only a name equal to one of them, or below it, is affected.
  for (int i = 2; i < argc; i++)
    if (argv[i][0] != '-') KeepPathAsGiven(argv[i]);
  // The typed paths are registered before this loop because the verb opens its files inside run.
  // The count and the pointer are shifted together, so the function sees its own name as argv[0].
  // A match returns at once, so the lines below are reached only when no name was equal.
  for (const Verb &v : verbs)
    if (strcmp(v.name, argv[1]) == 0) return v.run(argc - 1, argv + 1);
  fprintf(stderr, "zektool: unknown verb \"%s\"\n", argv[1]);
  // The whole help follows the message, since the user may need the list of verbs to find the
  // right name.
  Usage();
  return 2;
}
