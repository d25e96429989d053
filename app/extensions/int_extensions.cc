/*
 * Holds one window size shared by the whole program and scales lengths against it. The scaling
 * functions read that size at each call, so a result computed earlier does not follow a later
 * resize and has to be asked for again.
 */
#include "extensions/int_extensions.h"

#include <algorithm>
#include <cmath>

namespace quilo {

namespace {
const Observable<WindowSize>& sizes() {
  static const Observable<WindowSize> observable(WindowSize{kDesignWidth, kDesignHeight});
  return observable;
}
}  // namespace

void setWindowSize(int width, int height) {
  if (width <= 0 || height <= 0) return;
  const WindowSize size{width, height};
  // An unchanged size is not set again.
  if (*sizes().value() != size) sizes().set(size);
}

WindowSize windowSize() { return *sizes().value(); }

const Observable<WindowSize>& windowSizeObservable() { return sizes(); }

double w(double value, double defaultWidth) { return value * std::min(1.0, windowSize().width / defaultWidth); }

double h(double value, double defaultHeight) { return value * std::min(1.0, windowSize().height / defaultHeight); }

double wh(double value, double defaultWidth, double defaultHeight) {
  const auto size = windowSize();
  // One factor for both directions keeps proportions: at 512 x 600 the ratios are 0.5 and 0.8, so
  // 100 becomes 50.
  const double factor = std::min(size.width / defaultWidth, size.height / defaultHeight);
  return factor >= 1 ? value : value * factor;
}

bool isSmallWidth() { return windowSize().width < kSmallWindowLimit; }

bool isSmallHeight() { return windowSize().height < kSmallWindowLimit; }

int getAudioLevelRange() { return 70; }

double getComputedPercentage(double level) {
  const double x = (level + 20) / getAudioLevelRange();
  return x == 0 ? 1.0 : 1 - std::abs(x);
}

}  // namespace quilo
