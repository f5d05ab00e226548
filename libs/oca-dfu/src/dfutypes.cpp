/*
 * Names the flags set in a DfuReason, joined by '|' as QMetaEnum::valueToKeys writes them.
 */
#include <oca-dfu/dfutypes.h>

#include <QMetaEnum>

namespace oca_dfu {

QString reasonKeys(DfuReason reason)
{
    return QString::fromLatin1(
        QMetaEnum::fromType<DfuReason>().valueToKeys(int(DfuReason::Int(reason))));
}

} // namespace oca_dfu
