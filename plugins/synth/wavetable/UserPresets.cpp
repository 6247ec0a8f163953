/*
 * Turns a set of parameter values, plus up to two wavetables, into a line-based text file and
 * back, and lists the files found under one root folder. Saving cleans the name into a path,
 * builds the whole text in memory and commits it in one step. The two readers share one
 * size-capped line splitter but differ in temper: load refuses a whole file over one missing
 * value, while loadTables skips a bad line and goes on. Enumeration runs load on each file, so a
 * listed preset has passed the same checks as an opened one.
 */
#include "UserPresets.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

namespace ysynth::userpreset {

namespace {

// Written as the first line by save and demanded there by load, so changing it makes existing
// files unreadable.
constexpr const char* kHeader = "OndSynth Preset";
constexpr const char* kSuffix = ".ysyn";

// The file's lines (CR LF read as LF), or nothing when it is not a regular
// file within the size cap or cannot be read. A FIFO is not a regular file,
// so opening never blocks.
std::optional<QList<QByteArray>> fileLines(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > kMaxFileBytes)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The file may have grown since it was measured.
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    // The read asks for one byte above the cap, so a file of exactly 1048576 bytes passes and a
    // longer one shows itself without being read whole.
    if (bytes.size() > kMaxFileBytes)
        return std::nullopt;
    QList<QByteArray> lines = bytes.split('\n');
    for (QByteArray& line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    return lines;
}

// A decimal integer that fits 32 bits, or 0.
int intOf(const QByteArray& text)
{
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    return ok ? v : 0;
}

// The whole text as a number in the C form ("." point, optional exponent,
// optional sign), whatever the process locale.
bool parseNumber(const QByteArray& text, double& out)
{
    const char* begin = text.constData();
    const char* end = begin + text.size();
    // std::from_chars takes a leading minus but not a plus, so the plus is stepped over here.
    if (begin != end && *begin == '+')
        ++begin;
    const auto [ptr, ec] = std::from_chars(begin, end, out, std::chars_format::general);
    // Reaching the end is required, so "1.5x" fails instead of reading as 1.5.
    return ec == std::errc() && ptr == end && begin != end;
}

// printf's "%g": six significant digits, "." point, e+NN past 1e6 or under 1e-4.
QByteArray formatValue(float value)
{
    char buffer[64];
    const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, double(value), std::chars_format::general, 6);
    return ec == std::errc() ? QByteArray(buffer, int(ptr - buffer)) : QByteArray("0");
}

// The category is derived from where the file lies, not from its text: a preset directly in the
// root gives an empty string, one in "<root>/Bass" gives "Bass". Moving a file between folders
// therefore changes its category.
QString folderOf(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (QDir(folder).absolutePath() == QDir(rootDir()).absolutePath())
        return {};
    return QFileInfo(path).absoluteDir().dirName();
}

// Looks at this one folder without descending. Files that load refuses are reported by bare file
// name, and `failed` may be null.
void listFolder(const QDir& dir, int stateVersion, std::vector<Entry>& entries, QList<QString>* failed)
{
    const QFileInfoList files = dir.entryInfoList(QStringList{QStringLiteral("*") + kSuffix}, QDir::Files, QDir::Name);
    for (const QFileInfo& info : files) {
        Entry entry;
        if (load(info.absoluteFilePath(), stateVersion, entry))
            entries.push_back(std::move(entry));
        else if (failed)
            failed->append(info.fileName());
    }
}

} // namespace

QString rootDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Ondrel/OndSynth Presets");
}

bool ensureRoot()
{
    return QDir().mkpath(rootDir());
}

// "Lead: A/B." becomes "Lead- A-B". Because slashes are replaced, the result is a single path
// component and cannot add a folder level; ".." ends up empty, which listable then rejects.
QString sanitise(const QString& text)
{
    static const QString kReserved = QStringLiteral("<>:\"/\\|?*");
    QString out = text;
    for (QChar& c : out)
        if (c.unicode() < 0x20 || kReserved.contains(c))
            c = QLatin1Char('-');
    out = out.trimmed();
    while (out.endsWith(QLatin1Char('.')))
        out.chop(1);
    return out;
}

bool listable(const QString& sanitised)
{
    return !sanitised.isEmpty() && !sanitised.startsWith(QLatin1Char('.'));
}

// Only composes the path: it creates nothing and does not check listable, which save does
// beforehand. A blank category means the root.
QString pathFor(const QString& name, const QString& category)
{
    QString folder = rootDir();
    if (!category.trimmed().isEmpty())
        folder += QLatin1Char('/') + sanitise(category);
    return folder + QLatin1Char('/') + sanitise(name) + QLatin1String(kSuffix);
}

