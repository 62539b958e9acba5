"""Converts a MediaPipe TFLite model into an ONNX graph OpenCV 4.6 can run.

The graph is written by hand at opset 11 in the forms OpenCV's importer
reads. Activations become NCHW; each tensor's layout is tracked so that a
Transpose is inserted only where an op needs TFLite's NHWC order back (the
detector heads' RESHAPE). fp16 weights behind DEQUANTIZE are folded into
float32 initialisers. The output is deterministic: node names come from the
operator index, and nothing depends on time or on the machine.

Usage: convert.py IN.tflite OUT.onnx --input NAME --outputs NAME [NAME ...]
"""

import argparse
import struct
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

import tflite_reader

OPSET = 11
IR_VERSION = 6
PRODUCER = "quexal tools/models/convert.py"
PRODUCER_VERSION = "1"

NCHW, PLAIN = "NCHW", "PLAIN"

# OpenCV 4.6 runs HardSigmoid and HardSwish one element at a time, and a
# HardSwish fused into the convolution before it slower still. On maps of
# at least this many elements the gate is written with Relu, which runs
# vectorised; on smaller ones its five more layers cost more than they save.
RELU_GATE_MIN_ELEMENTS = 50_000
# OpenCV 4.6 runs a 3x3 depthwise convolution vectorised only on inputs at
# least this wide (its own padding not counted), and about six times slower
# a tap on narrower ones.
DEPTHWISE_VECTOR_MIN_WIDTH = 18
NHWC_TO_NCHW_AXIS = {0: 0, 1: 2, 2: 3, 3: 1}

