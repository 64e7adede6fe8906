#include "platform/base/Registration.h"

#include "platform/base/Exceptions.h"
#include "platform/base/Messages.h"

namespace {

RegisterComponentsHook& installedHook()
{
    static RegisterComponentsHook hook;
    return hook;
}

} // namespace

RegisterComponentsHook SetRegisterComponentsHook(RegisterComponentsHook hook)
{
    auto previous = std::move(installedHook());
    installedHook() = std::move(hook);
    return previous;
}

void RegisterComponents(const std::string& page, const std::vector<TComponentClass>& classes)
{
    const auto& hook = installedHook();
    if (!hook)
        throw EComponentError(std::string(msg::invalidComponentRegistration));
    hook(page, classes);
}
