// qp-probe <service> [options] COMMAND ...: talks to a real or test mail
// service through the core's providers and prints what it gets.
#include "probe/ProbeCommand.hpp"

#include <exception>
#include <iostream>

int main(int argc, char** argv) {
    auto& commands = qp::probe::commands();
    if (argc < 2 || commands.find(argv[1]) == commands.end()) {
        std::cerr << "usage: qp-probe <service> [options] COMMAND ...\nservices:";
        for (const auto& [name, command] : commands) {
            std::cerr << ' ' << name;
        }
        std::cerr << '\n';
        return 2;
    }
    const std::vector<std::string> args(argv + 2, argv + argc);
    // Errors go to standard error with exit status 1, whichever service failed.
    try {
        return commands.at(argv[1])(args);
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
}
