#pragma once

// Keeps a handler from running again inside itself: the first guard over a flag enters and sets
// it until it goes out of scope; a guard made while the flag is set does not enter.
class ReentryGuard {
public:
    explicit ReentryGuard(bool& flag) : m_flag(flag), m_entered(!flag) { flag = true; }
    ~ReentryGuard()
    {
        if (m_entered)
            m_flag = false;
    }
    ReentryGuard(const ReentryGuard&) = delete;
    ReentryGuard& operator=(const ReentryGuard&) = delete;

    bool entered() const { return m_entered; }

private:
    bool& m_flag;
    bool m_entered;
};
