#pragma once

#include <QFont>
#include <QRect>

namespace camflash {

// Dialog units of a font: horizontally a quarter of its average character width, vertically
// an eighth of its height, so that a layout given in them scales with the font.
class DialogUnits {
  public:
    explicit DialogUnits(const QFont& font);

    int ToPixelsX(int units) const;
    int ToPixelsY(int units) const;
    QRect ToPixels(int x, int y, int cx, int cy) const;

    // The font's average character width and height in pixels.
    int baseX() const { return baseX_; }
    int baseY() const { return baseY_; }

  private:
    int baseX_;
    int baseY_;
};

}  // namespace camflash
