// ondrel-host: loads Ondrel bundles the way the host does and drives them from
// the command line: describe, render, screenshot, benchmark and showcase.
#include "App.h"
#include "Commands.h"
#include "HostServices.h"

#include <cstdio>
#include <cstring>
#include <iostream>

using namespace ondrel;

namespace {

const char* const kUsage = R"(usage: ondrel-host <command> ...
  info <bundle>
  render <bundle> [--in file.wav | --signal sine:440|noise|drums|voice|impulse|silence] [--seconds S] [--rate R]
         [--block N] [--state blob] [--set id=value[@seconds] ...] [--note note:velocity:startSec:lenSec ...]
         [--cc controller:value:startSec ...] [--bend semitones:startSec ...] [--sidechain file.wav] --out file.wav
  shot <bundle> <out.png> [--size WxH] [--settle ms] [--state blob] [--presentation name] [--region start,end]
       [--invoke slot[:int]] [--palette light|dark]
  bench <bundle> [--signal drums|noise|...] [--block 64,512] [--rate 48000] [--seconds S] [--state blob]
        [--set id=value ...] [--hold note,note,...] [--strike-every S] [--note-length S] [--pattern drums]
        [--peer-sample file.wav] [--check-peers]
  bench --dsp
  bench --keys-chain
  bench --analysis file.wav ...
  bench --sample-load [--seconds S]
  bench --editor
  bench --wavetable
  bench <OndrelSoundFont.so> --sfz-load file.sfz [--evict DIR] [--seconds S]
  bench <OndrelSoundFont.so> --sfz-stream [--format flac|wav|both] [--seconds S] [--small]
  showcase <bundle-dir> <out-dir> [--state Bundle=blob ...]
)";

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "--help")) {
        std::fputs(kUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? host::kExitUsage : host::kExitOk;
    }
    const std::string command = argv[1];
    const host::Words words(argv + 2, argv + argc);

    // Bundles meet the application object, its services and the fonts a host provides.
    int qtArgc = 1;
    auto app = testhost::App::make(qtArgc, argv);
    testhost::HostServices services;

    if (command == "info")
        return host::infoCommand(words);
    if (command == "render")
        return host::renderCommand(words);
    if (command == "shot")
        return host::shotCommand(words);
    if (command == "bench")
        return host::benchCommand(words);
    if (command == "showcase")
        return host::showcaseCommand(words);
    std::cerr << "Unknown command \"" << command << "\".\n" << kUsage;
    return host::kExitUsage;
}
