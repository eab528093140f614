#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qp::probe {

// A subcommand of qp-probe: gets the arguments after its name, returns the
// exit status. Each lives in its own file and registers itself.
using Command = std::function<int(const std::vector<std::string>& args)>;

std::map<std::string, Command>& commands();

struct Registration {
    Registration(const std::string& name, Command command) {
        commands().emplace(name, std::move(command));
    }
};

// Options of the form "--name value" taken out of args (the rest stay, in order).
class Options {
public:
    Options(std::vector<std::string> args, const std::vector<std::string>& valued);

    std::optional<std::string> value(const std::string& name) const;
    const std::vector<std::string>& rest() const { return rest_; }
    // Set when an option lacked its value.
    const std::optional<std::string>& error() const { return error_; }

private:
    std::map<std::string, std::string> values_;
    std::vector<std::string> rest_;
    std::optional<std::string> error_;
};

} // namespace qp::probe
