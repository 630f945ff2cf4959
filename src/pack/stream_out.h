#pragma once
// A packed stream that a check may read in another thread while the encoder
// is still writing it, and the interface of such checks.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>
#if !defined(__wasi__)
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#endif

namespace pack {

// Reads a code stream while the encoder is still writing it: waits until
// count more bytes are there, and gives fewer only at the stream's end
// (none once the stream is no longer wanted).
using StreamReader = std::function<uint32_t(uint8_t* target, uint32_t count)>;
// Whether a member's packed data, read from its first byte to its last
// through read, expands to the input again.
using StreamCheck = std::function<bool(const StreamReader& read)>;

struct CheckedPack {
    std::vector<uint8_t> data;
    bool readsBack = false;  // what the check said of data
};

// The check of a stream already made, read from memory.
inline bool checkMade(const std::vector<uint8_t>& stream, const StreamCheck& check) {
    size_t next = 0;
    return check([&](uint8_t* target, uint32_t count) {
        const uint32_t piece = static_cast<uint32_t>(std::min<size_t>(count, stream.size() - next));
        if (piece != 0) std::memcpy(target, stream.data() + next, piece);
        next += piece;
        return piece;
    });
}

// The encoders' side: where a check waits for the streams it may read.
struct StreamWatch {
#if !defined(__wasi__)
    std::mutex mutex;
    std::condition_variable grown;
#endif
};

// The bytes of a code stream as the encoder appends them, which a check in
// another thread may read while they are written (once watched).
class StreamOut {
public:
    explicit StreamOut(size_t room) { bytes_.reserve(room); }

    // Before any thread reads it.
    void watch(StreamWatch& watch) { watch_ = &watch; }

    // The input position at which the encoder notes how much it has written
    // (passMark), so that two streams can be compared over the same input
    // while they are written. Before the encoder starts.
    void setMark(size_t inputPosition) { mark_ = inputPosition; }
    size_t mark() const { return mark_; }
    void passMark(size_t written) {
        change([&] { writtenAtMark_ = written; });
    }

    // The other stream of a pair encoded at once (both watched by the same
    // watch), and whether this one gives way to it at equal sizes. Once the
    // rival has finished, this stream is given up as soon as it can no
    // longer be the smaller one. Before the encoders start.
    void setRival(const StreamOut& rival, bool givesWayOnTie) {
        rival_ = &rival;
        givesWayOnTie_ = givesWayOnTie;
    }

    // Whether the stream is still wanted: false once it is given up, when
    // its encoder stops.
    bool append(const uint8_t* first, size_t count) {
        bool wanted = true;
        change([&] {
            if (abandoned_) {
                // Given up while still written (an encoder beside it failed).
                wanted = false;
                return;
            }
            bytes_.insert(bytes_.end(), first, first + count);
            if (rival_ != nullptr && rival_->finished_ && losesTo(*rival_)) {
                // What the stream would still write changes nothing; its
                // check is told it has ended.
                if (writtenAtMark_ == NOT_YET) writtenAtMark_ = bytes_.size();
                abandoned_ = true;
                wanted = false;
            }
        });
        return wanted;
    }

    void finish() {
        change([&] {
            finished_ = true;
            if (writtenAtMark_ == NOT_YET) writtenAtMark_ = bytes_.size();
        });
    }
    // The stream is not kept: its reader is told it has ended.
    void abandon() {
        change([&] { abandoned_ = true; });
    }

    // The next bytes from position from on, as a StreamReader gives them.
    uint32_t read(size_t& from, uint8_t* target, uint32_t count) {
#if !defined(__wasi__)
        std::unique_lock<std::mutex> lock(watch_->mutex);
        watch_->grown.wait(lock, [&] { return abandoned_ || finished_ || bytes_.size() - from >= count; });
#endif
        if (abandoned_) return 0;
        const uint32_t piece = static_cast<uint32_t>(std::min<size_t>(count, bytes_.size() - from));
        if (piece != 0) std::memcpy(target, bytes_.data() + from, piece);
        from += piece;
        return piece;
    }

    // With the watch's mutex held, or once the stream is finished and no
    // longer read.
    bool abandoned() const { return abandoned_; }
    size_t size() const { return bytes_.size(); }
    bool finished() const { return finished_; }
    bool pastMark() const { return writtenAtMark_ != NOT_YET; }
    size_t writtenAtMark() const { return writtenAtMark_; }
    std::vector<uint8_t> take() { return std::move(bytes_); }

private:
    template <typename Change>
    void change(Change&& apply) {
#if !defined(__wasi__)
        if (watch_ != nullptr) {
            {
                const std::lock_guard<std::mutex> lock(watch_->mutex);
                apply();
            }
            watch_->grown.notify_all();
            return;
        }
#endif
        apply();
    }

    static constexpr size_t NOT_YET = SIZE_MAX;

    // This stream, at its present size, against the rival's whole one.
    bool losesTo(const StreamOut& finishedRival) const {
        return givesWayOnTie_ ? bytes_.size() >= finishedRival.bytes_.size()
                              : bytes_.size() > finishedRival.bytes_.size();
    }

    std::vector<uint8_t> bytes_;
    StreamWatch* watch_ = nullptr;
    const StreamOut* rival_ = nullptr;
    bool givesWayOnTie_ = false;
    size_t mark_ = SIZE_MAX;
    size_t writtenAtMark_ = NOT_YET;
    bool finished_ = false;
    bool abandoned_ = false;
};

#if !defined(__wasi__)
// A thread that runs work beside its owner. What work throws is kept and
// thrown again by join; a thread its owner leaves without joining (an
// exception on the owner's side) is joined then, so the owner must first
// tell it to stop, as abandoning the streams it reads or writes does.
class BesideThread {
public:
    template <typename Work>
    explicit BesideThread(Work work)
        : thread_([this, work] {
              try {
                  work();
              } catch (...) {
                  failure_ = std::current_exception();
              }
          }) {}
    BesideThread(const BesideThread&) = delete;
    BesideThread& operator=(const BesideThread&) = delete;
    ~BesideThread() {
        if (thread_.joinable()) thread_.join();
    }

    void join() {
        thread_.join();
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    std::exception_ptr failure_;  // before thread_, which may set it at once
    std::thread thread_;
};
#endif

}  // namespace pack
