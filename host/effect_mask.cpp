// The face mask: a picture of the user's on the face, or the eye band
// obscured.
#include <algorithm>
#include <cmath>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "effect_families.h"
#include "picture.h"

namespace quexal::host {
namespace {

using namespace mask_param;

// Holds the registered picture's state between frames and pushes every setting to the session on
// each frame before drawing.
class MaskEffect final : public Effect {
public:
    MaskEffect(std::string dataFolder, Reporter report)
        : Effect(Family::Mask, std::move(dataFolder), std::move(report)) {}

private:
    // A restarted session has no picture registered, so the next frame registers again.
    void restarted() override { pictureState_ = PictureState::Pending; }

    // Returns false, leaving the frame unchanged, on any bad setting or refused call. The picture
    // is registered before the options are set, and qx_process_mask runs last.
    bool apply(uint8_t* frame) override {
        int32_t kind = 0, eyes = 0;
        // The bitwise | runs both takeChange calls, where || would skip the second once the first
        // is true and leave its change for a later frame.
        if (takeChange(Picture) | takeChange(Kind)) pictureState_ = PictureState::Pending;
        if (!choice(Kind, kind) || !choice(Eyes, eyes)) return false;
        // Registers only after a restart or a change to picture or kind; a Bad state sticks until
        // one of those happens.
        if (pictureState_ == PictureState::Pending) register_(kind);
        if (pictureState_ == PictureState::Bad) return false;
        // The face options are sent again on every frame, so a changed setting takes effect on the
        // next frame.
        if (!applyMinFace() || !applyFaceDetector()) return false;
        // A clear picture is registered only so that the eye bands work; drawing it would show
        // nothing.
        if (eyes == QX_MASK_DRAW_PICTURE && pictureState_ == PictureState::Clear) {
            problem("picture",
                    "nothing to draw: set picture to a PNG, or eyes to pixelate or blur");
            return false;
        }
        return accepted("process_mask", qx_process_mask(session_.handle(), frame, eyes, 0));
    }

    // The user's picture, or without one a clear picture of the kind's size:
    // the library draws nothing with it, and the eye bands, which need a
    // registered picture, work.
    void register_(int32_t kind) {
        // Set first, so every early return below leaves the state Bad.
        pictureState_ = PictureState::Bad;
        int32_t width = 0, height = 0;
        qx_mask_picture_size(kind, &width, &height);
        cv::Mat picture;
        const std::string& path = text(Picture);
        if (path.empty()) {
            // All-zero BGRA has alpha 0 everywhere, so the library draws nothing from it.
            picture = cv::Mat::zeros(height, width, CV_8UC4);
        } else {
            std::string error;
            // IMREAD_UNCHANGED keeps an alpha channel, which IMREAD_COLOR would drop.
            picture = readPicture(path, cv::IMREAD_UNCHANGED, error);
            if (picture.empty())
                return problem("picture", "mask picture: " + error + "; frames pass unchanged");
            // A picture without alpha is drawn whole, as fully opaque.
            if (picture.channels() == 1) cv::cvtColor(picture, picture, cv::COLOR_GRAY2BGRA);
            // The grey case has already become 4 channels, so only a 3-channel picture reaches
            // this; a 4-channel one keeps its alpha.
            if (picture.channels() == 3) cv::cvtColor(picture, picture, cv::COLOR_BGR2BGRA);
            // Unlike the background reference, the picture is not resized: the kind takes exactly
            // one size, e.g. 200x190 for glasses.
            if (picture.cols != width || picture.rows != height)
                return problem("picture", "mask picture \"" + path + "\" is " +
                                              std::to_string(picture.cols) + "x" +
                                              std::to_string(picture.rows) + "; kind " +
                                              text(Kind) + " takes " + std::to_string(width) + "x" +
                                              std::to_string(height) + "; frames pass unchanged");
        }
        // If the library refuses, the state stays Bad and accepted reports the code.
        if (!accepted("set_mask_image",
                      qx_set_mask_image(session_.handle(), picture.data, picture.cols, picture.rows,
                                        kind, QX_MASK_MAGIC, 0, 0)))
            return;
        settle("picture");
        // An empty path gives Clear and a file gives Drawn; apply needs this to tell "nothing to
        // draw" apart.
        pictureState_ = path.empty() ? PictureState::Clear : PictureState::Drawn;
    }

    // min_face 0 keeps the library's own smallest face.
    bool applyMinFace() {
        const double share = number(MinFace);
        // Written negated, so that a NaN, which fails both comparisons, is refused too.
        if (!(share >= 0.0 && share <= 1.0)) {
            problem("min_face", "min_face " + std::to_string(share) +
                                    " is not a share of the width between 0 and 1; frames "
                                    "pass unchanged");
            return false;
        }
        settle("min_face");
        // Stays at the default when share is 0, or when the library lists no min_face_permille
        // option.
        int32_t permille = QX_MIN_FACE_DEFAULT;
        if (share > 0.0) {
            // The thousandths are clamped to the library's range, e.g. 0.1 gives 100, while 0.004
            // gives 4 and is raised to the option's low end.
            for (const QxOption& option : options())
                if (std::string_view(option.name) == "min_face_permille")
                    permille = std::clamp(static_cast<int32_t>(std::lround(share * 1000)),
                                          option.low, option.high);
        }
        return accepted("set_option",
                        qx_set_option(session_.handle(), "min_face_permille", permille));
    }

    // The detector before the number of faces: the cascades follow one.
    bool applyFaceDetector() {
        int32_t detector = QX_FACE_DETECTOR_CASCADES;
        // The detector must be set first: a switch to the cascades resets max_faces to 1, and the
        // cascades accept no other count.
        if (!choice(FaceDetector, detector) ||
            !accepted("set_option", qx_set_option(session_.handle(), "face_detector", detector)))
            return false;
        const double faces = number(MaxFaces);
        // A NaN or infinite count would make lround meaningless, so it is sent as out of range
        // instead.
        const int32_t code = std::isfinite(faces)
                                 ? qx_set_option(session_.handle(), "max_faces",
                                                 static_cast<int32_t>(std::lround(faces)))
                                 : QX_OPTION_OUT_OF_RANGE;
        if (code != QX_OPTION_SET) {
            // describe adds the option's range to the message, e.g. "(1..8)".
            problem("max_faces", "max_faces " + std::to_string(faces) + " is not " +
                                     describe(familyInfo(Family::Mask).params[MaxFaces]) +
                                     " (more than one needs face_detector neural); frames pass "
                                     "unchanged");
            return false;
        }
        settle("max_faces");
        return true;
    }

    enum class PictureState { Pending, Bad, Clear, Drawn };
    PictureState pictureState_ = PictureState::Pending;
};

}  // namespace

std::unique_ptr<Effect> makeMaskEffect(std::string dataFolder, Reporter report) {
    return std::make_unique<MaskEffect>(std::move(dataFolder), std::move(report));
}

}  // namespace quexal::host
