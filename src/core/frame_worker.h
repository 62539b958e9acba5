// One job at a time on a thread of its own, so that a stream's frames never
// wait for it. The caller owns what the job reads and writes (a copy of a
// frame, a network, the answer): it fills them while the worker is idle,
// hands the job over, and reads the answer once takeFinished() says so.
// The worker touches them only between start() and the end of that job.
//
// The worker's thread runs at a lower priority than the stream's (where the
// system allows), so a frame handed over while a job runs gets a core at
// once.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace quexal::core {

class FrameWorker {
public:
    FrameWorker() = default;
    ~FrameWorker();  // waits for a running job, then ends the thread
    FrameWorker(const FrameWorker&) = delete;
    FrameWorker& operator=(const FrameWorker&) = delete;

    // No job runs and no answer waits to be taken: the caller may touch the
    // job's data.
    bool idle();
    // Runs `job` on the worker unless it is not idle; answers whether it
    // started. The job answers whether it produced an answer.
    bool start(std::function<bool()> job);
    // True, once, after a job that produced an answer finished and was not
    // discarded; the worker is idle from then on.
    bool takeFinished();
    // Forgets the answer of the running or finished job, without waiting.
    void discard();
    // Waits until no job runs.
    void wait();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<bool()> job_;
    bool pending_ = false;   // a job waits for or is in its run
    bool finished_ = false;  // an answer waits to be taken
    bool discardRunning_ = false;
    bool stop_ = false;
    std::thread thread_;  // started by the first job
};

}  // namespace quexal::core
