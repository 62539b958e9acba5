// The elements in real pipelines: every output frame must equal, byte for
// byte, what the library gives for the same input through a session.
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gtest/gtest.h>

#include "pipeline_support.h"

namespace gsttest {
namespace {

// 321 BGR pixels take 963 bytes, and GStreamer rounds each packed BGR row up to a multiple of
// four, so every row ends in one padding byte and the stride is not width times three.
constexpr int kOddWidth = 321;  // rows padded: a stride of 964 bytes
constexpr int kHeight = 240;

// Its 200x190 size is what the on-eyes case of UnusableFilesAreBusErrors expects the mask element
// to refuse.
const std::string kHat = sourceFile("data/masks/hat_200x190.png");
const std::string kPortrait = sourceFile("tests/data/solvay_face_320x240.png");
const std::string kPerson = sourceFile("data/sample/astronaut_320x240.png");
const std::string kEmptyScene = sourceFile("data/sample/rocket_320x240.png");
const std::string kBeach = sourceFile("data/sample/coffee_320x240.png");

// A moving test picture at the odd width, captured before the effect.
std::string testSource(int frames) {
    // Frames go into the tee named t. The branch here stores each one under the sink name "in",
    // and each string from branch() adds one more tee branch through an element. sync=false lets
    // the sinks take buffers without waiting for their timestamps, and the trailing space lets
    // branch strings be appended directly.
    return "videotestsrc num-buffers=" + std::to_string(frames) +
           " pattern=ball background-color=0xff3060a0 ! " + bgrCaps(kOddWidth, kHeight) +
           " ! tee name=t t. ! queue ! appsink name=in sync=false wait-on-eos=false ";
}

// A still picture repeated, scaled to the odd width.
std::string stillSource(const std::string& picture, int frames) {
    // imagefreeze pushes the decoded picture num-buffers times, and videoconvert with videoscale
    // bring it to the same BGR caps as the moving source, so the same tee and "in" branch serve
    // both sources.
    return "filesrc location=" + picture +
           " ! pngdec ! imagefreeze num-buffers=" + std::to_string(frames) +
           " ! videoconvert ! videoscale ! " + bgrCaps(kOddWidth, kHeight) +
           " ! tee name=t t. ! queue ! appsink name=in sync=false wait-on-eos=false ";
}

// Each call adds another request pad on the tee t; `sink` is the name later passed to
// Pipeline::frames to read that branch's output.
std::string branch(const std::string& element, const std::string& sink) {
    return "t. ! queue ! " + element + " ! appsink sync=false wait-on-eos=false name=" + sink + " ";
}

// Compares only the frames both vectors hold. Two empty vectors, or a shorter output that matches
// so far, count as unchanged; frame counts are checked by expectLibraryFrames instead.
bool anyChanged(const std::vector<Frame>& in, const std::vector<Frame>& out) {
    for (size_t i = 0; i < in.size() && i < out.size(); ++i)
        if (in[i] != out[i]) return true;
    return false;
}

// Checks one element's frames against the library: same count, same bytes.
void expectLibraryFrames(const std::vector<Frame>& out, const std::vector<Frame>& expected,
                         size_t count) {
    // These asserts return only from this helper, so a count mismatch stops the comparison before
    // it indexes past either vector, while the calling test goes on.
    ASSERT_EQ(out.size(), count);
    ASSERT_EQ(expected.size(), count);
    for (size_t i = 0; i < count; ++i)
        EXPECT_TRUE(out[i] == expected[i]) << "frame " << i << " differs";
}

// Binds the mode into the callable so a case can hold it in the same Effect shape as a plain
// function such as fire.
Effect colour(quexal::Colour mode) {
    return [mode](quexal::Session& s, uint8_t* f) { return s.colour(f, mode); };
}
Effect lens(quexal::Lens mode) {
    return [mode](quexal::Session& s, uint8_t* f) { return s.lens(f, mode); };
}
// Fire takes no mode, so this function is passed as an Effect directly.
int32_t fire(quexal::Session& s, uint8_t* f) {
    return s.fire(f);
}

TEST(GstElements, EachGivesTheLibraryFramesAtAnOddWidth) {
    constexpr int kFrames = 4;
    const Prepare clearMask = [](quexal::Session& s, const Frame&) {
        registerMaskPicture(s, "", quexal::MaskKind::AboveFace);
    };
    // The element without a reference takes its empty scene from the first frame, so the library
    // session snapshots the first captured input frame before the beach picture is set as the
    // source.
    const Prepare firstFrameBackground = [](quexal::Session& s, const Frame& first) {
        ASSERT_EQ(s.snapshot(first.bytes.data(), first.width, first.height), QX_DONE);
        setBackgroundPicture(s, kBeach);
    };
    // Each case pairs an element description with the session call and preparation that should
    // give the same frames, and says whether its output must differ from the input; numeric mode
    // strings are checked against the enumerator paired with them.
    const struct {
        std::string element;
        Effect effect;
        Prepare prepare;
        bool changes;
    } cases[] = {
        {"quexalcolour mode=sepia", colour(quexal::Colour::Sepia), {}, true},
        {"quexalcolour mode=17", colour(quexal::Colour::Grey), {}, true},
        {"quexallens mode=bulge", lens(quexal::Lens::Bulge), {}, true},
        {"quexallens mode=2", lens(quexal::Lens::Mirror), {}, true},
        {"quexalfire", fire, {}, true},
        // No face in the test picture: the frames pass as the library leaves them.
        {"quexalmask eyes=pixelate",
         [](quexal::Session& s, uint8_t* f) { return s.mask(f, quexal::MaskMode::PixelateEyes); },
         clearMask, false},
        {"quexalbackground source=" + kBeach,
         [](quexal::Session& s, uint8_t* f) { return static_cast<int32_t>(s.background(f)); },
         firstFrameBackground, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        // A fresh pipeline for each case, so no element state carries from one case into the next.
        Pipeline p(testSource(kFrames) + branch(c.element, "out"));
        ASSERT_TRUE(p.valid());
        // playToEnd gives an empty string on a clean end of stream and the bus error text
        // otherwise, which UnusableFilesAreBusErrors relies on.
        ASSERT_EQ(p.playToEnd(), "");
        const std::vector<Frame> in = p.frames("in");
        const std::vector<Frame> out = p.frames("out");
        expectLibraryFrames(out, throughLibrary(in, c.effect, c.prepare), kFrames);
        // Without this check, matching outputs could come from unchanged frames. The effects must
        // alter a frame, and the mask with no face must alter none.
        EXPECT_EQ(anyChanged(in, out), c.changes);
    }
}

// BGRx frames (what many cameras give) go to the library as they are and
// come out as the BGR frames do.
TEST(GstElements, FourBytePixelsGiveTheFramesOfBgr) {
    constexpr int kFrames = 3;
    // The first three are wrapped in std::string because a braced list deduces a single element
    // type, and the fourth is already a std::string built by concatenation.
    for (const std::string element : {std::string("quexalcolour mode=sepia"),
                                      std::string("quexallens mode=bulge"), std::string("quexalfire"),
                                      "quexalbackground source=" + kBeach}) {
        SCOPED_TRACE(element);
        const std::string toBgr = "videoconvert ! " + bgrCaps(kOddWidth, kHeight);
        // The "four" branch converts to BGRx before the element and back to the same BGR caps
        // after it, so equality with "three" means the element gave 4-byte pixels the same result
        // as 3-byte ones.
        Pipeline p(testSource(kFrames) + branch(element, "three") +
                   branch("videoconvert ! video/x-raw,format=BGRx ! " + element + " ! " + toBgr,
                          "four"));
        ASSERT_TRUE(p.valid());
        ASSERT_EQ(p.playToEnd(), "");
        const std::vector<Frame> three = p.frames("three");
        ASSERT_EQ(three.size(), static_cast<size_t>(kFrames));
        EXPECT_TRUE(three == p.frames("four"));
        // Without this, an element that passed both formats through untouched would also make the
        // two branches equal.
        EXPECT_TRUE(anyChanged(p.frames("in"), three));
    }
}

// Lens maps and the fire's animation live in the session: elements that
// shared one would disturb each other.
TEST(GstElements, TwoOfAKindKeepTheirOwnState) {
    constexpr int kFrames = 5;
    // Two lens elements with different modes and two fire elements run side by side off one tee;
    // each must match a session of its own.
    Pipeline p(testSource(kFrames) + branch("quexallens mode=swirl", "swirl") +
               branch("quexallens mode=pinch", "pinch") + branch("quexalfire", "fire1") +
               branch("quexalfire", "fire2"));
    ASSERT_TRUE(p.valid());
    ASSERT_EQ(p.playToEnd(), "");
    const std::vector<Frame> in = p.frames("in");
    expectLibraryFrames(p.frames("swirl"), throughLibrary(in, lens(quexal::Lens::Swirl)), kFrames);
    expectLibraryFrames(p.frames("pinch"), throughLibrary(in, lens(quexal::Lens::Pinch)), kFrames);
    // One library run serves both fire branches: each element must start its animation from the
    // same state, unaffected by the other taking frames.
    const std::vector<Frame> fired = throughLibrary(in, fire);
    expectLibraryFrames(p.frames("fire1"), fired, kFrames);
    expectLibraryFrames(p.frames("fire2"), fired, kFrames);
}

TEST(GstMask, DrawsAPictureOrHidesTheEyesOnAPortrait) {
    constexpr int kFrames = 6;
    // The hat branch uses a named kind, the blur branch the numeric kind 4, and the neural branch
    // kind=hat; the library runs below show which MaskKind each must reproduce.
    Pipeline p(stillSource(kPortrait, kFrames) +
               branch("quexalmask picture=" + kHat + " kind=above-face", "hat") +
               branch("quexalmask eyes=blur kind=4", "blur") +
               branch("quexalmask picture=" + kHat + " kind=hat face-detector=neural max-faces=2",
                      "neural"));
    ASSERT_TRUE(p.valid());
    ASSERT_EQ(p.playToEnd(), "");
    const std::vector<Frame> in = p.frames("in");
    const std::vector<Frame> hat = p.frames("hat");
    const std::vector<Frame> blur = p.frames("blur");
    expectLibraryFrames(hat,
                        throughLibrary(
                            in, [](quexal::Session& s, uint8_t* f) { return s.mask(f); },
                            [](quexal::Session& s, const Frame&) {
                                registerMaskPicture(s, kHat, quexal::MaskKind::AboveFace);
                            }),
                        kFrames);
    expectLibraryFrames(
        blur,
        throughLibrary(
            in,
            [](quexal::Session& s, uint8_t* f) { return s.mask(f, quexal::MaskMode::BlurEyes); },
            [](quexal::Session& s, const Frame&) {
                registerMaskPicture(s, "", quexal::MaskKind::OnEyes);
            }),
        kFrames);
    const std::vector<Frame> neural = p.frames("neural");
    expectLibraryFrames(neural,
                        throughLibrary(
                            in, [](quexal::Session& s, uint8_t* f) { return s.mask(f); },
                            [](quexal::Session& s, const Frame&) {
                                registerMaskPicture(s, kHat, quexal::MaskKind::AboveFace);
                                // An ASSERT inside this preparation returns only from the lambda.
                                ASSERT_TRUE(s.setFaceDetector(quexal::FaceDetector::Neural));
                                ASSERT_TRUE(s.setMaxFaces(2));
                            }),
                        kFrames);
    // After the byte-for-byte comparisons, these checks show that the effects were visible on the
    // last frame, so the comparisons did not pass on untouched frames.
    EXPECT_NE(neural.back(), in.back()) << "no hat drawn on the portrait by the neural detector";
    ASSERT_EQ(in.size(), static_cast<size_t>(kFrames));
    EXPECT_NE(hat.back(), in.back()) << "no hat drawn on the portrait";
    EXPECT_NE(blur.back(), in.back()) << "the eyes were not blurred";
    // The hat and the blurred eyes must also differ from each other.
    EXPECT_NE(hat.back(), blur.back());
}

// The same person against a reference picture of the empty scene (with a
// red halo, 0xBBGGRR to the library, and a cut line), against the first
// frame, and against the frame the snapshot signal asks for.
TEST(GstBackground, ReferencePictureFirstFrameAndSnapshot) {
    constexpr int kFrames = 3;
    Pipeline p(stillSource(kPerson, kFrames) +
               branch("quexalbackground source=" + kBeach + " reference=" + kEmptyScene +
                          " halo-colour=0xFF0000 cut-line=80",
                      "reference") +
               branch("quexalbackground source=" + kBeach, "first") +
               branch("quexalbackground name=snap source=" + kBeach + " reference=" + kEmptyScene,
                      "snapshot"));
    ASSERT_TRUE(p.valid());
    // Emitted before playing, so the very first frame is taken as the empty scene even though this
    // element also names a reference picture; its output must therefore match the first-frame run.
    g_signal_emit_by_name(p.element("snap"), "snapshot");
    ASSERT_EQ(p.playToEnd(), "");
    const std::vector<Frame> in = p.frames("in");

    const std::vector<Frame> againstReference = throughLibrary(
        in,
        [](quexal::Session& s, uint8_t* f) {
            // The element's halo-colour=0xFF0000 is red written as RRGGBB. The library takes
            // 0xBBGGRR, so the same red becomes 0x0000FF. The 80 below is the cut-line value.
            constexpr int32_t kRedAsBgr = 0x0000FF;
            return static_cast<int32_t>(s.background(f, kRedAsBgr, 80));
        },
        [](quexal::Session& s, const Frame& first) {
            // Matches the reference= property: the empty-scene picture, loaded at the frames'
            // size, is taken as the snapshot.
            snapshotPicture(s, kEmptyScene, first.width, first.height);
            setBackgroundPicture(s, kBeach);
        });
    const std::vector<Frame> againstFirst = throughLibrary(
        in, [](quexal::Session& s, uint8_t* f) { return static_cast<int32_t>(s.background(f)); },
        [](quexal::Session& s, const Frame& first) {
            ASSERT_EQ(s.snapshot(first.bytes.data(), first.width, first.height), QX_DONE);
            setBackgroundPicture(s, kBeach);
        });
    expectLibraryFrames(p.frames("reference"), againstReference, kFrames);
    expectLibraryFrames(p.frames("first"), againstFirst, kFrames);
    // The snapshot branch must give exactly the first-frame result.
    expectLibraryFrames(p.frames("snapshot"), againstFirst, kFrames);
    // The reference and first-frame runs must differ, or an ignored reference property would go
    // unnoticed.
    EXPECT_NE(againstReference.back(), againstFirst.back());
    EXPECT_NE(againstReference.back(), in.back());
}

// With segmentation=person no empty scene is taken: the frames are the
// library's with the person segmentation, over the picture and blurred.
TEST(GstBackground, PersonSegmentationTakesNoSnapshot) {
    constexpr int kFrames = 3;
    Pipeline p(stillSource(kPerson, kFrames) +
               branch("quexalbackground segmentation=person source=" + kBeach, "picture") +
               branch("quexalbackground segmentation=person blur=30", "blur"));
    ASSERT_TRUE(p.valid());
    ASSERT_EQ(p.playToEnd(), "");
    const std::vector<Frame> in = p.frames("in");
    // Builds a preparation that turns on person segmentation first and then sets the given source,
    // so the two runs differ only in that source.
    const auto person = [](const std::function<void(quexal::Session&)>& source) {
        return [source](quexal::Session& s, const Frame&) {
            ASSERT_TRUE(s.setSegmentation(quexal::Segmentation::Person));
            source(s);
        };
    };
    const auto run = [](quexal::Session& s, uint8_t* f) { return static_cast<int32_t>(s.background(f)); };
    const std::vector<Frame> overPicture =
        throughLibrary(in, run, person([](quexal::Session& s) { setBackgroundPicture(s, kBeach); }));
    const std::vector<Frame> blurred = throughLibrary(
        in, run, person([](quexal::Session& s) { ASSERT_EQ(s.setBackgroundBlur(30), QX_DONE); }));
    expectLibraryFrames(p.frames("picture"), overPicture, kFrames);
    expectLibraryFrames(p.frames("blur"), blurred, kFrames);
    EXPECT_NE(overPicture.back(), in.back());
    EXPECT_NE(blurred.back(), overPicture.back());
}

// Frames of one size, then at another frame rate, then of another size:
// each element starts over at the new size only, the background taking its
// reference again from the first frame of that size.
TEST(GstElements, CapsChangeMidStream) {
    const struct {
        int width, height, framesPerSecond;
    } streams[] = {{kOddWidth, kHeight, 30}, {kOddWidth, kHeight, 15}, {160, 121, 15}};
    std::vector<Frame> input;
    std::vector<int> rates;
    for (const auto& stream : streams) {
        for (int n = 0; n < 2; ++n) {
            Frame f{stream.width, stream.height, {}};
            f.bytes.resize(static_cast<size_t>(f.width) * f.height * 3);
            // Each frame gets its own pattern: byte i of frame k is (7i + 40k) / 5 modulo 256.
            // Byte 0 is therefore 0 in frame 0 and 8 in frame 1.
            const size_t shift = input.size() * 40;
            for (size_t i = 0; i < f.bytes.size(); ++i)
                f.bytes[i] = static_cast<uint8_t>((i * 7 + shift) / 5);
            input.push_back(std::move(f));
            rates.push_back(stream.framesPerSecond);
        }
    }
    // max-bytes=0 lifts appsrc's queue limit, so all six samples can be queued before playToEnd
    // runs the pipeline.
    Pipeline p("appsrc name=src format=time max-bytes=0 ! tee name=t " +
               branch("quexalfire", "fire") +
               branch("quexalbackground source=" + kBeach, "background"));
    ASSERT_TRUE(p.valid());
    GstAppSrc* src = GST_APP_SRC(p.element("src"));
    for (size_t i = 0; i < input.size(); ++i) {
        // Each sample is built with its frame's rate. Pushing does not take ownership of the
        // sample, so it is unreferenced here.
        GstSample* sample = toSample(input[i], rates[i]);
        ASSERT_EQ(gst_app_src_push_sample(src, sample), GST_FLOW_OK);
        gst_sample_unref(sample);
    }
    // Ends the stream so that playToEnd can return after the six frames.
    gst_app_src_end_of_stream(src);
    ASSERT_EQ(p.playToEnd(), "");

    // One library run over all six frames; the element must match it across both caps changes.
    expectLibraryFrames(p.frames("fire"), throughLibrary(input, fire), input.size());
    expectLibraryFrames(
        p.frames("background"),
        throughLibrary(
            input,
            [](quexal::Session& s, uint8_t* f) { return static_cast<int32_t>(s.background(f)); },
            [](quexal::Session& s, const Frame& first) {
                ASSERT_EQ(s.snapshot(first.bytes.data(), first.width, first.height), QX_DONE);
                setBackgroundPicture(s, kBeach);
            }),
        input.size());
}

// A property set while playing applies from the next frame on.
TEST(GstElements, PropertyChangeAppliesToTheNextFrame) {
    Pipeline p(
        "appsrc name=src format=time ! quexalcolour name=colour mode=sepia ! appsink name=out "
        "sync=false");
    ASSERT_TRUE(p.valid());
    GstAppSrc* src = GST_APP_SRC(p.element("src"));
    GstAppSink* out = GST_APP_SINK(p.element("out"));
    p.start();
    // Two 321x8 frames filled with 90 (7704 bytes each). One byte of the second is raised to 200
    // so the two frames differ.
    std::vector<Frame> input(2, Frame{kOddWidth, 8, std::vector<uint8_t>(kOddWidth * 8 * 3, 90)});
    input[1].bytes[5] = 200;
    std::vector<Frame> output;
    for (const Frame& f : input) {
        GstSample* sample = toSample(f);
        ASSERT_EQ(gst_app_src_push_sample(src, sample), GST_FLOW_OK);
        gst_sample_unref(sample);
        // Each result is pulled before the next frame is pushed, so the mode change below falls
        // strictly between the two frames; the pull gives up after 30 seconds.
        GstSample* processed = gst_app_sink_try_pull_sample(out, 30 * GST_SECOND);
        ASSERT_NE(processed, nullptr);
        output.push_back(toFrame(processed));
        gst_sample_unref(processed);
        // Set after the first output is pulled, so only the second frame can see negative; the set
        // after the second frame affects nothing tested.
        g_object_set(p.element("colour"), "mode", QX_COLOR_NEGATIVE, nullptr);
    }
    // The first frame keeps sepia, and the second takes the new mode.
    EXPECT_EQ(output[0], throughLibrary({input[0]}, colour(quexal::Colour::Sepia))[0]);
    EXPECT_EQ(output[1], throughLibrary({input[1]}, colour(quexal::Colour::Negative))[0]);
}

// Files that cannot be used end the stream with an error on the bus that
// names them.
TEST(GstElements, UnusableFilesAreBusErrors) {
    const std::string missing = "/nonexistent/quexal/picture.png";
    const struct {
        std::string element;
        std::string message;
    } cases[] = {
        {"quexalmask picture=" + missing, "No mask picture \"" + missing + "\""},
        {"quexalmask picture=" + kPortrait, "has no alpha channel"},
        {"quexalmask kind=on-eyes picture=" + kHat, "is 200x190; kind 4 takes 100x90"},
        {"quexalbackground source=" + missing, "No background source"},
        {"quexalbackground source=" + kBeach + " reference=" + missing, "No reference picture"},
        {"quexalbackground source=" + sourceFile("README.md"), "Cannot use"},
    };
    // Each case feeds three test frames to the element. The error returned by playToEnd must
    // contain the expected text, such as the portrait lacking an alpha channel or the 200x190 hat
    // being refused for the on-eyes kind.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        Pipeline p("videotestsrc num-buffers=3 ! " + bgrCaps(kOddWidth, kHeight) + " ! " +
                   c.element + " ! fakesink");
        ASSERT_TRUE(p.valid());
        EXPECT_NE(p.playToEnd().find(c.message), std::string::npos);
    }
}

// Without the face cascades no session can start: the pipeline stops with
// an error that says where they were looked for.
TEST(GstElements, MissingDataFolderIsABusError) {
    // Overwrites any existing value. A non-empty QUEXAL_DATA is taken as the data folder without
    // being checked, so session start is given this missing path.
    g_setenv("QUEXAL_DATA", "/nonexistent/quexal", TRUE);
    Pipeline p("videotestsrc num-buffers=2 ! " + bgrCaps(kOddWidth, kHeight) +
               " ! quexalcolour ! fakesink");
    // When the pipeline cannot even be built, the error stays empty and both checks below fail.
    const std::string error = p.valid() ? p.playToEnd() : "";
    // Unset before any expectation, so later tests find the data folder again.
    g_unsetenv("QUEXAL_DATA");
    // The message must name both the frame size and the QXdata folder inside the given path.
    EXPECT_NE(error.find("Cannot prepare the effect for 321x240 frames"), std::string::npos)
        << error;
    EXPECT_NE(error.find("/nonexistent/quexal/QXdata"), std::string::npos) << error;
}

// A video source plays behind the person once its reader delivers frames.
TEST(GstBackground, PlaysAVideoSource) {
    // A short MJPEG AVI is recorded first, to serve as the video background source.
    const std::string clip = std::string(QUEXAL_GST_TEST_OUTPUT) + "/background_source.avi";
    Pipeline record(
        "videotestsrc num-buffers=10 pattern=smpte ! video/x-raw,width=160,height=120 ! jpegenc ! "
        "avimux ! filesink location=" +
        clip);
    ASSERT_TRUE(record.valid());
    ASSERT_EQ(record.playToEnd(), "");

    // Live, so that the reader has time to start while frames come (three
    // seconds, as a loaded machine may need).
    Pipeline p("videotestsrc is-live=true num-buffers=90 ! " + bgrCaps(kOddWidth, kHeight) +
               " ! tee name=t t. ! queue ! appsink name=in sync=false wait-on-eos=false " +
               branch("quexalbackground source=" + clip, "out"));
    ASSERT_TRUE(p.valid());
    ASSERT_EQ(p.playToEnd(), "");
    const std::vector<Frame> in = p.frames("in");
    const std::vector<Frame> out = p.frames("out");
    // All 90 frames must come out, and the last must differ from the input.
    ASSERT_EQ(out.size(), 90u);
    EXPECT_NE(out.back(), in.back());
}

}  // namespace
}  // namespace gsttest

namespace {

// GStreamer starts (and reads its registry) only when tests run, not when
// they are listed.
class GStreamerEnvironment : public testing::Environment {
public:
    void SetUp() override {
        // The plugin under test and a registry of the tests' own.
        g_setenv("GST_PLUGIN_PATH", QUEXAL_GST_PLUGIN_DIR, FALSE);
        g_setenv("GST_REGISTRY", QUEXAL_GST_REGISTRY, FALSE);
        gst_init(nullptr, nullptr);
    }
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Google Test takes ownership of the environment and calls SetUp before the first test runs.
    testing::AddGlobalTestEnvironment(new GStreamerEnvironment);
    return RUN_ALL_TESTS();
}
