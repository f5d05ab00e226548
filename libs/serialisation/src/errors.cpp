/*
 * Throws the library's three failures: integrity and too-large failures as std::runtime_error,
 * range failures as std::out_of_range.
 */
#include <serialisation/errors.h>

#include <stdexcept>

namespace StructIO {
namespace Internal {

void throwIntegrity()
{
    throw std::runtime_error("Integrity check failed!");
}

void throwOutOfRange()
{
    throw std::out_of_range("Out of range");
}

void throwTooLarge()
{
    throw std::runtime_error("Can't load! Buffer is too large!");
}

} // namespace Internal
} // namespace StructIO
