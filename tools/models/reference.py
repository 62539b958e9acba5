"""A float64 numpy interpreter of the TFLite ops the MediaPipe models use.

It runs the TFLite graph as TFLite defines it (NHWC, TF "same" padding,
half-pixel bilinear resize) and shares nothing with the converter but the
flatbuffer reader, so it is an independent reference for the ONNX models.
"""

import struct

import numpy as np

import tflite_reader


def same_pads(size, kernel, stride, dilation=1):
    """TF "same" padding of one axis, (before, after), written here again so
    that the reference shares no arithmetic with the converter."""
    out = (size + stride - 1) // stride
    needed = (out - 1) * stride + (kernel - 1) * dilation + 1 - size
    needed = needed if needed > 0 else 0
    before = needed // 2
    return before, needed - before


def _pad_spatial(x, opts, kh, kw, value=0.0):
    if opts["padding"] == "VALID":
        return x
    top, bottom = same_pads(x.shape[1], kh, opts["stride_h"], opts.get("dilation_h", 1))
    left, right = same_pads(x.shape[2], kw, opts["stride_w"], opts.get("dilation_w", 1))
    return np.pad(x, ((0, 0), (top, bottom), (left, right), (0, 0)), constant_values=value)


def _windows(x, kh, kw, sh, sw, dh=1, dw=1):
    """Patches [N, OH, OW, KH, KW, C] of an already padded NHWC tensor."""
    n, h, w, c = x.shape
    oh = (h - ((kh - 1) * dh + 1)) // sh + 1
    ow = (w - ((kw - 1) * dw + 1)) // sw + 1
    out = np.empty((n, oh, ow, kh, kw, c), x.dtype)
    for i in range(kh):
        for j in range(kw):
            out[:, :, :, i, j, :] = x[:, i * dh:i * dh + sh * oh:sh, j * dw:j * dw + sw * ow:sw, :][:, :oh, :ow]
    return out


def _activation(x, kind):
    if kind == "NONE":
        return x
    if kind == "RELU":
        return np.maximum(x, 0)
    if kind == "RELU6":
        return np.clip(x, 0, 6)
    raise ValueError(kind)


def conv2d(x, w, b, o):
    kh, kw = w.shape[1:3]
    p = _windows(_pad_spatial(x, o, kh, kw), kh, kw, o["stride_h"], o["stride_w"], o["dilation_h"], o["dilation_w"])
    return _activation(np.einsum("nyxijc,oijc->nyxo", p, w, optimize=True) + b, o["activation"])


def depthwise(x, w, b, o):
    kh, kw = w.shape[1:3]
    p = _windows(_pad_spatial(x, o, kh, kw), kh, kw, o["stride_h"], o["stride_w"], o["dilation_h"], o["dilation_w"])
    return _activation(np.einsum("nyxijc,ijc->nyxc", p, w[0], optimize=True) + b, o["activation"])


def pool(x, o, reduce):
    kh, kw = o["filter_h"], o["filter_w"]
    if reduce is np.max:
        p = _windows(_pad_spatial(x, o, kh, kw, -np.inf), kh, kw, o["stride_h"], o["stride_w"])
        return _activation(p.max(axis=(3, 4)), o["activation"])
    if o["padding"] != "VALID":
        raise ValueError("average pooling with padding is not used by these models")
    p = _windows(x, kh, kw, o["stride_h"], o["stride_w"])
    return _activation(p.mean(axis=(3, 4)), o["activation"])


def resize_bilinear_half_pixel(x, oh, ow):
    n, h, w, c = x.shape

    def axis(out_size, in_size):
        src = (np.arange(out_size) + 0.5) * (in_size / out_size) - 0.5
        src = np.clip(src, 0, None)
        lo = np.floor(src).astype(int)
        hi = np.minimum(lo + 1, in_size - 1)
        lo = np.minimum(lo, in_size - 1)
        return lo, hi, src - lo

    y0, y1, fy = axis(oh, h)
    x0, x1, fx = axis(ow, w)
    top = x[:, y0] * (1 - fy)[None, :, None, None] + x[:, y1] * fy[None, :, None, None]
    return top[:, :, x0] * (1 - fx)[None, None, :, None] + top[:, :, x1] * fx[None, None, :, None]


