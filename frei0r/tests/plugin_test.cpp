// The plugins driven in-process through their frei0r entry points, as a
// host drives them: what they say about themselves, when settings apply,
// and what a bad setting does.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

extern "C" {
#include <frei0r.h>
}

#include "frei0r_support.h"

namespace quexal::frei0r_test {
namespace {

// Runs `clip` through one instance; `between(i)` may change settings
// before frame i.
Clip throughPlugin(const Plugin& plugin, void* instance, const Clip& clip,
                   const std::function<void(int)>& between = {}) {
    Clip out;
    for (std::size_t i = 0; i < clip.size(); ++i) {
        if (between) between(static_cast<int>(i));
        cv::Mat frame(clip[i].size(), CV_8UC4, cv::Scalar::all(1));
        plugin.update(instance, clip[i].data, frame.data);
        out.push_back(frame);
    }
    return out;
}

std::string joined(std::initializer_list<const char*> parts) {
    std::string text;
    for (const char* part : parts) text += std::string(text.empty() ? "" : ", ") + part;
    return text;
}

TEST(Frei0rPlugins, DescribeThemselvesWithTheLibrarysNames) {
    struct Expected {
        const char* family;
        std::vector<std::pair<const char*, int>> params;
        int namesList;  // the list the first parameter's explanation shows, or 0
    };
    const Expected plugins[] = {
        {"colour", {{"mode", F0R_PARAM_STRING}}, QX_NAMES_COLOR_MODES},
        {"lens", {{"mode", F0R_PARAM_STRING}}, QX_NAMES_LENS_MODES},
        {"fire", {}, 0},
        {"mask",
         {{"picture", F0R_PARAM_STRING},
          {"kind", F0R_PARAM_STRING},
          {"eyes", F0R_PARAM_STRING},
          {"min_face", F0R_PARAM_DOUBLE},
          {"face_detector", F0R_PARAM_STRING},
          {"max_faces", F0R_PARAM_DOUBLE}},
         0},
        {"background",
         {{"source", F0R_PARAM_STRING},
          {"blur", F0R_PARAM_DOUBLE},
          {"halo", F0R_PARAM_STRING},
          {"cut_line", F0R_PARAM_DOUBLE},
          {"exposure_compensation", F0R_PARAM_BOOL},
          {"reference", F0R_PARAM_STRING},
          {"segmentation", F0R_PARAM_STRING}},
         0},
    };
    for (const Expected& expected : plugins) {
        SCOPED_TRACE(expected.family);
        const Plugin plugin(expected.family);
        const Plugin::Info info = plugin.info();
        EXPECT_EQ(info.name, std::string("quexal_") + expected.family);
        EXPECT_EQ(info.type, F0R_PLUGIN_TYPE_FILTER);
        EXPECT_EQ(info.colorModel, F0R_COLOR_MODEL_BGRA8888);
        EXPECT_FALSE(info.explanation.empty());
        ASSERT_EQ(info.numParams, static_cast<int>(expected.params.size()));
        for (int i = 0; i < info.numParams; ++i) {
            const Plugin::Param param = plugin.param(i);
            EXPECT_EQ(param.name, expected.params[i].first);
            EXPECT_EQ(param.type, expected.params[i].second) << param.name;
            EXPECT_FALSE(param.explanation.empty()) << param.name;
        }
        if (expected.namesList == 0) continue;
        // Every name the library has for the list, and its first as the default.
        void* instance = plugin.construct(64, 48);
        int32_t count = 0;
        const QxName* names = qx_names(expected.namesList, &count);
        for (int32_t i = 0; i < count; ++i)
            EXPECT_NE(plugin.param(0).explanation.find(names[i].name), std::string::npos);
        EXPECT_EQ(plugin.text(instance, 0), names[0].name);
        plugin.destruct(instance);
    }
    // The mask's lists too.
    const Plugin mask("mask");
    EXPECT_NE(mask.param(1).explanation.find(joined({"hat", "glasses", "nose", "eyes", "wide"})),
              std::string::npos);
    EXPECT_NE(mask.param(2).explanation.find(joined({"none", "pixelate", "blur"})),
              std::string::npos);
    EXPECT_NE(mask.param(4).explanation.find(joined({"cascades", "neural"})), std::string::npos);
    EXPECT_NE(mask.param(5).explanation.find("(1..8)"), std::string::npos);
}

// A change applies from the next frame; instances at two sizes side by side
// in one process each have a session of their own; the alpha is kept.
TEST(Frei0rPlugins, SettingsApplyFromTheNextFrameInEachInstance) {
    const Plugin lens("lens");
    for (const cv::Size size : {cv::Size(320, 240), cv::Size(190, 142)}) {
        SCOPED_TRACE(size.width);
        const Clip clip = faceClip(size, 4);
        void* instance = lens.construct(size.width, size.height);
        lens.set(instance, 0, std::string("bulge"));
        const Clip out = throughPlugin(lens, instance, clip, [&](int i) {
            if (i == 2) lens.set(instance, 0, std::string("Pinch"));  // names in any case
        });
        lens.destruct(instance);
        const Clip expected = throughSession(clip, {}, [n = 0](Session& s, uint8_t* bgr) mutable {
            s.lens(bgr, n++ < 2 ? Lens::Bulge : Lens::Pinch);
        });
        EXPECT_EQ(firstDifference(out, expected), -1);
    }
    // Flames are a state of each stream: two instances fed alike stay alike.
    const Plugin fire("fire");
    const Clip clip = faceClip({160, 120}, 3);
    void* first = fire.construct(160, 120);
    void* second = fire.construct(160, 120);
    const Clip a = throughPlugin(fire, first, clip);
    const Clip b = throughPlugin(fire, second, clip);
    fire.destruct(first);
    fire.destruct(second);
    EXPECT_EQ(firstDifference(a, b), -1);
    EXPECT_EQ(
        firstDifference(a, throughSession(clip, {}, [](Session& s, uint8_t* bgr) { s.fire(bgr); })),
        -1);
}

// A bad setting leaves the frames as they came and is told once on stderr,
// however often the host sets it again (MLT sets every parameter every
// frame); putting it right brings the effect back.
TEST(Frei0rPlugins, BadSettingsPassFramesUnchangedAndAreToldOnce) {
    struct Bad {
        const char* family;
        int index;
        std::string text;
        double number;
        const char* told;  // a piece of the line on stderr
    };
    const std::string missing = workFolder("bad_settings") + "/no_such.png";
    const Bad cases[] = {
        {"colour", 0, "purple", 0, "purple"},
        {"lens", 0, "", 0, "unknown mode"},
        {"mask", 0, missing, 0, "no_such.png"},
        {"mask", 0, sourcePath("CMakeLists.txt"), 0, "not a picture"},
        {"mask", 0, sourcePath("data/masks/eye_mask_100x90.png"), 0, "takes 200x190"},
        {"mask", 1, "helmet", 0, "helmet"},
        {"mask", 3, "", 1.5, "min_face"},
        {"background", 0, missing, 0, "no_such.png"},
        {"background", 2, "teal", 0, "teal"},
        {"background", 3, "", -0.2, "cut_line"},
        {"background", 5, missing, 0, "reference"},
    };
    const Clip clip = faceClip({96, 64}, 3);
    for (const Bad& bad : cases) {
        SCOPED_TRACE(std::string(bad.family) + " " + std::to_string(bad.index) + " " + bad.text);
        const Plugin plugin(bad.family);
        void* instance = plugin.construct(96, 64);
        if (std::string(bad.family) == "background")
            plugin.set(instance, 0, sourcePath("data/sample/rocket_320x240.png"));
        testing::internal::CaptureStderr();
        const Clip out = throughPlugin(plugin, instance, clip, [&](int) {
            if (plugin.param(bad.index).type == F0R_PARAM_STRING)
                plugin.set(instance, bad.index, bad.text);
            else
                plugin.set(instance, bad.index, bad.number);
        });
        const std::string told = testing::internal::GetCapturedStderr();
        plugin.destruct(instance);
        EXPECT_EQ(firstDifference(out, clip), -1);
        EXPECT_NE(told.find(std::string("quexal_") + bad.family + ": "), std::string::npos) << told;
        EXPECT_NE(told.find(bad.told), std::string::npos) << told;
        EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
    }

    // Put right, the effect applies from the next frame, in place too.
    const Plugin colour("colour");
    void* instance = colour.construct(96, 64);
    colour.set(instance, 0, std::string("purple"));
    testing::internal::CaptureStderr();
    Clip out = throughPlugin(colour, instance, clip, [&](int i) {
        if (i == 1) colour.set(instance, 0, std::string("sepia"));
    });
    testing::internal::GetCapturedStderr();
    cv::Mat inPlace = clip[2].clone();
    colour.update(instance, inPlace.data, inPlace.data);
    colour.destruct(instance);
    const Clip expected = throughSession(clip, {}, [n = 0](Session& s, uint8_t* bgr) mutable {
        if (n++ > 0) s.colour(bgr, Colour::Sepia);
    });
    EXPECT_EQ(firstDifference(out, expected), -1);
    EXPECT_EQ(cv::norm(inPlace, expected[2], cv::NORM_INF), 0);
}

// The face mask draws the user's picture on a real face, and the eye band
// works without one; the background blurs the scene itself when asked.
TEST(Frei0rPlugins, MaskDrawsOnAFaceAndBackgroundBlurs) {
    const Clip faces = faceClip({320, 240}, 3);
    const Plugin mask("mask");
    void* instance = mask.construct(320, 240);
    mask.set(instance, 0, sourcePath("data/masks/glasses_200x190.png"));
    mask.set(instance, 1, std::string("glasses"));
    const Clip drawn = throughPlugin(mask, instance, faces);
    mask.destruct(instance);
    const cv::Mat picture =
        cv::imread(sourcePath("data/masks/glasses_200x190.png"), cv::IMREAD_UNCHANGED);
    const Clip expected = throughSession(
        faces,
        [&](Session& s, uint8_t*) {
            s.setMaskPicture(picture.data, 200, 190, MaskKind::OnFacePoint);
        },
        [](Session& s, uint8_t* bgr) { s.mask(bgr); });
    EXPECT_EQ(firstDifference(drawn, expected), -1);
    EXPECT_GT(cv::norm(drawn[2], faces[2], cv::NORM_L1), 0) << "nothing drawn on the face";

    // The neural detector, as the session's options give it.
    instance = mask.construct(320, 240);
    mask.set(instance, 0, sourcePath("data/masks/glasses_200x190.png"));
    mask.set(instance, 1, std::string("glasses"));
    mask.set(instance, 4, std::string("neural"));
    mask.set(instance, 5, 2.0);
    const Clip neural = throughPlugin(mask, instance, faces);
    mask.destruct(instance);
    const Clip neuralExpected = throughSession(
        faces,
        [&](Session& s, uint8_t*) {
            s.setMaskPicture(picture.data, 200, 190, MaskKind::OnFacePoint);
            s.setFaceDetector(FaceDetector::Neural);
            s.setMaxFaces(2);
        },
        [](Session& s, uint8_t* bgr) { s.mask(bgr); });
    EXPECT_EQ(firstDifference(neural, neuralExpected), -1);
    EXPECT_GT(cv::norm(neural[0], faces[0], cv::NORM_L1), 0) << "nothing drawn on the face";

    const Clip scene = sceneClip({160, 120}, 4);
    const Plugin background("background");
    Clip outputs[2];
    for (int blurred = 0; blurred < 2; ++blurred) {
        instance = background.construct(160, 120);
        background.set(instance, 0, sourcePath("data/sample/rocket_320x240.png"));
        background.set(instance, 1, blurred ? 0.6 : 0.0);
        outputs[blurred] = throughPlugin(background, instance, scene);
        background.destruct(instance);
    }
    EXPECT_GT(cv::norm(outputs[1][3], outputs[0][3], cv::NORM_L1), 0);
    EXPECT_GT(cv::norm(outputs[1][3], scene[3], cv::NORM_L1), 0);
}

}  // namespace
}  // namespace quexal::frei0r_test
