// The composite of camera and background through the matte: the feathered
// or haloed edge, and the halo layer's blend.
#include "background/compositing.h"

#include <cmath>
#include <cstring>
#include <new>

#include <opencv2/imgproc.hpp>

#include "core/numeric.h"
#include "quexal/quexal.h"

namespace quexal::core::bkg {
namespace {

constexpr double kPi = 3.141592653589793;

EdgeTable buildEdgeTable() {
    EdgeTable table;
    for (int m = 1; m <= kFeatherBandEnd; ++m) {
        const float w = asFloat32(std::cos(kPi * m / 18.0));
        table.cameraWeight[m] = w;
        table.backgroundWeight[m] = asFloat32(1.0 - w);
    }
    for (int m = 1; m <= kHaloBandEnd; ++m) {
        const float s = asFloat32(std::sin(kPi * m / 30.0));
        table.haloAlpha[m] = static_cast<uint8_t>(truncToInt(255.0 * s));
    }
    return table;
}

// Blend weights per alpha: f = float(a / 255.0), g = float(1 - f).
struct AlphaWeights {
    float layer[256];
    float image[256];
};

AlphaWeights buildAlphaWeights() {
    AlphaWeights weights;
    for (int a = 0; a < 256; ++a) {
        weights.layer[a] = asFloat32(a / 255.0);
        weights.image[a] = asFloat32(1.0 - weights.layer[a]);
    }
    return weights;
}

}  // namespace

const EdgeTable& edgeTable() {
    static const EdgeTable table = buildEdgeTable();
    return table;
}

namespace {

// End of the run of pixels from `i` whose matte value `keep` accepts.
template <typename Keep>
int32_t runEnd(const uint8_t* matte, int32_t i, int32_t pixelCount, Keep keep) {
    while (i < pixelCount && keep(matte[i])) ++i;
    return i;
}

}  // namespace

// Runs of person (m 0) are copied in one block and runs of pure background
// skipped; only the edge band is worked pixel by pixel.
void compositeMatte(const uint8_t* matte, const uint8_t* camera, uint8_t* output,
                    int32_t pixelCount, bool halo, HaloColour colour, uint8_t* haloLayer) {
    const EdgeTable& table = edgeTable();
    const int bandEnd = halo ? kHaloBandEnd : kFeatherBandEnd;
    int32_t i = 0;
    while (i < pixelCount) {
        const int m = matte[i];
        if (m == 0) {
            const int32_t end = runEnd(matte, i, pixelCount, [](uint8_t v) { return v == 0; });
            std::memcpy(output + 3 * static_cast<std::size_t>(i),
                        camera + 3 * static_cast<std::size_t>(i),
                        3 * static_cast<std::size_t>(end - i));
            i = end;
            continue;
        }
        if (m > bandEnd) {
            // The background already in `output` stays.
            i = runEnd(matte, i, pixelCount, [bandEnd](uint8_t v) { return v > bandEnd; });
            continue;
        }
        const uint8_t* c = camera + 3 * static_cast<std::size_t>(i);
        uint8_t* o = output + 3 * static_cast<std::size_t>(i);
        if (halo) {
            if (m <= kFeatherBandEnd) o[0] = c[0], o[1] = c[1], o[2] = c[2];
            uint8_t* h = haloLayer + static_cast<std::size_t>(i) * 4;
            h[0] = colour.blue, h[1] = colour.green, h[2] = colour.red;
            h[3] = table.haloAlpha[m];
        } else {
            const float w = table.cameraWeight[m], v = table.backgroundWeight[m];
            o[0] = featherChannel(c[0], o[0], w, v);
            o[1] = featherChannel(c[1], o[1], w, v);
            o[2] = featherChannel(c[2], o[2], w, v);
        }
        ++i;
    }
}

void blendRgba(const uint8_t* layer, uint8_t* image, int32_t width, int32_t height) {
    if (layer == nullptr || image == nullptr || width <= 0 || height <= 0) return;
    static const AlphaWeights weights = buildAlphaWeights();
    const std::size_t count = static_cast<std::size_t>(width) * height;
    for (std::size_t i = 0; i < count; ++i, layer += 4, image += 3) {
        const int a = layer[3];
        // Alpha 0 weighs the image by exactly 1 and the layer by 0.
        if (a == 0) continue;
        const double f = weights.layer[a], g = weights.image[a];
        image[0] = static_cast<uint8_t>(layer[0] * f + image[0] * g);
        image[1] = static_cast<uint8_t>(layer[1] * f + image[1] * g);
        image[2] = static_cast<uint8_t>(layer[2] * f + image[2] * g);
    }
}

}  // namespace quexal::core::bkg
