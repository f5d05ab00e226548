/*
 * Drops the last count characters; larger counts give empty text.
 */
#include <common/cutstring.h>

#include <logging/log.h>

LOG_MODULE("Common")

QString cutString(const QString& text, int count)
{
    return text.left(qMax(0, text.size() - count));
}
