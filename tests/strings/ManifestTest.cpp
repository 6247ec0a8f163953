// The description reader: its JSON subset against Python's json module on a
// corpus (written by json_corpus.py), the nesting limit, the manifest's
// schema, conversions and the four failure messages.
#include "StringsFixture.h"
#include "StringsManifest.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace stringstest::manifest {
namespace {

using ystrings::Json;
using ystrings::Manifest;

std::string hex(const std::string& bytes)
{
    std::string out;
    char b[3];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02x", c);
        out += b;
    }
    return out;
}

// The same lines json_corpus.py writes for a value.
void flatten(const Json& v, const std::string& path, std::vector<std::string>& out)
{
    char num[64];
    switch (v.type) {
    case Json::Object:
        out.push_back(path + "\tobject\t" + std::to_string(v.members.size()));
        for (size_t i = 0; i < v.members.size(); ++i)
            flatten(v.members[i].second, path + "/" + std::to_string(i) + ":" + hex(v.members[i].first), out);
        break;
    case Json::Array:
        out.push_back(path + "\tarray\t" + std::to_string(v.items.size()));
        for (size_t i = 0; i < v.items.size(); ++i)
            flatten(v.items[i], path + "/" + std::to_string(i), out);
        break;
    case Json::Boolean:
        out.push_back(path + "\tboolean\t" + (v.boolean ? "true" : "false"));
        break;
    case Json::Null:
        out.push_back(path + "\tnull\t-");
        break;
    case Json::Number:
        std::snprintf(num, sizeof num, "%.17g", v.number);
        out.push_back(path + "\tnumber\t" + num);
        break;
    default:
        out.push_back(path + "\tstring\t" + hex(v.string));
    }
}

std::string readAll(const std::filesystem::path& p)
{
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(JsonReader, AgreesWithPythonOnTheCorpus)
{
    const char* dir = std::getenv("STRINGS_JSON_CORPUS");
    ASSERT_TRUE(dir) << "STRINGS_JSON_CORPUS is not set";
    int cases = 0;
    for (int n = 0;; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "%03d", n);
        const std::filesystem::path text = std::filesystem::path(dir) / (std::string(name) + ".txt");
        if (!std::filesystem::exists(text))
            break;
        ++cases;
        std::istringstream expect(readAll(std::filesystem::path(dir) / (std::string(name) + ".expect")));
        std::string verdict;
        std::getline(expect, verdict);
        std::vector<std::string> lines;
        for (std::string line; std::getline(expect, line);)
            lines.push_back(line);
        Json root;
        const bool valid = ystrings::parseJson(readAll(text), root);
        EXPECT_EQ(valid, verdict == "valid") << name << ": " << readAll(text);
        if (valid && verdict == "valid") {
            std::vector<std::string> ours;
            flatten(root, "", ours);
            EXPECT_EQ(ours, lines) << name;
        }
    }
    EXPECT_GE(cases, 20);
}

std::string nested(int arrays)
{
    return "{\"a\": " + std::string(size_t(arrays), '[') + "1" + std::string(size_t(arrays), ']') + "}";
}

TEST(JsonReader, NumberAtDepth64IsReadAndAtDepth65Refused)
{
    Json root;
    EXPECT_TRUE(ystrings::parseJson(nested(63), root));
    EXPECT_FALSE(ystrings::parseJson(nested(64), root));
    // An empty container at depth 64 is still accepted.
    EXPECT_TRUE(ystrings::parseJson("{\"a\": " + std::string(63, '[') + "[]" + std::string(63, ']') + "}", root));
}

struct NumberCase {
    const char* text;
    double value;
};

// Forms strtod reads beyond JSON's own.
const NumberCase kNumbers[] = {
    {"+1", 1.0}, {"0x10", 16.0}, {"-2.5e1", -25.0}, {".5", 0.5}, {"1e400", HUGE_VAL}, {"-inf", -HUGE_VAL},
};

TEST(JsonReader, ReadsNumbersTheWayStrtodDoes)
{
    for (const NumberCase& c : kNumbers) {
        Json root;
        ASSERT_TRUE(ystrings::parseJson(std::string("{\"n\": ") + c.text + "}", root)) << c.text;
        EXPECT_EQ(root.get("n")->number, c.value) << c.text;
    }
    Json root;
    ASSERT_TRUE(ystrings::parseJson("{\"n\": nan}", root));
    EXPECT_TRUE(std::isnan(root.get("n")->number));
    EXPECT_FALSE(ystrings::parseJson("{\"n\": -}", root));
}

