/*
 * Encodes a text with libqrencode into a plain matrix of modules and paints it centred on white.
 * setText() replaces the matrix, and on_draw() derives the module size from the allocation each
 * time.
 */
#include "widget/qr_code_view.h"

#include <qrencode.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace quilo {

namespace {
struct QrCodeFree {
  void operator()(QRcode* code) const { QRcode_free(code); }
};
using QrCodePtr = std::unique_ptr<QRcode, QrCodeFree>;
}  // namespace

QrMatrix encodeQr(const std::string& text) {
  QrCodePtr code(QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_L));
  QrMatrix matrix;
  if (!code) return matrix;
  matrix.size = code->width;
  matrix.modules.resize(static_cast<std::size_t>(code->width * code->width));
  // Only the lowest bit of each byte says dark or light; the others describe the module's role in
  // the symbol.
  for (std::size_t i = 0; i < matrix.modules.size(); ++i) matrix.modules[i] = (code->data[i] & 1) != 0;
  return matrix;
}

QrCodeView::QrCodeView() {
  if (auto accessible = get_accessible()) accessible->set_role(Atk::ROLE_IMAGE);
}

void QrCodeView::setText(const std::string& text) {
  matrix_ = encodeQr(text);
  queue_draw();
}

bool QrCodeView::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double side = std::min(get_allocated_width(), get_allocated_height());
  cr->set_source_rgb(1, 1, 1);
  cr->paint();
  if (matrix_.size == 0 || side <= 0) return true;
  // Whole device pixels per module where the space allows, so module edges stay sharp.
  const double module = side / matrix_.size >= 1 ? std::floor(side / matrix_.size) : side / matrix_.size;
  // For 25 modules in 110 x 110, each is 4 wide and the remaining 10 is split into margins of 5.
  const double x0 = (get_allocated_width() - module * matrix_.size) / 2;
  const double y0 = (get_allocated_height() - module * matrix_.size) / 2;
  cr->set_source_rgb(0, 0, 0);
  for (int y = 0; y < matrix_.size; ++y) {
    for (int x = 0; x < matrix_.size; ++x) {
      if (matrix_.dark(x, y)) cr->rectangle(x0 + x * module, y0 + y * module, module, module);
    }
  }
  // One fill for the whole path, so touching modules show no seams.
  cr->fill();
  return true;
}

}  // namespace quilo
