#pragma once

// Several starts of a guarded program within milliseconds, as double-clicked
// launchers make them.

#include <tessel_test/eventloop.h>

#include <QProcess>

#include <functional>
#include <memory>
#include <vector>

class StartsAtOnce
{
public:
    // Sets up and starts count processes through start, all before waiting
    // for any of them to be running.
    StartsAtOnce(int count, const std::function<void(QProcess&)>& start)
        : m_outputs(static_cast<std::size_t>(count))
    {
        for (int i = 0; i < count; ++i)
            m_processes.push_back(std::make_unique<QProcess>());
        for (const auto& process : m_processes)
            start(*process);
    }

    bool started() const
    {
        for (const auto& process : m_processes) {
            if (!process->waitForStarted(30000))
                return false;
        }
        return true;
    }

    // Waits until each start has either ended or printed running, the sign
    // of a start that runs; false on timeout.
    bool waitUntilDecided(const QByteArray& running, int timeoutMs)
    {
        return tessel_test::waitFor(
            [&] {
                m_ended = 0;
                m_running = 0;
                for (std::size_t i = 0; i < m_processes.size(); ++i) {
                    m_outputs[i] += m_processes[i]->readAllStandardOutput();
                    if (m_processes[i]->state() == QProcess::NotRunning)
                        ++m_ended;
                    else if (m_outputs[i].contains(running))
                        ++m_running;
                }
                return m_ended + m_running == int(m_processes.size());
            },
            timeoutMs);
    }

    int running() const { return m_running; }
    bool ended(std::size_t i) const { return m_processes[i]->state() == QProcess::NotRunning; }
    // Ended by itself, with exit code 0.
    bool endedWithZero(std::size_t i) const
    {
        return ended(i) && m_processes[i]->exitStatus() == QProcess::NormalExit &&
            m_processes[i]->exitCode() == 0;
    }
    std::size_t size() const { return m_processes.size(); }
    QProcess& process(std::size_t i) const { return *m_processes[i]; }
    // What start i printed on its standard output so far.
    const QByteArray& output(std::size_t i) const { return m_outputs[i]; }

private:
    std::vector<std::unique_ptr<QProcess>> m_processes;
    std::vector<QByteArray> m_outputs;
    int m_ended = 0;
    int m_running = 0;
};
