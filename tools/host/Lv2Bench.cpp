#include "Lv2Bench.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace ondrel::host {
namespace {

std::optional<QStringList> runLines(const QString& program, const QStringList& arguments, int timeoutMs)
{
    if (QStandardPaths::findExecutable(program).isEmpty())
        return std::nullopt;
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        p.kill();
        p.waitForFinished(1000);
        return std::nullopt;
    }
    return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// One peer per kind of effect, chosen by a word of our id; the first rule
// whose word the id holds wins.
struct Peer {
    const char* idWord;
    const char* maker;
    bool (*matches)(const QString& lv2Name);
};

const Peer kPeers[] = {
    {"multiband", "Calf", [](const QString& n) { return n == QLatin1String("Calf Multiband Compressor"); }},
    {"compressor", "x42",
     [](const QString& n) {
         return n.startsWith("x42") && n.contains("compressor", Qt::CaseInsensitive) &&
                n.contains("stereo", Qt::CaseInsensitive);
     }},
    {"limiter", "x42",
     [](const QString& n) { return n.startsWith("x42-dpl") && n.contains("stereo", Qt::CaseInsensitive); }},
    {".eq", "x42", [](const QString& n) { return n == QLatin1String("x42-eq - Parametric Equalizer Stereo"); }},
    {".filter", "Calf", [](const QString& n) { return n == QLatin1String("Calf Filter"); }},
};

const Peer* peerFor(const std::string& ourId)
{
    for (const Peer& peer : kPeers)
        if (ourId.find(peer.idWord) != std::string::npos)
            return &peer;
    return nullptr;
}

} // namespace

bool hasLv2Peer(const std::string& ourId)
{
    return peerFor(ourId) != nullptr;
}

std::optional<Lv2Reference> findLv2Peer(const std::string& ourId)
{
    const Peer* peer = peerFor(ourId);
    if (!peer)
        return std::nullopt;
    // lv2ls lists URIs and, with -n, names in the same order.
    const auto uris = runLines("lv2ls", {}, 30000);
    const auto names = runLines("lv2ls", {"-n"}, 30000);
    if (!uris || !names || uris->size() != names->size())
        return std::nullopt;
    for (qsizetype i = 0; i < uris->size(); ++i) {
        const QString name = names->at(i).trimmed();
        if (peer->matches(name))
            return Lv2Reference{uris->at(i).trimmed().toStdString(), name.toStdString(), peer->maker};
    }
    return std::nullopt;
}

std::optional<Lv2Timing> runLv2Bench(const std::string& uri, int block, long long frames, std::string& error)
{
    const auto lines = runLines(
        "lv2bench", {"-f", "-b", QString::number(block), "-n", QString::number(frames), QString::fromStdString(uri)},
        120000);
    if (!lines) {
        error = "lv2bench did not run.";
        return std::nullopt;
    }
    // With -f: a "# Block Samples Time Plugin" header, then "block samples seconds uri".
    for (const QString& line : *lines) {
        const QStringList f = line.simplified().split(' ');
        if (line.startsWith('#') || f.size() != 4 || f[3].toStdString() != uri)
            continue;
        bool okBlock = false, okSamples = false, okTime = false;
        const int b = f[0].toInt(&okBlock);
        const long long samples = f[1].toLongLong(&okSamples);
        const double seconds = f[2].toDouble(&okTime);
        if (!okBlock || !okSamples || !okTime || b < 1 || samples < b || !(seconds > 0.0))
            break;
        Lv2Timing t;
        t.frames = samples / b * b;
        t.seconds = seconds;
        t.nsPerFrame = seconds * 1e9 / double(t.frames);
        return t;
    }
    error = "lv2bench printed no timing for " + uri + ".";
    return std::nullopt;
}

} // namespace ondrel::host
