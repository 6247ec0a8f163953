// How an open editor shows host automation: its paced tick asks whether any of
// the plug-in's values moved since the controls last took them, and refreshes
// its controls only then. Values are compared as bits, so a value that is not
// a number refreshes once, not on every tick. A refresh sets controls without
// reporting back, and the kit's controls keep a value the user is dragging.
//
//   void MyEditor::onTick()
//   {
//       if (follow_.moved(kParamCount, [this](uint32_t id) { return plugin->getParameter(id); }))
//           refreshFromPlugin();
//       ... meters ...
//   }
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zdpui {

class ParamFollow {
public:
    // Takes the values of ids 0 .. count - 1 from read(id); true when any
    // differs from what the last call took (always on the first call).
    template <typename Read> bool moved(int count, Read read)
    {
        bool any = seen_.size() != std::size_t(count);
        seen_.resize(std::size_t(count));
        for (uint32_t id = 0; id < uint32_t(count); ++id) {
            const uint32_t bits = std::bit_cast<uint32_t>(float(read(id)));
            any = any || bits != seen_[id];
            seen_[id] = bits;
        }
        return any;
    }

private:
    std::vector<uint32_t> seen_;
};

} // namespace zdpui
