#pragma once

namespace QmlAsync {
namespace Internal {

// The one live instance of T, for the module's process-wide objects. The
// pointer is set before T's own members are built and cleared after they
// are gone, also when T's constructor throws.
template <typename T>
class Singleton
{
public:
    static T* instance() { return s_instance ? static_cast<T*>(s_instance) : nullptr; }

protected:
    Singleton() { s_instance = this; }
    ~Singleton()
    {
        if (s_instance == this)
            s_instance = nullptr;
    }

    Singleton(const Singleton&) = delete;
    Singleton& operator=(const Singleton&) = delete;

private:
    static inline Singleton* s_instance = nullptr;
};

} // namespace Internal
} // namespace QmlAsync
