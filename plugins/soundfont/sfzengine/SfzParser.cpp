#include "SfzParser.h"

#include "SfzComments.h"
#include "SfzCurve.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sys/stat.h>

namespace ondrel::sfzengine {

namespace {

enum class Kind : uint8_t {
    Float,
    Key,
    KeyRange, // lokey, hikey: also -1, no key (a region a controller starts)
    KeyAll,   // key=: lokey, hikey and pitch_keycenter at once; -1 as for KeyRange
    Int,
    Int64,
    OnOff,
    Sample,
    LoopModeName,
    TriggerName,
    OffModeName,
    DirectionName,
    XfCurveName,
    SwVelName,
};

struct OpcodeSpec {
    std::string_view name;
    Kind kind;
    double min;
    double max;
    float* (*real)(Region&) = nullptr;
    int* (*whole)(Region&) = nullptr;
    int64_t* (*wide)(Region&) = nullptr;
};

constexpr double kMaxFrame = 1099511627776.0; // 2^40 frames: far beyond any sample the engine keeps
constexpr double kInt32Min = -2147483648.0;
constexpr double kInt32Max = 2147483647.0;
constexpr double kMaxPolyphony = 256.0;

#define ONDREL_SFZ_REAL(name, lo, hi, expr)                                                                            \
    {                                                                                                                  \
        name, Kind::Float, lo, hi, [](Region& r) -> float* { return &(expr); }                                         \
    }
// Every opcode of the subset with its range; values outside it are clamped.
const OpcodeSpec kOpcodes[] = {
    {"sample", Kind::Sample, 0, 0},
    {"lokey", Kind::KeyRange, -1, 127, nullptr, [](Region& r) { return &r.lokey; }},
    {"hikey", Kind::KeyRange, -1, 127, nullptr, [](Region& r) { return &r.hikey; }},
    {"pitch_keycenter", Kind::Key, 0, 127, nullptr, [](Region& r) { return &r.pitchKeycenter; }},
    {"key", Kind::KeyAll, 0, 127},
    {"lovel", Kind::Int, 0, 127, nullptr, [](Region& r) { return &r.lovel; }},
    {"hivel", Kind::Int, 0, 127, nullptr, [](Region& r) { return &r.hivel; }},
    {"lochan", Kind::Int, 1, 16, nullptr, [](Region& r) { return &r.lochan; }},
    {"hichan", Kind::Int, 1, 16, nullptr, [](Region& r) { return &r.hichan; }},
    {"lobend", Kind::Int, -8192, 8192, nullptr, [](Region& r) { return &r.lobend; }},
    {"hibend", Kind::Int, -8192, 8192, nullptr, [](Region& r) { return &r.hibend; }},
    ONDREL_SFZ_REAL("lorand", 0, 1, r.lorand),
    ONDREL_SFZ_REAL("hirand", 0, 1, r.hirand),
    {"seq_length", Kind::Int, 1, 100, nullptr, [](Region& r) { return &r.seqLength; }},
    {"seq_position", Kind::Int, 1, 100, nullptr, [](Region& r) { return &r.seqPosition; }},
    {"sw_lokey", Kind::Key, 0, 127, nullptr, [](Region& r) { return &r.swLokey; }},
    {"sw_hikey", Kind::Key, 0, 127, nullptr, [](Region& r) { return &r.swHikey; }},
    {"sw_last", Kind::Key, 0, 127, nullptr, [](Region& r) { return &r.swLast; }},
    {"sw_lolast", Kind::Key, 0, 127, nullptr, [](Region& r) { return &r.swLolast; }},
    {"sw_hilast", Kind::Key, 0, 127, nullptr, [](Region& r) { return &r.swHilast; }},
    {"sw_down", Kind::Key, 0, 127, nullptr, [](Region& r) { return &r.swDown; }},
    {"sw_up", Kind::Key, 0, 127, nullptr, [](Region& r) { return &r.swUp; }},
    {"sw_previous", Kind::Key, 0, 127, nullptr, [](Region& r) { return &r.swPrevious; }},
    {"sw_default", Kind::Key, 0, 127, nullptr, [](Region& r) { return &r.swDefault; }},
    {"sw_vel", Kind::SwVelName, 0, 0},
    {"trigger", Kind::TriggerName, 0, 0},
    ONDREL_SFZ_REAL("rt_decay", 0, 200, r.rtDecay),
    {"off_mode", Kind::OffModeName, 0, 0},
    ONDREL_SFZ_REAL("off_time", 0, 100, r.offTime),
    {"polyphony", Kind::Int, 0, kMaxPolyphony, nullptr, [](Region& r) { return &r.polyphony; }},
    {"note_polyphony", Kind::Int, 0, kMaxPolyphony, nullptr, [](Region& r) { return &r.notePolyphony; }},
    {"note_selfmask", Kind::OnOff, 0, 0},
    {"offset", Kind::Int64, 0, kMaxFrame, nullptr, nullptr, [](Region& r) { return &r.offset; }},
    {"offset_random", Kind::Int64, 0, kMaxFrame, nullptr, nullptr, [](Region& r) { return &r.offsetRandom; }},
    {"end", Kind::Int64, -1, kMaxFrame, nullptr, nullptr, [](Region& r) { return &r.end; }},
    {"count", Kind::Int, 0, 1000000, nullptr, [](Region& r) { return &r.count; }},
    ONDREL_SFZ_REAL("delay", 0, 100, r.delay),
    ONDREL_SFZ_REAL("delay_random", 0, 100, r.delayRandom),
    {"direction", Kind::DirectionName, 0, 0},
    {"transpose", Kind::Int, -127, 127, nullptr, [](Region& r) { return &r.transpose; }},
    ONDREL_SFZ_REAL("tune", -9600, 9600, r.tune),
    ONDREL_SFZ_REAL("pitch_keytrack", -1200, 1200, r.pitchKeytrack),
    ONDREL_SFZ_REAL("pitch_veltrack", -9600, 9600, r.pitchVeltrack),
    ONDREL_SFZ_REAL("pitch_random", 0, 9600, r.pitchRandom),
    ONDREL_SFZ_REAL("bend_up", -9600, 9600, r.bendUp),
    ONDREL_SFZ_REAL("bend_down", -9600, 9600, r.bendDown),
    ONDREL_SFZ_REAL("bend_step", 1, 1200, r.bendStep),
    ONDREL_SFZ_REAL("volume", -144, 6, r.volume),
    ONDREL_SFZ_REAL("amplitude", 0, 100, r.amplitude),
    ONDREL_SFZ_REAL("pan", -100, 100, r.pan),
    ONDREL_SFZ_REAL("width", -100, 100, r.width),
    ONDREL_SFZ_REAL("position", -100, 100, r.position),
    ONDREL_SFZ_REAL("amp_keytrack", -96, 12, r.ampKeytrack),
    {"amp_keycenter", Kind::Key, 0, 127, nullptr, [](Region& r) { return &r.ampKeycenter; }},
    ONDREL_SFZ_REAL("amp_veltrack", -100, 100, r.ampVeltrack),
    ONDREL_SFZ_REAL("amp_random", 0, 24, r.ampRandom),
    {"xfin_lokey", Kind::Key, 0, 127, nullptr, [](Region& r) { return &r.xfinLokey; }},
    {"xfin_hikey", Kind::Key, 0, 127, nullptr, [](Region& r) { return &r.xfinHikey; }},
    {"xfout_lokey", Kind::Key, 0, 127, nullptr, [](Region& r) { return &r.xfoutLokey; }},
    {"xfout_hikey", Kind::Key, 0, 127, nullptr, [](Region& r) { return &r.xfoutHikey; }},
    {"xfin_lovel", Kind::Int, 0, 127, nullptr, [](Region& r) { return &r.xfinLovel; }},
    {"xfin_hivel", Kind::Int, 0, 127, nullptr, [](Region& r) { return &r.xfinHivel; }},
    {"xfout_lovel", Kind::Int, 0, 127, nullptr, [](Region& r) { return &r.xfoutLovel; }},
    {"xfout_hivel", Kind::Int, 0, 127, nullptr, [](Region& r) { return &r.xfoutHivel; }},
    {"xf_keycurve", Kind::XfCurveName, 0, 0},
    {"xf_velcurve", Kind::XfCurveName, 0, 0},
    {"xf_cccurve", Kind::XfCurveName, 0, 0},
    ONDREL_SFZ_REAL("effect1", 0, 100, r.effect1),
    ONDREL_SFZ_REAL("effect2", 0, 100, r.effect2),
    {"loop_mode", Kind::LoopModeName, 0, 0},
    {"loop_start", Kind::Int64, 0, kMaxFrame, nullptr, nullptr, [](Region& r) { return &r.loopStart; }},
    {"loop_end", Kind::Int64, 0, kMaxFrame, nullptr, nullptr, [](Region& r) { return &r.loopEnd; }},
    {"group", Kind::Int64, kInt32Min, kInt32Max, nullptr, nullptr, [](Region& r) { return &r.group; }},
    {"off_by", Kind::Int64, kInt32Min, kInt32Max, nullptr, nullptr, [](Region& r) { return &r.offBy; }},
};

#undef ONDREL_SFZ_REAL

struct CcSpec {
    std::string_view prefix; // the opcode name before "_onccN"
    CcTarget target;
    double limit; // the amount is clamped to -limit..limit
};

const CcSpec kCcTargets[] = {
    {"amplitude", CcTarget::Amplitude, 100}, {"volume", CcTarget::Volume, 144},
    {"gain", CcTarget::Gain, 144},           {"pan", CcTarget::Pan, 200},
    {"offset", CcTarget::Offset, kMaxFrame},
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = lower(c);
    return out;
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// A decimal number, "+" allowed, nothing after it; finite only.
bool readNumber(std::string_view s, double& out)
{
    s = trimmed(s);
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    if (s.empty())
        return false;
    double v = 0.0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

double clampTo(double v, double lo, double hi)
{
    return std::min(std::max(v, lo), hi);
}

// The limit and its reason when a parse has to stop.
struct Stop {
    std::string reason;
};

// One spelling per file, so that an include loop is seen however its paths
// are written ("./a.sfz", "sub/../a.sfz", a link); a path that does not
// resolve is compared as written, tidied.
std::string fileKey(const std::string& path)
{
    std::error_code ec;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, ec);
    return ec ? std::filesystem::path(path).lexically_normal().string() : canonical.string();
}

// Whole number after `prefix` at the end of `name` (at most three digits);
// -1 when the name is not prefix + number.
int suffixNumber(std::string_view name, std::string_view prefix)
{
    if (name.size() <= prefix.size() || name.size() > prefix.size() + 3 || name.substr(0, prefix.size()) != prefix)
        return -1;
    int n = 0;
    for (const char c : name.substr(prefix.size())) {
        if (c < '0' || c > '9')
            return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

class Parser {
public:
    Parser(const std::string& folder, const IncludeReader& reader, ParseResult& result, const std::string& rootPath)
        : folder_(folder), reader_(reader), result_(result)
    {
        if (!rootPath.empty())
            reading_.push_back(fileKey(rootPath));
    }

    void parseText(std::string_view text, const std::string& file, int depth)
    {
        CommentBlanker comments;
        std::string blanked;
        int openLine = 0;
        size_t start = 0;
        int line = 1;
        while (start <= text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string_view::npos)
                end = text.size();
            std::string_view code = text.substr(start, end - start);
            if (comments.insideBlock() || code.find('/') != std::string_view::npos) {
                blanked.assign(code);
                comments.blank(blanked);
                code = blanked;
                if (comments.openedInLast())
                    openLine = line;
            }
            if (defines_.empty() || code.find('$') == std::string_view::npos) {
                parseLine(code, file, line, depth);
            } else {
                const std::string expanded = expand(code, file, line);
                parseLine(expanded, file, line, depth);
            }
            if (end == text.size())
                break;
            start = end + 1;
            ++line;
        }
        if (comments.insideBlock())
            note(file, openLine, "a /* comment is not closed: it runs to the end of the file");
    }

    void finish()
    {
        if (region_)
            commitRegion();
        if (scope_ == Scope::Curve)
            commitCurve();
        resolveCurves();
        result_.instrument.noteOffset = noteOffset_ + 12 * octaveOffset_;
        result_.instrument.ignoredOpcodes = ignored_;
    }

    size_t budget = kMaxSfzBytes;

private:
    enum class Scope { None, Control, Global, Master, Group, Region, Curve, Effect, Skipped };

    void note(const std::string& file, int line, std::string message)
    {
        auto& list = result_.diagnostics;
        if (list.size() + 1 < kMaxDiagnostics)
            list.push_back({file, line, std::move(message)});
        else if (list.size() + 1 == kMaxDiagnostics)
            list.push_back({file, line, "further problems were not listed"});
    }

    // An opcode or header the engine does not play: listed and counted once per file.
    void ignore(const std::string& file, int line, const std::string& what, std::string message)
    {
        if (!ignoredSeen_.insert(file + '\n' + what).second)
            return;
        ++ignored_;
        note(file, line, std::move(message));
    }

    // `line` with every $NAME of a #define replaced by its value (the longest
    // defined name wins); a #define line keeps the name it defines.
    std::string expand(std::string_view line, const std::string& file, int lineNo)
    {
        std::string out;
        size_t pos = 0;
        const std::string_view head = trimmed(line);
        if (head.size() > 7 && lowered(head.substr(0, 7)) == "#define") {
            size_t nameEnd = line.find('$');
            while (nameEnd < line.size() && !isBlank(line[nameEnd]))
                ++nameEnd;
            out.assign(line.substr(0, std::min(nameEnd, line.size())));
            pos = out.size();
        }
        while (pos < line.size()) {
            const size_t dollar = line.find('$', pos);
            if (dollar == std::string_view::npos) {
                out.append(line.substr(pos));
                break;
            }
            out.append(line.substr(pos, dollar - pos));
            const std::pair<std::string, std::string>* best = nullptr;
            for (const auto& d : defines_)
                if (line.substr(dollar, d.first.size()) == d.first && (!best || d.first.size() > best->first.size()))
                    best = &d;
            if (best == nullptr) {
                out += '$';
                pos = dollar + 1;
                continue;
            }
            out += best->second;
            pos = dollar + best->first.size();
            if (out.size() > kMaxLineBytes) {
                note(file, lineNo, "the line grows too long with its #define values: the rest is skipped");
                break;
            }
        }
        return out;
    }

    void parseLine(std::string_view line, const std::string& file, int lineNo, int depth)
    {
        size_t pos = 0;
        while (pos < line.size()) {
            while (pos < line.size() && isBlank(line[pos]))
                ++pos;
            if (pos >= line.size())
                break;
            const char c = line[pos];
            if (c == '<') {
                const size_t close = line.find('>', pos);
                if (close == std::string_view::npos) {
                    note(file, lineNo, "a header is not closed with \">\"");
                    return;
                }
                openHeader(lowered(trimmed(line.substr(pos + 1, close - pos - 1))), file, lineNo);
                pos = close + 1;
            } else if (c == '#') {
                directive(line.substr(pos), file, lineNo, depth);
                return;
            } else {
                pos = opcode(line, pos, file, lineNo);
            }
        }
    }

    // Reads "name=value" at pos; answers where the next token may start.
    size_t opcode(std::string_view line, size_t pos, const std::string& file, int lineNo)
    {
        size_t nameEnd = pos;
        while (nameEnd < line.size() && isNameChar(line[nameEnd]))
            ++nameEnd;
        if (nameEnd == pos || nameEnd >= line.size() || line[nameEnd] != '=') {
            size_t skip = std::max(nameEnd, pos + 1);
            while (skip < line.size() && !isBlank(line[skip]))
                ++skip;
            note(file, lineNo,
                 "expected name=value, found \"" + std::string(line.substr(pos, std::min<size_t>(skip - pos, 40))) +
                     "\"");
            return skip;
        }
        const size_t valueStart = nameEnd + 1;
        size_t valueEnd = valueStart;
        while (valueEnd < line.size()) {
            const char c = line[valueEnd];
            if (c == '<')
                break;
            if (isBlank(c)) {
                size_t next = valueEnd;
                while (next < line.size() && isBlank(line[next]))
                    ++next;
                if (next >= line.size() || line[next] == '<')
                    break;
                size_t n = next;
                while (n < line.size() && isNameChar(line[n]))
                    ++n;
                if (n > next && n < line.size() && line[n] == '=')
                    break;
                valueEnd = next;
                continue;
            }
            ++valueEnd;
        }
        apply(lowered(line.substr(pos, nameEnd - pos)), trimmed(line.substr(valueStart, valueEnd - valueStart)), file,
              lineNo);
        return valueEnd;
    }

    void directive(std::string_view text, const std::string& file, int lineNo, int depth)
    {
        size_t wordEnd = 1;
        while (wordEnd < text.size() && isNameChar(text[wordEnd]))
            ++wordEnd;
        const std::string word = lowered(text.substr(1, wordEnd - 1));
        if (word == "define") {
            define(trimmed(text.substr(wordEnd)), file, lineNo);
            return;
        }
        if (word != "include") {
            ignore(file, lineNo, "#" + word, "unsupported directive #" + word.substr(0, 40));
            return;
        }
        const size_t open = text.find('"', wordEnd);
        const size_t close = open == std::string_view::npos ? open : text.find('"', open + 1);
        if (close == std::string_view::npos || close == open + 1) {
            note(file, lineNo, "#include needs a file name in double quotes");
            return;
        }
        std::string name(text.substr(open + 1, close - open - 1));
        std::replace(name.begin(), name.end(), '\\', '/');
        const std::string path = name.front() == '/' || folder_.empty() ? name : folder_ + "/" + name;
        // A file that includes itself, directly or round a cycle, would stack
        // its regions once per level until the depth limit.
        std::string key = fileKey(path);
        if (std::find(reading_.begin(), reading_.end(), key) != reading_.end()) {
            note(file, lineNo, "#include \"" + name + "\" skipped: that file is already being read (an include loop)");
            return;
        }
        if (depth >= kMaxIncludeDepth) {
            note(file, lineNo, "#include \"" + name + "\" is nested too deeply");
            return;
        }
        if (++includes_ > kMaxIncludes)
            throw Stop{"the text includes more than " + std::to_string(kMaxIncludes) + " files"};
        std::string content;
        std::string error;
        if (!reader_ || !reader_(path, budget, content, error)) {
            note(file, lineNo, "#include \"" + name + "\": " + (error.empty() ? "the file could not be read" : error));
            return;
        }
        if (content.size() > budget)
            throw Stop{"the text and its included files exceed 64 MiB"};
        budget -= content.size();
        reading_.push_back(std::move(key));
        parseText(content, name, depth + 1);
        reading_.pop_back();
    }

    // "#define $NAME value": the value runs to the end of the line.
    void define(std::string_view rest, const std::string& file, int lineNo)
    {
        size_t nameEnd = 1;
        while (nameEnd < rest.size() && isNameChar(rest[nameEnd]))
            ++nameEnd;
        if (rest.empty() || rest.front() != '$' || nameEnd == 1) {
            note(file, lineNo, "#define needs a $NAME and a value");
            return;
        }
        std::string name(rest.substr(0, nameEnd));
        std::string value(trimmed(rest.substr(nameEnd)));
        for (auto& d : defines_)
            if (d.first == name) {
                d.second = std::move(value);
                return;
            }
        if (defines_.size() >= kMaxDefines) {
            note(file, lineNo, "too many #define names: " + name.substr(0, 40) + " is not defined");
            return;
        }
        defines_.emplace_back(std::move(name), std::move(value));
    }

    void openHeader(const std::string& name, const std::string& file, int lineNo)
    {
        if (region_)
            commitRegion();
        if (scope_ == Scope::Curve)
            commitCurve();
        // Each level starts from the one above it; a new header of a level
        // drops what the previous one of that level set.
        if (scope_ == Scope::Global)
            master_ = group_ = global_;
        else if (scope_ == Scope::Master)
            group_ = master_;
        if (name == "control") {
            scope_ = Scope::Control;
        } else if (name == "global") {
            scope_ = Scope::Global;
            global_ = Region{};
        } else if (name == "master") {
            scope_ = Scope::Master;
            master_ = global_;
            group_ = master_;
        } else if (name == "group") {
            scope_ = Scope::Group;
            group_ = master_;
        } else if (name == "region") {
            if (result_.instrument.regions.size() >= kMaxRegions)
                throw Stop{"the text has more than " + std::to_string(kMaxRegions) + " regions"};
            scope_ = Scope::Region;
            region_ = true;
            current_ = group_;
        } else if (name == "curve") {
            scope_ = Scope::Curve;
            curveIndex_ = -1;
            curvePoints_.fill(0.0f);
            curveGiven_.fill(false);
            curveFile_ = file;
            curveLine_ = lineNo;
        } else if (name == "effect") {
            if (result_.instrument.effects.size() >= kMaxEffects) {
                note(file, lineNo, "too many <effect> blocks: this one is skipped");
                scope_ = Scope::Skipped;
                return;
            }
            scope_ = Scope::Effect;
            result_.instrument.effects.emplace_back();
        } else {
            ignore(file, lineNo, "<" + name + ">",
                   "unsupported header <" + name.substr(0, 40) + ">: its opcodes are skipped");
            scope_ = Scope::Skipped;
        }
    }

    // curve_index and the points v000..v127 of a <curve>.
    void curveOpcode(const std::string& name, std::string_view value, const std::string& file, int lineNo)
    {
        const int point = suffixNumber(name, "v");
        if (name != "curve_index" && point < 0) {
            ignore(file, lineNo, name, "unsupported opcode \"" + name.substr(0, 40) + "\" in <curve>");
            return;
        }
        double v = 0.0;
        if (!readNumber(value, v)) {
            notANumber(name, value, file, lineNo);
            return;
        }
        if (point > 127) {
            note(file, lineNo, name + ": points run from v000 to v127");
        } else if (point >= 0) {
            curvePoints_[size_t(point)] = float(clampTo(v, -1e6, 1e6));
            curveGiven_[size_t(point)] = true;
        } else if (v < kBuiltInCurves || v > kMaxCurveIndex || v != std::floor(v)) {
            note(file, lineNo,
                 "curve_index " + std::string(value.substr(0, 40)) + ": curves 0 to 6 are built in, others run to " +
                     std::to_string(kMaxCurveIndex));
        } else {
            curveIndex_ = int(v);
        }
    }

    void commitCurve()
    {
        if (curveIndex_ < 0) {
            note(curveFile_, curveLine_, "a <curve> without a usable curve_index is skipped");
            return;
        }
        curves_[curveIndex_] = curveFromPoints(curvePoints_, curveGiven_);
    }

    // Each modulation takes the curve its `_curveccN` names (curve 0 when
    // none): built-ins keep their index, the text's curves follow them.
    void resolveCurves()
    {
        Instrument& inst = result_.instrument;
        for (int i = 0; i < kBuiltInCurves; ++i)
            inst.curves.push_back(builtInCurve(i));
        std::map<int, uint16_t> placed;
        std::set<int> missing;
        for (Region& r : inst.regions) {
            for (CcModulation& m : r.ccMods) {
                int index = 0;
                for (const CcCurveChoice& c : r.ccCurves)
                    if (c.target == m.target && c.cc == m.cc)
                        index = c.curveIndex;
                if (index < kBuiltInCurves) {
                    m.curve = uint16_t(index);
                    continue;
                }
                if (const auto at = placed.find(index); at != placed.end()) {
                    m.curve = at->second;
                    continue;
                }
                const auto curve = curves_.find(index);
                if (curve == curves_.end()) {
                    if (missing.insert(index).second)
                        note({}, 0,
                             "curve " + std::to_string(index) + " is not defined: its modulations follow curve 0");
                    m.curve = 0;
                    continue;
                }
                m.curve = placed[index] = uint16_t(inst.curves.size());
                inst.curves.push_back(curve->second);
            }
        }
    }

    void commitRegion()
    {
        region_ = false;
        result_.instrument.regions.push_back(std::move(current_));
        current_ = Region{};
    }

    void apply(const std::string& name, std::string_view value, const std::string& file, int lineNo)
    {
        switch (scope_) {
        case Scope::None:
            note(file, lineNo, "\"" + name.substr(0, 40) + "\" comes before any header and is skipped");
            return;
        case Scope::Skipped:
            return;
        case Scope::Curve:
            curveOpcode(name, value, file, lineNo);
            return;
        case Scope::Control:
            controlOpcode(name, value, file, lineNo);
            return;
        case Scope::Effect:
            effectOpcode(name, value, file, lineNo);
            return;
        case Scope::Global:
            regionOpcode(global_, name, value, file, lineNo);
            return;
        case Scope::Master:
            regionOpcode(master_, name, value, file, lineNo);
            return;
        case Scope::Group:
            regionOpcode(group_, name, value, file, lineNo);
            return;
        case Scope::Region:
            regionOpcode(current_, name, value, file, lineNo);
            return;
        }
    }

    // The <control> header's opcodes: where samples are, the controllers'
    // starting values and the names shown for controllers and keys.
    void controlOpcode(const std::string& name, std::string_view value, const std::string& file, int lineNo)
    {
        Instrument& inst = result_.instrument;
        if (name == "default_path") {
            defaultPath_.assign(value);
            std::replace(defaultPath_.begin(), defaultPath_.end(), '\\', '/');
            if (!defaultPath_.empty() && defaultPath_.back() != '/')
                defaultPath_ += '/';
            return;
        }
        const int cc7 = suffixNumber(name, "set_cc");
        const int cc14 = suffixNumber(name, "set_hdcc");
        if (cc7 >= 0 || cc14 >= 0) {
            double v = 0.0;
            if (std::max(cc7, cc14) > 127)
                note(file, lineNo, name + ": controllers run from 0 to 127");
            else if (!readNumber(value, v))
                notANumber(name, value, file, lineNo);
            else if (cc7 >= 0)
                inst.initialCc[size_t(cc7)] = float(clampTo(v, 0.0, 127.0) / 127.0);
            else
                inst.initialCc[size_t(cc14)] = float(clampTo(v, 0.0, 1.0));
            return;
        }
        if (name == "note_offset" || name == "octave_offset") {
            double v = 0.0;
            if (!readNumber(value, v))
                notANumber(name, value, file, lineNo);
            else if (name == "note_offset")
                noteOffset_ = int(std::lround(clampTo(v, -127.0, 127.0)));
            else
                octaveOffset_ = int(std::lround(clampTo(v, -10.0, 10.0)));
            return;
        }
        const int cc = suffixNumber(name, "label_cc");
        const int key = suffixNumber(name, "label_key");
        if (cc >= 0 || key >= 0) {
            std::vector<Label>& labels = cc >= 0 ? inst.ccLabels : inst.keyLabels;
            const int number = cc >= 0 ? cc : key;
            if (number > 127) {
                note(file, lineNo, name + ": numbers run from 0 to 127");
                return;
            }
            for (Label& l : labels)
                if (l.number == number) {
                    l.text.assign(value.substr(0, kMaxLabelBytes));
                    return;
                }
            labels.push_back({number, std::string(value.substr(0, kMaxLabelBytes))});
            return;
        }
        ignore(file, lineNo, name, "unsupported opcode \"" + name.substr(0, 40) + "\" in <control>");
    }

    void effectOpcode(const std::string& name, std::string_view value, const std::string& file, int lineNo)
    {
        Instrument& inst = result_.instrument;
        EffectBlock& block = inst.effects.back();
        if (block.opcodes.size() >= kMaxEffectOpcodes) {
            note(file, lineNo, "too many opcodes in one <effect> block");
            return;
        }
        block.opcodes.push_back({name, std::string(value)});
        if (name == "bus") {
            const std::string bus = lowered(value);
            if (bus == "main")
                block.bus = Bus::Main;
            else if (bus == "fx1")
                block.bus = Bus::Fx1;
            else if (bus == "fx2")
                block.bus = Bus::Fx2;
            else {
                note(file, lineNo, "unsupported bus \"" + bus.substr(0, 40) + "\": the block is skipped");
                inst.effects.pop_back();
                scope_ = Scope::Skipped;
            }
        } else if (name == "type") {
            block.type = lowered(value);
        } else if (name == "directtomain" || name == "fx1tomain" || name == "fx2tomain") {
            double v = 0.0;
            if (!readNumber(value, v)) {
                notANumber(name, value, file, lineNo);
                return;
            }
            const float percent = float(clampTo(v, 0.0, 100.0));
            if (name == "directtomain")
                inst.directToMain = percent;
            else
                inst.fxToMain[name[2] - '1'] = percent;
        }
    }

    void notANumber(const std::string& name, std::string_view value, const std::string& file, int lineNo)
    {
        note(file, lineNo, name.substr(0, 40) + ": \"" + std::string(value.substr(0, 40)) + "\" is not a number");
    }

    void regionOpcode(Region& r, const std::string& name, std::string_view value, const std::string& file, int lineNo)
    {
        for (const OpcodeSpec& spec : kOpcodes)
            if (spec.name == name) {
                plainOpcode(r, spec, value, file, lineNo);
                return;
            }
        std::string problem;
        switch (parseShapeOpcode(r.shape, name, value, problem)) {
        case ShapeOpcode::Read:
            return;
        case ShapeOpcode::Refused:
            note(file, lineNo, problem);
            return;
        case ShapeOpcode::Unknown:
            break;
        }
        if (ccOpcode(r, name, value, file, lineNo) || numberedOpcode(r, name, value, file, lineNo))
            return;
        ignore(file, lineNo, name, "unsupported opcode \"" + name.substr(0, 40) + "\"");
    }

    // A key by name or number, clamped to 0..127; false (with a note) when neither.
    bool readKey(const std::string& name, std::string_view value, const std::string& file, int lineNo, int& out)
    {
        const int key = parseNoteName(value);
        if (key >= 0) {
            out = key;
            return true;
        }
        double v = 0.0;
        if (!readNumber(value, v)) {
            notANumber(name, value, file, lineNo);
            return false;
        }
        out = int(std::lround(clampTo(v, 0.0, 127.0)));
        return true;
    }

    void plainOpcode(Region& r, const OpcodeSpec& spec, std::string_view value, const std::string& file, int lineNo)
    {
        const std::string name(spec.name);
        const std::string word = lowered(value);
        switch (spec.kind) {
        case Kind::Sample:
            if (value.empty()) {
                note(file, lineNo, "sample has no value");
                return;
            }
            // Generators ("*sine") take no path.
            r.sample = value.front() == '*' ? std::string(value) : defaultPath_ + std::string(value);
            std::replace(r.sample.begin(), r.sample.end(), '\\', '/');
            return;
        case Kind::LoopModeName:
            if (word == "no_loop")
                r.loopMode = LoopMode::NoLoop;
            else if (word == "loop_continuous")
                r.loopMode = LoopMode::Continuous;
            else if (word == "loop_sustain")
                r.loopMode = LoopMode::Sustain;
            else if (word == "one_shot")
                r.loopMode = LoopMode::OneShot;
            else
                note(file, lineNo, "unsupported loop_mode \"" + word.substr(0, 40) + "\"");
            return;
        case Kind::TriggerName: {
            static constexpr std::pair<std::string_view, Trigger> kTriggers[] = {{"attack", Trigger::Attack},
                                                                                 {"release", Trigger::Release},
                                                                                 {"first", Trigger::First},
                                                                                 {"legato", Trigger::Legato},
                                                                                 {"release_key", Trigger::ReleaseKey}};
            for (const auto& [text, trigger] : kTriggers)
                if (word == text) {
                    r.trigger = trigger;
                    return;
                }
            note(file, lineNo, "unsupported trigger \"" + word.substr(0, 40) + "\"");
            return;
        }
        case Kind::OffModeName:
            if (word == "fast")
                r.offMode = OffMode::Fast;
            else if (word == "normal")
                r.offMode = OffMode::Normal;
            else if (word == "time")
                r.offMode = OffMode::Time;
            else
                note(file, lineNo, "unsupported off_mode \"" + word.substr(0, 40) + "\"");
            return;
        case Kind::DirectionName:
            if (word == "forward" || word == "reverse")
                r.reverse = word == "reverse";
            else
                note(file, lineNo, "unsupported direction \"" + word.substr(0, 40) + "\"");
            return;
        case Kind::XfCurveName: {
            XfCurve& curve = name == "xf_keycurve" ? r.xfKeycurve : name == "xf_velcurve" ? r.xfVelcurve : r.xfCccurve;
            if (word == "power" || word == "gain")
                curve = word == "power" ? XfCurve::Power : XfCurve::Gain;
            else
                note(file, lineNo, "unsupported " + name + " \"" + word.substr(0, 40) + "\"");
            return;
        }
        case Kind::SwVelName:
            if (word == "current" || word == "previous")
                r.swVelPrevious = word == "previous";
            else
                note(file, lineNo, "sw_vel is current or previous, not \"" + word.substr(0, 40) + "\"");
            return;
        case Kind::OnOff:
            if (word == "on" || word == "off")
                r.noteSelfmask = word == "on";
            else
                note(file, lineNo, name + " is on or off, not \"" + word.substr(0, 40) + "\"");
            return;
        case Kind::Key:
            readKey(name, value, file, lineNo, *spec.whole(r));
            return;
        case Kind::KeyRange:
        case Kind::KeyAll: {
            double number = 0.0;
            int key = -1;
            if ((!readNumber(value, number) || number != -1.0) && !readKey(name, value, file, lineNo, key))
                return;
            if (spec.kind == Kind::KeyRange) {
                *spec.whole(r) = key;
                return;
            }
            r.lokey = r.hikey = key;
            if (key >= 0)
                r.pitchKeycenter = key;
            return;
        }
        default:
            break;
        }
        double v = 0.0;
        if (!readNumber(value, v)) {
            notANumber(name, value, file, lineNo);
            return;
        }
        v = clampTo(v, spec.min, spec.max);
        switch (spec.kind) {
        case Kind::Float:
            *spec.real(r) = float(v);
            break;
        case Kind::Int:
            *spec.whole(r) = int(std::lround(v));
            break;
        case Kind::Int64:
            *spec.wide(r) = std::llround(v);
            break;
        default:
            break;
        }
    }

    // Opcodes numbered by a controller or a velocity: amp_velcurve_N,
    // loccN/hiccN, on_loccN/on_hiccN, the controller crossfades and the
    // smoothing of controller moves (in ms).
    bool numberedOpcode(Region& r, const std::string& name, std::string_view value, const std::string& file, int lineNo)
    {
        static constexpr std::string_view kPrefixes[] = {
            "amp_velcurve_", "locc",       "hicc",       "on_locc",         "on_hicc",       "xfin_locc",
            "xfin_hicc",     "xfout_locc", "xfout_hicc", "volume_smoothcc", "gain_smoothcc", "amplitude_smoothcc",
            "pan_smoothcc"};
        int which = -1, n = -1;
        for (int i = 0; i < int(std::size(kPrefixes)) && n < 0; ++i)
            if ((n = suffixNumber(name, kPrefixes[size_t(i)])) >= 0)
                which = i;
        if (which < 0)
            return false;
        if (n > 127) {
            note(file, lineNo, name + ": numbers run from 0 to 127");
            return true;
        }
        double v = 0.0;
        if (!readNumber(value, v)) {
            notANumber(name, value, file, lineNo);
            return true;
        }
        const auto full = [&](size_t size) {
            if (size < kMaxCcModulations)
                return false;
            note(file, lineNo, "too many controller opcodes in one region");
            return true;
        };
        const int level = int(std::lround(clampTo(v, 0.0, 127.0)));
        switch (which) {
        case 0: {
            const float gain = float(clampTo(v, 0.0, 1.0));
            for (VelocityPoint& p : r.velcurve)
                if (p.velocity == n) {
                    p.gain = gain;
                    return true;
                }
            if (full(r.velcurve.size()))
                return true;
            r.velcurve.push_back({uint8_t(n), gain});
            std::sort(r.velcurve.begin(), r.velcurve.end(),
                      [](const VelocityPoint& a, const VelocityPoint& b) { return a.velocity < b.velocity; });
            return true;
        }
        case 1:
        case 2: {
            CcRange* range = nullptr;
            for (CcRange& c : r.ccRanges)
                if (c.cc == n)
                    range = &c;
            if (range == nullptr) {
                if (full(r.ccRanges.size()))
                    return true;
                range = &r.ccRanges.emplace_back(CcRange{uint8_t(n), 0, 127});
            }
            (which == 1 ? range->lo : range->hi) = uint8_t(level);
            return true;
        }
        case 9:
        case 10:
        case 11:
        case 12: {
            float* const times[] = {&r.smoothVolume, &r.smoothVolume, &r.smoothAmplitude, &r.smoothPan};
            *times[which - 9] = float(clampTo(v, 0.0, 10000.0) / 1000.0);
            return true;
        }
        case 3:
        case 4:
            if (!r.ccTriggered || r.onCc.cc != n)
                r.onCc = CcRange{uint8_t(n), 0, 127};
            r.ccTriggered = true;
            (which == 3 ? r.onCc.lo : r.onCc.hi) = uint8_t(level);
            return true;
        default: {
            CcCrossfade* fade = nullptr;
            for (CcCrossfade& c : r.ccCrossfades)
                if (c.cc == n)
                    fade = &c;
            if (fade == nullptr) {
                if (full(r.ccCrossfades.size()))
                    return true;
                fade = &r.ccCrossfades.emplace_back();
                fade->cc = uint8_t(n);
            }
            int* const fields[] = {&fade->inLo, &fade->inHi, &fade->outLo, &fade->outHi};
            *fields[which - 5] = level;
            return true;
        }
        }
    }

    // "<target>_onccN".
    bool ccOpcode(Region& r, const std::string& name, std::string_view value, const std::string& file, int lineNo)
    {
        size_t digits = name.size();
        while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9')
            --digits;
        if (digits == name.size() || name.size() - digits > 3)
            return false;
        const int cc = std::stoi(name.substr(digits));
        std::string_view head(name.data(), digits);
        std::string_view prefix;
        bool curve = false;
        if (head.size() > 5 && head.substr(head.size() - 5) == "_oncc") {
            prefix = head.substr(0, head.size() - 5);
        } else if (head.size() > 8 && head.substr(head.size() - 8) == "_curvecc") {
            prefix = head.substr(0, head.size() - 8);
            curve = true;
        } else {
            return false;
        }
        const CcSpec* spec = nullptr;
        for (const CcSpec& s : kCcTargets)
            if (s.prefix == prefix)
                spec = &s;
        if (spec == nullptr)
            return false;
        if (cc > 127) {
            note(file, lineNo, name + ": controllers run from 0 to 127");
            return true;
        }
        double v = 0.0;
        if (!readNumber(value, v)) {
            notANumber(name, value, file, lineNo);
            return true;
        }
        if (curve)
            return curveChoice(r, CcCurveChoice{spec->target, uint8_t(cc), int(std::lround(v))}, file, lineNo);
        return setOrAdd(r.ccMods, CcModulation{spec->target, uint8_t(cc), float(clampTo(v, -spec->limit, spec->limit))},
                        file, lineNo);
    }

    bool curveChoice(Region& r, const CcCurveChoice& choice, const std::string& file, int lineNo)
    {
        if (choice.curveIndex < 0 || choice.curveIndex > kMaxCurveIndex) {
            note(file, lineNo, "curves run from 0 to " + std::to_string(kMaxCurveIndex));
            return true;
        }
        return setOrAdd(r.ccCurves, choice, file, lineNo);
    }

    // A later opcode for the same target and controller replaces the
    // earlier one; new ones are kept while the region has room.
    template <typename Entry>
    bool setOrAdd(std::vector<Entry>& list, const Entry& entry, const std::string& file, int lineNo)
    {
        for (Entry& e : list)
            if (e.target == entry.target && e.cc == entry.cc) {
                e = entry;
                return true;
            }
        if (list.size() >= kMaxCcModulations) {
            note(file, lineNo, "too many controller opcodes in one region");
            return true;
        }
        list.push_back(entry);
        return true;
    }

    const std::string& folder_;
    const IncludeReader& reader_;
    ParseResult& result_;
    Scope scope_ = Scope::None;
    Region global_, master_, group_;
    Region current_;
    bool region_ = false;
    int includes_ = 0;
    std::vector<std::string> reading_; // the files on the include stack, the root first when known
    std::string defaultPath_;
    std::vector<std::pair<std::string, std::string>> defines_;
    std::set<std::string> ignoredSeen_;
    int ignored_ = 0;
    int noteOffset_ = 0, octaveOffset_ = 0;
    int curveIndex_ = -1; // the open <curve>'s
    std::array<float, 128> curvePoints_{};
    std::array<bool, 128> curveGiven_{};
    std::string curveFile_;
    int curveLine_ = 0;
    std::map<int, Curve> curves_; // by curve_index
};

} // namespace

int parseNoteName(std::string_view text)
{
    text = trimmed(text);
    if (text.size() < 2)
        return -1;
    static constexpr int kSteps[7] = {9, 11, 0, 2, 4, 5, 7}; // a..g from c
    const char letter = lower(text[0]);
    if (letter < 'a' || letter > 'g')
        return -1;
    int semitone = kSteps[letter - 'a'];
    size_t pos = 1;
    if (text[pos] == '#') {
        ++semitone;
        ++pos;
    } else if (lower(text[pos]) == 'b' && pos + 1 < text.size()) {
        --semitone;
        ++pos;
    }
    int octave = 0;
    const auto [end, ec] = std::from_chars(text.data() + pos, text.data() + text.size(), octave);
    if (ec != std::errc() || end != text.data() + text.size() || octave < -1 || octave > 9)
        return -1;
    const int key = (octave + 1) * 12 + semitone;
    return key >= 0 && key <= 127 ? key : -1;
}

IncludeReader fileIncludeReader()
{
    return [](const std::string& path, size_t limit, std::string& text, std::string& error) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            error = "the file is missing";
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            error = "not a regular file";
            return false;
        }
        if (static_cast<uint64_t>(st.st_size) > limit) {
            error = "the file is too large";
            return false;
        }
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            error = "the file could not be opened";
            return false;
        }
        text.assign(static_cast<size_t>(st.st_size), '\0');
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        text.resize(static_cast<size_t>(in.gcount()));
        return true;
    };
}

std::string folderOf(const std::string& path)
{
    std::string p = path;
    std::replace(p.begin(), p.end(), '\\', '/');
    const size_t slash = p.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? std::string("/") : p.substr(0, slash);
}

ParseResult parseSfz(std::string_view text, const std::string& folder, const IncludeReader& reader,
                     const std::string& rootPath)
{
    ParseResult result;
    if (text.size() > kMaxSfzBytes) {
        result.error = "the text exceeds 64 MiB";
        return result;
    }
    std::string base = folder;
    std::replace(base.begin(), base.end(), '\\', '/');
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    Parser parser(base, reader, result, rootPath);
    parser.budget -= text.size();
    try {
        parser.parseText(text, std::string(), 0);
        parser.finish();
        result.ok = true;
    } catch (const Stop& stop) {
        result.instrument = Instrument{};
        result.error = stop.reason;
    } catch (const std::bad_alloc&) {
        result.instrument = Instrument{};
        result.error = "out of memory while reading the text";
    }
    return result;
}

} // namespace ondrel::sfzengine