bool save(const QString& name, const QString& category, const std::array<float, kParamCount>& values, int stateVersion,
          QString* savedPath, const UserTableData* tables)
{
    const QString trimmed = name.trimmed();
    // A line break would end the name line early; a name or folder the
    // enumeration never lists would be saved where the user cannot find it.
    if (trimmed.isEmpty() || trimmed.contains(QLatin1Char('\n')) || trimmed.contains(QLatin1Char('\r')) ||
        !listable(sanitise(trimmed)))
        return false;
    const bool inFolder = !category.trimmed().isEmpty();
    if (inFolder && !listable(sanitise(category)))
        return false;
    if (!ensureRoot())
        return false;
    const QString finalPath = pathFor(trimmed, category);
    // ensureRoot made only the root; the category folder must exist before the temporary file can
    // be opened in it.
    if (inFolder && !QDir().mkpath(QFileInfo(finalPath).absolutePath()))
        return false;
    // The file goes to a temporary beside the preset and replaces it in one
    // rename on commit: an old preset stays whole until then.
    QSaveFile file(finalPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray text;
    text += kHeader;
    // The name is stored as typed, apart from trimming, so load can show "A/B" although the file
    // is called "A-B.ysyn".
    text += "\nformat = 1\nstateVersion = " + QByteArray::number(stateVersion) +
            "\nparams = " + QByteArray::number(kParamCount) + "\nname = " + trimmed.toUtf8() +
            "\ncreated = " + QDateTime::currentDateTime().toString(Qt::ISODate).toUtf8() + "\n\n";
    // Each id is written once, from 0 up without gaps, which load's completeness check relies on.
    // The parameter name after "#" is for human readers; load cuts it off.
    for (int id = 0; id < kParamCount; ++id)
        text +=
            QByteArray::number(id) + " = " + formatValue(values[size_t(id)]) + "    # " + kParamTable[id].name + "\n";
    for (int slot = 0; tables && slot < 2; ++slot) {
        const UserTableData& t = tables[slot];
        if (!t.valid())
            continue;
        const QByteArray nameBytes(t.name.data(), qsizetype(t.name.size()));
        QByteArray samples(qsizetype(t.samples.size()) * 2, Qt::Uninitialized);
        // Samples are stored low byte first whatever the machine's byte order: -2 is 0xFFFE and
        // becomes FE, FF. loadTables reverses exactly this.
        for (size_t i = 0; i < t.samples.size(); ++i) {
            const auto s = uint16_t(t.samples[i]);
            samples[qsizetype(2 * i)] = char(s & 0xFF);
            samples[qsizetype(2 * i + 1)] = char(s >> 8);
        }
        text += "wavetable" + QByteArray::number(slot) + " = " + QByteArray::number(t.frames) + ' ' +
                nameBytes.toBase64() + ' ' + samples.toBase64() + '\n';
    }
    // Returning without a successful commit makes QSaveFile drop the temporary file, leaving an
    // existing preset untouched.
    if (file.write(text) != text.size() || !file.commit())
        return false;
    if (savedPath)
        *savedPath = finalPath;
    return true;
}

bool load(const QString& path, int stateVersion, Entry& out)
{
    const std::optional<QList<QByteArray>> lines = fileLines(path);
    if (!lines || lines->isEmpty() || lines->front().trimmed() != kHeader)
        return false;
    Entry entry;
    // Fallback for a file with a missing or empty name line.
    entry.name = QFileInfo(path).completeBaseName();
    int format = -1, version = -1, params = -1;
    std::array<bool, kParamCount> present{};
    int distinct = 0;
    for (qsizetype n = 1; n < lines->size(); ++n) {
        const QByteArray& raw = lines->at(n);
        if (raw.size() > kMaxLineBytes)
            return false;
        const qsizetype hash = raw.indexOf('#');
        const QByteArray line = (hash < 0 ? raw : raw.left(hash)).trimmed();
        const qsizetype eq = line.indexOf('=');
        if (line.isEmpty() || eq < 0)
            continue;
        const QByteArray key = line.left(eq).trimmed();
        const QByteArray value = line.mid(eq + 1).trimmed();
        if (key == "name") {
            // The whole rest of the line: a "#" belongs to the name, and the
            // writer never puts a comment there.
            const QString name = QString::fromUtf8(raw.mid(raw.indexOf('=') + 1).trimmed());
            if (!name.isEmpty())
                entry.name = name;
        } else if (key == "format") {
            format = intOf(value);
        } else if (key == "stateVersion") {
            version = intOf(value);
        } else if (key == "params") {
            params = intOf(value);
        } else if (key != "created") {
            // Keys that are not a known id, the wavetable lines among them, are passed over rather
            // than refused.
            bool isId = false;
            const int id = key.toInt(&isId, 10);
            double number = 0.0;
            if (!isId || id < 0 || id >= kParamCount || !parseNumber(value, number))
                continue;
            const auto v = float(number);
            // std::from_chars accepts "nan" and "inf"; such a value is replaced by the default,
            // yet its id still counts as present.
            entry.values[size_t(id)] = std::isfinite(v) ? v : kParamTable[id].defaultValue;
            // A repeated id overwrites the earlier value but is counted once, so duplicates cannot
            // make up for missing ids.
            if (!present[size_t(id)]) {
                present[size_t(id)] = true;
                ++distinct;
            }
        }
    }
    // Together with the loop below, this demands exactly the ids 0 to params - 1. With params =
    // 80, ids 0 to 78 plus 83 give the right count of 80, but the loop finds 79 missing and
    // refuses. A file without a format line keeps -1 and passes this test.
    if (format > 1 || version != stateVersion || params < 1 || params > kParamCount || distinct != params)
        return false;
    for (int id = 0; id < params; ++id)
        if (!present[size_t(id)])
            return false;
    // A file declaring fewer parameters than the table now holds is still accepted; the ids beyond
    // its count get their defaults.
    for (int id = params; id < kParamCount; ++id)
        entry.values[size_t(id)] = kParamTable[id].defaultValue;
    entry.category = folderOf(path);
    entry.path = path;
    out = std::move(entry);
    return true;
}

// `out` must point to two records. Both are cleared first, so a slot without a good line ends up
// empty even when the file cannot be read. If a slot appears twice, the last good line wins.
void loadTables(const QString& path, UserTableData* out)
{
    out[0] = UserTableData{};
    out[1] = UserTableData{};
    const std::optional<QList<QByteArray>> lines = fileLines(path);
    if (!lines)
        return;
    constexpr qsizetype kWord = 9; // "wavetable"
    for (const QByteArray& raw : *lines) {
        if (raw.size() > kMaxLineBytes)
            continue;
        const QByteArray line = raw.trimmed();
        const qsizetype eq = line.indexOf('=');
        if (!line.startsWith("wavetable") || eq <= kWord)
            continue;
        const int slot = intOf(line.mid(kWord, eq - kWord).trimmed());
        if (slot != 0 && slot != 1)
            continue;
        // Splitting keeps empty parts, so a table with an empty name, written as two spaces in a
        // row, still yields three.
        const QList<QByteArray> parts = line.mid(eq + 1).trimmed().split(' ');
        if (parts.size() != 3)
            continue;
        bool ok = false;
        const int frames = parts[0].toInt(&ok, 10);
        if (!ok || frames < 1 || frames > int(UserTableData::kMaxFrames))
            continue;
        const QByteArray bytes = QByteArray::fromBase64(parts[2]);
        const size_t count = size_t(bytes.size()) / 2;
        // The declared frame count must match the decoded data, so the copy below stays within
        // `bytes`.
        if (count != size_t(frames) * UserTableData::kFrameLength)
            continue;
        UserTableData table;
        const QByteArray name = QByteArray::fromBase64(parts[1]);
        // The blob keeps this much of a name; cut where a character ends.
        table.name = blobName(std::string(name.constData(), size_t(name.size())));
        table.frames = uint32_t(frames);
        table.samples.resize(count);
        // The uint8_t casts matter where char is signed: without them a byte such as FE would
        // widen to FFFE and spoil the high half.
        for (size_t i = 0; i < count; ++i)
            table.samples[i] = int16_t(uint16_t(uint8_t(bytes[qsizetype(2 * i)])) |
                                       uint16_t(uint8_t(bytes[qsizetype(2 * i + 1)])) << 8);
        out[slot] = std::move(table);
    }
}

// A missing root gives an empty list and is not created.
std::vector<Entry> enumerateAll(int stateVersion, QList<QString>* failed)
{
    std::vector<Entry> entries;
    const QDir root(rootDir());
    if (!root.exists())
        return entries;
    listFolder(root, stateVersion, entries, failed);
    for (const QFileInfo& sub : root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        listFolder(QDir(sub.absoluteFilePath()), stateVersion, entries, failed);
    // Root presets come first because their category is empty. Folders compare by plain character
    // code, names by the user's locale; equal names keep the file-name order of the listing.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.category != b.category)
            return a.category < b.category;
        return QString::localeAwareCompare(a.name, b.name) < 0;
    });
    return entries;
}

} // namespace ysynth::userpreset
