// Test entry of the sampler's plug-in tests: one application with the test
// host's services, its decoder counted. The plug-in looks the decoder up once
// per process, so every test here decodes through it.
#include "App.h"
#include "CountingDecoder.h"
#include "HostServices.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    int qtArgc = 1;
    auto app = ondrel::testhost::App::make(qtArgc, argv);
    ondrel::testhost::HostServices services;
    sampler_plugin_test::publishCountingDecoder();
    return RUN_ALL_TESTS();
}
