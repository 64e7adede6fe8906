#pragma once

#include "platform/base/TComponent.h"

#include <functional>
#include <string>
#include <typeindex>
#include <vector>

// A component class as a form designer sees it: its name and a way to create one.
struct TComponentClass {
    std::string name;
    std::type_index type;
    std::function<TComponent*(TComponent* owner)> create;
};

template <class T>
TComponentClass componentClass(std::string name)
{
    return {std::move(name), std::type_index(typeid(T)), [](TComponent* owner) -> TComponent* {
                return new T(owner);
            }};
}

// Installed by a form designer to receive the classes that units offer for its palette.
using RegisterComponentsHook =
    std::function<void(const std::string& page, const std::vector<TComponentClass>& classes)>;

// Installs the hook (an empty one removes it) and returns the previous one.
RegisterComponentsHook SetRegisterComponentsHook(RegisterComponentsHook hook);

// Hands the classes to the designer for the named palette page. Without a designer hook it
// raises EComponentError "Invalid component registration".
void RegisterComponents(const std::string& page, const std::vector<TComponentClass>& classes);
