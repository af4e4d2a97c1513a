// One process-wide instance of an interface, made as a given implementation on first use and deleted at
// exit.
#pragma once

#include <cstdlib>

namespace zel::ui::look {

template <class Interface, class Implementation> class PolySingleton
{
public:
    static Interface& Instance()
    {
        if (!_instance) {
            _instance = new Implementation;
            std::atexit(Destroy);
        }
        return *_instance;
    }

    static void Destroy()
    {
        delete _instance;
        _instance = nullptr;
    }

private:
    static inline Interface* _instance = nullptr;
};

} // namespace zel::ui::look
