#pragma once

// The one live object of a class, reachable from everywhere.
//
// A class that main() creates once derives publicly from Singleton of
// itself, after QObject where it is one:
//
//     class DevicesList : public QObject, public Singleton<DevicesList>
//
// Constructing the object registers it and destroying it clears the
// registration; the object's lifetime stays with its owner. instance() is
// null before the object exists and from the start of its destruction, so
// code that may run without it tests for null.
//
// The pointer is plain: it is written only on the main thread, during
// start-up and shut-down. A second object of the same class would take over
// the registration, and either's destruction would clear it.
template <typename T>
class Singleton
{
public:
    static T* instance() noexcept { return m_instance; }

protected:
    Singleton() noexcept { m_instance = self(); }
    ~Singleton() { m_instance = nullptr; }
    Singleton(const Singleton&) = delete;
    Singleton& operator=(const Singleton&) = delete;

private:
    // The derived object is still being built, so its dynamic type is not
    // yet T: the conversion is only address arithmetic, which the
    // sanitizer's type check must not judge.
#if defined(__clang__)
    __attribute__((no_sanitize("vptr")))
#endif
    T*
    self() noexcept
    {
        return static_cast<T*>(this);
    }

    static inline T* m_instance = nullptr;
};
