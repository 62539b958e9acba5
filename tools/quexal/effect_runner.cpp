/*
 * Runs one chosen effect through the library's C interface and turns its return codes into Outcome
 * values with readable reasons. An EffectRunner is built from the choice and options, may be given
 * a mask picture, and then prepare is called once: it sets the session options and registers the
 * mask picture or the background reference and source. apply is then called per frame. Every call
 * uses hostSession(), and frames pass through withHostFrame, so the runner's row order decides
 * whether rows are flipped.
 */
#include "effect_runner.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "host_error.h"
#include "mask_pictures.h"
#include "media.h"
#include "quexal/quexal.h"

namespace qxcli {

namespace {

std::string sizeText(cv::Size s) {
    return std::to_string(s.width) + "x" + std::to_string(s.height);
}

// Library function named in refusal messages; mask and eye effects share qx_process_mask. The
// trailing return covers values outside the enum.
const char* exportName(Family family) {
    switch (family) {
        case Family::Colour: return "qx_process_color";
        case Family::Lens: return "qx_process_lens";
        case Family::Fire: return "qx_process_fire";
        case Family::Mask:
        case Family::Eyes: return "qx_process_mask";
        case Family::Background: return "qx_process_bkg";
    }
    return "?";
}

// Maps a refusal code to a short reason per family; codes other than the ones tested fall to that
// family's general reason.
const char* reasonFor(Family family, int code) {
    switch (family) {
        case Family::Colour:
            return code == QX_COLOR_BAD_MODE ? "unknown mode" : "library not ready";
        case Family::Lens:
            return code == QX_LENS_BAD_MODE ? "mode outside 1..7" : "library not ready";
        case Family::Fire: return "library not ready";
        case Family::Mask:
        case Family::Eyes: return "no mask picture registered";
        case Family::Background:
            return code == QX_BKG_NO_REFERENCE ? "no reference snapshot"
                                               : "no background source or no video frame";
    }
    return "refused";
}

const char* maskImageReason(int code) {
    switch (code) {
        case QX_MASK_IMAGE_NOT_READY: return "library not initialised";
        case QX_MASK_IMAGE_BAD: return "bad kind or picture size";
        case QX_MASK_IMAGE_NO_MEMORY: return "picture could not be stored";
        default: return "refused";
    }
}

// A non-empty message is what makes ok() false; the code is appended, giving e.g. "... (code N)".
Outcome refusal(int code, const std::string& what) {
    return Outcome{code, what + " (code " + std::to_string(code) + ")"};
}

}  // namespace

cv::Mat loadMaskPicture(const std::string& path) {
    if (!std::filesystem::is_regular_file(path)) throw HostError("no such file: " + path);
    cv::Mat picture = readPicture(path, cv::IMREAD_UNCHANGED);
    if (picture.empty()) throw HostError("cannot read picture " + path);
    // Any depth other than 8-bit is scaled by 1/257, which maps a 16-bit 65535 to 255.
    if (picture.depth() != CV_8U) picture.convertTo(picture, CV_8U, 1.0 / 257.0);
    cv::Mat bgra;
    switch (picture.channels()) {
        case 1: cv::cvtColor(picture, bgra, cv::COLOR_GRAY2BGRA); break;
        case 3: cv::cvtColor(picture, bgra, cv::COLOR_BGR2BGRA); break;
        case 4: bgra = picture; break;
        default: throw HostError("picture " + path + " has an unsupported channel count");
    }
    // The library reads the pixels through one pointer plus width and height, so the rows must be
    // contiguous; a non-continuous result is copied.
    return bgra.isContinuous() ? bgra : bgra.clone();
}

EffectRunner::EffectRunner(EffectChoice choice, EffectOptions options, RowOrder order)
    : choice_(std::move(choice)), options_(std::move(options)), order_(order) {}

// Sends the session options in a fixed order and stops at the first refused one. Face options get
// neutral values unless the effect is a mask or eye band; asyncDetect -1 resolves to on for a
// camera and off otherwise.
Outcome EffectRunner::setOptions(bool camera) {
    const bool face = choice_.family == Family::Mask || choice_.family == Family::Eyes;
    const int async = options_.asyncDetect < 0 ? (camera ? 1 : 0) : options_.asyncDetect;
    const std::pair<const char*, int> wanted[] = {
        {"exposure_compensation", options_.exposureCompensation ? 1 : 0},
        {"min_face_permille", face && options_.minFacePermille > 0 ? options_.minFacePermille : 0},
        {"async_detect", face ? async : 0},
        // The detector before the number of faces: the cascades take only one.
        {"face_detector", face ? options_.faceDetector : 0},
        {"max_faces", face ? options_.maxFaces : 1},
        {"segmentation", options_.segmentation},
    };
    for (const auto& [name, value] : wanted) {
        // A zero min_face_permille is not sent at all, so the library keeps its own default
        // instead of being given 0.
        if (value == 0 && std::string(name) == "min_face_permille") continue;  // the default
        const int code = qx_set_option(hostSession(), name, value);
        if (code != QX_OPTION_SET)
            return refusal(code, std::string("qx_set_option refused ") + name);
    }
    return {};
}

// Options go first so they are in force when the picture or background is registered; colour, lens
// and fire need nothing more.
Outcome EffectRunner::prepare(const cv::Mat& firstFrame, bool camera) {
    if (const Outcome set = setOptions(camera); !set.ok()) return set;
    switch (choice_.family) {
        case Family::Mask:
        case Family::Eyes: return prepareMask();
        case Family::Background: return prepareBackground(firstFrame);
        default: return {};
    }
}

// Uses, in this order, a picture given through setMaskPicture, the --picture file, or for eye
// bands a drawn eye mask of kind 4; a plain mask with none of these throws HostError.
Outcome EffectRunner::prepareMask() {
    int kind = options_.kind;
    if (maskPicture_.empty()) {
        if (!options_.picture.empty()) {
            maskPicture_ = loadMaskPicture(options_.picture);
        } else if (choice_.family == Family::Eyes) {
            // The eye band needs a registered picture too; any will do.
            maskPicture_ = drawEyeMask();
            kind = 4;
        } else {
            throw HostError("mask needs --picture FILE.png and --kind N");
        }
    }
    // An eye band with no kind takes it from the picture width: 100 wide gives kind 4 and anything
    // else kind 1, so a 200x190 picture gets kind 1.
    if (choice_.family == Family::Eyes && kind == 0) kind = maskPicture_.cols == 100 ? 4 : 1;
    const cv::Size size = maskPicture_.size();
    // Checked first without pixels, so a bad kind or size gets a specific message before anything
    // is registered.
    const int fits =
        qx_test_mask_image(nullptr, size.width, size.height, kind, QX_MASK_MAGIC, 0, 0);
    const std::string what = "mask picture " + sizeText(size) + " of kind " + std::to_string(kind);
    if (fits == QX_TEST_MASK_BAD_KIND)
        return refusal(fits, what + ": qx_test_mask_image: unknown kind");
    if (fits == QX_TEST_MASK_BAD_SIZE)
        return refusal(fits, what +
                                 ": qx_test_mask_image: size does not fit the kind"
                                 " (kinds 1, 2, 8 take 200x190; 3, 4 take 100x90)");
    if (fits != QX_DONE) return refusal(fits, what + ": qx_test_mask_image refused it");
    const int code = qx_set_mask_image(hostSession(), maskPicture_.data, size.width, size.height,
                                       kind, QX_MASK_MAGIC, 0, 0);
    if (code != QX_DONE)
        return refusal(code, what + ": qx_set_mask_image: " + maskImageReason(code));
    return {};
}

// Throws unless a source or a blur is given. With the reference segmentation the snapshot is taken
// first; a non-zero blur then takes the place of the source, which is not set at all.
Outcome EffectRunner::prepareBackground(const cv::Mat& firstFrame) {
    if (options_.source.empty() && options_.blur == 0)
        throw HostError("background needs --source FILE (picture or video) or --blur N");
    // The person segmentation needs no snapshot of the empty scene.
    if (options_.segmentation == QX_SEGMENTATION_REFERENCE) {
        if (const Outcome snap = takeReference(firstFrame); !snap.ok()) return snap;
    }
    if (options_.blur != 0) {
        const int set = qx_set_bkg_blur(hostSession(), options_.blur);
        if (set != QX_DONE)
            return refusal(set, std::string("qx_set_bkg_blur: ") + qx_result_text("set_bkg_blur", set));
        return {};
    }
    return setSource(firstFrame);
}

Outcome EffectRunner::takeReference(const cv::Mat& firstFrame) {
    // Without --reference, the first input frame serves as the empty scene.
    cv::Mat reference = firstFrame;
    if (!options_.reference.empty()) {
        if (!std::filesystem::is_regular_file(options_.reference))
            throw HostError("no such file: " + options_.reference);
        reference = readPicture(options_.reference, cv::IMREAD_COLOR);
        if (reference.empty()) throw HostError("cannot read picture " + options_.reference);
        // Taken at another resolution of the same camera: stretched to the
        // frames, as the GStreamer element does.
        if (reference.size() != firstFrame.size())
            cv::resize(reference, reference, firstFrame.size(), 0, 0, cv::INTER_AREA);
    }
    // The snapshot goes to the library in its row order like every frame; its size is the
    // reference's, which equals the frame size after the resize.
    const cv::Mat hostReference = toHostOrder(reference, order_);
    const int snap =
        qx_get_bkg_snapshot(hostSession(), hostReference.data, reference.cols, reference.rows, 0);
    if (snap != QX_DONE) return refusal(snap, "qx_get_bkg_snapshot refused the reference");
    return {};
}

// Decides by content: a file OpenCV can read as a picture is a still; an image-named file that
// fails to read throws; anything else goes to the library as a video path.
Outcome EffectRunner::setSource(const cv::Mat& firstFrame) {
    if (!std::filesystem::is_regular_file(options_.source))
        throw HostError("no such file: " + options_.source);

    // A file OpenCV reads as a picture is a still background; anything else
    // goes to the library's video reader.
    cv::Mat picture = readPicture(options_.source, cv::IMREAD_COLOR);
    if (picture.empty() && isImageFileName(options_.source))
        throw HostError("cannot read picture " + options_.source);
    int set = 0;
    if (!picture.empty()) {
        // The library takes a raw pointer plus width and height, so the rows must be contiguous.
        if (!picture.isContinuous()) picture = picture.clone();
        set =
            qx_set_bkg(hostSession(), picture.data, QX_BKG_PICTURE, picture.cols, picture.rows, 0);
    } else {
        // Set before the call so a refusal message names the video.
        videoSource_ = true;
        set = qx_set_bkg(hostSession(), options_.source.c_str(), QX_BKG_VIDEO, 0, 0, 0);
    }
    if (set != QX_DONE)
        return refusal(set, std::string("qx_set_bkg refused the ") +
                                (videoSource_ ? "video " : "picture ") + options_.source + ": " +
                                qx_result_text("set_bkg", set));
    return videoSource_ ? waitForVideoFrame(firstFrame) : Outcome{};
}

// The reader decodes on its own thread; give it a moment to deliver the
// first frame so the first composite is not lost.
Outcome EffectRunner::waitForVideoFrame(const cv::Mat& firstFrame) {
    // Polls for at most 3 seconds in 20 ms steps, about 150 tries, each on a fresh copy so
    // firstFrame stays untouched; the first code other than no-source is judged, or no-source
    // itself once time runs out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int code = QX_BKG_NO_SOURCE;
    while (std::chrono::steady_clock::now() < deadline) {
        cv::Mat scratch = firstFrame.clone();
        code = withHostFrame(scratch, order_, [&](uint8_t* f) { return callLibrary(f); });
        if (code != QX_BKG_NO_SOURCE) return judge(code);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return judge(code);
}

// A plain mask passes band 0 while eyes pass their band mode; the background call carries the halo
// flag, its colour and the cut line.
int EffectRunner::callLibrary(uint8_t* frame) const {
    switch (choice_.family) {
        case Family::Colour: return qx_process_color(hostSession(), frame, choice_.mode);
        case Family::Lens: return qx_process_lens(hostSession(), frame, choice_.mode);
        case Family::Fire: return qx_process_fire(hostSession(), frame);
        case Family::Mask: return qx_process_mask(hostSession(), frame, 0, 0);
        case Family::Eyes: return qx_process_mask(hostSession(), frame, choice_.mode, 0);
        case Family::Background:
            return qx_process_bkg(hostSession(), frame, options_.halo ? 1 : 0,
                                  static_cast<int32_t>(options_.haloColor), options_.cutLine, 0);
    }
    return 0;
}

// QX_DONE is accepted; a background frame with little background is accepted too (empty message)
// but keeps its code so callers can tell it apart. Any other code becomes a refusal naming the
// export and its reason.
Outcome EffectRunner::judge(int code) const {
    if (code == QX_DONE) return {};
    if (choice_.family == Family::Background && code == QX_BKG_LITTLE_BACKGROUND) return {code, {}};
    return refusal(
        code, std::string(exportName(choice_.family)) + ": " + reasonFor(choice_.family, code));
}

Outcome EffectRunner::apply(cv::Mat& frame) {
    const bool face = choice_.family == Family::Mask || choice_.family == Family::Eyes;
    // Whether a face was drawn is only asked until the first one is.
    const cv::Mat before = face && drawn_ == 0 ? frame.clone() : cv::Mat();
    const int code = withHostFrame(frame, order_, [&](uint8_t* f) { return callLibrary(f); });
    if (choice_.family == Family::Background && code == QX_BKG_LITTLE_BACKGROUND)
        ++littleBackground_;
    // NORM_INF above 0 means at least one channel of one pixel differs from the input.
    if (face && code == QX_DONE && (drawn_ > 0 || cv::norm(before, frame, cv::NORM_INF) > 0))
        ++drawn_;
    return judge(code);
}

}  // namespace qxcli
