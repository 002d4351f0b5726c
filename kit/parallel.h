// Shares independent pieces of work (a DWG file's runs of objects and pages, the pieces of
// entities the graphics device makes its index of) between the calling thread and a few more.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace kit {

// The threads worth using for this many pieces of work: none besides the caller's for fewer than
// `min_pieces`, else up to four, no more than the machine has.
inline std::size_t threads_for(std::size_t pieces, std::size_t min_pieces) {
    if (pieces < min_pieces) return 1;
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
}

// A few threads kept for work done in many rounds (the windows of a save), so that what each
// keeps for itself between calls (the compressors' match tables) is made once, not every round.
// The calling thread works in every round too. A thread that cannot be started leaves its share
// to the others.
class Workers {
public:
    // Up to `threads` threads in all, the caller's included.
    explicit Workers(std::size_t threads) {
        try {
            pool_.reserve(threads > 1 ? threads - 1 : 0);
            for (std::size_t t = 1; t < threads; ++t) pool_.emplace_back([this] { serve(); });
        } catch (const std::system_error&) {
        } catch (const std::bad_alloc&) {
        }
    }
    ~Workers() {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        for (auto& t : pool_) t.join();
    }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    std::size_t threads() const { return pool_.size() + 1; }

    // Runs work() on every thread and on the caller; returns once each has returned. work must
    // not throw.
    void run_on_all(const std::function<void()>& work) {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            job_ = &work;
            busy_ = pool_.size();
            ++round_;
        }
        wake_.notify_all();
        work();
        std::unique_lock<std::mutex> hold(lock_);
        done_.wait(hold, [&] { return busy_ == 0; });
        job_ = nullptr;
    }

private:
    void serve() {
        std::uint64_t seen = 0;
        for (;;) {
            const std::function<void()>* job = nullptr;
            {
                std::unique_lock<std::mutex> hold(lock_);
                wake_.wait(hold, [&] { return stop_ || round_ != seen; });
                if (stop_) return;
                seen = round_;
                job = job_;
            }
            (*job)();
            {
                const std::lock_guard<std::mutex> hold(lock_);
                --busy_;
            }
            done_.notify_one();
        }
    }

    std::vector<std::thread> pool_;
    std::mutex lock_;
    std::condition_variable wake_, done_;
    const std::function<void()>* job_ = nullptr;
    std::uint64_t round_ = 0;
    std::size_t busy_ = 0;
    bool stop_ = false;
};

// Runs task(i) for every i below count, on the calling thread and up to threads - 1 more (those
// of `workers` when given, else threads started for this call), each taking the next i in turn,
// so the results do not depend on the number of threads. A thread that cannot be started leaves
// its share to the others (the calling thread always works). When tasks throw, the exception of
// the lowest i is thrown again once every task has run. Only that one is kept: when memory runs
// out, thousands of tasks may fail at once, and the exceptions the runtime makes without memory
// come from a small store of its own that would not hold them all.
template <class Task>
void run_in_parallel(std::size_t count, std::size_t threads, Task&& task, Workers* workers = nullptr) {
    std::mutex failed_lock;
    std::exception_ptr failure;  // of the lowest task that failed so far
    std::size_t failed_at = count;
    std::atomic<std::size_t> next{0};
    const std::function<void()> work = [&]() {
        for (std::size_t i; (i = next++) < count;) {
            try {
                task(i);
            } catch (...) {
                std::exception_ptr e = std::current_exception();
                const std::lock_guard<std::mutex> hold(failed_lock);
                if (i < failed_at) {
                    failed_at = i;
                    failure.swap(e);
                }
            }
        }
    };
    if (workers != nullptr && threads > 1 && count > 1 && workers->threads() > 1) {
        workers->run_on_all(work);
    } else {
        std::vector<std::thread> pool;
        const std::size_t extra = std::min(threads, count) > 1 ? std::min(threads, count) - 1 : 0;
        try {
            pool.reserve(extra);
            for (std::size_t t = 0; t < extra; ++t) pool.emplace_back(work);
        } catch (const std::system_error&) {
            // No more threads: those started and the calling thread do the rest.
        } catch (const std::bad_alloc&) {
        }
        work();
        for (auto& t : pool) t.join();
    }
    if (failure) std::rethrow_exception(failure);
}

// Runs make(i, buffer) for every i below count as run_in_parallel does, each into a byte buffer
// of the few the threads share, then join(i, buffer) in the order of i, one at a time, so that
// join can append the buffers to one growing result without a copy of each piece kept until the
// end. A buffer serves one piece after another: make gets it emptied. A piece whose make or join
// throws is skipped and the later ones still joined; the exception of the lowest i is thrown
// again once every piece has run.
template <class Make, class Join>
void run_in_order(std::size_t count, std::size_t threads, Make&& make, Join&& join, Workers* workers = nullptr) {
    std::mutex lock;
    std::condition_variable joined_one;
    std::size_t joined = 0;
    std::vector<std::vector<std::uint8_t>> spare;
    run_in_parallel(count, threads, [&](std::size_t i) {
        std::vector<std::uint8_t> buffer;
        {
            const std::lock_guard<std::mutex> hold(lock);
            if (!spare.empty()) {
                buffer = std::move(spare.back());
                spare.pop_back();
            }
        }
        std::exception_ptr failure;
        try {
            buffer.clear();
            make(i, buffer);
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::unique_lock<std::mutex> hold(lock);
            joined_one.wait(hold, [&] { return joined == i; });
            try {
                if (!failure) join(i, buffer);
                spare.push_back(std::move(buffer));
            } catch (...) {
                if (!failure) failure = std::current_exception();
            }
            ++joined;
        }
        joined_one.notify_all();
        if (failure) std::rethrow_exception(failure);
    }, workers);
}

}  // namespace kit
