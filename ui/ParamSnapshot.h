// The two halves of an editor's A/B compare: every parameter value of the
// plug-in as a list, and such a list put back through the editor-side
// setter so the host hears each value. For any plug-in class with
// getParameter(id) and setParameterFromEditor(id, value).
#pragma once

#include <QList>

#include <cstdint>

namespace zdpui {

// The values of ids 0 to count - 1, in id order.
template <typename Plugin> QList<float> paramSnapshot(const Plugin& plugin, int count)
{
    QList<float> values;
    values.reserve(count);
    for (uint32_t id = 0; id < uint32_t(count); ++id)
        values.append(plugin.getParameter(id));
    return values;
}

// Sets ids 0 to count - 1 from `values`. A list of any other length (an
// empty B side, say) sets nothing and answers false.
template <typename Plugin> bool restoreParams(Plugin& plugin, const QList<float>& values, int count)
{
    if (values.size() != count)
        return false;
    for (uint32_t id = 0; id < uint32_t(count); ++id)
        plugin.setParameterFromEditor(id, values.at(id));
    return true;
}

} // namespace zdpui
