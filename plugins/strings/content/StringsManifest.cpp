/*
 * Turns a pack folder's strings.json into a Manifest in three stages: the bytes are read under a
 * size cap, a recursive descent parser builds a Json tree, and the tree is copied into sections,
 * zones and split ranges. The parser is strict about structure, while the copying is lenient: a
 * missing or mistyped field falls back to a default, and an entry that cannot be used is passed
 * over. Failures come back as false, with a sentence from loadManifest. The path helpers keep
 * strings in UTF-8 on the way into and out of std::filesystem.
 */
#include "StringsManifest.h"

#include "FileBytes.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace ystrings {

namespace {

// The root is read at depth 0 and each enclosing array or object adds one, so a value at depth 64
// still reads and one at 65 fails. The bound keeps hostile nesting from using up the stack through
// recursion.
constexpr int kMaxDepth = 64;

// Numbers read the same whatever locale the host application set: a Qt
// application may switch LC_NUMERIC to one with a decimal comma.
locale_t cLocale()
{
    // Created on the first call and kept for the life of the process; the language makes this
    // initialization thread-safe.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return c;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Encodes one code of at most four hexadecimal digits, so three bytes are enough. For 0xE9 the
// two-byte branch gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
void appendUtf8(std::string& out, unsigned code)
{
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

// Recursive descent over a borrowed string, which must outlive the parser. `pos` is the one cursor
// the methods share: a successful read leaves it just past what was consumed, and a failure ends
// the whole parse, so nothing rewinds it.
class Parser {
public:
    explicit Parser(const std::string& t) : text(t) {}

    bool document(Json& out)
    {
        if (!value(out, 0))
            return false;
        // Without this skip a final newline would count as trailing text. For "{} x" it stops at 3
        // of 4 characters, so the document is refused.
        skip();
        return pos == text.size() && out.type == Json::Object;
    }

private:
    void skip()
    {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\n' || text[pos] == '\r' || text[pos] == '\t'))
            ++pos;
    }

    bool at(char c) const { return pos < text.size() && text[pos] == c; }

    // Moves the cursor on a match alone, so the caller can try one word after another. Near the
    // end of the text compare sees a shorter piece and reports a difference. Letters stuck to a
    // word, as in "truex", are left for the caller, which then finds no separator.
    bool lit(const char* word)
    {
        const std::string_view w(word);
        if (text.compare(pos, w.size(), w) != 0)
            return false;
        pos += w.size();
        return true;
    }

    // Chooses the reader by the first character after whitespace; whatever is no string, container
    // or literal word is tried as a number. `out` is expected to be fresh, because strings and
    // containers are appended to.
    bool value(Json& out, int depth)
    {
        if (depth > kMaxDepth)
            return false;
        skip();
        if (pos >= text.size())
            return false;
        const char c = text[pos];
        if (c == '"') {
            out.type = Json::String;
            return str(out.string);
        }
        if (c == '[')
            return array(out, depth);
        if (c == '{')
            return object(out, depth);
        if (lit("true") || lit("false")) {
            out.type = Json::Boolean;
            out.boolean = c == 't';
            return true;
        }
        if (lit("null")) {
            out.type = Json::Null;
            return true;
        }
        const char* start = text.c_str() + pos;
        char* end = nullptr;
        const double v = strtod_l(start, &end, cLocale());
        // No characters consumed means no number was there. This is also where a trailing comma
        // fails: in "[1,]" the value expected after the comma starts with ']'.
        if (end == start)
            return false;
        // A magnitude too large for a double, such as 1e999, still parses and becomes infinity;
        // the field readers below turn it into a default.
        pos += size_t(end - start);
        out.type = Json::Number;
        out.number = v;
        return true;
    }

    bool array(Json& out, int depth)
    {
        out.type = Json::Array;
        ++pos;
        skip();
        if (at(']')) {
            ++pos;
            return true;
        }
        for (;;) {
            Json item;
            // The item is local and moved into the list once complete, so a failed item is not
            // added to it.
            if (!value(item, depth + 1))
                return false;
            out.items.push_back(std::move(item));
            skip();
            if (at(',')) {
                ++pos;
                continue;
            }
            if (at(']')) {
                ++pos;
                return true;
            }
            return false;
        }
    }

    bool object(Json& out, int depth)
    {
        out.type = Json::Object;
        ++pos;
        skip();
        if (at('}')) {
            ++pos;
            return true;
        }
        for (;;) {
            skip();
            std::string key;
            // Runs again after a comma, so a closing brace directly after one is refused, as is a
            // key without quotes.
            if (!at('"') || !str(key))
                return false;
            skip();
            if (!at(':'))
                return false;
            ++pos;
            Json v;
            if (!value(v, depth + 1))
                return false;
            out.members.emplace_back(std::move(key), std::move(v));
            skip();
            if (at(',')) {
                ++pos;
                continue;
            }
            if (at('}')) {
                ++pos;
                return true;
            }
            return false;
        }
    }

    // Expects the cursor on the opening quote, which both callers have checked. Bytes other than
    // quote and backslash are copied unchanged, so UTF-8 text passes through as it is.
    bool str(std::string& out)
    {
        ++pos; // the opening quote
        while (pos < text.size()) {
            const char c = text[pos];
            if (c == '"') {
                ++pos;
                return true;
            }
            if (c != '\\') {
                out += c;
                ++pos;
                continue;
            }
            // A backslash as the last character has nothing to escape; the test also keeps the
            // next read inside the text.
            if (pos + 1 >= text.size())
                return false;
            const char e = text[pos + 1];
            pos += 2;
            switch (e) {
            case '"':
            case '/':
            case '\\':
                out += e;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                // Exactly four characters: the hexadecimal digits among them,
                // up to the first that is not one, give the code.
                if (pos + 4 > text.size())
                    return false;
                unsigned code = 0;
                for (size_t k = 0; k < 4; ++k) {
                    const int d = hexDigit(text[pos + k]);
                    if (d < 0)
                        break;
                    code = code * 16 + unsigned(d);
                }
                pos += 4;
                appendUtf8(out, code);
                break;
            }
            default:
                return false;
            }
        }
        return false; // no closing quote
    }

    const std::string& text;
    size_t pos = 0;
};

// Truncated toward zero; a value that is not a number, not finite or outside
// 32 bits keeps the field's default.
int32_t truncated(const Json* v, int32_t fallback)
{
    if (!v || v->type != Json::Number)
        return fallback;
    const double x = v->number;
    // The open bounds lie one beyond the int32 range because the fraction is dropped: 2147483647.9
    // still becomes 2147483647. Written as a negation, the test also refuses NaN, and it must come
    // before the cast, which is undefined outside the range.
    if (!(x > -2147483649.0 && x < 2147483648.0))
        return fallback;
    return int32_t(x);
}

// Rounded to nearest, halves away from zero, within `limit`; otherwise the default.
int64_t rounded(const Json& v, int64_t fallback, double limit = 9.2e18)
{
    // The default limit lies just under 2^63, about 9.223e18, so the cast cannot overflow. NaN
    // fails the comparison and takes the fallback.
    if (v.type != Json::Number || !(std::fabs(v.number) < limit))
        return fallback;
    return int64_t(std::round(v.number));
}

double number(const Json* v, double fallback)
{
    return v && v->type == Json::Number && std::isfinite(v->number) ? v->number : fallback;
}

// Fills the targets from the front and leaves the rest alone: a "loop" of [1200] sets loopStart to
// 1200 and keeps loopEnd at -1. The pointers refer to fields of the zone being built, whose
// current values serve as fallbacks.
template <size_t N> void readFrames(const Json* arr, std::array<int64_t*, N> into)
{
    if (!arr || arr->type != Json::Array)
        return;
    for (size_t k = 0; k < N; ++k)
        if (arr->items.size() > k)
            *into[k] = rounded(arr->items[k], *into[k]);
}

ManifestZone readZone(const Json& z)
{
    ManifestZone out;
    out.file = z.str("file");
    out.root = truncated(z.get("root"), 60);
    // The root must be read first, since it is the default for both ends: a zone giving just root
    // 64 covers key 64 alone.
    out.lo = truncated(z.get("lo"), out.root);
    out.hi = truncated(z.get("hi"), out.root);
    out.layer = truncated(z.get("layer"), 0);
    out.rr = truncated(z.get("rr"), 0);
    out.gainDb = number(z.get("gainDb"), 0.0);
    out.tuneCents = number(z.get("tuneCents"), 0.0);
    readFrames<2>(z.get("loop"), {&out.loopStart, &out.loopEnd});
    readFrames<2>(z.get("release"), {&out.releaseStart, &out.releaseEnd});
    readFrames<4>(z.get("attack"), {&out.attack[0], &out.attack[1], &out.attack[2], &out.attack[3]});
    return out;
}

// The description's bytes, through the reader that refuses anything but a
// regular file within the cap.
bool readDescription(const std::string& folder, std::string& text, std::string& error)
{
    std::vector<unsigned char> bytes;
    switch (ysampler::readFileBytes((pathOf(folder) / "strings.json").string(), kMaxDescriptionBytes, bytes)) {
    case ysampler::FileRead::Read:
        text.assign(bytes.begin(), bytes.end());
        return true;
    case ysampler::FileRead::Missing:
        error = "no strings.json in " + folder;
        return false;
    case ysampler::FileRead::TooLarge:
        // The shift by 20 turns bytes into MiB, so the cap of 4 << 20 prints as 4.
        error = "strings.json is larger than " + std::to_string(kMaxDescriptionBytes >> 20) + " MiB";
        return false;
    default:
        error = "strings.json in " + folder + " is not a readable file";
        return false;
    }
}

} // namespace

const Json* Json::get(const std::string& key) const
{
    // Answering null for a non-object lets callers look up a key in whatever the file holds,
    // without testing the type first.
    if (type != Object)
        return nullptr;
    for (const auto& [k, v] : members)
        if (k == key)
            return &v;
    return nullptr;
}

std::string Json::str(const std::string& key) const
{
    const Json* v = get(key);
    return v && v->type == String ? v->string : std::string();
}

bool parseJson(const std::string& text, Json& out)
{
    // The parser appends to strings, items and members, so content left from an earlier parse
    // would mix with the new.
    out = Json{};
    return Parser(text).document(out);
}

std::filesystem::path pathOf(const std::string& utf8)
{
    // Building from char8_t makes the path read the bytes as UTF-8, whatever narrow encoding the
    // platform uses.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string fullPath(const Manifest& manifest, const ManifestZone& zone)
{
    const std::u8string joined = (pathOf(manifest.root) / pathOf(zone.file)).u8string();
    return std::string(joined.begin(), joined.end());
}

bool loadManifest(const std::string& folder, Manifest& out, std::string& error)
{
    // Cleared before anything can fail, so a caller does not keep the previous pack's sections
    // after an error. A later failure may leave format, version and root filled in.
    out = Manifest{};
    std::string text;
    if (!readDescription(folder, text, error))
        return false;
    Json root;
    if (!parseJson(text, root)) {
        error = "strings.json is not valid JSON";
        return false;
    }
    out.format = truncated(root.get("format"), 0);
    out.version = truncated(root.get("version"), 0);
    // Checked before the sections are looked at. A missing format reads as 0 and is refused here;
    // the version is recorded without being checked.
    if (out.format != 1) {
        error = "strings.json format " + std::to_string(out.format) + " is not one this build reads";
        return false;
    }
    out.root = folder;
    const Json* sections = root.get("sections");
    if (!sections || sections->type != Json::Array || sections->items.empty()) {
        error = "strings.json lists no sections";
        return false;
    }
    for (const Json& s : sections->items) {
        // The reference stays valid for this pass, as the vector does not grow again before the
        // next one. The section is kept even when its articulations are missing or no object.
        ManifestSection& sec = out.sections.emplace_back();
        sec.id = s.str("id");
        sec.name = s.str("name");
        sec.lo = truncated(s.get("lo"), 0);
        sec.hi = truncated(s.get("hi"), 127);
        const Json* arts = s.get("articulations");
        if (!arts || arts->type != Json::Object)
            continue;
        for (const auto& [key, art] : arts->members) {
            const Json* zones = art.get("zones");
            if (!zones || zones->type != Json::Array)
                continue;
            // Creates the entry even if no zone survives. A key that appears twice in the file
            // gets the zones of both appended to one list.
            std::vector<ManifestZone>& list = sec.articulations[key];
            for (const Json& z : zones->items) {
                ManifestZone zone = readZone(z);
                // A zone without a file name has no samples to load, so it is dropped.
                if (!zone.file.empty())
                    list.push_back(std::move(zone));
            }
        }
    }
    if (const Json* split = root.get("split"); split && split->type == Json::Object)
        for (const auto& [key, range] : split->members) {
            // The full range 0 to 127 stands for whichever end is missing or unreadable; a value
            // that is no array gives both defaults.
            int32_t lo = 0;
            int32_t hi = 127;
            if (range.type == Json::Array) {
                if (!range.items.empty())
                    lo = int32_t(rounded(range.items[0], 0, 2147483647.5));
                // The limit of 2147483647.5 keeps the rounded value at 2147483647 or below, so
                // narrowing to int32 loses nothing.
                if (range.items.size() > 1)
                    hi = int32_t(rounded(range.items[1], 127, 2147483647.5));
            }
            // Assignment, unlike the zone lists above, makes the last of several equal keys win.
            out.split[key] = {lo, hi};
        }
    return true;
}

} // namespace ystrings
