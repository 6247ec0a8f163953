// The small painted views of the sampler editor: the envelope of the chosen
// tab, the filter's magnitude response and the quick-chop strip's background.
// The editor writes their members and repaints them; they take no input.
#pragma once

#include <QWidget>

namespace ysampler::ui {

class EnvGraph : public QWidget {
public:
    explicit EnvGraph(QWidget* parent);
    ~EnvGraph() override;

    // Columns where attack, decay and the sustain plateau end for a width w:
    // segment widths follow the square roots of the times, the plateau gets
    // 0.45 of their sum.
    struct Ends {
        double attack;
        double decay;
        double sustain;
    };
    Ends ends(int w) const;

    double attackMs = 2.0;
    double decayMs = 300.0;
    double sustain = 1.0;
    double releaseMs = 120.0;

protected:
    void paintEvent(QPaintEvent* e) override;
};

class FilterGraph : public QWidget {
public:
    explicit FilterGraph(QWidget* parent);
    ~FilterGraph() override;

    // |H| at f Hz of the sampler's state-variable filter (the engine's
    // prewarped trapezoidal SVF, one or two stages); 1 when off.
    double magnitude(double f) const;
    // The response's row for |H|: 0 dB at 42 % of the height, 1 px per dB.
    double rowOf(double magnitude) const;

    bool on = false;
    int type = 0;
    int slope = 24;
    double cutoffHz = 20000.0;
    double resonance = 0.0;
    double sampleRate = 48000.0;

protected:
    void paintEvent(QPaintEvent* e) override;
};

// The quick-chop strip's background with separators after its sections.
class QuickStrip : public QWidget {
public:
    explicit QuickStrip(QWidget* parent);
    ~QuickStrip() override;

protected:
    void paintEvent(QPaintEvent* e) override;
};

} // namespace ysampler::ui
