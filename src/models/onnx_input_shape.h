// Reads the input shape an ONNX file declares, straight from its protobuf
// bytes. OpenCV runs a fully convolutional network at whatever size it is
// fed, so a model made for another input (the landscape segmenter given for
// the square one) would otherwise pass for the expected one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quexal::core {

enum class DeclaredShape {
    Found,      // every dimension of the first graph input has a fixed size
    Symbolic,   // the input exists but some dimension is named, not sized
    Malformed,  // the bytes are not an ONNX model with a graph input
};

// The dimensions of the first input of the model's graph, in `dims`.
DeclaredShape declaredInputShape(const uint8_t* bytes, std::size_t size, std::vector<int64_t>& dims);

}  // namespace quexal::core
