"""Reads the parts of a TFLite flatbuffer the converter needs.

The field slots below follow TensorFlow Lite's public schema.fbs
(tensorflow/lite/schema/schema.fbs, Apache-2.0); each table's fields are
numbered in declaration order, a union taking two slots (type, value).
Only the python3-flatbuffers runtime is used: no generated code.
"""

from dataclasses import dataclass, field

import flatbuffers
import numpy as np
from flatbuffers import number_types as nt

# BuiltinOperator values used by the MediaPipe models.
BUILTIN = {
    0: "ADD", 1: "AVERAGE_POOL_2D", 2: "CONCATENATION", 3: "CONV_2D",
    4: "DEPTHWISE_CONV_2D", 6: "DEQUANTIZE", 14: "LOGISTIC",
    17: "MAX_POOL_2D", 18: "MUL", 19: "RELU", 21: "RELU6", 22: "RESHAPE",
    23: "RESIZE_BILINEAR", 32: "CUSTOM", 34: "PAD", 40: "MEAN", 54: "PRELU",
    117: "HARD_SWISH",
}

TENSOR_TYPES = {0: np.float32, 1: np.float16, 2: np.int32, 3: np.uint8,
                4: np.int64, 9: np.int8}

ACTIVATIONS = {0: "NONE", 1: "RELU", 2: "RELU_N1_TO_1", 3: "RELU6"}
PADDINGS = {0: "SAME", 1: "VALID"}

# Option tables: field name -> (slot, flatbuffers number type, default).
_I32 = nt.Int32Flags
_I8 = nt.Int8Flags
_BOOL = nt.BoolFlags
OPTION_FIELDS = {
    "CONV_2D": {"padding": (0, _I8, 0), "stride_w": (1, _I32, 0),
                "stride_h": (2, _I32, 0), "activation": (3, _I8, 0),
                "dilation_w": (4, _I32, 1), "dilation_h": (5, _I32, 1)},
    "DEPTHWISE_CONV_2D": {"padding": (0, _I8, 0), "stride_w": (1, _I32, 0),
                          "stride_h": (2, _I32, 0),
                          "depth_multiplier": (3, _I32, 0),
                          "activation": (4, _I8, 0),
                          "dilation_w": (5, _I32, 1),
                          "dilation_h": (6, _I32, 1)},
    "AVERAGE_POOL_2D": {"padding": (0, _I8, 0), "stride_w": (1, _I32, 0),
                        "stride_h": (2, _I32, 0), "filter_w": (3, _I32, 0),
                        "filter_h": (4, _I32, 0), "activation": (5, _I8, 0)},
    "MAX_POOL_2D": {"padding": (0, _I8, 0), "stride_w": (1, _I32, 0),
                    "stride_h": (2, _I32, 0), "filter_w": (3, _I32, 0),
                    "filter_h": (4, _I32, 0), "activation": (5, _I8, 0)},
    "ADD": {"activation": (0, _I8, 0)},
    "MUL": {"activation": (0, _I8, 0)},
    "CONCATENATION": {"axis": (0, _I32, 0), "activation": (1, _I8, 0)},
    "RESIZE_BILINEAR": {"align_corners": (2, _BOOL, False),
                        "half_pixel_centers": (3, _BOOL, False)},
    "MEAN": {"keep_dims": (0, _BOOL, False)},
}


@dataclass
class Tensor:
    index: int
    name: str
    shape: tuple
    dtype: type
    data: np.ndarray = None  # constant contents, None for activations


@dataclass
class Operator:
    kind: str            # BUILTIN name, or the custom op's name
    inputs: list         # tensor indices; -1 marks an absent optional input
    outputs: list
    options: dict = field(default_factory=dict)
    custom_options: bytes = b""


@dataclass
class Graph:
    tensors: list
    operators: list
    inputs: list
    outputs: list


