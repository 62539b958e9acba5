"""Checks the ONNX models run in OpenCV's DNN against an independent reference.

    check.py --models data/models --reference tests/data/models_reference.npz
        the vendored models against the committed reference outputs
    check.py --models data/models --cache DIR
        the vendored models against the float64 interpreter run on the pinned
        .tflite files fetched with npm (skipped, 77, when npm is unreachable)
    check.py --cache DIR --write-reference FILE
        writes the reference outputs the first form reads

The inputs are real photos from tests/data, turned into each model's input
the same way every time. The largest absolute difference is printed per
model; above TOLERANCE the check fails.
"""

import argparse
import os
import sys

import cv2
import numpy as np

import fetch
import models
import reference
import tflite_reader

TOLERANCE = 1e-3
HERE = os.path.dirname(os.path.abspath(__file__))
PHOTO_DIR = os.path.join(HERE, "..", "..", "tests", "data")
# Photo and the face square (x, y, side) the landmark model is given.
PHOTOS = (("astronaut_320x240.png", (62, 40, 136)),
          ("solvay_face_320x240.png", (70, 30, 180)))
# The reference file keeps about KEPT_VALUES of each output: every n-th
# value, n odd so that every column of a row-major output is visited.
KEPT_VALUES = 4096


def model_input(model, photo, face_square):
    bgr = cv2.imread(os.path.join(PHOTO_DIR, photo), cv2.IMREAD_COLOR)
    if bgr is None:
        raise FileNotFoundError(photo)
    if model.onnx == "face_landmark.onnx":
        x, y, side = face_square
        bgr = bgr[y:y + side, x:x + side]
    h, w = model.input_hw
    rgb = cv2.cvtColor(cv2.resize(bgr, (w, h), interpolation=cv2.INTER_AREA), cv2.COLOR_BGR2RGB)
    return rgb.astype(np.float32) / np.float32(255) * np.float32(model.scale) + np.float32(model.offset)


def kept(flat):
    stride = -(-flat.size // KEPT_VALUES) | 1
    return flat[::stride]


def onnx_outputs(path, model, x_hwc):
    net = cv2.dnn.readNetFromONNX(path)
    net.setInput(np.ascontiguousarray(x_hwc.transpose(2, 0, 1)[None]))
    names = list(model.outputs)
    # Each output holds one channel or one row per position, so its NCHW
    # form flattens in the same order as TFLite's NHWC form.
    return {n: o.reshape(-1).astype(np.float64) for n, o in zip(names, net.forward(names))}


def reference_outputs(tflites):
    ref = {}
    for m in models.MODELS:
        graph = tflite_reader.read(tflites[m.onnx])
        for photo, square in PHOTOS:
            outs = reference.run(graph, model_input(m, photo, square)[None])
            for name, out in zip(m.outputs, outs):
                ref[f"{m.onnx}/{photo}/{name}"] = out.reshape(-1)
    return ref


def compare(model_dir, ref, subsampled):
    worst_overall = 0.0
    for m in models.MODELS:
        worst = 0.0
        for photo, square in PHOTOS:
            got = onnx_outputs(os.path.join(model_dir, m.onnx), m, model_input(m, photo, square))
            for name in m.outputs:
                want = ref[f"{m.onnx}/{photo}/{name}"]
                have = kept(got[name]) if subsampled else got[name]
                if have.shape != want.shape:
                    raise ValueError(f"{m.onnx} {name}: {have.shape} values, reference has {want.shape}")
                worst = max(worst, float(np.abs(have - want).max()))
        size = os.path.getsize(os.path.join(model_dir, m.onnx))
        print(f"{m.onnx}: max abs difference {worst:.2e} ({size} bytes)")
        worst_overall = max(worst_overall, worst)
    if worst_overall > TOLERANCE:
        print(f"FAILED: difference {worst_overall:.2e} above {TOLERANCE:g}")
        return 1
    return 0


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--models", help="folder holding the .onnx files")
    ap.add_argument("--reference", help="committed reference outputs (.npz)")
    ap.add_argument("--cache", help="npm download folder: compute the reference from the .tflite files")
    ap.add_argument("--write-reference", help="write the reference outputs to this .npz")
    args = ap.parse_args(argv)
    cv2.setNumThreads(1)

    if args.reference:
        with np.load(args.reference) as npz:
            ref = {k: npz[k].astype(np.float64) for k in npz.files}
        return compare(args.models, ref, subsampled=True)
    if not args.cache:
        ap.error("give --reference or --cache")
    try:
        tflites = fetch.tflite_files(args.cache)
    except fetch.Unreachable as e:
        print(f"SKIPPED: the npm registry is not reachable ({e})")
        return fetch.SKIPPED
    ref = reference_outputs(tflites)
    if args.write_reference:
        small = {}
        for key, value in ref.items():
            small[key] = kept(value).astype(np.float32)
        # Stored float32: the rounding (< 1e-5 here) is far below TOLERANCE.
        np.savez_compressed(args.write_reference, **small)
    return compare(args.models, ref, subsampled=False) if args.models else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
