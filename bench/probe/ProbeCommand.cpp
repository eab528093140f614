/*
 * Holds the subcommand table that Registration objects fill before main runs, and parses "--name
 * value" options out of a subcommand's arguments.
 */
#include "probe/ProbeCommand.hpp"

#include <algorithm>

namespace qp::probe {

std::map<std::string, Command>& commands() {
    // Built on first use, so registrations from other files work whatever order static objects
    // start in.
    static std::map<std::string, Command> all;
    return all;
}

Options::Options(std::vector<std::string> args, const std::vector<std::string>& valued) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const auto& arg = args[i];
        if (std::find(valued.begin(), valued.end(), arg) == valued.end()) {
            rest_.push_back(arg);
            continue;
        }
        if (i + 1 >= args.size()) {
            error_ = arg + " needs a value";
            return;
        }
        // A repeated option keeps its last value.
        values_[arg] = args[++i];
    }
}

std::optional<std::string> Options::value(const std::string& name) const {
    const auto it = values_.find(name);
    return it == values_.end() ? std::nullopt : std::optional<std::string>(it->second);
}

} // namespace qp::probe
