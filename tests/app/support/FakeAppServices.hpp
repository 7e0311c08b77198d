/*
 * A test double for AppServices that turns each service call into a string appended to a log
 * vector the test owns, so a test can assert on the exact order of calls. Viewers added through
 * addViewer write into that same log, and viewers() hands back the same shared viewer objects each
 * time. Both waits return whatever waitsSucceed holds at the moment they are called.
 */
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/core/AppServices.hpp"

namespace app::test {

// AppServices that write every call, in order, into a shared log: "hook",
// "demo", "stop discovery", "<name> closed by <reason>", "<name> torn down",
// "wait transfers 10", "wait saves 5", "remove demo folder". The waits
// answer `waitsSucceed`.
class FakeAppServices final : public AppServices
{
public:
    class FakeViewer final : public Viewer
    {
    public:
        FakeViewer(std::string name, std::vector<std::string>& log)
            : m_name(std::move(name)), m_log(log)
        {}
        void logClosed(std::string_view by) override
        {
            m_log.push_back(m_name + " closed by " + std::string(by));
        }
        void tearDown() override { m_log.push_back(m_name + " torn down"); }

    private:
        std::string m_name;
        // A reference, so the log vector passed in must outlive this viewer.
        std::vector<std::string>& m_log;
    };

    explicit FakeAppServices(std::vector<std::string>& log) : m_log(log) {}

    void addViewer(std::string name)
    {
        m_viewers.push_back(std::make_shared<FakeViewer>(std::move(name), m_log));
    }

    void installViewerHook() override { m_log.emplace_back("hook"); }
    void startDemo() override { m_log.emplace_back("demo"); }
    void stopBackgroundWork() override { m_log.emplace_back("stop background work"); }
    // The vector is copied, but its shared pointers still point at the viewers made by addViewer,
    // so calls through any copy log under the same names.
    std::vector<std::shared_ptr<Viewer>> viewers() override { return m_viewers; }
    bool waitForTransfers(double timeout) override
    {
        m_log.push_back("wait transfers " + seconds(timeout));
        return waitsSucceed;
    }
    bool waitForSettingsSaves(double timeout) override
    {
        m_log.push_back("wait saves " + seconds(timeout));
        return waitsSucceed;
    }

    void removeDemoFolder() override { m_log.emplace_back("remove demo folder"); }

    // Public so a test can set it before the code under test waits; each wait reads it at call
    // time.
    bool waitsSucceed = true;

private:
    // Writes the whole seconds and adds "+" when there is a fraction, so 10.0 gives "10" and 2.5
    // gives "2+".
    static std::string seconds(double timeout)
    {
        return std::to_string(static_cast<int>(timeout)) +
               (timeout == static_cast<int>(timeout) ? "" : "+");
    }

    // Also a reference: this object and every viewer it made share one log.
    std::vector<std::string>& m_log;
    std::vector<std::shared_ptr<Viewer>> m_viewers;
};

}  // namespace app::test