TEST(JsonReader, UnicodeEscapeReadsExactlyFourDigits)
{
    Json root;
    ASSERT_TRUE(ystrings::parseJson("{\"s\": \"\\u00e9abc\", \"t\": \"\\u20acx\", \"u\": \"\\u0041\"}", root));
    EXPECT_EQ(root.str("s"), "\xc3\xa9"
                             "abc");
    EXPECT_EQ(root.str("t"), "\xe2\x82\xac"
                             "x");
    EXPECT_EQ(root.str("u"), "A");
    EXPECT_FALSE(ystrings::parseJson("{\"s\": \"\\u00e\"}", root)); // the closing quote is one of the four
    EXPECT_FALSE(ystrings::parseJson("{\"s\": \"\\q\"}", root));
}

// Writes `json` as the folder's description and reads it.
bool load(const stringsfix::TempDir& dir, const std::string& json, Manifest& m, std::string& error)
{
    stringsfix::writeText(dir.path() / "strings.json", json);
    return ystrings::loadManifest(dir.str(), m, error);
}

struct MessageCase {
    const char* name;
    const char* json; // null: no file at all
    const char* message;
};

const MessageCase kMessages[] = {
    {"no_file", nullptr, "no strings.json in "},
    {"root_array", "[{\"format\": 1}]", "strings.json is not valid JSON"},
    {"letter_after_root", "{} x", "strings.json is not valid JSON"},
    {"format_absent", "{\"sections\": [{}]}", "strings.json format 0 is not one this build reads"},
    {"format_string", "{\"format\": \"1\", \"sections\": [{}]}", "strings.json format 0 is not one this build reads"},
    {"format_2", "{\"format\": 2, \"sections\": [{}]}", "strings.json format 2 is not one this build reads"},
    {"no_sections", "{\"format\": 1}", "strings.json lists no sections"},
    {"empty_sections", "{\"format\": 1, \"sections\": []}", "strings.json lists no sections"},
    {"sections_object", "{\"format\": 1, \"sections\": {}}", "strings.json lists no sections"},
};

TEST(Manifest, FailuresGiveTheirMessages)
{
    for (const MessageCase& c : kMessages) {
        stringsfix::TempDir dir;
        Manifest m;
        std::string error;
        bool ok;
        if (c.json) {
            ok = load(dir, c.json, m, error);
        } else {
            ok = ystrings::loadManifest(dir.str(), m, error);
        }
        EXPECT_FALSE(ok) << c.name;
        const std::string expected = c.json ? c.message : std::string(c.message) + dir.str();
        EXPECT_EQ(error, expected) << c.name;
    }
}

TEST(Manifest, ReadsTheSchemaWithItsDefaults)
{
    stringsfix::TempDir dir;
    Manifest m;
    std::string error;
    ASSERT_TRUE(load(dir, R"({"format": 1.9, "version": 2, "version": 3,
      "sections": [
        {"id": "vln", "name": "Violins", "lo": 55.9, "hi": 103,
         "articulations": {
           "sustain": {"zones": [
             {"file": "only.wav"},
             {"file": "rooted.wav", "root": 48},
             {"file": "full.wav", "root": 62, "lo": 60, "hi": 64, "layer": 1, "rr": 2, "gainDb": -3.5,
              "tuneCents": 12.25, "loop": [100.5, 2000.25], "release": [3000, 4000], "attack": [1, 2, 3, 4.5]},
             {"file": "short_loop.wav", "loop": [100]},
             {"file": ""}, {"root": 70}, 5]},
           "sustain": {"zones": [{"file": "appended.wav"}]},
           "tremolo": {"zones": {}}
         }},
        3,
        {"id": "cb"}
      ],
      "split": {"vln": [55], "vla": 3, "vc": [40.5, 60.4], "vc": [41, 61], "cb": ["x", 50]}})",
                     m, error))
        << error;
    EXPECT_EQ(m.format, 1);
    EXPECT_EQ(m.version, 2); // the first member wins
    EXPECT_EQ(m.root, dir.str());
    ASSERT_EQ(m.sections.size(), 3u);
    const auto& vln = m.sections[0];
    EXPECT_EQ(vln.id, "vln");
    EXPECT_EQ(vln.name, "Violins");
    EXPECT_EQ(vln.lo, 55);
    EXPECT_EQ(vln.hi, 103);
    EXPECT_EQ(vln.articulations.count("tremolo"), 0u);
    ASSERT_EQ(vln.articulations.at("sustain").size(), 5u);
    const auto& zones = vln.articulations.at("sustain");
    const ystrings::ManifestZone& only = zones[0];
    EXPECT_EQ(only.root, 60);
    EXPECT_EQ(only.lo, 60);
    EXPECT_EQ(only.hi, 60);
    EXPECT_EQ(only.layer, 0);
    EXPECT_EQ(only.loopStart, -1);
    EXPECT_EQ(only.loopEnd, -1);
    EXPECT_EQ(only.releaseStart, -1);
    EXPECT_EQ(only.attack, (std::array<int64_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(zones[1].lo, 48);
    EXPECT_EQ(zones[1].hi, 48);
    const ystrings::ManifestZone& full = zones[2];
    EXPECT_EQ(full.root, 62);
    EXPECT_EQ(full.lo, 60);
    EXPECT_EQ(full.hi, 64);
    EXPECT_EQ(full.layer, 1);
    EXPECT_EQ(full.rr, 2);
    EXPECT_EQ(full.gainDb, -3.5);
    EXPECT_EQ(full.tuneCents, 12.25);
    EXPECT_EQ(full.loopStart, 101);
    EXPECT_EQ(full.loopEnd, 2000);
    EXPECT_EQ(full.releaseStart, 3000);
    EXPECT_EQ(full.releaseEnd, 4000);
    EXPECT_EQ(full.attack, (std::array<int64_t, 4>{1, 2, 3, 5}));
    EXPECT_EQ(zones[3].loopStart, 100);
    EXPECT_EQ(zones[3].loopEnd, -1);
    EXPECT_EQ(zones[4].file, "appended.wav");
    EXPECT_EQ(m.sections[1].id, "");
    EXPECT_EQ(m.sections[1].hi, 127);
    EXPECT_EQ(m.split.at("vln"), std::make_pair(55, 127));
    EXPECT_EQ(m.split.at("vla"), std::make_pair(0, 127));
    EXPECT_EQ(m.split.at("vc"), std::make_pair(41, 61)); // the later entry wins
    EXPECT_EQ(m.split.at("cb"), std::make_pair(0, 50));
}

TEST(Manifest, EscapedFileNameAndPathJoin)
{
    stringsfix::TempDir dir;
    Manifest m;
    std::string error;
    ASSERT_TRUE(load(dir, R"({"format": 1, "sections": [{"id": "vln", "articulations": {"sustain": {"zones": [
        {"file": "caf\u00e9.wav"}, {"file": "/abs/olute.wav"}]}}}]})",
                     m, error));
    const auto& zones = m.sections[0].articulations.at("sustain");
    EXPECT_EQ(zones[0].file, "caf\xc3\xa9.wav");
    EXPECT_EQ(ystrings::fullPath(m, zones[0]), (dir.path() / "caf\xc3\xa9.wav").string());
    // An absolute name replaces the root, by design.
    EXPECT_EQ(ystrings::fullPath(m, zones[1]), "/abs/olute.wav");
}

