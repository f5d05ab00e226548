#pragma once

#include <QString>

// A copy of text without its last count characters; empty when count is at
// least the length.
QString cutString(const QString& text, int count);
