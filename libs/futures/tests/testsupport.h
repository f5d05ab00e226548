#pragma once

#include <tessel_test/eventloop.h>
#include <QCoreApplication>
#include <QEvent>
#include <QFuture>
#include <QFutureInterface>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>

namespace FuturesTest {

// Table cases print as their names in test listings.
template <typename Case>
auto operator<<(std::ostream& out, const Case& testCase) -> decltype(testCase.name, out)
{
    return out << testCase.name;
}

// The producing side of a future that a test settles by hand.
template <typename T>
class ManualFuture
{
public:
    ManualFuture() { m_interface.reportStarted(); }
    explicit ManualFuture(QFutureInterfaceBase::State state)
        : m_interface(state)
    {
    }

    QFuture<T> future() { return m_interface.future(); }
    QFutureInterface<T>& interface() { return m_interface; }

    void finish(const T& value)
    {
        m_interface.reportResult(value);
        m_interface.reportFinished();
    }
    void cancel()
    {
        m_interface.reportCanceled();
        m_interface.reportFinished();
    }
    // Finished without having been canceled, yet with no result.
    void finishEmpty() { m_interface.reportFinished(); }

private:
    QFutureInterface<T> m_interface;
};

template <>
class ManualFuture<void>
{
public:
    ManualFuture() { m_interface.reportStarted(); }
    QFuture<void> future() { return m_interface.future(); }
    void finish() { m_interface.reportFinished(); }
    void cancel()
    {
        m_interface.reportCanceled();
        m_interface.reportFinished();
    }

private:
    QFutureInterface<void> m_interface;
};

// Lets queued calls and watcher notifications run, then runs deferred
// deletions, without waiting for any timer.
inline void processEvents()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

using tessel_test::waitFor;
using tessel_test::waitForFinished;

template <typename T>
void expectCanceledAndFinished(const QFuture<T>& future)
{
    EXPECT_TRUE(future.isCanceled());
    EXPECT_TRUE(future.isFinished());
    EXPECT_EQ(future.resultCount(), 0);
}

template <typename T>
void expectFinishedWith(const QFuture<T>& future, const T& value)
{
    EXPECT_TRUE(future.isFinished());
    EXPECT_FALSE(future.isCanceled());
    ASSERT_EQ(future.resultCount(), 1);
    EXPECT_EQ(future.resultAt(0), value);
}

} // namespace FuturesTest
