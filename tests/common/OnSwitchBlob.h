// The on switch of a bundle's own editor across a save and a load: a blob
// saved while switched off keeps the user's values and the off state, and a
// blob loads with the switch it names. Shared by the state tests of the
// effects whose editor has an on switch.
#pragma once

#include "App.h"
#include "BundleFixture.h"
#include "TaggedControls.h"

#include <QWidget>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <vector>

namespace ondrel::testfix {

// One bundle's on switch: the magic of its blob, the values a user set (one
// per id from 0, none of them what the switch sets while off), what the
// switch leaves while off, and the object name of the switch in its editor.
struct OnSwitch {
    const char* magic;
    std::vector<float> user;
    std::vector<float> (*switchedOff)(std::vector<float>);
    const char* switchName;
};

// Every one of the first `count` rows of `table` a third of the way through
// its range (a stepped one rounded), a value no switch or default sets.
inline std::vector<float> partWay(const zdp::ZdpParamInfo* table, uint32_t count)
{
    std::vector<float> v(count);
    for (uint32_t id = 0; id < count; ++id) {
        const zdp::ZdpParamInfo& row = table[id];
        v[id] = row.minValue + 0.3f * (row.maxValue - row.minValue);
        if (row.flags & zdp::kParamStepped)
            v[id] = std::round(v[id]);
    }
    return v;
}

inline std::vector<Pair> pairsOf(const std::vector<float>& v)
{
    std::vector<Pair> pairs;
    for (uint32_t id = 0; id < v.size(); ++id)
        pairs.push_back({id, v[id]});
    return pairs;
}

// Clicks the switch named `name` in the plug-in's own editor, opened under a
// host widget the way the host opens it, then closes the editor.
inline void clickOnSwitch(zdp::IOndrelPlugin& p, const char* name)
{
    testhost::App::ensure();
    QWidget parent;
    QWidget* editor = p.createEditor(&parent);
    ASSERT_TRUE(editor);
    parent.resize(editor->sizeHint());
    parent.show();
    EXPECT_TRUE(clickNamed(editor, name));
    p.editorClosed();
}

// Saved while switched off, the blob keeps its size and layout but holds the
// user's values, with bit 0 of the fourth header word set for the off state;
// `fresh`, a new instance, comes back off over them, and its switch gives
// them back.
inline void expectSavedWhileOffKeepsTheUserValues(zdp::IOndrelPlugin& p, zdp::IOndrelPlugin& fresh, const OnSwitch& s)
{
    const auto count = uint32_t(s.user.size());
    setAll(p, pairsOf(s.user));
    clickOnSwitch(p, s.switchName);
    ASSERT_EQ(valuesOf(p, count), s.switchedOff(s.user)) << "the switch should be off";

    const Bytes b = saved(p);
    expectPairBlob(b, s.magic, s.user, 1u);

    ASSERT_TRUE(fresh.loadState(b.data(), int(b.size())));
    EXPECT_EQ(valuesOf(fresh, count), s.switchedOff(s.user));
    EXPECT_EQ(saved(fresh), b);
    clickOnSwitch(fresh, s.switchName);
    EXPECT_EQ(valuesOf(fresh, count), s.user);
    expectPairBlob(saved(fresh), s.magic, s.user);
}

struct SwitchedBlob {
    const char* name;
    uint32_t headerWord;
    bool off;
};

// Test listings show a case by its name.
inline void PrintTo(const SwitchedBlob& c, std::ostream* os)
{
    *os << c.name;
}

// A blob without the flag, as every older build wrote, loads its values with
// the switch on, so a click turns it off; one with the flag loads off, so a
// click gives the values back. Either saves again byte for byte.
inline void expectLoadsWithTheSwitchItNames(zdp::IOndrelPlugin& p, const OnSwitch& s, const SwitchedBlob& c)
{
    const auto count = uint32_t(s.user.size());
    const Bytes b = makeBlob(s.magic, 1, count, pairsOf(s.user), c.headerWord);
    ASSERT_TRUE(p.loadState(b.data(), int(b.size())));
    EXPECT_EQ(valuesOf(p, count), c.off ? s.switchedOff(s.user) : s.user);
    EXPECT_EQ(saved(p), b);
    clickOnSwitch(p, s.switchName);
    EXPECT_EQ(valuesOf(p, count), c.off ? s.user : s.switchedOff(s.user));
}

// The two blobs of expectLoadsWithTheSwitchItNames.
inline const SwitchedBlob kSwitchedBlobs[] = {{"older blob", 0u, false}, {"saved while off", 1u, true}};

} // namespace ondrel::testfix
