// Audio files made with numpy and sox imported through the real editor and
// the test host's libsndfile decoder: the 16-bit tables numpy computes for
// whole and single cycles, the frame counts the analysis gives recordings,
// the sentences of every failure, the host's buffer freed once per decode;
// removing, the table the editor starts from, a commit, and an exported
// file read back by a RIFF walker, soxi and scipy and imported again.
#include "EditorFixture.h"
#include "HostServices.h"
#include "OndSynthUI.h"
#include "SynthEngine.h"
#include "YSynthPlugin.h"
#include "ref_script.h"
#include "wavetable/WaveEdit.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <set>
#include <sstream>

namespace synthwaveimport {
namespace {

using ondrel::testhost::HostServices;
using ondsynth::OndSynthUI;
using ysynth::YSynthPlugin;
using Fixture = ondrel::testfix::EditorTest<YSynthPlugin, OndSynthUI>;

int decodes = 0;
int handedOut = 0;
int frees = 0;
std::set<float*> outstanding;

int countingDecode(const char* path, float** samples, int64_t* frames, int32_t* channels, double* rate, char* error,
                   int capacity)
{
    ++decodes;
    const int answer = HostServices::decodeAudio(path, samples, frames, channels, rate, error, capacity);
    if (*samples) {
        ++handedOut;
        outstanding.insert(*samples);
    }
    return answer;
}

void countingFree(float* samples)
{
    ++frees;
    EXPECT_EQ(outstanding.erase(samples), 1u) << "a buffer the host did not hand out, or freed twice";
    HostServices::freeAudio(samples);
}

const QString& fixtures()
{
    static QTemporaryDir dir;
    static const bool made = [] {
        const std::string command = "/usr/bin/python3 '" + std::string(std::getenv("ONDREL_SOURCE_DIR")) +
                                    "/tests/synth/ref/wavetable_fixtures.py' '" + dir.path().toStdString() +
                                    "' >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }();
    EXPECT_TRUE(made) << "the numpy/sox fixtures were not made";
    static const QString path = dir.path() + "/";
    return path;
}

std::vector<int16_t> expectedTable(const std::string& name)
{
    std::ifstream in((fixtures() + QString::fromStdString(name) + ".expect").toStdString(), std::ios::binary);
    std::vector<int16_t> values;
    for (char b[2]; in.read(b, 2);)
        values.push_back(int16_t(uint16_t(uint8_t(b[0])) | uint16_t(uint8_t(b[1])) << 8));
    return values;
}

struct Seen {
    QString title, text;
    int count = 0;
};

// Records every message box that comes and closes it.
void recordBoxes(Seen& seen)
{
    auto* poll = new QTimer(qApp);
    poll->setObjectName("importBoxes");
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [&seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        seen.title = box->windowTitle();
        seen.text = box->text();
        ++seen.count;
        box->accept();
    });
    poll->start();
}

class SynthWaveImport : public Fixture {
protected:
    void SetUp() override
    {
        decodes = handedOut = frees = 0;
        outstanding.clear();
        publish(true);
        recordBoxes(seen);
    }
    void TearDown() override
    {
        qDeleteAll(qApp->findChildren<QTimer*>("importBoxes", Qt::FindDirectChildrenOnly));
        publish(false);
    }
    static void publish(bool on)
    {
        qApp->setProperty("zdpHostDecodeAudio",
                          on ? QVariant::fromValue<qulonglong>(reinterpret_cast<uintptr_t>(&countingDecode))
                             : QVariant());
        qApp->setProperty("zdpHostFreeAudio",
                          on ? QVariant::fromValue<qulonglong>(reinterpret_cast<uintptr_t>(&countingFree))
                             : QVariant());
    }
    Seen seen;
};

struct ImportCase {
    const char* file;
    int frames;             // 0: refused
    const char* expectFile; // the exact 16-bit table, when numpy computes it
    const char* sentence;   // the reason, when refused
};

TEST_F(SynthWaveImport, FilesBecomeTablesOrSayWhyNot)
{
    const ImportCase cases[] = {
        {"noise4.wav", 4, "noise4", nullptr},
        {"noise100.wav", 64, "noise100", nullptr},
        {"period512.wav", 4, "period512", nullptr},
        {"stereo.wav", 4, "stereo", nullptr},
        {"single600.wav", 1, "single600", nullptr},
        {"declared90.wav", 64, "declared90", nullptr},
        // Recordings: frames from the window arithmetic at the found period.
        {"period700.wav", 2, nullptr, nullptr},
        {"short3000.wav", 6, nullptr, nullptr},
        {"cycles300.wav", 32, nullptr, nullptr},
        {"tenminutes.wav", 32, nullptr, nullptr},
        {"silentcycles.wav", 0, nullptr, "The file holds nothing that can be made into a wavetable."},
        {"silence.wav", 0, nullptr, "The file is silent."},
        {"noise.wav", 0, nullptr, "No clear pitch was found. Use a recording of one sustained note."},
        {"notes.wav", 0, nullptr, HostServices::kReadFailed},
    };
    OndSynthUI* e = open();
    for (const ImportCase& c : cases) {
        SCOPED_TRACE(c.file);
        plugin->clearUserWavetable(1);
        e->pushParam(10, 2.0f);
        e->pushParam(11, 40.0f);
        decodes = handedOut = frees = 0;
        seen = {};
        e->importWavetable(1, fixtures() + c.file);
        EXPECT_EQ(decodes, 1);
        EXPECT_EQ(frees, handedOut);
        EXPECT_EQ(handedOut, std::string(c.file) == "notes.wav" ? 0 : 1);
        EXPECT_TRUE(outstanding.empty());
        EXPECT_FALSE(QGuiApplication::overrideCursor());
        EXPECT_EQ(plugin->params[11], 40.0f);
        if (c.frames == 0) {
            EXPECT_EQ(seen.count, 1);
            EXPECT_EQ(seen.title, "Import wavetable");
            EXPECT_EQ(seen.text, QString(c.file) + "\n\n" + c.sentence);
            EXPECT_FALSE(plugin->installed[1]);
            EXPECT_EQ(plugin->params[10], 2.0f);
            continue;
        }
        EXPECT_EQ(seen.count, 0) << seen.text.toStdString();
        ASSERT_TRUE(plugin->installed[1]);
        EXPECT_EQ(plugin->params[10], 5.0f);
        EXPECT_EQ(int(plugin->userData[1].frames), c.frames);
        EXPECT_EQ(plugin->userData[1].name, QString(c.file).chopped(4).toStdString());
        if (c.expectFile) {
            const std::vector<int16_t> expected = expectedTable(c.expectFile);
            ASSERT_EQ(plugin->userData[1].samples.size(), expected.size());
            int worst = 0;
            for (size_t i = 0; i < expected.size(); ++i)
                worst = std::max(worst, std::abs(int(plugin->userData[1].samples[i]) - int(expected[i])));
            // The single cycle is resampled by two different transforms.
            EXPECT_LE(worst, std::string(c.file) == "single600.wav" ? 1 : 0);
        }
    }
}

// The first minute is a 100 Hz saw (period 80 at 8 kHz, 39 harmonics), the
// other nine a 200 Hz one (19 harmonics): the table holds harmonic 30.
TEST_F(SynthWaveImport, OnlyTheFirstMinuteIsAnalysed)
{
    OndSynthUI* e = open();
    e->importWavetable(0, fixtures() + "tenminutes.wav");
    ASSERT_TRUE(plugin->installed[0]);
    const std::vector<int16_t>& t = plugin->userData[0].samples;
    const auto amplitude = [&](int frame, int k) {
        double re = 0.0, im = 0.0;
        for (int n = 0; n < 2048; ++n) {
            re += t[size_t(frame) * 2048 + size_t(n)] * std::cos(2.0 * std::numbers::pi * k * n / 2048);
            im += t[size_t(frame) * 2048 + size_t(n)] * std::sin(2.0 * std::numbers::pi * k * n / 2048);
        }
        return std::hypot(re, im);
    };
    for (int frame : {0, 15, 31})
        EXPECT_NEAR(amplitude(frame, 30) / amplitude(frame, 1), 1.0 / 30.0, 0.01) << frame;
}

TEST_F(SynthWaveImport, NamesAndHosts)
{
    OndSynthUI* e = open();
    e->importWavetable(0, fixtures() + "a-table-with-a-rather-long-name-for-its-slot-0123456789.wav");
    EXPECT_EQ(plugin->userData[0].name, "a-table-with-a-rather-long-name-for-its-");

    // Without the host's decoder nothing is decoded and the reason is told.
    publish(false);
    plugin->clearUserWavetable(0);
    decodes = 0;
    e->importWavetable(0, fixtures() + "noise4.wav");
    EXPECT_EQ(decodes, 0);
    EXPECT_EQ(seen.text, "noise4.wav\n\nThis host cannot decode audio files.");
    EXPECT_FALSE(plugin->installed[0]);
    seen = {};
    e->importWavetable(0, QString());
    EXPECT_EQ(seen.count, 0);
}

TEST_F(SynthWaveImport, RemoveGoesBackToTheSaw)
{
    OndSynthUI* e = open();
    e->importWavetable(0, fixtures() + "noise4.wav");
    ASSERT_TRUE(plugin->installed[0]);
    ASSERT_EQ(plugin->params[1], 5.0f);
    EXPECT_TRUE(e->waveViews[0]->hasUserTable);
    e->removeWavetable(0);
    EXPECT_EQ(plugin->params[1], 3.0f);
    EXPECT_FALSE(plugin->installed[0]);
    EXPECT_FALSE(e->waveViews[0]->hasUserTable);
    host.changes.clear();
    e->removeWavetable(0);
    EXPECT_TRUE(host.changes.empty());

    // A table the oscillator does not play is removed without a wave change.
    e->importWavetable(0, fixtures() + "noise4.wav");
    e->pushParam(1, 1.0f);
    e->removeWavetable(0);
    EXPECT_EQ(plugin->params[1], 1.0f);
    EXPECT_FALSE(plugin->installed[0]);
}

TEST_F(SynthWaveImport, TableForEditingAndCommit)
{
    OndSynthUI* e = open();
    const auto& bank = plugin->engine.bank;
    ASSERT_TRUE(bank);
    // A user wave without a table: built-in table 3 under its name + " (edited)".
    e->pushParam(10, 5.0f);
    ysynth::wtedit::Table t = e->tableForEditing(1);
    EXPECT_EQ(t.name, std::string(bank->names[3]) + " (edited)");
    EXPECT_EQ(t.frames, std::min(64, int(bank->tables[3].frameCount)));
    e->pushParam(10, 1.0f);
    EXPECT_EQ(e->tableForEditing(1).name, std::string(bank->names[1]) + " (edited)");

    // A 16-frame table committed at frame 5: position 33.33 %, wave 5.
    t.frames = 16;
    t.name = "drawn";
    t.samples.assign(16 * 2048, 0.0f);
    for (int n = 0; n < 16 * 2048; ++n)
        t.samples[size_t(n)] = float(std::sin(2.0 * std::numbers::pi * (1 + n / 2048) * (n % 2048) / 2048.0));
    e->commitWaveEdit(1, t, 5);
    EXPECT_NEAR(plugin->params[11], 100.0f / 3.0f, 1e-4f);
    EXPECT_EQ(plugin->params[10], 5.0f);
    ASSERT_TRUE(plugin->installed[1]);
    const ysynth::wtedit::Table back = e->tableForEditing(1);
    EXPECT_EQ(back.name, "drawn");
    EXPECT_EQ(back.frames, 16);

    // An invalid table changes nothing.
    t.samples.pop_back();
    e->commitWaveEdit(0, t, 3);
    EXPECT_FALSE(plugin->installed[0]);
}

// An exported table read by three readers, then imported again as the same
// 16-bit frames (its cycles declared, whatever their pitch).
TEST_F(SynthWaveImport, ExportReadsBackAndReimports)
{
    ysynth::wtedit::Table t;
    t.name = "export";
    t.frames = 5;
    for (int f = 0; f < t.frames; ++f)
        for (int n = 0; n < 2048; ++n)
            t.samples.push_back(float(std::sin(2.0 * std::numbers::pi * (1 << (f % 4)) * n / 2048.0 + 0.3 * f)));
    const std::vector<uint8_t> bytes = ysynth::wtedit::toWavFile(t);
    const QString file = fixtures() + "export.wav";
    {
        std::ofstream out(file.toStdString(), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::ostringstream args;
    args.precision(9);
    args << '\'' << file.toStdString() << "' " << t.samples.front() << ' ' << t.samples.back();
    const std::vector<double> read = ondrel::dsptest::runRefScript("../../synth/ref/wav_export_check.py", args.str());
    const std::vector<double> expected = {3, 1, 44100, 96 + 8192 * 5, 44, 1, 2048 * 5, 44100, 1, 2048 * 5};
    ASSERT_EQ(read.size(), expected.size() + 1) << "the readers did not run";
    EXPECT_EQ(std::vector<double>(read.begin(), read.end() - 1), expected);
    EXPECT_LT(read.back(), 1e-7);

    OndSynthUI* e = open();
    e->importWavetable(0, file);
    ASSERT_TRUE(plugin->installed[0]);
    const ysynth::UserTableData direct = ysynth::wtedit::toUserData(t);
    ASSERT_EQ(plugin->userData[0].samples.size(), direct.samples.size());
    int worst = 0;
    for (size_t i = 0; i < direct.samples.size(); ++i)
        worst = std::max(worst, std::abs(int(plugin->userData[0].samples[i]) - int(direct.samples[i])));
    // The frames' tiny means are removed on import: at most one step apart.
    EXPECT_LE(worst, 1);
}

} // namespace
} // namespace synthwaveimport
