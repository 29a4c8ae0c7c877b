#pragma once
// What a reply waits for: the flush of the record it answers. A record written with its own
// flush (or no record at all) waits for nothing; one written with a deferred flush waits
// until its day log's sync(), which makes it durable or cuts it from the file (lost).
#include <memory>

namespace translog {

class PendingFlush {
public:
    PendingFlush() = default;

    // Its record's flush has not run yet.
    bool waiting() const { return m_state && !m_state->done; }
    // Its record's flush failed: the record was cut from the day's file.
    bool lost() const { return m_state && m_state->lost; }

    // Shared by the records of one flush.
    struct State {
        bool done = false;
        bool lost = false;
    };
    explicit PendingFlush(std::shared_ptr<const State> state) : m_state(std::move(state)) {}

private:
    std::shared_ptr<const State> m_state;
};

} // namespace translog