class _Table:
    def __init__(self, buf, pos):
        self.t = flatbuffers.table.Table(buf, pos)

    def _off(self, slot):
        return self.t.Offset(4 + 2 * slot)

    def scalar(self, slot, flags, default):
        o = self._off(slot)
        return self.t.Get(flags, o + self.t.Pos) if o else default

    def table(self, slot):
        o = self._off(slot)
        return _Table(self.t.Bytes, self.t.Indirect(o + self.t.Pos)) if o else None

    def string(self, slot):
        o = self._off(slot)
        return self.t.String(o + self.t.Pos).decode() if o else ""

    def vector_len(self, slot):
        o = self._off(slot)
        return self.t.VectorLen(o) if o else 0

    def tables(self, slot):
        o = self._off(slot)
        if not o:
            return []
        start = self.t.Vector(o)
        return [_Table(self.t.Bytes, self.t.Indirect(start + 4 * i))
                for i in range(self.t.VectorLen(o))]

    def numbers(self, slot, dtype):
        o = self._off(slot)
        if not o:
            return np.zeros(0, dtype)
        start, n = self.t.Vector(o), self.t.VectorLen(o)
        return np.frombuffer(bytes(self.t.Bytes[start:start + n * np.dtype(dtype).itemsize]),
                             dtype=np.dtype(dtype).newbyteorder("<"))


def _opcode_name(code):
    builtin = max(code.scalar(0, _I8, 0), code.scalar(3, _I32, 0))
    if builtin == 32:
        return code.string(1)
    if builtin not in BUILTIN:
        raise ValueError(f"unsupported TFLite builtin operator {builtin}")
    return BUILTIN[builtin]


def _options(kind, op):
    fields = OPTION_FIELDS.get(kind)
    if fields is None:
        return {}
    table = op.table(4)
    out = {}
    for name, (slot, flags, default) in fields.items():
        out[name] = table.scalar(slot, flags, default) if table else default
    if "padding" in out:
        out["padding"] = PADDINGS[out["padding"]]
    if "activation" in out:
        out["activation"] = ACTIVATIONS[out["activation"]]
    return out


def read(data: bytes) -> Graph:
    """Parses the first subgraph of a TFLite model held in `data`."""
    if len(data) < 8 or data[4:8] != b"TFL3":
        raise ValueError("not a TFLite flatbuffer (no TFL3 identifier)")
    buf = bytearray(data)
    model = _Table(buf, flatbuffers.encode.Get(nt.UOffsetTFlags.packer_type, buf, 0))
    codes = [_opcode_name(c) for c in model.tables(1)]
    buffers = model.tables(4)
    sub = model.tables(2)[0]

    tensors = []
    for i, t in enumerate(sub.tables(0)):
        shape = tuple(int(v) for v in t.numbers(0, np.int32))
        dtype = TENSOR_TYPES[t.scalar(1, _I8, 0)]
        bidx = t.scalar(2, nt.Uint32Flags, 0)
        raw = buffers[bidx].numbers(0, np.uint8) if bidx < len(buffers) else None
        data_arr = None
        if raw is not None and raw.size:
            data_arr = np.frombuffer(raw.tobytes(), dtype=np.dtype(dtype).newbyteorder("<"))
            data_arr = data_arr.astype(np.dtype(dtype)).reshape(shape)
        tensors.append(Tensor(i, t.string(3), shape, dtype, data_arr))

    operators = []
    for op in sub.tables(3):
        kind = codes[op.scalar(0, nt.Uint32Flags, 0)]
        ins = [int(v) for v in op.numbers(1, np.int32)]
        outs = [int(v) for v in op.numbers(2, np.int32)]
        custom = op.numbers(5, np.uint8).tobytes()
        operators.append(Operator(kind, ins, outs, _options(kind, op), custom))

    return Graph(tensors, operators,
                 [int(v) for v in sub.numbers(1, np.int32)],
                 [int(v) for v in sub.numbers(2, np.int32)])
