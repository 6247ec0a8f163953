// Sixteen FM voices on one patch, rendered in fixed 64-sample integer blocks
// whatever the host's block size: the plug-in pulls samples from the current
// block and asks for the next one when it is used up.
//
// Drive: prepare(rate) builds this engine's tables (no allocation); noteOn,
// noteOff and allNotesOff reach the next generateBlock(), which renders the
// next block into `block`. A note released before its first block still
// sounds that block and is released after it, so a note shorter than a block
// is heard. The patch given to setPatch is clamped to its ranges there.
#pragma once

#include "FmTables.h"
#include "FmVoice.h"

#include <cstdint>

namespace ondrelfm {

constexpr int kPatchSize = 156;

class FmEngine {
public:
    static constexpr int kVoices = 16;
    static constexpr double kMinRate = 8000.0;
    static constexpr double kMaxRate = 768000.0;

    FmEngine();
    void prepare(double sampleRate);
    void reset();
    // Copies and clamps the patch new notes start from; the shared LFO
    // follows it at once.
    void setPatch(const uint8_t* patch);
    void setBendRange(int semitones);
    void setMasterTune(int32_t logFreqOffset);
    // Bend in semitones, limited to the bend range.
    void setBend(float semitones);
    void controlChange(int controller, int value);
    void noteOn(int key, int velocity);
    void noteOff(int key);
    void allNotesOff();
    void generateBlock();

    struct Slot {
        FmNote note;
        int key = -1;
        bool active = false;
        bool held = false;
        // Not yet rendered: a release waits for the end of its first block.
        bool fresh = false;
        bool releaseDue = false;
        uint32_t stamp = 0;
    };

    const FmTables& tables() const { return tables_; }
    const Slot& slot(int i) const { return slots_[i]; }
    int activeVoices() const;
    double sampleRate() const { return sampleRate_; }

    alignas(16) int32_t block[kBlock] = {};
    int readPosition = kBlock;

private:
    Slot slots_[kVoices];
    FmCore core_;
    Controllers controllers_;
    Lfo lfo_;
    uint8_t patch_[kPatchSize] = {};
    double sampleRate_ = 44100.0;
    int bendRange_ = 2;
    uint32_t stampCounter_ = 0;
    FmTables tables_;
};

} // namespace ondrelfm
