#pragma once

// SFZ text into an Instrument. Reads exactly the subset the engine plays:
// the headers <control>, <global>, <master>, <group>, <region>, <curve> and
// <effect>, "//" and "/* */" comments (SfzComments.h; a block left open runs
// to the end of its file, with a note), #include, #define and the opcodes
// listed in the opcode tables (SfzParser.cpp, and for envelopes, filter and
// LFOs SfzShapeOpcodes.cpp), including their `_onccN` forms (and `_curveccN`
// for the level, pan and offset targets). The text is untrusted: every size
// is bounded, nothing throws for bad input, and what cannot be read is
// skipped and listed with its file and line. Numbers are read the same way
// under every locale.
//
// Values run to the end of the line, to a comment, to a "<" or to the
// first blank that is followed by the next "name=", so sample names may hold
// blanks. A region starts from its <group>, which starts from its <master>,
// which starts from the <global>; a new header of a level starts that level
// again from the one above. `default_path` goes in front of every later
// sample name; "$NAME" takes the value of the last "#define $NAME value"
// before it. Opcodes outside a known header and values that cannot be read
// are skipped with a note; opcodes and headers the engine does not play are
// listed once per file and counted in `ignoredOpcodes`.

#include "SfzModel.h"

#include <functional>
#include <string>
#include <string_view>

namespace ondrel::sfzengine {

inline constexpr size_t kMaxSfzBytes = size_t{64} << 20; // all files of one load together
inline constexpr int kMaxIncludeDepth = 16;
inline constexpr int kMaxIncludes = 1024;
inline constexpr size_t kMaxRegions = 65536;
inline constexpr size_t kMaxEffects = 64;
inline constexpr size_t kMaxEffectOpcodes = 256;
inline constexpr size_t kMaxCcModulations = 64; // per region
inline constexpr size_t kMaxDiagnostics = 256;
inline constexpr size_t kMaxDefines = 1024;
inline constexpr size_t kMaxLineBytes = 65536; // a line with its #define values
inline constexpr size_t kMaxLabelBytes = 64;

// Reads an included file whole into `text`; answers false with a sentence in
// `error` when it cannot. `limit` is how many bytes the load may still take.
using IncludeReader = std::function<bool(const std::string& path, size_t limit, std::string& text, std::string& error)>;

// Regular files only, at most `limit` bytes.
IncludeReader fileIncludeReader();

struct ParseResult {
    bool ok = false;   // false only when a limit stopped the parse
    std::string error; // why, when not ok
    Instrument instrument;
    std::vector<Diagnostic> diagnostics; // at most kMaxDiagnostics, the last one may say more were dropped
};

// The folder of an SFZ file's path ("" for a bare name): where its #include
// and sample paths resolve from.
std::string folderOf(const std::string& path);

// `folder` is where #include paths (and later sample paths) resolve from: the
// folder of the root file, also for files included from sub-folders. An
// #include of a file the parse is already inside (`rootPath`, the text's own
// file when it has one, or an including file) is skipped with a note.
ParseResult parseSfz(std::string_view text, const std::string& folder, const IncludeReader& reader,
                     const std::string& rootPath = {});

// "c4" = 60, "c#4", "db4"; also plain numbers. -1 when it is neither.
int parseNoteName(std::string_view text);

} // namespace ondrel::sfzengine
