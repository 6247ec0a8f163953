/*
 * Connects the limiter's engine and editor to the effect skeleton: openEditor() gets a factory for
 * the window, and the host's channel and latency queries are passed to dsp_.
 */
#include "StockLimiterPlugin.h"

#include "StockLimiterEditor.h"

namespace zdl {

StockLimiterPlugin::StockLimiterPlugin(ondrel::zdp::IOndrelHost* host) : Skeleton(host) {}

QWidget* StockLimiterPlugin::createEditor(QWidget* parent)
{
    return openEditor([&] { return new StockLimiterEditor(this, parent); });
}

int StockLimiterPlugin::sidechainSourceChannel() const
{
    return dsp_.sidechainSource();
}

int StockLimiterPlugin::latencySamples() const
{
    return dsp_.latencySamples();
}

} // namespace zdl