def same_pads(size, kernel, stride, dilation=1):
    """TF "same" padding for one axis: (begin, end), the odd one at the end."""
    effective = (kernel - 1) * dilation + 1
    out = -(-size // stride)
    total = max((out - 1) * stride + effective - size, 0)
    return total // 2, total - total // 2


class Converter:
    def __init__(self, graph, input_name, output_names):
        self.g = graph
        self.nodes = []
        self.inits = []
        self.names = {}     # tensor index -> ONNX value name
        self.layout = {}    # tensor index -> NCHW or PLAIN
        self.consts = {}    # tensor index -> float32/int array (TFLite layout)
        self.counter = 0
        self.input_name = input_name
        self.output_names = output_names

    # --- helpers ---------------------------------------------------------
    def fresh(self, stem):
        self.counter += 1
        return f"{stem}_{self.counter}"

    def init(self, array, stem):
        name = self.fresh(stem)
        self.inits.append(numpy_helper.from_array(np.ascontiguousarray(array), name))
        return name

    def node(self, op, inputs, stem, **attrs):
        out = self.fresh(stem)
        self.nodes.append(helper.make_node(op, inputs, [out], name=out, **attrs))
        return out

    def scalar(self, value):
        return self.init(np.array(value, np.float32), "scalar")

    def const(self, idx):
        if idx in self.consts:
            return self.consts[idx]
        t = self.g.tensors[idx]
        if t.data is None:
            return None
        return t.data.astype(np.float32) if t.dtype == np.float16 else t.data

    def shape(self, idx):
        return self.g.tensors[idx].shape

    def value(self, idx):
        """The ONNX name of a tensor, turning a constant into an initialiser."""
        if idx in self.names:
            return self.names[idx]
        c = self.const(idx)
        if c is None:
            raise ValueError(f"tensor {idx} is used before it is produced")
        c = np.asarray(c, np.float32)
        if c.ndim == 4:
            c = c.transpose(0, 3, 1, 2)
        elif c.ndim in (1, 3) and c.size > 1:
            c = c.reshape(-1, 1, 1)  # per-channel against NCHW
        return self.init(c, "const")

    def emit(self, op, out_idx, name, layout):
        self.names[out_idx] = name
        self.layout[out_idx] = layout

    def activation(self, name, kind):
        if kind == "NONE":
            return name
        if kind == "RELU":
            return self.node("Relu", [name], "relu")
        if kind == "RELU6":  # Clip with min/max inputs does not import
            return self.node("Mul", [self.node("HardSigmoid", [name], "relu6", alpha=1 / 6.0, beta=0.0),
                                     self.init(np.array(6.0, np.float32), "six")], "relu6")
        raise ValueError(f"fused activation {kind} is not supported")

    def spatial_pads(self, in_shape, kh, kw, opts):
        if opts["padding"] == "VALID":
            return [0, 0, 0, 0]
        top, bottom = same_pads(in_shape[1], kh, opts["stride_h"], opts.get("dilation_h", 1))
        left, right = same_pads(in_shape[2], kw, opts["stride_w"], opts.get("dilation_w", 1))
        return [top, left, bottom, right]

    # --- operators -------------------------------------------------------
    def conv(self, op, depthwise):
        x, w, b = op.inputs
        weights = self.const(w)
        o = op.options
        if depthwise:
            if o["depth_multiplier"] not in (0, 1):
                raise ValueError("depth multiplier other than 1 is not supported")
            weights = weights.transpose(3, 0, 1, 2)
            group = self.shape(x)[3]
        else:
            weights = weights.transpose(0, 3, 1, 2)
            group = 1
        kh, kw = weights.shape[2:]
        bias = self.const(b).astype(np.float32)
        pads = self.spatial_pads(self.shape(x), kh, kw, o)
        strides, dilations = [o["stride_h"], o["stride_w"]], [o["dilation_h"], o["dilation_w"]]
        if depthwise and (kh, kw) == (5, 5) and strides == dilations == [1, 1] and pads == [2, 2, 2, 2]:
            y = self.depthwise_5x5_as_3x3_tiles(self.names[x], weights, bias, group)
        elif depthwise and (kh, kw) == (3, 3) and dilations == [1, 1] and \
                self.shape(x)[2] < DEPTHWISE_VECTOR_MIN_WIDTH:
            y = self.narrow_depthwise_3x3(self.names[x], weights, bias, group, strides, pads,
                                          self.shape(x)[2], self.shape(op.outputs[0])[2])
        else:
            inputs = [self.names[x], self.init(weights, "w"), self.init(bias, "b")]
            y = self.node("Conv", inputs, "conv", kernel_shape=[kh, kw], strides=strides,
                          dilations=dilations, group=group, pads=pads)
        self.emit(op, op.outputs[0], self.activation(y, o["activation"]), NCHW)

    def depthwise_5x5_as_3x3_tiles(self, x, weights, bias, group):
        """A 5x5 depthwise convolution (stride 1, "same" padding) as the sum
        of four 3x3 ones, one over each corner of the kernel: OpenCV 4.6 has
        vector code for 3x3 depthwise kernels only and runs a 5x5 one about
        six times slower a tap. Tile (a, b) holds the taps of kernel rows
        a..a+2 and columns b..b+2 that no earlier tile holds, and its pads
        put it in its place in the 5x5 window. The bias goes with the first."""
        first_tile_of = [0, 0, 0, 2, 2]  # per kernel row (and column): the tile offset holding it
        tiles = []
        for a in (0, 2):
            for b in (0, 2):
                tile = np.zeros(weights.shape[:2] + (3, 3), np.float32)
                for i in range(3):
                    for j in range(3):
                        if first_tile_of[a + i] == a and first_tile_of[b + j] == b:
                            tile[:, :, i, j] = weights[:, :, a + i, b + j]
                tile_bias = bias if (a, b) == (0, 0) else np.zeros_like(bias)
                inputs = [x, self.init(tile, "w"), self.init(tile_bias, "b")]
                tiles.append(self.node("Conv", inputs, "conv", kernel_shape=[3, 3], strides=[1, 1],
                                       dilations=[1, 1], group=group, pads=[2 - a, 2 - b, a, b]))
        upper, lower = self.node("Add", tiles[:2], "add"), self.node("Add", tiles[2:], "add")
        return self.node("Add", [upper, lower], "add")

    def narrow_depthwise_3x3(self, x, weights, bias, group, strides, pads, width, out_width):
        """A 3x3 depthwise convolution on a map narrower than OpenCV's vector
        code takes: the map is padded explicitly, with zero columns on the
        right up to DEPTHWISE_VECTOR_MIN_WIDTH if its pads do not reach it,
        convolved without pads, and the columns the extra ones made are cut
        off again."""
        top, left, bottom, right = pads
        extra = max(0, DEPTHWISE_VECTOR_MIN_WIDTH - (width + left + right))
        widened = np.array([0, 0, top, left, 0, 0, bottom, right + extra], np.int64)
        padded = self.node("Pad", [x, self.init(widened, "pads")], "pad", mode="constant")
        inputs = [padded, self.init(weights, "w"), self.init(bias, "b")]
        y = self.node("Conv", inputs, "conv", kernel_shape=[3, 3], strides=strides, dilations=[1, 1],
                      group=group, pads=[0, 0, 0, 0])
        if extra == 0:
            return y
        cut = [self.init(np.array([v], np.int64), stem) for v, stem in ((0, "starts"), (out_width, "ends"), (3, "axes"))]
        return self.node("Slice", [y] + cut, "slice")

    def transpose_conv_bias(self, op):
        x, w, b = op.inputs
        padding, stride_w, stride_h = struct.unpack("<iii", op.custom_options[:12])
        weights = self.const(w).transpose(3, 0, 1, 2)
        kh, kw = weights.shape[2:]
        in_shape, out_shape = self.shape(x), self.shape(op.outputs[0])
        pads = [0, 0, 0, 0]
        if padding == 1:  # SAME: out = in * stride, any excess trimmed at the end
            th = max((in_shape[1] - 1) * stride_h + kh - out_shape[1], 0)
            tw = max((in_shape[2] - 1) * stride_w + kw - out_shape[2], 0)
            pads = [th // 2, tw // 2, th - th // 2, tw - tw // 2]
        inputs = [self.names[x], self.init(weights, "w"), self.init(self.const(b).astype(np.float32), "b")]
        y = self.node("ConvTranspose", inputs, "deconv", kernel_shape=[kh, kw],
                      strides=[stride_h, stride_w], pads=pads)
        self.emit(op, op.outputs[0], y, NCHW)

    def pool(self, op, onnx_op):
        x = op.inputs[0]
        o = op.options
        h, w = self.shape(x)[1:3]
        if onnx_op == "AveragePool" and o["padding"] == "VALID" and (o["filter_h"], o["filter_w"]) == (h, w):
            y = self.node("GlobalAveragePool", [self.names[x]], "gap")
        else:
            y = self.node(onnx_op, [self.names[x]], "pool", kernel_shape=[o["filter_h"], o["filter_w"]],
                          strides=[o["stride_h"], o["stride_w"]],
                          pads=self.spatial_pads(self.shape(x), o["filter_h"], o["filter_w"], o))
        self.emit(op, op.outputs[0], self.activation(y, o["activation"]), NCHW)

    def mean(self, op):
        axes = sorted(int(a) for a in self.const(op.inputs[1]).reshape(-1))
        if axes != [1, 2] or not op.options["keep_dims"] or len(self.shape(op.inputs[0])) != 4:
            raise ValueError("MEAN is supported over H,W with keep_dims only")
        self.emit(op, op.outputs[0], self.node("GlobalAveragePool", [self.names[op.inputs[0]]], "gap"), NCHW)

    def binary(self, op, onnx_op):
        a, b = (self.value(i) for i in op.inputs)
        y = self.node(onnx_op, [a, b], onnx_op.lower())
        layout = self.layout.get(op.inputs[0], self.layout.get(op.inputs[1], NCHW))
        self.emit(op, op.outputs[0], self.activation(y, op.options["activation"]), layout)

    def unary(self, op, onnx_op, **attrs):
        x = op.inputs[0]
        self.emit(op, op.outputs[0], self.node(onnx_op, [self.names[x]], onnx_op.lower(), **attrs), self.layout[x])

    def hard_swish(self, op):
        x = self.names[op.inputs[0]]
        if np.prod(self.shape(op.inputs[0])) >= RELU_GATE_MIN_ELEMENTS:
            # clamp(x/6 + 1/2, 0, 1) = relu(x/6 + 1/2) - relu(x/6 - 1/2)
            sixth = self.node("Mul", [x, self.scalar(1 / 6.0)], "hsig")
            rising = self.node("Relu", [self.node("Add", [sixth, self.scalar(0.5)], "hsig")], "hsig")
            beyond_one = self.node("Relu", [self.node("Add", [sixth, self.scalar(-0.5)], "hsig")], "hsig")
            gate = self.node("Sub", [rising, beyond_one], "hsig")
        else:
            gate = self.node("HardSigmoid", [x], "hsig", alpha=1 / 6.0, beta=0.5)
        self.emit(op, op.outputs[0], self.node("Mul", [x, gate], "hswish"), self.layout[op.inputs[0]])

    def prelu(self, op):
        slope = self.const(op.inputs[1]).astype(np.float32).reshape(-1, 1, 1)
        y = self.node("PRelu", [self.names[op.inputs[0]], self.init(slope, "slope")], "prelu")
        self.emit(op, op.outputs[0], y, NCHW)

    def resize(self, op):
        if op.options["align_corners"] or not op.options["half_pixel_centers"]:
            raise ValueError("RESIZE_BILINEAR is supported with half-pixel centres only")
        x = op.inputs[0]
        (h, w), (oh, ow) = self.shape(x)[1:3], self.shape(op.outputs[0])[1:3]
        scales = np.array([1, 1, oh / h, ow / w], np.float32)
        roi = self.init(np.zeros(0, np.float32), "roi")
        y = self.node("Resize", [self.names[x], roi, self.init(scales, "scales")], "resize",
                      mode="linear", coordinate_transformation_mode="half_pixel")
        self.emit(op, op.outputs[0], y, NCHW)

    def pad(self, op):
        x = op.inputs[0]
        p = self.const(op.inputs[1]).reshape(4, 2)[[0, 3, 1, 2]]  # NHWC rows -> NCHW
        pads = np.concatenate([p[:, 0], p[:, 1]]).astype(np.int64)
        y = self.node("Pad", [self.names[x], self.init(pads, "pads")], "pad", mode="constant")
        self.emit(op, op.outputs[0], y, NCHW)

    def concat(self, op):
        axis = op.options["axis"]
        rank = len(self.shape(op.outputs[0]))
        axis = axis % rank
        layout = self.layout[op.inputs[0]]
        if any(self.layout[i] != layout for i in op.inputs):
            raise ValueError("CONCATENATION of tensors in different layouts")
        if layout == NCHW:
            axis = NHWC_TO_NCHW_AXIS[axis]
        y = self.node("Concat", [self.names[i] for i in op.inputs], "concat", axis=axis)
        self.emit(op, op.outputs[0], self.activation(y, op.options["activation"]), layout)

    def reshape(self, op):
        x = op.inputs[0]
        name = self.names[x]
        if self.layout[x] == NCHW:
            name = self.node("Transpose", [name], "to_nhwc", perm=[0, 2, 3, 1])
        target = self.shape(op.outputs[0])
        y = self.node("Reshape", [name, self.init(np.array(target, np.int64), "shape")], "reshape")
        if len(target) == 4:
            self.emit(op, op.outputs[0], self.node("Transpose", [y], "to_nchw", perm=[0, 3, 1, 2]), NCHW)
        else:
            self.emit(op, op.outputs[0], y, PLAIN)

    def dequantize(self, op):
        src = self.g.tensors[op.inputs[0]]
        if src.data is None:
            raise ValueError("DEQUANTIZE of a computed tensor is not supported")
        self.consts[op.outputs[0]] = src.data.astype(np.float32)

    # --- graph -----------------------------------------------------------
    def run(self):
        # The op table (tools/models/README.md describes each form).
        dispatch = {
            "CONV_2D": lambda op: self.conv(op, False),
            "DEPTHWISE_CONV_2D": lambda op: self.conv(op, True),
            "DEQUANTIZE": self.dequantize,
            "ADD": lambda op: self.binary(op, "Add"),
            "MUL": lambda op: self.binary(op, "Mul"),
            "RELU": lambda op: self.unary(op, "Relu"),
            "LOGISTIC": lambda op: self.unary(op, "Sigmoid"),
            "HARD_SWISH": self.hard_swish,
            "PRELU": self.prelu,
            "AVERAGE_POOL_2D": lambda op: self.pool(op, "AveragePool"),
            "MAX_POOL_2D": lambda op: self.pool(op, "MaxPool"),
            "MEAN": self.mean,
            "RESIZE_BILINEAR": self.resize,
            "PAD": self.pad,
            "CONCATENATION": self.concat,
            "RESHAPE": self.reshape,
            "Convolution2DTransposeBias": self.transpose_conv_bias,
        }
        if len(self.g.inputs) != 1 or len(self.g.outputs) != len(self.output_names):
            raise ValueError("unexpected number of graph inputs or outputs")
        (inp,) = self.g.inputs
        n, h, w, c = self.shape(inp)
        self.names[inp], self.layout[inp] = self.input_name, NCHW
        for op in self.g.operators:
            if op.kind not in dispatch:
                raise ValueError(f"operator {op.kind} has no ONNX form here")
            dispatch[op.kind](op)

        outputs = []
        for idx, name in zip(self.g.outputs, self.output_names):
            shape = list(self.shape(idx))
            if self.layout[idx] == NCHW:
                shape = [shape[0], shape[3], shape[1], shape[2]]
            self.nodes.append(helper.make_node("Identity", [self.names[idx]], [name], name=name))
            outputs.append(helper.make_tensor_value_info(name, TensorProto.FLOAT, shape))
        graph = helper.make_graph(
            self.nodes, "model",
            [helper.make_tensor_value_info(self.input_name, TensorProto.FLOAT, [n, c, h, w])],
            outputs, initializer=self.inits)
        model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)],
                                  producer_name=PRODUCER, producer_version=PRODUCER_VERSION)
        model.ir_version = IR_VERSION
        onnx.checker.check_model(model)
        return model


def convert(tflite_bytes, input_name, output_names):
    return Converter(tflite_reader.read(tflite_bytes), input_name, output_names).run()


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("tflite")
    ap.add_argument("onnx")
    ap.add_argument("--input", default="input")
    ap.add_argument("--outputs", nargs="+", required=True)
    args = ap.parse_args(argv)
    with open(args.tflite, "rb") as f:
        model = convert(f.read(), args.input, args.outputs)
    with open(args.onnx, "wb") as f:
        f.write(model.SerializeToString())


if __name__ == "__main__":
    main(sys.argv[1:])
