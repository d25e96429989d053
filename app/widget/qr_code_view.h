// A QR code of a text, black modules on white, drawn as vectors at whatever size it is given.
#pragma once

#include <gtkmm/drawingarea.h>

#include <string>
#include <vector>

namespace quilo {

// The modules of a QR symbol, row by row (true is dark). Empty when the text cannot be encoded.
struct QrMatrix {
  int size = 0;
  std::vector<bool> modules;
  bool dark(int x, int y) const { return modules[static_cast<std::size_t>(y * size + x)]; }
};

// Encodes with the library's defaults for a plain text: automatic version, 8-bit mode.
QrMatrix encodeQr(const std::string& text);

class QrCodeView : public Gtk::DrawingArea {
 public:
  QrCodeView();
  void setText(const std::string& text);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  QrMatrix matrix_;
};

}  // namespace quilo
