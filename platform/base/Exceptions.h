#pragma once

#include <exception>
#include <string>

// The failure classes every layer raises. Only TApplication and main catch them.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : m_message(std::move(message)) {}
    const std::string& Message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

#define PALLORIN_EXCEPTION(Name, Base)              \
    class Name : public Base {                      \
    public:                                         \
        using Base::Base;                           \
    }

// Raised to leave a handler silently; the error box drops it.
PALLORIN_EXCEPTION(EAbort, Exception);
PALLORIN_EXCEPTION(EInvalidGraphic, Exception);
PALLORIN_EXCEPTION(EInvalidGraphicOperation, Exception);
PALLORIN_EXCEPTION(EStreamError, Exception);
PALLORIN_EXCEPTION(EFileStreamError, EStreamError);
PALLORIN_EXCEPTION(EFOpenError, EFileStreamError);
PALLORIN_EXCEPTION(EFCreateError, EFileStreamError);
PALLORIN_EXCEPTION(EFilerError, EStreamError);
PALLORIN_EXCEPTION(EReadError, EFilerError);
PALLORIN_EXCEPTION(EWriteError, EFilerError);
PALLORIN_EXCEPTION(EInvalidOperation, Exception);
PALLORIN_EXCEPTION(EComponentError, Exception);
PALLORIN_EXCEPTION(EConvertError, Exception);
PALLORIN_EXCEPTION(EOutOfResources, Exception);
PALLORIN_EXCEPTION(EOutOfMemory, Exception);

#undef PALLORIN_EXCEPTION
