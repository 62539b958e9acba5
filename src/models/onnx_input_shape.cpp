/*
 * Reads the shape an ONNX model declares for its first graph input by decoding the protobuf wire
 * format directly. declaredInputShape walks a chain of nested messages by field number, each step
 * taking the first length-delimited field with that number, then reads every dim of the shape it
 * reaches. Reader is a pair of pointers that each read advances and checks against end, so a
 * length larger than the bytes left makes the read fail. The answer is Found when every dimension
 * has a numeric value, Symbolic when any is named or has no value, and Malformed when the chain
 * cannot be followed or a field cannot be read.
 */
#include "models/onnx_input_shape.h"

namespace quexal::core {

namespace {

// Protobuf wire types and the ONNX field numbers on the way to the shape:
// ModelProto.graph -> GraphProto.input -> ValueInfoProto.type ->
// TypeProto.tensor_type -> Tensor.shape -> TensorShapeProto.dim ->
// Dimension.dim_value | dim_param.
enum WireType { kVarint = 0, kFixed64 = 1, kLength = 2, kFixed32 = 5 };
constexpr uint32_t kModelGraph = 7;
constexpr uint32_t kGraphInput = 11;
constexpr uint32_t kValueInfoType = 2;
constexpr uint32_t kTypeTensor = 1;
constexpr uint32_t kTensorShape = 2;
constexpr uint32_t kShapeDim = 1;
constexpr uint32_t kDimValue = 1;
constexpr uint32_t kDimParam = 2;
constexpr int kMaxVarintBytes = 10;

// A bounded view of protobuf bytes; every read checks the bounds.
struct Reader {
    const uint8_t* at;
    const uint8_t* end;

    bool varint(uint64_t& value) {
        value = 0;
        for (int i = 0; i < kMaxVarintBytes && at < end; ++i) {
            const uint8_t byte = *at++;
            // Each byte carries 7 bits, lowest group first; e.g. bytes 0x96 0x01 give 0x16 + (1 <<
            // 7) = 150. At most 10 bytes are read, enough for 64 bits; running out of bytes, or
            // reaching the limit before a byte with its high bit clear, fails.
            value |= static_cast<uint64_t>(byte & 0x7f) << (7 * i);
            if ((byte & 0x80) == 0) return true;
        }
        return false;
    }

    // The next field: its number, wire type, and for length-delimited
    // fields the bytes it holds (for the others `inner` is empty).
    bool field(uint32_t& number, int& wire, Reader& inner, uint64_t& value) {
        uint64_t key = 0;
        if (!varint(key)) return false;
        // The key holds the field number above 3 bits of wire type; e.g. key 0x3A is field 7, wire
        // 2, the model's graph.
        number = static_cast<uint32_t>(key >> 3);
        wire = static_cast<int>(key & 7);
        inner = {at, at};
        switch (wire) {
            case kVarint: return varint(value);
            case kFixed64: return skip(8);
            case kFixed32: return skip(4);
            case kLength: {
                uint64_t length = 0;
                // The length is checked against the bytes left before the inner view is formed.
                if (!varint(length) || length > static_cast<uint64_t>(end - at)) return false;
                inner = {at, at + length};
                at += length;
                return true;
            }
            default: return false;  // groups are not used by ONNX
        }
    }

    bool skip(std::size_t n) {
        if (n > static_cast<std::size_t>(end - at)) return false;
        at += n;
        return true;
    }
};

// The first length-delimited field `number` of `r`.
bool findMessage(Reader r, uint32_t number, Reader& found) {
    uint32_t n = 0;
    int wire = 0;
    Reader inner{};
    uint64_t value = 0;
    // Fields with other numbers or wire types are stepped over; the search fails if none matches
    // or a field cannot be read.
    while (r.at < r.end) {
        if (!r.field(n, wire, inner, value)) return false;
        if (n == number && wire == kLength) {
            found = inner;
            return true;
        }
    }
    return false;
}

}  // namespace

DeclaredShape declaredInputShape(const uint8_t* bytes, std::size_t size, std::vector<int64_t>& dims) {
    dims.clear();
    // Null bytes answer Malformed; size 0 also ends as Malformed, at the first findMessage.
    if (bytes == nullptr) return DeclaredShape::Malformed;
    Reader graph{}, input{}, type{}, tensor{}, shape{};
    const Reader model{bytes, bytes + size};
    if (!findMessage(model, kModelGraph, graph) || !findMessage(graph, kGraphInput, input) ||
        !findMessage(input, kValueInfoType, type) || !findMessage(type, kTypeTensor, tensor) ||
        !findMessage(tensor, kTensorShape, shape)) {
        return DeclaredShape::Malformed;
    }
    bool symbolic = false;
    uint32_t n = 0;
    int wire = 0;
    Reader dim{};
    uint64_t value = 0;
    while (shape.at < shape.end) {
        if (!shape.field(n, wire, dim, value)) return DeclaredShape::Malformed;
        // Other fields of the shape are skipped.
        if (n != kShapeDim || wire != kLength) continue;
        bool sized = false;
        Reader inner{};
        while (dim.at < dim.end) {
            uint32_t dn = 0;
            int dw = 0;
            uint64_t dv = 0;
            if (!dim.field(dn, dw, inner, dv)) return DeclaredShape::Malformed;
            if (dn == kDimValue && dw == kVarint) {
                dims.push_back(static_cast<int64_t>(dv));
                sized = true;
            } else if (dn == kDimParam) {
                symbolic = true;
            }
        }
        // A dim without dim_value, such as one with only dim_param or an empty one, is kept as -1,
        // so dims holds one entry per dimension and the answer becomes Symbolic.
        if (!sized) {
            dims.push_back(-1);
            symbolic = true;
        }
    }
    // A Symbolic answer still fills dims, with -1 for the unsized entries.
    return symbolic ? DeclaredShape::Symbolic : DeclaredShape::Found;
}

}  // namespace quexal::core
