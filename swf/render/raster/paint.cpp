#include "swf/render/raster/paint.h"

namespace vexlo::raster {

Color ColorTransform::apply(Color c) const {
    return c;
}
bool ColorTransform::isIdentity() const {
    return true;
}
ColorTransform ColorTransform::operator*(const ColorTransform& inner) const {
    return inner;
}
ColorTransform ColorTransform::fromSwf(int, int, int, int, int, int, int, int) {
    return {};
}
void Gradient::addStop(std::uint8_t ratio, Color color) {
    if (stopCount < kMaxGradientStops)
        stops[stopCount++] = {ratio, color};
}
Paint Paint::solid(Color c) {
    Paint p;
    p.color = c;
    return p;
}
Paint Paint::fromGradient(const Gradient& g) {
    Paint p;
    p.kind = Kind::Gradient;
    p.gradient = g;
    return p;
}
Paint Paint::transformed(const ColorTransform&) const {
    return *this;
}

} // namespace vexlo::raster
