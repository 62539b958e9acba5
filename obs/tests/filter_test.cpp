// The OBS filters in a headless OBS (obs_host.h), against the session API
// on the same frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "obs_host.h"
#include "quexal/quexal.hpp"

namespace quexal::obs_test {
namespace {

// Every picture, session and frame in these tests has this size, matching the 320x240 video that
// the host sets up.
const cv::Size kSize(320, 240);

// Loads a picture relative to the source tree, scales it to kSize, then shifts it right by shift
// and down by shift/2 (shift 3 moves it 3 and 1). Nearest sampling with whole-pixel moves keeps
// pixel values exact, and the replicated border fills the uncovered edge, so different shifts give
// different frames.
cv::Mat photo(const char* relative, int shift = 0) {
    cv::Mat picture = cv::imread(std::string(QUEXAL_SOURCE_DIR) + "/" + relative, cv::IMREAD_COLOR);
    cv::resize(picture, picture, kSize, 0, 0, cv::INTER_AREA);
    const cv::Mat move = (cv::Mat_<double>(2, 3) << 1, 0, shift, 0, 1, shift / 2);
    cv::warpAffine(picture, picture, move, kSize, cv::INTER_NEAREST, cv::BORDER_REPLICATE);
    return picture;
}

// BGRA with an alpha pattern the filter must keep.
Frame bgraFrame(const cv::Mat& bgr) {
    Frame frame;
    cv::Mat bgra;
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    // Alpha is x+3y cut to a byte: (100,50) gives 250, and (100,60) gives 280, which wraps to 24.
    // This pattern differs from pixel to pixel, so lost alpha cannot go unnoticed.
    for (int y = 0; y < bgra.rows; ++y)
        for (int x = 0; x < bgra.cols; ++x)
            bgra.at<cv::Vec4b>(y, x)[3] = static_cast<uint8_t>(x + 3 * y);
    frame.planes = {bgra};
    return frame;
}

cv::Mat bgrOf(const Frame& frame) {
    cv::Mat bgr;
    cv::cvtColor(frame.planes[0], bgr, cv::COLOR_BGRA2BGR);
    return bgr;
}

// What the session does to `bgr` frames, one step per frame.
using Step = std::function<void(Session&, uint8_t*)>;
// Replays the frames through one fresh session, so any state it carries between frames builds up
// as it does in the filter. Each step works on a clone, which leaves the inputs untouched. There
// must be at least as many steps as frames.
std::vector<cv::Mat> throughSession(const std::vector<cv::Mat>& bgr,
                                    const std::vector<Step>& steps) {
    Session session;
    EXPECT_TRUE(session.init(QUEXAL_DATA_ROOT, kSize.width, kSize.height, RowOrder::TopDown));
    std::vector<cv::Mat> out;
    for (std::size_t i = 0; i < bgr.size(); ++i) {
        cv::Mat frame = bgr[i].clone();
        steps[i](session, frame.data);
        out.push_back(frame);
    }
    return out;
}

// Size and type are compared first, because cv::norm needs them to match. A NORM_INF of 0 means
// that no element differs.
bool equal(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// Returns a new obs_data that the caller must release.
obs_data_t* settings(std::initializer_list<std::pair<const char*, const char*>> texts) {
    obs_data_t* data = obs_data_create();
    for (const auto& [name, value] : texts) obs_data_set_string(data, name, value);
    return data;
}

// Applies one string setting and drops this function's own reference to the data.
void setText(obs_source_t* filter, const char* name, const char* value) {
    obs_data_t* data = settings({{name, value}});
    obs_source_update(filter, data);
    obs_data_release(data);
}

// Every colour and lens mode, changed between frames (it applies at the
// next one), and the fire, on BGRA frames: byte for byte the session's, the
// alpha kept.
TEST(ObsFilters, ColourLensAndFireEqualTheSessionApi) {
    // Here list is the name-list id for the family's modes; it is 0 for the fire, which has none
    // and falls back to mode 0.
    struct Family {
        const char* id;
        int32_t list;
        std::function<void(Session&, uint8_t*, int32_t)> call;
    };
    const Family families[] = {
        {"quexal_colour_filter", QX_NAMES_COLOR_MODES,
         [](Session& s, uint8_t* f, int32_t m) { qx_process_color(s.handle(), f, m); }},
        {"quexal_lens_filter", QX_NAMES_LENS_MODES,
         [](Session& s, uint8_t* f, int32_t m) { qx_process_lens(s.handle(), f, m); }},
        {"quexal_fire_filter", 0, [](Session& s, uint8_t* f, int32_t) { s.fire(f); }},
    };
    for (const Family& family : families) {
        SCOPED_TRACE(family.id);
        Host host;
        obs_data_t* data = obs_data_create();
        host.addFilter(family.id, data);
        obs_data_release(data);
        // Three frames are used for the fire. For the other families, qx_names overwrites count
        // with the number of modes in the list.
        int32_t count = 3;
        const QxName* names = family.list ? qx_names(family.list, &count) : nullptr;
        // The first frame worked on has the default mode, the list's first.
        const Frame first = bgraFrame(photo("tests/data/astronaut_320x240.png", 1));
        // waitUntilReady returns the first frame the filter actually worked on, so it has to be
        // replayed with the default mode.
        std::vector<Frame> out{host.waitUntilReady(first)};
        std::vector<cv::Mat> sent{bgrOf(first)};
        const int32_t firstMode = names != nullptr ? names[0].value : 0;
        std::vector<Step> steps{
            [&family, firstMode](Session& s, uint8_t* f) { family.call(s, f, firstMode); }};
        // The mode is set before frame i is sent, so frame i is worked on under names[i]. The 3*i
        // shift makes each frame's picture different.
        for (int32_t i = 0; i < count; ++i) {
            if (names != nullptr) setText(host.filter(), "mode", names[i].name);
            const Frame frame = bgraFrame(photo("tests/data/astronaut_320x240.png", 3 * i));
            out.push_back(host.pass(frame));
            sent.push_back(bgrOf(frame));
            const int32_t mode = names != nullptr ? names[i].value : 0;
            // The lambdas capture family by reference, which is safe because family outlives them:
            // throughSession runs inside the same loop pass.
            steps.push_back([&family, mode](Session& s, uint8_t* f) { family.call(s, f, mode); });
        }
        // Every frame, the ready one included, goes through one session in the same order as
        // through the filter.
        const std::vector<cv::Mat> expected = throughSession(sent, steps);
        for (std::size_t i = 0; i < sent.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(equal(bgrOf(out[i]), expected[i]));
            std::vector<cv::Mat> sentChannels, outChannels;
            // sent holds BGR, so bgraFrame rebuilds the alpha pattern that was sent, for
            // comparison with the alpha that came out.
            cv::split(bgraFrame(sent[i]).planes[0], sentChannels);
            cv::split(out[i].planes[0], outChannels);
            EXPECT_TRUE(equal(sentChannels[3], outChannels[3])) << "alpha lost";
        }
    }
}

// The mask on a real portrait draws its picture; the background takes the
// first processed frame as the empty scene, and the button takes another.
TEST(ObsFilters, MaskDrawsAndBackgroundReplaces) {
    {
        Host host;
        const std::string glasses =
            std::string(QUEXAL_SOURCE_DIR) + "/data/masks/glasses_200x190.png";
        obs_data_t* data = settings({{"picture", glasses.c_str()}, {"kind", "glasses"}});
        host.addFilter("quexal_mask_filter", data);
        obs_data_release(data);
        // This portrait has a face for the mask to land on. The first check only proves that
        // something was drawn, which rules out a match that comes from the filter doing nothing.
        const cv::Mat face = photo("tests/data/solvay_face_320x240.png");
        const Frame drawn = host.waitUntilReady(bgraFrame(face));
        EXPECT_FALSE(equal(bgrOf(drawn), face)) << "nothing drawn on the face";
        // IMREAD_UNCHANGED loads the file's channels as stored, and the session is given that same
        // picture at its 200x190 size.
        const cv::Mat picture = cv::imread(glasses, cv::IMREAD_UNCHANGED);
        const std::vector<cv::Mat> expected =
            throughSession({face}, {[&](Session& s, uint8_t* f) {
                               // This check expects the filter's "glasses" kind to behave as
                               // MaskKind::OnFacePoint.
                               s.setMaskPicture(picture.data, 200, 190, MaskKind::OnFacePoint);
                               s.mask(f);
                           }});
        EXPECT_TRUE(equal(bgrOf(drawn), expected[0]));
    }
    Host host;
    const std::string rocket = std::string(QUEXAL_SOURCE_DIR) + "/data/sample/rocket_320x240.png";
    obs_data_t* data = settings({{"source", rocket.c_str()}});
    host.addFilter("quexal_background_filter", data);
    obs_data_release(data);
    const cv::Mat scene = photo("data/sample/coffee_320x240.png");
    cv::Mat person = scene.clone();
    // The person is a 160x200 cut from the portrait, pasted at (80,40) into the empty scene.
    photo("tests/data/solvay_face_320x240.png")(cv::Rect(80, 40, 160, 200))
        .copyTo(person(cv::Rect(80, 40, 160, 200)));
    // The first frame the filter works on becomes its empty scene, so the snapshot is taken from
    // the plain scene.
    const Frame empty = host.waitUntilReady(bgraFrame(scene));
    const Frame withPerson = host.pass(bgraFrame(person));
    // The button: the frame with the person becomes the empty scene.
    obs_properties_t* props = obs_source_properties(host.filter());
    ASSERT_NE(obs_properties_get(props, "snapshot"), nullptr);
    // Pressing the button makes the next frame, the one with the person, the new empty scene.
    obs_property_button_clicked(obs_properties_get(props, "snapshot"), host.filter());
    obs_properties_destroy(props);
    const Frame retaken = host.pass(bgraFrame(person));
    const cv::Mat source = cv::imread(rocket, cv::IMREAD_COLOR);
    auto setSource = [&](Session& s) {
        s.setBackgroundPicture(source.data, source.cols, source.rows);
    };
    const std::vector<cv::Mat> expected =
        throughSession({scene, person, person}, {[&](Session& s, uint8_t* f) {
                                                     s.snapshot(f, 320, 240);
                                                     setSource(s);
                                                     s.background(f);
                                                 },
                                                 [](Session& s, uint8_t* f) { s.background(f); },
                                                 [](Session& s, uint8_t* f) {
                                                     s.snapshot(f, 320, 240);
                                                     s.background(f);
                                                 }});
    EXPECT_TRUE(equal(bgrOf(empty), expected[0]));
    EXPECT_TRUE(equal(bgrOf(withPerson), expected[1]));
    EXPECT_TRUE(equal(bgrOf(retaken), expected[2]));
    // This guards against the person frame matching only because nothing was replaced.
    EXPECT_FALSE(equal(bgrOf(withPerson), person));
}

// A picture that is not there: frames pass unchanged, one warning.
TEST(ObsFilters, MissingPictureLeavesFramesWithOneWarning) {
    Host host;
    obs_data_t* data = settings({{"picture", "/no/such/hat.png"}});
    host.addFilter("quexal_mask_filter", data);
    obs_data_release(data);
    const Frame face = bgraFrame(photo("tests/data/astronaut_320x240.png"));
    // waitUntilReady may send the same frame many times before readiness is logged. Across all of
    // them and the three passes after, the path must be warned about exactly once.
    EXPECT_TRUE(equal(host.waitUntilReady(face).planes[0], face.planes[0]));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(equal(host.pass(face).planes[0], face.planes[0]));
    const std::vector<std::string> warnings = host.warnings();
    EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                            [](const std::string& w) {
                                return w.find("/no/such/hat.png") != std::string::npos;
                            }),
              1);
}

// NV12 and I420 frames go to BGR and back through OpenCV's converters.
TEST(ObsFilters, Nv12AndI420FramesPassTheConversions) {
    const cv::Mat bgr = photo("tests/data/astronaut_320x240.png");
    cv::Mat i420;
    // OpenCV builds the contiguous I420 picture, and planesOf splits it into the planes an OBS
    // frame of each format carries.
    cv::cvtColor(bgr, i420, cv::COLOR_BGR2YUV_I420);
    const int w = kSize.width, h = kSize.height;
    auto planesOf = [&](const cv::Mat& yuv, video_format format) {
        Frame frame;
        frame.format = format;
        frame.planes.push_back(yuv.rowRange(0, h).clone());
        // The const_cast is there only because the cv::Mat constructor takes a non-const pointer;
        // these views are read, never written.
        const cv::Mat u(h / 2, w / 2, CV_8UC1, const_cast<uint8_t*>(yuv.ptr(h)));
        const cv::Mat v(h / 2, w / 2, CV_8UC1,
                        const_cast<uint8_t*>(yuv.ptr(h)) + (w / 2) * (h / 2));
        if (format == VIDEO_FORMAT_I420) {
            frame.planes.push_back(u.clone());
            frame.planes.push_back(v.clone());
        } else {
            cv::Mat uv;
            // The NV12 chroma plane is U and V merged into one two-channel plane, so each sample
            // is a U byte then a V byte.
            cv::merge(std::vector<cv::Mat>{u, v}, uv);
            frame.planes.push_back(uv);
        }
        return frame;
    };
    for (const video_format format : {VIDEO_FORMAT_NV12, VIDEO_FORMAT_I420}) {
        SCOPED_TRACE(format);
        Host host;
        obs_data_t* data = settings({{"mode", "bulge"}});
        host.addFilter("quexal_lens_filter", data);
        obs_data_release(data);
        const Frame sent = planesOf(i420, format);
        const Frame out = host.waitUntilReady(sent);
        cv::Mat decoded;
        // The expected planes come from the same chain the filter uses: OpenCV decoding, the
        // session's bulge, and OpenCV encoding. That is why equality can be byte for byte.
        cv::cvtColor(i420, decoded, cv::COLOR_YUV2BGR_I420);
        const cv::Mat lensed =
            throughSession({decoded}, {[](Session& s, uint8_t* f) { s.lens(f, Lens::Bulge); }})[0];
        cv::Mat encoded;
        cv::cvtColor(lensed, encoded, cv::COLOR_BGR2YUV_I420);
        const Frame expected = planesOf(encoded, format);
        ASSERT_EQ(out.planes.size(), expected.planes.size());
        for (std::size_t i = 0; i < out.planes.size(); ++i)
            EXPECT_TRUE(equal(out.planes[i], expected.planes[i])) << i;
    }
}

// YUY2 goes back through the filter's own 4:2:2 encoder (OpenCV has none):
// decoded, it is the session's picture but for the rounding of shared chroma.
TEST(ObsFilters, Yuy2FramesComeBackAsTheSessionsPicture) {
    const cv::Mat bgr = photo("tests/data/astronaut_320x240.png");
    cv::Mat yuv;
    cv::cvtColor(bgr, yuv, cv::COLOR_BGR2YUV);
    Frame sent;
    sent.format = VIDEO_FORMAT_YUY2;
    // The YUY2 picture is built from per-pixel YUV. Each pixel keeps its own Y, and the pair
    // shares the left pixel's chroma: U on even columns and V on odd ones.
    cv::Mat yuy2(kSize, CV_8UC2);
    for (int y = 0; y < kSize.height; ++y)
        for (int x = 0; x < kSize.width; ++x) {
            // x & ~1 is the left pixel of the pair, so x = 5 reads its chroma from column 4.
            const cv::Vec3b p = yuv.at<cv::Vec3b>(y, x & ~1), q = yuv.at<cv::Vec3b>(y, x);
            yuy2.at<cv::Vec2b>(y, x) = {q[0], (x & 1) ? p[2] : p[1]};
        }
    sent.planes = {yuy2};
    Host host;
    obs_data_t* data = settings({{"mode", "bulge"}});
    host.addFilter("quexal_lens_filter", data);
    obs_data_release(data);
    const Frame out = host.waitUntilReady(sent);
    cv::Mat decodedIn, decodedOut;
    cv::cvtColor(sent.planes[0], decodedIn, cv::COLOR_YUV2BGR_YUY2);
    cv::cvtColor(out.planes[0], decodedOut, cv::COLOR_YUV2BGR_YUY2);
    const cv::Mat expected =
        throughSession({decodedIn}, {[](Session& s, uint8_t* f) { s.lens(f, Lens::Bulge); }})[0];
    // This is the mean absolute difference per channel over 76800 pixels times 3. Below 2 levels,
    // only the averaged chroma rounding separates the result from the session's picture.
    EXPECT_LT(cv::norm(decodedOut, expected, cv::NORM_L1) / expected.total() / 3, 2.0);
    // Above 5 levels from the input proves that the bulge actually changed the picture.
    EXPECT_GT(cv::norm(decodedOut, decodedIn, cv::NORM_L1) / expected.total() / 3, 5.0);
}

// 300 frames at 30 a second through a filter whose mode changes on the way:
// each comes out once, in order, with the mode it was sent under.
TEST(ObsFilters, EveryFrameOnceInOrder) {
    Host host;
    obs_data_t* data = settings({{"mode", "negative"}});
    host.addFilter("quexal_colour_filter", data);
    obs_data_release(data);
    // A flat 64x48 frame with B,G,R,A = 10,20,30,40, so one body pixel shows the effect of each
    // mode.
    cv::Mat plain(48, 64, CV_8UC4, cv::Scalar(10, 20, 30, 40));
    Frame frame;
    frame.planes = {plain.clone()};
    host.waitUntilReady(frame);
    // This counts from here on, leaving out the frames that waitUntilReady sent.
    const int before = host.capturedFrames();
    constexpr int kFrames = 300;
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i) {
        if (i == kFrames / 2) setText(host.filter(), "mode", "grey");
        // Pixel (0,0) carries the frame number: the low byte in B and the high byte in G, so i =
        // 200 is (200,0).
        frame.planes[0].at<cv::Vec4b>(0, 0) = {static_cast<uint8_t>(i),
                                               static_cast<uint8_t>(i >> 8), 0, 0};
        // The next deadline is counted from a fixed start rather than from the previous wake-up,
        // which keeps the pace near 30 frames a second without drift building up.
        next += std::chrono::microseconds(33333);
        std::this_thread::sleep_until(next);
        const Frame out = host.pass(frame);
        const cv::Vec4b marker = out.planes[0].at<cv::Vec4b>(0, 0);
        const cv::Vec4b body = out.planes[0].at<cv::Vec4b>(10, 10);
        if (i < kFrames / 2) {
            // The negative turns each byte v into 255-v, so frame 200 must show 55 in B and 255 in
            // G. An out-of-order or repeated frame breaks this.
            ASSERT_EQ(marker[0] + 256 * marker[1], (255 - i % 256) + 256 * (255 - (i >> 8))) << i;
            // The body is 255 minus (10,20,30), with the alpha of 40 kept.
            ASSERT_EQ(body, cv::Vec4b(245, 235, 225, 40)) << i;
        } else {
            // From frame 150 on, grey applies. The body must differ from the input and have equal
            // blue and green.
            ASSERT_NE(body, cv::Vec4b(10, 20, 30, 40)) << i;
            ASSERT_EQ(body[0], body[1]) << i;
        }
    }
    // pass clears the queue and waits for one capture per frame, so exactly 300 more captures
    // means none was dropped or doubled.
    EXPECT_EQ(host.capturedFrames() - before, kFrames);
}

}  // namespace
}  // namespace quexal::obs_test
