/*
 * Records fake calls as text and formats their arguments. A call is written as its method name
 * followed by its arguments in parentheses. count() finds calls by that name prefix. A reply asked
 * for with the wrong type stops the test run at once.
 */
#include <fake_features/fakecalls.h>

#include <cstdio>
#include <cstdlib>

namespace fake_features {

int FakeCallLog::count(const QString& method) const
{
    int found = 0;
    // The '(' is part of the prefix so that only the exact method is counted: "set" does not match
    // "setGain(2.5)".
    const QString prefix = method + QLatin1Char('(');
    for (const QString& call : m_calls)
        found += call.startsWith(prefix) ? 1 : 0;
    return found;
}

FakeReplyBase::~FakeReplyBase() = default;

FakeCalls::FakeCalls(std::shared_ptr<FakeCallLog> log)
    : m_log(log ? std::move(log) : std::make_shared<FakeCallLog>())
{
}

FakeCalls::~FakeCalls() = default;

void FakeCalls::logCall(const QString& method, const QString& arguments)
{
    m_log->append(method + QLatin1Char('(') + arguments + QLatin1Char(')'));
}

void FakeCalls::wrongType(const QString& method)
{
    std::fprintf(stderr, "fake feature: the reply of %s was asked for with another type\n",
                 qPrintable(method));
    // Aborts rather than throwing, so the wrong type is never read as a reply.
    std::abort();
}

QString fakeArgument(double value)
{
    // 15 significant digits show any value a test writes in full, for example 2.5 as "2.5" and 0.1
    // as "0.1", without the trailing noise of 17 digits.
    return QString::number(value, 'g', 15);
}

QString fakeArgument(int value)
{
    return QString::number(value);
}

QString fakeArgument(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString fakeArgument(const QString& value)
{
    return QLatin1Char('"') + value + QLatin1Char('"');
}

} // namespace fake_features