// Numbers that are not finite or do not fit take the field's default instead
// of reaching an integer conversion.
TEST(Manifest, NonFiniteAndHugeNumbersTakeTheirDefaults)
{
    stringsfix::TempDir dir;
    Manifest m;
    std::string error;
    ASSERT_TRUE(load(dir, R"({"format": 1, "version": 1e300, "sections": [
        {"id": "vln", "lo": nan, "hi": -1e20, "articulations": {"sustain": {"zones": [
          {"file": "a.wav", "root": inf, "lo": 3e9, "layer": -nan, "gainDb": inf, "tuneCents": nan,
           "loop": [1e30, nan], "release": [-inf, 5], "attack": [0, 0, 0, 1e19]}]}}}],
      "split": {"vln": [nan, 1e12]}})",
                     m, error))
        << error;
    EXPECT_EQ(m.version, 0);
    EXPECT_EQ(m.sections[0].lo, 0);
    EXPECT_EQ(m.sections[0].hi, 127);
    const auto& z = m.sections[0].articulations.at("sustain")[0];
    EXPECT_EQ(z.root, 60);
    EXPECT_EQ(z.lo, 60);
    EXPECT_EQ(z.layer, 0);
    EXPECT_EQ(z.gainDb, 0.0);
    EXPECT_EQ(z.tuneCents, 0.0);
    EXPECT_EQ(z.loopStart, -1);
    EXPECT_EQ(z.loopEnd, -1);
    EXPECT_EQ(z.releaseStart, -1);
    EXPECT_EQ(z.releaseEnd, 5);
    EXPECT_EQ(z.attack[3], 0);
    EXPECT_EQ(m.split.at("vln"), std::make_pair(0, 127));
}

// A Qt application may set a locale whose decimal point is a comma; the
// description reads the same. The test environment builds such a locale
// (LOCPATH) before the run.
TEST(Manifest, DecimalPointIgnoresTheProcessLocale)
{
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    ASSERT_TRUE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) << "the comma locale was not built";
    ASSERT_EQ(std::string(localeconv()->decimal_point), ",");
    stringsfix::TempDir dir;
    Manifest m;
    std::string error;
    const bool ok = load(dir, R"({"format": 1.0, "sections": [{"id": "vln", "articulations": {"sustain": {"zones": [
        {"file": "a.wav", "gainDb": -1.5, "tuneCents": 0.25}]}}}]})",
                         m, error);
    std::setlocale(LC_NUMERIC, before.c_str());
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(m.sections[0].articulations.at("sustain")[0].gainDb, -1.5);
    EXPECT_EQ(m.sections[0].articulations.at("sustain")[0].tuneCents, 0.25);
}

} // namespace
} // namespace stringstest::manifest
