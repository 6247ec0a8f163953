#include "Args.h"
#include "Bench.h"
#include "Commands.h"
#include "DspBench.h"
#include "Loaded.h"
#include "Lv2Bench.h"
#include "Signals.h"

#include <cstdio>
#include <iostream>

namespace ondrel::host {
namespace {

const char* const kBenchUsage = "bench <bundle> [--block 64,512] [--rate 48000] [--seconds S] | bench --dsp";

} // namespace

int benchCommand(const Words& words)
{
    Args args;
    std::string error;
    if (!args.parse(words, {"block", "rate", "seconds"}, error, {"dsp"}))
        return usageError(error, kBenchUsage);
    if (args.has("dsp")) {
        // The DSP kit's blocks alone: no bundle, no block sizes to choose.
        if (!args.positional().empty() || args.has("block") || args.has("rate") || args.has("seconds"))
            return usageError("bench --dsp takes no bundle and no other option.", kBenchUsage);
        return dspbench::runDspBench(std::cout);
    }
    if (args.positional().size() != 1)
        return usageError("bench takes one bundle.", kBenchUsage);
    std::vector<int> blocks;
    for (const std::string& text : split(args.value("block", "64,512"), ',')) {
        const auto b = toInt(text);
        if (!b || *b < 1 || *b > 65536)
            return usageError("--block takes block sizes 1 .. 65536 separated by commas.", kBenchUsage);
        blocks.push_back(int(*b));
    }
    const auto rate = toDouble(args.value("rate", "48000"));
    const auto seconds = toDouble(args.value("seconds", "10"));
    if (!rate || *rate < 8000.0 || *rate > 384000.0)
        return usageError("--rate must lie between 8000 and 384000.", kBenchUsage);
    if (!seconds || *seconds < 0.1 || *seconds > 600.0)
        return usageError("--seconds must lie between 0.1 and 600.", kBenchUsage);

    Loaded loaded;
    if (!loaded.load(args.positional()[0], error))
        return failure(error);
    const testhost::Audio input = testhost::Signals::drums(*seconds, *rate);
    const std::string id = fieldText(loaded.descriptor.id, sizeof loaded.descriptor.id);
    std::printf("%s: %g s of the drums programme at %g Hz, median of 5 runs after a warm-up\n", id.c_str(), *seconds,
                *rate);
    for (int block : blocks) {
        const testhost::BenchResult r = testhost::Bench::run(*loaded.plugin, input, block);
        std::printf("  block %5d: real-time factor %.6f (processing time / audio time), %.1f ns per stereo frame\n",
                    block, r.realTimeFactor, r.nsPerFrame);
    }

    if (loaded.descriptor.kind != zdp::kKindEffect || !hasLv2Peer(id))
        return kExitOk;
    const auto reference = findLv2Peer(id);
    if (!reference) {
        std::printf("No comparison: lv2ls or the peer LV2 plug-in is not installed.\n");
        return kExitOk;
    }
    // lv2bench runs at 48 kHz on a zeroed input buffer with the plug-in's default
    // controls, so ours is measured again the same way for a like-for-like line.
    std::printf("Reference: lv2bench running \"%s\" (%s), both plug-ins at default settings on %g s of silence "
                "at 48000 Hz, same block sizes:\n",
                reference->name.c_str(), reference->uri.c_str(), *seconds);
    const testhost::Audio silence = testhost::Signals::silence(*seconds, 48000.0);
    const long long frames = silence.frames();
    for (int block : blocks) {
        const auto t = runLv2Bench(reference->uri, block, frames, error);
        if (!t) {
            std::printf("  block %5d: %s\n", block, error.c_str());
            continue;
        }
        const testhost::BenchResult r = testhost::Bench::run(*loaded.plugin, silence, block);
        std::printf("  block %5d: %s %.1f ns per stereo frame, %s %.1f ns (ours / %s = %.2f)\n", block,
                    reference->maker.c_str(), t->nsPerFrame, id.c_str(), r.nsPerFrame, reference->maker.c_str(),
                    r.nsPerFrame / t->nsPerFrame);
    }
    return kExitOk;
}

} // namespace ondrel::host
