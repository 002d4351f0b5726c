// The tables a compressor keeps from one call to the next (its hash chains), shared by the threads
// that compress: a call takes a set and gives it back when it returns, so that a set is allocated
// once for the process, not once for every thread each save starts. They are not thread_local
// objects: the first use of such an object on a thread registers its destructor with the C
// library, which ends the process when it has no memory for that registration.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace kit::dwg {

template <class Tables>
class KeptTables {
public:
    // A set of tables, given back when the lease ends.
    class Lease {
    public:
        Lease(KeptTables& owner, std::unique_ptr<Tables> tables) : owner_(owner), tables_(std::move(tables)) {}
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() { owner_.give(std::move(tables_)); }
        Tables& operator*() const { return *tables_; }
        Tables* operator->() const { return tables_.get(); }

    private:
        KeptTables& owner_;
        std::unique_ptr<Tables> tables_;
    };

    // A set kept from an earlier call, the one this thread used last where it is kept (its
    // tables are still in this processor's caches), or a new one. Throws std::bad_alloc when a
    // new one cannot be had.
    Lease take() {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            if (count_ > 0) {
                std::size_t pick = count_ - 1;
                for (std::size_t i = 0; i < count_; ++i)
                    if (kept_[i].user == std::this_thread::get_id()) pick = i;
                std::unique_ptr<Tables> tables = std::move(kept_[pick].tables);
                kept_[pick] = std::move(kept_[--count_]);
                return Lease(*this, std::move(tables));
            }
        }
        return Lease(*this, std::make_unique<Tables>());
    }

private:
    // Kept for the next call, unless as many sets are kept as threads ever compress at once.
    void give(std::unique_ptr<Tables> tables) noexcept {
        const std::lock_guard<std::mutex> hold(lock_);
        if (count_ < kept_.size()) kept_[count_++] = {std::move(tables), std::this_thread::get_id()};
    }

    struct Kept {
        std::unique_ptr<Tables> tables;
        std::thread::id user;  // the thread that used it last
    };
    std::mutex lock_;
    std::array<Kept, 8> kept_;
    std::size_t count_ = 0;
};

}  // namespace kit::dwg
