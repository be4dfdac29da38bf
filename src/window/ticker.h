#pragma once
// The news ticker's rule: reveal the text 6 pixels a tick, hold it 51 ticks, hide it, again.

struct TickerStep {
    int width;     // new width of the news label
    int holdCount; // new HoldCount
};

inline constexpr int TickerStepPixels = 6;
inline constexpr int TickerHoldLimit = 50;

// One tick from the label's current width; newsWidth is the full width.
constexpr TickerStep nextTickerStep(int width, int newsWidth, int holdCount) {
    if (width < newsWidth)
        return {width + TickerStepPixels, holdCount};
    if (holdCount == TickerHoldLimit)
        return {0, 0};
    return {width, holdCount + 1};
}
