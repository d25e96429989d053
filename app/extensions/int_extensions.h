// Screen sizes that follow the window: every size is written for a 1024 by 750 window and
// shrinks with a smaller one, never growing past the written value.
#pragma once

#include "base/observable.h"
#include "plugin_api/window_integration.h"

namespace quilo {

using WindowSize = plugin_api::WindowSize;

inline constexpr int kDesignWidth = 1024;
inline constexpr int kDesignHeight = 750;
inline constexpr int kSmallWindowLimit = 600;

// Records the window's current size (fed from the window's size notifications). Sizes of zero or
// less, as a window reports before it is laid out, are ignored.
void setWindowSize(int width, int height);
inline void setWindowSize(WindowSize size) { setWindowSize(size.width, size.height); }

// The window size, the design size until one is set.
WindowSize windowSize();
// The window size and its changes, for screens that re-apply their sizes.
const Observable<WindowSize>& windowSizeObservable();

// value × min(1, window width / defaultWidth)
double w(double value, double defaultWidth = kDesignWidth);
// value × min(1, window height / defaultHeight)
double h(double value, double defaultHeight = kDesignHeight);
// value × the smaller of the two ratios, when that is below 1.
double wh(double value, double defaultWidth = kDesignWidth, double defaultHeight = kDesignHeight);

// The window is narrower, or lower, than 600.
bool isSmallWidth();
bool isSmallHeight();

// The span in decibels of the audio levels shown as a percentage.
int getAudioLevelRange();
// An audio level in decibels as a fraction: 1 at -20 dB, falling by 1 / 70 per decibel on
// either side (0.5 at -55, 0 at -90).
double getComputedPercentage(double level);

}  // namespace quilo
