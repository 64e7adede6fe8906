#pragma once

#include "platform/base/Exceptions.h"

#include <functional>
#include <string>

// The message of the E that action raises; "wrong class: …" for another Exception and
// "no exception" when it raises none, so that a table's rows compare with one EXPECT_EQ.
template <typename E>
std::string messageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const E& e) {
        return e.Message();
    } catch (const Exception& e) {
        return "wrong class: " + e.Message();
    }
    return "no exception";
}