def transpose_conv_bias(x, w, b, custom):
    padding, sw, sh = struct.unpack("<iii", custom[:12])
    o_ch, kh, kw, _ = w.shape
    n, h, wd, _ = x.shape
    full = np.zeros((n, (h - 1) * sh + kh, (wd - 1) * sw + kw, o_ch))
    for i in range(kh):
        for j in range(kw):
            full[:, i:i + sh * h:sh, j:j + sw * wd:sw, :] += np.einsum("nyxc,oc->nyxo", x, w[:, i, j, :])
    oh, ow = (h * sh, wd * sw) if padding == 1 else ((h - 1) * sh + kh, (wd - 1) * sw + kw)
    th, tw = full.shape[1] - oh, full.shape[2] - ow
    return full[:, th // 2:th // 2 + oh, tw // 2:tw // 2 + ow, :] + b


def run(graph, image_nhwc):
    """Runs `graph` on one NHWC input; returns the outputs in TFLite layout."""
    t = {}
    for i, tensor in enumerate(graph.tensors):
        if tensor.data is not None:
            t[i] = tensor.data.astype(np.float64) if tensor.data.dtype.kind == "f" else tensor.data
    (inp,) = graph.inputs
    t[inp] = np.asarray(image_nhwc, np.float64)
    for op in graph.operators:
        a = [t[i] if i >= 0 else None for i in op.inputs]
        o = op.options
        k = op.kind
        if k == "DEQUANTIZE":
            y = a[0].astype(np.float64)
        elif k == "CONV_2D":
            y = conv2d(a[0], a[1], a[2], o)
        elif k == "DEPTHWISE_CONV_2D":
            y = depthwise(a[0], a[1], a[2], o)
        elif k in ("ADD", "MUL"):
            y = _activation(a[0] + a[1] if k == "ADD" else a[0] * a[1], o["activation"])
        elif k == "RELU":
            y = np.maximum(a[0], 0)
        elif k == "LOGISTIC":
            y = 1 / (1 + np.exp(-a[0]))
        elif k == "HARD_SWISH":
            y = a[0] * np.clip(a[0] + 3, 0, 6) / 6
        elif k == "PRELU":
            y = np.where(a[0] >= 0, a[0], a[0] * a[1])
        elif k == "AVERAGE_POOL_2D":
            y = pool(a[0], o, np.mean)
        elif k == "MAX_POOL_2D":
            y = pool(a[0], o, np.max)
        elif k == "MEAN":
            y = a[0].mean(axis=tuple(int(v) for v in a[1].reshape(-1)), keepdims=o["keep_dims"])
        elif k == "RESIZE_BILINEAR":
            y = resize_bilinear_half_pixel(a[0], *[int(v) for v in a[1]])
        elif k == "PAD":
            y = np.pad(a[0], a[1].reshape(-1, 2).astype(int))
        elif k == "CONCATENATION":
            y = _activation(np.concatenate(a, axis=o["axis"]), o["activation"])
        elif k == "RESHAPE":
            y = a[0].reshape(graph.tensors[op.outputs[0]].shape)
        elif k == "Convolution2DTransposeBias":
            y = transpose_conv_bias(a[0], a[1], a[2], op.custom_options)
        else:
            raise ValueError(f"operator {k} is not interpreted")
        expected = graph.tensors[op.outputs[0]].shape
        if tuple(y.shape) != tuple(expected):
            raise ValueError(f"{k}: shape {y.shape}, the model says {expected}")
        t[op.outputs[0]] = y
    return [t[i] for i in graph.outputs]


def run_file(path, image_nhwc):
    with open(path, "rb") as f:
        return run(tflite_reader.read(f.read()), image_nhwc)
