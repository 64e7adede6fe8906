#pragma once

#include <string>

// An exception's message as the user sees it: a full stop is added when the last character's
// code is above that of '.', so "Cannot open file x.bmp" gains one and "(.jpg)" does not.
inline std::string displayMessage(const std::string& message)
{
    if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.'))
        return message + '.';
    return message;
}
