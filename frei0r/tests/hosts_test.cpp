// The plugins in real hosts: Debian's ffmpeg for every effect and mode at
// several sizes, MLT's melt and GStreamer's frei0r bridge, each compared
// byte for byte with the session API on the same frames.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "frei0r_support.h"

namespace quexal::frei0r_test {
namespace {

struct Case {
    std::string plugin;  // family
    std::string params;  // ffmpeg's filter_params: the values in order, '|' between
    bool scene;          // the background's clip rather than the face's
    SessionStep prepare, effect;
};

std::vector<Case> everyEffectAndMode(const std::string& folder, cv::Size size) {
    std::vector<Case> cases;
    for (const QxName& mode : names(NameList::ColourModes))
        cases.push_back(
            {"colour", mode.name, false, {}, [value = mode.value](Session& s, uint8_t* bgr) {
                 qx_process_color(s.handle(), bgr, value);
             }});
    for (const QxName& mode : names(NameList::LensModes))
        cases.push_back(
            {"lens", mode.name, false, {}, [value = mode.value](Session& s, uint8_t* bgr) {
                 qx_process_lens(s.handle(), bgr, value);
             }});
    cases.push_back({"fire", "", false, {}, [](Session& s, uint8_t* bgr) { s.fire(bgr); }});

    const std::string hat = sourcePath("data/masks/hat_200x190.png");
    auto picture = std::make_shared<cv::Mat>(cv::imread(hat, cv::IMREAD_UNCHANGED));
    cases.push_back({"mask", hat + "|hat|none|0.1", false,
                     [picture](Session& s, uint8_t*) {
                         s.setMaskPicture(picture->data, 200, 190, MaskKind::AboveFace);
                     },
                     [](Session& s, uint8_t* bgr) {
                         s.setMinFacePermille(100);
                         s.mask(bgr);
                     }});
    cases.push_back({"mask", "|nose|blur", false,
                     [](Session& s, uint8_t*) {
                         const cv::Mat clear = cv::Mat::zeros(90, 100, CV_8UC4);
                         s.setMaskPicture(clear.data, 100, 90, MaskKind::BelowEyes);
                     },
                     [](Session& s, uint8_t* bgr) { s.mask(bgr, MaskMode::BlurEyes); }});

    // The background: a source picture of another size, the first frame as
    // the empty scene, or a reference picture of the frame's size.
    const std::string rocket = sourcePath("data/sample/rocket_320x240.png");
    auto source = std::make_shared<cv::Mat>(cv::imread(rocket, cv::IMREAD_COLOR));
    const std::string reference = folder + "/reference.png";
    cv::Mat empty;
    cv::cvtColor(sceneClip(size, 1)[0], empty, cv::COLOR_BGRA2BGR);
    cv::imwrite(reference, empty);
    cases.push_back(
        {"background", rocket + "|0|0x00FF00|0.8|y", true,
         [source, size](Session& s, uint8_t* bgr) {
             s.snapshot(bgr, size.width, size.height);
             s.setBackgroundPicture(source->data, source->cols, source->rows);
             s.setExposureCompensation(true);
         },
         [](Session& s, uint8_t* bgr) { s.background(bgr, qx_halo_color(0x00FF00), 80); }});
    cases.push_back({"background", rocket + "|0||0|n|" + reference, true,
                     [source, empty](Session& s, uint8_t*) {
                         s.snapshot(empty.data, empty.cols, empty.rows);
                         s.setBackgroundPicture(source->data, source->cols, source->rows);
                     },
                     [](Session& s, uint8_t* bgr) { s.background(bgr); }});
    // The person model and the library's blur: no empty scene, no source.
    cases.push_back({"background", "|0.5||0|n||person", true,
                     [](Session& s, uint8_t*) {
                         qx_set_option(s.handle(), "segmentation", QX_SEGMENTATION_PERSON);
                         qx_set_bkg_blur(s.handle(), 50);
                     },
                     [](Session& s, uint8_t* bgr) { s.background(bgr); }});
    return cases;
}

// Runs ffmpeg with `filters` on a raw BGRA file, into out.bgra beside it.
Clip throughFfmpeg(const std::string& folder, const std::string& input, cv::Size size,
                   const std::string& filters) {
    std::string errors;
    const std::string out = folder + "/out.bgra";
    const int status =
        runHost("ffmpeg -nostdin -hide_banner -loglevel error -y -f rawvideo -pix_fmt bgra -s " +
                    std::to_string(size.width) + "x" + std::to_string(size.height) + " -r 25 -i '" +
                    input + "' -vf \"" + filters + "\" -f rawvideo -pix_fmt bgra '" + out + "'",
                &errors);
    EXPECT_EQ(status, 0) << errors;
    EXPECT_EQ(errors, "");
    return readRaw(out, size);
}

std::string frei0rFilter(const std::string& plugin, const std::string& params) {
    return "frei0r=filter_name=quexal_" + plugin +
           (params.empty() ? "" : ":filter_params='" + params + "'");
}

// ffmpeg reads and writes raw BGRA, so nothing lossy comes between. Widths
// a multiple of 16 (and not of 32): ffmpeg hands the plugin rows padded to
// 64 bytes otherwise.
TEST(Ffmpeg, EveryEffectAndModeEqualsTheSessionApi) {
    for (const cv::Size size : {cv::Size(320, 240), cv::Size(400, 300)}) {
        const std::string folder = workFolder("ffmpeg_" + std::to_string(size.width));
        const Clip faces = faceClip(size, 4), scene = sceneClip(size, 4);
        writeRaw(folder + "/faces.bgra", faces);
        writeRaw(folder + "/scene.bgra", scene);
        for (const Case& c : everyEffectAndMode(folder, size)) {
            SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " " +
                         c.plugin + " " + c.params);
            const Clip& clip = c.scene ? scene : faces;
            const Clip out =
                throughFfmpeg(folder, folder + (c.scene ? "/scene.bgra" : "/faces.bgra"), size,
                              frei0rFilter(c.plugin, c.params));
            const Clip expected = throughSession(clip, c.prepare, c.effect);
            EXPECT_EQ(firstDifference(out, expected), -1);
            EXPECT_NE(firstDifference(expected, clip), -1) << "the case changes nothing";
        }
    }
}

// Other widths, the README's way: padded on the right to a multiple of 16
// for the plugin, and cropped back.
TEST(Ffmpeg, OtherWidthsThroughPadAndCrop) {
    for (const cv::Size size : {cv::Size(200, 152), cv::Size(190, 142)}) {
        SCOPED_TRACE(size.width);
        const std::string folder = workFolder("ffmpeg_pad_" + std::to_string(size.width));
        const Clip faces = faceClip(size, 3);
        writeRaw(folder + "/faces.bgra", faces);
        const int padded = (size.width + 15) / 16 * 16;
        const Clip out =
            throughFfmpeg(folder, folder + "/faces.bgra", size,
                          "pad=" + std::to_string(padded) + ":ih," + frei0rFilter("lens", "bulge") +
                              ",crop=" + std::to_string(size.width) + ":ih:0:0");
        Clip wide;
        for (const cv::Mat& frame : faces) {
            cv::Mat canvas(size.height, padded, CV_8UC4, cv::Scalar(0, 0, 0, 255));
            frame.copyTo(canvas(cv::Rect(cv::Point(), size)));
            wide.push_back(canvas);
        }
        Clip expected;
        for (const cv::Mat& frame :
             throughSession(wide, {}, [](Session&s, uint8_t*bgr) { s.lens(bgr, Lens::Bulge); }))
            expected.push_back(frame(cv::Rect(cv::Point(), size)).clone());
        EXPECT_EQ(firstDifference(out, expected), -1);
    }
}

// melt (MLT, behind Kdenlive and Shotcut) applying frei0r.quexal_lens, on a
// profile of the picture's own size so that MLT scales nothing.
TEST(Melt, AppliesTheLensByName) {
    if (const char* preload = std::getenv("QUEXAL_HOST_PRELOAD"); preload && *preload)
        GTEST_SKIP() << "melt 7.12 hangs with the sanitizer runtime preloaded, with or without "
                        "these plugins";
    const std::string folder = workFolder("melt");
    const cv::Size size(320, 240);
    // (melt 7.12 crashes on a profile without a description.)
    std::ofstream(folder + "/profile")
        << "description=320x240\nwidth=320\nheight=240\nprogressive=1\n"
           "sample_aspect_num=1\nsample_aspect_den=1\n"
           "display_aspect_num=4\ndisplay_aspect_den=3\n"
           "frame_rate_num=25\nframe_rate_den=1\ncolorspace=601\n";
    const Clip faces = faceClip(size, 1);
    cv::Mat bgr;
    cv::cvtColor(faces[0], bgr, cv::COLOR_BGRA2BGR);
    cv::imwrite(folder + "/face.png", bgr);
    std::string errors;
    const int status = runHost("melt -quiet -profile '" + folder + "/profile' '" + folder +
                                   "/face.png' out=2 -filter frei0r.quexal_lens mode=magnify "
                                   "-consumer avformat:'" +
                                   folder + "/out.bgra' f=rawvideo pix_fmt=bgra",
                               &errors);
    ASSERT_EQ(status, 0) << errors;
    const Clip out = readRaw(folder + "/out.bgra", size);
    ASSERT_EQ(out.size(), 3u) << errors;
    cv::Mat opaque;
    cv::cvtColor(bgr, opaque, cv::COLOR_BGR2BGRA);
    const Clip expected = throughSession(
        {opaque}, {}, [](Session& s, uint8_t* frame) { s.lens(frame, Lens::Magnify); });
    for (const cv::Mat& frame : out) EXPECT_EQ(cv::norm(frame, expected[0], cv::NORM_INF), 0);
}

// GStreamer's frei0r bridge makes an element of each plugin, its settings
// properties (set here before the pipeline starts: see the README).
TEST(GstFrei0r, BridgeElementsEqualTheSessionApi) {
    const std::string folder = workFolder("gst");
    const cv::Size size(200, 152);
    const Clip faces = faceClip(size, 3);
    writeRaw(folder + "/faces.bgra", faces);
    std::string errors;
    const int status = runHost(
        "GST_REGISTRY='" + folder + "/registry.bin' gst-launch-1.0 -q filesrc location='" + folder +
            "/faces.bgra' ! rawvideoparse format=bgra width=200 height=152 framerate=25/1"
            " ! frei0r-filter-quexal-colour mode=softgrey ! frei0r-filter-quexal-lens mode=swirl"
            " ! filesink location='" +
            folder + "/out.bgra'",
        &errors);
    ASSERT_EQ(status, 0) << errors;
    const Clip expected = throughSession(
        faces, {}, [](Session& s, uint8_t* bgr) { s.colour(bgr, Colour::SoftGrey); });
    const Clip twice =
        throughSession(expected, {}, [](Session& s, uint8_t* bgr) { s.lens(bgr, Lens::Swirl); });
    EXPECT_EQ(firstDifference(readRaw(folder + "/out.bgra", size), twice), -1);
}

}  // namespace
}  // namespace quexal::frei0r_test
