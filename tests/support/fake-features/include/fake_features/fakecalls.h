#pragma once

// The answering machinery of the fake features: a call log shared by the
// fakes of one test, and per method a reply the test sets.
//
//     auto log = std::make_shared<FakeCallLog>();
//     FakeInputGain gain(log);
//     gain.reply<bool>("setGain").answerLater();
//     QFuture<bool> sent = gain.setGain(2.5);       // log: "setGain(2.5)"
//     gain.reply<bool>("setGain").finish(true);     // the oldest waiting call
//
// A reply answers every call of its method the same way until the test
// changes it: at once with a value (the default; a setter's value is true,
// a getter's the type's default), later (the promise waits until the test
// finishes or cancels it), canceled at once, or never (the promise is kept
// unfinished as long as the fake lives and is canceled with it).

#include <futures/promise.h>
#include <futures/readyfuture.h>

#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <map>
#include <memory>

namespace fake_features {

// Every call of every fake that shares it, in call order: the method's name
// and its arguments, e.g. "setGain(2.5)", "selectInput(1)", "getGain()".
class FakeCallLog
{
public:
    void append(const QString& call) { m_calls.append(call); }
    const QStringList& calls() const { return m_calls; }
    void clear() { m_calls.clear(); }
    // How many calls of method (its name alone) were made.
    int count(const QString& method) const;

private:
    QStringList m_calls;
};

class FakeReplyBase
{
public:
    virtual ~FakeReplyBase();
};

template <typename T>
class FakeReply : public FakeReplyBase
{
public:
    enum class Answer { Now, Later, Canceled, Never };

    explicit FakeReply(const T& value = T())
        : m_value(value)
    {
    }

    void answerNow(const T& value)
    {
        m_answer = Answer::Now;
        m_value = value;
    }
    void answerLater() { m_answer = Answer::Later; }
    void answerCanceled() { m_answer = Answer::Canceled; }
    void answerNever() { m_answer = Answer::Never; }

    // Calls answered later and not yet finished or canceled.
    int pendingCount() const { return m_pending.size(); }
    // Of those, the calls whose caller has canceled its future meanwhile.
    int pendingCanceledCount() const
    {
        return int(std::count_if(
            m_pending.cbegin(), m_pending.cend(),
            [](const QtTools::Promise<T>& promise) { return promise.future().isCanceled(); }));
    }
    // Finish or cancel the oldest waiting call; false when none waits.
    bool finish(const T& value)
    {
        if (m_pending.isEmpty())
            return false;
        QtTools::Promise<T> promise = m_pending.takeFirst();
        promise.finish(value);
        return true;
    }
    bool cancel()
    {
        if (m_pending.isEmpty())
            return false;
        QtTools::Promise<T> promise = m_pending.takeFirst();
        promise.cancel();
        return true;
    }

    QFuture<T> call()
    {
        switch (m_answer) {
        case Answer::Now:
            return QtTools::createReadyFuture(m_value);
        case Answer::Canceled:
            return QtTools::createCanceledFuture<T>();
        case Answer::Later: {
            QtTools::Promise<T> promise;
            m_pending.append(promise);
            return promise.future();
        }
        case Answer::Never: {
            QtTools::Promise<T> promise;
            m_never.append(promise);
            return promise.future();
        }
        }
        return QtTools::createCanceledFuture<T>();
    }

private:
    Answer m_answer = Answer::Now;
    T m_value;
    QList<QtTools::Promise<T>> m_pending;
    QList<QtTools::Promise<T>> m_never;
};

// The replies of one fake, by method name, and its entries in the log.
class FakeCalls
{
public:
    explicit FakeCalls(std::shared_ptr<FakeCallLog> log);
    ~FakeCalls();
    FakeCalls(const FakeCalls&) = delete;
    FakeCalls& operator=(const FakeCalls&) = delete;

    const std::shared_ptr<FakeCallLog>& log() const { return m_log; }

    // The reply of method, made on first use with defaultValue. Asking for
    // one method with two types is a fault of the test and aborts.
    template <typename T>
    FakeReply<T>& reply(const QString& method, const T& defaultValue = T())
    {
        std::unique_ptr<FakeReplyBase>& slot = m_replies[method];
        if (!slot)
            slot = std::make_unique<FakeReply<T>>(defaultValue);
        auto* typed = dynamic_cast<FakeReply<T>*>(slot.get());
        if (!typed)
            wrongType(method);
        return *typed;
    }

    // Logs "method(arguments)" and answers from the method's reply.
    template <typename T>
    QFuture<T> call(const QString& method, const QString& arguments = QString(),
                    const T& defaultValue = T())
    {
        logCall(method, arguments);
        return reply<T>(method, defaultValue).call();
    }

    void logCall(const QString& method, const QString& arguments);

private:
    [[noreturn]] static void wrongType(const QString& method);

    std::shared_ptr<FakeCallLog> m_log;
    std::map<QString, std::unique_ptr<FakeReplyBase>> m_replies;
};

// Argument texts as the log writes them: numbers in their shortest decimal
// form, bools as true/false, texts in double quotes, enumerations as numbers.
QString fakeArgument(double value);
QString fakeArgument(int value);
QString fakeArgument(bool value);
QString fakeArgument(const QString& value);

} // namespace fake_features
