/*
 * Loads one ONNX model, checks it and runs it on a region of a frame. Loading reads the file into
 * memory, compares the graph's declared input with the description, builds the OpenCV net from
 * those bytes, allocates the input blob and the sampling scratch, and runs one forward on the
 * zeroed blob to check each output's rank, type and size. A failure goes through refuse(), which
 * records status and message and drops the net and outputs. load and loadFile return at once when
 * the status is no longer NotLoaded, so the first outcome stays. run() is prepareInput() and then
 * forward(); outputs stay until the next forward.
 */
#include "models/network_runner.h"

#include <filesystem>
#include <fstream>
#include <utility>

#include "models/affine_sampling.h"
#include "models/onnx_input_shape.h"

namespace quexal::core {

namespace {

constexpr int kInputChannels = 3;

bool readFile(const std::string& path, std::vector<char>& bytes) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return false;  // a folder opens, but reads nothing sound
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) return false;
    // Opened at the end (ate), so tellg is the file's size; a negative answer means the position
    // could not be read.
    const std::streamoff size = file.tellg();
    if (size < 0) return false;
    bytes.resize(static_cast<std::size_t>(size));
    file.seekg(0);
    return static_cast<bool>(file.read(bytes.data(), size));
}

std::string shapeText(const cv::Mat& m) {
    std::string text;
    for (int d = 0; d < m.dims; ++d) {
        if (d > 0) {
            text += 'x';
        }
        text += std::to_string(m.size[d]);
    }
    // E.g. "1x896x16"; a Mat with no dimensions gives no text and reads "empty".
    return text.empty() ? "empty" : text;
}

}  // namespace

const char* modelStatusText(ModelStatus status) {
    switch (status) {
        case ModelStatus::NotLoaded: return "model not loaded yet";
        case ModelStatus::Ready: return "model ready";
        case ModelStatus::Missing: return "model file missing";
        case ModelStatus::Corrupt: return "model file corrupt";
        case ModelStatus::WrongShape: return "model has the wrong inputs or outputs";
    }
    // Reached only for a value outside the enum's named ones.
    return "unknown model status";
}

NetworkRunner::NetworkRunner(const ModelDescription& desc) : model_(desc) {}

ModelStatus NetworkRunner::refuse(ModelStatus status, std::string message) {
    status_ = status;
    // The file name leads the text, so a host log shows which model refused.
    message_ = std::string(model_.file) + ": " + std::move(message);
    // An empty Net, so a refused runner holds no half-built network.
    net_ = cv::dnn::Net();
    outputs_.clear();
    outputNames_.clear();
    return status_;
}

ModelStatus NetworkRunner::checkDeclaredInput(const std::vector<char>& bytes) {
    std::vector<int64_t> dims;
    const DeclaredShape declared =
        declaredInputShape(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), dims);
    // A shape with a named or unsized dimension (Symbolic) passes here and is left to the output
    // check; only a fully numeric shape must equal 1x3xHxW.
    if (declared == DeclaredShape::Malformed) {
        return refuse(ModelStatus::Corrupt, "not an ONNX model with a graph input");
    }
    const std::vector<int64_t> expected{1, kInputChannels, model_.inputHeight, model_.inputWidth};
    // E.g. a declared 1x3x256x256 for the 128-pixel detector refuses with "input is 1 3 256 256".
    if (declared == DeclaredShape::Found && dims != expected) {
        std::string text = "input is";
        for (const int64_t d : dims) {
            text += ' ';
            text += std::to_string(d);
        }
        return refuse(ModelStatus::WrongShape, text);
    }
    return ModelStatus::Ready;
}

ModelStatus NetworkRunner::load(const std::string& dataPath) noexcept {
    if (status_ != ModelStatus::NotLoaded) {
        return status_;
    }
    try {
        // Building the path may throw bad_alloc; that case ends as Missing with message() left
        // empty.
        return loadFile(dataPath + kModelFolder + model_.file);
    } catch (...) {
        return status_ = ModelStatus::Missing;  // the path itself could not be built
    }
}

