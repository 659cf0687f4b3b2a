#!/usr/bin/python3
"""Writes the model folders of the network runtime library (run by hand).

Trains two small dense networks on the handwritten digits that scikit-learn
ships (8x8 images, 0 background .. 16 ink):
  inception-v3/  "classifier": ten softmax outputs, labels "0".."9";
  gesture-mv1/   "binary": one sigmoid, "five" against the other digits.
Each folder also gets heldout.txt, digits kept out of training with the
outputs this script computes for them, for the library's tests.
ssdlite-mobilenet-v2-hands/ gets the detector file and its box priors;
ssd-mobilenet-v1/ gets its labels (the build copies the trained SSD-MobileNet
V1 face detector's weight manifest in as its model file, its weights beside it).

The library feeds a network the grey mean of each of 8x8 cells of its window,
feature = SCALE * grey + OFFSET; a digit drawn dark on white (ink 16 -> grey
0) gives the digit's own values over 16.

Usage: tools/make_models.py [OUTPUT_DIR]   (default: ../models)
Needs python3-sklearn (Debian), hence the system interpreter.
"""
import os
import struct
import sys

import numpy as np
from sklearn.datasets import load_digits
from sklearn.model_selection import train_test_split
from sklearn.neural_network import MLPClassifier

FORMAT_VERSION = 1
KIND_DENSE, KIND_SKIN_DETECTOR = 1, 2
ACT_LINEAR, ACT_RELU, ACT_SOFTMAX, ACT_SIGMOID = 0, 1, 2, 3
GRID = 8
SCALE = np.float32(-1.0 / 255.0)
OFFSET = np.float32(1.0)
HIDDEN = 32
SEED = 7


def greys_of(digits):
    """Ink 0..16 -> the grey byte of a dark-on-white card."""
    return np.rint(255.0 - digits * (255.0 / 16.0)).astype(np.uint8)


def features_of(greys):
    return SCALE * greys.astype(np.float32) + OFFSET


def dense_file(layers):
    """layers: list of (weights [outputs x inputs], biases, activation)."""
    out = bytearray(b"KYNN")
    out += struct.pack("<II", FORMAT_VERSION, KIND_DENSE)
    out += struct.pack("<Iff I".replace(" ", ""), GRID, float(SCALE), float(OFFSET), len(layers))
    for w, b, act in layers:
        w = np.ascontiguousarray(w, dtype="<f4")
        b = np.ascontiguousarray(b, dtype="<f4")
        out += struct.pack("<II", w.shape[0], act)
        out += w.tobytes() + b.tobytes()
    return bytes(out)


def layers_of(mlp, last_activation):
    layers = []
    for i, (w, b) in enumerate(zip(mlp.coefs_, mlp.intercepts_)):
        act = ACT_RELU if i + 1 < len(mlp.coefs_) else last_activation
        layers.append((w.T.astype(np.float32), b.astype(np.float32), act))
    return layers


def forward(layers, x):
    """The library's forward pass, in float32."""
    a = x.astype(np.float32)
    for w, b, act in layers:
        a = a @ w.T + b
        if act == ACT_RELU:
            a = np.maximum(a, np.float32(0))
        elif act == ACT_SIGMOID:
            a = np.float32(1) / (np.float32(1) + np.exp(-a))
        elif act == ACT_SOFTMAX:
            a = np.exp(a - a.max(axis=1, keepdims=True))
            a = a / a.sum(axis=1, keepdims=True)
        a = a.astype(np.float32)
    return a


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    mode = "wb" if isinstance(data, bytes) else "w"
    with open(path, mode) as f:
        f.write(data)


def heldout_text(labels, greys, outputs):
    lines = ["# label, 64 grey bytes (8x8, row by row), the network's outputs"]
    for label, g, o in zip(labels, greys, outputs):
        lines.append(" ".join([str(int(label))] + [str(int(v)) for v in g] + ["%.9g" % v for v in o]))
    return "\n".join(lines) + "\n"


def train(x, y, seed):
    mlp = MLPClassifier(hidden_layer_sizes=(HIDDEN,), activation="relu", alpha=1e-3,
                        max_iter=2000, random_state=seed)
    return mlp.fit(x, y)


def priors():
    """Square-ish priors on a grid: three sizes, centres every 1/20."""
    out = []
    for size in (0.2, 0.3, 0.45):
        steps = np.arange(size / 2, 1.0 - size / 2 + 1e-6, 0.05)
        for cy in steps:
            for cx in steps:
                out.append((cx, cy, size, size))
    data = bytearray(b"KYBP") + struct.pack("<II", FORMAT_VERSION, len(out))
    for p in out:
        data += struct.pack("<ffff", *p)
    return bytes(data)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "models")
    digits = load_digits()
    greys = greys_of(digits.data)
    x = features_of(greys)
    y = digits.target
    x_tr, x_te, y_tr, y_te, g_tr, g_te = train_test_split(
        x, y, greys, test_size=0.2, stratify=y, random_state=SEED)

    clf = train(x_tr, y_tr, SEED)
    clf_layers = layers_of(clf, ACT_SOFTMAX)
    out_te = forward(clf_layers, x_te)
    assert np.allclose(out_te, clf.predict_proba(x_te), atol=1e-4)
    acc = float((out_te.argmax(axis=1) == y_te).mean())
    print("classifier: held-out accuracy %.4f on %d digits" % (acc, len(y_te)))
    folder = os.path.join(root, "inception-v3")
    write(os.path.join(folder, "model.dlc"), dense_file(clf_layers))
    write(os.path.join(folder, "labels.txt"), "".join("%d\n" % d for d in range(10)))
    write(os.path.join(folder, "heldout.txt"), heldout_text(y_te, g_te, out_te))

    five = train(x_tr, (y_tr == 5).astype(int), SEED)
    five_layers = layers_of(five, ACT_SIGMOID)
    five_te = forward(five_layers, x_te)
    assert np.allclose(five_te[:, 0], five.predict_proba(x_te)[:, 1], atol=1e-4)
    acc = float(((five_te[:, 0] >= 0.5) == (y_te == 5)).mean())
    print("binary: held-out accuracy %.4f" % acc)
    folder = os.path.join(root, "gesture-mv1")
    write(os.path.join(folder, "model_v2.dlc"), dense_file(five_layers))
    write(os.path.join(folder, "labels.txt"), "five\n")
    write(os.path.join(folder, "heldout.txt"), heldout_text(y_te, g_te, five_te))

    folder = os.path.join(root, "ssdlite-mobilenet-v2-hands")
    write(os.path.join(folder, "model.dlc"),
          bytes(b"KYNN" + struct.pack("<II", FORMAT_VERSION, KIND_SKIN_DETECTOR)))
    write(os.path.join(folder, "box_priors.dat"), priors())
    write(os.path.join(folder, "labels.txt"), "hand\n")

    write(os.path.join(root, "ssd-mobilenet-v1", "labels.txt"), "face\n")


if __name__ == "__main__":
    main()
