// The user's own presets: one ".ysyn" text file per preset under
// "<generic data>/Ondrel/OndSynth Presets", with at most one level of category
// folders. A file carries the 84 values as "id = value" lines and up to two
// user wavetables as Base64 lines. Files are outside input: the readers check
// sizes first and never trust a count. Numbers are written and read in the C
// form whatever the process locale. UI thread only.
#pragma once

#include "SynthParams.h"
#include "UserTables.h"

#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace ysynth::userpreset {

// Two 64-frame tables take about 0.7 MB of Base64; anything larger is not ours.
constexpr qint64 kMaxFileBytes = qint64(1) << 20;
// The longest line a writer makes: a 64-frame table with a long name.
constexpr qsizetype kMaxLineBytes = 360000;

struct Entry {
    QString name;
    QString category; // the folder's name, empty in the root
    QString path;
    std::array<float, kParamCount> values{};
};

QString rootDir();
bool ensureRoot();
// Control characters and < > : " / \ | ? * become "-"; then trimmed and
// stripped of trailing full stops. May be empty.
QString sanitise(const QString& text);
// Whether a sanitised name or folder is one the enumeration lists: not empty
// and not hidden (a leading full stop).
bool listable(const QString& sanitised);
// Where save puts a preset of that name and category.
QString pathFor(const QString& name, const QString& category);

// Writes a temporary file beside the preset and renames it over the final
// one, so an existing preset survives a failed write. `tables` is null or two records;
// invalid ones write no line.
bool save(const QString& name, const QString& category, const std::array<float, kParamCount>& values, int stateVersion,
          QString* savedPath, const UserTableData* tables);
// The strict reader; `out` is left alone on refusal.
bool load(const QString& path, int stateVersion, Entry& out);
// The wavetable lines of a file into out[0] and out[1]; bad lines are skipped.
void loadTables(const QString& path, UserTableData* out);
std::vector<Entry> enumerateAll(int stateVersion, QList<QString>* failed);

} // namespace ysynth::userpreset
