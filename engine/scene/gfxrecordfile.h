// The text description of recording graphics adapters, as zektool's "gfx" verbs and the tests
// write it. One [ADAPTER] section per adapter, each key on its own line:
//   Description="TEXT"        Vendor=0xNNNN            MaxTexture=(W,H)
//   Pairs=0x...               (SYS_GFX_PAIR_* bits)    Caps=0x... or NONE (SYS_GFX_CAP_* bits;
//                                                       NONE: reading the caps fails)
//   Mode=(W,H,FORMAT,HZ)      (any number, in order)   Desktop=(W,H,FORMAT,HZ)
//   Multisample=(COUNT,...)   (sample counts 2..16)    QualityLevels=(N)
//   Driver=(A,B)              Shaders=(VS,PS)          (versions as 0xMMmm words)
//   TextureMemory=N           TextureFormats=(...)     TargetFormats=(...)   DepthFormats=(...)
// FORMAT is X1R5G5B5, R5G6B5, R8G8B8, A8R8G8B8, X8R8G8B8, P8 or another device format name.
// Keys not given keep the recording adapter's defaults; "//" starts a comment.
#pragma once
#include <cstddef>

struct SysGfxRecordDesc;

// Fills out from the text; false with the line and the reason in why on any error.
bool ParseGfxRecordText(const char *text, size_t size, SysGfxRecordDesc *out, char *why, size_t whySize);
// The same for a file (program path form).
bool ReadGfxRecordFile(const char *path, SysGfxRecordDesc *out, char *why, size_t whySize);