ModelStatus NetworkRunner::loadFile(const std::string& path) noexcept {
    if (status_ != ModelStatus::NotLoaded) {
        return status_;
    }
    try {
        std::vector<char> bytes;
        if (!readFile(path, bytes)) {
            return refuse(ModelStatus::Missing, "cannot open " + path);
        }
        if (const ModelStatus input = checkDeclaredInput(bytes); input != ModelStatus::Ready) {
            return input;
        }
        try {
            // Parsed from the bytes already in memory, so the file is read once.
            net_ = cv::dnn::readNetFromONNX(bytes.data(), bytes.size());
        } catch (const std::exception& e) {
            return refuse(ModelStatus::Corrupt, e.what());
        }
        if (net_.empty()) {
            return refuse(ModelStatus::Corrupt, "OpenCV read no layers from " + path);
        }
        net_.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        net_.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
        for (int i = 0; i < model_.outputCount; ++i) {
            outputNames_.emplace_back(model_.outputs[static_cast<std::size_t>(i)].name);
        }
        const int dims[] = {1, kInputChannels, model_.inputHeight, model_.inputWidth};
        blob_.create(4, dims, CV_32F);
        // Zeroed so the check forward below runs on a defined input.
        blob_.setTo(0);
        sampling_.columns.resize(model_.inputWidth);
        sampling_.rows.resize(model_.inputHeight);
        status_ = ModelStatus::Ready;  // forward() runs only on a Ready model
        // The order matters: outputsMatchDescription indexes outputs_ up to outputCount, which is
        // safe to do only after forward returned Ran, as only then has it confirmed one output per
        // name. Either failure becomes WrongShape with the text OpenCV or the output check left in
        // message_.
        if (forward() != RunResult::Ran || !outputsMatchDescription()) {
            if (status_ == ModelStatus::Ready) {
                return refuse(ModelStatus::WrongShape, message_.empty() ? "forward failed" : message_);
            }
            return status_;
        }
        // Drops any text from the check run, so message() is empty on Ready.
        message_.clear();
        return status_;
    } catch (const std::exception& e) {
        return refuse(ModelStatus::Corrupt, e.what());
    } catch (...) {
        return refuse(ModelStatus::Corrupt, "unknown failure");
    }
}

bool NetworkRunner::outputsMatchDescription() {
    for (int i = 0; i < model_.outputCount; ++i) {
        const OutputDescription& want = model_.outputs[static_cast<std::size_t>(i)];
        const cv::Mat& got = outputs_[static_cast<std::size_t>(i)];
        int rank = 0;
        // Rank is the count of leading positive entries; e.g. {1, 896, 16, 0} gives rank 3, so the
        // output must be a 3-D float Mat of 1x896x16.
        while (rank < kMaxOutputRank && want.shape[static_cast<std::size_t>(rank)] > 0) {
            ++rank;
        }
        bool same = got.dims == rank && got.type() == CV_32F;
        for (int d = 0; same && d < rank; ++d) {
            same = got.size[d] == want.shape[static_cast<std::size_t>(d)];
        }
        if (!same) {
            message_ = std::string("output ") + want.name + " is " + shapeText(got);
            return false;
        }
    }
    return true;
}

RunResult NetworkRunner::prepareInput(const cv::Mat& bgrFrame, const ModelRegion& region) noexcept {
    if (status_ != ModelStatus::Ready) {
        return RunResult::ModelRefused;
    }
    if (bgrFrame.empty() || bgrFrame.type() != CV_8UC3 || bgrFrame.dims != 2) {
        return RunResult::BadFrame;
    }
    // usable() turns away non-finite or non-positive regions before sampling relies on them.
    if (region.modelSize != cv::Size(model_.inputWidth, model_.inputHeight) || !region.usable()) {
        return RunResult::BadFrame;
    }
    // Fills the three channel planes, scaled by the description's inputScale and inputOffset,
    // straight from the frame into the blob.
    sampleFrameIntoPlanes(bgrFrame, region, model_.inputScale, model_.inputOffset, blob_.ptr<float>(0, 0),
                          blob_.ptr<float>(0, 1), blob_.ptr<float>(0, 2), sampling_);
    return RunResult::Ran;
}

RunResult NetworkRunner::forward() noexcept {
    if (status_ != ModelStatus::Ready) {
        return RunResult::ModelRefused;
    }
    try {
        net_.setInput(blob_);
        // Outputs are asked for by the description's names, so outputs_[i] lines up with
        // outputs[i] of the description.
        net_.forward(outputs_, outputNames_);
        if (outputs_.size() != outputNames_.size()) {
            return RunResult::Failed;
        }
        return RunResult::Ran;
    } catch (const std::exception& e) {
        message_ = e.what();
        return RunResult::Failed;
    } catch (...) {
        return RunResult::Failed;
    }
}

const cv::Mat& NetworkRunner::output(int i) const {
    // A static empty Mat, so a reference can be returned for any index out of range, including
    // before the first forward.
    static const cv::Mat kNone;
    return i >= 0 && static_cast<std::size_t>(i) < outputs_.size() ? outputs_[static_cast<std::size_t>(i)] : kNone;
}

RunResult NetworkRunner::run(const cv::Mat& bgrFrame, const ModelRegion& region) noexcept {
    const RunResult prepared = prepareInput(bgrFrame, region);
    return prepared == RunResult::Ran ? forward() : prepared;
}

}  // namespace quexal::core
