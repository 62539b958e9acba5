// Tests that frames allocate no new cv::Mat buffers once warm.
#pragma once

#include <opencv2/core.hpp>

namespace quexal::core::test {

// Counts the cv::Mat buffers allocated while it is installed
// (cv::Mat::setDefaultAllocator).
class CountingAllocator : public cv::MatAllocator {
public:
    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step,
                           cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
        if (data == nullptr) ++count;
        return base->allocate(dims, sizes, type, data, step, flags, usage);
    }
    bool allocate(cv::UMatData* u, cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
        return base->allocate(u, flags, usage);
    }
    void deallocate(cv::UMatData* u) const override { base->deallocate(u); }
    const cv::MatAllocator* base = cv::Mat::getDefaultAllocator();
    mutable int count = 0;
};

}  // namespace quexal::core::test
