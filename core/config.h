// Configuration variables and "setup.cfg".
//
// The settings are plain globals; the ConfigVars table binds each to a key, a
// type and a default text. Start-up applies the defaults and loads
// "setup.cfg"; shutdown rewrites it through a temporary file, so a failed
// write leaves the old file whole.
#pragma once
#include "core/types.h"

enum : u32 {
  CONFIG_INT = 0x01000000,  // 0x01, 0x02 and 0x04 are all 32-bit integers
  CONFIG_INT2 = 0x02000000,
  CONFIG_INT4 = 0x04000000,
  CONFIG_FLOAT = 0x08000000,
  CONFIG_STRING = 0x10000000,
  CONFIG_ZERO = 0x20000000,  // an integer always reset to 0, never set by "set"
  CONFIG_TYPE_MASK = 0xFFFF0000,
  CONFIG_SIZE_MASK = 0x0000FFFF,
  CONFIG_APPEND = 1,  // flags: appended to "setup.cfg" when missing there
};

struct ConfigVar {
  void* variable;
  const char* key;
  const char* defaultText;
  u32 typeAndSize;
  u32 flags;
  u32 pending;
};

constexpr u32 kConfigVarCount = 96;
constexpr u32 kConfigStringSize = 4096;
constexpr u32 kConfigTokenSize = 256;

extern ConfigVar ConfigVars[kConfigVarCount];
extern u32 ConfigVarCount;

struct ConfigCommand {
  const char* text;
  void (*handler)();
};
extern const ConfigCommand ConfigCommands[];
extern const u32 ConfigCommandCount;

// The display words, one after the other, as the back ends receive them.
struct VideoSettingsBlock {
  i32 screenX, screenY, bitDepth, refresh, fullScreen, renderer, device, antialias, tripple,
      trilinear, vsync, modeNum, refNum;
};
static_assert(sizeof(VideoSettingsBlock) == 52);
extern VideoSettingsBlock VideoSettings;

inline constexpr i32& G_ScreenX = VideoSettings.screenX;
inline constexpr i32& G_ScreenY = VideoSettings.screenY;
inline constexpr i32& G_BitDepth = VideoSettings.bitDepth;
inline constexpr i32& G_Refresh = VideoSettings.refresh;
inline constexpr i32& G_FullScreen = VideoSettings.fullScreen;
inline constexpr i32& G_Renderer = VideoSettings.renderer;
inline constexpr i32& G_Device = VideoSettings.device;
inline constexpr i32& G_Antialias = VideoSettings.antialias;
inline constexpr i32& G_Tripple = VideoSettings.tripple;
inline constexpr i32& G_Trilinear = VideoSettings.trilinear;
inline constexpr i32& G_VSync = VideoSettings.vsync;
inline constexpr i32& G_ModeNum = VideoSettings.modeNum;
inline constexpr i32& G_RefNum = VideoSettings.refNum;

extern i32 G_Quality;
extern i32 G_SwapStereo;
extern i32 G_BinkHi;
extern i32 G_BinkFitToScreen;
extern f32 Mouse_Sensitivity;
extern i32 Mouse_Invert;
extern char G_DataPath[kConfigStringSize];
extern char G_InstallPath[kConfigStringSize];
extern i32 G_Debug_Mode;
extern i32 VOLUME_SFX;
extern i32 VOLUME_MUS;

// The line splitter's tokens.
extern char gConfigCommand[kConfigTokenSize];
extern char gConfigKey[kConfigTokenSize];
extern char gConfigValue[kConfigTokenSize];

// Start-up's shared buffer for install-path lookups, valid until its next use.
extern char gPathBuffer[4096];

void Config_ApplyDefaults();
// Reads "setup.cfg" of the current directory; 0 when missing, empty or
// unreadable (the defaults stay).
i32 Config_Load();
// Splits the line at text into the three tokens; answers the bytes consumed
// (the line and its break). A token longer than 255 characters is cut there
// and the rest of it skipped.
u32 Config_NextLine(const char* text);
void Config_SetCommand();
// Rewrites "setup.cfg" in directory; 0 when it cannot be made writable or
// written (the old file then stays as it was).
i32 Config_Save(const char* directory);

// G_InstallPath + name when a file matches it, else name.
const char* File_PreferInstallPath(const char* name);
