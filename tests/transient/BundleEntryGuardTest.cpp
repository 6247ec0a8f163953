// The export glue every bundle shares, bound here to a stand-in plug-in whose
// construction can be made to throw: an exception while the plug-in is built
// must never leave bootstrapOndrelPlugin; the host gets null instead.
#include "BundleEntry.h"
#include "ParamTable.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

extern "C" ondrel::zdp::IOndrelPlugin* bootstrapOndrelPlugin(ondrel::zdp::IOndrelHost*, const char*, uint32_t);

namespace {

using namespace ondrel::zdp;

enum class Failure { None, Runtime, BadAlloc, Int };
// The entry point offers no way to pass a choice to the constructor, so the tests select the
// failure through this global before each call.
Failure failure = Failure::None;
int built = 0;

class StandIn final : public IOndrelPlugin {
public:
    // The throw comes before the count, so built covers completed constructions only.
    StandIn()
    {
        switch (failure) {
        case Failure::Runtime:
            throw std::runtime_error("engine");
        case Failure::BadAlloc:
            throw std::bad_alloc();
        case Failure::Int:
            // An int does not derive from std::exception, so only a catch-all handler can stop it.
            throw 7;
        case Failure::None:
            break;
        }
        ++built;
    }
    void describe(ZdpDescriptor& out) const override { bundle::describe(out); }
    bool paramInfo(int, ZdpParamInfo&) const override { return false; }
    void prepare(double, int) override {}
    void reset() override {}
    void process(const float* const*, float* const*, int) override {}
    void setParameter(uint32_t, float) override {}
    float getParameter(uint32_t) const override { return 0.0f; }
    int saveState(void*, int) const override { return 0; }
    bool loadState(const void*, int) override { return false; }
    QWidget* createEditor(QWidget*) override { return nullptr; }
    void editorClosed() override {}
    // Matches the plain new in bundle::create(); the object must not be touched after this call.
    void destroy() override { delete this; }
};

} // namespace

namespace ondrel::zdp::bundle {

// The shared glue reaches the plug-in through describe() and create() in this namespace, so both
// need external linkage and stay outside the unnamed namespaces.
void describe(ZdpDescriptor& out)
{
    fillDescriptor(out, "ondrel.standin", "Stand-in", kKindEffect, 100, 0);
}

IOndrelPlugin* create(IOndrelHost*)
{
    return new StandIn;
}

} // namespace ondrel::zdp::bundle

namespace {

TEST(BundleEntryGuard, AThrowingConstructionAnswersNull)
{
    for (Failure f : {Failure::Runtime, Failure::BadAlloc, Failure::Int}) {
        failure = f;
        // A new host for each round keeps the count of version calls separate: the version is
        // asked for once even though construction then fails.
        ondrel::testhost::TestHost host;
        EXPECT_EQ(bootstrapOndrelPlugin(&host, "ondrel.standin", kZdpMagic), nullptr);
        EXPECT_EQ(host.abiVersionCalls, 1);
    }
    EXPECT_EQ(built, 0);

    // The same entry point has to work after three failures, so an earlier exception may leave
    // nothing behind that blocks a later build.
    failure = Failure::None;
    ondrel::testhost::TestHost host;
    IOndrelPlugin* p = bootstrapOndrelPlugin(&host, "ondrel.standin", kZdpMagic);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(built, 1);
    p->destroy();
}

} // namespace
