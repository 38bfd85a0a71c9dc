#pragma once

#include <optional>
#include <string>

/// A helper program that a render tool runs as a child (rackrunner,
/// synthcell), through its client, as the failure report and the recovery
/// loop see it.
class HelperChild {
public:
    virtual ~HelperChild() = default;

    /// A wait of the client ended because the run was interrupted.
    virtual bool cancelled() const = 0;
    /// The program ended or stopped answering: a relaunch may help.
    virtual bool lost() const = 0;
    /// The program stopped answering (it may still run).
    virtual bool hung() const = 0;
    virtual std::string errorText() const = 0;

    /// Stops the program, killing it after `timeoutMs`; its exit code when known.
    virtual std::optional<int> stop(int timeoutMs) = 0;
    /// "synthcell ended by signal 11" for an exit code that stop() gave.
    virtual std::string describeExit(int exitCode) const = 0;
    /// Takes what a lost program leaves for the one relaunched after it
    /// (an instrument's last published state), just before it is stopped.
    virtual void rescue() { }
};
