"""The three hosts read their settings the same way: the same 0xRRGGBB halo
and the same reference picture give the same frame from the package, the
command line and the GStreamer element."""

import os
import shutil
import subprocess

import cv2
import numpy as np
import pytest

from conftest import BUILD, TOP, read_photo

HALO = "0x12A0FF"  # orange: red, green and blue all different


@pytest.fixture()
def scene(tmp_path, photos):
    """An empty scene, the same scene with a person in it, and a new background."""
    empty = photos["rocket_320x240"]
    person = empty.copy()
    person[40:240, 100:220] = photos["astronaut_320x240"][40:240, 100:220]
    files = {"empty": empty, "person": person, "source": photos["coffee_320x240"]}
    for name, image in files.items():
        cv2.imwrite(str(tmp_path / f"{name}.png"), image)
    return tmp_path, files


def by_package(files, reference=None):
    import quexal

    session = quexal.Session(320, 240, data=str(BUILD))
    session.snapshot(files["empty"] if reference is None else reference)
    session.set_background(files["source"])
    frame = files["person"].copy()
    session.background(frame, halo=int(HALO, 16))
    return frame


def by_command_line(folder):
    out = folder / "cli.png"
    subprocess.run([str(BUILD / "quexal"), "run", "background", str(folder / "person.png"),
                    str(out), "--source", str(folder / "source.png"), "--reference",
                    str(folder / "empty.png"), "--halo", HALO, "--top-down", "--quiet"],
                   check=True)
    return cv2.imread(str(out))


def by_element(folder):
    out = folder / "gst.png"
    pipeline = (f"filesrc location={folder / 'person.png'} ! pngdec ! videoconvert ! "
                "video/x-raw,format=BGR ! "
                f"quexalbackground reference={folder / 'empty.png'} "
                f"source={folder / 'source.png'} halo-colour={HALO} ! "
                f"videoconvert ! pngenc ! filesink location={out}")
    env = dict(os.environ, GST_PLUGIN_PATH=str(BUILD / "gst"), QUEXAL_DATA=str(BUILD))
    subprocess.run(["gst-launch-1.0", "-q", *pipeline.split()], check=True, env=env)
    return cv2.imread(str(out))


@pytest.mark.skipif(shutil.which("gst-launch-1.0") is None or not (BUILD / "quexal").exists(),
                    reason="needs the command-line host and gst-launch-1.0")
def test_the_same_halo_colour_gives_the_same_frame_on_every_host(scene):
    folder, files = scene
    package = by_package(files)
    halo_pixels = np.all(package == (0xFF, 0xA0, 0x12), axis=2).sum()
    assert halo_pixels > 50, "the halo was not drawn in the colour asked for"
    np.testing.assert_array_equal(by_command_line(folder), package)
    np.testing.assert_array_equal(by_element(folder), package)


@pytest.mark.skipif(shutil.which("gst-launch-1.0") is None or not (BUILD / "quexal").exists(),
                    reason="needs the command-line host and gst-launch-1.0")
def test_a_reference_of_another_size_is_stretched_alike(scene):
    folder, files = scene
    large = cv2.resize(files["empty"], (640, 480), interpolation=cv2.INTER_CUBIC)
    cv2.imwrite(str(folder / "empty.png"), large)
    stretched = cv2.resize(large, (320, 240), interpolation=cv2.INTER_AREA)
    package = by_package(files, reference=stretched)
    np.testing.assert_array_equal(by_command_line(folder), package)
    np.testing.assert_array_equal(by_element(folder), package)
